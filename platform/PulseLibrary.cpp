// The sound server's client library, opened on first use instead of linked: linking it
// loads its D-Bus, systemd, libsndfile and X11 trees into every process at start-up, a
// scanner child of a scan too. With no library installed every call answers as a server
// that cannot be reached (a null object, 0).
#include "platform/LibraryForwards.h"

#include <pulse/pulseaudio.h>

#include <type_traits>

namespace
{
// Hands out the one library handle that the forwards below and pa_strerror look their functions up
// in. The library is opened by whichever forwarded call comes first, so a process that makes none
// of these calls does not load it.
void* pulseLibrary()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // its result is kept, so a failed open is not tried again until the process restarts. Nothing
    // here closes the handle, which keeps function addresses taken from it usable. The name
    // carries the ABI number because that is the file a runtime package installs; the plain
    // libpulse.so usually comes with the development files.
    static void* const library = rvl::platform::openLibraryForLife ("libpulse.so.0");
    return library;
}

// Makes the neutral answer for a result type: a null pointer for objects and operations, 0 for
// numbers, the zero enumerator for states. For a context or stream state that zero means
// unconnected, so a test for READY fails as it should. An int 0 is less clear, since
// pa_context_connect and pa_stream_write also return 0 on success; callers have to stop at the
// null object before they trust such a result.
template <typename R>
R unavailable()
{
    // For void the return statement is discarded at compile time, which lets the same template
    // serve functions such as pa_context_unref that have no result.
    if constexpr (! std::is_void_v<R>)
        return R {};
}
} // namespace

// Fixes the handle source for the table below. The parameter list and the argument list each come
// wrapped in parentheses, because the preprocessor would otherwise split them at their commas: (m,
// channels, def) has to arrive as one macro argument, not three.
#define RVL_PULSE_FORWARD(result, name, parameters, arguments) RVL_LIBRARY_FORWARD (pulseLibrary, result, name, parameters, arguments)

