#include "platform/NativeWindowGeometry.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

/*  Implementation notes
    XCB, as for the desktop's window list: a query about a window that is gone gets an
    error reply to that request alone, where Xlib would call the error handler that the GUI
    framework installed for the whole process. */

namespace rvl::platform
{
struct NativeWindowGeometry::Native
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t netState = 0, maxHorz = 0, maxVert = 0, hidden = 0, wmState = 0, frameExtents = 0;

    ~Native()
    {
        if (connection != nullptr)
            xcb_disconnect (connection);
    }

    xcb_atom_t atom (const char* name)
    {
        auto* reply = xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 0, (std::uint16_t)std::strlen (name), name),
                                             nullptr);
        const auto result = reply != nullptr ? reply->atom : (xcb_atom_t)XCB_ATOM_NONE;
        std::free (reply);
        return result;
    }

    bool ensureConnected()
    {
        if (connection != nullptr && xcb_connection_has_error (connection) == 0)
            return true;
        if (connection != nullptr)
            xcb_disconnect (connection);
        connection = nullptr;
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            return false;
        int screenNumber = 0;
        connection = xcb_connect (display, &screenNumber);
        if (xcb_connection_has_error (connection) != 0)
        {
            xcb_disconnect (connection);
            connection = nullptr;
            return false;
        }
        auto screens = xcb_setup_roots_iterator (xcb_get_setup (connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next (&screens);
        root = screens.data != nullptr ? screens.data->root : 0;
        netState = atom ("_NET_WM_STATE");
        maxHorz = atom ("_NET_WM_STATE_MAXIMIZED_HORZ");
        maxVert = atom ("_NET_WM_STATE_MAXIMIZED_VERT");
        hidden = atom ("_NET_WM_STATE_HIDDEN");
        wmState = atom ("WM_STATE");
        frameExtents = atom ("_NET_FRAME_EXTENTS");
        return root != 0;
    }

    std::vector<std::uint32_t> property (xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        std::vector<std::uint32_t> items;
        if (name == XCB_ATOM_NONE)
            return items;
        auto* reply = xcb_get_property_reply (connection, xcb_get_property (connection, 0, window, name, type, 0, 64), nullptr);
        if (reply != nullptr && reply->format == 32)
        {
            const auto* data = static_cast<const std::uint32_t*> (xcb_get_property_value (reply));
            items.assign (data, data + xcb_get_property_value_length (reply) / 4);
        }
        std::free (reply);
        return items;
    }

    std::vector<std::uint32_t> states (xcb_window_t window) { return property (window, netState, XCB_ATOM_ATOM); }

    static bool has (const std::vector<std::uint32_t>& items, xcb_atom_t item)
    {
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
    auto* reply = xcb_get_window_attributes_reply (native->connection,
                                                   xcb_get_window_attributes (native->connection, (xcb_window_t)window), nullptr);
    const bool found = reply != nullptr;
    std::free (reply);
    return found;
}

bool NativeWindowGeometry::isViewable (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    auto* reply = xcb_get_window_attributes_reply (native->connection,
                                                   xcb_get_window_attributes (native->connection, (xcb_window_t)window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free (reply);
    return viewable;
}

bool NativeWindowGeometry::isMinimised (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    constexpr std::uint32_t iconicState = 3;
    const auto state = native->property ((xcb_window_t)window, native->wmState, native->wmState);
    return (! state.empty() && state[0] == iconicState) || Native::has (native->states ((xcb_window_t)window), native->hidden);
}

bool NativeWindowGeometry::isMaximised (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    const auto states = native->states ((xcb_window_t)window);
    return Native::has (states, native->maxHorz) && Native::has (states, native->maxVert);
}

std::optional<NativeRect> NativeWindowGeometry::frameRect (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return std::nullopt;
    auto* c = native->connection;
    auto* geometry = xcb_get_geometry_reply (c, xcb_get_geometry (c, (xcb_window_t)window), nullptr);
    auto* origin = xcb_translate_coordinates_reply (c, xcb_translate_coordinates (c, (xcb_window_t)window, native->root, 0, 0),
                                                    nullptr);
    std::optional<NativeRect> result;
    if (geometry != nullptr && origin != nullptr)
    {
        NativeRect r { origin->dst_x, origin->dst_y, geometry->width, geometry->height };
        const auto extents = native->property ((xcb_window_t)window, native->frameExtents, XCB_ATOM_CARDINAL);
        if (extents.size() == 4) // left, right, top, bottom
        {
            r.x -= (int)extents[0];
            r.y -= (int)extents[2];
            r.width += (int)(extents[0] + extents[1]);
            r.height += (int)(extents[2] + extents[3]);
        }
        result = r;
    }
    std::free (geometry);
    std::free (origin);
    return result;
}

bool NativeWindowGeometry::resizeClient (std::uintptr_t window, int width, int height)
{
    if (window == 0 || width <= 0 || height <= 0 || ! native->ensureConnected())
        return false;
    const std::uint32_t size[] = { (std::uint32_t)width, (std::uint32_t)height };
    auto cookie = xcb_configure_window_checked (native->connection, (xcb_window_t)window,
                                                XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    auto* error = xcb_request_check (native->connection, cookie);
    const bool accepted = error == nullptr;
    std::free (error);
    return accepted;
}
} // namespace rvl::platform
