/*
 * Exercises the de-esser page and its "Find my S" search, from the histogram arithmetic up to a
 * search on rendered microphone audio. openDeEss shows the page, which seeds the state from the
 * vocal settings, and puts it in the simple layout. Edits change the published words, and
 * refreshHeader updates buttons and layout from them. A find is started by toggleFind and advanced
 * by tick, with the spectrum gathered while the engine renders, so audio and ticks must alternate.
 * At the end it stores a frequency only in Built-in mode, though it reports one in either mode.
 */
#include "dsp/VoiceFxCodecs.h"
#include "selfcheck/PresetUiDevice.h"
#include "ui/look/UiFonts.h"
#include "ui/vocalfx/DeEssPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/PlotTestSupport.h"
#include "ui/vocalfx/tests/SpeechFixture.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Keeps a borrowed page pointer that openDeEss fills. A test that wants a particular seed has to
// change the vocal settings before calling it.
class DeEssPageTest : public test::EditorTest
{
protected:
    void openDeEss (bool builtIn = true)
    {
        open (builtIn);
        page = dynamic_cast<DeEssPage*> (editor->findPage (4));
        ASSERT_NE (page, nullptr);
        editor->showPage (page);
        editor->setAdvanced (false); // the choice is process-wide
    }

    fx2::DeEssState state() { return page->getState(); }

    // Lets the posted click run through the message loop, so the button's effect is in place when
    // this returns.
    static void click (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    /** Microphone samples through the engine with a page tick every 1536 samples (about
        the editor's 30 Hz at 48 kHz), until the find ends. */
    void findThroughEngine (const std::vector<float>& input)
    {
        page->toggleFind();
        ASSERT_TRUE (page->isFinding());
        // Audio goes first and the tick second, so each tick has new sound to judge. A find that
        // hears nothing takes 150 ticks, or 4.8 s of audio at this pace; six seconds of input
        // allow 187, and the rest is left unused once the find ends.
        for (size_t pos = 0; page->isFinding() && pos + 1536 <= input.size(); pos += 1536)
        {
            test::renderMicrophone (*engine, input.data() + pos, 1536);
            page->tick();
        }
        EXPECT_FALSE (page->isFinding());
    }

    DeEssPage* page = nullptr;
};

/** A narrow band of noise around a frequency in "sss" bursts of 200 ms every 500 ms. */
std::vector<float> sibilanceBand (int count, double centreHz, float peak)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * centreHz / 48000.0;
    // The radius stays below 1, so the resonator is stable, and nearer 1 means narrower. At 6000
    // Hz, w is about 0.785 and r about 0.99935, for a band roughly 10 Hz wide.
    const double r = 1.0 - w / (2.0 * 600.0); // a resonator about centre / 600 wide
    const auto noise = test::whiteNoise (count, -10.0, 321);
    std::vector<float> out ((size_t)count);
    double y1 = 0.0, y2 = 0.0, gainPeak = 0.0;
    for (int k = 0; k < count; ++k)
    {
        // Two-pole resonator: the last two outputs are fed back, with cos (w) setting the centre
        // frequency and r the decay.
        const double y = (double)noise[(size_t)k] + 2.0 * r * std::cos (w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        out[(size_t)k] = (float)y;
        // The peak is taken over the whole run before the gaps are cut, so the bursts reach at
        // most the requested peak.
        gainPeak = std::max (gainPeak, std::abs (y));
    }
    for (int k = 0; k < count; ++k)
        out[(size_t)k] = (k % 24000) < 9600 ? (float)((double)out[(size_t)k] * (double)peak / gainPeak) : 0.0f;
    return out;
}
} // namespace

TEST (FindMyS, theHistogramsGeometricMeanIn10HzSteps)
{
    const double rate = 48000.0;
    const int lo = 105, hi = 106;
    const double fl = spectrumLevelFrequency (lo, rate), fh = spectrumLevelFrequency (hi, rate);
    // Weights that put the geometric mean at 6237 Hz.
    const double t = std::log (6237.0 / fl) / std::log (fh / fl);
    std::array<float, SpectrumState::numLevels> h {};
    h[(size_t)lo] = (float)(1.0 - t);
    h[(size_t)hi] = (float)t;
    // The target has to lie between the two levels, or one of the weights would be negative and
    // the histogram meaningless.
    ASSERT_GT (fh, 6237.0);
    ASSERT_LT (fl, 6237.0);
    EXPECT_EQ (foundSibilanceHz (h, rate), 6240.0);

    std::array<float, SpectrumState::numLevels> high {};
    high[127] = 1.0f;
    EXPECT_EQ (foundSibilanceHz (high, rate), 12000.0) << "above 12 kHz is clamped";
    std::array<float, SpectrumState::numLevels> faint {};
    // A total weight of 0.49 is not enough, while the total of 1 above is. The answer 0 means
    // nothing was found, so callers must not take it as a frequency.
    faint[100] = 0.49f;
    EXPECT_EQ (foundSibilanceHz (faint, rate), 0.0) << "too little evidence";
}

