/*
 * Measures what the live window's two media panels really put into the Stream, and takes pictures
 * of them playing. Helpers make sine tones with sox, ask sox for a file's own RMS, and reduce
 * captured samples to a level that can be compared in dB. The fixture replaces the panels' file
 * choosers with prepared answers and works out the gain a sound meets on its way to the Stream.
 * Music is judged from the recorder's finished file, with silent gaps checked against the player's
 * underrun count, while pads are judged from samples read live from the Stream tap. The screenshot
 * test checks only that its PNG files are written; their look is left to whoever opens them.
 */
#include "diagnostics/RackPreview.h"
#include "media/MediaEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/JackFrameClock.h"
#include "tests/support/LocalSocketClient.h"
#include "tests/support/StreamTapReader.h"
#include "ui/look/StyleProperties.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/tests/LiveWindowOnJack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

/*  The music and sound effects panels of the live window on a private JACK server: files
    that sox makes are added with the panels' own "Add" buttons, played with their buttons,
    a pad is triggered from the window and from the control socket, and what the Stream
    carries is measured from the recorder's file or the Stream tap. */

namespace rvl
{
namespace
{
// Used both for sox's gain argument and for toneRms(), so the generated files and the expected
// level change together.
constexpr double toneGainDb = -6.0;

/** A stereo sine made by sox ("gain -6"): its amplitude is 10^(-6/20). */
bool makeTone (const juce::File& file, double rate, double seconds, double frequency)
{
    juce::ChildProcess sox;
    // Passed as separate arguments rather than one command line, so a path with a space in it,
    // such as "Morning Theme.wav", reaches sox whole.
    const juce::StringArray command { "sox", "-n", "-r", juce::String ((int)rate), "-c", "2", file.getFullPathName(), "synth",
                                      juce::String (seconds), "sine", juce::String (frequency), "gain", juce::String (toneGainDb) };
    if (! sox.start (command))
        return false;
    // The output is drained before the wait: a child that fills its pipe while nobody reads would
    // block and never exit.
    const auto output = sox.readAllProcessOutput();
    const bool done = sox.waitForProcessToFinish (20000) && sox.getExitCode() == 0 && file.existsAsFile();
    if (! done)
        ADD_FAILURE() << command.joinIntoString (" ") << ": " << output;
    return done;
}

// A sine's RMS is its amplitude over the square root of 2: -6 dB gives 0.501, so about 0.354, or
// -9 dBFS.
double toneRms() { return std::pow (10.0, toneGainDb / 20.0) / std::sqrt (2.0); }

/** The RMS of a file's left channel as sox decodes it, so that a lossy file is measured
    against its own level; 0 when sox cannot tell. */
double soxRms (const juce::File& file)
{
    juce::ChildProcess sox;
    // "remix 1" keeps only the left channel, the same one that the recordings and the Stream are
    // measured on.
    if (! sox.start (juce::StringArray { "sox", file.getFullPathName(), "-n", "remix", "1", "stat" }))
        return 0.0;
    const auto output = sox.readAllProcessOutput();
    sox.waitForProcessToFinish (20000);
    // The report also has an "RMS delta" line, so matching "RMS" alone would not be enough to pick
    // out the amplitude.
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("RMS") && line.contains ("amplitude"))
            return line.fromLastOccurrenceOf (":", false, false).trim().getDoubleValue();
    return 0.0;
}

// The floor turns a ratio of 0 into -180 dB instead of minus infinity, so silence fails a 1 dB
// comparison with a readable number.
double dbOf (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-9)); }

/** RMS of the left channel over `length` seconds, from `skip` seconds after the first sample
    above 1 % (the sound's start); 0 when nothing sounds. */
double rmsAfterOnset (const std::vector<float>& samples, double rate, double skip, double length)
{
    size_t onset = 0;
    while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
        ++onset;
    const auto first = onset + (size_t)(skip * rate);
    const auto count = (size_t)(length * rate);
    // A window that runs past the capture counts as nothing heard, rather than being averaged over
    // fewer samples. This also covers a wholly silent capture, where onset ends at samples.size().
    if (first + count > samples.size())
        return 0.0;
    double sum = 0.0;
    for (size_t i = first; i < first + count; ++i)
        sum += (double)samples[i] * (double)samples[i];
    return std::sqrt (sum / (double)count);
}

