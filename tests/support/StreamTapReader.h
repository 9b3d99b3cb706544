#pragma once

#include "engine/StreamTapRing.h"
#include "tests/support/EngineTestSupport.h"

#include <vector>

namespace rvl::test
{
/** The final Stream's left channel for a while, taken from the Stream tap as its consumer
    would, with the message loop running meanwhile. */
inline std::vector<float> readStreamLeft (StreamTapRing& tap, int milliseconds)
{
    tap.attach();
    tap.resync();
    std::vector<StereoFrame> frames (4096);
    std::vector<float> left;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds)
    {
        const auto n = tap.read (frames.data(), (int)frames.size());
        for (int i = 0; i < n; ++i)
            left.push_back (frames[(size_t)i].left);
        pumpFor (5);
    }
    return left;
}
} // namespace rvl::test
