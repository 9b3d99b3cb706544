/*
 * Checks room-noise learning from the bottom up: the verdict on synthetic band frames, the learner
 * driven by a bare tick counter, then the page on published state, and last whole captures through
 * the running engine. The page tests share one engine, its controls and the open editor, and
 * openNoise has to run before the page is touched. Changes reach the published state first, and
 * refreshHeader then brings texts, buttons and highlights into line, so it comes before those are
 * read. A separate test times the plot's painting.
 */
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/ThreadCpuClock.h"
#include "ui/vocalfx/NoisePage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/SpeechFixture.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** Frames of a steady room at a level with a little jitter, optionally with key presses
    and a voice moving through `voicedBands` bands. */
std::vector<RoomFrame> roomFrames (int count, float levelDb, int voicedBands = 0, bool keyPresses = false)
{
    std::vector<RoomFrame> frames ((size_t)count);
    // A fixed seed gives the same frames on every run, so the verdicts near a limit cannot
    // flicker. The unsigned arithmetic wraps, which is well defined.
    std::uint32_t seed = 99;
    for (int k = 0; k < count; ++k)
        for (int band = 0; band < 24; ++band)
        {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 lie in 0 to just under 1, so the jitter is at most 1
            // dB either way: a level of -62 gives values from -63 to -61.
            float v = levelDb + 2.0f * ((float)(seed >> 8) / 16777216.0f - 0.5f);
            // Five frames up, five down. Of 108 frames, 55 are raised, in the lowest voicedBands
            // bands only.
            if (band < voicedBands && (k / 5) % 2 == 0)
                v += 30.0f; // syllables: half the frames 30 dB up
            // In 108 frames these are frames 0, 25, 50, 75 and 100: five loud values in each band,
            // too few to shift its median by much.
            if (keyPresses && k % 25 == 0)
                v += 40.0f; // one frame in 25: a key press
            frames[(size_t)k][(size_t)band] = v;
        }
    return frames;
}

class NoisePageTest : public test::EditorTest
{
protected:
    void openNoise (bool builtIn = true)
    {
        open (builtIn);
        noise = dynamic_cast<NoisePage*> (editor->findPage (1));
        ASSERT_NE (noise, nullptr);
        editor->showPage (noise);
        editor->setAdvanced (false); // the choice is process-wide
    }

    // Returned by value, so a test can keep the result as a snapshot and compare it after a later
    // change.
    fx2::DenoiseState state() { return noise->getState(); }

    // triggerClick only posts a message, so the loop has to run before the button's action has
    // taken place. The caller can check the result as soon as this returns.
    static void click (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    /** Runs a whole capture with the editor's ticks paced against the device's callbacks:
        a tick every 1600 samples (30 Hz at 48 kHz), a callback of `block` frames whenever
        the audio clock has passed it. */
    void captureThroughEngine (const std::vector<float>& input, int block = 256)
    {
        click (noise->getLearnButton());
        ASSERT_TRUE (noise->isLearning());
        size_t played = 0;
        // The limit of 2000 ticks ends the loop if the learner never finishes; the expectation
        // after it then reports the failure.
        for (int tick = 1; noise->isLearning() && tick < 2000; ++tick)
        {
            // With 256-frame blocks a tick brings 6 or 7 callbacks: 1536 samples have been played
            // after tick 1 and 6400 after tick 4. With 4096-frame blocks the first callback comes
            // at tick 3 and the second at tick 6. Once the input is used up, ticks go on without
            // callbacks.
            const size_t due = (size_t)tick * 1600;
            while (played + (size_t)block <= due && played + (size_t)block <= input.size())
            {
                test::renderMicrophone (*engine, input.data() + played, block, block);
                played += (size_t)block;
            }
            noise->tick();
        }
        EXPECT_FALSE (noise->isLearning());
    }

    NoisePage* noise = nullptr;
};
} // namespace

