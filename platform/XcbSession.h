#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace rvl::platform
{
/** A connection of its own to the X display ($DISPLAY) for reading the desktop's windows.
    XCB rather than Xlib: a window that vanishes between two requests gives an error reply to
    that one request, where Xlib would call the error handler that the GUI framework owns for
    the whole process. [one thread at a time] */
class XcbSession
{
public:
    XcbSession() = default;
    ~XcbSession();

    /** Connects when not connected (or after the connection broke); false without a display.
        connected is set true when this call made a new connection. */
    bool ensureConnected (bool& connected);

    xcb_connection_t* get() const noexcept { return connection; }
    xcb_window_t getRoot() const noexcept { return root; }

    /** The atom of that name, or XCB_ATOM_NONE when the server has none (nothing is made). */
    xcb_atom_t atom (const char* name);
    /** The 32-bit items of a property (at most maxItems); empty when missing. */
    std::vector<std::uint32_t> property (xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t maxItems = 4096);
    /** Two properties of one window, asked together: one wait for both answers. */
    std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> properties (xcb_window_t window, xcb_atom_t firstName,
                                                                                  xcb_atom_t firstType, xcb_atom_t secondName,
                                                                                  xcb_atom_t secondType, std::uint32_t maxItems = 4096);
    /** Whether the window exists, and whether it is mapped and viewable. */
    bool exists (xcb_window_t window);
    bool isViewable (xcb_window_t window);

    XcbSession (const XcbSession&) = delete;
    XcbSession& operator= (const XcbSession&) = delete;

private:
    void disconnect();
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};
} // namespace rvl::platform
