// Renders the effects editor with speech running through the real engine, and the two
// auxiliary windows, into build/screenshots for a person to look at.

#include "selfcheck/PresetUiDevice.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/ScreenshotSupport.h"
#include "ui/vocalfx/tests/SpeechFixture.h"
#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using test::loadSpeech;
using test::savePng;
using FxWindowsScreenshot = test::EditorTest;
} // namespace

// The test acts as the audio device: it calls the engine's callback itself and runs the message
// loop in between, so sound and timer advance together. The vocal mode is activated while the
// engine is stopped, then the device is attached, then the engine goes live. Each pass builds a
// new window on that same running engine.
TEST_F (FxWindowsScreenshot, theBuiltInEffectsWindowShowsLiveDotsFromSpeechThroughTheEngine)
{
    const auto speech = loadSpeech();
    // 480000 samples are 10 s at 48 kHz. The loop below starts 2 s in and has to reach the 6 s
    // mark, so an empty or short fixture ends the test here.
    ASSERT_GT (speech.size(), 48000u * 10) << "scripts/make-speech needs espeak-ng and sox (scripts/install-deps)";
    ASSERT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());

    for (const bool dark : { true, false })
    {
        const auto name = juce::String ("fxed-warmth-") + (dark ? "dark-en" : "light-vi");
        SCOPED_TRACE (name);
        test::ScopedUiLanguage uiLanguage (! dark);
        VelquistLookAndFeel look;
        look.applyPalette (dark);
        FxEditorWindow window (*engine, look, nullptr);
        EXPECT_EQ (window.getName(), dark ? juce::String ("Built-in effects") : tr ("Built-in effects"));
        auto& fxEditor = window.getEditor();
        EXPECT_EQ (fxEditor.getWidth(), 760);
        EXPECT_EQ (fxEditor.getHeight(), 500);
        window.setVisible (true);
        auto* page = dynamic_cast<WarmthPage*> (fxEditor.findPage (7));
        ASSERT_NE (page, nullptr);
        fxEditor.showPage (page);
        fxEditor.setAdvanced (true);
        page->applyPreset (3);

        // Speech through the engine's callback, one 256-frame block at a time, with the
        // message loop running so the fxEditor's 30 Hz timer reads the readouts.
        const float* inputs[1] = { nullptr };
        std::vector<float> left (256), right (256);
        float* outputs[2] = { left.data(), right.data() };
        float highest = 0.0f;
        // A loaded machine runs the timer less often, so the speech goes on until the dots
        // have moved or 20 s have passed.
        size_t offset = 48000 * 2;
        // Plays from sample 96000 to 288000, which is 750 blocks or 4 s, and goes on after that
        // only while the peak is still 0.05 or less. Testing offset + 256 keeps the last block
        // inside the speech.
        for (; offset + 256 <= std::min (speech.size(), (size_t)48000 * 22) && (offset < 48000 * 6 || highest <= 0.05f);
             offset += 256)
        {
            inputs[0] = speech.data() + offset;
            engine->audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
            // One run per six blocks, or 1536 samples: 32 ms of sound, close to one period of a 30
            // Hz timer.
            if ((offset / 256) % 6 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            // The peak is kept because the level may have dropped again when the loop ends, for
            // instance in a pause between words.
            highest = std::max (highest, page->getPlot().getInputLevel());
        }
        EXPECT_EQ (processor().tapMode.load(), 4);
        EXPECT_GT (highest, 0.05f) << "the dots moved with the voice";
        EXPECT_TRUE (page->getStatusText().contains ("dB")) << page->getStatusText();
        // Stop on a loud moment, so the dots are on the picture.
        for (; offset + 256 <= speech.size() && page->getPlot().getInputLevel() < 0.2f; offset += 256)
        {
            // Carries on where the first loop stopped. The message loop now runs after every
            // block, so the level tested next is fresh and the picture is taken close to the loud
            // moment.
            inputs[0] = speech.data() + offset;
            engine->audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        // Asks for less than the 0.2 sought above, since the speech can run out first.
        EXPECT_GT (page->getPlot().getInputLevel(), 0.0f);
        fxEditor.refreshHeader();
        savePng (fxEditor, name + ".png");
        // Hidden while the window still exists, so the check below shows that hiding alone
        // releases the tap, without the destructor.
        window.setVisible (false);
        EXPECT_EQ (processor().tapMode.load(), 0) << "a hidden fxEditor taps nothing";
    }
    engine->stopAudio();
}

// Each window lives in its own block, so one is destroyed before the next is built. The vocal mode
// is active, but this test does not set the engine live.
TEST_F (FxWindowsScreenshot, theAuxiliaryWindowsOpenSizedTitledAndOnlyHideWhenClosed)
{
    ASSERT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto user = display->userArea;

    {
        VstRackWindow rack (*engine, true, {}, 2, nullptr);
        EXPECT_EQ (rack.getName(), "Stream Effects");
        EXPECT_TRUE (rack.isVisible());
        // A 1920 pixel wide area gives 820; one of 800 gives 776.
        EXPECT_EQ (rack.getWidth(), std::min (user.getWidth() - 24, 820));
        // An area 1080 high gives 1016 and so 740, 768 gives 704, and 600 gives 536 and so 540.
        EXPECT_EQ (rack.getHeight(), juce::jlimit (540, 740, user.getHeight() - 64));
        ASSERT_NE (rack.getRack(), nullptr);
        rack.getRack()->refreshChain();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        savePng (rack, "vst-rack-window-stream.png");
        rack.closeButtonPressed();
        EXPECT_FALSE (rack.isVisible());
        EXPECT_NE (rack.getRack(), nullptr) << "closing keeps the rack";
    }
    {
        VstRackWindow rack (*engine, false, {}, 0, nullptr);
        EXPECT_EQ (rack.getName(), "FX Chain / VST Rack");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        savePng (rack, "vst-rack-window-light.png");
    }
    {
        VocalFxWindow fx (*engine, true, nullptr, false);
        EXPECT_EQ (fx.getName(), "Built-in Vocal FX");
        EXPECT_TRUE (fx.isVisible());
        EXPECT_EQ (fx.getWidth(), std::min (user.getWidth() - 24, 1060));
        auto& panel = fx.getPanel();
        EXPECT_EQ (panel.getWorkflow(), 0);
        EXPECT_FALSE (panel.isProtectionOnly());
        EXPECT_NE (panel.getRack(), nullptr) << "the legacy layout sits beside the Voice rack";
        // With only 700 pixels visible the panel would still be 760 wide, wider than its viewport.
        EXPECT_EQ (panel.getWidth(), std::max (760, fx.getViewport().getMaximumVisibleWidth())) << "the panel fills the window";
        EXPECT_GE (fx.getX(), user.getX());
        EXPECT_GE (fx.getY(), user.getY());
        panel.selectStage (3);
        EXPECT_EQ (panel.getSelectedStage(), 3);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        savePng (fx, "vocal-fx-window.png");
        EXPECT_TRUE (fx.escapeKeyPressed());
        EXPECT_FALSE (fx.isVisible()) << "Escape closes, which only hides";
    }
    {
        VocalFxWindow protection (*engine, false, nullptr, true);
        EXPECT_EQ (protection.getName(), "Protection");
        EXPECT_TRUE (protection.getPanel().isProtectionOnly());
        EXPECT_EQ (protection.getPanel().getHeight(), 460);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        savePng (protection, "vocal-fx-protection-window.png");
        protection.closeButtonPressed();
        EXPECT_FALSE (protection.isVisible());
    }
}
} // namespace rvl
