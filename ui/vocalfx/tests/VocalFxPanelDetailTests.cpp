/*
 * Tests the detail rows of the vocal effects panel against the packed words they show and edit. A
 * typical test puts VocalControls into a known state, builds the panel, selects a stage, works a
 * control and then reads the decoded settings or the raw words back. Many tests are tables whose
 * cases share one set of controls, so the preset is applied again before each case. Changes
 * written straight to the words reach an open panel through refresh, and button clicks need a turn
 * of the message loop before their effect can be checked.
 */
#include "diagnostics/RackPreview.h"
#include "dsp/VoiceFxCodecs.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;

// Adds short ways to read and work the panel's rows. They are public because the check functions
// in the tables reach them through a VocalFxPanelDetail reference, which a derived test class may
// not do with protected members.
class VocalFxPanelDetail : public test::VocalPanelTest
{
public:
    // Reads just the rows in use, so a stage without rows gives an empty list.
    std::vector<juce::String> captions()
    {
        std::vector<juce::String> out;
        for (int r = 0; r < panel->getDetailRows(); ++r)
            out.push_back (panel->getDetailCaption (r));
        return out;
    }

    // The synchronous notification runs the panel's handler before this returns, so a test can
    // read the words on its next line.
    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }
    // Also reaches sliders the open stage does not use, which lets a test check that they are
    // hidden.
    juce::Slider& row (int r) { return panel->detailSliders[(size_t)r]; }
};
} // namespace