/** What the player delivered into a recording of one play, in 1 ms blocks (a period of the
    997 Hz tone) from `skip` seconds after the onset to 50 ms before the sound's last sample
    (the stop's fade): a block below 1 % is a gap of silence; the level is the RMS of the
    blocks that sound with both neighbours sounding, so a gap's edges do not count. */
struct PlayedLevel
{
    double rms = 0.0;
    std::uint64_t playedFrames = 0, gapFrames = 0;
};

// Takes two passes: the first marks each block as sounding or silent, the second adds up the
// level, because a block can be judged only once both its neighbours are known. With blocks marked
// 1 1 0 1 1 1 at 48 kHz, only the fifth enters the RMS, giving 48 played frames and 48 gap frames.
PlayedLevel levelOfWhatWasPlayed (const std::vector<float>& samples, double rate, double skip)
{
    // 48 samples at 48 kHz, close to one full period of 997 Hz. A block of steady tone therefore
    // always holds a peak, and a zero crossing is not taken for silence.
    const auto block = (size_t)(rate / 1000.0);
    size_t onset = 0, last = samples.size();
    while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
        ++onset;
    while (last > onset && std::abs (samples[last - 1]) < 0.01f)
        --last;
    // The subtraction is guarded because these are unsigned: a sound that ends within the first 50
    // ms gets an end of 0 and so no blocks, instead of a wrapped, huge end.
    const auto first = onset + (size_t)(skip * rate), end = last > (size_t)(0.05 * rate) ? last - (size_t)(0.05 * rate) : 0;
    std::vector<bool> sounding;
    for (auto b = first; b + block <= end; b += block)
    {
        float peak = 0.0f;
        for (auto i = b; i < b + block; ++i)
            peak = std::max (peak, std::abs (samples[i]));
        // One sample at 1 % or more makes the whole block sounding, so only completely silent
        // blocks count as a gap. A gap of 100 frames yields 48 or 96 gap frames, never more than
        // its real length, which is what lets the caller compare it with the underrun count.
        sounding.push_back (peak >= 0.01f);
    }
    PlayedLevel level;
    double sum = 0.0;
    for (size_t k = 0; k < sounding.size(); ++k)
    {
        if (! sounding[k])
        {
            level.gapFrames += block;
            continue;
        }
        if (k == 0 || k + 1 == sounding.size() || ! sounding[k - 1] || ! sounding[k + 1])
            continue;
        for (auto i = first + k * block; i < first + (k + 1) * block; ++i)
            sum += (double)samples[i] * (double)samples[i];
        level.playedFrames += block;
    }
    level.rms = level.playedFrames > 0 ? std::sqrt (sum / (double)level.playedFrames) : 0.0;
    return level;
}

// The rate is written only when the file opens. A caller that starts it at 0 can tell an
// unreadable file from an empty one by the rate alone.
std::vector<float> readLeftChannel (const juce::File& wav, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// The accessors go through main and engine at each call and keep no pointers of their own.
struct MediaPanelsOnJack : test::LiveWindowOnJackFixture
{
    test::EngineFolder folder;
    juce::File media() const { return juce::File (folder.path()); }
    juce::String lastChooserTitle;

    MediaPanel& music() const { return *main->getMediaPanels().getMusicPanel(); }
    MediaPanel& sounds() const { return *main->getMediaPanels().getSoundPanel(); }
    MediaEngine& player() const { return engine->getMediaEngine(); }

    /** The next file chooser of the panel answers with these files. */
    void answerChooser (MediaPanel& panel, const juce::Array<juce::File>& files)
    {
        // The file list is captured by value, as the hook runs later, when the click is handled.
        // It calls done at once, so no native dialog is opened, and it notes the title for the
        // test to check.
        panel.fileChoiceHook = [this, files] (const juce::String& title, bool, std::function<void (const juce::Array<juce::File>&)> done)
        {
            lastChooserTitle = title;
            done (files);
        };
    }

    /** The Stream mix gain a file's music or pad goes through: its Stream fader, then Master. */
    double streamGain (MediaEngine::Level level) const
    {
        // Both levels are read at the time of the call, so the expectation follows the faders'
        // present positions instead of assuming unity.
        const auto master = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord().load();
        return (double)gainOf (player().getLevel (level).getWord().load()) * (double)gainOf (master);
    }
};
} // namespace

