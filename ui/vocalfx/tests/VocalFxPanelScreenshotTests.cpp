// Renders the vocal effects panel in each presentation into build/screenshots for a person
// to look at, and checks the layout's rectangles on the way.

#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using VocalFxPanelScreenshot = test::VocalPanelTest;

using test::savePng;

// Puts the panel in a window of its own, with no style flags, and runs the message loop for a
// moment so that posted layout and paint work is done before bounds are read or a picture is
// saved. Call it after build(); the panel stays on the desktop when it returns.
void show (VocalFxPanel& p)
{
    p.addToDesktop (0);
    p.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}
} // namespace

TEST_F (VocalFxPanelScreenshot, legacyLayoutWithStagesShown)
{
    auto& p = build (0);
    show (p);
    // Opens a stage so that the detail card has content and its close button is visible. The size
    // below is the one build() gives a legacy panel.
    p.selectStage (6);
    const int w = 1060, h = 520;
    EXPECT_EQ (p.getStageCard(), juce::Rectangle<int> (12, 82, w - 24, 86));
    EXPECT_EQ (p.getReturnsCard(), juce::Rectangle<int> (12, h - 124, w - 24, 116));
    // The detail card takes 38 % of the inner width but at least 300 px: 1036 * 38 / 100 = 393.
    // Its height is 520 - 176 - 132 = 212, so the floor of 80 is not reached here.
    const int d = std::max (300, (w - 24) * 38 / 100);
    EXPECT_EQ (p.getDetailCard(), juce::Rectangle<int> (12, 176, d, std::max (h - 176 - 132, 80)));
    ASSERT_NE (p.getRack(), nullptr);
    // The rack fills what is left: it starts at 393 + 22 = 415 and is 1060 - 34 - 393 = 633 wide,
    // which ends at 1048 and keeps the 12 px margin on the right.
    EXPECT_EQ (p.getRack()->getBounds(), juce::Rectangle<int> (d + 22, 176, w - 34 - d, p.getDetailCard().getHeight()));
    // Five equal columns of 1036 / 5 = 207 px, the fraction dropped. Stage 2 starts at 16 + 414 =
    // 430 and is 199 wide, with its enable button in the same column 26 px lower.
    const int c = (w - 24) / 5;
    EXPECT_EQ (p.detailButtons[2].getBounds(), juce::Rectangle<int> (16 + 2 * c, 114, c - 8, 24));
    EXPECT_EQ (p.enableButtons[2].getBounds(), juce::Rectangle<int> (16 + 2 * c, 140, c - 8, 24));
    EXPECT_EQ (p.presetChooser.getBounds(), juce::Rectangle<int> (12, 20, 270, 32));
    EXPECT_EQ (p.effectsSwitch.getBounds(), juce::Rectangle<int> (w - 286, 20, 274, 32));
    EXPECT_TRUE (p.closeDetailsButton.isVisible());
    EXPECT_EQ (p.closeDetailsButton.getButtonText(), "Close details");
    EXPECT_TRUE (p.stereoBounceButton.isVisible());
    savePng (p, "vocal-panel-legacy-stages.png");

    // Hiding the stages gives the detail card the 54 px the stage rows used.
    const auto card = p.getDetailCard();
    // The stage card shrinks from 86 to 32 px, and those 54 px make the detail card 212 + 54 = 266
    // high. The card is copied before the click because the layout changes under it.
    p.stagesToggle.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (p.getStageCard().getHeight(), 32);
    EXPECT_EQ (p.getDetailCard().getHeight(), card.getHeight() + 54);
    EXPECT_FALSE (p.detailButtons[0].isVisible());
    EXPECT_TRUE (p.detailButtons[6].isVisible()) << "delay stays in the returns card";
    EXPECT_EQ (p.stagesToggle.getButtonText(), "Show stages");
}

