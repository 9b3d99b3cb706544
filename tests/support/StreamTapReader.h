#pragma once

#include "engine/StreamTapRing.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackFrameClock.h"

#include <cstdint>
#include <vector>

/*  Waits measured in the JACK server's own frames, not the wall clock: on a loaded machine
    the dummy driver runs slower than real time, and a fixed time then holds less audio than
    the test meant. A server that runs no frame for 30 s has stalled; the wait then ends. */

namespace rvl::test
{
/** The frames the default server ran since this was made. */
class ServerFramesSince
{
public:
    explicit ServerFramesSince (const JackFrameClock& serverClock)
        : server (serverClock)
        , start (serverClock.frames().value_or (0))
    {
    }

    std::uint32_t ran() const { return (std::uint32_t) (server.frames().value_or (start) - start); }

    /** Whether the server ran no frame for 30 s up to now (call it between looks). */
    bool stalled()
    {
        const auto count = ran();
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (count != lastCount)
        {
            lastCount = count;
            lastMove = now;
        }
        return now - lastMove > 30000.0;
    }

private:
    const JackFrameClock& server;
    std::uint32_t start;
    std::uint32_t lastCount = 0;
    double lastMove = juce::Time::getMillisecondCounterHiRes();
};

/** Runs the message loop until the server has run `frames` frames; false when it stalled. */
inline bool pumpForServerFrames (const JackFrameClock& server, int frames)
{
    ServerFramesSince since (server);
    while (since.ran() < (std::uint32_t)frames)
    {
        if (since.stalled())
            return false;
        pumpFor (5);
    }
    return true;
}

/** The final Stream's left channel, `frames` frames of it, taken from the Stream tap as its
    consumer would, with the message loop running meanwhile. Fewer frames when the server
    ran twice as many as asked (the tap lost them) or stalled. */
inline std::vector<float> readStreamLeft (StreamTapRing& tap, const JackFrameClock& server, int frames)
{
    tap.attach();
    tap.resync();
    ServerFramesSince since (server);
    std::vector<StereoFrame> block (4096);
    std::vector<float> left;
    while ((int)left.size() < frames)
    {
        const auto n = tap.read (block.data(), (int)block.size());
        for (int i = 0; i < n; ++i)
            left.push_back (block[(size_t)i].left);
        if (n > 0)
            continue; // the tap is drained before the server's count is judged
        if (since.ran() >= 2u * (std::uint32_t)frames || since.stalled())
            break;
        pumpFor (5);
    }
    if ((int)left.size() > frames)
        left.resize ((size_t)frames);
    return left;
}
} // namespace rvl::test
