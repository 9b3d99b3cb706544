#include "ui/look/Tooltips.h"
#include "ui/look/tests/UiTestSupport.h"

#include "tests/support/EngineTestSupport.h"
#include "tests/support/PointerWarp.h"

namespace rvl
{
namespace
{
/** A desktop window with one button that has a tip. */
struct TipWindow : juce::Component
{
    juce::TextButton button { "Mute" };

    TipWindow (juce::Rectangle<int> bounds, const juce::String& tip)
    {
        setBounds (bounds);
        setOpaque (true);
        button.setTooltip (tip);
        button.setBounds (20, 20, 120, 40);
        addAndMakeVisible (button);
        setWantsKeyboardFocus (true);
        addToDesktop (0);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

using TooltipsTest = test::UiTest;

/** The framework's own poll of the mouse, a private base of its window. */
bool frameworkPolls (juce::TooltipWindow& tips) { return ((juce::Timer&)tips).isTimerRunning(); }

/** The desktop's own poll of the mouse, a private base of it. */
bool desktopPolls() { return ((juce::Timer&)juce::Desktop::getInstance()).isTimerRunning(); }

/** Only a cap: each wait ends once what it waits for is seen, and a slow machine takes its time. */
constexpr int patienceMs = 30000;

/** Moves the mouse onto the target until its window has had the motion and knows the mouse is
    over it. The warp is made again each step: a round trip of a poll on the message thread can
    take a motion event off the connection before the event loop sees it there. */
bool moveOnto (juce::Component& target)
{
    const auto to = target.getScreenBounds().getCentre();
    return test::pumpUntil ([&target, to]
                            {
                                test::warpPointer (to + juce::Point<int> (juce::Random::getSystemRandom().nextInt (5), 0));
                                return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == &target;
                            },
                            patienceMs);
}

bool pumpUntilTip (juce::TooltipWindow& tips, bool shown)
{
    return test::pumpUntil ([&tips, shown]
                            {
                                return tips.isVisible() == shown;
                            },
                            patienceMs);
}
} // namespace

TEST_F (TooltipsTest, aTipInsideOneWindowGoesAwayWhenTheMouseGoesToAnotherWindow)
{
    TipWindow editor ({ 100, 100, 320, 200 }, "Open the effect's editor");
    TipWindow mixer ({ 500, 100, 320, 200 }, "Mute what you hear");
    Tooltips editorTips { &editor, 30 };
    Tooltips mixerTips { nullptr, 30 };
    // The framework gives tips only to the application that has the focus.
    editor.toFront (true);
    ASSERT_TRUE (test::pumpUntil ([]
                                  {
                                      return juce::Process::isForegroundProcess();
                                  },
                                  patienceMs));

    ASSERT_TRUE (moveOnto (editor.button));
    ASSERT_TRUE (pumpUntilTip (editorTips, true));
    ASSERT_TRUE (moveOnto (mixer.button));
    ASSERT_TRUE (pumpUntilTip (mixerTips, true));
    EXPECT_TRUE (pumpUntilTip (editorTips, false)) << "the editor's tip stays over the mixer";
}

TEST_F (TooltipsTest, aTipWindowInsideAPanelGivesOnlyThePanelsTips)
{
    // The effects panel docked in the mixer has a tip window of its own; a fader outside the
    // panel had its tip drawn in there too, clipped at the panel's edge.
    TipWindow mixer ({ 100, 100, 600, 240 }, "Final Stream volume");
    juce::Component panel;
    juce::TextButton edit { "Edit" };
    panel.setBounds (300, 20, 280, 200);
    edit.setBounds (20, 20, 120, 40);
    edit.setTooltip ("Open the effect's editor");
    panel.addAndMakeVisible (edit);
    mixer.addAndMakeVisible (panel);
    Tooltips panelTips { &panel, 30 };
    Tooltips windowTips { nullptr, 30 };
    mixer.toFront (true);
    ASSERT_TRUE (test::pumpUntil ([]
                                  {
                                      return juce::Process::isForegroundProcess();
                                  },
                                  patienceMs));

    EXPECT_EQ (panelTips.getTipFor (mixer.button), "") << "the panel gives the tip of a button outside it";
    EXPECT_EQ (panelTips.getTipFor (edit), "Open the effect's editor");
    EXPECT_EQ (panelTips.getTipFor (panel), "");
    EXPECT_EQ (windowTips.getTipFor (mixer.button), "Final Stream volume") << "a window on the desktop gives every tip";
    EXPECT_EQ (windowTips.getTipFor (edit), "Open the effect's editor");
}

TEST_F (TooltipsTest, theMouseIsLookedForOnlyWhileItIsOverAWindowThatGetsTips)
{
    // The mouse starts over neither window (at the screen's centre, or where an earlier test left it).
    TipWindow editor ({ 100, 400, 320, 180 }, "Open the effect's editor");
    TipWindow mixer ({ 500, 400, 320, 180 }, "Mute what you hear");
    // A delay longer than a move onto a button takes, so no tip comes up under the mouse on its way.
    Tooltips editorTips { &editor, 400 };
    Tooltips mixerTips { nullptr, 400 };
    // A text editor listens to the desktop's mouse for as long as it exists.
    juce::TextEditor field;
    field.setBounds (20, 80, 200, 30);
    editor.addAndMakeVisible (field);
    editor.toFront (true);
    ASSERT_TRUE (test::pumpUntil ([]
                                  {
                                      return juce::Process::isForegroundProcess();
                                  },
                                  patienceMs));
    ASSERT_EQ (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), nullptr);
    test::pumpFor (300);
    EXPECT_FALSE (frameworkPolls (mixerTips)) << "over no window, nobody asks the X server where the mouse is";
    EXPECT_FALSE (frameworkPolls (editorTips));
    EXPECT_FALSE (desktopPolls()) << "nor the desktop, for the text editor";
    {
        // One made while nobody looks starts the desktop's poll again; the tick stops it.
        juce::TextEditor later;
        EXPECT_TRUE (desktopPolls());
        Tooltips::quietenDesktopPoll();
        EXPECT_FALSE (desktopPolls());
    }
    Tooltips::quietenDesktopPoll(); // and again after it went
    ASSERT_FALSE (desktopPolls());

    ASSERT_TRUE (moveOnto (editor.button));
    EXPECT_TRUE (pumpUntilTip (editorTips, true)) << "the mouse came into a window";
    EXPECT_TRUE (frameworkPolls (editorTips));
    EXPECT_TRUE (desktopPolls());
    EXPECT_TRUE (frameworkPolls (mixerTips)) << "tips for any window look in every window";

    ASSERT_TRUE (moveOnto (mixer.button));
    EXPECT_TRUE (pumpUntilTip (mixerTips, true));
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! frameworkPolls (editorTips);
                                  },
                                  patienceMs))
        << "the editor's tips are for the editor's window alone";
    EXPECT_FALSE (editorTips.isVisible());
}
} // namespace rvl
