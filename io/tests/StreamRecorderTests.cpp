/*
 * Exercises StreamRecorder against real files: the tests push a generated tone into a RecorderTap,
 * let the recorder's writer thread drain it to disk, and read the result back with WavWalk. The
 * fixture replaces the free-space query and the clock, so the test decides how full the disk looks
 * and which name a file gets. Because writing happens on another thread, a test calls stop() or
 * polls the status up to a deadline before it examines a file. The cases that need a full or
 * read-only disk mount a small tmpfs and are skipped where mounting fails.
 */
#include "io/StreamRecorder.h"
#include "io/tests/WavWalk.h"
#include "platform/FileSizeLimit.h"
#include "platform/FreeSpace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace rvl
{
namespace
{
constexpr std::int64_t gib = 0x40000000;

// Fixture with one tap and one recorder per test. The recorder takes the tap at construction and
// its queries capture the fixture, so it must go before the other members do; TearDown sees to
// that.
struct RecorderTest : ::testing::Test
{
    juce::TemporaryFile scratch;
    // Only the unique path is taken from the temporary file. The tests leave it to start() to
    // create a directory there.
    juce::File folder = scratch.getFile();
    RecorderTap tap;
    // Atomic because the test thread changes it while the writer thread may be reading it through
    // the query. The default of 4 GiB lies well above the 1 GiB that start() asks for.
    std::atomic<std::int64_t> freeBytes { 4 * gib };
    std::unique_ptr<StreamRecorder> recorder;
    // Total frames pushed so far, which is both the phase of the tone and the count a complete
    // file is compared with.
    std::uint64_t pushed = 0;

    void SetUp() override
    {
        ASSERT_NE (tap.getRing(), nullptr);
        recorder = std::make_unique<StreamRecorder> (tap);
        recorder->setFreeSpaceQuery ([this] (const juce::File&)
                                     {
                                         return freeBytes.load();
                                     });
        recorder->setClock ([]
                            {
                                // Months count from 0 in juce::Time, so 4 is May and the file name
                                // begins with 2026-05-09. With a fixed clock, two starts in one
                                // test compete for the same name.
                                return juce::Time (2026, 4, 9, 21, 5, 7);
                            });
    }

    void TearDown() override
    {
        // The recorder goes first, so that it no longer works in the folder when the folder is
        // deleted.
        recorder.reset();
        folder.deleteRecursively();
    }

    /** The engine's side: a 1 kHz tone, pushed as the callback pushes it. */
    void push (int frames, float level = 0.5f, double rate = 48000.0)
    {
        // The frame counter runs on across calls, so consecutive pushes at one rate form one
        // unbroken tone, and a reader can recompute frame f from f alone.
        for (int i = 0; i < frames; ++i, ++pushed)
        {
            const auto x = level * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double)pushed / rate);
            // The right channel is the left one negated, so swapped or duplicated channels show up
            // in the sample checks.
            tap.pushFrame ({ x, -x });
        }
    }

    /** Waits, at most timeoutMs, for the writer thread to reach a state. */
    static bool waitUntil (const std::function<bool()>& reached, int timeoutMs = 5000)
    {
        // A steady clock keeps the deadline right even if the system time is changed during the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! reached())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    // Waits for the recorder to leave its recording state without asking it to stop. On a timeout
    // it still returns the current status, so the caller's check of the state is what reports the
    // failure.
    RecorderStatus waitForEnd (int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (recorder->isRecording() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return recorder->getStatus();
    }

    juce::Array<juce::File> recordings() const { return folder.findChildFiles (juce::File::findFiles, false, "*"); }
};
} // namespace

TEST (FormatElapsedTime, truncatesToWholeSecondsAndNeverWrapsTheHours)
{
    // Fractions are cut off, not rounded: 3661.9 s is 1 h, 1 min and 1 s. Hours run past a day, so
    // 90000 s gives 25, and negative or NaN input reads as zero.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = { { -5.0, "00:00:00" }, { 0.0, "00:00:00" }, { 59.999, "00:00:59" }, { 3661.9, "01:01:01" }, { 90000.0, "25:00:00" }, { std::nan (""), "00:00:00" } };
    for (const auto& c : cases)
        EXPECT_EQ (formatElapsedTime (c.seconds), c.text) << c.seconds;
}

TEST_F (RecorderTest, everyRefusalGivesItsMessageLeavesTheStateAndCreatesNoFile)
{
    // A plain file used as a parent: no directory can be created beneath it, whatever rights the
    // test runs with.
    const auto blocker = folder.getSiblingFile (folder.getFileName() + "-plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const struct
    {
        const char* name;
        bool audioRunning;
        juce::File where;
        std::int64_t free;
        juce::String message;
    } cases[] = {
        { "audio stopped", false, folder, 4 * gib, "Start audio before recording." },
        { "folder under a file", true, blocker.getChildFile ("Recordings"), 4 * gib, "Cannot use the recording folder. " },
        { "one byte short of 1 GiB", true, folder, gib - 1, "Less than 1 GB free. Choose another recording folder." },
        { "nothing free", true, folder, 0, "Less than 1 GB free. Choose another recording folder." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freeBytes = c.free;
        const auto result = recorder->start (c.where, c.audioRunning);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.message)) << result.getErrorMessage();
        EXPECT_EQ (recorder->getStatus().state, RecorderStatus::idle);
        // An inactive tap shows that the refusal came before the recording was armed, or that it
        // was undone.
        EXPECT_FALSE (tap.isActive());
        EXPECT_TRUE (recordings().isEmpty());
    }
    // The folder's reason follows the fixed text.
    EXPECT_GT (recorder->start (blocker.getChildFile ("Recordings"), true).getErrorMessage().length(),
               juce::String ("Cannot use the recording folder. ").length());
    blocker.deleteFile();

    // Exactly 1 GiB is accepted while one byte less was refused above, which pins the limit as
    // inclusive. It also shows that the earlier refusals leave the recorder usable.
    freeBytes = gib;
    EXPECT_TRUE (recorder->start (folder, true).wasOk());
    EXPECT_TRUE (recorder->isRecording());
}

TEST_F (RecorderTest, aStoppedRecordingIsACompleteWavOfEveryFramePushed)
{
    ASSERT_TRUE (recorder->start (folder, true).wasOk());
    const auto status = recorder->getStatus();
    EXPECT_EQ (status.file.getFileName(), "Ravelinthorpe 2026-05-09 21-05-07.wav");
    EXPECT_EQ (status.freeBytes, 4 * gib);
    EXPECT_TRUE (tap.isActive());

    push (30000);
    // The pause gives the writer time to drain the first push, so the file is likely to be built
    // from more than one round of writing.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    push (12345);
    recorder->stop();
    const auto end = recorder->getStatus();
    EXPECT_EQ (end.state, RecorderStatus::ended);
    EXPECT_EQ (end.message, "Recording saved.");
    EXPECT_EQ (end.droppedFrames, 0);
    // 30000 + 12345 = 42345 frames, about 0.882 s at 48 kHz. The elapsed time follows the frames,
    // not the clock, so the 100 ms pause adds nothing.
    EXPECT_DOUBLE_EQ (end.elapsedSeconds, 42345.0 / 48000.0);
    EXPECT_FALSE (tap.isActive());

    const auto wav = test::WavWalk::read (end.file);
    EXPECT_TRUE (wav.riffOk);
    EXPECT_EQ (wav.chunkIds, juce::StringArray ({ "JUNK", "fmt ", "data" }));
    EXPECT_EQ (wav.formatTag, 1);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.bitsPerSample, 24);
    // Two channels of three bytes make 6 bytes a frame, and 48000 of those a second give the byte
    // rate of 288000.
    EXPECT_EQ (wav.blockAlign, 6);
    EXPECT_EQ (wav.sampleRate, 48000u);
    EXPECT_EQ (wav.byteRate, 288000u);
    EXPECT_EQ (wav.frames(), 42345);
    // The data chunk must end exactly where the file does. 42345 frames of 6 bytes are 254070
    // bytes, an even number, so no pad byte follows.
    EXPECT_EQ (wav.dataOffset + wav.dataBytes, wav.fileBytes);
    // Left and right as pushed, in order, at 24-bit precision.
    for (std::int64_t f : { 0, 1, 12, 29999, 30000, 42344 })
    {
        // The same formula as in push(). Frame 12 is a quarter of the 48-frame period, the peak of
        // 0.5, and frames 29999 and 30000 lie on either side of the join between the two pushes.
        // The tolerance is about 17 steps of a 24-bit sample.
        const auto x = 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double)f / 48000.0);
        EXPECT_NEAR (wav.sample (f, 0), x, 2.0e-6f) << f;
        EXPECT_NEAR (wav.sample (f, 1), -x, 2.0e-6f) << f;
    }
}

