/*
 * Drives a VocalKnobPanel over an engine without a device and checks its texts, buttons, curves
 * and layout. Engine state is set through the controls or the published words and reaches the
 * panel at refresh(); knob moves and clicks go the other way and are read back from the engine.
 * Clicks are posted as messages, so a test has to run the dispatch loop before it looks at their
 * effect. The engine mode decides whether the user's actions count at all: they do in mode 1.
 */
#include "dsp/VoiceFxCodecs.h"
#include "ui/look/StyleProperties.h"
#include "ui/vocalfx/VocalKnobPanel.h"
#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;

// Adds a knob panel to the base fixture. The base's own panel stays null in these tests because
// build() is not called, so the inherited refresh() must not be used here; tests call refresh() on
// the knob panel instead.
class VocalKnobPanelTest : public test::VocalPanelTest
{
protected:
    // Replaces the panel of the previous call, which leaves references to that one dangling. The
    // panel is refreshed last, so it is returned already showing the engine's state in its final
    // size and layout.
    VocalKnobPanel& knobs (bool compact = false, int width = 1036, int height = 444)
    {
        knobPanel = std::make_unique<VocalKnobPanel> (engine.get());
        knobPanel->setBounds (0, 0, width, height);
        if (compact)
            knobPanel->setCompact (true);
        knobPanel->refresh();
        return *knobPanel;
    }

    // The panel was given a raw pointer to the engine, so it goes first; the base destructor
    // releases the engine afterwards.
    ~VocalKnobPanelTest() override { knobPanel.reset(); }

    std::unique_ptr<VocalKnobPanel> knobPanel;
};
} // namespace

