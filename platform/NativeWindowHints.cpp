/*
 * Sets and reads window titles and owner marks as X properties. The four public functions share
 * one connection and its atoms: each takes the session's lock, makes sure of the connection and
 * then talks to the server. The setters wait for the server's verdict, so a refused request can
 * come back as false.
 */
#include "platform/NativeWindowHints.h"

#include "platform/XcbSession.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rvl::platform
{
namespace
{
xcb_atom_t internAtom (xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply (c, xcb_intern_atom (c, 0, (std::uint16_t)std::strlen (name), name), nullptr);
    const auto atom = reply != nullptr ? reply->atom : (xcb_atom_t)XCB_ATOM_NONE;
    std::free (reply);
    return atom;
}

// connect() does not lock by itself: the caller holds lock from before it until the last use of
// the connection and the atoms.
struct TitleSession
{
    std::mutex lock;
    XcbSession session;
    xcb_atom_t utf8 = 0, netName = 0, netIconName = 0;

    bool connect()
    {
        bool connected = false;
        if (! session.ensureConnected (connected))
            return false;
        // Atom numbers belong to the server, so they are looked up when ensureConnected sets
        // connected and kept for later calls.
        if (connected)
        {
            utf8 = internAtom (session.get(), "UTF8_STRING");
            netName = internAtom (session.get(), "_NET_WM_NAME");
            netIconName = internAtom (session.get(), "_NET_WM_ICON_NAME");
        }
        return utf8 != XCB_ATOM_NONE && netName != XCB_ATOM_NONE && netIconName != XCB_ATOM_NONE;
    }
};

// One connection for the hints of every window.
TitleSession& titles()
{
    static TitleSession s;
    return s;
}
} // namespace

bool setNativeWindowTitle (std::uintptr_t window, const std::string& utf8Title)
{
    auto& s = titles();
    const std::lock_guard<std::mutex> hold (s.lock);
    if (window == 0 || ! s.connect())
        return false;
    auto* c = s.session.get();
    const auto w = (xcb_window_t)window;
    const auto length = (std::uint32_t)utf8Title.size();
    xcb_void_cookie_t last {};
    // The length counts bytes, not letters: a title of the one letter "é" is sent with length 2.
    for (const auto name : { s.netName, s.netIconName, (xcb_atom_t)XCB_ATOM_WM_NAME, (xcb_atom_t)XCB_ATOM_WM_ICON_NAME })
        last = xcb_change_property_checked (c, XCB_PROP_MODE_REPLACE, w, name, s.utf8, 8, length, utf8Title.data());
    // Waits for the server's answer to the last request; a window gone before it yields an error,
    // which has to be freed here.
    auto* error = xcb_request_check (c, last);
    const bool ok = error == nullptr;
    std::free (error);
    return ok;
}

std::string readNativeWindowTitle (std::uintptr_t window)
{
    auto& s = titles();
    const std::lock_guard<std::mutex> hold (s.lock);
    if (window == 0 || ! s.connect())
        return {};
    auto* c = s.session.get();
    // The 4096 counts 4-byte units, so up to 16384 bytes of title are read.
    auto* reply = xcb_get_property_reply (c, xcb_get_property (c, 0, (xcb_window_t)window, s.netName, s.utf8, 0, 4096), nullptr);
    std::string title;
    if (reply != nullptr && reply->format == 8)
        title.assign (static_cast<const char*> (xcb_get_property_value (reply)), (size_t)xcb_get_property_value_length (reply));
    std::free (reply);
    return title;
}
bool setNativeTransientFor (std::uintptr_t window, std::uintptr_t owner)
{
    auto& s = titles();
    const std::lock_guard<std::mutex> hold (s.lock);
    if (window == 0 || ! s.connect())
        return false;
    auto* c = s.session.get();
    const auto w = (xcb_window_t)window;
    const auto o = (xcb_window_t)owner;
    // Format 32 with a count of 1 reads four bytes from &o, hence the copy into a 32-bit
    // xcb_window_t. Deleting a mark that is not there is no error.
    const auto cookie = owner != 0 ? xcb_change_property_checked (c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &o)
                                   : xcb_delete_property_checked (c, w, XCB_ATOM_WM_TRANSIENT_FOR);
    auto* error = xcb_request_check (c, cookie);
    const bool ok = error == nullptr;
    std::free (error);
    return ok;
}

std::uintptr_t readNativeTransientFor (std::uintptr_t window)
{
    auto& s = titles();
    const std::lock_guard<std::mutex> hold (s.lock);
    if (window == 0 || ! s.connect())
        return 0;
    const auto items = s.session.property ((xcb_window_t)window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    return items.empty() ? 0 : (std::uintptr_t)items[0];
}
} // namespace rvl::platform
