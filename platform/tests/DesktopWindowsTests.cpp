/*
 * Creates windows on a real X server through a client connection of its own and checks which of
 * their process ids DesktopWindows reports. WindowClient queues the requests, and sync() must run
 * before the listing so that the server has handled them. Without a display the test is skipped.
 */
#include "platform/DesktopWindows.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace rvl::platform
{
namespace
{
/** Top-level windows of a test client, each with the process id it claims. */
struct WindowClient
{
    xcb_connection_t* connection = xcb_connect (nullptr, nullptr);
    xcb_screen_t* screen = nullptr;

    // xcb_connect returns an object even when it fails, so the error state is asked for; on
    // failure screen stays null and the test stops before it makes a window.
    WindowClient()
    {
        if (xcb_connection_has_error (connection) == 0)
            screen = xcb_setup_roots_iterator (xcb_get_setup (connection)).data;
    }
    ~WindowClient() { xcb_disconnect (connection); }

    xcb_atom_t atom (const char* name)
    {
        auto* reply = xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 0, (std::uint16_t)std::strlen (name), name), nullptr);
        const auto a = reply->atom;
        std::free (reply);
        return a;
    }

    xcb_window_t window (std::uint32_t pid, bool map = true)
    {
        const auto w = xcb_generate_id (connection);
        xcb_create_window (connection, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                           screen->root_visual, 0, nullptr);
        xcb_change_property (connection, XCB_PROP_MODE_REPLACE, w, atom ("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (map)
            xcb_map_window (connection, w);
        return w;
    }

    // The server handles one client's requests in order, so once this reply arrives everything
    // sent earlier has been carried out.
    void sync() { std::free (xcb_get_input_focus_reply (connection, xcb_get_input_focus (connection), nullptr)); }
};

TEST (DesktopWindows, listsTheProcessesOfTopLevelApplicationWindowsOnly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (scripts/run-tests gives one)";
    WindowClient client;
    ASSERT_NE (client.screen, nullptr);

    const auto app = client.window (424201);
    client.window (424202, false); // never shown
    const auto dialog = client.window (424203);
    xcb_change_property (client.connection, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &app);
    const auto palette = client.window (424204);
    const auto utility = client.atom ("_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property (client.connection, XCB_PROP_MODE_REPLACE, palette, client.atom ("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &utility);
    client.window (424201); // a second window of the same process
    client.sync();

    DesktopWindows windows;
    std::vector<int> ours;
    // Other clients may have windows on the display, so only ids from 424200 to 424299 are kept.
    for (const auto pid : windows.listWindowProcesses())
        if (pid >= 424200 && pid < 424300)
            ours.push_back (pid);
    // 424202 is unmapped, 424203 is transient for another window and 424204 is a utility window,
    // so they drop out; 424201 owns two windows and appears once.
    EXPECT_EQ (ours, std::vector<int> { 424201 });
}
} // namespace
} // namespace rvl::platform
