#include "platform/WindowCoverWatch.h"

#include "platform/XcbSession.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

// Implementation notes: the server's own visibility notices would be cheaper, but the
// framework draws into 32-bit windows, which the server redirects on its own (an ARGB
// window in a 24-bit frame) and then always reports as unobscured. So the stacking order
// is read instead: the root's children bottom to top, and the rectangles of the mapped
// ones above the window's frame taken away from the window's own. Shapes are not read: a
// shaped window above counts by its bounding box. The stacking, places and mapping of the
// root's children and the screen's size change only with a notice on the root
// (substructure and structure), the window's own state and frame with one on the window
// (property and structure): so an answer is kept until one of those comes.

namespace rvl::platform
{
namespace
{
struct Box
{
    int x0, y0, x1, y1; // half-open
    bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
};

/** What is left of each box once cut is taken away, in at most four boxes per box. */
void subtract (std::vector<Box>& boxes, const Box& cut)
{
    std::vector<Box> left;
    for (const auto& b : boxes)
    {
        const Box overlap { std::max (b.x0, cut.x0), std::max (b.y0, cut.y0), std::min (b.x1, cut.x1), std::min (b.y1, cut.y1) };
        if (overlap.empty())
        {
            left.push_back (b);
            continue;
        }
        for (const Box& piece : { Box { b.x0, b.y0, b.x1, overlap.y0 }, Box { b.x0, overlap.y1, b.x1, b.y1 },
                                  Box { b.x0, overlap.y0, overlap.x0, overlap.y1 }, Box { overlap.x1, overlap.y0, b.x1, overlap.y1 } })
            if (! piece.empty())
                left.push_back (piece);
    }
    boxes = std::move (left);
}

bool hasAtom (const xcb_get_property_reply_t* reply, xcb_atom_t atom)
{
    if (reply == nullptr || reply->format != 32 || atom == XCB_ATOM_NONE)
        return false;
    const auto* items = static_cast<const xcb_atom_t*> (xcb_get_property_value (reply));
    const auto* end = items + xcb_get_property_value_length (reply) / 4;
    return std::find (items, end, atom) != end;
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

struct WindowCoverWatch::Native
{
    struct Watched
    {
        xcb_window_t id = 0;
        WindowSight sight;
        std::int64_t askedAtMs = 0;
        // The sequence number of the answer's first question: a notice the server sent
        // before it took that question is of a state the answer already holds.
        std::uint16_t askedFrom = 0;
        bool stale = true;
    };

    XcbSession session;
    xcb_atom_t wmState = XCB_ATOM_NONE, netState = XCB_ATOM_NONE, hidden = XCB_ATOM_NONE;
    std::vector<Watched> watched;
    int asks = 0;

    bool ensureConnected()
    {
        bool connected = false;
        if (! session.ensureConnected (connected))
            return false;
        if (connected)
        {
            wmState = session.atom ("WM_STATE");
            netState = session.atom ("_NET_WM_STATE");
            hidden = session.atom ("_NET_WM_STATE_HIDDEN");
            const std::uint32_t rootEvents[] = { XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY };
            xcb_change_window_attributes (session.get(), session.getRoot(), XCB_CW_EVENT_MASK, rootEvents);
            xcb_flush (session.get());
            watched.clear();
        }
        return true;
    }

    /** Reads the notices that came, without waiting: each makes stale every answer it is newer than. */
    void takeNotices()
    {
        while (auto* event = xcb_poll_for_event (session.get()))
        {
            for (auto& w : watched)
                if ((std::int16_t) (std::uint16_t) (event->sequence - w.askedFrom) >= 0)
                    w.stale = true;
            std::free (event);
        }
    }

    Watched& entryFor (xcb_window_t id)
    {
        for (auto& w : watched)
            if (w.id == id)
                return w;
        // Windows come and go: a few are watched at once, the oldest dropped.
        if (watched.size() >= 16)
            watched.erase (watched.begin());
        // The window's notices are asked for before its first answer, so none is missed.
        const std::uint32_t events[] = { XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY };
        xcb_change_window_attributes (session.get(), id, XCB_CW_EVENT_MASK, events);
        watched.push_back ({ id, {}, 0, true });
        return watched.back();
    }

    /** The child of the root that holds the window (its frame under a window manager). */
    xcb_window_t topLevelOf (xcb_window_t window)
    {
        auto* c = session.get();
        for (int depth = 0; depth < 16; ++depth)
        {
            xcb_generic_error_t* error = nullptr;
            auto* tree = xcb_query_tree_reply (c, xcb_query_tree (c, window), &error);
            std::free (error);
            if (tree == nullptr)
                return XCB_NONE;
            const auto parent = tree->parent;
            std::free (tree);
            if (parent == session.getRoot())
                return window;
            if (parent == XCB_NONE)
                return XCB_NONE;
            window = parent;
        }
        return XCB_NONE;
    }

    WindowSight ask (xcb_window_t id, std::uint16_t& askedFrom);
};

WindowSight WindowCoverWatch::Native::ask (xcb_window_t id, std::uint16_t& askedFrom)
{
    ++asks;
    auto* c = session.get();
    const auto root = session.getRoot();
    constexpr std::uint32_t iconicState = 3;

    // The first round's questions all at once, then their answers: one wait, where asking
    // them one by one waited nine times, each a trip through a busy X server. Errors are
    // taken with their replies, or they would come back as notices.
    xcb_generic_error_t* error = nullptr;
    const auto take = [&error] (auto* reply)
    {
        std::free (error);
        error = nullptr;
        return reply;
    };
    const bool withState = wmState != XCB_ATOM_NONE, withStates = netState != XCB_ATOM_NONE && hidden != XCB_ATOM_NONE;
    const auto stateAsked = withState ? xcb_get_property (c, 0, id, wmState, wmState, 0, 2) : xcb_get_property_cookie_t {};
    const auto statesAsked = withStates ? xcb_get_property (c, 0, id, netState, XCB_ATOM_ATOM, 0, 64) : xcb_get_property_cookie_t {};
    const auto sizeAsked = xcb_get_geometry (c, id);
    const auto originAsked = xcb_translate_coordinates (c, id, root, 0, 0);
    const auto screenAsked = xcb_get_geometry (c, root);
    const auto ownTreeAsked = xcb_query_tree (c, id);
    const auto rootTreeAsked = xcb_query_tree (c, root);
    askedFrom = (std::uint16_t) (withState ? stateAsked.sequence : withStates ? statesAsked.sequence
                                                                              : sizeAsked.sequence);
    auto* state = withState ? take (xcb_get_property_reply (c, stateAsked, &error)) : nullptr;
    auto* states = withStates ? take (xcb_get_property_reply (c, statesAsked, &error)) : nullptr;
    auto* size = take (xcb_get_geometry_reply (c, sizeAsked, &error));
    auto* origin = take (xcb_translate_coordinates_reply (c, originAsked, &error));
    auto* screen = take (xcb_get_geometry_reply (c, screenAsked, &error));
    auto* ownTree = take (xcb_query_tree_reply (c, ownTreeAsked, &error));
    auto* tree = take (xcb_query_tree_reply (c, rootTreeAsked, &error));

    WindowSight sight;
    sight.minimised = (state != nullptr && state->format == 32 && xcb_get_property_value_length (state) >= 4
                       && *static_cast<const std::uint32_t*> (xcb_get_property_value (state)) == iconicState)
                      || hasAtom (states, hidden);
    std::vector<Box> shown;
    if (size != nullptr && origin != nullptr && screen != nullptr)
    {
        const Box own { origin->dst_x, origin->dst_y, origin->dst_x + size->width, origin->dst_y + size->height };
        const Box onScreen { std::max (own.x0, 0), std::max (own.y0, 0), std::min (own.x1, (int)screen->width),
                             std::min (own.y1, (int)screen->height) };
        if (! onScreen.empty())
            shown.push_back (onScreen);
    }
    const auto parent = ownTree != nullptr ? ownTree->parent : (xcb_window_t)XCB_NONE;
    std::free (state);
    std::free (states);
    std::free (size);
    std::free (origin);
    std::free (screen);
    std::free (ownTree);
    if (sight.minimised || tree == nullptr || shown.empty() || parent == XCB_NONE)
    {
        std::free (tree);
        return sight; // minimised, gone, unmapped off the screen, or not on this root
    }
    const auto* children = xcb_query_tree_children (tree); // bottom to top
    const auto n = xcb_query_tree_children_length (tree);
    // The window itself on the root, or its frame (a window manager's), or deeper: walked.
    auto top = parent == root ? id : parent;
    if (top != id && std::find (children, children + n, top) == children + n)
        top = topLevelOf (parent);
    if (top == XCB_NONE)
    {
        std::free (tree);
        return sight;
    }
    const auto* self = std::find (children, children + n, top);
    std::vector<xcb_window_t> above (self == children + n ? children + n : self + 1, children + n);
    std::free (tree);

    // All the questions first, then the answers: one wait for the lot.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> places;
    for (const auto w : above)
    {
        attributes.push_back (xcb_get_window_attributes (c, w));
        places.push_back (xcb_get_geometry (c, w));
    }
    for (size_t i = 0; i < above.size(); ++i)
    {
        auto* a = take (xcb_get_window_attributes_reply (c, attributes[i], &error));
        auto* g = take (xcb_get_geometry_reply (c, places[i], &error));
        if (a != nullptr && g != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
        {
            const int border = 2 * g->border_width;
            subtract (shown, { g->x, g->y, g->x + g->width + border, g->y + g->height + border });
        }
        std::free (a);
        std::free (g);
    }
    sight.covered = shown.empty();
    return sight;
}

WindowCoverWatch::WindowCoverWatch()
    : native (std::make_unique<Native>())
{
}

WindowCoverWatch::~WindowCoverWatch() = default;

int WindowCoverWatch::getAskCount() const noexcept { return native->asks; }

WindowSight WindowCoverWatch::look (std::uintptr_t window)
{
    if (window == 0 || window > 0xffffffffu || ! native->ensureConnected())
        return {};
    native->takeNotices();
    auto& entry = native->entryFor ((xcb_window_t)window);
    const auto now = nowMs();
    // A window in sight that keeps getting notices (another one dragged across the screen)
    // is asked about at most every 50 ms; one out of sight at once, so it paints as soon as
    // it can be seen. And once a second whatever came, for a notice the server never sent.
    const auto age = now - entry.askedAtMs;
    const bool outOfSight = entry.sight.minimised || entry.sight.covered;
    if ((entry.stale && (outOfSight || age >= 50 || entry.askedAtMs == 0)) || age >= 1000)
    {
        entry.sight = native->ask (entry.id, entry.askedFrom);
        entry.askedAtMs = now;
        entry.stale = false;
    }
    return entry.sight;
}
} // namespace rvl::platform
