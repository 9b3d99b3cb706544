#include "ui/look/ChildWindows.h"

#include "platform/NativeWindowGeometry.h"
#include "platform/NativeWindowHints.h"

#include <algorithm>
#include <map>
#include <optional>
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

    /** The window was just given its place: it is watched until the window manager has it
        there in its frame. */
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
        corrections = 0;
        offTicks = 0;
        settledSinceMs.reset();
        watchUntilMs = juce::Time::getMillisecondCounter() + 60000;
        startTimer (50);
    }

    // The frame can become known without a move notice (its extents are a property of their own).
    void timerCallback() override { settlePlace(); }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        settlePlace();
        record (window, placeKey);
    }

    /** A busy window manager can frame a window a title bar off its place, above or below,
        and the framework can send a move from a place it read before the window was framed.
        Only the server, with the window in its frame, tells where it landed: the framework's
        own bounds are the asked-for place until its next notice, and a window not yet framed
        stands where no frame will leave it. While it stands exactly its frame off, it is put
        back; at its place it is watched a little longer, anywhere else (the user moved it)
        the watch ends. */
    void settlePlace()
    {
        auto& properties = window.getProperties();
        if (! properties.contains (pendingName) || juce::Time::getMillisecondCounter() > watchUntilMs)
        {
            properties.remove (pendingName);
            stopTimer();
            return;
        }
        const auto* peer = window.getPeer();
        if (! window.isVisible() || peer == nullptr)
            return;
        const auto known = peer->getFrameSizeIfPresent();
        if (! known || (known->getLeft() == 0 && known->getTop() == 0))
            return; // a move now would leave the frame out
        const auto handle = (std::uintptr_t)peer->getNativeHandle();
        if (! serverGeometry().isFramed (handle))
            return;
        const auto client = serverGeometry().clientRect (handle);
        const auto frame = serverGeometry().frameRect (handle);
        if (! client.has_value() || ! frame.has_value())
            return;
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto at = displays.physicalToLogical (juce::Point<int> (client->x, client->y));
        const auto off = at - displays.physicalToLogical (juce::Point<int> (frame->x, frame->y));
        // Until the framework has read where the server has it, a move would go out from a stale place.
        if (off.isOrigin() || window.getPosition() != at || off != juce::Point<int> (known->getLeft(), known->getTop()))
            return;
        const auto place = juce::StringArray::fromTokens (properties[pendingName].toString(), " ", "");
        const juce::Point<int> wanted (place[0].getIntValue(), place[1].getIntValue());
        if (at == wanted)
        {
            // The window manager can still move it a frame off, from a request it answers late.
            if (! settledSinceMs)
                settledSinceMs = juce::Time::getMillisecondCounter();
            watchUntilMs = juce::jmin (watchUntilMs, *settledSinceMs + settledWatchMs);
            return;
        }
        if ((at == wanted + off || at == wanted - off) && corrections < maxCorrections)
        {
            // A move answered late can leave the window off for a while; only one that stays
            // off is moved again.
            offTicks = at == lastOff ? offTicks + 1 : 0;
            lastOff = at;
            if (corrections > 0 && offTicks < ticksBeforeRetry)
                return;
            // A window manager that read the asked place as the window's own, or left the window
            // where it stood because the asked frame place was the window's own, is asked the
            // other way next.
            const auto frameTakenOff = wanted, ownPlace = wanted + off;
            auto target = corrections % 2 == 0 ? frameTakenOff : ownPlace;
            if (target == window.getPosition())
                target = target == frameTakenOff ? ownPlace : frameTakenOff;
            ++corrections;
            offTicks = 0;
            window.setTopLeftPosition (target);
            return;
        }
        properties.remove (pendingName); // the user moved it
        stopTimer();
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

    static constexpr int maxCorrections = 4;
    static constexpr juce::uint32 settledWatchMs = 3000;
    static constexpr int ticksBeforeRetry = 10;
    juce::Component& window;
    juce::String placeKey;
    juce::uint32 watchUntilMs = 0;
    int corrections = 0;
    std::optional<juce::uint32> settledSinceMs;
    juce::Point<int> lastOff;
    int offTicks = 0;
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
    // manager, and so can one its maker showed already: both are watched the same way. Only
    // a window that was shown and stays where it is needs no watch.
    const bool frameKnown = child.getPeer() != nullptr && (bool)child.getPeer()->getFrameSizeIfPresent();
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    if (frameKnown && shownBefore && child.isVisible())
        child.getProperties().remove (PlaceKeeper::pendingName);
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
