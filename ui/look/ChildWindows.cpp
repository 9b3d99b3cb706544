#include "ui/look/ChildWindows.h"

#include "platform/NativeWindowGeometry.h"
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

platform::NativeWindowGeometry& serverGeometry()
{
    static platform::NativeWindowGeometry geometry; // [message thread]
    return geometry;
}

/** Records a window's bounds under its kind while it is shown, and goes with the window. */
class PlaceKeeper final : private juce::ComponentListener, private juce::Timer
{
public:
    PlaceKeeper (juce::Component& w, juce::String key)
        : window (w)
        , placeKey (std::move (key))
    {
        window.addComponentListener (this);
        window.getProperties().set (propertyName, true);
        keepers()[&window] = this;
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

    /** The window was just placed before its frame was known: it is watched until the
        server has it at its place, for a few seconds at most. */
    static void watchPlacing (juce::Component& w)
    {
        if (const auto found = keepers().find (&w); found != keepers().end())
            found->second->startWatching();
    }

private:
    static std::map<juce::Component*, PlaceKeeper*>& keepers()
    {
        static std::map<juce::Component*, PlaceKeeper*> all; // [message thread]
        return all;
    }

    void startWatching()
    {
        watchUntilMs = juce::Time::getMillisecondCounter() + 10000;
        corrections = 0;
        startTimer (50);
    }

    void timerCallback() override { settlePlace(); }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        settlePlace();
        record (window, placeKey);
    }

    /** Placed before any frame was known, a busy window manager can frame the window a title
        bar off its place, above or below, and a move made before the window manager answered
        can land it there again: while it stands exactly its own frame off, it is put back,
        until the server has it at its place. The server is asked, not the framework, which
        learns of a frame and of a move by separate notices, read late on a busy thread. */
    void settlePlace()
    {
        auto& properties = window.getProperties();
        const auto* peer = window.getPeer();
        if (! properties.contains (pendingName) || juce::Time::getMillisecondCounter() > watchUntilMs)
        {
            properties.remove (pendingName);
            stopTimer();
            return;
        }
        if (! window.isVisible() || peer == nullptr)
            return;
        const auto handle = (std::uintptr_t)peer->getNativeHandle();
        if (! serverGeometry().isFramed (handle))
            return; // where it stands before its frame is not where it lands
        const auto client = serverGeometry().clientRect (handle);
        const auto frame = serverGeometry().frameRect (handle);
        if (! client.has_value() || ! frame.has_value())
            return;
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto at = displays.physicalToLogical (juce::Point<int> (client->x, client->y));
        const auto off = at - displays.physicalToLogical (juce::Point<int> (frame->x, frame->y));
        const auto place = juce::StringArray::fromTokens (properties[pendingName].toString(), " ", "");
        const juce::Point<int> wanted (place[0].getIntValue(), place[1].getIntValue());
        if (off.isOrigin())
            return; // no frame told yet
        if (at == wanted)
        {
            properties.remove (pendingName);
            stopTimer();
            return;
        }
        // Until the framework has read where the server put it, a move would not be sent.
        if (corrections < 4 && window.getPosition() == at && (at == wanted + off || at == wanted - off))
        {
            ++corrections;
            window.setTopLeftPosition (wanted);
        }
    }

    void componentVisibilityChanged (juce::Component&) override
    {
        if (! window.isVisible())
        {
            window.getProperties().remove (pendingName);
            stopTimer();
        }
    }

    void componentBeingDeleted (juce::Component&) override
    {
        record (window, placeKey);
        window.removeComponentListener (this);
        keepers().erase (&window);
        delete this;
    }

    juce::Component& window;
    juce::String placeKey;
    juce::uint32 watchUntilMs = 0;
    int corrections = 0;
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
    // Whether the move below goes out with the frame taken off: the framework can learn of
    // the frame while it sends the move, after it was sent without.
    const bool frameKnownBefore = child.getPeer() != nullptr && (bool)child.getPeer()->getFrameSizeIfPresent();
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
    // can lose the focus it asks for, so the keeper does that only where it landed off.
    const bool frameKnown = child.getPeer() != nullptr && (bool)child.getPeer()->getFrameSizeIfPresent();
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    if (frameKnownBefore)
    {
        child.getProperties().remove (PlaceKeeper::pendingName);
    }
    else
    {
        child.getProperties().set (PlaceKeeper::pendingName, juce::String (child.getX()) + " " + juce::String (child.getY()));
        PlaceKeeper::watchPlacing (child);
    }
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
