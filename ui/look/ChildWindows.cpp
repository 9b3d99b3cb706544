#include "ui/look/ChildWindows.h"

#include "platform/NativeWindowHints.h"

namespace rvl
{
juce::Rectangle<int> centredInside (juce::Rectangle<int> owner, juce::Rectangle<int> workArea, int width, int height)
{
    const int w = juce::jmin (width, workArea.getWidth());
    const int h = juce::jmin (height, workArea.getHeight());
    auto bounds = juce::Rectangle<int> (w, h).withCentre (owner.getCentre());
    return bounds.constrainedWithin (workArea);
}

void presentChildWindow (juce::Component& child, juce::Component* owner, bool place)
{
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto ownerArea = top != nullptr && top->isOnDesktop() ? top->getScreenBounds() : child.getScreenBounds();
    const auto* display = displays.getDisplayForRect (ownerArea);
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display != nullptr)
    {
        const auto work = display->userArea; // the window manager's _NET_WORKAREA
        child.setBounds (place ? centredInside (ownerArea, work, child.getWidth(), child.getHeight())
                               : centredInside (child.getBounds(), work, child.getWidth(), child.getHeight()));
    }
    if (auto* peer = child.getPeer())
        if (auto* ownerPeer = top != nullptr && top != &child ? top->getPeer() : nullptr)
            platform::setNativeTransientFor ((std::uintptr_t)peer->getNativeHandle(), (std::uintptr_t)ownerPeer->getNativeHandle());
    child.setVisible (true);
    child.toFront (true);
}
} // namespace rvl
