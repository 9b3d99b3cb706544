// The ducking target skips its logarithm and power for a quiet key; around that threshold it
// must still give exactly what the level law gives, or a voice just above -46 dB would stop
// ducking the returns.

#include "dsp/SendDucker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{
using namespace rvl;

TEST (SendDucker, theTargetFollowsTheLevelLawOnBothSidesOfTheQuietThreshold)
{
    // -46 dB is 0.0050119; the shortcut starts below 0.005. At -22 dB (0.0794) the level
    // reaches 1, and the shortcut to 1 starts above 0.0795. One follower goes through every
    // case twice in a row, so each depth's gain is computed once and then kept.
    SendDucker d;
    d.prepare (48000.0, 0.012, 0.18);
    d.reset();
    for (float amount : { 0.25f, 1.0f })
        for (float envelope : { 0.0f, 0.004f, 0.004999f, 0.005f, 0.00501f, 0.0050119f, 0.0051f, 0.03f, 0.0794f, 0.07943f, 0.0795f, 0.07951f, 0.2f, 1.0f })
            for (int repeat = 0; repeat < 2; ++repeat)
            {
                SCOPED_TRACE (testing::Message() << "amount " << amount << ", envelope " << envelope << ", repeat " << repeat);
                d.gain = 0.7f;
                d.envelope = envelope;
                d.updateTarget (amount, 14.0f);

                const float level = std::clamp ((20.0f * std::log10 (envelope + 1e-6f) + 46.0f) / 24.0f, 0.0f, 1.0f);
                const float db = 14.0f * amount * level;
                const float target = std::pow (10.0f, -db / 20.0f);
                EXPECT_EQ (d.duckingDb, db);
                EXPECT_EQ (d.step, (target - 0.7f) * 0.12f / 16.0f);
            }
}

TEST (SendDucker, theEnvelopeTakesTheAttackAboveItAndTheReleaseBelowIt)
{
    // The follower against the plain comparison, on a key that rises, falls and lands on
    // the envelope exactly; also with the attack slower than the release.
    for (const auto& [attackSeconds, releaseSeconds] : { std::pair { 0.012, 0.18 }, std::pair { 0.008, 0.14 }, std::pair { 0.2, 0.01 } })
    {
        SCOPED_TRACE (testing::Message() << "attack " << attackSeconds << ", release " << releaseSeconds);
        SendDucker d;
        d.prepare (48000.0, attackSeconds, releaseSeconds);
        d.reset();
        float envelope = 0.0f;
        std::uint32_t seed = 5;
        for (int k = 0; k < 20000; ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            float key = ((float)(seed >> 8) / 8388608.0f - 1.0f) * (k % 3000 < 1500 ? 0.8f : 0.01f);
            if (k % 97 == 0)
                key = -envelope; // level equal to the envelope
            const float level = std::abs (key);
            const float c = level > envelope ? d.attack : d.release;
            envelope = (envelope - level) * c + level;
            d.follow (key);
            ASSERT_EQ (d.envelope, envelope) << "sample " << k;
        }
    }
}
} // namespace