TEST_F (RecorderTest, aNameAlreadyTakenGivesTheBracketedSiblingAndAnExistingFileOrLinkIsNeverWritten)
{
    ASSERT_TRUE (recorder->start (folder, true).wasOk());
    const auto first = recorder->getStatus().file;
    // Starting while a recording runs ends that one and opens the next. The path of the first is
    // read beforehand, since the status then describes the second.
    ASSERT_TRUE (recorder->start (folder, true).wasOk()); // the same second
    const auto second = recorder->getStatus().file;
    EXPECT_EQ (second.getFileName(), "Ravelinthorpe 2026-05-09 21-05-07 (2).wav");
    EXPECT_EQ (recorder->getStatus().state, RecorderStatus::recording);
    recorder->stop();
    EXPECT_TRUE (test::WavWalk::read (first).riffOk) << "the first file was completed by the second start";

    // A link planted under the next name is not followed: the victim stays as it was.
    const auto victim = folder.getSiblingFile (folder.getFileName() + "-victim");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    // The link is created at the path passed in and points to the victim. The name with (3) is
    // therefore occupied, and the recorder has to move on to (4).
    ASSERT_TRUE (victim.createSymbolicLink (folder.getChildFile ("Ravelinthorpe 2026-05-09 21-05-07 (3).wav"), false));
    ASSERT_TRUE (recorder->start (folder, true).wasOk());
    EXPECT_EQ (recorder->getStatus().file.getFileName(), "Ravelinthorpe 2026-05-09 21-05-07 (4).wav");
    recorder->stop();
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    victim.deleteFile();
}