TEST_F (VocalFxPanelDetail, eachStageAndModeBuildsItsRows)
{
    using Rows = std::vector<juce::String>;
    // setUp runs after the preset and before the panel is built; null leaves the preset as it is.
    // The values list must not be longer than rows, because the caption at the same index labels a
    // failure.
    struct Case
    {
        const char* name;
        int stage;
        std::function<void (VocalControls&)> setUp;
        Rows rows;
        std::vector<double> values;
    };
    const Case cases[] = {
        { "low cut", 0, nullptr, { "Cutoff" }, { 90 } },
        { "noise gate", 1, nullptr, { "Threshold" }, { -54 } },
        { "expander", 1, [] (VocalControls& c)
          {
              // Stores bit 63 and nothing else, yet the rows show 2, 80, 160 and 12: empty timing
              // fields read as those values, not as zero.
              c.published.words[PF::voiceNoisePosition].store (packed::bit (63));
          },
          { "Threshold", "Opening attack", "Hold", "Closing release", "Maximum attenuation" },
          { -54, 2, 80, 160, 12 } },
        { "simple tone", 2, nullptr, { "Tone" }, { 50 } },
        { "voice colour", 2, [] (VocalControls& c)
          {
              // Sets the switch and keeps the other bits of the word. The stage then has no slider
              // rows, since this mode is edited on its pad.
              c.published.words[PF::voiceColorPosition].fetch_or (packed::bit (63));
          },
          {},
          {} },
        { "custom EQ", 2, [] (VocalControls& c)
          {
              c.published.words[PF::studioEqPosition].fetch_or (packed::bit (63));
          },
          { "Frequency", "Width / Q", "Gain" },
          { 1200, 0.9, 0 } },
        { "saved band gains", 2, [] (VocalControls& c)
          {
              // Detail settings 1 to 4 are the four band gains, so setting 3 appears in the third
              // row.
              c.setDetailSetting (3, -4.5);
          },
          { "Body / 180 Hz", "Mid / 1200 Hz", "Presence / 4500 Hz", "Air / 12000 Hz" },
          { 0, 0, -4.5, 0 } },
        { "preset compressor", 3, nullptr, { "Compression amount" }, { 25 } },
        { "custom compressor", 3, [] (VocalControls& c)
          {
              c.published.words[PF::studioCompressorPosition].fetch_or (packed::bit (63));
          },
          { "Threshold", "Ratio", "Attack", "Release" },
          { -18, 3, 10, 100 } },
        { "de-esser", 4, nullptr, { "De-Esser amount" }, { 16 } }, // 25 x 0.65 on a step of 1
        { "reverb", 5, nullptr, {}, {} },
        { "delay", 6, nullptr, { "Delay time", "Feedback", "Lo-Fi" }, { 180, 16, 8 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one VocalControls, so each starts from the same preset and not from the
        // edits of the case before it.
        controls().applyBuiltInVoicePreset (1);
        if (c.setUp)
            c.setUp (controls());
        // Built after setUp, so the panel finds the words in place and needs no refresh.
        build (0).selectStage (c.stage);
        EXPECT_EQ (captions(), c.rows);
        for (size_t r = 0; r < c.values.size(); ++r)
            EXPECT_NEAR (row ((int)r).getValue(), c.values[r], 0.01) << c.rows[r];
        for (int r = panel->getDetailRows(); r < VocalFxPanel::numDetailSliders; ++r)
            EXPECT_FALSE (row (r).isVisible());
    }
}

TEST_F (VocalFxPanelDetail, detailRowsWriteTheirWords)
{
    // row and value are the one edit made; check then reads what it wrote. Where setUp turns a
    // mode on, check can also confirm that the edit left the mode bit alone.
    struct Case
    {
        const char* name;
        int stage;
        std::function<void (VocalControls&)> setUp;
        int row;
        double value;
        std::function<void (VocalFxPanelDetail&)> check;
    };
    const Case cases[] = {
        { "cutoff", 0, nullptr, 0, 150, [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.details().lowCutHz, 150);
          } },
        { "threshold", 1, nullptr, 0, -30, [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.settings().noiseFloorDb, -30);
          } },
        { "expander hold", 1, [] (VocalControls& c)
          {
              c.published.words[PF::voiceNoisePosition].store (packed::bit (63));
          },
          2, 300, [] (VocalFxPanelDetail& t)
          {
              // Changing the hold writes 300 and leaves the other three at the values the rows
              // showed before the edit.
              EXPECT_EQ (decodeVoiceNoiseWord (t.word (PF::voiceNoisePosition)), (VoiceNoiseSettings { 2, 300, 160, 12 }));
              EXPECT_TRUE (packed::flag (t.word (PF::voiceNoisePosition), 63));
          } },
        { "custom EQ gain of the mid band", 2, [] (VocalControls& c)
          {
              c.published.words[PF::studioEqPosition].fetch_or (packed::bit (63));
          },
          2, 4.5, [] (VocalFxPanelDetail& t)
          {
              // With no band chosen by the test, the rows edit word 1. Its frequency and width
              // must survive a change of gain.
              EXPECT_EQ (decodeEqBandWord (t.word (1)), (StudioEqBand { 1200, 0.9, 4.5 }));
              EXPECT_TRUE (t.controls().published.isStudioToneEnabled());
          } },
        { "saved band gain", 2, [] (VocalControls& c)
          {
              c.setDetailSetting (1, 1.0);
          },
          3, -6, [] (VocalFxPanelDetail& t)
          {
              // Gains are stored in half decibels, so -6 dB becomes -12.
              EXPECT_EQ (t.details().toneBandHalfDb[3], -12);
          } },
        { "simple tone", 2, nullptr, 0, 70, [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.settings().tone, 70);
          } },
        { "custom compressor ratio", 3, [] (VocalControls& c)
          {
              c.published.words[PF::studioCompressorPosition].fetch_or (packed::bit (63));
          },
          1, 6, [] (VocalFxPanelDetail& t)
          {
              EXPECT_DOUBLE_EQ (decodeStudioCompressorWord (t.word (PF::studioCompressorPosition)).ratio, 6.0);
              EXPECT_TRUE (t.controls().published.isStudioCompressorEnabled()) << "keeps its switch";
          } },
        { "compression amount", 3, nullptr, 0, 60, [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.details().compression, 60);
          } },
        { "de-esser amount", 4, nullptr, 0, 30, [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.details().deEss, 30);
              // The flag marks the amount as the user's own, separate from the one that comes with
              // the preset.
              EXPECT_NE (t.details().overrides & OverrideDeEss, 0);
          } },
        { "delay time", 6, nullptr, 0, 333, [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.settings().echoTimeMs, 333);
          } },
        { "feedback in steps of 8", 6, nullptr, 1, 43, [] (VocalFxPanelDetail& t)
          {
              // The row shows a percentage but the setting holds a step of 8: 43 snaps to 40,
              // which is step 5.
              EXPECT_EQ (t.settings().echoFeedbackStep, 5);
          } },
        { "lo-fi", 6, nullptr, 2, 55, [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.details().echoMix, 55);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controls().applyBuiltInVoicePreset (1);
        if (c.setUp)
            c.setUp (controls());
        build (0).selectStage (c.stage);
        row (c.row).setValue (c.value, juce::sendNotificationSync);
        c.check (*this);
        // Decoding and encoding again must give the same words. That would fail if an edit left a
        // bit outside the known fields or a value the codec does not reproduce.
        const auto s = controls().vocalSettings.load(), d = controls().vocalDetailSettings.load();
        EXPECT_EQ (s, encodeVocalSettings (decodeVocalSettings (s)));
        EXPECT_EQ (d, encodeVocalDetailSettings (decodeVocalDetailSettings (d)));
    }
}

