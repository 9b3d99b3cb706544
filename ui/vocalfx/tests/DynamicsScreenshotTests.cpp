// Renders the Compressor, De-Esser and Noise pages with speech running through the real
// engine into build/screenshots for a person to look at.

#include "selfcheck/PresetUiDevice.h"
#include "ui/vocalfx/CompPage.h"
#include "ui/vocalfx/DeEssPage.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/NoisePage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/SpeechFixture.h"

#include <gtest/gtest.h>

namespace rvl
{
using DynamicsScreenshot = test::EditorTest;

// One engine runs through all the shots, while the window, look and language are built anew for
// each. A shot opens its page, plays several seconds of speech, checks that the page's meter or
// spectrum moved and then saves the picture, so an image of a dead display fails the test instead
// of passing unseen.
TEST_F (DynamicsScreenshot, theThreeDynamicsPagesShowLiveDataFromSpeechThroughTheEngine)
{
    const auto speech = test::loadSpeech();
    // 12 seconds at 48 kHz, because the input below is cut from second 2 to second 12.
    ASSERT_GT (speech.size(), 48000u * 12) << "scripts/make-speech needs espeak-ng and sox (scripts/install-deps)";
    ASSERT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    for (const int stage : { 1, 3, 4 })
        controls().setStageEnabled (stage, true);

    // Speech over a quiet room, with the message loop running the editor's 30 Hz timer.
    std::vector<float> input (speech.begin() + 48000 * 2, speech.begin() + 48000 * 12);
    const auto room = test::whiteNoise ((int)input.size(), -58.0);
    for (size_t k = 0; k < input.size(); ++k)
        input[k] = 0.8f * input[k] + room[k];
    // Feeds whole blocks of 256 samples; a shorter rest at the end is dropped. After six blocks,
    // 32 ms of audio, the message loop gets a millisecond, since timer callbacks run on this
    // thread and would otherwise wait until the playing is over.
    const auto play = [&] (size_t from, size_t to)
    {
        for (size_t pos = from; pos + 256 <= to; pos += 256)
        {
            test::renderMicrophone (*engine, input.data() + pos, 256);
            if ((pos / 256) % 6 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    };

    const struct
    {
        int stage;
        const char* name;
        bool dark, vietnamese, advanced;
    } shots[] = {
        { 3, "fxed-compressor-dark-en", true, false, false },
        { 3, "fxed-compressor-light-vi-advanced", false, true, true },
        { 4, "fxed-deesser-dark-en-advanced", true, false, true },
        { 4, "fxed-deesser-light-en", false, false, false },
        { 1, "fxed-noise-dark-en", true, false, false },
        { 1, "fxed-noise-light-vi-advanced", false, true, true },
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        // The language is set before the window builds its texts. Locals are destroyed in reverse
        // order, so the window goes first, while the look it was given still exists.
        test::ScopedUiLanguage uiLanguage (shot.vietnamese);
        VelquistLookAndFeel look;
        look.applyPalette (shot.dark);
        FxEditorWindow window (*engine, look, nullptr);
        window.setVisible (true);
        auto& fxEditor = window.getEditor();
        auto* page = fxEditor.findPage (shot.stage);
        ASSERT_NE (page, nullptr);
        fxEditor.showPage (page);
        fxEditor.setAdvanced (shot.advanced);
        if (auto* comp = dynamic_cast<CompPage*> (page))
        {
            // The preset comes before the audio so that the reduction checked below is the one it
            // causes in this shot's speech.
            comp->applyPreset (2);
            play (0, 48000 * 5);
            EXPECT_GT (comp->getPlot().getShownReduction(), 0.5f) << "the meter moved with the voice";
            EXPECT_TRUE (comp->getStatusText().contains ("dB")) << comp->getStatusText();
        }
        if (auto* deEss = dynamic_cast<DeEssPage*> (page))
        {
            deEss->applyPreset (2);
            play (0, 48000 * 4);
            const auto& levels = deEss->getSpectrum().levelsDb;
            EXPECT_GT (*std::max_element (levels.begin(), levels.end()), -60.0f) << "the spectrum shows the voice";
        }
        if (auto* noise = dynamic_cast<NoisePage*> (page))
        {
            play (0, 48000 * 4);
            // Starts far below the limit, so a page without bands fails the check as well.
            float loudest = -120.0f;
            for (const auto& band : noise->getPlot().getBands())
                loudest = std::max (loudest, band.levelDb);
            EXPECT_GT (loudest, -60.0f) << "the bands show the voice";
        }
        fxEditor.refreshHeader();
        // Gives pending messages time to be handled after the refresh, before the picture is
        // taken.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        test::savePng (fxEditor, juce::String (shot.name) + ".png");
        window.setVisible (false);
    }
    engine->stopAudio();
}
} // namespace rvl
