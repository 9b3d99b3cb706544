/*
 * Records the frames of a tap into a WAV file on a thread of its own. start checks the folder,
 * creates the file, attaches the tap and moves a Session into the thread, where writerLoop drains
 * the ring until a stop, a changed format epoch, a failed write or low disk space ends it. stop
 * raises a flag and joins the thread. The mutex guards just the status and that flag, so disk work
 * runs without it. Whatever ends the loop, the tap is detached, Session::finish closes the file,
 * and the final state and message are published last.
 */
#include "io/StreamRecorder.h"

#include "platform/FreeSpace.h"
#include "platform/NewFileStream.h"
#include "platform/ThreadName.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

/*  Implementation notes
    The WAV writer owns a thin forwarding stream, not the file: once the writer is gone
    (its destructor writes the header one last time), the recorder still holds the file
    and can check that every byte reached it. When a write failed, the header's lengths
    may count bytes that were lost with the stream buffer, so they are set again from the
    file's real size before it is closed. */

namespace rvl
{
namespace
{
const char* const savedText = "Recording saved.";
const char* const restartText = "Audio restarted, so the recording ended. The file is complete up to that point.";
const char* const refusedText = "Recording stopped: the disk refused more data. The file holds everything before that.";
const char* const notUpdatedText = "Recording stopped: the file could not be updated.";
const char* const almostFullText = "Recording stopped: the disk is almost full. The file is complete.";

// Two channels of 24 bits, 2 * 3 bytes; it must agree with the channel count and bit depth given
// to createWriterFor.
constexpr int bytesPerFrame = 6;

/** Lets the WAV writer own something while the recorder keeps the file. */
class ForwardingStream final : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::OutputStream& s)
        : target (s)
    {
    }
    void flush() override { target.flush(); }
    bool setPosition (juce::int64 p) override { return target.setPosition (p); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t n) override { return target.write (data, n); }

private:
    juce::OutputStream& target;
};

// writeInt stores the low byte first, as WAV headers need. The stream is left just behind the
// value, not where it was before.
void writeLittleEndian32 (juce::OutputStream& out, juce::int64 position, std::uint32_t value)
{
    out.setPosition (position);
    out.writeInt ((int)value);
}

// For 480 dropped frames at 48000 Hz this reads " 10 ms could not be written in time and is
// missing."; the leading space lets it follow another sentence.
juce::String missingTimeText (std::int64_t dropped, double rate)
{
    std::ostringstream ms;
    ms << ((double)dropped * 1000.0 / rate);
    return " " + juce::String (ms.str()) + " ms could not be written in time and is missing.";
}
} // namespace

juce::String formatElapsedTime (double seconds)
{
    // NaN, infinity and negative values become 0 before the cast, which is undefined for values
    // out of range. 3725.9 s is cut to 3725 and reads 01:02:05.
    const auto whole = seconds > 0.0 && std::isfinite (seconds) ? (std::int64_t)seconds : 0;
    return juce::String::formatted ("%02d:%02d:%02d", (int)(whole / 3600), (int)(whole / 60 % 60), (int)(whole % 60));
}

struct StreamRecorder::Session
{
    // Declared before the writer, so it is destroyed after it: the writer's destructor still
    // writes through the ForwardingStream into this file.
    std::unique_ptr<platform::NewFileOutputStream> file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File path;
    juce::int64 dataStart = 0;
    double rate = 48000.0;
    std::uint64_t epoch = 0;
    std::uint64_t dropsAtStart = 0;
    // A copy for the writer thread, so setFreeSpaceQuery can replace the recorder's own during a
    // recording.
    FreeSpaceQuery freeSpace;

    bool flush()
    {
        // The writer goes first, since its header update lands in the file stream's buffer; the
        // file flush then pushes it out, and after that getError can tell whether it arrived.
        const bool headerWritten = writer->flush();
        file->flush();
        return headerWritten && file->getError() == 0;
    }

