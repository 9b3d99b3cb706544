#include "ui/look/FrameTick.h"

#include "platform/X11Display.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace rvl
{
namespace
{
/** The times of the ticks that frames every frameMs (from 0 to seconds) give; on each
    frame the look ahead must agree with the frame itself. */
std::vector<double> ticksOver (double frameMs, double seconds, double ratePerSecond = 30.0)
{
    FrameTick tick (ratePerSecond);
    std::vector<double> at;
    for (double t = 0.0; t < seconds; t += frameMs / 1000.0)
    {
        const bool due = tick.isDue (t);
        const bool ticked = tick.onFrame (t);
        EXPECT_EQ (due, ticked) << "frame at " << t << " s";
        if (ticked)
            at.push_back (t);
    }
    return at;
}
} // namespace

TEST (FrameTick, keepsItsRateOnEveryFrameRateWithinOneFrameOfEachTicksTime)
{
    struct Case
    {
        const char* display;
        double frameMs;
    };
    // 100 Hz is the framework's clock where the display names no rate (Xvfb, some VNC
    // servers); it asks for 60 Hz as a 16 ms timer.
    const Case cases[] = { { "100 Hz", 10.0 }, { "60 Hz", 1000.0 / 60.0 }, { "62.5 Hz", 16.0 }, { "144 Hz", 1000.0 / 144.0 }, { "75 Hz", 1000.0 / 75.0 } };
    for (const auto& c : cases)
    {
        const auto at = ticksOver (c.frameMs, 10.0);
        ASSERT_GE (at.size(), 2u) << c.display;
        EXPECT_NEAR ((double)at.size(), 300.0, 1.0) << c.display;
        double shortest = 1.0, longest = 0.0;
        for (size_t i = 1; i < at.size(); ++i)
        {
            shortest = std::min (shortest, at[i] - at[i - 1]);
            longest = std::max (longest, at[i] - at[i - 1]);
            // Never drifting: tick i stays within a frame of its own time.
            EXPECT_NEAR (at[i], (double)i / 30.0, c.frameMs / 1000.0 + 0.0001) << c.display << " tick " << i;
        }
        EXPECT_GE (shortest, 1.0 / 30.0 - c.frameMs / 1000.0 - 0.0001) << c.display;
        EXPECT_LE (longest, 1.0 / 30.0 + c.frameMs / 1000.0 + 0.0001) << c.display;
    }
}

TEST (FrameTick, aFrameRateBelowItsRateTicksOnEveryFrame)
{
    EXPECT_EQ (ticksOver (50.0, 10.0).size(), 200u) << "20 frames a second";
}

TEST (FrameTick, afterAStallItTicksOnceAndCountsOnFromThere)
{
    FrameTick tick (30.0);
    double t = 0.0;
    for (; t < 1.0; t += 0.01)
        tick.onFrame (t);
    // Half a second without a frame: one tick for it, not fifteen.
    t += 0.5;
    EXPECT_TRUE (tick.onFrame (t));
    int ticks = 0;
    for (double u = t + 0.01; u < t + 1.0 - 0.001; u += 0.01)
        ticks += tick.onFrame (u) ? 1 : 0;
    EXPECT_EQ (ticks, 29) << "the second after the stall";

    tick.restart();
    EXPECT_TRUE (tick.onFrame (t + 1.0)) << "restarted, the next frame ticks";
}
} // namespace rvl

namespace rvl
{
TEST (FrameTimer, ridesTheFramesOnTheScreenAndItsOwnTimerOffItAtTheSameRate)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Component owner;
    owner.setSize (200, 100);
    int ticks = 0;
    FrameTimer timer (owner, [&]
                      {
                          ++ticks;
                      });
    const auto ticksIn = [&] (int ms)
    {
        ticks = 0;
        test::pumpFor (ms);
        return ticks;
    };
    // 10 a second from either clock, never both: a busy machine may drop a few.
    const auto tenASecond = [] (int count)
    {
        return count >= 15 && count <= 22;
    };

    timer.start (100);
    EXPECT_EQ (timer.getOwnTimerInterval(), 100) << "no window: the timer ticks";
    EXPECT_PRED1 (tenASecond, ticksIn (2000));

    ASSERT_TRUE (platform::prepareXDisplayForWindows());
    owner.addToDesktop (0);
    owner.setVisible (true);
    test::pumpFor (300);
    EXPECT_EQ (timer.getOwnTimerInterval(), FrameTimer::standInMs) << "the frames tick; the timer only stands in";
    EXPECT_PRED1 (tenASecond, ticksIn (2000));

    owner.removeFromDesktop();
    test::pumpFor (500);
    EXPECT_EQ (timer.getOwnTimerInterval(), 100) << "no frames any more";
    EXPECT_PRED1 (tenASecond, ticksIn (2000));

    owner.addToDesktop (0);
    test::pumpFor (300);
    timer.stop();
    EXPECT_FALSE (timer.isRunning());
    EXPECT_EQ (ticksIn (500), 0) << "a stopped timer stays stopped with frames coming";
    owner.removeFromDesktop();
}
} // namespace rvl
