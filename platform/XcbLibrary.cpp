// The X protocol library, opened with the first connection instead of linked (the window
// lists, geometry and capture use it; a scanner child does not). With no library
// installed a connection fails at once: xcb_connect gives none and
// xcb_connection_has_error reports it, and every other call returns nothing.
#include "platform/LibraryForwards.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <type_traits>

namespace
{
// Gives the one libxcb handle that the forwards below share, opened by whichever of them is called
// first. They are handed this function and not a ready handle, so the opening waits until a call
// needs it, and a process that makes no xcb call does not load the library through here.
void* xcbLibrary()
{
    // A function-local static is set once, even when two threads make their first call at the same
    // moment. A null handle is kept just like a good one: a failed opening is not tried again, so
    // a library installed while the program runs counts only after a restart.
    static void* const library = rvl::platform::openLibraryForLife ("libxcb.so.1");
    return library;
}

template <typename R>
R unavailable()
{
    // For void the return statement is discarded at compile time and the function simply ends, so
    // one template serves calls with a result and calls without, such as xcb_disconnect and
    // xcb_flush alike.
    if constexpr (! std::is_void_v<R>)
        return R {};
}
} // namespace

// Written out by hand because its fallback has to differ from the value-initialised one: 0 is how
// this call says that a connection is healthy. With no library, xcb_connect gives null and this
// gives XCB_CONN_ERROR, which is not 0, so XcbSession::ensureConnected takes its failure path and
// sends no request. Moving this function into the table below would make a null connection pass
// for a working one.
extern "C" int xcb_connection_has_error (xcb_connection_t* c)
{
    // The name inside decltype is this very function, but only its type is used, so nothing calls
    // itself. Taking the type from the declaration in xcb.h keeps the pointer in step with the
    // header. The real address comes from the lookup by name in the opened library, made once and
    // then kept for later calls.
    static const auto call = reinterpret_cast<decltype (&::xcb_connection_has_error)> (rvl::platform::librarySymbol (xcbLibrary(), "xcb_connection_has_error"));
    // A null pointer here means that the symbol could not be had, and the connection passed in is
    // then not looked at.
    return call != nullptr ? call (c) : XCB_CONN_ERROR;
}

