#include "platform/DesktopWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

/*  Implementation notes
    XCB rather than Xlib: a window that vanishes between the list and its properties gives
    an error reply to that one request, where Xlib would call the process-wide error
    handler that the GUI framework owns. The connection is this object's own. */

namespace rvl::platform
{
struct DesktopWindows::Native
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t clientList = 0, wmPid = 0, windowType = 0;
    std::vector<xcb_atom_t> excludedTypes;

    ~Native() { disconnect(); }

    void disconnect()
    {
        if (connection != nullptr)
            xcb_disconnect (connection);
        connection = nullptr;
    }

    xcb_atom_t atom (const char* name)
    {
        auto cookie = xcb_intern_atom (connection, 1, (std::uint16_t)std::strlen (name), name);
        auto* reply = xcb_intern_atom_reply (connection, cookie, nullptr);
        const auto result = reply != nullptr ? reply->atom : (xcb_atom_t)XCB_ATOM_NONE;
        std::free (reply);
        return result;
    }

    bool ensureConnected()
    {
        if (connection != nullptr && xcb_connection_has_error (connection) == 0)
            return true;
        disconnect();
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            return false;
        int screenNumber = 0;
        connection = xcb_connect (display, &screenNumber);
        if (xcb_connection_has_error (connection) != 0)
        {
            disconnect();
            return false;
        }
        auto iterator = xcb_setup_roots_iterator (xcb_get_setup (connection));
        for (int i = 0; i < screenNumber && iterator.rem > 0; ++i)
            xcb_screen_next (&iterator);
        root = iterator.data != nullptr ? iterator.data->root : 0;
        clientList = atom ("_NET_CLIENT_LIST");
        wmPid = atom ("_NET_WM_PID");
        windowType = atom ("_NET_WM_WINDOW_TYPE");
        excludedTypes.clear();
        for (auto name : { "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
                           "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_NOTIFICATION" })
            if (const auto a = atom (name); a != XCB_ATOM_NONE)
                excludedTypes.push_back (a);
        return root != 0;
    }

    /** The 32-bit items of a property; empty when missing. */
    std::vector<std::uint32_t> property (xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        std::vector<std::uint32_t> items;
        if (name == XCB_ATOM_NONE)
            return items;
        auto cookie = xcb_get_property (connection, 0, window, name, type, 0, 4096);
        auto* reply = xcb_get_property_reply (connection, cookie, nullptr);
        if (reply != nullptr && reply->format == 32)
        {
            const auto* data = static_cast<const std::uint32_t*> (xcb_get_property_value (reply));
            items.assign (data, data + xcb_get_property_value_length (reply) / 4);
        }
        std::free (reply);
        return items;
    }

    bool isMapped (xcb_window_t window)
    {
        auto* reply = xcb_get_window_attributes_reply (connection, xcb_get_window_attributes (connection, window), nullptr);
        const bool mapped = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free (reply);
        return mapped;
    }
};

DesktopWindows::DesktopWindows()
    : native (std::make_unique<Native>())
{
}

DesktopWindows::~DesktopWindows() = default;

std::vector<int> DesktopWindows::listWindowProcesses()
{
    std::vector<int> pids;
    if (! native->ensureConnected())
        return pids;

    auto windows = native->property (native->root, native->clientList, XCB_ATOM_WINDOW);
    const bool managed = ! windows.empty();
    if (! managed)
    {
        auto* tree = xcb_query_tree_reply (native->connection, xcb_query_tree (native->connection, native->root), nullptr);
        if (tree != nullptr)
        {
            const auto* children = xcb_query_tree_children (tree);
            windows.assign (children, children + xcb_query_tree_children_length (tree));
            std::free (tree);
        }
    }

    for (const auto window : windows)
    {
        if (! managed && ! native->isMapped (window))
            continue;
        if (! native->property (window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).empty())
            continue;
        const auto types = native->property (window, native->windowType, XCB_ATOM_ATOM);
        if (std::any_of (types.begin(), types.end(), [&] (std::uint32_t t)
                         {
                             return std::find (native->excludedTypes.begin(), native->excludedTypes.end(), t) != native->excludedTypes.end();
                         }))
            continue;
        const auto pid = native->property (window, native->wmPid, XCB_ATOM_CARDINAL);
        if (! pid.empty() && pid[0] > 0 && pid[0] <= 0x7FFFFFFF)
            pids.push_back ((int)pid[0]);
    }
    std::sort (pids.begin(), pids.end());
    pids.erase (std::unique (pids.begin(), pids.end()), pids.end());
    return pids;
}
} // namespace rvl::platform
