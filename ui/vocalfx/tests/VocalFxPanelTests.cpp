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
            EXPECT_EQ (p.getRack()->getMode(), VstRackPanel::Mode::inlineVoice);
        EXPECT_EQ (p.protectionButton.getParentComponent() == &p, c.protection);
        EXPECT_EQ (p.presetChooser.isShowing() || p.presetChooser.isVisible(), c.workflow == 0 && ! c.protection);
    }
}

TEST_F (VocalFxPanelTest, escapeClosesAnOpenStageThenRunsBackAndIsLeftAloneWithoutOne)
{
    auto& p = build (0);
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "no stage, no back: not consumed";
    int backs = 0;
    p.onBack = [&]
    {
        ++backs;
    };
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
    builtIn.selectStage (1);
    EXPECT_EQ (builtIn.getSelectedStage(), 1);
    EXPECT_TRUE (builtIn.isAdvancedShown());
    builtIn.collapseDetail();
    EXPECT_FALSE (builtIn.isAdvancedShown());
}
} // namespace rvl
