/*
 * Answers questions about X windows and sends requests to change them, over a connection of its
 * own. Each query or request first rejects window 0 and calls Native::ensureConnected, directly or
 * through clientRect, and only then uses the shared session and the atoms stored beside it.
 * Queries wait for the server's reply and fall back to false, 0 or no value without one. The
 * requests wait for the server's verdict too, but true means only that the server took the
 * request, not that a window manager acted on it.
 */
#include "platform/NativeWindowGeometry.h"

#include "platform/XcbSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rvl::platform
{
struct NativeWindowGeometry::Native
{
    XcbSession session;
    xcb_atom_t netState = 0, maxHorz = 0, maxVert = 0, hidden = 0, wmState = 0, frameExtents = 0;

    bool ensureConnected()
    {
        bool connected = false;
        if (! session.ensureConnected (connected))
            return false;
        // Atoms are numbers handed out by one server, so they are looked up when the session
        // reports a connection here and reused by later calls.
        if (connected)
        {
            netState = session.atom ("_NET_WM_STATE");
            maxHorz = session.atom ("_NET_WM_STATE_MAXIMIZED_HORZ");
            maxVert = session.atom ("_NET_WM_STATE_MAXIMIZED_VERT");
            hidden = session.atom ("_NET_WM_STATE_HIDDEN");
            wmState = session.atom ("WM_STATE");
            frameExtents = session.atom ("_NET_FRAME_EXTENTS");
        }
        return true;
    }

    std::vector<std::uint32_t> states (xcb_window_t window) { return session.property (window, netState, XCB_ATOM_ATOM, 64); }

    static bool has (const std::vector<std::uint32_t>& items, xcb_atom_t item)
    {
        // An atom that could not be obtained is NONE and must not count as found, even if the list
        // holds a zero.
        return item != XCB_ATOM_NONE && std::find (items.begin(), items.end(), item) != items.end();
    }
};

NativeWindowGeometry::NativeWindowGeometry()
    : native (std::make_unique<Native>())
{
}

NativeWindowGeometry::~NativeWindowGeometry() = default;

bool NativeWindowGeometry::exists (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    return native->session.exists ((xcb_window_t)window);
}

bool NativeWindowGeometry::isViewable (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    return native->session.isViewable ((xcb_window_t)window);
}

bool NativeWindowGeometry::isFramed (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    auto* c = native->session.get();
    auto* tree = xcb_query_tree_reply (c, xcb_query_tree (c, (xcb_window_t)window), nullptr);
    // A window manager that draws frames makes its frame the parent of the window, so a parent
    // other than the root means framed. A window embedded in any other window gives true as well.
    const bool framed = tree != nullptr && tree->parent != XCB_NONE && tree->parent != native->session.getRoot();
    std::free (tree);
    return framed;
}

bool NativeWindowGeometry::isMinimised (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    constexpr std::uint32_t iconicState = 3;
    // Both asked at once, one wait.
    const auto [state, states] = native->session.properties ((xcb_window_t)window, native->wmState, native->wmState, native->netState,
                                                             XCB_ATOM_ATOM, 64);
    // Either sign is enough: the older WM_STATE property or the newer hidden state.
    return (! state.empty() && state[0] == iconicState) || Native::has (states, native->hidden);
}

bool NativeWindowGeometry::isMaximised (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    const auto states = native->states ((xcb_window_t)window);
    // Both directions are required, so a window stretched only in width or only in height is not
    // maximised.
    return Native::has (states, native->maxHorz) && Native::has (states, native->maxVert);
}

std::optional<NativeRect> NativeWindowGeometry::clientRect (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return std::nullopt;
    auto* c = native->session.get();
    auto* geometry = xcb_get_geometry_reply (c, xcb_get_geometry (c, (xcb_window_t)window), nullptr);
    // The geometry reply gives a position relative to the parent, which may be a frame, so the
    // window's own corner (0, 0) is translated to root coordinates instead.
    auto* origin = xcb_translate_coordinates_reply (c, xcb_translate_coordinates (c, (xcb_window_t)window, native->session.getRoot(), 0, 0),
                                                    nullptr);
    std::optional<NativeRect> result;
    if (geometry != nullptr && origin != nullptr)
        result = NativeRect { origin->dst_x, origin->dst_y, geometry->width, geometry->height };
    std::free (geometry);
    std::free (origin);
    return result;
}

std::optional<NativeRect> NativeWindowGeometry::frameRect (std::uintptr_t window)
{
    // A value here also proves that the connection is up and frameExtents has been looked up.
    auto r = clientRect (window);
    if (! r.has_value())
        return r;
    const auto extents = native->session.property ((xcb_window_t)window, native->frameExtents, XCB_ATOM_CARDINAL);
    if (extents.size() == 4) // left, right, top, bottom
    {
        // A client at 100, 200 of 800 x 600 with extents 4, 4, 30, 4 gives a frame at 96, 170 of
        // 808 x 634. Without the property the client rectangle is returned unchanged.
        r->x -= (int)extents[0];
        r->y -= (int)extents[2];
        r->width += (int)(extents[0] + extents[1]);
        r->height += (int)(extents[2] + extents[3]);
    }
    return r;
}

bool NativeWindowGeometry::resizeClient (std::uintptr_t window, int width, int height)
{
    // X has no windows of zero width or height, and a negative value would turn into a huge
    // unsigned one.
    if (window == 0 || width <= 0 || height <= 0 || ! native->ensureConnected())
        return false;
    const std::uint32_t size[] = { (std::uint32_t)width, (std::uint32_t)height };
    auto cookie = xcb_configure_window_checked (native->session.get(), (xcb_window_t)window,
                                                XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    // Waits for the server, so a window that has gone is reported here as an error. For a
    // top-level window the window manager may intercept the request and choose another size.
    auto* error = xcb_request_check (native->session.get(), cookie);
    const bool accepted = error == nullptr;
    std::free (error);
    return accepted;
}
bool NativeWindowGeometry::announceGeometry (std::uintptr_t window)
{
    const auto r = clientRect (window);
    if (! r.has_value())
        return false;
    // The synthetic notice a window manager sends after moving a frame (ICCCM 4.1.5), with
    // the window's place in root coordinates.
    xcb_configure_notify_event_t event {};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = (xcb_window_t)window;
    event.window = (xcb_window_t)window;
    event.above_sibling = XCB_NONE;
    event.x = (std::int16_t)r->x;
    event.y = (std::int16_t)r->y;
    event.width = (std::uint16_t)r->width;
    event.height = (std::uint16_t)r->height;
    auto* c = native->session.get();
    // Reaches only clients that selected structure events on this window; the window itself is
    // neither moved nor resized.
    auto cookie = xcb_send_event_checked (c, 0, (xcb_window_t)window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                          reinterpret_cast<const char*> (&event));
    auto* error = xcb_request_check (c, cookie);
    const bool sent = error == nullptr;
    std::free (error);
    return sent;
}
bool NativeWindowGeometry::requestMaximised (std::uintptr_t window, bool maximised)
{
    // The message goes to the root window, so sending it would succeed even for a window that no
    // longer exists; hence the separate check.
    if (window == 0 || ! native->ensureConnected() || native->netState == XCB_ATOM_NONE
        || ! native->session.exists ((xcb_window_t)window))
        return false;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = (xcb_window_t)window;
    event.type = native->netState;
    event.data.data32[0] = maximised ? 1 : 0; // add or remove
    // Both directions travel in one message, so the window manager can change them in a single
    // step.
    event.data.data32[1] = native->maxHorz;
    event.data.data32[2] = native->maxVert;
    event.data.data32[3] = 1; // a normal application
    auto* c = native->session.get();
    // Window managers listen on the root with these masks. Whether one obeyed shows only later,
    // through isMaximised.
    auto cookie = xcb_send_event_checked (c, 0, native->session.getRoot(),
                                          XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                          reinterpret_cast<const char*> (&event));
    auto* error = xcb_request_check (c, cookie);
    const bool sent = error == nullptr;
    std::free (error);
    return sent;
}

int NativeWindowGeometry::countDescendants (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return 0;
    auto* c = native->session.get();
    int count = 0;
    // Windows still to be asked for their children. An explicit stack keeps deep nesting off the
    // call stack.
    std::vector<xcb_window_t> pending { (xcb_window_t)window };
    while (! pending.empty())
    {
        const auto parent = pending.back();
        pending.pop_back();
        // A window that vanishes during the walk gives no reply and is skipped, though its
        // parent's reply has already counted it.
        auto* tree = xcb_query_tree_reply (c, xcb_query_tree (c, parent), nullptr);
        if (tree == nullptr)
            continue;
        const auto* children = xcb_query_tree_children (tree);
        const auto n = xcb_query_tree_children_length (tree);
        // Each window is counted as a child of its parent, so the starting window is left out: two
        // children, one of them with three of its own, give 5.
        count += n;
        // The child list lies inside the reply, so it must be copied before the reply is freed.
        pending.insert (pending.end(), children, children + n);
        std::free (tree);
    }
    return count;
}
} // namespace rvl::platform
