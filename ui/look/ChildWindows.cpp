#include "ui/look/ChildWindows.h"

#include "platform/NativeWindowHints.h"

#include <algorithm>
#include <map>
#include <vector>

namespace rvl
{
namespace
{
struct WindowPlace
{
    juce::Rectangle<int> bounds;
    std::uint64_t left = 0; // when it was last recorded: the larger, the later
};

std::map<juce::String, WindowPlace>& windowPlaces()
{
    static std::map<juce::String, WindowPlace> places; // [message thread]
    return places;
}

std::uint64_t& placeStamp()
{
    static std::uint64_t stamp = 0; // [message thread]
    return stamp;
}

std::uint64_t nextPlaceStamp() { return ++placeStamp(); }

constexpr int maxKeptPlaces = 32;
constexpr int maxPlaceKindLength = 200;

/** A kind a line of the settings file can carry: one line of text. */
bool isPlaceKind (const juce::String& kind)
{
    if (kind.isEmpty() || kind.length() > maxPlaceKindLength)
        return false;
    for (auto p = kind.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

/** A whole number of at most six digits, with an optional minus sign. */
std::optional<int> readPlaceNumber (const juce::String& text)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}

/** Records a window's bounds under its kind while it is shown, and goes with the window. */
class PlaceKeeper final : private juce::ComponentListener
{
public:
    PlaceKeeper (juce::Component& w, juce::String key)
        : window (w)
        , placeKey (std::move (key))
    {
        window.addComponentListener (this);
        window.getProperties().set (propertyName, true);
    }

    static constexpr const char* propertyName = "rvlPlaceKept";
    static constexpr const char* pendingName = "rvlPlacePending";

    static void record (juce::Component& shown, const juce::String& key)
    {
        // Hidden, or not yet mapped, a window's bounds are what the window manager last
        // told, not where the user sees it.
        if (shown.isVisible() && shown.isOnDesktop() && shown.getPeer() != nullptr && ! shown.getPeer()->isMinimised())
            windowPlaces()[key] = { shown.getBounds(), nextPlaceStamp() };
    }

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        // A busy window manager can frame a window just mapped a title bar off its place, above
        // or below: once it stands exactly its own frame off, it is put there, once.
        auto& properties = window.getProperties();
        const auto* peer = window.getPeer();
        if (properties.contains (pendingName) && window.isVisible() && peer != nullptr)
            if (const auto frame = peer->getFrameSizeIfPresent())
            {
                const auto place = juce::StringArray::fromTokens (properties[pendingName].toString(), " ", "");
                const juce::Point<int> wanted (place[0].getIntValue(), place[1].getIntValue()), off (frame->getLeft(), frame->getTop());
                if (! off.isOrigin() && (window.getPosition() == wanted + off || window.getPosition() == wanted - off))
                {
                    properties.remove (pendingName);
                    window.setTopLeftPosition (wanted);
                }
            }
        record (window, placeKey);
    }

    void componentVisibilityChanged (juce::Component&) override
    {
        if (! window.isVisible())
            window.getProperties().remove (pendingName);
    }

    void componentBeingDeleted (juce::Component&) override
    {
        record (window, placeKey);
        window.removeComponentListener (this);
        delete this;
    }

    juce::Component& window;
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
        return found->second.bounds;
    return std::nullopt;
}

juce::String windowPlacesText()
{
    // The settings snapshot asks every tick; the text changes only with a recorded place.
    static std::uint64_t textStamp = 0;
    static juce::String text;
    if (textStamp == placeStamp())
        return text;
    textStamp = placeStamp();
    std::vector<std::pair<juce::String, WindowPlace>> latestFirst (windowPlaces().begin(), windowPlaces().end());
    std::sort (latestFirst.begin(), latestFirst.end(), [] (const auto& a, const auto& b)
               {
                   return a.second.left > b.second.left;
               });
    juce::StringArray lines;
    for (const auto& [kind, place] : latestFirst)
    {
        if (lines.size() == maxKeptPlaces)
            break;
        if (! isPlaceKind (kind))
            continue;
        const auto& r = place.bounds;
        lines.add (juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
                   + juce::String (r.getHeight()) + " " + kind);
    }
    text = lines.joinIntoString ("\n");
    return text;
}

void restoreWindowPlaces (const juce::String& text)
{
    auto& places = windowPlaces();
    places.clear();
    nextPlaceStamp();
    auto lines = juce::StringArray::fromLines (text);
    // The first line is the latest: it is given the largest stamp.
    for (int i = juce::jmin (lines.size(), maxKeptPlaces) - 1; i >= 0; --i)
    {
        auto rest = lines[i];
        std::optional<int> numbers[4];
        for (auto& n : numbers)
        {
            n = readPlaceNumber (rest.upToFirstOccurrenceOf (" ", false, false));
            rest = rest.fromFirstOccurrenceOf (" ", false, false);
        }
        const bool readable = std::all_of (std::begin (numbers), std::end (numbers), [] (const auto& n)
                                           {
                                               return n.has_value();
                                           });
        if (! readable || *numbers[2] <= 0 || *numbers[3] <= 0 || ! isPlaceKind (rest))
            continue;
        places[rest] = { { *numbers[0], *numbers[1], *numbers[2], *numbers[3] }, nextPlaceStamp() };
    }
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
    // A window mapped for the first time is placed before the window manager has told its
    // frame, so the frame, not the window, would land at the place, a title bar too low. The
    // mixer's frame tells how large this one will be; moving the window once it is shown
    // can lose the focus it asks for, so the keeper does that only where it landed off. A
    // window mapped again, its frame known, can land a title bar off too on a busy window
    // manager: it is watched the same way.
    const bool frameKnown = child.getPeer() != nullptr && (bool)child.getPeer()->getFrameSizeIfPresent();
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    if (frameKnown && child.isVisible())
        child.getProperties().remove (PlaceKeeper::pendingName);
    else
        child.getProperties().set (PlaceKeeper::pendingName, juce::String (child.getX()) + " " + juce::String (child.getY()));
    if (! frameKnown && top != nullptr && top != &child && top->getPeer() != nullptr)
        if (const auto frame = top->getPeer()->getFrameSizeIfPresent())
            child.setTopLeftPosition (child.getX() - frame->getLeft(), child.getY() - frame->getTop());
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
