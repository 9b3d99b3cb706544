/*
 * Holds one xcb connection with the root window of its screen, and turns request and reply pairs
 * into plain atoms, vectors and flags. ensureConnected has to succeed before any query, because
 * the queries use the connection without checking it. Replies are heap memory that the receiver
 * must free; a request that fails gives a null reply, which reads as empty, false or
 * XCB_ATOM_NONE.
 */
#include "platform/XcbSession.h"

#include <cstdlib>
#include <cstring>

namespace rvl::platform
{
XcbSession::~XcbSession() { disconnect(); }

void XcbSession::disconnect()
{
    if (connection != nullptr)
        xcb_disconnect (connection);
    connection = nullptr;
    root = 0;
}

bool XcbSession::ensureConnected (bool& connected)
{
    connected = false;
    if (connection != nullptr && xcb_connection_has_error (connection) == 0)
        return true;
    // Frees a broken connection before its pointer is overwritten; root goes with it.
    disconnect();
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;
    int screenNumber = 0;
    connection = xcb_connect (display, &screenNumber);
    // xcb_connect reports failure through an error object rather than null, and that object still
    // has to be released by disconnect.
    if (xcb_connection_has_error (connection) != 0)
    {
        disconnect();
        return false;
    }
    // The screen number comes from the display name: ":0.1" gives 1, so the loop steps once, to
    // the second screen.
    auto screens = xcb_setup_roots_iterator (xcb_get_setup (connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next (&screens);
    root = screens.data != nullptr ? screens.data->root : 0;
    if (root == 0)
    {
        disconnect();
        return false;
    }
    connected = true;
    return true;
}

xcb_atom_t XcbSession::atom (const char* name)
{
    auto* reply = xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 1, (std::uint16_t)std::strlen (name), name), nullptr);
    const auto result = reply != nullptr ? reply->atom : (xcb_atom_t)XCB_ATOM_NONE;
    std::free (reply);
    return result;
}

namespace
{
// Takes over the reply and frees it. A missing property has format 0 and gives no items.
std::vector<std::uint32_t> itemsOf (xcb_get_property_reply_t* reply)
{
    std::vector<std::uint32_t> items;
    if (reply != nullptr && reply->format == 32)
    {
        const auto* data = static_cast<const std::uint32_t*> (xcb_get_property_value (reply));
        // The length is in bytes: 12 bytes make 3 items.
        items.assign (data, data + xcb_get_property_value_length (reply) / 4);
    }
    std::free (reply);
    return items;
}
} // namespace

std::vector<std::uint32_t> XcbSession::property (xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t maxItems)
{
    if (name == XCB_ATOM_NONE)
        return {};
    return itemsOf (xcb_get_property_reply (connection, xcb_get_property (connection, 0, window, name, type, 0, maxItems), nullptr));
}

std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> XcbSession::properties (xcb_window_t window, xcb_atom_t firstName,
                                                                                          xcb_atom_t firstType, xcb_atom_t secondName,
                                                                                          xcb_atom_t secondType, std::uint32_t maxItems)
{
    // One unknown name must not cost the other property its answer, so each is asked alone.
    if (firstName == XCB_ATOM_NONE || secondName == XCB_ATOM_NONE)
        return { property (window, firstName, firstType, maxItems), property (window, secondName, secondType, maxItems) };
    // Both requests are sent before the first reply is awaited.
    const auto first = xcb_get_property (connection, 0, window, firstName, firstType, 0, maxItems);
    const auto second = xcb_get_property (connection, 0, window, secondName, secondType, 0, maxItems);
    auto firstItems = itemsOf (xcb_get_property_reply (connection, first, nullptr));
    return { std::move (firstItems), itemsOf (xcb_get_property_reply (connection, second, nullptr)) };
}

bool XcbSession::exists (xcb_window_t window)
{
    auto* reply = xcb_get_window_attributes_reply (connection, xcb_get_window_attributes (connection, window), nullptr);
    const bool found = reply != nullptr;
    std::free (reply);
    return found;
}

bool XcbSession::isViewable (xcb_window_t window)
{
    auto* reply = xcb_get_window_attributes_reply (connection, xcb_get_window_attributes (connection, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped.
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free (reply);
    return viewable;
}
} // namespace rvl::platform