TEST_F (RecorderTest, aFormatChangeEndsTheFileBeforeAnyFrameOfTheNewRate)
{
    ASSERT_TRUE (recorder->start (folder, true).wasOk());
    push (20000);
    tap.setSampleRate (44100); // the device restarts at another rate
    push (5000, 0.9f, 44100.0); // the new device's first callbacks
    // Nobody calls stop() here: the change of rate alone must end the recording, and the 5000
    // later frames must stay out of the file.
    const auto end = waitForEnd();
    EXPECT_EQ (end.state, RecorderStatus::ended);
    EXPECT_EQ (end.message, "Audio restarted, so the recording ended. The file is complete up to that point.");
    const auto wav = test::WavWalk::read (end.file);
    EXPECT_EQ (wav.sampleRate, 48000u);
    EXPECT_EQ (wav.frames(), 20000);
    EXPECT_TRUE (wav.riffOk);
}

TEST_F (RecorderTest, freeSpaceBelow200MiBEndsTheFileAtTheNextThreeSecondCheck)
{
    ASSERT_TRUE (recorder->start (folder, true).wasOk());
    // Lowered only after start(), which would refuse anything under 1 GiB.
    freeBytes = 0xC800000; // exactly 200 MiB still records
    // 144010 frames pass the first three-second mark by 10, which triggers one check.
    push (3 * 48000 + 10);
    // The writer's check after its first three seconds reads the limit; only then may it fall.
    EXPECT_TRUE (waitUntil ([&]
                            {
                                return recorder->getStatus().freeBytes == 0xC800000;
                            }));
    EXPECT_TRUE (recorder->isRecording());

    freeBytes = 0xC800000 - 1;
    // Brings the total to 287990 frames, 10 short of the six-second mark at 288000, so the low
    // figure has not been looked at yet.
    push (3 * 48000 - 20); // not yet three more seconds
    EXPECT_TRUE (waitUntil ([&]
                            {
                                // The half frame absorbs rounding when seconds are turned back
                                // into frames.
                                return recorder->getStatus().elapsedSeconds * 48000.0 >= 6 * 48000 - 10 - 0.5;
                            }))
        << "the writer took every frame pushed";
    EXPECT_TRUE (recorder->isRecording());
    // Crosses the mark at 288000 and ends at 288010. The frames beyond the mark are expected in
    // the file too.
    push (20);
    const auto end = waitForEnd();
    EXPECT_EQ (end.state, RecorderStatus::ended);
    EXPECT_EQ (end.message, "Recording stopped: the disk is almost full. The file is complete.");
    EXPECT_EQ (test::WavWalk::read (end.file).frames(), 6 * 48000 + 10);
}