TEST_F (MediaPanelsOnJack, eachFormatAddedWithTheMusicAddButtonPlaysIntoTheRecordedStreamAtItsLevel)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    auto& addMusic = control<juce::TextButton> ("musicAdd");
    ASSERT_TRUE (addMusic.isEnabled());
    EXPECT_EQ (addMusic.getTitle(), "Add background music");

    struct Case
    {
        const char* format;
        double rate;
    };
    // The recording is checked to be at 48 kHz, so the two 44.1 kHz files also have to pass
    // through rate conversion.
    const Case cases[] = { { "wav", 48000.0 }, { "flac", 44100.0 }, { "ogg", 44100.0 }, { "mp3", 48000.0 } };
    // The count so far is the baseline: the check at the end asks that it has not grown over the
    // four formats.
    const auto faults = test::audioCallbackRealtimeFaults();
    for (int i = 0; i < (int)std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.format);
        const auto file = media().getChildFile ("Theme " + juce::String (c.format) + "." + c.format);
        ASSERT_TRUE (makeTone (file, c.rate, 2.0, 997.0));

        answerChooser (music(), { file });
        // triggerClick() only posts the click, so the message loop has to be pumped before its
        // effects can be checked.
        addMusic.triggerClick();
        test::pumpFor (50);
        EXPECT_EQ (lastChooserTitle, "Add music files");
        // The playlist is kept from one format to the next, so it holds i + 1 tracks after the
        // add.
        ASSERT_EQ (music().trackBox.getNumItems(), i + 1) << music().getMessage();
        EXPECT_EQ (music().trackBox.getItemText (i), file.getFileNameWithoutExtension());
        // Combo box ids start at 1, since 0 means no selection, while the player's track index
        // starts at 0. The synchronous notification makes the change take effect before the next
        // line reads it.
        music().trackBox.setSelectedId (i + 1, juce::sendNotificationSync);
        ASSERT_EQ (player().getCurrentTrack(), i);

        // Recording starts before Play so that the tone's onset lies inside the file, where the
        // level helper looks for it.
        main->getRecordingAndCall().toggleRecording();
        ASSERT_TRUE (main->getRecordingAndCall().getRecorder()->isRecording()) << main->getStatusText();
        test::countAudioCallbackAllocations (true);
        const auto underrunsBefore = player().getMusicUnderrunFrames();
        music().playButton.triggerClick();
        // The result is only kept here and asserted after the clean-up below, so a timeout cannot
        // leave the test with the recorder and the allocation counting still on.
        const bool played = test::pumpUntil ([this]
                                             {
                                                 return player().getMusicPosition() > 1.0;
                                             },
                                             5000);
        // Called directly so that the button text and the meters reflect the current state without
        // waiting for a timer tick.
        music().timerCallback();
        EXPECT_EQ (music().playButton.getButtonText(), "Pause");
        EXPECT_GT (music().meterViews[1].fill[0], 0) << "the meter refresh feeds the BGM strip";
        EXPECT_EQ (sounds().meterViews[1].fill[0], 0);
        music().stopButton.triggerClick();
        // The recorder runs on until the transport has stopped, so the stop's fade is in the file;
        // the level helper leaves out the last 50 ms for it.
        EXPECT_TRUE (test::pumpUntil ([this]
                                      {
                                          return player().getTransport() == 0;
                                      },
                                      2000));
        test::countAudioCallbackAllocations (false);
        main->getRecordingAndCall().toggleRecording();
        ASSERT_TRUE (played) << "position " << player().getMusicPosition() << "; " << music().statusLabel.getText();

        const auto underruns = player().getMusicUnderrunFrames() - underrunsBefore;

        double rate = 0.0;
        const auto recording = main->getRecordingAndCall().getRecorder()->getStatus().file;
        // Kept in the build folder to be read.
        const auto kept = juce::File::getCurrentWorkingDirectory().getChildFile ("media-recordings");
        kept.createDirectory();
        recording.copyFileTo (kept.getChildFile (juce::String (c.format) + ".wav"));
        const auto recorded = readLeftChannel (recording, rate);
        // Also catches a recording that could not be opened, for which the rate is still 0.
        ASSERT_EQ (rate, 48000.0);
        const auto fileRms = soxRms (file);
        // Tolerates the small level change of a lossy codec, and stops here if sox could not
        // measure the file: an RMS of 0 reads as -180 dB, and the division by the expected level
        // is never reached.
        ASSERT_NEAR (dbOf (fileRms / toneRms()), 0.0, 1.0) << "the fixture's own level";
        const auto expected = fileRms * streamGain (MediaEngine::musicToStream);
        // A decoder that falls behind (an instrumented build's resampler on a busy machine)
        // leaves gaps of silence that the player counts as underruns; the level is that of
        // what it played, and every gap must be one it counted.
        const auto heard = levelOfWhatWasPlayed (recorded, rate, 0.1);
        std::cout << c.format << ": recorded Stream RMS " << dbOf (heard.rms) << " dBFS over " << heard.playedFrames << " frames, expected "
                  << dbOf (expected) << "; gaps " << heard.gapFrames << " frames, underruns counted " << underruns << std::endl;
        // 12000 frames are 250 blocks of 48, so a recording that is mostly gaps cannot pass on a
        // few good blocks.
        EXPECT_GE (heard.playedFrames, 12000u) << "a quarter of a second of the tone is heard whole";
        EXPECT_LE (heard.gapFrames, underruns) << "silence the player did not count as an underrun";
        EXPECT_NEAR (dbOf (heard.rms / expected), 0.0, 1.0);
    }
    EXPECT_EQ (test::audioCallbackRealtimeFaults(), faults) << "allocations, frees or locks inside the JACK callback";
}

