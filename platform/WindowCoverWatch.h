#pragma once

#include <cstdint>
#include <memory>

namespace rvl::platform
{
/** Whether a top-level window can be seen at all. */
struct WindowSight
{
    bool minimised = false; // iconic (WM_STATE) or hidden (_NET_WM_STATE_HIDDEN)
    bool covered = false; // not minimised, and the windows stacked above it cover all of it
};

/** Whether a top-level window, named by its X window id (a JUCE peer's native handle), is
    minimised or fully covered by other windows: the mapped windows stacked above its frame,
    together, cover every pixel of it that lies on the screen. Asked on a connection of this
    object's own, which also hears the server's notices of whatever can change the answer
    (a window mapped, unmapped, moved, restacked or gone on the screen; the window's own
    state): the server is asked again only after such a notice, and once a second besides.
    Between them an answer costs one read of the notices that does not wait. A window that
    has gone, one not on the screen yet, or no display: neither. [one thread at a time] */
class WindowCoverWatch
{
public:
    WindowCoverWatch();
    ~WindowCoverWatch();

    WindowSight look (std::uintptr_t window);
    bool isFullyCovered (std::uintptr_t window) { return look (window).covered; }

    /** How many times this watch asked the server (one wait for each). */
    int getAskCount() const noexcept;

    WindowCoverWatch (const WindowCoverWatch&) = delete;
    WindowCoverWatch& operator= (const WindowCoverWatch&) = delete;

    struct Native;

private:
    std::unique_ptr<Native> native;
};
} // namespace rvl::platform
