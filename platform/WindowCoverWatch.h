#pragma once

#include <cstdint>
#include <memory>

namespace rvl::platform
{
/** Whether top-level windows, named by their X window ids (a JUCE peer's native handle),
    are fully covered by other windows, from the visibility notices the X server sends on a
    connection of this object's own. Asking for a window the first time starts watching it
    (one round trip; every change after that ask is seen); later asks only read the notices
    already sent, so they never wait for the server. A window counts as uncovered until the server says
    otherwise: one already covered when first asked for counts as covered from its next
    change of visibility (a restack, move, map or uncovering). Under a compositing manager
    the server reports every window uncovered. Without a display nothing is covered.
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