TEST_F (VocalKnobPanelTest, theValueTextsNameWhatEachKnobDoes)
{
    setMode (1);
    auto& k = knobs();
    struct Case
    {
        const char* name;
        // Left empty when the preset alone gives the tested state. The loop has to check it, since
        // calling an empty std::function throws.
        std::function<void()> setUp;
        int knob;
        juce::String text;
    };
    // Tone levels 49, 50 and 51 pin the boundary: one step to either side of 50 already changes
    // the word after the slash.
    const Case cases[] = {
        { "tone at 50 is neutral", [this]
          {
              controls().setToneLevel (50.0);
          },
          0, "50 / Neutral" },
        { "tone at 49 is warm", [this]
          {
              controls().setToneLevel (49.0);
          },
          0, "49 / Warm" },
        { "tone at 51 is bright", [this]
          {
              controls().setToneLevel (51.0);
          },
          0, "51 / Bright" },
        { "voice colour", [this]
          {
              enable (PF::voiceColorPosition);
          },
          0, "Voice Color" },
        { "saved band gains", [this]
          {
              controls().setDetailSetting (1, 2.0);
          },
          0, "Custom" },
        { "compression", [this]
          {
              controls().setDetailSetting (5, 40.0);
          },
          2, "40%" },
        { "studio compressor", [this]
          {
              enable (PF::studioCompressorPosition);
          },
          2, "Custom" },
        { "separate returns", [this]
          {
              controls().setReverbSendsLinked (false);
          },
          4, "Separate Returns" },
        { "an unused air is off", nullptr, 7, "Off" },
        // The Delay card's own switch reads On while its stage runs: silence is then 0 %.
        { "a running delay at level 0", nullptr, 5, "0%" },
        { "a delay whose stage is off", [this]
          {
              controls().setStageMaskBit (6, false);
          },
          5, "Off" },
        { "a delay level", [this]
          {
              controls().setEchoLevel (30.0);
          },
          5, "30%" },
        { "de-esser follows compression", nullptr, 3, "16.25%" },
        { "custom de-esser range", [this]
          {
              // With a de-esser state of its own published, the text changes from a percentage to
              // the amount in dB. The denoise case below expects the same unit.
              fx2::DeEssState d;
              d.amountDb = 4.5;
              d.enabled = true;
              controls().published.publishDeEss (d);
          },
          3, "4.5 dB" },
        { "custom denoise amount", [this]
          {
              fx2::DenoiseState d;
              d.amountDb = 12.5;
              d.enabled = true;
              controls().published.publishDenoise (d);
          },
          1, "12.5 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Gives each case the same start. "a delay level" expects 30% although the case before it
        // switched stage bit 6 off, so the preset has to bring that stage back.
        controls().applyBuiltInVoicePreset (1);
        if (c.setUp)
            c.setUp();
        // One panel serves all cases, so a refresh must also replace whatever text the previous
        // case left.
        k.refresh();
        EXPECT_EQ (k.valueText (c.knob), c.text);
    }
}

TEST_F (VocalKnobPanelTest, buttonsTellTheModeTheStageAndTheGlobalBypass)
{
    struct Case
    {
        const char* name;
        std::uint32_t mode;
        std::function<void (VocalControls&)> setUp;
        // The same state in the wording of the two layouts; the compact one has less room.
        const char *full, *compact;
        bool primary;
    };
    const Case cases[] = {
        { "running", 1, nullptr, "Enabled", "On", true },
        { "stage off", 1, [] (VocalControls& c)
          {
              c.setStageMaskBit (2, false);
          },
          "Stage bypassed", "Off", false },
        { "global bypass", 1, [] (VocalControls& c)
          {
              c.setEffectsOn (false);
          },
          "Global bypass", "Bypassed", false },
        { "VST3 processing", 2, nullptr, "Inactive mode", "Inactive", false },
        { "legacy combined", 0, nullptr, "Inactive mode", "Inactive", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setMode (c.mode);
        controls().applyBuiltInVoicePreset (1);
        if (c.setUp)
            c.setUp (controls());
        auto& full = knobs();
        EXPECT_EQ (full.bypassButtons[0].getButtonText(), c.full);
        EXPECT_EQ (style::has (full.bypassButtons[0], style::primary), c.primary);
        // Neither kind of bypass disables the card, so the user can still turn the knob or switch
        // the stage back on. The controls are locked by the mode alone.
        EXPECT_EQ (full.knobs[0].isEnabled(), c.mode == 1);
        EXPECT_EQ (full.bypassButtons[0].isEnabled(), c.mode == 1);
        // This call destroys the panel that full refers to, so the checks on full have to come
        // before it.
        auto& compact = knobs (true, 1036, 128);
        EXPECT_EQ (compact.bypassButtons[0].getButtonText(), c.compact);
    }
}

TEST_F (VocalKnobPanelTest, outsideBuiltInProcessingNoActionWritesAnything)
{
    setMode (2);
    auto& k = knobs (true);
    const auto s = controls().vocalSettings.load(), d = controls().vocalDetailSettings.load();
    // Publishing a word raises this version, so one comparison stands in for reading the published
    // words one by one.
    const auto v = controls().published.version.load();
    int opened = 0;
    k.onOpenStage = [&] (int)
    {
        ++opened;
    };
    for (int i = 0; i < VocalKnobPanel::numKnobs; ++i)
    {
        // The synchronous notification runs the knob's listeners before setValue returns, whereas
        // the two clicks below are only queued.
        k.knobs[(size_t)i].setValue (77.0, juce::sendNotificationSync);
        k.bypassButtons[(size_t)i].triggerClick();
        k.detailsButtons[(size_t)i].triggerClick();
    }
    // Without this the queued clicks would not have been handled yet, and the checks below would
    // pass without testing them.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (controls().vocalSettings.load(), s);
    EXPECT_EQ (controls().vocalDetailSettings.load(), d);
    EXPECT_EQ (controls().published.version.load(), v);
    EXPECT_EQ (opened, 0);
    k.refresh();
    EXPECT_EQ (k.knobs[5].getValue(), 0.0) << "a refused knob snaps back";
}

TEST_F (VocalKnobPanelTest, aKnobFollowsTheEngineAndARefusedMoveAtTheNextRefreshWhateverItShowedBefore)
{
    setMode (2);
    auto& k = knobs();
    auto& echo = k.knobs[5];
    // The engine's side: a level set elsewhere (the control socket, a preset).
    controls().setEchoLevel (60);
    k.refresh();
    EXPECT_EQ (echo.getValue(), 60.0);
    // A refresh with nothing new on either side must leave the knob where it is.
    k.refresh();
    EXPECT_EQ (echo.getValue(), 60.0);
    // The user's side: outside built-in processing a move is refused, and the knob shows the
    // engine's level again at the next refresh, though nothing changed in the engine.
    echo.setValue (77.0, juce::sendNotificationSync);
    k.refresh();
    EXPECT_EQ (echo.getValue(), 60.0);
    controls().setEchoLevel (30);
    // Engine and knob reach 30 separately, so the next refresh finds them already equal. The move
    // to 90 must still be undone afterwards; a refresh that acted only on a change of the engine's
    // level would leave 90 standing, because the level has been 30 since the refresh before.
    echo.setValue (30.0, juce::dontSendNotification);
    k.refresh();
    echo.setValue (90.0, juce::sendNotificationSync);
    k.refresh();
    EXPECT_EQ (echo.getValue(), 30.0);
}

TEST_F (VocalKnobPanelTest, bypassTogglesOnlyTheStageAndNeverTheGlobalSwitch)
{
    setMode (1);
    // Off from the start, so a stage click that also switched the effects on would show up in the
    // checks below.
    controls().setEffectsOn (false);
    auto& k = knobs (true);
    k.bypassButtons[3].triggerClick(); // De-Esser: stage bit 4
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (settings().stageMask & StageDeEsser, 0);
    EXPECT_FALSE (settings().effectsOn);
    // The second click on the same button restores the stage bit. Warmth is switched in its own
    // published word instead of the stage mask, so the two are read back in different ways.
    k.bypassButtons[3].triggerClick();
    k.bypassButtons[6].triggerClick(); // Warmth: its enable bit
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_NE (settings().stageMask & StageDeEsser, 0);
    EXPECT_TRUE (decodeWarmthWord (word (PF::warmthPosition)).enabled);
    EXPECT_FALSE (settings().effectsOn);
}

TEST_F (VocalKnobPanelTest, theCompressionDetailsButtonSwitchesBetweenSimpleAndCustom)
{
    setMode (1);
    auto& k = knobs();
    // The button names what a click will do, not the current state: simple compression is active
    // here.
    EXPECT_EQ (k.detailsButtons[2].getButtonText(), "Return to Custom Comp.");
    k.detailsButtons[2].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (controls().published.isStudioCompressorEnabled());
    EXPECT_EQ (k.detailsButtons[2].getButtonText(), "Use Simple Compression");
    // The simple knob is locked while the custom compressor is in use.
    EXPECT_FALSE (k.knobs[2].isEnabled());

    // Now both compressor words are enabled, and the return to simple compression has to clear
    // both.
    fx2::CompState comp;
    comp.enabled = true;
    controls().published.publishComp (comp);
    // Read after publishComp(), so that the difference counts the click's own publications: one
    // for each of the two words.
    const auto v = controls().published.version.load();
    k.detailsButtons[2].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (controls().published.isStudioCompressorEnabled());
    EXPECT_FALSE (controls().published.isCompEnabled());
    EXPECT_EQ (controls().published.version.load(), v + 2) << "one publication per word";
    EXPECT_EQ (k.detailsButtons[2].getButtonText(), "Return to Custom Comp.");
}

TEST_F (VocalKnobPanelTest, detailsButtonsOpenTheirStage)
{
    setMode (1);
    std::vector<int> opened;
    auto& full = knobs();
    full.onOpenStage = [&] (int s)
    {
        opened.push_back (s);
    };
    for (int i = 0; i < 6; ++i)
        if (full.detailsButtons[(size_t)i].isVisible())
            full.detailsButtons[(size_t)i].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (opened, (std::vector<int> { 2, 5, 6 })) << "compression toggles instead";
    EXPECT_FALSE (full.knobs[6].isVisible()) << "the full layout has no warmth";

    opened.clear();
    auto& compact = knobs (true);
    // A new panel starts without the callback of the old one, so it has to be set again.
    compact.onOpenStage = [&] (int s)
    {
        opened.push_back (s);
    };
    for (int i = 0; i < VocalKnobPanel::numKnobs; ++i)
        compact.detailsButtons[(size_t)i].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // In card order: the first card opens stage 2 and the second stage 1. The third opens stage 3
    // here, although the same button toggles the compressor in the full layout.
    EXPECT_EQ (opened, (std::vector<int> { 2, 1, 3, 4, 5, 6, 7, 8 }));
}

TEST_F (VocalKnobPanelTest, aCompactCardCrossing120PxChangesItsTextsAtOnce)
{
    setMode (1);
    // The bypassed text is used because it has a long and a short form in the compact layout.
    controls().setEffectsOn (false);
    auto& k = knobs (true, 1100, 128); // card (1100 - 56) / 8 = 130
    EXPECT_EQ (k.getCard (0).getWidth(), 130);
    EXPECT_EQ (k.detailsButtons[0].getButtonText(), "Details");
    EXPECT_EQ (k.bypassButtons[0].getButtonText(), "Bypassed");
    // No refresh() follows the resize, so the texts must change as part of the resize itself.
    // Going back to 1100 below checks the other direction.
    k.setSize (900, 128); // (900 - 35) / 8 = 108
    EXPECT_EQ (k.getCard (0).getWidth(), 108);
    EXPECT_EQ (k.detailsButtons[0].getButtonText(), "Edit");
    EXPECT_EQ (k.bypassButtons[0].getButtonText(), "Byp.");
    k.setSize (1100, 128);
    EXPECT_EQ (k.detailsButtons[0].getButtonText(), "Details");
}

TEST_F (VocalKnobPanelTest, aKnobTheUserHoldsIsNotOverwritten)
{
    setMode (1);
    auto& k = knobs();
    // A component can take the keyboard focus only while it is showing, so this panel needs a real
    // window.
    k.addToDesktop (0);
    k.setVisible (true);
    k.knobs[5].grabKeyboardFocus();
    // The argument also counts a focused child, such as the slider's text box. Without the focus
    // the rest of the test would mean nothing, hence the assertion.
    ASSERT_TRUE (k.knobs[5].hasKeyboardFocus (true));
    controls().setEchoLevel (60);
    k.refresh();
    EXPECT_EQ (k.knobs[5].getValue(), 0.0);
    // Moving the focus to another knob releases this one, and the next refresh catches up: the
    // engine's level was held back, not lost.
    k.knobs[4].grabKeyboardFocus();
    k.refresh();
    EXPECT_EQ (k.knobs[5].getValue(), 60.0);
}

TEST_F (VocalKnobPanelTest, miniCurvesAreNamedAfterTheEditorsPresets)
{
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.enabled = true;
    eq.bands[0].frequencyHz = 80;
    const double warm[5] = { 2.5, -1, 0, -1.5, 1 };
    // Band 0 is skipped: it has its frequency set above, and the five gains go to bands 1 to 5.
    for (size_t i = 0; i < 5; ++i)
        eq.bands[i + 1].gainDb = warm[i];
    // Through the words, as the panel reads them.
    const auto decoded = decodeEqWords (encodeEqWords (eq));
    EXPECT_EQ (VocalKnobPanel::nameToneCurve (decoded), "Warm");
    auto other = decoded;
    // Band 3 holds warm[2], which is 0. Half a decibel on a single band is enough to lose the
    // preset's name.
    other.bands[3].gainDb = 0.5;
    EXPECT_EQ (VocalKnobPanel::nameToneCurve (other), "Custom");

    fx2::CompState broadcast;
    broadcast.thresholdDb = -28;
    broadcast.ratio = 4;
    broadcast.kneeDb = 8;
    broadcast.attackMs = 4;
    broadcast.releaseMs = 120;
    broadcast.levelerPercent = 70;
    broadcast.detectorLowCutHz = 100;
    broadcast.makeupDb = 5.3; // the makeup takes no part in the name
    broadcast.enabled = true;
    const auto comp = decodeCompWords (encodeCompWords (broadcast));
    EXPECT_EQ (VocalKnobPanel::nameCompressionCurve (comp), "Broadcast");
    auto rms = comp;
    // The numbers all still match the preset; the detector type alone makes it custom.
    rms.detectorRms = true;
    EXPECT_EQ (VocalKnobPanel::nameCompressionCurve (rms), "Custom");

    // A boost in the middle lifts the curve there; the ends of the unit box are kept.
    const auto flat = VocalKnobPanel::buildToneCurve (decodeEqWords (encodeEqWords (fx2::EqState { fx2::makeDefaultEqBands() })), false);
    EXPECT_NEAR (flat.getBounds().getHeight(), 0.0f, 1e-4f) << "neutral bands without low cut are flat";
    auto bell = decoded;
    bell.bands[3].gainDb = 9.0;
    const auto lifted = VocalKnobPanel::buildToneCurve (bell, false);
    // Path coordinates grow downwards, so a boost shows as a smaller top edge.
    EXPECT_LT (lifted.getBounds().getY(), 0.3f);
    EXPECT_NEAR (lifted.getBounds().getX(), 0.05f, 1e-4f);
    EXPECT_NEAR (lifted.getBounds().getRight(), 0.95f, 1e-4f);

    // Below the threshold the compressor curve is the identity line of its box.
    const auto curve = VocalKnobPanel::buildCompressionCurve (comp);
    EXPECT_NEAR (curve.getBounds().getBottom(), 0.92f, 1e-4f) << "-50 dB in gives -50 dB out";
    EXPECT_GT (curve.getBounds().getY(), 0.08f) << "reduction keeps the top below the identity";
}

TEST_F (VocalKnobPanelTest, theCustomCurvesReplaceTheirKnobs)
{
    setMode (1);
    auto& k = knobs();
    EXPECT_TRUE (k.getToneCurve().isEmpty());
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.enabled = true;
    // The bands are left at their defaults. An enabled equaliser replaces the knob even when its
    // curve is flat, and the flat curve is named "Neutral" rather than "Custom".
    controls().published.publishEq (eq);
    fx2::CompState comp;
    comp.enabled = true;
    controls().published.publishComp (comp);
    k.refresh();
    EXPECT_FALSE (k.knobs[0].isVisible());
    EXPECT_FALSE (k.knobs[2].isVisible());
    EXPECT_EQ (k.getToneCaption(), "Neutral");
    EXPECT_EQ (k.valueText (0), "Neutral");
    EXPECT_EQ (k.valueText (2), "Custom") << "the default compressor matches no preset";
    EXPECT_FALSE (k.getToneCurve().isEmpty());
    EXPECT_FALSE (k.getCompressionCurve().isEmpty());
    EXPECT_TRUE (style::has (k.knobs[0], style::customBank));
}

TEST_F (VocalKnobPanelTest, aMiniCurveLeavesItsCardsCaptionAndValueTextReadable)
{
    setMode (1);
    struct Case
    {
        bool compact;
        int width, height;
    };
    for (const auto& c : { Case { false, 1036, 444 }, Case { true, 1036, 128 }, Case { true, 760, 128 }, Case { true, 1560, 128 } })
    {
        auto& k = knobs (c.compact, c.width, c.height);
        // The tone and compression cards, the two that can show a curve in place of the knob.
        for (const int knob : { 0, 2 })
        {
            // The test publishes no custom curve, so the box has to be available from the layout
            // alone.
            const auto box = k.getCurveBox (knob);
            const auto card = k.getCard (knob);
            EXPECT_TRUE (card.contains (box)) << c.width << " card " << knob;
            EXPECT_FALSE (box.intersects (k.getValueTextArea (knob))) << c.width << " card " << knob << ": the curve covers its caption";
            if (c.compact)
            {
                // The top 21 px of a compact card are kept for its title.
                EXPECT_GE (box.getY(), card.getY() + 21) << c.width << " card " << knob << ": the curve covers the card's title";
            }
            // Staying clear of the texts must not be achieved by shrinking the curve to nothing.
            EXPECT_GE (box.getHeight(), 30) << c.width;
        }
    }
}
} // namespace rvl
