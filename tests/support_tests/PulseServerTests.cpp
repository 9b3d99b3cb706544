#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

// Capture and call-feed tests stand on this server: it must come up privately, carry null
// sinks with spaced descriptions and go away without leaving its folder behind.
TEST (PulseServer, startsPrivatelyAndLoadsAndUnloadsANullSink)
{
    RVL_REQUIRE_PULSEAUDIO();
    rvl::test::PulseServer server;
    ASSERT_TRUE (server.start());
    const auto module = server.loadNullSink ("cable_fixture", "CABLE Input (Fixture)");
    ASSERT_GE (module, 0);
    EXPECT_TRUE (server.pactl ({ "list", "sinks" }).contains ("CABLE Input (Fixture)"));
    EXPECT_TRUE (server.unloadModule (module));
    EXPECT_FALSE (server.pactl ({ "list", "short", "sinks" }).contains ("cable_fixture"));
    const auto folder = server.getFolder();
    server.stop();
    EXPECT_FALSE (server.isRunning());
    EXPECT_FALSE (folder.exists());
}
