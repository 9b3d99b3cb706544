// Renders the Tone / EQ page with speech running through the real engine, and the panel's
// EQ curve view, into build/screenshots for a person to look at.

#include "selfcheck/PresetUiDevice.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VoiceEqCurve.h"
#include "ui/vocalfx/tests/EqPageTestSupport.h"
#include "ui/vocalfx/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using EqScreenshot = test::EditorTest;

/** The loudest display level of the page's spectrum, dB. */
float loudestLevel (EqPage& page)
{
    // The maximum is dereferenced at once, so the level list must not be empty.
    const auto& levels = page.getSpectrum().levelsDb;
    return *std::max_element (levels.begin(), levels.end());
}
} // namespace

TEST_F (EqScreenshot, theToneEqPageShowsTheCurveAndTheLiveSpectrumOfSpeechInBothViews)
{
    const auto speech = test::loadSpeech();
    // Ten seconds at 48 kHz is the least that will do. A missing speech file stops the test here,
    // before the engine starts.
    ASSERT_GT (speech.size(), 48000u * 10) << "scripts/make-speech needs espeak-ng and sox (scripts/install-deps)";
    // The mode is chosen while the engine is stopped, so this must come before goLive.
    ASSERT_TRUE (engine->activateVocalWhileStopped (test::builtInMode, nullptr).wasOk());
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());

    const struct
    {
        const char* name;
        bool dark, vietnamese, advanced;
    } shots[] = {
        { "fxed-tone-eq-simple-dark-en", true, false, false },
        { "fxed-tone-eq-advanced-dark-en", true, false, true },
        { "fxed-tone-eq-advanced-light-vi", false, true, true },
    };
    // Start position in the speech, in seconds. It moves on by 4 for each shot, so the pictures
    // show different moments of one recording.
    double second = 2.0;
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        // The language is set before the window is built, so that the editor's texts are made in
        // it.
        test::ScopedUiLanguage uiLanguage (shot.vietnamese);
        // Declared before the window, which is given a reference to it: locals are destroyed in
        // reverse order, so the window goes first.
        VelquistLookAndFeel look;
        look.applyPalette (shot.dark);
        FxEditorWindow window (*engine, look, nullptr);
        auto& fxEditor = window.getEditor();
        window.setVisible (true);
        // The cast gives null if page 2 is another type, and the assertion then ends the test
        // before the pointer is used.
        auto* page = dynamic_cast<EqPage*> (fxEditor.findPage (2));
        ASSERT_NE (page, nullptr);
        fxEditor.showPage (page);
        fxEditor.setAdvanced (shot.advanced);
        page->applyPreset (4); // Podcast
        if (shot.advanced)
        {
            // Bands count from 0, so index 4 is the fifth. The type and frequency go to the
            // selected band, and band 1 is selected last so that the picture shows a different
            // band's knobs than the notch's.
            page->selectBand (4);
            page->applyBandType (6); // a notch on band 5
            page->applyAdvancedKnob (0, 5200.0);
            page->selectBand (1);
        }
        EXPECT_EQ (processor().tapMode.load(), 1) << "the page taps the EQ";

        // Four seconds of speech let the spectrum and the loudness readout settle before the wait
        // for a loud moment.
        test::speakThroughEngine (*engine, speech, second, second + 4.0);
        second += 4.0;
        // Stop on a loud moment, so the spectrum stands well above its floor on the picture.
        test::speakThroughEngine (*engine, speech, second, 60.0, [&]
                                  {
                                      return loudestLevel (*page) > -30.0f;
                                  });
        // Ten dB looser than the stop condition above. It fails when the speech ran to its limit
        // without the spectrum rising.
        EXPECT_GT (loudestLevel (*page), -40.0f) << "the spectrum rose with the voice";
        // The wording is checked only in English; the Vietnamese shot passes whatever the status
        // says.
        EXPECT_TRUE (page->getStatusText().startsWith ("EQ loudness") || shot.vietnamese);
        fxEditor.refreshHeader();
        test::savePng (fxEditor, juce::String (shot.name) + ".png");
        // Hidden before it is destroyed at the end of the pass, so the next shot's window does not
        // share the desktop with it.
        window.setVisible (false);
    }
    engine->stopAudio();
}

TEST_F (EqScreenshot, theEqCurveViewShowsItsTitleAxisAndCurve)
{
    // Both shots use the same four bands, so the pictures differ by palette and by the values that
    // follow the bands.
    const struct
    {
        const char* name;
        bool dark;
        VoiceEqCurve::Inputs inputs;
    } shots[] = {
        { "voice-eq-curve-dark", true, { { { { 180, 0.71, 4 }, { 1200, 0.9, -3 }, { 4500, 0.8, 5 }, { 12000, 0.71, 2 } } }, 48000, 8, 90, true, true } },
        { "voice-eq-curve-light-bypassed", false, { { { { 180, 0.71, 4 }, { 1200, 0.9, -3 }, { 4500, 0.8, 5 }, { 12000, 0.71, 2 } } }, 22050, 24, 120, true, false } },
    };
    for (const auto& shot : shots)
    {
        VoiceEqCurve view;
        view.setPalette (&paletteFor (shot.dark));
        view.setSize (300, 130);
        view.setInputs (shot.inputs);
        test::savePng (view, juce::String (shot.name) + ".png");
        // The one automatic check here: a curve must exist in both shots, also in the bypassed
        // one. How it looks is left to the viewer.
        EXPECT_FALSE (view.getCurve().isEmpty());
    }
}
} // namespace rvl
