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

bool NativeWindowGeometry::isMinimised (std::uintptr_t window)
{
    if (window == 0 || ! native->ensureConnected())
        return false;
    constexpr std::uint32_t iconicState = 3;
    const auto state = native->session.property ((xcb_window_t)window, native->wmState, native->wmState);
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
    auto* c = native->session.get();
    auto* geometry = xcb_get_geometry_reply (c, xcb_get_geometry (c, (xcb_window_t)window), nullptr);
    auto* origin = xcb_translate_coordinates_reply (c, xcb_translate_coordinates (c, (xcb_window_t)window, native->session.getRoot(), 0, 0),
                                                    nullptr);
    std::optional<NativeRect> result;
    if (geometry != nullptr && origin != nullptr)
    {
        NativeRect r { origin->dst_x, origin->dst_y, geometry->width, geometry->height };
        const auto extents = native->session.property ((xcb_window_t)window, native->frameExtents, XCB_ATOM_CARDINAL);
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
    auto cookie = xcb_configure_window_checked (native->session.get(), (xcb_window_t)window,
                                                XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    auto* error = xcb_request_check (native->session.get(), cookie);
    const bool accepted = error == nullptr;
    std::free (error);
    return accepted;
}
} // namespace rvl::platform
