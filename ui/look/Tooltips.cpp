#include "ui/look/Tooltips.h"

namespace rvl
{
Tooltips::Tooltips (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
}

Tooltips::~Tooltips() { watch.stopTimer(); }

void Tooltips::visibilityChanged()
{
    // Watched only while a tip shows: an idle window wakes nothing.
    if (isVisible())
        watch.startTimer (100);
    else
        watch.stopTimer();
    juce::TooltipWindow::visibilityChanged();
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