// One row per client function: result, name, the parameters as pulseaudio.h declares them, then
// the same names again in call order. As the library is not linked, a function that the program
// starts to use needs a row here, or the link ends with an undefined symbol. The order of rows has
// no meaning. Functions that fill a caller's structure, such as pa_channel_map_init_auto, return a
// pointer that is null when nothing was filled in.
RVL_PULSE_FORWARD (pa_channel_map*, pa_channel_map_init_auto, (pa_channel_map * m, unsigned channels, pa_channel_map_def_t def), (m, channels, def))
RVL_PULSE_FORWARD (const char*, pa_channel_position_to_pretty_string, (pa_channel_position_t pos), (pos))
RVL_PULSE_FORWARD (pa_operation*, pa_context_get_server_info, (pa_context * c, pa_server_info_cb_t cb, void* userdata), (c, cb, userdata))
RVL_PULSE_FORWARD (pa_operation*, pa_context_get_source_info_list, (pa_context * c, pa_source_info_cb_t cb, void* userdata), (c, cb, userdata))
RVL_PULSE_FORWARD (pa_operation*, pa_stream_flush, (pa_stream * s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata))
RVL_PULSE_FORWARD (void, pa_stream_set_write_callback, (pa_stream * p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata))
RVL_PULSE_FORWARD (pa_channel_map*, pa_channel_map_init_stereo, (pa_channel_map * m), (m))
RVL_PULSE_FORWARD (int, pa_context_connect, (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api), (c, server, flags, api))
RVL_PULSE_FORWARD (void, pa_context_disconnect, (pa_context * c), (c))
RVL_PULSE_FORWARD (int, pa_context_errno, (const pa_context* c), (c))
RVL_PULSE_FORWARD (pa_operation*, pa_context_get_sink_info_by_name, (pa_context * c, const char* name, pa_sink_info_cb_t cb, void* userdata), (c, name, cb, userdata))
RVL_PULSE_FORWARD (pa_operation*, pa_context_get_sink_info_list, (pa_context * c, pa_sink_info_cb_t cb, void* userdata), (c, cb, userdata))
RVL_PULSE_FORWARD (pa_operation*, pa_context_get_sink_input_info, (pa_context * c, uint32_t idx, pa_sink_input_info_cb_t cb, void* userdata), (c, idx, cb, userdata))
RVL_PULSE_FORWARD (pa_operation*, pa_context_get_sink_input_info_list, (pa_context * c, pa_sink_input_info_cb_t cb, void* userdata), (c, cb, userdata))
RVL_PULSE_FORWARD (pa_context_state_t, pa_context_get_state, (const pa_context* c), (c))
RVL_PULSE_FORWARD (pa_context*, pa_context_new_with_proplist, (pa_mainloop_api * mainloop, const char* name, const pa_proplist* proplist), (mainloop, name, proplist))
RVL_PULSE_FORWARD (void, pa_context_set_subscribe_callback, (pa_context * c, pa_context_subscribe_cb_t cb, void* userdata), (c, cb, userdata))
RVL_PULSE_FORWARD (pa_operation*, pa_context_subscribe, (pa_context * c, pa_subscription_mask_t m, pa_context_success_cb_t cb, void* userdata), (c, m, cb, userdata))
RVL_PULSE_FORWARD (void, pa_context_unref, (pa_context * c), (c))
RVL_PULSE_FORWARD (pa_volume_t, pa_cvolume_max, (const pa_cvolume* a), (a))
RVL_PULSE_FORWARD (int, pa_cvolume_valid, (const pa_cvolume* v), (v))
RVL_PULSE_FORWARD (int, pa_mainloop_dispatch, (pa_mainloop * m), (m))
RVL_PULSE_FORWARD (void, pa_mainloop_free, (pa_mainloop * m), (m))
RVL_PULSE_FORWARD (pa_mainloop_api*, pa_mainloop_get_api, (pa_mainloop * m), (m))
RVL_PULSE_FORWARD (int, pa_mainloop_iterate, (pa_mainloop * m, int block, int* retval), (m, block, retval))
RVL_PULSE_FORWARD (pa_mainloop*, pa_mainloop_new, (), ())
RVL_PULSE_FORWARD (int, pa_mainloop_poll, (pa_mainloop * m), (m))
RVL_PULSE_FORWARD (int, pa_mainloop_prepare, (pa_mainloop * m, int timeout), (m, timeout))
RVL_PULSE_FORWARD (void, pa_operation_cancel, (pa_operation * o), (o))
RVL_PULSE_FORWARD (pa_operation_state_t, pa_operation_get_state, (const pa_operation* o), (o))
RVL_PULSE_FORWARD (void, pa_operation_unref, (pa_operation * o), (o))
RVL_PULSE_FORWARD (void, pa_proplist_free, (pa_proplist * p), (p))
RVL_PULSE_FORWARD (const char*, pa_proplist_gets, (const pa_proplist* p, const char* key), (p, key))
RVL_PULSE_FORWARD (pa_proplist*, pa_proplist_new, (), ())
RVL_PULSE_FORWARD (int, pa_proplist_sets, (pa_proplist * p, const char* key, const char* value), (p, key, value))
RVL_PULSE_FORWARD (int, pa_stream_connect_playback, (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync_stream), (s, dev, attr, flags, volume, sync_stream))
RVL_PULSE_FORWARD (int, pa_stream_connect_record, (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags), (s, dev, attr, flags))
RVL_PULSE_FORWARD (pa_operation*, pa_stream_cork, (pa_stream * s, int b, pa_stream_success_cb_t cb, void* userdata), (s, b, cb, userdata))
RVL_PULSE_FORWARD (int, pa_stream_disconnect, (pa_stream * s), (s))
RVL_PULSE_FORWARD (int, pa_stream_drop, (pa_stream * p), (p))
RVL_PULSE_FORWARD (const pa_buffer_attr*, pa_stream_get_buffer_attr, (pa_stream * s), (s))
RVL_PULSE_FORWARD (pa_stream_state_t, pa_stream_get_state, (const pa_stream* p), (p))
RVL_PULSE_FORWARD (pa_stream*, pa_stream_new, (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map), (c, name, ss, map))
RVL_PULSE_FORWARD (pa_stream*, pa_stream_new_with_proplist, (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map, pa_proplist* p), (c, name, ss, map, p))
RVL_PULSE_FORWARD (int, pa_stream_peek, (pa_stream * p, const void** data, size_t* nbytes), (p, data, nbytes))
RVL_PULSE_FORWARD (size_t, pa_stream_readable_size, (const pa_stream* p), (p))
RVL_PULSE_FORWARD (pa_operation*, pa_stream_set_buffer_attr, (pa_stream * s, const pa_buffer_attr* attr, pa_stream_success_cb_t cb, void* userdata), (s, attr, cb, userdata))
RVL_PULSE_FORWARD (int, pa_stream_set_monitor_stream, (pa_stream * s, uint32_t sink_input_idx), (s, sink_input_idx))
RVL_PULSE_FORWARD (void, pa_stream_set_overflow_callback, (pa_stream * p, pa_stream_notify_cb_t cb, void* userdata), (p, cb, userdata))
RVL_PULSE_FORWARD (void, pa_stream_set_underflow_callback, (pa_stream * p, pa_stream_notify_cb_t cb, void* userdata), (p, cb, userdata))
RVL_PULSE_FORWARD (void, pa_stream_set_read_callback, (pa_stream * p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata))
RVL_PULSE_FORWARD (void, pa_stream_unref, (pa_stream * s), (s))
RVL_PULSE_FORWARD (pa_operation*, pa_stream_update_sample_rate, (pa_stream * s, uint32_t rate, pa_stream_success_cb_t cb, void* userdata), (s, rate, cb, userdata))
RVL_PULSE_FORWARD (size_t, pa_stream_writable_size, (const pa_stream* p), (p))
RVL_PULSE_FORWARD (int, pa_stream_write, (pa_stream * p, const void* data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset, pa_seek_mode_t seek), (p, data, nbytes, free_cb, offset, seek))
RVL_PULSE_FORWARD (double, pa_sw_volume_to_linear, (pa_volume_t v), (v))

extern "C" const char* pa_strerror (int error)
{
    // Written out instead of using a row above, because the neutral answer for const char* is null
    // and this result is meant to be shown or logged as text. The address is looked up on the
    // first call and kept; decltype takes the pointer type from the header's own declaration, so
    // the cast follows the real signature.
    static const auto call = reinterpret_cast<decltype (&::pa_strerror)> (rvl::platform::librarySymbol (pulseLibrary(), "pa_strerror"));
    // Covers a missing library and a library without this symbol alike. The fallback is a string
    // literal, so it stays valid for the whole process and must not be freed.
    return call != nullptr ? call (error) : "the sound server's client library is not installed";
}
