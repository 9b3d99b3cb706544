// Renders the Air, Delay and Reverb pages with speech running through the real engine into
// build/screenshots for a person to look at, and checks the live parts moved.

#include "selfcheck/PresetUiDevice.h"
#include "ui/vocalfx/AirPage.h"
#include "ui/vocalfx/DelayPage.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/ReverbPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace rvl
{
namespace
{
// Brings the engine live with speech ready; speak then drives the audio callback by hand and
// showPage opens the page under test. The ASSERTs in SetUp are fatal, so a test body does not run
// when speech, mode or device is unavailable.
class SpacePagesScreenshot : public test::EditorTest
{
protected:
    void SetUp() override
    {
        speech = test::loadSpeech();
        ASSERT_GT (speech.size(), 48000u * 10) << "scripts/make-speech needs espeak-ng and sox (scripts/install-deps)";
        ASSERT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
        controls().setEchoLevel (45);
        controls().setStreamReverbLevel (40);
        ASSERT_TRUE (attachPresetUiDevice (*engine));
        ASSERT_TRUE (engine->goLive());
    }

    void TearDown() override { engine->stopAudio(); }

    /** Speech through the engine's callback for a while, the message loop running so the
        editor's timer reads the readouts, until `loud` holds (or the speech ends). */
    void speak (double seconds, const std::function<bool()>& loud)
    {
        // One input channel; its pointer moves through the speech each block, so samples are read
        // in place and not copied.
        const float* inputs[1] = { nullptr };
        std::vector<float> left (256), right (256);
        float* outputs[2] = { left.data(), right.data() };
        // At least `seconds`, then until loud, at most three seconds more; the speech wraps.
        for (int block = 0; block < (int)((seconds + 3.0) * 48000.0 / 256.0); ++block)
        {
            // Wraps when less than a whole block is left, so the callback never reads past the
            // end. The short tail is skipped and playback goes on from sample 0.
            if (position + 256 > speech.size())
                position = 0;
            inputs[0] = speech.data() + position;
            engine->audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
            position += 256;
            // Six blocks are 1536 samples, or 32 ms of audio, between turns of the message loop.
            // Without these turns no timer would fire on this thread and the meters would stand
            // still.
            if (block % 6 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            // The left side is tested first, so loud is not asked before the minimum has passed.
            // With 3 seconds that is block 563 (562.5 rounded up), and the loop gives up after
            // 1125 blocks.
            if (block * 256.0 >= seconds * 48000.0 && loud())
                break;
        }
    }

    /** The editor in its window on a page, in Simple or Advanced view. */
    template <typename Page>
    Page* showPage (FxEditorWindow& window, int stageId, bool advanced)
    {
        window.setVisible (true);
        auto& shown = window.getEditor();
        // Null when the page is missing or of another type. ASSERT cannot be used in a function
        // that returns a value, so the null goes back to the caller, which asserts on it.
        auto* page = dynamic_cast<Page*> (shown.findPage (stageId));
        EXPECT_NE (page, nullptr);
        if (page == nullptr)
            return nullptr;
        shown.showPage (page);
        shown.setAdvanced (advanced);
        return page;
    }

    std::vector<float> speech;
    // Kept between calls to speak, so later shots in a test carry on through the speech where the
    // last one stopped, starting two seconds in.
    size_t position = 48000 * 2;
};
} // namespace

TEST_F (SpacePagesScreenshot, theAirPageShowsTheVoicesSpectrumAndTheLiveBoost)
{
    VelquistLookAndFeel look;
    look.applyPalette (true);
    // Declared after the look it refers to, so that the window is destroyed first.
    FxEditorWindow window (*engine, look, nullptr);
    auto* air = showPage<AirPage> (window, 8, true);
    ASSERT_NE (air, nullptr);
    air->applyPreset (4);
    // Waits for more than 6 dB, although 1 dB is enough to pass below, so the picture tends to
    // catch a clearly open shelf. A voice that never gets there ends the run after 7 seconds.
    speak (4.0, [&]
           {
               return air->getPlot().getLiveHighDb() > 6.0f;
           });
    EXPECT_EQ (processor().tapMode.load(), 3);
    EXPECT_GT (air->getPlot().getLiveHighDb(), 1.0f) << "the shelf opened with the voice";
    const auto& levels = air->getPlot().spectrum.levelsDb;
    EXPECT_GT (*std::max_element (levels.begin(), levels.end()), -60.0f);
    window.getEditor().refreshHeader();
    test::savePng (window.getEditor(), "fxed-air-advanced.png");
}

TEST_F (SpacePagesScreenshot, theDelayPageShowsItsEchoesAndLiveMetersWithAndWithoutTheTempo)
{
    struct Shot
    {
        const char* name;
        bool advanced, follow;
    };
    const Shot shots[] = {
        { "fxed-delay-simple.png", false, false },
        { "fxed-delay-advanced.png", true, false },
        { "fxed-delay-simple-follow.png", false, true },
        { "fxed-delay-advanced-follow.png", true, true },
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        VelquistLookAndFeel look;
        // The pictures that follow the tempo use the other palette, so the four shots cover both.
        look.applyPalette (! shot.follow);
        FxEditorWindow window (*engine, look, nullptr);
        auto* delay = showPage<DelayPage> (window, 6, shot.advanced);
        ASSERT_NE (delay, nullptr);
        delay->applyPreset (2);
        // Decodes the words the preset has just published, changes three fields and publishes the
        // whole again, which keeps the preset's other delay values. Done before applyPreset, the
        // change could be overwritten.
        auto s = decodeDelayWords (controls().published.getDelayWords());
        s.followTempo = shot.follow;
        s.tempoBpm = 96;
        s.note = 3;
        controls().published.publishDelay (s);
        // No message loop has run since the publish, so the page is refreshed by hand before the
        // note button is checked.
        window.getEditor().refreshHeader();
        EXPECT_EQ (delay->getNoteButton (0).isVisible(), shot.follow);
        speak (3.0, [&]
               {
                   return delay->getPlot().getLevelDb() > -30.0f;
               });
        EXPECT_EQ (processor().tapMode.load(), 6);
        EXPECT_GT (delay->getPlot().getLevelDb(), -60.0f) << "the wet meter shows the echoes";
        window.getEditor().refreshHeader();
        test::savePng (window.getEditor(), shot.name);
        window.setVisible (false);
    }
}

TEST_F (SpacePagesScreenshot, theReverbPageShowsItsDecayLinesReflectionsAndLiveMeters)
{
    // The preset and advanced fields drive the page, while reflections is the expected result for
    // that preset.
    struct Shot
    {
        const char* name;
        int preset;
        bool advanced, reflections;
    };
    const Shot shots[] = {
        { "fxed-reverb-advanced-plate.png", 0, true, false },
        { "fxed-reverb-hall-reflections.png", 2, false, true },
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        VelquistLookAndFeel look;
        look.applyPalette (shot.advanced);
        FxEditorWindow window (*engine, look, nullptr);
        auto* reverb = showPage<ReverbPage> (window, 5, shot.advanced);
        ASSERT_NE (reverb, nullptr);
        reverb->applyPreset (shot.preset);
        window.getEditor().refreshHeader();
        EXPECT_EQ (reverb->getPlot().showsEarlyReflections(), shot.reflections);
        // Stops early above -30 dB for a lively picture; the check below accepts anything over -60
        // dB, so a quieter passage does not fail the test.
        speak (3.0, [&]
               {
                   return reverb->getPlot().getWetDb() > -30.0f;
               });
        EXPECT_EQ (processor().tapMode.load(), 5);
        EXPECT_GT (reverb->getPlot().getWetDb(), -60.0f) << "the wet meter shows the reverb";
        window.getEditor().refreshHeader();
        test::savePng (window.getEditor(), shot.name);
        window.setVisible (false);
    }
}
} // namespace rvl
