#include "platform/DesktopWindows.h"

#include "platform/XcbSession.h"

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
    XcbSession session;
    xcb_atom_t clientList = 0, wmPid = 0, windowType = 0, activeWindow = 0;
    std::vector<xcb_atom_t> excludedTypes;

    bool ensureConnected()
    {
        bool connected = false;
        if (! session.ensureConnected (connected))
            return false;
        if (! connected)
            return true;
        clientList = session.atom ("_NET_CLIENT_LIST");
        wmPid = session.atom ("_NET_WM_PID");
        activeWindow = session.atom ("_NET_ACTIVE_WINDOW");
        windowType = session.atom ("_NET_WM_WINDOW_TYPE");
        excludedTypes.clear();
        for (auto name : { "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
                           "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_NOTIFICATION" })
            if (const auto a = session.atom (name); a != XCB_ATOM_NONE)
                excludedTypes.push_back (a);
        return true;
    }

    std::vector<std::uint32_t> property (xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        return session.property (window, name, type);
    }

    bool isMapped (xcb_window_t window) { return session.isViewable (window); }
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

    auto windows = native->property (native->session.getRoot(), native->clientList, XCB_ATOM_WINDOW);
    const bool managed = ! windows.empty();
    if (! managed)
    {
        auto* tree = xcb_query_tree_reply (native->session.get(), xcb_query_tree (native->session.get(), native->session.getRoot()), nullptr);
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

int DesktopWindows::activeWindowProcess()
{
    if (! native->ensureConnected() || native->activeWindow == XCB_ATOM_NONE || native->wmPid == XCB_ATOM_NONE)
        return 0;
    const auto active = native->session.property (native->session.getRoot(), native->activeWindow, XCB_ATOM_WINDOW, 1);
    if (active.empty() || active[0] == 0)
        return 0;
    const auto pid = native->session.property (active[0], native->wmPid, XCB_ATOM_CARDINAL, 1);
    return pid.empty() ? 0 : (int)pid[0];
}
} // namespace rvl::platform