TEST_F (VocalFxPanelScreenshot, builtInFullLayoutWithAdvancedShown)
{
    setMode (1);
    // The full width has a seven-column stage grid; a narrower panel four columns in two rows
    // and a taller knob panel.
    for (const int w : { 1060, 880 })
    {
        SCOPED_TRACE (w);
        auto& p = build (1);
        p.setSize (w, 520);
        show (p);
        if (w == 1060)
            savePng (p, "vocal-panel-builtin-full-knobs.png");
        p.advancedButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        ASSERT_TRUE (p.isAdvancedShown());
        EXPECT_EQ (p.getSelectedStage(), 0) << "Advanced opens the Low Cut detail";
        EXPECT_EQ (p.advancedButton.getButtonText(), "Hide Advanced");
        const int h = 520;
        EXPECT_EQ (p.builtInViewport.getBounds(), juce::Rectangle<int> (12, 46, w - 24, h - 50));
        // The usable width leaves out the vertical scroll bar and 2 px more. Two limits apply to
        // it: below 864 the knob panel has a higher minimum, and below 900 the stage grid drops to
        // four columns. The two test widths lie on opposite sides of both.
        const int f = p.builtInViewport.getWidth() - p.builtInViewport.getScrollBarThickness() - 2;
        EXPECT_EQ (f < 864, w == 880);
        const int n = f < 900 ? 4 : 7;
        EXPECT_EQ (n, w == 880 ? 4 : 7);
        // The viewport is 520 - 50 = 470 px high, so k is 468 at both widths; the minimums of 444
        // and 420 matter only in a lower panel.
        const int k = std::max (f < 864 ? 444 : 420, p.builtInViewport.getHeight() - 2);
        EXPECT_EQ (p.getKnobPanel()->getBounds(), juce::Rectangle<int> (0, 0, f, k));
        const int cw = f / n;
        // Stage 5 shows the wrap. With seven columns it is column 5 of row 0, at y = 468 + 38 =
        // 506; with four it is column 1 of row 1, 58 px lower at 564.
        EXPECT_EQ (p.detailButtons[5].getBounds(), juce::Rectangle<int> (cw * (5 % n) + 2, k + 38 + 58 * (5 / n), cw - 4, 26));
        EXPECT_EQ (p.enableButtons[5].getBounds(), juce::Rectangle<int> (cw * (5 % n) + 2, k + 38 + 58 * (5 / n) + 28, cw - 4, 26));
        // (7 + n - 1) / n rounds the row count up: one row for seven columns, two for four. The
        // cards therefore start at 568 or 626.
        const int top = k + 38 + 58 * ((7 + n - 1) / n) + 4, pw = f * 60 / 100;
        EXPECT_EQ (p.getDetailCard(), juce::Rectangle<int> (0, top, pw - 8, 310));
        EXPECT_EQ (p.getReturnsCard(), juce::Rectangle<int> (pw + 4, top, f - pw - 4, 310));
        EXPECT_EQ (p.simpleSliders[2].getBounds(), juce::Rectangle<int> (pw + 16, top + 70 + 76, f - pw - 28, 28));
        EXPECT_EQ (p.returnsScopeLabel.getBounds(), juce::Rectangle<int> (0, top + 318, f, 38));
        EXPECT_EQ (p.closeDetailsButton.getButtonText(), "Collapse");
        // The second term lets the view scroll past the whole knob panel: 468 + 470 + 8 = 946. It
        // decides at the full width, where top + 360 is 928; with two stage rows top + 360 is 986
        // and wins.
        EXPECT_EQ (p.builtInContent.getHeight(), std::max (top + 360, k + p.builtInViewport.getHeight() + 8));
        if (w == 1060)
        {
            savePng (p, "vocal-panel-builtin-full-advanced.png");
        }

        p.advancedButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_FALSE (p.isAdvancedShown());
        // Without the advanced part the content is 468 px high, which fits the 470 px viewport
        // without scrolling.
        EXPECT_EQ (p.builtInContent.getHeight(), k);
    }
}

