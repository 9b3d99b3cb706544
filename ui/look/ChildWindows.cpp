#include "ui/look/ChildWindows.h"

#include "platform/NativeWindowHints.h"

#include <map>

namespace rvl
{
namespace
{
std::map<juce::String, juce::Rectangle<int>>& windowPlaces()
{
    static std::map<juce::String, juce::Rectangle<int>> places; // [message thread]
    return places;
}

/** Records a window's bounds under its kind while it is shown, and goes with the window. */
class PlaceKeeper final : private juce::ComponentListener
{
public:
    PlaceKeeper (juce::Component& window, juce::String key)
        : placeKey (std::move (key))
    {
        window.addComponentListener (this);
        window.getProperties().set (propertyName, true);
    }

    static constexpr const char* propertyName = "rvlPlaceKept";

    static void record (juce::Component& window, const juce::String& key)
    {
        // Hidden, or not yet mapped, a window's bounds are what the window manager last
        // told, not where the user sees it.
        if (window.isVisible() && window.isOnDesktop() && window.getPeer() != nullptr && ! window.getPeer()->isMinimised())
            windowPlaces()[key] = window.getBounds();
    }

private:
    void componentMovedOrResized (juce::Component& window, bool, bool) override { record (window, placeKey); }

    void componentBeingDeleted (juce::Component& window) override
    {
        record (window, placeKey);
        window.removeComponentListener (this);
        delete this;
    }

    juce::String placeKey;
};

juce::Rectangle<int> ownerScreenBounds (juce::Component& child, juce::Component* owner)
{
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    return top != nullptr && top->isOnDesktop() ? top->getScreenBounds() : child.getScreenBounds();
}

void markTransientAndShow (juce::Component& child, juce::Component* owner)
{
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    if (auto* peer = child.getPeer())
        if (auto* ownerPeer = top != nullptr && top != &child ? top->getPeer() : nullptr)
            platform::setNativeTransientFor ((std::uintptr_t)peer->getNativeHandle(), (std::uintptr_t)ownerPeer->getNativeHandle());
    child.setVisible (true);
    child.toFront (true);
}
} // namespace

juce::Rectangle<int> placedInside (std::optional<juce::Rectangle<int>> last, juce::Rectangle<int> owner,
                                   const juce::Array<juce::Rectangle<int>>& workAreas, juce::Rectangle<int> ownerWorkArea,
                                   int width, int height)
{
    if (last.has_value())
        for (const auto& work : workAreas)
            if (work.intersects (*last))
                return juce::Rectangle<int> (last->getX(), last->getY(), juce::jmin (width, work.getWidth()), juce::jmin (height, work.getHeight()))
                    .constrainedWithin (work);
    return centredInside (owner, ownerWorkArea, width, height);
}

std::optional<juce::Rectangle<int>> lastWindowPlace (const juce::String& placeKey)
{
    const auto& places = windowPlaces();
    if (const auto found = places.find (placeKey); found != places.end())
        return found->second;
    return std::nullopt;
}

void presentPlacedWindow (juce::Component& child, juce::Component* owner, const juce::String& placeKey)
{
    // A window made just now may already be visible; it has not been placed yet.
    const bool shownBefore = child.getProperties().contains (PlaceKeeper::propertyName);
    if (! shownBefore)
        new PlaceKeeper (child, placeKey); // deletes itself with the window
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto ownerArea = ownerScreenBounds (child, owner);
    const auto* display = displays.getDisplayForRect (ownerArea);
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display != nullptr)
    {
        juce::Array<juce::Rectangle<int>> workAreas;
        for (const auto& d : displays.displays)
            workAreas.add (d.userArea);
        // A window already shown stays where it is; one shown again goes where it was left.
        child.setBounds (shownBefore && child.isVisible() ? child.getBounds().constrainedWithin (display->userArea)
                                                          : placedInside (lastWindowPlace (placeKey), ownerArea, workAreas, display->userArea,
                                                                          child.getWidth(), child.getHeight()));
    }
    markTransientAndShow (child, owner);
    PlaceKeeper::record (child, placeKey);
}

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
