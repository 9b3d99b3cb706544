#include "platform/WindowCoverWatch.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>

namespace rvl
{
namespace
{
/** Plain windows on the private desktop, override-redirect so the window manager leaves
    their places and stacking as the test sets them. */
struct Windows
{
    xcb_connection_t* c = xcb_connect (nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator (xcb_get_setup (c)).data;

    ~Windows() { xcb_disconnect (c); }

    xcb_window_t make (int x, int y, int w, int h, bool managed = false)
    {
        const auto id = xcb_generate_id (c);
        const std::uint32_t values[] = { managed ? 0u : 1u };
        xcb_create_window (c, XCB_COPY_FROM_PARENT, id, screen->root, (std::int16_t)x, (std::int16_t)y, (std::uint16_t)w,
                           (std::uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        return id;
    }
    xcb_window_t parentOf (xcb_window_t w)
    {
        auto* tree = xcb_query_tree_reply (c, xcb_query_tree (c, w), nullptr);
        const auto parent = tree != nullptr ? tree->parent : (xcb_window_t)XCB_NONE;
        std::free (tree);
        return parent;
    }
    void place (xcb_window_t w, int x, int y, int width, int height)
    {
        const std::uint32_t values[] = { (std::uint32_t)x, (std::uint32_t)y, (std::uint32_t)width, (std::uint32_t)height,
                                         XCB_STACK_MODE_ABOVE };
        xcb_configure_window (c, w,
                              XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT
                                  | XCB_CONFIG_WINDOW_STACK_MODE,
                              values);
    }
    void sync() { std::free (xcb_get_input_focus_reply (c, xcb_get_input_focus (c), nullptr)); }
    xcb_atom_t atom (const char* name)
    {
        auto* reply = xcb_intern_atom_reply (c, xcb_intern_atom (c, 0, (std::uint16_t)std::strlen (name), name), nullptr);
        const auto a = reply != nullptr ? reply->atom : (xcb_atom_t)XCB_ATOM_NONE;
        std::free (reply);
        return a;
    }
    /** Asks the window manager to iconify the window, as a program's minimise does. */
    void iconify (xcb_window_t w)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = w;
        message.type = atom ("WM_CHANGE_STATE");
        message.data.data32[0] = 3; // IconicState
        xcb_send_event_checked (c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                reinterpret_cast<const char*> (&message));
        sync();
    }
};

/** Whether the watch comes to that sight within two seconds (the notice is asynchronous). */
bool settlesOnSight (platform::WindowCoverWatch& watch, xcb_window_t window, bool minimised, bool covered)
{
    for (int i = 0; i < 200; ++i)
    {
        const auto sight = watch.look (window);
        if (sight.minimised == minimised && sight.covered == covered)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

/** Whether the watch comes to that answer within two seconds (the notice is asynchronous). */
bool settlesOn (platform::WindowCoverWatch& watch, xcb_window_t window, bool covered)
{
    for (int i = 0; i < 200; ++i)
    {
        if (watch.isFullyCovered (window) == covered)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}
} // namespace

TEST (WindowCoverWatch, aWindowCountsAsCoveredOnlyWhileOtherWindowsCoverAllOfIt)
{
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";
    Windows x;
    ASSERT_EQ (xcb_connection_has_error (x.c), 0);
    const auto watched = x.make (100, 100, 200, 150);
    xcb_map_window (x.c, watched);
    x.sync();

    platform::WindowCoverWatch watch;
    EXPECT_FALSE (watch.isFullyCovered (0));
    EXPECT_FALSE (watch.isFullyCovered (0x1fffffff)) << "no such window";
    EXPECT_FALSE (watch.isFullyCovered (watched));

    // Each step flips the answer, so a stale answer cannot pass for the new one.
    const auto cover = x.make (50, 50, 400, 300);
    xcb_map_window (x.c, cover);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, true)) << "a larger window on top";
    struct Step
    {
        const char* what;
        int x, y, w, h;
        bool covered;
    };
    const Step steps[] = {
        { "half off the window", 200, 50, 400, 300, false },
        { "exactly its rectangle", 100, 100, 200, 150, true },
        { "one pixel short on the left", 101, 100, 200, 150, false },
        { "exactly again", 100, 100, 200, 150, true },
        { "one pixel short at the bottom", 100, 100, 200, 149, false },
    };
    for (const auto& step : steps)
    {
        x.place (cover, step.x, step.y, step.w, step.h);
        x.sync();
        EXPECT_TRUE (settlesOn (watch, watched, step.covered)) << step.what;
    }

    // Two windows that cover it only together.
    const auto second = x.make (100, 240, 200, 20);
    xcb_map_window (x.c, second);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, true)) << "two windows together";

