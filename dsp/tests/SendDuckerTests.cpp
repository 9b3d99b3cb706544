// The ducking target skips its logarithm and power for a quiet key; around that threshold it
// must still give exactly what the level law gives, or a voice just above -46 dB would stop
// ducking the returns.

#include "dsp/SendDucker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace rvl;

TEST (SendDucker, theTargetFollowsTheLevelLawOnBothSidesOfTheQuietThreshold)
{
    // -46 dB is 0.0050119; the shortcut starts below 0.005.
    for (float amount : { 0.25f, 1.0f })
        for (float envelope : { 0.0f, 0.004f, 0.004999f, 0.005f, 0.00501f, 0.0050119f, 0.0051f, 0.03f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "amount " << amount << ", envelope " << envelope);
            SendDucker d;
            d.prepare (48000.0, 0.012, 0.18);
            d.reset();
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
} // namespace