    /** Ends the writer; false when anything written never reached the file. A file that
        failed before any frame reached it holds nothing worth keeping (on a full disk, a
        header of zeros) and is removed. */
    bool finish (std::uint64_t framesWritten, bool& removed)
    {
        bool complete = flush();
        writer.reset();
        removed = false;
        // Asked again after the writer is gone, because its last header write may be the one that
        // failed.
        if (file->getError() != 0)
        {
            // The file may be shorter than the header says: make the header tell the truth.
            const auto onDisk = juce::jmax ((std::int64_t)0, file->sizeOnDisk() - (std::int64_t)dataStart);
            // The smaller of what the writer accepted and the whole frames on disk. With 1000
            // frames accepted (6000 bytes) but 4100 bytes on disk, 4100 / 6 * 6 gives 4098, or 683
            // frames.
            const auto dataBytes = std::min<std::int64_t> ((std::int64_t)framesWritten * bytesPerFrame, onDisk / bytesPerFrame * bytesPerFrame);
            if (dataBytes == 0)
            {
                file.reset();
                removed = path.deleteFile();
                return false;
            }
            file->truncateTo (dataStart + dataBytes); // no half frame at the end
            // The RIFF length counts everything after its own first 8 bytes; the data chunk's
            // length sits in the 4 bytes just before the samples. If dataStart were 44, 4098 data
            // bytes would give 4134 and 4098.
            writeLittleEndian32 (*file, 4, (std::uint32_t) (dataStart - 8 + dataBytes));
            writeLittleEndian32 (*file, dataStart - 4, (std::uint32_t)dataBytes);
            file->flush();
            complete = false;
        }
        file.reset();
        return complete;
    }
};

StreamRecorder::StreamRecorder (RecorderTap& t)
    : tap (t)
    , freeSpace ([] (const juce::File& f)
                 {
                     return platform::bytesFreeOnVolume (f);
                 })
    , clock ([]
             {
                 return juce::Time::getCurrentTime();
             })
{
}

// A std::thread destroyed while joinable ends the program, so the writer is joined here.
StreamRecorder::~StreamRecorder() { stop(); }

void StreamRecorder::setFreeSpaceQuery (FreeSpaceQuery query)
{
    if (query != nullptr)
        freeSpace = std::move (query);
}

void StreamRecorder::setClock (Clock c)
{
    if (c != nullptr)
        clock = std::move (c);
}

RecorderStatus StreamRecorder::getStatus() const
{
    const std::lock_guard lock (mutex);
    return status;
}

void StreamRecorder::stop()
{
    // Also joinable when the loop ended by itself; the join then just collects the finished thread
    // and its final status stays.
    if (! writer.joinable())
        return;
    {
        // Set under the mutex, so the flag cannot change between the writer's test of it and its
        // wait, which would lose the wake-up.
        const std::lock_guard lock (mutex);
        stopRequested = true;
    }
    wake.notify_all();
    writer.join();
}

juce::Result StreamRecorder::start (const juce::File& folder, bool audioRunning)
{
    // The previous thread must be joined before writer is assigned again, as assigning to a
    // joinable thread ends the program.
    stop();
    auto* ring = tap.getRing();
    if (! audioRunning || ring == nullptr)
        return juce::Result::fail ("Start audio before recording.");
    if (const auto created = folder.createDirectory(); created.failed())
        return juce::Result::fail ("Cannot use the recording folder. " + created.getErrorMessage());
    if (freeSpace (folder) < minimumFreeToStart)
        return juce::Result::fail ("Less than 1 GB free. Choose another recording folder.");

    auto session = std::make_unique<Session>();
    // The epoch is read before the rate: a device that restarts in between is noticed by
    // the writer at once, so no frame of another rate goes into this file.
    session->epoch = tap.getFormatEpoch();
    session->rate = (double)tap.getSampleRate();
    session->freeSpace = freeSpace;

    const auto stem = clock().formatted ("Ravelinthorpe %Y-%m-%d %H-%M-%S");
    int error = EEXIST;
    // error starts as EEXIST to enter the loop. A taken name leads to the next one, "(2)", "(3)"
    // and so on up to 1000; other errors end the search at once.
    for (int n = 1; n <= 1000 && session->file == nullptr && error == EEXIST; ++n)
    {
        session->path = folder.getChildFile (n == 1 ? stem + ".wav" : stem + " (" + juce::String (n) + ").wav");
        session->file = platform::NewFileOutputStream::create (session->path, streamBufferBytes, error);
    }
    if (session->file == nullptr)
        return juce::Result::fail ("Cannot write to the recording folder.");

    session->writer.reset (juce::WavAudioFormat().createWriterFor (new ForwardingStream (*session->file), session->rate, 2, 24, {}, 0));
    if (session->writer == nullptr)
    {
        session->file.reset();
        session->path.deleteFile();
        return juce::Result::fail ("Cannot create the WAV file.");
    }
    // The writer has put its header out by now, so this position is the first byte of the samples.
    session->dataStart = session->file->getPosition();

    tap.attach();
    // The baseline for the ring's running count, so earlier drops are not charged to this file.
    session->dropsAtStart = ring->getDropped();
    {
        // Done before the thread exists: set later, it could overwrite the status of a recording
        // that had already ended. stopRequested may still be true from the last stop.
        const std::lock_guard lock (mutex);
        status = {};
        status.state = RecorderStatus::recording;
        status.file = session->path;
        status.freeBytes = freeSpace (folder);
        stopRequested = false;
    }
    writer = std::thread ([this, s = std::move (session)]() mutable
                          {
                              platform::nameCurrentThread ("rvl-record");
                              writerLoop (std::move (s));
                          });
    return juce::Result::ok();
}