TEST_F (RecorderTest, framesTheRingCouldNotHoldAreReportedAsMissingMilliseconds)
{
    // The writer is held inside its free-space check, as a stalled disk would hold it.
    std::atomic<bool> checking { false }, release { false };
    recorder->setFreeSpaceQuery ([&] (const juce::File& f) -> std::int64_t
                                 {
                                     // Tells the two callers apart: start() asks about the folder,
                                     // and the writer about something that is not a directory.
                                     // Holding both would block start() on the test's own thread.
                                     if (f.isDirectory())
                                         return 4 * gib; // the checks of start()
                                     // Set before the spin, so the test knows the writer has
                                     // stopped draining the ring.
                                     checking = true;
                                     while (! release)
                                         std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                     return 4 * gib;
                                 });
    ASSERT_TRUE (recorder->start (folder, true).wasOk());
    push (3 * 48000);
    for (int i = 0; i < 500 && ! checking; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // Filling the ring only makes sense once the writer is held; otherwise it would drain during
    // the push and the number of dropped frames would vary.
    ASSERT_TRUE (checking);
    push ((int)recorderTapFrames + 1000); // the ring holds all but the last 1,000
    // Must come before stop(), which needs the writer to finish and would otherwise wait on a
    // thread that is still spinning.
    release = true;
    recorder->stop();

    const auto end = recorder->getStatus();
    EXPECT_EQ (end.state, RecorderStatus::ended);
    EXPECT_EQ (end.droppedFrames, 1000);
    // 1000 frames / 48000 Hz = 20.8333 ms.
    EXPECT_EQ (end.message, "Recording saved. 20.8333 ms could not be written in time and is missing.");
    EXPECT_EQ (test::WavWalk::read (end.file).frames(), (std::int64_t)pushed - 1000);
}
} // namespace rvl

namespace rvl
{
namespace
{
/** A 1 MiB tmpfs mounted for one test, filled until only `left` bytes are free, or read-only. */
struct FillingDisk
{
    juce::TemporaryFile scratch;
    juce::File mountPoint = scratch.getFile();
    // Set as soon as the mount succeeds, even if filling fails afterwards, so that the destructor
    // still unmounts.
    bool mounted = false;

    // True only if the command started, ended within 10 seconds and returned exit code 0.
    static bool run (const juce::StringArray& args)
    {
        juce::ChildProcess child;
        return child.start (args, juce::ChildProcess::wantStdErr) && child.waitForProcessToFinish (10000) && child.getExitCode() == 0;
    }

    // False means the disk could not be set up as asked, and the callers skip their test. A
    // read-only disk is returned without filling, so `left` has no effect there.
    bool mount (std::int64_t left, bool readOnly = false)
    {
        mountPoint.createDirectory();
        mounted = run ({ "mount", "-t", "tmpfs", "-o", readOnly ? "size=1m,ro" : "size=1m,mode=0700", "tmpfs", mountPoint.getFullPathName() });
        if (! mounted || readOnly)
            return mounted;
        const auto free = platform::bytesFreeOnVolume (mountPoint);
        // The filler takes all but `left` bytes, and the volume is then measured again. tmpfs
        // hands out whole pages, so `left` has to be a multiple of the page size for the figures
        // to match.
        juce::MemoryBlock filler ((size_t)(free - left), true);
        return mountPoint.getChildFile ("filler").replaceWithData (filler.getData(), filler.getSize())
               && platform::bytesFreeOnVolume (mountPoint) == left;
    }