TEST_F (DeEssPageTest, seedPresetsAndTheChosenPreset)
{
    // Set before the page opens, because the seed is taken when the page is first shown.
    controls().editVocalSettings ([] (VocalSettings& s)
                                  {
                                      s.compression = 100;
                                  });
    openDeEss();
    EXPECT_EQ (state(), (fx2::DeEssState { 7000, 9.0, 61, 60, true, true })) << "seeded from Compression 100";

    click (page->getPresetButton (4));
    editor->refreshHeader();
    EXPECT_EQ (state(), (fx2::DeEssState { 7800, 8, 55, 60, true, true }));
    for (int i = 0; i < DeEssPage::numPresets; ++i)
        EXPECT_EQ (page->getPresetButton (i).getToggleState(), i == 4) << i;
    EXPECT_EQ (page->getShapeButton().getButtonText(), "Shape: focused");
    EXPECT_EQ (editor->getHistory (*page).lastLabel, "preset4");

    editor->setAdvanced (true);
    // One millisecond away from the preset's release of 60 is enough to put its light out, so the
    // match is on exact values.
    page->cell (3).knob.setValue (61.0, juce::sendNotificationSync);
    editor->refreshHeader();
    EXPECT_EQ (state().releaseMs, 61.0);
    EXPECT_FALSE (page->getPresetButton (4).getToggleState());

    click (page->getShapeButton());
    EXPECT_FALSE (state().focused);
    editor->resetPage();
    // The reset restores every field at once, including the release and shape changed in the
    // advanced layout, and leaves the de-esser on.
    EXPECT_EQ (state(), (fx2::DeEssState { 6500, 8, 50, 60, false, true }));
}

TEST_F (DeEssPageTest, layoutHidesEverythingButThePlotWhileOffAndSimpleHidesReleaseAndShape)
{
    openDeEss();
    EXPECT_TRUE (page->cell (2).isVisible());
    EXPECT_FALSE (page->cell (3).isVisible());
    EXPECT_FALSE (page->getShapeButton().isVisible());
    editor->setAdvanced (true);
    EXPECT_TRUE (page->cell (3).isVisible());
    EXPECT_TRUE (page->getShapeButton().isVisible());

    // The bit is cleared behind the page's back, so the layout changes only with the refresh that
    // follows.
    controls().published.clearEnableBit (PublishedVoiceFx::deEssPosition);
    editor->refreshHeader();
    EXPECT_FALSE (page->cell (0).isVisible());
    EXPECT_FALSE (page->getFindButton().isVisible());
    EXPECT_EQ (page->getPlot().getBounds(), page->getLocalBounds());
    const auto word = page->getWords();
    // With the de-esser off a preset is refused, and it must not switch it back on.
    page->applyPreset (1);
    EXPECT_EQ (page->getWords(), word);
}

