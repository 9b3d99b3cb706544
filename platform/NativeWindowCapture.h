#pragma once

#include <cstdint>
#include <vector>

namespace rvl::platform
{
/** The pixels of one X window, red, green and blue per pixel, rows top-down. */
struct CapturedPixels
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // width x height x 3; empty when the capture failed

    bool isEmpty() const noexcept { return rgb.empty(); }
};

/** What the server holds of a window's client area now (GetImage), on a connection of its
    own, so a window that has gone is an error reply and never a process-wide X error. X11
    keeps no pixels of a covered part of a window: the window must be mapped and unobscured.
    Empty without a display, for a window of no size, or when the server refuses (unmapped,
    not 24 or 32 bits deep). [one thread at a time] */
CapturedPixels captureWindowPixels (std::uintptr_t window);
} // namespace rvl::platform
