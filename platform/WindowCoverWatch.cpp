#include "platform/WindowCoverWatch.h"

#include "platform/XcbSession.h"

#include <cstdlib>
#include <unordered_map>

// Implementation notes: the server works out visibility itself (VisibilityNotify), with
// frames, override-redirect menus and shapes counted; a stacking-order walk would have to
// redo that and would call windows covered that a compositor still shows. Events arrive on
// our own connection, so the framework's event loop never sees them, and a window that has
// gone is an error event here, never a process-wide X error.

namespace rvl::platform
{
struct WindowCoverWatch::Native
{
    XcbSession session;
    std::unordered_map<xcb_window_t, bool> covered; // watched windows: fully obscured

    void readNotices()
    {
        auto* c = session.get();
        while (auto* event = xcb_poll_for_event (c))
        {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_VISIBILITY_NOTIFY)
            {
                const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*> (event);
                if (auto found = covered.find (v->window); found != covered.end())
                    found->second = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
            }
            else if (type == XCB_DESTROY_NOTIFY)
            {
                covered.erase (reinterpret_cast<const xcb_destroy_notify_event_t*> (event)->window);
            }
            std::free (event);
        }
    }

    void watch (xcb_window_t window)
    {
        // Our own event mask on the window: each client selects its own, so the framework's
        // selection stays as it was. One round trip, so every change after this call is seen;
        // a window that is not there keeps its entry (never covered) and costs no more asks.
        const std::uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free (xcb_request_check (session.get(), xcb_change_window_attributes_checked (session.get(), window, XCB_CW_EVENT_MASK, &mask)));
        covered.emplace (window, false);
    }
};

WindowCoverWatch::WindowCoverWatch()
    : native (std::make_unique<Native>())
{
}

WindowCoverWatch::~WindowCoverWatch() = default;

bool WindowCoverWatch::isFullyCovered (std::uintptr_t window)
{
    bool connected = false;
    if (window == 0 || window > 0xffffffffu || ! native->session.ensureConnected (connected))
        return false;
    if (connected)
        native->covered.clear();
    native->readNotices();
    const auto id = (xcb_window_t)window;
    const auto found = native->covered.find (id);
    if (found != native->covered.end())
        return found->second;
    // Windows the server destroyed leave by their notice; the rest are few (one per peer).
    if (native->covered.size() >= 256)
        native->covered.clear();
    native->watch (id);
    return false;
}
} // namespace rvl::platform