// The cases sit on both sides of the limits. 59 frames are too few to judge, while 60 are enough
// to be called silence; 8 voiced bands make a voice, while 7 do not.
TEST (RoomCapture, theFiveOutcomesOfSyntheticBandFrames)
{
    const struct
    {
        const char* name;
        std::vector<RoomFrame> frames;
        RoomCaptureOutcome outcome;
    } cases[] = {
        { "a steady room with key presses", roomFrames (108, -62.0f, 0, true), RoomCaptureOutcome::learned },
        { "59 frames", roomFrames (59, -62.0f), RoomCaptureOutcome::noSignal },
        { "no frames", {}, RoomCaptureOutcome::noSignal },
        { "a voice in 8 bands", roomFrames (108, -62.0f, 8), RoomCaptureOutcome::voiceHeard },
        { "a voice in 7 bands is only louder bands", roomFrames (108, -62.0f, 7), RoomCaptureOutcome::learned },
        { "a room at -22 dB", roomFrames (108, -22.0f), RoomCaptureOutcome::tooLoud },
        { "a digital zero", roomFrames (60, -119.0f), RoomCaptureOutcome::silence },
    };
    for (const auto& c : cases)
        EXPECT_EQ (evaluateRoomCapture (c.frames).outcome, c.outcome) << c.name;

    // The median of the jittered room is near -62 dB, so the profile should be near -61 in every
    // band, although five frames were raised by 40 dB.
    const auto learned = evaluateRoomCapture (roomFrames (108, -62.0f, 0, true));
    for (const float level : learned.profileDb)
    {
        EXPECT_NEAR (level, -61.0f, 1.0f) << "median + 1 dB; the key presses do not move it";
        // A level in half-dB steps is whole once doubled: -60.5 becomes -121, while -60.7 would
        // become -121.4 and fail.
        EXPECT_EQ (level * 2.0f, std::round (level * 2.0f)) << "half-dB steps";
    }
    // The median plus 1 dB would be about -9.
    EXPECT_EQ (evaluateRoomCapture (roomFrames (80, -10.0f)).profileDb[0], -20.0f) << "clamped to -20";
}

TEST (RoomCapture, theLearnerTakesOneFrameATickAfterTwelveAndFollowsASlowFrameRate)
{
    // The frame's content does not matter here, since only the number of frames taken is checked.
    const RoomFrame frame {};
    // Runs one capture to its end and returns the ticks used, the frames taken and the whole
    // seconds reported. The learner sees no audio, only a counter that moves when new rows exist.
    const auto run = [&] (int framesEveryTicks, bool stopAfterTen = false)
    {
        RoomLearner learner;
        std::uint32_t counter = 7;
        // Starting from the current counter means rows from before the capture do not count as
        // new: with a counter that stays at 7, no frame is taken.
        learner.start (counter);
        int ticks = 0, seconds = 0;
        for (; learner.isRunning() && ticks < 2000; ++ticks)
        {
            // Zero stands for a counter that never moves. It is tested first, which also keeps the
            // remainder from dividing by zero.
            if (framesEveryTicks > 0 && ticks % framesEveryTicks == 0)
                counter += 5; // several rows per callback: still one frame per tick
            // Tick 10 falls inside the first twelve ticks, from which no frame is taken. tick() is
            // still called once after the stop and must not add a frame.
            if (stopAfterTen && ticks == 10)
                learner.stop();
            if (learner.tick (counter, frame) == RoomLearner::Step::wholeSecond)
                ++seconds;
        }
        return std::make_tuple (ticks, (int)learner.getFrames().size(), seconds);
    };

    // At 30 ticks a second, 120 ticks are four seconds; less the first twelve, 108 frames remain.
    EXPECT_EQ (run (1), std::make_tuple (120, 108, 3)) << "a fast stage: four seconds, 108 frames";
    EXPECT_EQ (run (0), std::make_tuple (120, 0, 3)) << "no frames: the capture still ends on time";
    EXPECT_EQ (std::get<1> (run (1, true)), 0) << "stopped before anything was taken";

    // A device with large buffers: a callback every 3.6 ticks gives 30 frames in four
    // seconds; the capture runs on until it could hold 108.
    const auto [ticks, frames, seconds] = run (4);
    // With a new row every fourth tick, 120 ticks would give fewer than 30 frames. Reaching 100
    // takes about 400 ticks, so the capture has to run well past its usual end but not past
    // longestTicks.
    EXPECT_GE (frames, 100);
    EXPECT_GT (ticks, 120);
    EXPECT_LE (ticks, RoomLearner::longestTicks);
    EXPECT_GE (evaluateRoomCapture (roomFrames (frames, -60.0f)).outcome, RoomCaptureOutcome::learned);
    (void)seconds;
}

