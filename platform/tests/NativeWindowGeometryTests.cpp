/*
 * Exercises the window queries and requests on three kinds of X window: ids that name nothing, a
 * bare tree made over a separate xcb connection, and a JUCE window under a real window manager on
 * a private desktop. What the server and the window manager do comes later than the call that asks
 * for it. The tree test therefore makes a round trip on its own connection before it counts, and
 * the managed test pumps messages until the expected state shows.
 */
#include "platform/NativeWindowGeometry.h"
#include "platform/X11Display.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <xcb/xcb.h>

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
        EXPECT_FALSE (geometry.isFramed (window));
        EXPECT_FALSE (geometry.clientRect (window).has_value());
        EXPECT_FALSE (geometry.frameRect (window).has_value());
        // The calls that would change a window must report failure too. The X server answers a bad
        // id with an error event, and Xlib's default error handler ends the process on one.
        EXPECT_FALSE (geometry.resizeClient (window, 100, 100));
        EXPECT_FALSE (geometry.announceGeometry (window));
        EXPECT_FALSE (geometry.requestMaximised (window, true));
        EXPECT_EQ (geometry.countDescendants (window), 0);
    }
}

TEST (NativeWindowGeometry, countsTheWindowsBelowAWindowAtAnyDepth)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (scripts/run-tests gives one)";
    // A connection of the test's own, so these windows come from another X client than the
    // geometry object.
    auto* c = xcb_connect (nullptr, nullptr);
    ASSERT_EQ (xcb_connection_has_error (c), 0);
    auto* screen = xcb_setup_roots_iterator (xcb_get_setup (c)).data;
    const auto make = [c, screen] (xcb_window_t parent)
    {
        const auto w = xcb_generate_id (c);
        xcb_create_window (c, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        return w;
    };
    // top -> { middle -> { leaf, leaf }, lone }: unmapped windows count too.
    const auto top = make (screen->root);
    const auto middle = make (top);
    const auto leaf = make (middle);
    make (middle);
    make (top);
    // xcb only queues the requests above. Waiting for any reply sends them and returns once the
    // server has handled everything earlier on this connection; without it the count could run
    // before the windows exist. The reply is allocated with malloc, so the caller frees it.
    std::free (xcb_get_input_focus_reply (c, xcb_get_input_focus (c), nullptr));

    platform::NativeWindowGeometry geometry;
    // The window itself is not counted: middle, its two leaves and the lone one make 4.
    EXPECT_EQ (geometry.countDescendants (top), 4);
    EXPECT_EQ (geometry.countDescendants (middle), 2);
    EXPECT_EQ (geometry.countDescendants (leaf), 0);
    // The server destroys the windows below along with this one, so the whole tree goes with one
    // request. The round trip that follows makes sure it has happened before the count.
    xcb_destroy_window (c, top);
    std::free (xcb_get_input_focus_reply (c, xcb_get_input_focus (c), nullptr));
    EXPECT_EQ (geometry.countDescendants (top), 0) << "a window that has gone";
    xcb_disconnect (c);
}

TEST (NativeWindowGeometry, aManagedWindowIsMaximisedAndRestoredAndKnowsItsPlaceInsideItsFrame)
{
    // Declared before the JUCE initialiser, so the desktop is destroyed after it and the display
    // outlasts the window and the framework that use it.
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
    const auto handle = (std::uintptr_t)window.getPeer()->getNativeHandle();
    platform::NativeWindowGeometry geometry;
    EXPECT_FALSE (geometry.isFramed (handle)) << "not mapped yet, it stands on the root";
    window.setVisible (true);
    // The window manager puts the window into its frame some time after the mapping. A frame
    // taller than the client area shows that the title bar is there; until then the two rectangles
    // may be missing or equal in height.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      const auto frame = geometry.frameRect (handle);
                                      const auto client = geometry.clientRect (handle);
                                      return geometry.isViewable (handle) && frame.has_value() && client.has_value()
                                             && frame->height > client->height;
                                  },
                                  5000));
    // Both optionals held a value when the wait above ended, which is why they are read here
    // without a check.
    const auto client = *geometry.clientRect (handle);
    const auto frame = *geometry.frameRect (handle);
    EXPECT_EQ (client.width, 400);
    EXPECT_EQ (client.height, 300);
    // The top edge must lie strictly above the client area because of the title bar. The sides may
    // coincide with it, since a frame can have no side border.
    EXPECT_TRUE (frame.x <= client.x && frame.y < client.y && frame.x + frame.width >= client.x + client.width)
        << "the frame surrounds the window";
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return geometry.isFramed (handle);
                                  },
                                  5000));
    EXPECT_TRUE (geometry.announceGeometry (handle));

    ASSERT_TRUE (geometry.requestMaximised (handle, true));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return geometry.isMaximised (handle);
                                  },
                                  5000));
    // The maximised state and the new size arrive separately, so each has its own wait. The window
    // began 400 wide, so a width above 1000 can only come from the maximising.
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