    // The watched window raised above both, then lowered again, then the cover gone.
    const std::uint32_t above[] = { XCB_STACK_MODE_ABOVE };
    xcb_configure_window (x.c, watched, XCB_CONFIG_WINDOW_STACK_MODE, above);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, false)) << "raised";
    const std::uint32_t below[] = { XCB_STACK_MODE_BELOW };
    xcb_configure_window (x.c, watched, XCB_CONFIG_WINDOW_STACK_MODE, below);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, true)) << "lowered";
    xcb_unmap_window (x.c, cover);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, false)) << "the cover unmapped";

    // A covered window that goes is not covered any more, and the watch goes on working.
    xcb_map_window (x.c, cover);
    x.sync();
    ASSERT_TRUE (settlesOn (watch, watched, true));
    xcb_destroy_window (x.c, watched);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, false)) << "destroyed";
    const auto later = x.make (100, 100, 50, 50);
    xcb_map_window (x.c, later);
    x.sync();
    EXPECT_FALSE (watch.isFullyCovered (later));
    x.place (cover, 0, 0, 400, 400);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, later, true)) << "a window watched after one went";
}

TEST (WindowCoverWatch, aManagedWindowIsCoveredWhenItsFrameIs)
{
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";
    Windows x;
    ASSERT_EQ (xcb_connection_has_error (x.c), 0);
    // The window manager puts it in a frame of its own: its place in the stack is the frame's.
    const auto watched = x.make (100, 100, 200, 150, true);
    xcb_map_window (x.c, watched);
    x.sync();
    for (int i = 0; i < 200 && x.parentOf (watched) == x.screen->root; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const auto frame = x.parentOf (watched);
    ASSERT_NE (frame, x.screen->root) << "not framed";
    ASSERT_EQ (x.parentOf (frame), x.screen->root);

    platform::WindowCoverWatch watch;
    EXPECT_TRUE (settlesOn (watch, watched, false)) << "framed, nothing on top";
    // The window manager chose the frame's place: the cover takes the whole screen.
    const auto cover = x.make (0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels);
    xcb_map_window (x.c, cover);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, true)) << "a window above the frame";
    xcb_unmap_window (x.c, cover);
    x.sync();
    EXPECT_TRUE (settlesOn (watch, watched, false)) << "the cover gone";
}
} // namespace rvl

namespace rvl
{
TEST (WindowCoverWatch, asksTheServerAgainOnlyAfterANoticeAndSeesAMinimisedWindowUntilItIsBack)
{
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";
    Windows x;
    ASSERT_EQ (xcb_connection_has_error (x.c), 0);
    const auto watched = x.make (100, 100, 200, 150, true);
    xcb_map_window (x.c, watched);
    x.sync();
    for (int i = 0; i < 200 && x.parentOf (watched) == x.screen->root; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_NE (x.parentOf (watched), x.screen->root) << "not framed";

    platform::WindowCoverWatch watch;
    ASSERT_TRUE (settlesOnSight (watch, watched, false, false)) << "framed and in sight";
    // Nothing changes on the screen: the answers come without asking the server. (The
    // once-a-second question may fall in if the machine stalls between two calls.)
    const int asked = watch.getAskCount();
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE (watch.look (watched).minimised);
    EXPECT_LE (watch.getAskCount() - asked, 1) << "asked with nothing changed";

    // Each step is seen from its notices, and each one flips the answer.
    x.iconify (watched);
    EXPECT_TRUE (settlesOnSight (watch, watched, true, false)) << "minimised";
    EXPECT_GT (watch.getAskCount(), asked);
    xcb_map_window (x.c, watched); // how a client restores an iconic window
    x.sync();
    EXPECT_TRUE (settlesOnSight (watch, watched, false, false)) << "restored";
    const auto cover = x.make (0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels);
    xcb_map_window (x.c, cover);
    x.sync();
    EXPECT_TRUE (settlesOnSight (watch, watched, false, true)) << "covered";
    xcb_unmap_window (x.c, cover);
    x.sync();
    EXPECT_TRUE (settlesOnSight (watch, watched, false, false)) << "uncovered";
}
} // namespace rvl
