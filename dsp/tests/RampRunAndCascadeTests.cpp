// The block helpers of the fast paths must give what their per-sample forms give, bit for
// bit: a ramp filled for a block against advance() sample by sample, and two sections in
// series run side by side against the two run one after the other.

#include "dsp/Ramps.h"
#include "dsp/SvfPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace rvl;

struct RampCase
{
    const char* name;
    float coefficientOrStep, value, target;
};

// Settled, moving, and settled at a level of 2 or more, where the smoother still steps.
constexpr RampCase rampCases[] = {
    { "settled at 1", 0.99f, 1.0f, 1.0f },
    { "settled at 0", 0.99f, 0.0f, 0.0f },
    { "rising", 0.99f, 0.0f, 1.0f },
    { "falling", 0.999f, 1.5f, 0.25f },
    { "settled at 3", 0.9f, 3.0f, 3.0f },
    { "settled at -2", 0.9f, -2.0f, -2.0f },
};

template <typename Ramp>
void expectFillMatchesAdvance (const RampCase& c, int count)
{
    Ramp filled;
    filled.value = c.value;
    filled.target = c.target;
    if constexpr (std::is_same_v<Ramp, Smoother>)
        filled.coefficient = c.coefficientOrStep;
    else
        filled.step = 1.0f - c.coefficientOrStep;
    Ramp stepped = filled;

    std::vector<float> out ((size_t)count);
    fillRamp (filled, out.data(), count);
    for (int k = 0; k < count; ++k)
        ASSERT_EQ (out[(size_t)k], stepped.advance()) << "sample " << k;
    EXPECT_EQ (filled.value, stepped.value);
    EXPECT_EQ (filled.target, stepped.target);
}

TEST (FillRamp, aBlockOfValuesIsWhatAdvanceGivesSampleBySample)
{
    for (const auto& c : rampCases)
    {
        SCOPED_TRACE (c.name);
        for (int count : { 1, 7, 256 })
        {
            expectFillMatchesAdvance<Smoother> (c, count);
            expectFillMatchesAdvance<FadeRamp> (c, count);
        }
    }
}

TEST (SvfCascade, twoSectionsSideBySideMatchTheSectionsInSeries)
{
    const auto coefficients = SvfCoefficients::bandPass (4300.0, 48000.0, 1.25);
    for (int count : { 1, 2, 8, 255 })
    {
        SCOPED_TRACE (count);
        SvfSection first { coefficients }, second { coefficients };
        // Memories already moving, as at the start of any run but the first.
        for (int k = 0; k < 37; ++k)
            second.process (first.process (std::sin (0.3 * k)));
        SvfSection serialFirst = first, serialSecond = second;

        std::vector<double> x ((size_t)count), want ((size_t)count);
        for (int k = 0; k < count; ++k)
        {
            x[(size_t)k] = std::sin (0.77 * k) + 0.25 * std::cos (2.9 * k);
            want[(size_t)k] = serialSecond.process (serialFirst.process (x[(size_t)k]));
        }
        runSvfCascade (first, second, x.data(), count);

        for (int k = 0; k < count; ++k)
            ASSERT_EQ (x[(size_t)k], want[(size_t)k]) << "sample " << k;
        EXPECT_EQ (first.z1, serialFirst.z1);
        EXPECT_EQ (first.z2, serialFirst.z2);
        EXPECT_EQ (second.z1, serialSecond.z1);
        EXPECT_EQ (second.z2, serialSecond.z2);
    }
}
} // namespace
