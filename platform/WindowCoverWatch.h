#pragma once

#include <cstdint>
#include <memory>

namespace rvl::platform
{
/** Whether a top-level window, named by its X window id (a JUCE peer's native handle), is
    fully covered by other windows: the mapped windows stacked above its frame, together,
    cover every pixel of it that lies on the screen. Asked on a connection of this object's
    own (a few pipelined requests, so a caller asks a few times a second, never every
    frame). A window that has gone, one not on the screen yet, or no display: false.
    [one thread at a time] */
class WindowCoverWatch
{
public:
    WindowCoverWatch();
    ~WindowCoverWatch();

    bool isFullyCovered (std::uintptr_t window);

    WindowCoverWatch (const WindowCoverWatch&) = delete;
    WindowCoverWatch& operator= (const WindowCoverWatch&) = delete;

    struct Native;

private:
    std::unique_ptr<Native> native;
};
} // namespace rvl::platform