TEST_F (VocalFxPanelDetail, theFeedbackRowMovesInStepsOf8)
{
    build (0).selectStage (6);
    EXPECT_EQ (row (1).getInterval(), 8.0);
    // The highest step is 7, and 7 x 8 gives 56.
    EXPECT_EQ (row (1).getMaximum(), 56.0);
}

TEST_F (VocalFxPanelDetail, toneModesSwitchTheirSourcesAndRebuildTheRows)
{
    // chosen is the chooser's item id, and mode is what the panel must report afterwards. The
    // three flags are the expected state of the sources behind the modes.
    struct Case
    {
        const char* name;
        int chosen;
        int mode;
        bool colourOn, studioOn, bandsOverride;
    };
    const Case cases[] = {
        { "simple tone", 1, 1, false, false, false },
        { "voice colour keeps the saved gains' switch", 2, 2, true, false, true },
        { "custom EQ keeps the saved gains' switch", 3, 3, false, true, true },
        { "saved band gains", 4, 4, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controls().applyBuiltInVoicePreset (1);
        // A stored point without bit 63 leaves voice colour off but the word nonzero, unlike the
        // zero word that has a test of its own below.
        controls().published.words[PF::voiceColorPosition].store (packVoiceColorPoint (100, 0));
        controls().setDetailSetting (1, 2.0); // offers "Saved Band Gains"
        auto& p = build (0);
        p.selectStage (2);
        // Every case must start from the saved gains, or the choice of item 4 and the kept
        // override flag would prove nothing.
        ASSERT_EQ (p.getToneMode(), 4);
        choose (p.toneModeChooser, c.chosen);
        EXPECT_EQ (controls().published.isVoiceColorEnabled(), c.colourOn);
        EXPECT_EQ (controls().published.isStudioToneEnabled(), c.studioOn);
        // The flag stays set under voice colour and custom EQ, so those two take precedence over
        // the saved gains when the mode is worked out. Simple tone has no switch of its own and is
        // reached by clearing the flag.
        EXPECT_EQ ((details().overrides & OverrideToneBands) != 0, c.bandsOverride);
        EXPECT_EQ (p.getToneMode(), c.mode);
        EXPECT_EQ (p.toneModeChooser.getSelectedId(), c.mode);
        EXPECT_EQ (p.voiceColorPad.isVisible(), c.mode == 2);
        EXPECT_EQ (p.customEqBandChooser.isVisible(), c.mode == 3);
    }
}

TEST_F (VocalFxPanelDetail, voiceColourOnAZeroWordTurnsOnTheUpdatedMappingAtNeutral)
{
    auto& p = build (0);
    p.selectStage (2);
    ASSERT_EQ (word (PF::voiceColorPosition), 0u);
    EXPECT_TRUE (p.useUpdatedVoiceColorButton.getParentComponent() != nullptr);
    choose (p.toneModeChooser, 2);
    // The whole word is compared: two switch bits and nothing in the point fields, which is the
    // neutral position.
    EXPECT_EQ (word (PF::voiceColorPosition), packed::bit (52) | packed::bit (63));
    EXPECT_EQ (p.getToneMode(), 2);
    EXPECT_FALSE (p.useUpdatedVoiceColorButton.isVisible()) << "already updated";

    // An older mapping with point B active: the button copies it to point A.
    controls().published.words[PF::voiceColorPosition].store (packVoiceColorPointB (-200, 300) | packed::bit (50) | packed::bit (63));
    // The word was stored behind the panel's back, so the panel has to read it again before the
    // button can appear.
    refresh();
    EXPECT_TRUE (p.useUpdatedVoiceColorButton.isVisible());
    // triggerClick posts the click as a message instead of running it at once, so the loop has to
    // run before the result is read.
    p.useUpdatedVoiceColorButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (unpackVoiceColorPointA (word (PF::voiceColorPosition)), (VoiceColorPoint { -200, 300 }));
    // With bit 50 clear, point A is the active one. It now holds B's values, so the active
    // position stays the same.
    EXPECT_FALSE (packed::flag (word (PF::voiceColorPosition), 50));
    EXPECT_FALSE (p.useUpdatedVoiceColorButton.isVisible());
}

// The steps build on one another: each choice starts from the word the one before it left behind.
TEST_F (VocalFxPanelDetail, noiseModesApplyOnceAndReadBackAsTheirMode)
{
    auto& p = build (0);
    p.selectStage (1);
    choose (p.noiseModeChooser, 1);
    EXPECT_EQ (word (PF::voiceNoisePosition), 0u) << "a zero word stays zero under Legacy Gate";

    // Items 3 and 4 write a set of timings plus a threshold and turn the expander on. The chooser
    // then falls back to item 2, the expander itself.
    choose (p.noiseModeChooser, 4);
    EXPECT_EQ (decodeVoiceNoiseWord (word (PF::voiceNoisePosition)), (VoiceNoiseSettings { 2, 55, 130, 24 }));
    EXPECT_TRUE (packed::flag (word (PF::voiceNoisePosition), 63));
    EXPECT_EQ (settings().noiseFloorDb, -46);
    EXPECT_TRUE (p.isExpanderMode());
    EXPECT_EQ (p.noiseModeChooser.getSelectedId(), 2) << "the Apply items act once";
    EXPECT_EQ (p.getDetailRows(), 5);

    // A ComboBox notifies when its id changes, so the return to item 2 is also what allows an
    // Apply item to be chosen again later.
    choose (p.noiseModeChooser, 3);
    EXPECT_EQ (decodeVoiceNoiseWord (word (PF::voiceNoisePosition)), (VoiceNoiseSettings { 3, 110, 240, 10 }));
    EXPECT_EQ (settings().noiseFloorDb, -62);

    // Going back to the gate clears the switch bit and keeps the timings in the word, ready for
    // the next time the expander is turned on.
    choose (p.noiseModeChooser, 1);
    EXPECT_FALSE (packed::flag (word (PF::voiceNoisePosition), 63));
    EXPECT_EQ (decodeVoiceNoiseWord (word (PF::voiceNoisePosition)), (VoiceNoiseSettings { 3, 110, 240, 10 })) << "parameters kept";
    EXPECT_FALSE (p.isExpanderMode());
    EXPECT_EQ (p.getDetailRows(), 1);
}

TEST_F (VocalFxPanelDetail, theCompressorModeButtonSwitchesBanksAndRebuilds)
{
    // Turned off first, so that the stage check after the click can fail if the click does not
    // enable it.
    controls().setStageMaskBit (3, false);
    auto& p = build (0);
    p.selectStage (3);
    EXPECT_EQ (p.compressorModeButton.getButtonText(), "Use Custom mode");
    p.compressorModeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (controls().published.isStudioCompressorEnabled());
    // The stage mask lives in the vocal settings and the mode bit in a published word, so this one
    // click has to write to both.
    EXPECT_NE (settings().stageMask & StageCompressor, 0) << "without a knob panel the stage is enabled too";
    EXPECT_TRUE (p.isCustomMode());
    EXPECT_EQ (p.getDetailRows(), 4);
    EXPECT_EQ (p.compressorModeButton.getButtonText(), "Use Preset/Macro mode");

    setMode (1);
    // The button's wording depends on the kind of panel, so the same stage is opened again in a
    // panel built the other way.
    auto& b = build (1);
    b.selectStage (3);
    EXPECT_EQ (b.compressorModeButton.getButtonText(), "Use Simple Compression");
}

// Words are changed directly while their stage is open, and refresh alone must notice the new mode
// and rebuild the rows. The switches add up, but each check looks at the stage that is open at the
// time.
TEST_F (VocalFxPanelDetail, aModeChangedUnderneathRebuildsTheOpenStage)
{
    auto& p = build (0);
    p.selectStage (3);
    ASSERT_EQ (p.getDetailRows(), 1);
    enable (PF::studioCompressorPosition);
    refresh();
    EXPECT_EQ (p.getDetailRows(), 4);
    p.selectStage (1);
    enable (PF::voiceNoisePosition);
    refresh();
    EXPECT_EQ (p.getDetailRows(), 5);
    p.selectStage (2);
    enable (PF::voiceColorPosition);
    refresh();
    EXPECT_EQ (p.getToneMode(), 2);
    // Voice colour has no slider rows, so the rows of the earlier mode must be gone.
    EXPECT_EQ (p.getDetailRows(), 0);
}

TEST_F (VocalFxPanelDetail, resetReturnsTheOpenStageToThePreset)
{
    // edit changes the controls before the panel exists, and check runs after the reset button has
    // done its work.
    struct Case
    {
        const char* name;
        int stage;
        std::function<void (VocalControls&)> edit;
        std::function<void (VocalFxPanelDetail&)> check;
    };
    // The same preset that is applied before each case, copied into the lambdas for comparison.
    const auto preset = getBuiltInVoicePreset (1);
    const Case cases[] = {
        { "low cut", 0, [] (VocalControls& c)
          {
              c.setDetailSetting (0, 200);
          },
          [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.details().overrides & OverrideLowCut, 0);
          } },
        { "noise", 1, [] (VocalControls& c)
          {
              c.setNoiseFloor (-20);
              c.published.publishVoiceNoise ({ 9, 9, 99, 9 }, true);
          },
          [preset] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.settings().noiseFloorDb, preset.noiseFloorDb);
              // Reset clears the whole word, bit 63 included, so the stage falls back to the gate.
              // The tone modes below keep theirs.
              EXPECT_EQ (t.word (PF::voiceNoisePosition), 0u);
          } },
        { "voice colour point B", 2, [] (VocalControls& c)
          {
              // Bit 50 makes B the active point, so reset has to clear B and leave A at 50, 60.
              c.published.words[PF::voiceColorPosition].store (packVoiceColorPoint (50, 60) | packVoiceColorPointB (70, 80)
                                                               | packed::bit (50) | packed::bit (63));
          },
          [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (unpackVoiceColorPointB (t.word (PF::voiceColorPosition)), (VoiceColorPoint {}));
              EXPECT_EQ (unpackVoiceColorPointA (t.word (PF::voiceColorPosition)), (VoiceColorPoint { 50, 60 }));
          } },
        { "custom EQ", 2, [] (VocalControls& c)
          {
              c.published.words[PF::studioEqPosition].fetch_or (packed::bit (63));
              c.published.setStudioEqBand (2, 900, 3, 7);
          },
          [] (VocalFxPanelDetail& t)
          {
              // The band returns to the default voice effects word, not to a value taken from the
              // preset, and the stage stays in custom EQ.
              EXPECT_EQ (t.word (2), makeDefaultVoiceFx().words[2]);
              EXPECT_TRUE (t.controls().published.isStudioToneEnabled()) << "keeps its switch";
          } },
        { "saved band gains", 2, [] (VocalControls& c)
          {
              c.setDetailSetting (2, 5);
          },
          [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.details().toneBandHalfDb, (std::array<int, 4> {}));
              // Mode 4 must survive although all four gains are back at zero, so reset cannot
              // simply go back to simple tone.
              EXPECT_EQ (t.panel->getToneMode(), 4) << "the mode stays";
          } },
        { "simple tone", 2, [] (VocalControls& c)
          {
              c.setToneLevel (90);
          },
          [preset] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.settings().tone, preset.tone);
          } },
        { "custom compressor", 3, [] (VocalControls& c)
          {
              c.setDetailSetting (5, 80);
              // Sets up both halves, an amount override and the custom switch, because one reset
              // has to undo the two together.
              c.published.words[PF::studioCompressorPosition].fetch_or (packed::bit (63));
          },
          [] (VocalFxPanelDetail& t)
          {
              EXPECT_FALSE (t.controls().published.isStudioCompressorEnabled());
              EXPECT_EQ (t.details().overrides & OverrideCompression, 0);
              // The reset took the stage out of custom mode; refresh brings the rows in line
              // before the caption is read.
              t.refresh();
              EXPECT_EQ (t.panel->getDetailCaption (0), "Compression amount");
          } },
        { "de-esser", 4, [] (VocalControls& c)
          {
              c.setDetailSetting (6, 80);
          },
          [] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.details().overrides & OverrideDeEss, 0);
          } },
        { "reverb", 5, [] (VocalControls& c)
          {
              c.setHeadphoneReverbLevel (77);
          },
          [preset] (VocalFxPanelDetail& t)
          {
              EXPECT_EQ (t.settings().reverbSendB, preset.reverbSendB);
          } },
        { "delay", 6, [] (VocalControls& c)
          {
              c.setDetailSetting (7, 50);
              c.setDetailSetting (8, 0);
              c.setEchoTime (400);
          },
          [preset] (VocalFxPanelDetail& t)
          {
              // The mask covers two flags, so the check fails if either the mix or the switch is
              // still overridden.
              EXPECT_EQ (t.details().overrides & (OverrideEchoMix | OverrideEchoOn), 0);
              EXPECT_EQ (t.settings().echoTimeMs, preset.echoTimeMs);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controls().applyBuiltInVoicePreset (1);
        c.edit (controls());
        auto& p = build (0);
        p.selectStage (c.stage);
        // The click arrives as a posted message, so the short run of the loop below must come
        // before check.
        p.resetButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        c.check (*this);
    }
}