TEST (NoiseBands, labelsFollowTheNoiseStagesBandsAtEachRate)
{
    const struct
    {
        double rate;
        const char* labels[7]; // bands 0, 3, 7, 12, 16, 20, 23
    } cases[] = {
        { 48000, { "40", "90", "290", "1.2k", "3.6k", "10k", "16k" } },
        { 44100, { "40", "100", "300", "1.3k", "3.9k", "10k", "16k" } },
        { 96000, { "40", "90", "260", "1.0k", "2.8k", "7.8k", "16k" } },
    };
    // The order has to match the columns of labels above, as both are read with the same index.
    constexpr int bands[7] = { 0, 3, 7, 12, 16, 20, 23 };
    for (const auto& c : cases)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (noiseBandLabel (bands[i], c.rate), c.labels[i]) << c.rate << " band " << bands[i];
}

// Sensitivity is 50 at a floor of -54 dB and gains 1.25 for each dB below it: -62 gives 50 + 10 =
// 60. At -18 the sum would be 5, so it is held at 20.
TEST_F (NoisePageTest, theSeedFollowsTheNoiseFloorAndTheExpander)
{
    openNoise();
    const struct
    {
        int floorDb;
        std::uint64_t expander; // the voiceNoise word
        double sensitivity, amount, hold, release;
    } cases[] = {
        { -54, 0, 50, 20, 160, 160 },
        { -80, 0, 83, 20, 160, 160 }, // 50 + 32.5 rounds away from zero
        { -18, 0, 20, 20, 160, 160 }, // clamped
        { -62, std::uint64_t { 1 } << 63, 60, 12, 80, 160 }, // bit 63 alone: the expander's defaults
        { -54, (std::uint64_t { 1 } << 63) | encodeVoiceNoiseWord ({ 5, 300, 900, 50 }), 50, 36, 300, 900 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.floorDb);
        controls().setNoiseFloor (c.floorDb);
        // The word is stored straight into its published slot, so the plain zero and the word with
        // bit 63 alone can be tried as well as an encoded one.
        controls().published.words[PublishedVoiceFx::voiceNoisePosition].store (c.expander);
        // Seeds again for every case, so each later case also shows that a new seed replaces the
        // values of the one before.
        noise->seedEffect();
        const auto s = state();
        EXPECT_EQ (s.sensitivityPercent, c.sensitivity);
        EXPECT_EQ (s.amountDb, c.amount);
        EXPECT_EQ (s.holdMs, c.hold);
        EXPECT_EQ (s.releaseMs, c.release);
        EXPECT_EQ (s.protectPercent, 50.0);
        EXPECT_EQ (s.underVoicePercent, 50.0);
        EXPECT_FALSE (s.learnedProfile);
        EXPECT_TRUE (s.enabled);
    }
}