    ~FillingDisk()
    {
        // Unmounting comes first, because a directory that is still a mount point cannot be
        // removed.
        if (mounted)
            run ({ "umount", mountPoint.getFullPathName() });
        mountPoint.deleteRecursively();
    }
};
} // namespace

TEST_F (RecorderTest, aDiskThatFillsEndsInTheFailedStateWithAHeaderThatMatchesTheFile)
{
    const struct
    {
        const char* name;
        int frames;
        bool userStops;
        const char* message;
    } cases[] = {
        // Everything still sat in the stream buffer: only finishing the file finds out.
        { "full at the final flush", 8000, true, "Recording stopped: the file could not be updated." },
        { "full while recording", 60000, false, "Recording stopped: the disk refused more data. The file holds everything before that." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FillingDisk disk;
        // 16384 bytes hold at most 2730 frames of 6 bytes, header not counted. Both cases push far
        // more: 8000 frames are 48000 bytes.
        if (! disk.mount (16384))
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root); the full-disk finish is not shown";

        const auto where = disk.mountPoint.getChildFile ("Recordings");
        // The replaced query still reports 4 GiB, so start() accepts this tiny disk and the
        // shortage appears only when data is written.
        ASSERT_TRUE (recorder->start (where, true).wasOk());
        push (c.frames);
        if (c.userStops)
            recorder->stop();
        const auto end = waitForEnd();
        EXPECT_EQ (end.state, RecorderStatus::failed);
        EXPECT_EQ (end.message, c.message);

        const auto wav = test::WavWalk::read (end.file);
        EXPECT_TRUE (wav.riffOk);
        EXPECT_EQ (wav.dataOffset + wav.dataBytes, wav.fileBytes) << "the header claims only what the file holds";
        // The lower bound shows that the space available was really used, and the upper one that
        // frames were lost.
        EXPECT_GT (wav.frames(), 2000);
        EXPECT_LT (wav.frames(), c.frames);
        EXPECT_NEAR (wav.sample (1000, 0), 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * 1000.0 / 48000.0), 2.0e-6f);
        // The recorder outlives this pass of the loop while the disk does not, so it is stopped
        // before the unmount.
        recorder->stop();
        // The sample check assumes that each file begins at phase 0. Left at 8000, the tone would
        // start 32 frames into its 48-frame period in the second case.
        pushed = 0;
    }
}
} // namespace rvl

namespace rvl
{
TEST_F (RecorderTest, aFolderThatRefusesNewFilesGivesTheWriteRefusalAndNoRecording)
{
    FillingDisk disk;
    if (! disk.mount (0, true))
        GTEST_SKIP() << "cannot mount a read-only tmpfs here (needs root)";
    // The mount point already exists, so the refusal comes from creating the file and not the
    // folder. It counts as a refused start, hence idle rather than failed.
    const auto result = recorder->start (disk.mountPoint, true);
    EXPECT_EQ (result.getErrorMessage(), "Cannot write to the recording folder.");
    EXPECT_EQ (recorder->getStatus().state, RecorderStatus::idle);
    EXPECT_FALSE (tap.isActive());
}
} // namespace rvl

namespace rvl
{
TEST_F (RecorderTest, aRecordingWhoseFirstWriteFailsLeavesNoFile)
{
    // A disk already full once left a 104-byte WAV of zeros behind.
    const struct
    {
        const char* name;
        bool fullDisk; // else a file-size limit of no byte
        int frames;
        bool userStops;
        const char* message;
    } cases[] = {
        { "no byte allowed, failing at the final flush", false, 2000, true, "Recording stopped: the file could not be updated." },
        { "a disk already full, failing while recording", true, 60000, false,
          "Recording stopped: the disk refused more data. The file holds everything before that." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FillingDisk disk;
        std::unique_ptr<platform::ScopedFileSizeLimit> limit;
        auto where = folder.getChildFile ("limited");
        if (c.fullDisk)
        {
            if (! disk.mount (0))
                GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
            where = disk.mountPoint;
        }
        ASSERT_TRUE (where.createDirectory().wasOk());
        if (! c.fullDisk)
        {
            // Applied only after the folder exists, and kept until the recording has ended so that
            // the final flush meets it as well.
            limit = std::make_unique<platform::ScopedFileSizeLimit> (0);
            ASSERT_TRUE (limit->isActive());
        }

        ASSERT_TRUE (recorder->start (where, true).wasOk());
        const auto started = recorder->getStatus().file;
        // The file exists right after start(), so its absence later proves that it was removed and
        // not merely never created.
        EXPECT_TRUE (started.existsAsFile());
        push (c.frames);
        if (c.userStops)
            recorder->stop();
        const auto end = waitForEnd();
        limit.reset();
        EXPECT_EQ (end.state, RecorderStatus::failed);
        EXPECT_EQ (end.message, c.message);
        EXPECT_FALSE (started.exists()) << "a file that never got a frame is removed";
        // The status drops the path too, so nobody is pointed to a file that is gone.
        EXPECT_EQ (end.file, juce::File());
        EXPECT_TRUE (where.findChildFiles (juce::File::findFiles, false, "*.wav").isEmpty());
        recorder->stop();
        pushed = 0;
    }
}
} // namespace rvl
