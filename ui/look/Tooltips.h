#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rvl
{
/** A tooltip window that takes its tip away once the mouse is over another window. The
    framework's window placed inside a component looks at the mouse only while it is over
    that component's own window, so its tip stayed on screen after the mouse went to the
    mixer or another dialog. It also looks for the mouse only while the mouse is over a
    window it gives tips for: the framework's window asks the X server where the mouse is
    about eighteen times a second (its own poll and the desktop's, which it turns on), from
    start to end, even with the mouse in another program. [message thread] */
class Tooltips : public juce::TooltipWindow, private juce::AsyncUpdater, private juce::FocusChangeListener
{
public:
    Tooltips (juce::Component* parent, int delayMs);
    ~Tooltips() override;

    void visibilityChanged() override;
    /** As the desktop's mouse listener: a component the mouse left, maybe for no window. */
    void mouseExit (const juce::MouseEvent&) override;
    /** Moved into another window while not looking: the mouse is awaited there. */
    void parentHierarchyChanged() override;

    /** A window inside a component gives only the tips of that component and what it holds;
        the framework's gave those of the whole top-level window, drawn clipped inside the
        component, where the mouse was not. */
    juce::String getTipFor (juce::Component&) override;

    /** Whether it is looking for the mouse (false while the mouse is over no window of its). */
    bool isLookingForTheMouse() const noexcept { return looking; }

    /** Stops the desktop's poll of the mouse while no tip window looks for it: a text editor
        made since starts it again, and it only finds the mouse over none of our windows. A
        real mouse event in one of them starts it again. Part of the window's tick. */
    static void quietenDesktopPoll();

    /** Every tip window looking for the mouse over a window now minimised or covered (or
        over none) rests its poll and the desktop's, and starts them again once the window
        under the mouse is in sight: such a window gives no mouse-exit, nor an enter when
        it comes back under a mouse that never moved. Part of the window's tick. */
    static void followWindowsInSight();

    /** Looking, but resting while the window under the mouse is out of sight. */
    bool isResting() const noexcept { return resting; }

private:
    void handleAsyncUpdate() override;
    void globalFocusChanged (juce::Component*) override;
    void stopLooking();
    void startLooking();
    void awaitTheMouse();
    void stopAwaiting();
    void followSight();
    void rest (bool shouldRest);
    juce::Timer& framework() noexcept;

    struct Watch : juce::Timer
    {
        explicit Watch (Tooltips& t)
            : owner (t)
        {
        }
        void timerCallback() override;
        Tooltips& owner;
    } watch { *this };

    /** The mouse coming into a window while nobody looks. */
    struct Arrival : juce::MouseListener
    {
        explicit Arrival (Tooltips& t)
            : owner (t)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override { owner.triggerAsyncUpdate(); }
        Tooltips& owner;
    } arrival { *this };

    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    bool looking = false, resting = false;
};
} // namespace rvl