void StreamRecorder::writerLoop (std::unique_ptr<Session> session)
{
    auto& ring = *tap.getRing();
    std::vector<StereoFrame> frames (blockFrames);
    std::vector<float> left (blockFrames), right (blockFrames);
    const float* channels[2] = { left.data(), right.data() };
    // At 48000 Hz this is 144,000 frames, or 864,000 bytes of samples.
    const auto flushFrames = (std::uint64_t) (3.0 * session->rate);

    int finalState = RecorderStatus::ended;
    juce::String message = savedText;
    std::uint64_t written = 0, sinceFlush = 0;

    // Writes to status, so it must be called with the mutex held.
    const auto progress = [&]
    {
        status.elapsedSeconds = (double)written / session->rate;
        status.droppedFrames = (std::int64_t) (ring.getDropped() - session->dropsAtStart);
    };

    std::unique_lock lock (mutex);
    for (;;)
    {
        wake.wait_for (lock, std::chrono::milliseconds (40), [this]
                       {
                           return stopRequested;
                       });
        const bool stopping = stopRequested;
        // Released for the disk work, so getStatus does not wait for it. Every break below leaves
        // the loop unlocked, which the final lock relies on.
        lock.unlock();

        const bool restarted = tap.getFormatEpoch() != session->epoch;
        // Detached before the drain, so the pass below is the last and takes what the ring still
        // holds.
        if (stopping || restarted)
            tap.detach();

        bool writeFailed = false;
        // A full block means more may be waiting: 10,000 frames come as 4096, 4096 and 1808, and
        // the short block ends the drain.
        for (std::size_t n = blockFrames; n == blockFrames && ! writeFailed;)
        {
            n = ring.pop (frames.data(), blockFrames);
            for (std::size_t i = 0; i < n; ++i)
            {
                left[i] = frames[i].left;
                right[i] = frames[i].right;
            }
            writeFailed = n > 0 && ! session->writer->writeFromFloatArrays (channels, 2, (int)n);
            if (! writeFailed)
            {
                written += n;
                sinceFlush += n;
            }
        }

        if (writeFailed)
        {
            finalState = RecorderStatus::failed;
            message = refusedText;
            break;
        }
        if (restarted || stopping)
        {
            message = restarted ? restartText : savedText;
            break;
        }
        if (sinceFlush >= flushFrames)
        {
            sinceFlush = 0;
            if (! session->flush())
            {
                finalState = RecorderStatus::failed;
                message = notUpdatedText;
                break;
            }
            const auto free = session->freeSpace (session->path);
            {
                const std::lock_guard statusLock (mutex);
                status.freeBytes = free;
            }
            // Ends the recording while there is still room to finish the file, so the state stays
            // ended and not failed.
            if (free < minimumFreeWhileRecording)
            {
                message = almostFullText;
                break;
            }
        }
        lock.lock();
        progress();
    }

    // The failed and almost-full exits get here with the tap still attached.
    tap.detach();
    bool removed = false;
    // An earlier failure keeps its own message; a file that first fails on closing gets this one.
    if (! session->finish (written, removed) && finalState != RecorderStatus::failed)
    {
        finalState = RecorderStatus::failed;
        message = notUpdatedText;
    }

    // Taken after finish, so the state leaves recording only once the file is closed, and together
    // with its message.
    const std::lock_guard statusLock (mutex);
    if (removed)
        status.file = juce::File();
    progress();
    if (status.droppedFrames > 0)
        message << missingTimeText (status.droppedFrames, session->rate);
    status.state = finalState;
    status.message = message;
}
} // namespace rvl