TEST_F (NoisePageTest, presetsAndResetKeepTheRoomForgetDropsItAndUndoBringsItBack)
{
    openNoise();
    // A learned room is made by hand and published directly, which spares this test a capture
    // through the engine.
    auto s = state();
    s.learnedProfile = true;
    s.profileDb.fill (-58.5f);
    controls().published.publishDenoise (s);
    editor->refreshHeader();
    EXPECT_EQ (noise->getStatusText(), "Room: learned");
    EXPECT_EQ (noise->getLearnButton().getButtonText(), "Learn again");
    EXPECT_TRUE (noise->getForgetButton().isEnabled());

    click (noise->getPresetButton (3));
    editor->refreshHeader();
    EXPECT_EQ (state().amountDb, 32.0);
    EXPECT_EQ (state().releaseMs, 110.0);
    EXPECT_TRUE (state().learnedProfile);
    EXPECT_TRUE (fx2::sameNoiseProfile (state().profileDb, s.profileDb));
    EXPECT_TRUE (noise->getPresetButton (3).getToggleState());
    noise->cell (0).knob.setValue (31.5, juce::sendNotificationSync);
    editor->refreshHeader();
    EXPECT_FALSE (noise->getPresetButton (3).getToggleState()) << "a moved knob clears the highlight";

    // Reset puts the sound back but must leave the learned room alone; only the Forget button
    // below drops it.
    editor->resetPage();
    editor->refreshHeader();
    EXPECT_TRUE (noise->getPresetButton (1).getToggleState()) << "reset is the Standard row";
    EXPECT_TRUE (state().learnedProfile);

    click (noise->getForgetButton());
    EXPECT_FALSE (state().learnedProfile);
    EXPECT_EQ (state().profileDb[5], 0.0f);
    EXPECT_EQ (noise->getStatusText(), "Room: automatic");
    // A single undo must be enough, so forgetting has to be an undo step of its own, apart from
    // the reset before it.
    editor->undo();
    EXPECT_TRUE (state().learnedProfile);
    EXPECT_TRUE (fx2::sameNoiseProfile (state().profileDb, s.profileDb));

    // Profiles are compared as numbers, and NaN equals nothing, not even itself. A comparison of
    // raw bytes would call these two the same.
    std::array<float, 24> nan = s.profileDb;
    nan[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (fx2::sameNoiseProfile (nan, nan));
}

TEST_F (NoisePageTest, hearRemovedSetsNoUndoPointAndLeavingEndsItAndTheMeasuring)
{
    openNoise();
    EXPECT_EQ (processor().denoiseRowsEnabled.load(), 1) << "the shown page measures";
    // Taken before the click, so that listening can be shown to leave both the page's stored words
    // and its undo list as they were.
    const auto words = noise->getWords();
    const auto undoDepth = editor->getHistory (*noise).undo.size();
    click (noise->getHearButton());
    EXPECT_EQ (processor().listenMode.load(), 101);
    EXPECT_EQ (noise->getListenKey(), 2);
    EXPECT_EQ (noise->getWords(), words);
    EXPECT_EQ (editor->getHistory (*noise).undo.size(), undoDepth);
    editor->refreshHeader();
    EXPECT_TRUE (noise->getHearButton().getToggleState());

    // Learning starts while the removed sound is being heard, and the listen key moves from 2 to
    // 3. Leaving the page then has to end listening, measuring and the capture together.
    click (noise->getLearnButton());
    EXPECT_EQ (noise->getListenKey(), 3);
    EXPECT_TRUE (noise->getSummary().startsWith ("Stay quiet, let the room run: 4 s")) << noise->getSummary();
    editor->showPage (editor->findPage (7));
    EXPECT_EQ (processor().listenMode.load(), -1);
    EXPECT_EQ (processor().denoiseRowsEnabled.load(), 0);
    EXPECT_FALSE (noise->isLearning());
}

TEST_F (NoisePageTest, outsideBuiltInModeEverythingIsDisabledAndClicksChangeNothing)
{
    openNoise (false);
    // The stage is published as on, so the disabled controls below cannot be put down to a
    // switched-off stage.
    controls().published.publishDenoise ([]
                                         {
                                             fx2::DenoiseState s;
                                             s.enabled = true;
                                             return s;
                                         }());
    editor->refreshHeader();
    for (auto* b : { &noise->getPresetButton (0), &noise->getLearnButton(), &noise->getHearButton(), &noise->getForgetButton() })
        EXPECT_FALSE (b->isEnabled()) << b->getButtonText();
    EXPECT_FALSE (noise->cell (0).knob.isEnabled());
    const auto words = noise->getWords();
    // These are called directly because a click on a disabled button would not reach them. Each
    // has to refuse the change by itself.
    noise->applyPreset (2);
    noise->cell (1).knob.setValue (70.0, juce::sendNotificationSync);
    noise->resetToDefaults();
    EXPECT_EQ (noise->getWords(), words);
    EXPECT_EQ (noise->cell (1).knob.getValue(), 50.0) << "the refused knob shows the published value";
    EXPECT_EQ (noise->getPlot().getMeterText(), "0.0") << "audio stopped";
}

/** The real engine on the offline fixture: room noise, speech over it, loud noise, a digital
    zero and a switched-off stage each end a capture the way a user would see it. */
TEST_F (NoisePageTest, learningOnTheEngineGivesEachOutcomeFromRealSignals)
{
    const auto speech = test::loadSpeech();
    ASSERT_GT (speech.size(), 48000u * 10) << "scripts/make-speech needs espeak-ng and sox (scripts/install-deps)";
    openNoise();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    controls().setStageEnabled (1, true);
    editor->refreshHeader();

    // Six seconds of input are 180 ticks, more than the 120 of a normal capture, which leaves room
    // for the longer one with large buffers.
    const int length = 48000 * 6;
    const auto room = test::whiteNoise (length, -62.0);
    std::vector<float> talking (room);
    // Takes the speech from 3 s to 9 s, which stays inside the 10 s asserted above.
    for (int k = 0; k < length; ++k)
        talking[(size_t)k] += speech[(size_t)(48000 * 3 + k)];
    const auto loud = test::whiteNoise (length, -12.0);
    const std::vector<float> zero ((size_t)length, 0.0f);

    const struct
    {
        const char* name;
        // A reference, so the long buffers are not copied; they have to outlive the table.
        const std::vector<float>& input;
        const char* status;
        // Whether a room is held after the case, not whether this case stored it. The order
        // therefore matters: only the second case learns, and the two after it must keep what it
        // stored.
        bool stored;
    } cases[] = {
        { "speech over the room", talking, "Heard a voice. Try again, quietly.", false },
        { "the room alone", room, "Room: learned", true },
        { "loud noise", loud, "Too loud. Turn the mic gain down.", true },
        { "a digital zero", zero, "Only silence heard.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = state();
        captureThroughEngine (c.input);
        EXPECT_EQ (noise->getStatusText(), c.status);
        EXPECT_EQ (state().learnedProfile, c.stored);
        // Wrapped in a String because comparing two char pointers would compare addresses, not
        // text.
        if (juce::String (c.name) == "the room alone")
        {
            for (int band = 4; band < 22; ++band)
                EXPECT_LT (state().profileDb[(size_t)band], -40.0f) << band;
            EXPECT_EQ (noise->getLearnButton().getButtonText(), "Learn again");
        }
        else if (c.stored)
        {
            EXPECT_TRUE (fx2::sameNoiseProfile (state().profileDb, before.profileDb)) << "a failed capture keeps the room";
        }
    }

    // Large device buffers: a callback every 2.6 ticks still learns the room.
    click (noise->getForgetButton());
    // In 120 ticks only 46 callbacks of 4096 frames fit, fewer than the 60 frames a verdict needs.
    // The six seconds hold 70, so the capture has to run on.
    captureThroughEngine (room, 4096);
    EXPECT_EQ (noise->getStatusText(), "Room: learned");
    EXPECT_GT (noise->getLearner().getElapsedTicks(), 120);

    // The microphone signal still arrives, but with the stage off the capture has to end as one
    // without signal.
    controls().setStageEnabled (1, false);
    editor->refreshHeader();
    captureThroughEngine (room);
    EXPECT_EQ (noise->getStatusText(), "No mic signal. Unmute and turn Noise on.");
    EXPECT_TRUE (state().learnedProfile) << "the stored room is untouched";
    engine->stopAudio();
}
} // namespace rvl

namespace rvl
{
// Every frame gets new band values and a new meter value, so the moving layer has to be drawn each
// time while the background may be reused.
TEST (NoisePlotPaint, aFrameWithLiveBandsPaintsInUnderFourMillisecondsAtThe95thPercentile)
{
    test::ensureJuceGui();
    NoisePlot plot;
    plot.setSize (620, 260);
    plot.setLegends ("Kept", "Taken out", "Room noise");
    juce::Image image (juce::Image::ARGB, 620, 260, true);
    std::vector<double> ms;
    for (int frame = 0; frame < 200; ++frame)
    {
        std::array<NoiseBand, 24> bands;
        for (int k = 0; k < 24; ++k)
            bands[(size_t)k] = { -30.0f - (float)((k + frame) % 20), -60.0f + (float)(k % 5), -(float)((frame + k) % 12) };
        plot.setBands (bands, (float)(frame % 30));
        juce::Graphics g (image);
        // The paint's own CPU time: the wall clock would also count other processes.
        const auto start = test::threadCpuMilliseconds();
        plot.paintEntireComponent (g, false);
        ms.push_back (test::threadCpuMilliseconds() - start);
    }
    // Once sorted, index 189 is the 190th of 200 times, so 95 percent of the paints took that long
    // or less.
    std::sort (ms.begin(), ms.end());
    // The budget is the optimised program's: a sanitizer's instrumentation makes each paint
    // several times dearer (the address checker's p95 came near 4 ms), so there the frames
    // are painted and checked for their one background render only.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    EXPECT_LT (ms[189], 4.0) << "95th percentile";
#endif
    EXPECT_EQ (plot.getBackgroundRenders(), 1) << "the grid, labels and legend are drawn once";
    // Recorded in the test report even in builds where the limit above is left out.
    RecordProperty ("paintMs95", std::to_string (ms[189]));
}
} // namespace rvl