// Each entry gives the function that supplies the handle, the return type, the xcb name, the
// parameter list and the same parameters again as call arguments. The two lists stand in
// parentheses so that their commas do not split them into more macro arguments. Their order must
// agree: two neighbours of one type, such as width and height in xcb_get_image, would swap without
// a compiler error. The signatures have to match the xcb headers, which declare the same C names.
// A program not linked with libxcb that starts to use another xcb function needs an entry for it
// here, or linking fails.
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_change_window_attributes, (xcb_connection_t * c, xcb_window_t window, uint32_t value_mask, const void* value_list), (c, window, value_mask, value_list))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_change_property, (xcb_connection_t * c, uint8_t mode, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t data_len, const void* data), (c, mode, window, property, type, format, data_len, data))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_change_property_checked, (xcb_connection_t * c, uint8_t mode, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t data_len, const void* data), (c, mode, window, property, type, format, data_len, data))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_configure_window, (xcb_connection_t * c, xcb_window_t window, uint16_t value_mask, const void* value_list), (c, window, value_mask, value_list))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_configure_window_checked, (xcb_connection_t * c, xcb_window_t window, uint16_t value_mask, const void* value_list), (c, window, value_mask, value_list))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_connection_t*, xcb_connect, (const char* displayname, int* screenp), (displayname, screenp))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_create_window, (xcb_connection_t * c, uint8_t depth, xcb_window_t wid, xcb_window_t parent, int16_t x, int16_t y, uint16_t width, uint16_t height, uint16_t border_width, uint16_t _class, xcb_visualid_t visual, uint32_t value_mask, const void* value_list), (c, depth, wid, parent, x, y, width, height, border_width, _class, visual, value_mask, value_list))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_delete_property_checked, (xcb_connection_t * c, xcb_window_t window, xcb_atom_t property), (c, window, property))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_destroy_window, (xcb_connection_t * c, xcb_window_t window), (c, window))
RVL_LIBRARY_FORWARD (xcbLibrary, void, xcb_disconnect, (xcb_connection_t * c), (c))
RVL_LIBRARY_FORWARD (xcbLibrary, int, xcb_flush, (xcb_connection_t * c), (c))
RVL_LIBRARY_FORWARD (xcbLibrary, void, xcb_format_next, (xcb_format_iterator_t * i), (i))
RVL_LIBRARY_FORWARD (xcbLibrary, uint32_t, xcb_generate_id, (xcb_connection_t * c), (c))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_geometry_cookie_t, xcb_get_geometry, (xcb_connection_t * c, xcb_drawable_t drawable), (c, drawable))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_geometry_reply_t*, xcb_get_geometry_reply, (xcb_connection_t * c, xcb_get_geometry_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_image_cookie_t, xcb_get_image, (xcb_connection_t * c, uint8_t format, xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t plane_mask), (c, format, drawable, x, y, width, height, plane_mask))
RVL_LIBRARY_FORWARD (xcbLibrary, uint8_t*, xcb_get_image_data, (const xcb_get_image_reply_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, int, xcb_get_image_data_length, (const xcb_get_image_reply_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_image_reply_t*, xcb_get_image_reply, (xcb_connection_t * c, xcb_get_image_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_input_focus_cookie_t, xcb_get_input_focus, (xcb_connection_t * c), (c))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_input_focus_reply_t*, xcb_get_input_focus_reply, (xcb_connection_t * c, xcb_get_input_focus_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_property_cookie_t, xcb_get_property, (xcb_connection_t * c, uint8_t _delete, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t long_offset, uint32_t long_length), (c, _delete, window, property, type, long_offset, long_length))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_property_reply_t*, xcb_get_property_reply, (xcb_connection_t * c, xcb_get_property_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, void*, xcb_get_property_value, (const xcb_get_property_reply_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, int, xcb_get_property_value_length, (const xcb_get_property_reply_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, const struct xcb_setup_t*, xcb_get_setup, (xcb_connection_t * c), (c))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_window_attributes_cookie_t, xcb_get_window_attributes, (xcb_connection_t * c, xcb_window_t window), (c, window))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_get_window_attributes_reply_t*, xcb_get_window_attributes_reply, (xcb_connection_t * c, xcb_get_window_attributes_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_intern_atom_cookie_t, xcb_intern_atom, (xcb_connection_t * c, uint8_t only_if_exists, uint16_t name_len, const char* name), (c, only_if_exists, name_len, name))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_intern_atom_reply_t*, xcb_intern_atom_reply, (xcb_connection_t * c, xcb_intern_atom_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_map_window, (xcb_connection_t * c, xcb_window_t window), (c, window))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_generic_event_t*, xcb_poll_for_event, (xcb_connection_t * c), (c))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_query_tree_cookie_t, xcb_query_tree, (xcb_connection_t * c, xcb_window_t window), (c, window))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_window_t*, xcb_query_tree_children, (const xcb_query_tree_reply_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, int, xcb_query_tree_children_length, (const xcb_query_tree_reply_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_query_tree_reply_t*, xcb_query_tree_reply, (xcb_connection_t * c, xcb_query_tree_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_generic_error_t*, xcb_request_check, (xcb_connection_t * c, xcb_void_cookie_t cookie), (c, cookie))
RVL_LIBRARY_FORWARD (xcbLibrary, void, xcb_screen_next, (xcb_screen_iterator_t * i), (i))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_send_event_checked, (xcb_connection_t * c, uint8_t propagate, xcb_window_t destination, uint32_t event_mask, const char* event), (c, propagate, destination, event_mask, event))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_format_iterator_t, xcb_setup_pixmap_formats_iterator, (const xcb_setup_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_screen_iterator_t, xcb_setup_roots_iterator, (const xcb_setup_t* R), (R))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_translate_coordinates_cookie_t, xcb_translate_coordinates, (xcb_connection_t * c, xcb_window_t src_window, xcb_window_t dst_window, int16_t src_x, int16_t src_y), (c, src_window, dst_window, src_x, src_y))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_translate_coordinates_reply_t*, xcb_translate_coordinates_reply, (xcb_connection_t * c, xcb_translate_coordinates_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))
RVL_LIBRARY_FORWARD (xcbLibrary, xcb_void_cookie_t, xcb_unmap_window, (xcb_connection_t * c, xcb_window_t window), (c, window))
