#include "ui/look/Tooltips.h"

#include "ui/look/WindowVisibility.h"

#include <algorithm>
#include <utility>

// Implementation notes: the framework's tooltip window polls the mouse on a timer of its
// own (a private base) and, as the desktop's mouse listener, keeps the desktop's mouse
// poll running too. Both are stopped while the mouse is over no window this one gives tips
// for, and started again on the first mouse-enter in one of them (or a focus change: a
// window a key opened under the mouse), with one poll at once, so a tip comes as soon
// after the mouse arrives as it did. A window minimised or covered under the mouse gives
// no exit; the window's tick rests both polls meanwhile and starts them again once that
// window is back in sight, with no mouse event needed.

namespace rvl
{
namespace
{
constexpr int frameworkPollMs = 123; // the framework's own
int lookingWindows = 0; // tip windows looking for the mouse now, and not resting

std::vector<Tooltips*>& allTips()
{
    static std::vector<Tooltips*> all;
    return all;
}

/** The desktop's own poll of the mouse, a private base of it. Every text editor is one of
    its mouse listeners for good, so it runs from start to end, asking the X server where
    the mouse is ten times a second, though an editor listens only for real clicks. */
juce::Timer& desktopPoll() { return (juce::Timer&)juce::Desktop::getInstance(); }
} // namespace

Tooltips::Tooltips (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
    allTips().push_back (this);
    looking = juce::Desktop::getInstance().getMainMouseSource().canHover();
    if (looking)
    {
        ++lookingWindows;
        juce::Desktop::getInstance().addFocusChangeListener (this);
        triggerAsyncUpdate(); // the mouse may be elsewhere already
    }
}

Tooltips::~Tooltips()
{
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopAwaiting();
    watch.stopTimer();
    if (looking && ! resting)
        --lookingWindows;
    allTips().erase (std::remove (allTips().begin(), allTips().end(), this), allTips().end());
}

juce::Timer& Tooltips::framework() noexcept
{
    // The framework's poll is a private base of its window; the cast notation may name it.
    return (juce::Timer&)static_cast<juce::TooltipWindow&> (*this);
}

void Tooltips::visibilityChanged()
{
    // Watched only while a tip shows: an idle window wakes nothing.
    if (isVisible())
        watch.startTimer (100);
    else
        watch.stopTimer();
    juce::TooltipWindow::visibilityChanged();
}

void Tooltips::mouseExit (const juce::MouseEvent&)
{
    // Where the mouse went is known once the framework has given the enter that follows.
    if (looking)
        triggerAsyncUpdate();
}

void Tooltips::handleAsyncUpdate()
{
    // Out of the mouse event that asked: starting shows a tip, which opens a window.
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (under != nullptr && (getParentComponent() == nullptr || under->getPeer() == getPeer()))
        startLooking();
    else
        stopLooking();
}

juce::String Tooltips::getTipFor (juce::Component& c)
{
    if (auto* parent = getParentComponent(); parent != nullptr && parent != &c && ! parent->isParentOf (&c))
        return {};
    return juce::TooltipWindow::getTipFor (c);
}

void Tooltips::globalFocusChanged (juce::Component*) { triggerAsyncUpdate(); }

void Tooltips::stopLooking()
{
    if (! looking)
        return;
    looking = false;
    hideTip(); // the framework's next poll would have
    framework().stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    // With the mouse over none of our windows the desktop's poll finds nothing to send a
    // move to. The next real mouse event in a window starts it again, as an enter there
    // starts this window looking again.
    if (! std::exchange (resting, false))
        --lookingWindows;
    quietenDesktopPoll();
    awaitTheMouse();
}

void Tooltips::quietenDesktopPoll()
{
    if (lookingWindows == 0 && desktopPoll().isTimerRunning())
        desktopPoll().stopTimer();
}

void Tooltips::followWindowsInSight()
{
    for (auto* tips : allTips())
        tips->followSight();
}

void Tooltips::followSight()
{
    if (! looking)
        return;
    // The framework keeps the last component the mouse was over, also once its window is
    // out of sight. Over none, or over another window than a panel's own, nothing can show
    // a tip until a mouse event names one.
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    auto* peer = under != nullptr ? under->getPeer() : nullptr;
    rest (peer == nullptr || isWindowOutOfSight (*peer) || (getParentComponent() != nullptr && peer != getPeer()));
}

void Tooltips::rest (bool shouldRest)
{
    if (shouldRest == resting)
        return;
    resting = shouldRest;
    if (resting)
    {
        hideTip();
        framework().stopTimer();
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        --lookingWindows;
        quietenDesktopPoll();
    }
    else
    {
        ++lookingWindows;
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        framework().startTimer (frameworkPollMs);
        framework().timerCallback();
    }
}

void Tooltips::parentHierarchyChanged()
{
    juce::TooltipWindow::parentHierarchyChanged();
    if (! looking)
        awaitTheMouse();
}

void Tooltips::awaitTheMouse()
{
    stopAwaiting();
    // Tips of a window inside a component are for that window; the others for any.
    if (auto* parent = getParentComponent())
        windows.emplace_back (parent->getTopLevelComponent());
    else
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                windows.emplace_back (c);
    for (auto& w : windows)
        w->addMouseListener (&arrival, true);
}

void Tooltips::stopAwaiting()
{
    for (auto& w : windows)
        if (w != nullptr)
            w->removeMouseListener (&arrival);
    windows.clear();
}

void Tooltips::startLooking()
{
    if (looking || ! juce::Desktop::getInstance().getMainMouseSource().canHover())
        return;
    looking = true;
    ++lookingWindows;
    stopAwaiting();
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    framework().startTimer (frameworkPollMs);
    framework().timerCallback();
}

void Tooltips::Watch::timerCallback()
{
    if (! owner.isVisible() || owner.getParentComponent() == nullptr)
        return;
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    const bool overOwnWindow = owner.getTopLevelComponent()->getScreenBounds().contains (juce::Desktop::getMousePosition());
    if (under == nullptr || under->getPeer() != owner.getPeer() || ! overOwnWindow)
        owner.hideTip();
}
} // namespace rvl
