#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace rvl::platform
{
/** A rectangle on the screen in physical pixels. */
struct NativeRect
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator== (const NativeRect& o) const noexcept
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!= (const NativeRect& o) const noexcept { return ! (*this == o); }
};

/** What the X server and its window manager say about one top-level window, named by its
    X window id (a JUCE peer's native handle), on a connection of this object's own, so a
    window that has gone is an error reply and never a process-wide X error. Without a
    display every query fails. [one thread at a time] */
class NativeWindowGeometry
{
public:
    NativeWindowGeometry();
    ~NativeWindowGeometry();

    /** Whether the id names a window on the server. */
    bool exists (std::uintptr_t window);
    /** Mapped and viewable. */
    bool isViewable (std::uintptr_t window);
    /** Put in a frame by a window manager: its parent is not the root. The frame's extents
        can be told before the window is put in it. */
    bool isFramed (std::uintptr_t window);
    /** Iconic (WM_STATE) or hidden (_NET_WM_STATE_HIDDEN). */
    bool isMinimised (std::uintptr_t window);
    /** Maximised both ways (_NET_WM_STATE_MAXIMIZED_HORZ and _VERT). */
    bool isMaximised (std::uintptr_t window);
    /** The window alone, without any frame, in root coordinates. */
    std::optional<NativeRect> clientRect (std::uintptr_t window);
    /** The window with the frame the window manager put round it (_NET_FRAME_EXTENTS), in
        root coordinates. */
    std::optional<NativeRect> frameRect (std::uintptr_t window);
    /** Tells the window where the server has it now, as a window manager does after moving
        its frame; some move a frame without telling the window. false when not sent. */
    bool announceGeometry (std::uintptr_t window);
    /** Asks the window manager to maximise the window both ways, or to restore it. */
    bool requestMaximised (std::uintptr_t window, bool maximised);
    /** Asks for a new client size without a move, raise or focus change; false when the
        server refused the request. */
    bool resizeClient (std::uintptr_t window, int width, int height);
    /** How many windows lie below the window, at any depth (the server's window tree); 0
        for a window that has gone. */
    int countDescendants (std::uintptr_t window);

    NativeWindowGeometry (const NativeWindowGeometry&) = delete;
    NativeWindowGeometry& operator= (const NativeWindowGeometry&) = delete;

    struct Native;

private:
    std::unique_ptr<Native> native;
};
} // namespace rvl::platform
