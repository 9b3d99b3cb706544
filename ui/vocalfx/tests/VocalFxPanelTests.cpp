/*
 * Checks the panel's structure rather than its values: which children each workflow gets, how
 * stages open and close, and how size, theme, embedding and enablement reach the child components.
 * Most tests build a panel, act on it directly and read its state back at once; only the editor
 * window needs the message loop, because a posted click opens it. The requested mode is part of
 * the setup, since a Built-in panel opens no stage while another mode is requested.
 */
#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;
using VocalFxPanelTest = test::VocalPanelTest;
} // namespace

TEST_F (VocalFxPanelTest, eachWorkflowBuildsWhatItHostsAtItsSize)
{
    struct Case
    {
        const char* name;
        int workflow;
        bool protection, rack, knobs;
        int height;
    };
    // Protection takes priority over the workflow: the last row asks for workflow 1 and still gets
    // neither knobs nor rack, and a height of 460 instead of 520.
    const Case cases[] = {
        { "legacy combined", 0, false, true, false, 520 },
        { "built-in", 1, false, false, true, 520 },
        { "VST3", 2, false, true, false, 520 },
        { "protection only", 1, true, false, false, 460 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = build (c.workflow, c.protection);
        EXPECT_EQ (p.getWidth(), 1060);
        EXPECT_EQ (p.getHeight(), c.height);
        EXPECT_EQ (p.getRack() != nullptr, c.rack);
        EXPECT_EQ (p.getKnobPanel() != nullptr, c.knobs);
        if (c.rack)
        {
            EXPECT_EQ (p.getRack()->getMode(), VstRackPanel::Mode::inlineVoice);
        }
        // Both controls are members of the panel whatever it hosts, so their existence says
        // nothing; what counts is whether they were added and made visible.
        EXPECT_EQ (p.protectionButton.getParentComponent() == &p, c.protection);
        EXPECT_EQ (p.presetChooser.isShowing() || p.presetChooser.isVisible(), c.workflow == 0 && ! c.protection);
    }
}

TEST_F (VocalFxPanelTest, escapeClosesAnOpenStageThenRunsBackAndIsLeftAloneWithoutOne)
{
    auto& p = build (0);
    // Returning false lets JUCE offer the key to the parent component, so an Escape the panel has
    // no use for still reaches the window around it.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "no stage, no back: not consumed";
    int backs = 0;
    p.onBack = [&]
    {
        ++backs;
    };
    // onBack is already set when the stage opens, so the first Escape shows the order: it closes
    // the stage and leaves the count at 0. Only the second one goes back.
    p.selectStage (4);
    EXPECT_EQ (p.getSelectedStage(), 4);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (p.getSelectedStage(), -1);
    EXPECT_EQ (backs, 0);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (backs, 1);
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('a')));
}

TEST_F (VocalFxPanelTest, selectStageIgnoresWhatItCannotOpen)
{
    auto& legacy = build (0);
    // The seven stages are numbered 0 to 6, so 7 is the first number past the end. Each refused
    // call leaves the selection at -1.
    for (const int stage : { -1, 7, 99 })
    {
        legacy.selectStage (stage);
        EXPECT_EQ (legacy.getSelectedStage(), -1) << stage;
    }
    auto& vst = build (2);
    vst.selectStage (3);
    EXPECT_EQ (vst.getSelectedStage(), -1);
    auto& protection = build (0, true);
    protection.trySelectStage (2);
    EXPECT_EQ (protection.getSelectedStage(), -1);

    // The Built-in panel opens nothing while another processing mode is requested.
    setMode (2);
    auto& builtIn = build (1);
    builtIn.selectStage (1);
    EXPECT_EQ (builtIn.getSelectedStage(), -1);
    setMode (1);
    // The same call on the same panel now succeeds: the mode is checked when a stage is selected,
    // not fixed when the panel is built. Opening a stage also shows the advanced part, and
    // collapsing the detail hides it again.
    builtIn.selectStage (1);
    EXPECT_EQ (builtIn.getSelectedStage(), 1);
    EXPECT_TRUE (builtIn.isAdvancedShown());
    builtIn.collapseDetail();
    EXPECT_FALSE (builtIn.isAdvancedShown());
}
} // namespace rvl

