/*
 * Steps a route gate and a lane's gain control by hand, frame by frame, and compares the results
 * with exact frame counts and gains. Both are prepared with a sample rate first, since their waits
 * and ramps are counted in frames. The gate is told about a route with a stream position and then
 * judges frames by their own positions; the gain control is given targets and moves toward them
 * with successive advances.
 */
#include "engine/CaptureLaneControl.h"
#include "engine/MonitorRouteGate.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace rvl;

TEST (MonitorRouteGate, waitAndFadeLengthsFollowTheRate)
{
    struct Case
    {
        double rate;
        int wait;
        int fade;
    };
    // The fade is 5 ms cut to whole frames: 44100 * 0.005 = 220.5 gives 220. A rate of 1000 yields
    // the same lengths as 8000, and NaN the same as 48000, so a bad rate still leaves usable
    // lengths.
    constexpr Case cases[] = { { 48000.0, 34, 240 }, { 44100.0, 34, 220 }, { 8000.0, 39, 40 }, { 192000.0, 33, 960 }, { 1000.0, 39, 40 }, { std::numeric_limits<double>::quiet_NaN(), 34, 240 } };
    for (const auto& c : cases)
    {
        MonitorRouteGate gate;
        gate.prepare (c.rate);
        EXPECT_EQ (gate.getWaitFrames(), c.wait) << c.rate;
        EXPECT_EQ (gate.getFadeFrames(), c.fade) << c.rate;
        EXPECT_EQ (gate.getRouteSeen(), MonitorRouteGate::noRoute);
    }
}

TEST (MonitorRouteGate, framesCapturedBeforeARouteChangeAreNeverHeard)
{
    MonitorRouteGate gate;
    gate.prepare (48000.0);
    gate.setAllowed (true);
    EXPECT_TRUE (gate.noteRoute (0x13, 1000));
    // Repeating the same route must not restart the wait: the opening stays at 1000 + 34 = 1034,
    // not 2034.
    EXPECT_FALSE (gate.noteRoute (0x13, 2000));
    EXPECT_EQ (gate.getOpenAt(), 1034u);

    for (std::uint64_t pos = 1000; pos < 1034; ++pos)
        ASSERT_EQ (gate.gateFrame ({ 1.0f, 1.0f }, pos).left, 0.0f);
    EXPECT_FALSE (gate.isOpened());

    // Then a linear 5 ms fade-in.
    for (int i = 1; i <= 240; ++i)
        ASSERT_FLOAT_EQ (gate.gateFrame ({ 1.0f, 1.0f }, 1033u + (std::uint64_t)i).left, (float)i / 240.0f);
    EXPECT_TRUE (gate.isOpened());
    EXPECT_EQ (gate.gateFrame ({ 0.5f, 0.5f }, 2000).left, 0.5f);
}

TEST (MonitorRouteGate, aClosingGateFadesTheLastFrameOutLinearly)
{
    MonitorRouteGate gate;
    gate.prepare (48000.0);
    gate.setAllowed (true);
    gate.noteRoute (1, 0);
    // Positions from 100 on lie past the opening at 34, and 400 frames outlast the 240-frame
    // fade-in, so the gate is fully open at 0.8.
    for (int i = 0; i < 400; ++i)
        gate.gateFrame ({ 0.8f, 0.8f }, 100 + (std::uint64_t)i);
    gate.noteRoute (2, 500);
    // Route 2 was noted at 500, so a frame at 500 is still too early for it. What is heard is the
    // old level falling by 1/240 a frame, reaching zero at i = 240.
    for (int i = 1; i <= 240; ++i)
        ASSERT_NEAR (gate.gateFrame ({ 0.8f, 0.8f }, 500).left, 0.8f * (float)(240 - i) / 240.0f, 1e-5f) << i;
    EXPECT_EQ (gate.gateFrame ({ 0.8f, 0.8f }, 500).left, 0.0f);

    gate.setAllowed (false);
    EXPECT_EQ (gate.gateFrame ({ 0.8f, 0.8f }, 9999).left, 0.0f) << "a disallowed lane stays silent";
}

TEST (CaptureLaneControl, levelsGlideOverTenMillisecondsAndTheTrimMuteRampsTheLane)
{
    CaptureLaneControl control;
    control.applySavedLevels (0.5f, 0.8f, 0.25f, false);
    control.prepare (48000.0);
    auto g = control.advance();
    EXPECT_FLOAT_EQ (g.trim, 0.5f) << "preparation starts at the targets";
    EXPECT_FLOAT_EQ (g.stream, 0.8f);
    EXPECT_FLOAT_EQ (g.headphones, 0.25f);
    EXPECT_EQ (g.mute, 1.0f);

    control.setMuted (true);
    control.refreshTargets();
    // 240 frames are 5 ms, half of the ramp. At 1/480 a frame the mute gain falls from 1 to 0.5,
    // while the trim covers its 0.5 in the same time and is already at zero.
    for (int i = 0; i < 240; ++i)
        g = control.advance();
    EXPECT_NEAR (g.mute, 0.5f, 1e-4f);
    EXPECT_NEAR (g.trim, 0.0f, 1e-4f) << "0.5 of ramp covers the 0.5 trim";
    for (int i = 0; i < 240; ++i)
        g = control.advance();
    EXPECT_EQ (g.mute, 0.0f);
    EXPECT_FLOAT_EQ (g.stream, 0.8f) << "the faders themselves are not muted";
}
} // namespace