TEST_F (DeEssPageTest, chipsGrowWithTheirTextWhenTheShapeOrTheFindChanges)
{
    openDeEss();
    editor->setAdvanced (true);
    page->setSize (760, 500);
    const auto font = makeUiFont (11.5f, true);
    // A chip must hold its text, rounded up to whole pixels, with 16 pixels to spare, and must not
    // run past the page's right edge.
    const auto fits = [&] (juce::TextButton& b)
    {
        return b.getWidth() >= (int)std::ceil (font.getStringWidthFloat (b.getButtonText())) + 16
               && b.getRight() <= page->getWidth();
    };
    // The steps build on each other: the third starts the find that the fourth stops, and both
    // expect the shape left by the second, so their order matters.
    const struct
    {
        const char* name;
        std::function<void()> act;
        const char* shape;
        const char* find;
    } steps[] = {
        { "a focused preset", [&]
          {
              page->applyPreset (4);
          },
          "Shape: focused", "Find my S" },
        { "back to everything above", [&]
          {
              page->applyPreset (2);
          },
          "Shape: everything above", "Find my S" },
        { "finding", [&]
          {
              page->toggleFind();
          },
          "Shape: everything above", "Listening..." },
        { "the find stopped", [&]
          {
              page->toggleFind();
          },
          "Shape: everything above", "Find my S" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.act();
        editor->refreshHeader();
        EXPECT_EQ (page->getShapeButton().getButtonText(), step.shape);
        EXPECT_EQ (page->getFindButton().getButtonText(), step.find);
        EXPECT_TRUE (fits (page->getShapeButton())) << page->getShapeButton().getWidth();
        EXPECT_TRUE (fits (page->getFindButton())) << page->getFindButton().getWidth();
        // The next chip has to keep at least 5 pixels of distance after every text change, which
        // fails if only the changed chip is resized.
        EXPECT_GE (page->getListenButton().getX(), page->getFindButton().getRight() + 5) << "the next chip moved along";
    }
}

TEST_F (DeEssPageTest, theMeterTextAndDraggingAcrossThePlot)
{
    openDeEss();
    auto& plot = page->getPlot();
    const struct
    {
        float reduction;
        const char* text;
    } cases[] = { { 0.04f, "0.0" }, { 3.2f, "-3.2" }, { 18.0f, "-18.0" } };
    for (const auto& c : cases)
    {
        plot.setReduction (0.0f);
        // The meter rises at once but falls 1.2 dB a call, so the calls with 0 drain it before the
        // next case. 31 calls cover 37.2 dB, more than the largest case of 18.
        for (int i = 0; i < 30; ++i)
            plot.setReduction (0.0f);
        plot.setReduction (c.reduction);
        EXPECT_EQ (plot.getMeterText(), c.text);
    }
    // One tick after 18 dB the meter stands at 18 - 1.2 = 16.8.
    plot.setReduction (0.0f);
    EXPECT_NEAR (plot.getShownReduction(), 16.8f, 1e-4f) << "falls 1.2 dB a tick";

    const auto area = plot.getPlotArea();
    EXPECT_EQ (plot.frequencyAt ((float)area.getX()), 2500.0);
    EXPECT_EQ (plot.frequencyAt ((float)area.getRight()), 12000.0);
    // Going through a pixel and back may cost a rounding step, hence the 10 Hz of tolerance; the
    // edges above are exact.
    EXPECT_NEAR (plot.frequencyAt (plot.xOf (6000.0)), 6000.0, 10.0);

    const juce::Point<float> at (plot.xOf (4000.0), (float)area.getCentreY());
    // The press alone edits the frequency and leaves a history entry labelled "plot"; no drag is
    // needed.
    plot.mouseDown (test::mouseAt (plot, at));
    EXPECT_NEAR (state().frequencyHz, 4000.0, 10.0);
    EXPECT_EQ (editor->getHistory (*page).lastLabel, "plot");
}

TEST_F (DeEssPageTest, aSilentFindSaysNoSHeardAndLeavingTheListenTurnsItOff)
{
    openDeEss();
    const auto before = state();
    page->toggleFind();
    EXPECT_EQ (page->getCountdown(), 150);
    editor->refreshHeader();
    EXPECT_EQ (page->getFindButton().getButtonText(), "Listening...");
    EXPECT_EQ (page->getListenKey(), 1);
    EXPECT_EQ (page->getSummary(), "Say a long \"sss\" into the microphone now");
    int ticks = 0;
    bool ended = false;
    // No engine runs here, so the find hears nothing and has to end by its countdown. The limit of
    // 200 stops the loop if tick never reports the end.
    while (! ended && ticks < 200)
    {
        ended = page->tick();
        ++ticks;
    }
    EXPECT_EQ (ticks, 150);
    EXPECT_EQ (page->getStatusText(), "No S heard");
    // A find without a result must leave the state as it was, not store a 0.
    EXPECT_EQ (state(), before);

    click (page->getListenButton());
    EXPECT_EQ (processor().listenMode.load(), 100);
    EXPECT_EQ (page->getListenKey(), 2);
    // Any other page would do. Leaving must return the listen mode to -1, or the user would go on
    // hearing the listen signal with no button in view to stop it.
    editor->showPage (editor->findPage (7));
    EXPECT_EQ (processor().listenMode.load(), -1);
    EXPECT_EQ (page->getStatusText(), "");
}

TEST_F (DeEssPageTest, findMySOnSpeechWithAnAddedSibilanceBandThroughTheEngine)
{
    const auto speech = test::loadSpeech();
    ASSERT_GT (speech.size(), 48000u * 10) << "scripts/make-speech needs espeak-ng and sox (scripts/install-deps)";
    openDeEss();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    EXPECT_EQ (processor().tapMode.load(), 2);

    // The band is centred on one of the spectrum's own level frequencies, so the answer can be off
    // only by the rounding to tens and a little spread into neighbouring levels.
    const double centre = spectrumLevelFrequency (104, 48000.0);
    const int length = 48000 * 6;
    auto input = sibilanceBand (length, centre, 0.3f);
    for (int k = 0; k < length; ++k)
        input[(size_t)k] += 0.7f * speech[(size_t)(48000 * 10 + k)];
    findThroughEngine (input);
    const double found = state().frequencyHz;
    EXPECT_NEAR (found, centre, 10.0) << page->getStatusText();
    EXPECT_EQ (page->getStatusText(), "Your S: " + juce::String (juce::roundToInt (found)) + " Hz");
    EXPECT_EQ (editor->getHistory (*page).lastLabel, "find");

    // Outside Built-in mode the find still runs and tells, but stores nothing.
    engine->stopAudio();
    ASSERT_TRUE (engine->activateVocalWhileStopped (test::legacyCombinedMode, nullptr).wasOk());
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    editor->refreshHeader();
    const auto word = page->getWords();
    // A different level from the first search, so a result stored by mistake would change the word
    // and be noticed.
    const double elsewhere = spectrumLevelFrequency (96, 48000.0);
    auto other = sibilanceBand (length, elsewhere, 0.3f);
    findThroughEngine (other);
    EXPECT_EQ (page->getWords(), word);
    EXPECT_TRUE (page->getStatusText().startsWith ("Your S: ")) << page->getStatusText();
    engine->stopAudio();
}
} // namespace rvl
