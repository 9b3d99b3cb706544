#include "platform/NativeWindowGeometry.h"
#include "platform/X11Display.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace rvl
{
TEST (NativeWindowGeometry, aWindowThatIsNotThereAnswersNoWithoutEndingTheProcess)
{
    platform::NativeWindowGeometry geometry;
    // 0 is never a window; a resource id with no client bits set is none on any server.
    for (const std::uintptr_t window : { std::uintptr_t { 0 }, std::uintptr_t { 0x1fffffff } })
    {
        SCOPED_TRACE (window);
        EXPECT_FALSE (geometry.exists (window));
        EXPECT_FALSE (geometry.isViewable (window));
        EXPECT_FALSE (geometry.isMinimised (window));
        EXPECT_FALSE (geometry.isMaximised (window));
        EXPECT_FALSE (geometry.clientRect (window).has_value());
        EXPECT_FALSE (geometry.frameRect (window).has_value());
        EXPECT_FALSE (geometry.resizeClient (window, 100, 100));
        EXPECT_FALSE (geometry.announceGeometry (window));
        EXPECT_FALSE (geometry.requestMaximised (window, true));
    }
}

TEST (NativeWindowGeometry, aManagedWindowIsMaximisedAndRestoredAndKnowsItsPlaceInsideItsFrame)
{
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE (platform::prepareXDisplayForWindows());

    juce::Component window;
    window.setBounds (100, 100, 400, 300);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable
                         | juce::ComponentPeer::windowHasMaximiseButton);
    window.setVisible (true);
    const auto handle = (std::uintptr_t)window.getPeer()->getNativeHandle();
    platform::NativeWindowGeometry geometry;
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      const auto frame = geometry.frameRect (handle);
                                      const auto client = geometry.clientRect (handle);
                                      return geometry.isViewable (handle) && frame.has_value() && client.has_value()
                                             && frame->height > client->height;
                                  },
                                  5000));
    const auto client = *geometry.clientRect (handle);
    const auto frame = *geometry.frameRect (handle);
    EXPECT_EQ (client.width, 400);
    EXPECT_EQ (client.height, 300);
    EXPECT_TRUE (frame.x <= client.x && frame.y < client.y && frame.x + frame.width >= client.x + client.width)
        << "the frame surrounds the window";
    EXPECT_TRUE (geometry.announceGeometry (handle));

    ASSERT_TRUE (geometry.requestMaximised (handle, true));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return geometry.isMaximised (handle);
                                  },
                                  5000));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return geometry.clientRect (handle)->width > 1000;
                                  },
                                  5000))
        << "the window manager gives a maximised window the screen";

    ASSERT_TRUE (geometry.requestMaximised (handle, false));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! geometry.isMaximised (handle);
                                  },
                                  5000));
    window.removeFromDesktop();
}
} // namespace rvl