TEST_F (MediaPanelsOnJack, aPadAssignedWithTheSoundsAddButtonSoundsFromTheWindowAndFromTheControlSocket)
{
    // Set up first and kept until the test ends, because the socket that the second case connects
    // to lies in this folder.
    test::PrivateRuntimeFolder runtime;
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    const auto pad = media().getChildFile ("Chime.wav");
    ASSERT_TRUE (makeTone (pad, 44100.0, 1.5, 2000.0));

    answerChooser (sounds(), { pad });
    control<juce::TextButton> ("soundAdd").triggerClick();
    test::pumpFor (50);
    EXPECT_EQ (lastChooserTitle, "Assign a short sound (up to 10 seconds)");
    auto& button = sounds().padButtons[0];
    sounds().timerCallback();
    ASSERT_EQ (button.getButtonText(), "Chime") << sounds().getMessage();
    ASSERT_TRUE (player().padHasSampleAt (0));
    // The socket command names the pad by this id, while the player calls in this test use its
    // index.
    const auto id = player().getLibrary().pads[0].id;
    const auto expected = toneRms() * streamGain (MediaEngine::padsToStream);

    struct Case
    {
        const char* from;
        std::function<void()> trigger;
    };
    // Lives outside the trigger so that the connection stays open while the sound is being
    // measured.
    test::LocalSocketClient client;
    const Case cases[] = {
        { "a click on the pad",
          [&]
          {
              button.triggerClick();
          } },
        { "a control-socket line",
          [&]
          {
              // A failed ASSERT in here leaves only the lambda, not the test. The wait for the pad
              // to play, after the trigger, then ends the test.
              ASSERT_TRUE (main->getRemoteControl().applyShortcuts (main->getRemoteControl().getShortcuts(), true).wasOk());
              ASSERT_TRUE (client.connect (runtime.folder.getChildFile ("VelquistRavelinthorpe-Control-v1")));
              ASSERT_TRUE (client.write ("{\"version\":1,\"command\":\"pad.trigger\",\"target\":\"" + id + "\"}\n"));
          } },
    };
    const test::JackFrameClock serverClock;
    ASSERT_TRUE (serverClock.isOpen());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from);
        // The tone lasts 1.5 s, so without this stop and the check below, the second trigger could
        // seem to work on the sound left over from the first.
        player().stopAllSounds();
        test::pumpFor (100);
        ASSERT_FALSE (player().isPadPlaying (0));
        c.trigger();
        ASSERT_TRUE (test::pumpUntil ([this]
                                      {
                                          return player().isPadPlaying (0);
                                      },
                                      2000))
            << main->getStatusText();
        // Half a second at 48 kHz. The measurement needs 2400 frames of skip and 14400 of length,
        // so the onset may come up to 7200 frames into the capture.
        const auto stream = test::readStreamLeft (engine->getStreamTap(), serverClock, 24000);
        const auto measured = rmsAfterOnset (stream, 48000.0, 0.05, 0.3);
        std::cout << c.from << ": Stream RMS " << dbOf (measured) << " dBFS, expected " << dbOf (expected) << std::endl;
        EXPECT_NEAR (dbOf (measured / expected), 0.0, 1.0);
        EXPECT_FALSE (main->getStatusText().contains ("Sound unavailable")) << main->getStatusText();
        EXPECT_EQ (sounds().getMessage(), "");
        // The pad still has most of a second left to sound after the capture, so this refresh
        // should find it playing.
        sounds().timerCallback();
        EXPECT_TRUE (style::has (button, style::primary)) << "the pad shows that it plays";
    }
}
} // namespace rvl

