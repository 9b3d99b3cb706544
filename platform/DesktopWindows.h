#pragma once

#include <memory>
#include <vector>

namespace rvl::platform
{
/** The processes that own top-level application windows on the X display (the window
    manager's _NET_CLIENT_LIST, or the root's mapped children without one), read through
    each window's _NET_WM_PID. Windows that belong to another (WM_TRANSIENT_FOR) and
    utility, toolbar, menu, dock and splash windows do not count. Without a display the
    list is empty. [one thread at a time] */
class DesktopWindows
{
public:
    DesktopWindows();
    ~DesktopWindows();

    /** Process ids, ascending, each once. */
    std::vector<int> listWindowProcesses();

    /** The process owning the window manager's active window (_NET_ACTIVE_WINDOW, its
        _NET_WM_PID); 0 without a display, an active window or its process id. */
    int activeWindowProcess();

    DesktopWindows (const DesktopWindows&) = delete;
    DesktopWindows& operator= (const DesktopWindows&) = delete;

    struct Native;

private:
    std::unique_ptr<Native> native;
};
} // namespace rvl::platform
