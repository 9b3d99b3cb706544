/*
 * Copies a window's pixels from the X server into a packed RGB buffer. captureWindowPixels opens a
 * session, asks for the window's size, fetches an image of that size and converts it only if its
 * layout is the one the loop understands. Every failure on the way returns the same empty result.
 */
#include "platform/NativeWindowCapture.h"

#include "platform/XcbSession.h"

#include <cstdlib>

namespace rvl::platform
{
namespace
{
/** Bits per pixel of the server's pixmap format for a depth; 0 when it has none. */
int bitsPerPixel (xcb_connection_t* connection, std::uint8_t depth)
{
    const auto* setup = xcb_get_setup (connection);
    for (auto formats = xcb_setup_pixmap_formats_iterator (setup); formats.rem > 0; xcb_format_next (&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    return 0;
}
} // namespace

CapturedPixels captureWindowPixels (std::uintptr_t window)
{
    CapturedPixels pixels;
    XcbSession session;
    bool connected = false;
    if (window == 0 || ! session.ensureConnected (connected))
        return pixels;
    auto* connection = session.get();
    const auto id = (xcb_window_t)window;

    auto* geometry = xcb_get_geometry_reply (connection, xcb_get_geometry (connection, id), nullptr);
    if (geometry == nullptr)
        return pixels;
    // The size is copied out because the reply is heap memory that the caller must free.
    const int width = geometry->width, height = geometry->height;
    std::free (geometry);
    if (width <= 0 || height <= 0)
        return pixels;

    // The size may be out of date by now: if the window has shrunk since, the server refuses a
    // rectangle reaching outside it and the result stays empty.
    auto* image = xcb_get_image_reply (connection,
                                       xcb_get_image (connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, (std::uint16_t)width,
                                                      (std::uint16_t)height, ~0u),
                                       nullptr);
    if (image == nullptr)
        return pixels;

    // 24 and 32-bit visuals store a pixel as four bytes, blue first on a little-endian server.
    const auto* data = xcb_get_image_data (image);
    const auto length = (size_t)xcb_get_image_data_length (image);
    // The length test keeps the loop inside the reply: 100 x 50 pixels need at least 20000 bytes.
    // It also makes the stride at least four bytes per pixel.
    const bool usable = (image->depth == 24 || image->depth == 32) && bitsPerPixel (connection, image->depth) == 32
                        && xcb_get_setup (connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST
                        && length >= (size_t)width * (size_t)height * 4u;
    if (usable)
    {
        // Rows are padded to the scanline unit, which is 32 bits for 32-bit pixels.
        const size_t stride = length / (size_t)height;
        pixels.width = width;
        pixels.height = height;
        pixels.rgb.resize ((size_t)width * (size_t)height * 3u);
        for (int y = 0; y < height; ++y)
        {
            // Source rows advance by the stride, output rows by exactly three bytes per pixel.
            const auto* row = data + (size_t)y * stride;
            auto* out = pixels.rgb.data() + (size_t)y * (size_t)width * 3u;
            for (int x = 0; x < width; ++x)
            {
                // Reverses the colour order and drops the fourth byte: 10, 20, 30, 0 becomes 30,
                // 20, 10.
                out[3 * x] = row[4 * x + 2];
                out[3 * x + 1] = row[4 * x + 1];
                out[3 * x + 2] = row[4 * x];
            }
        }
    }
    std::free (image);
    return pixels;
}
} // namespace rvl::platform