namespace rvl
{
TEST_F (MediaPanelsOnJack, screenshotsOfAPlayingPlaylistOfThreeTracksAndLoadedPadsInBothThemesAndLanguages)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    main->getReturnsAndRack().addSharedFxReturn(); // the BGM and Sound FX send rows show in their strips
    juce::Array<juce::File> tracks;
    for (const auto* name : { "Morning Theme.wav", "Evening Ballad.flac", "Outro Loop.ogg" })
    {
        tracks.add (media().getChildFile (name));
        ASSERT_TRUE (makeTone (tracks.getLast(), 44100.0, 30.0, 440.0));
    }
    answerChooser (music(), tracks);
    control<juce::TextButton> ("musicAdd").triggerClick();
    test::pumpFor (50);
    for (const auto* name : { "Applause.wav", "Chime.flac", "Cheers.ogg" })
    {
        const auto pad = media().getChildFile (name);
        // 8 s stays within the 10 seconds that the chooser title allows for a pad, and is long
        // enough to keep sounding while the four looks are drawn.
        ASSERT_TRUE (makeTone (pad, 48000.0, 8.0, 880.0));
        answerChooser (sounds(), { pad });
        control<juce::TextButton> ("soundAdd").triggerClick();
        test::pumpFor (50);
    }
    ASSERT_EQ (music().trackBox.getNumItems(), 3) << music().getMessage() << " / " << sounds().getMessage();
    // Id 2 is the second track, so the pictures show a selection with a neighbour on either side.
    music().trackBox.setSelectedId (2, juce::sendNotificationSync);
    music().playButton.triggerClick();
    sounds().padButtons[1].triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return player().getMusicPosition() > 1.0;
                                  },
                                  5000));

    struct Shot
    {
        const char* name;
        bool dark, vietnamese;
    };
    main->setSize (juce::jmax (1280, main->getPreferredWidth()), main->getPreferredHeight()); // as the window grows to
    const Shot looks[] = { { "dark-en", true, false }, { "light-en", false, false }, { "dark-vi", true, true }, { "light-vi", false, true } };
    for (const auto& s : looks)
    {
        main->setDarkTheme (s.dark);
        // Sets a flag that outlives this window; the texts already on screen change only when
        // updateTexts() runs after it.
        vietnameseUi() = s.vietnamese;
        main->updateTexts();
        // Gives the message loop time for layout, repaints and the panels' timers before the
        // pictures are taken.
        test::pumpFor (400);
        const auto name = juce::String (s.name) + ".png";
        EXPECT_TRUE (writeComponentSnapshotPng (*main, shots ("media-shots").getChildFile ("media-" + name), 1.0f));
        // The cards and the strips at twice the size, to read their texts.
        EXPECT_TRUE (writeComponentSnapshotPng (*main->findControl ("mediaCanvas"), shots ("media-shots").getChildFile ("cards-" + name), 2.0f));
        EXPECT_TRUE (writeComponentSnapshotPng (sounds().mixStrip, shots ("media-shots").getChildFile ("strip-" + name), 2.0f));
    }
    // Put back to English so that later tests in the same process, which compare English texts,
    // are not affected.
    vietnameseUi() = false;
    main->updateTexts();
}
} // namespace rvl
