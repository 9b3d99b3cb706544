/*
 * Shows a small window painted in two known colours and compares what the X server holds for it
 * with what was painted. Mapping, painting and unmapping reach the server some time after the
 * calls that ask for them, so the test pumps messages until the capture shows each change. An
 * empty capture is the answer for a window id that names nothing and for a window that is hidden.
 */
#include "platform/NativeWindowCapture.h"
#include "platform/X11Display.h"
#include "tests/support/EngineTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace rvl
{
TEST (NativeWindowCapture, readsTheServersPixelsOfAShownWindowAndNothingOfAHiddenOne)
{
    juce::ScopedJuceInitialiser_GUI gui;
    if (! platform::prepareXDisplayForWindows())
        GTEST_SKIP() << "no X display; scripts/run-tests gives one";
    EXPECT_TRUE (platform::captureWindowPixels (0).isEmpty());
    EXPECT_TRUE (platform::captureWindowPixels (0x1fffffff).isEmpty()) << "no such window";

    struct Painted : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff102030));
            g.setColour (juce::Colour (0xffc08040));
            // One pixel of a second colour with three different channel values, so that swapped
            // channels or a shifted row would show.
            g.fillRect (10, 20, 1, 1);
        }
    } window;
    window.setOpaque (true);
    window.setBounds (50, 50, 120, 80);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    const auto handle = (std::uintptr_t)window.getPeer()->getNativeHandle();
    const auto scale = window.getPeer()->getPlatformScaleFactor();
    // A mapped window may not be painted yet, so a capture that is merely not empty is not enough.
    // 0x10 is the red byte of the background colour.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      const auto pixels = platform::captureWindowPixels (handle);
                                      return ! pixels.isEmpty() && pixels.rgb[0] == 0x10;
                                  },
                                  5000));
    const auto pixels = platform::captureWindowPixels (handle);
    ASSERT_EQ (pixels.width, (int)std::lround (120 * scale));
    ASSERT_EQ (pixels.height, (int)std::lround (80 * scale));
    ASSERT_EQ (pixels.rgb.size(), (size_t)(pixels.width * pixels.height * 3));
    const auto at = [&] (int x, int y)
    {
        // Rows follow each other without padding, three bytes to a pixel. At scale 1 the point
        // (10, 20) starts at byte (20 * 120 + 10) * 3 = 7230.
        const auto* p = pixels.rgb.data() + ((size_t)y * (size_t)pixels.width + (size_t)x) * 3u;
        return juce::Colour (p[0], p[1], p[2]);
    };
    EXPECT_EQ (at (0, 0), juce::Colour (0xff102030));
    EXPECT_EQ (at ((int)(10 * scale), (int)(20 * scale)), juce::Colour (0xffc08040)) << "red, green and blue in their places";

    window.setVisible (false);
    // Hiding keeps the peer and its native window, so the handle still names a window, only one
    // that is not mapped.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return platform::captureWindowPixels (handle).isEmpty();
                                  },
                                  5000))
        << "an unmapped window has no pixels on the server";
}
} // namespace rvl