TEST_F (VocalFxPanelDetail, stereoBounceShowsAndFlipsTheEchoSwitch)
{
    auto& p = build (0);
    p.selectStage (6);
    EXPECT_TRUE (p.stereoBounceButton.getToggleState()) << "no override reads on";
    p.stereoBounceButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The flag is needed to tell a chosen off from the preset's value, because without an override
    // the switch reads as on.
    EXPECT_NE (details().overrides & OverrideEchoOn, 0);
    EXPECT_FALSE (details().echoOn);
    // Brings the button in line with the stored value, so the second click starts from off.
    refresh();
    EXPECT_FALSE (p.stereoBounceButton.getToggleState());
    p.stereoBounceButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (details().echoOn);
}

TEST_F (VocalFxPanelDetail, inTheEmbeddedLayoutAStageOpensTheEditorInstead)
{
    setMode (1);
    auto& p = build (1);
    // On the desktop and visible, the panel has a native window and counts as showing.
    p.addToDesktop (0);
    p.setVisible (true);
    p.setEmbeddedLayout (true);
    p.selectStage (0);
    // The panel keeps no stage selected here, since the editing happens in the separate window.
    EXPECT_EQ (p.getSelectedStage(), -1);
    ASSERT_NE (p.getEditorWindow(), nullptr);
    EXPECT_TRUE (p.getEditorWindow()->isVisible());
    ASSERT_NE (p.getEditorWindow()->getEditor().getCurrentPage(), nullptr);
    // Low Cut is stage 0 but has no page of its own: it is the first band on the page of stage 2.
    auto* eq = dynamic_cast<EqPage*> (p.getEditorWindow()->getEditor().findPage (2));
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (p.getEditorWindow()->getEditor().getCurrentPage(), eq) << "Low Cut opens the EQ page";
    EXPECT_EQ (eq->getSelectedBand(), 0) << "on its band 1, the low cut";
    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("vocalfx-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());
    p.getEditorWindow()->getEditor().setAdvanced (true);
    // Gives the editor time to lay itself out after the change of view before it is drawn to a
    // file.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (writeComponentSnapshotPng (p.getEditorWindow()->getEditor(), shots.getChildFile ("low-cut-opens-band-1.png"), 1.0f));
    p.setSize (1100, 300);
    EXPECT_TRUE (writeComponentSnapshotPng (p, shots.getChildFile ("embedded-knobs-delay.png"), 1.0f));

    // From the Advanced menu too, after another band was chosen; Tone / EQ keeps the band.
    eq->selectBand (3);
    // Menu results are the stage number plus one: 1 is Low Cut, which forces band 0, and 3 is Tone
    // / EQ, which leaves the chosen band alone.
    p.handleAdvancedMenuResult (1);
    EXPECT_EQ (eq->getSelectedBand(), 0);
    eq->selectBand (4);
    p.handleAdvancedMenuResult (3);
    EXPECT_EQ (p.getEditorWindow()->getEditor().getCurrentPage(), eq);
    EXPECT_EQ (eq->getSelectedBand(), 4);
    p.collapseDetail();
    EXPECT_FALSE (p.getEditorWindow()->isVisible()) << "collapsing hides the editor";
    // The window was hidden just above, so if it is visible after selectStage, the disabled panel
    // opened it.
    p.setEnabled (false);
    p.selectStage (3);
    EXPECT_FALSE (p.getEditorWindow()->isVisible()) << "a disabled panel opens nothing";
}
} // namespace rvl
