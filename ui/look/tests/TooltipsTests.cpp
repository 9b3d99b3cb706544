#include "ui/look/Tooltips.h"
#include "ui/look/tests/UiTestSupport.h"

#include "tests/support/EngineTestSupport.h"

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

bool pumpUntilTip (juce::TooltipWindow& tips, bool shown)
{
    return test::pumpUntil ([&tips, shown]
                            {
                                return tips.isVisible() == shown;
                            },
                            5000);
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
                                  3000));

    const auto moveOnto = [] (juce::Component& target)
    {
        // Moved in steps, so that the windows see the mouse come in.
        const auto to = target.getScreenBounds().getCentre();
        return test::pumpUntil ([&target, to]
                                {
                                    juce::Desktop::setMousePosition (to + juce::Point<int> (juce::Random::getSystemRandom().nextInt (5), 0));
                                    return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == &target;
                                },
                                5000);
    };
    ASSERT_TRUE (moveOnto (editor.button));
    ASSERT_TRUE (pumpUntilTip (editorTips, true));
    ASSERT_TRUE (moveOnto (mixer.button));
    ASSERT_TRUE (pumpUntilTip (mixerTips, true));
    EXPECT_TRUE (pumpUntilTip (editorTips, false)) << "the editor's tip stays over the mixer";
}
} // namespace rvl