namespace rvl
{
TEST_F (VocalFxPanelTest, aTinyPanelClampsWhatWouldGoNegative)
{
    auto& vst = build (2);
    // The rack keeps a 12 px margin on each side, so its size would be 10 - 24 = -14 without the
    // clamp.
    vst.setSize (10, 10);
    EXPECT_EQ (vst.getRack()->getWidth(), 0);
    EXPECT_EQ (vst.getRack()->getHeight(), 0);

    auto& legacy = build (0);
    legacy.selectStage (6);
    // The card's height would be 150 - 176 - 132 = -158, so the floor of 80 applies. The returns
    // card hangs from the bottom edge instead and moves up to y = 26.
    legacy.setSize (200, 150);
    EXPECT_EQ (legacy.getDetailCard().getHeight(), 80) << "the detail card keeps 80 px";
    EXPECT_EQ (legacy.getReturnsCard(), juce::Rectangle<int> (12, 150 - 124, 176, 116));
    EXPECT_GE (legacy.detailSliders[0].getWidth(), 1);
    EXPECT_GE (legacy.resetButton.getWidth(), 1);
}

TEST_F (VocalFxPanelTest, theThemeReachesTheKnobPanelTheRackAndTheLabels)
{
    setMode (1);
    auto& builtIn = build (1);
    builtIn.setDarkTheme (false);
    EXPECT_EQ (builtIn.getPalette().window, lightPalette().window);
    EXPECT_EQ (builtIn.getKnobPanel()->getPalette().window, lightPalette().window);
    EXPECT_EQ (builtIn.returnsScopeLabel.findColour (juce::Label::textColourId), lightPalette().mutedText);

    auto& legacy = build (0);
    legacy.setDarkTheme (false);
    // The rack is checked by what it paints: one pixel near its left edge at half height, with a
    // tolerance of 40. Either light colour passes, since the sample may fall on the background or
    // on a card.
    const auto image = test::render (*legacy.getRack());
    EXPECT_TRUE (test::near (image.getPixelAt (2, image.getHeight() / 2), lightPalette().window, 40)
                 || test::near (image.getPixelAt (2, image.getHeight() / 2), lightPalette().surface, 40))
        << "the rack paints in the light palette";
}

TEST_F (VocalFxPanelTest, theEmbeddedLayoutMovesTheReturnsOutOfSightAndBack)
{
    setMode (1);
    auto& p = build (1);
    EXPECT_TRUE (p.isKeyboardFocusContainer());
    // A stage is opened first so that the layout switch has something to close.
    p.selectStage (4);
    p.setEmbeddedLayout (true);
    EXPECT_EQ (p.getSelectedStage(), -1) << "switching the layout closes the stage";
    EXPECT_FALSE (p.isFocusContainer());
    EXPECT_FALSE (p.getWantsKeyboardFocus());
    EXPECT_FALSE (p.getKnobPanel()->isFocusContainer()) << "the knobs are Tab stops of the window around the panel";
    EXPECT_EQ (p.simpleSliders[3].getTitle(), "Shared delay level");
    EXPECT_EQ (p.enableButtons[0].getParentComponent(), &p.detailContent);
    // The way back has to undo all of it: titles, parents and focus containers. A control left in
    // detailContent would stay out of sight in the full layout.
    p.setEmbeddedLayout (false);
    EXPECT_TRUE (p.getKnobPanel()->isKeyboardFocusContainer());
    EXPECT_EQ (p.simpleSliders[3].getTitle(), "Delay");
    EXPECT_EQ (p.enableButtons[0].getParentComponent(), &p.builtInContent);
    EXPECT_EQ (p.detailViewport.getParentComponent(), &p.builtInContent);
    EXPECT_FALSE (p.getKnobPanel()->isCompact());
}

TEST_F (VocalFxPanelTest, disablingTheEmbeddedPanelClosesItsEditor)
{
    setMode (1);
    juce::Component host;
    host.setSize (1060, 600);
    auto& p = build (1);
    host.addAndMakeVisible (p);
    host.addToDesktop (0);
    host.setVisible (true);
    p.setEmbeddedLayout (true);
    p.editorHost = &host;
    // The area is given in the host's coordinates: it starts under the 164 px strip and fills the
    // rest of the 600 px height. The editor window must take exactly these bounds.
    p.dockArea = []
    {
        return juce::Rectangle<int> (0, 164, 1060, 436);
    };
    p.getKnobPanel()->detailsButtons[6].triggerClick(); // Warmth
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_NE (p.getEditorWindow(), nullptr);
    EXPECT_TRUE (p.getEditorWindow()->isVisible());
    EXPECT_TRUE (p.getEditorWindow()->isDocked());
    EXPECT_EQ (p.getEditorWindow()->getParentComponent(), &host);
    EXPECT_EQ (p.getEditorWindow()->getBounds(), juce::Rectangle<int> (0, 164, 1060, 436));
    // The button at index 6 leads to the page found under number 7, so knob indexes and page
    // numbers must not be used for one another.
    EXPECT_EQ (p.getEditorWindow()->getEditor().getCurrentPage(), p.getEditorWindow()->getEditor().findPage (7));
    // Only the host is disabled. JUCE passes the change of enablement down to its children, and
    // that is how the panel learns to hide the editor.
    host.setEnabled (false);
    EXPECT_FALSE (p.getEditorWindow()->isVisible());
    // The host is local to this test while the panel belongs to the fixture and holds a pointer to
    // the host. The panel is taken out and destroyed here, while the host still exists.
    host.removeChildComponent (&p);
    panel.reset();
}
} // namespace rvl
