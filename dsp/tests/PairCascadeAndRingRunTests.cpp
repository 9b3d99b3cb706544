// The run helpers of the echo and the reverbs against the plain per-sample code they stand
// in for: a lane or a sample off by one, or a copy split wrongly at the ring's end, shows as
// a difference.

#include "dsp/DelayRing.h"
#include "dsp/FilterDesign.h"
#include "dsp/PairCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace rvl;

TEST (BiquadPairCascade, matchesEachChannelsTwoSectionsInSeries)
{
    for (int count : { 1, 2, 7, 256 })
    {
        SCOPED_TRACE (count);
        BiquadSection first[2], second[2];
        for (int c = 0; c < 2; ++c)
        {
            first[c].c = designCookbookHighPass (500.0, 1.414, 48000.0);
            second[c].c = designCookbookLowPass (2800.0, 1.414, 48000.0);
            // Memories already moving, and apart per channel.
            for (int k = 0; k < 23 + 9 * c; ++k)
                second[c].process ((double)(float)first[c].process (std::sin (0.4 * k + c)));
        }
        BiquadSection serialFirst[2] = { first[0], first[1] }, serialSecond[2] = { second[0], second[1] };

        std::vector<float> left ((size_t)count), right ((size_t)count), outLeft ((size_t)count), outRight ((size_t)count);
        for (int k = 0; k < count; ++k)
        {
            left[(size_t)k] = (float)(std::sin (0.77 * k) + 0.25 * std::cos (2.9 * k));
            right[(size_t)k] = (float)(0.5 * std::cos (1.3 * k));
        }
        runBiquadPairCascade (first[0], first[1], second[0], second[1], left.data(), right.data(), outLeft.data(), outRight.data(), count);

        // One channel at a time, so the reference stays plain scalar code.
        const std::vector<float>* inputs[2] = { &left, &right };
        const std::vector<float>* outputs[2] = { &outLeft, &outRight };
        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < count; ++k)
            {
                const auto high = (float)serialFirst[c].process ((double)(*inputs[c])[(size_t)k]);
                const auto want = (float)serialSecond[c].process ((double)high);
                ASSERT_NEAR ((*outputs[c])[(size_t)k], want, 1e-6f) << "channel " << c << " sample " << k;
            }
            EXPECT_NEAR (first[c].s1, serialFirst[c].s1, 1e-9);
            EXPECT_NEAR (second[c].s2, serialSecond[c].s2, 1e-9);
        }
    }
}

TEST (DelayRingRuns, runsAcrossTheRingsEndMatchPushingAndReadingOneByOne)
{
    struct Case
    {
        int before; // pushes ahead of the run, which put the write index near the end
        int length;
    };
    // A ring of 8: runs inside, ending on the end, across it, and longer than the ring.
    const Case cases[] = { { 0, 3 }, { 5, 3 }, { 6, 5 }, { 7, 8 }, { 3, 13 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "before " << c.before << ", length " << c.length);
        DelayRing run, single;
        run.allocate (8);
        single.allocate (8);
        for (int k = 0; k < c.before; ++k)
        {
            run.push ((float)k);
            single.push ((float)k);
        }
        std::vector<float> x ((size_t)c.length);
        for (int k = 0; k < c.length; ++k)
            x[(size_t)k] = 100.0f + (float)k;
        run.pushRun (x.data(), c.length);
        for (float v : x)
            single.push (v);
        ASSERT_EQ (run.writeIndex(), single.writeIndex());
        for (std::uint32_t n = 1; n <= 8; ++n)
            EXPECT_EQ (run.readInteger (n), single.readInteger (n)) << "n " << n;

        // A run read of up to the whole ring, from every delay, against single reads.
        for (std::uint32_t delay = 1; delay <= 8; ++delay)
        {
            const int count = (int)delay;
            std::vector<float> got ((size_t)count);
            run.readIntegerRun (delay, got.data(), count);
            for (int k = 0; k < count; ++k)
                EXPECT_EQ (got[(size_t)k], single.readInteger (delay - (std::uint32_t)k)) << "delay " << delay << " sample " << k;
        }
    }
}

TEST (StereoRun, addsBothChannelsAndTakesThePeakOfBodyAndTail)
{
    // Thirteen samples: one block of eight and a tail of five; the peaks sit in each part.
    for (int peakAt : { 2, 11 })
    {
        SCOPED_TRACE (peakAt);
        std::vector<float> left (13, 0.1f), right (13, -0.2f), returnLeft (13, 1.0f), returnRight (13, 2.0f);
        right[(size_t)peakAt] = -0.9f;
        float peak = 0.05f;
        addStereoRun (left.data(), right.data(), 13, returnLeft.data(), returnRight.data(), peak);
        EXPECT_FLOAT_EQ (peak, 0.9f);
        for (int k = 0; k < 13; ++k)
        {
            EXPECT_FLOAT_EQ (returnLeft[(size_t)k], 1.1f);
            EXPECT_FLOAT_EQ (returnRight[(size_t)k], k == peakAt ? 1.1f : 1.8f);
        }
    }
}
} // namespace