TEST_F (VocalFxPanelScreenshot, builtInEmbeddedLayoutShowsEightCompactCards)
{
    setMode (1);
    auto& p = build (1);
    p.setEmbeddedLayout (true);
    p.setSize (1060, 164);
    show (p);
    ASSERT_TRUE (p.isEmbedded());
    auto* knobs = p.getKnobPanel();
    ASSERT_TRUE (knobs->isCompact());
    EXPECT_EQ (p.builtInViewport.getBounds(), juce::Rectangle<int> (12, 32, 1036, std::max (100, 164 - 36)));
    const int f = knobs->getWidth();
    // Seven gaps lie between eight cards. With f = 1036, for example, the gap is 8 and a card is
    // (1036 - 56) / 8 = 122 px wide, the rest of the division being left at the right edge.
    const int gap = f < 960 ? 5 : 8, c = (f - 7 * gap) / 8;
    for (int i = 0; i < VocalKnobPanel::numKnobs; ++i)
    {
        SCOPED_TRACE (i);
        // The column comes from focusPosition, not from the knob's index, so the order on screen
        // can differ from the order of the knobs array.
        const int x = (c + gap) * VocalKnobPanel::knobInfo()[(size_t)i].focusPosition;
        EXPECT_EQ (knobs->getCard (i), juce::Rectangle<int> (x, 0, c, 128));
        EXPECT_TRUE (knobs->knobs[(size_t)i].isVisible());
        EXPECT_EQ (knobs->knobs[(size_t)i].getBounds(), juce::Rectangle<int> (x + c / 2 - 28, 22, 56, 56));
        EXPECT_TRUE (knobs->detailsButtons[(size_t)i].isVisible());
    }
    EXPECT_EQ (p.effectsSwitch.getBounds(), juce::Rectangle<int> (12, 2, 274, 26));
    EXPECT_EQ (p.advancedButton.getButtonText(), "Advanced...");
    EXPECT_EQ (p.simpleSliders[2].getTitle(), "Stream reverb");
    EXPECT_EQ (p.matchStreamButton.getParentComponent(), &p.detailContent) << "out of sight";
    savePng (p, "vocal-panel-builtin-embedded.png");
}

TEST_F (VocalFxPanelScreenshot, customToneAndCompressionShowTheirCurvesInBothLayouts)
{
    setMode (1);
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[3].gainDb = 4.0;
    eq.enabled = true;
    // Published before either panel is built, so both layouts draw the same custom EQ and
    // compressor. The raised band gives the tone curve something to show.
    controls().published.publishEq (eq);
    fx2::CompState comp;
    comp.enabled = true;
    controls().published.publishComp (comp);
    for (const bool embedded : { false, true })
    {
        SCOPED_TRACE (embedded);
        auto& p = build (1);
        p.setEmbeddedLayout (embedded);
        p.setSize (1060, embedded ? 164 : 520);
        show (p);
        auto* knobs = p.getKnobPanel();
        // Brings the knob panel up to date explicitly, so the checks and the picture do not depend
        // on when a periodic update would run.
        knobs->refresh();
        EXPECT_EQ (knobs->valueText (0), "Custom");
        EXPECT_EQ (knobs->valueText (2), "Custom");
        EXPECT_FALSE (knobs->getToneCurve().isEmpty());
        savePng (p, embedded ? "vocal-panel-builtin-embedded-custom.png" : "vocal-panel-builtin-full-custom.png");
    }
}

TEST_F (VocalFxPanelScreenshot, protectionOnlyPanel)
{
    auto& p = build (0, true);
    show (p);
    EXPECT_EQ (p.getWidth(), 1060);
    EXPECT_EQ (p.getHeight(), 460);
    EXPECT_EQ (p.protectionButton.getBounds(), juce::Rectangle<int> (40, 298, 980, 34));
    savePng (p, "vocal-panel-protection.png");
}

TEST_F (VocalFxPanelScreenshot, vst3WorkflowShowsTheRackAlone)
{
    auto& p = build (2);
    show (p);
    ASSERT_NE (p.getRack(), nullptr);
    // The rack takes the whole 1060 x 520 panel less 12 px on each side. The preset chooser still
    // exists as a member but has no parent, so it cannot appear.
    EXPECT_EQ (p.getRack()->getBounds(), juce::Rectangle<int> (12, 12, 1036, 496));
    EXPECT_EQ (p.presetChooser.getParentComponent(), nullptr);
    savePng (p, "vocal-panel-vst3.png");
}
} // namespace rvl
