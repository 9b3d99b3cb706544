// The eight-sample block form against the section run one sample at a time: a matrix entry
// off by one lane or one power shows far above the rounding of a double, in the outputs or in
// the state the next block starts from.

#include "dsp/StateSpaceBlock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace rvl;

TEST (StateSpaceBlock, givesWhatTheSectionGivesSampleBySampleAndTheSameState)
{
    struct Case
    {
        const char* name;
        SvfCoefficients c;
    };
    const double fs = 48000.0;
    // A bell as the EQ builds one (m1 = k (A^2 - 1)), and filters near both ends of the range.
    const double bellG = std::tan (3.141592653589793 * 3200.0 / fs), bellK = 1.0 / (0.8 * 1.41);
    const Case cases[] = {
        { "high-pass at 20 Hz", SvfCoefficients::highPass (20.0, fs) },
        { "high-pass at 85 Hz", SvfCoefficients::highPass (85.0, fs, 0.7653668647301796) },
        { "low-pass at 18 kHz", SvfCoefficients::lowPass (18000.0, fs) },
        { "narrow band-pass", SvfCoefficients::bandPass (1000.0, fs, 0.05) },
        { "bell +3 dB", SvfCoefficients::make (bellG, bellK, 1.0, bellK * (1.41 * 1.41 - 1.0), 0.0) },
    };
    for (const auto& c : cases)
    {
        SvfSection reference;
        reference.c = c.c;
        StateSpaceBlock block;
        block.design (c.c);
        // Start from a running state, not from silence.
        for (int k = 0; k < 37; ++k)
            reference.process (std::sin (0.41 * k));
        double s1 = reference.z1, s2 = reference.z2;

        double worst = 0.0;
        for (int b = 0; b < 600; ++b)
        {
            double x[8], expected[8];
            for (int i = 0; i < 8; ++i)
            {
                const int n = 8 * b + i;
                x[i] = 0.5 * std::sin (0.013 * n) + 0.3 * std::sin (1.9 * n + 0.2 * b);
                expected[i] = reference.process (x[i]);
            }
            Double4 low { x[0], x[1], x[2], x[3] }, high { x[4], x[5], x[6], x[7] };
            block.step (low, high, s1, s2);
            for (int i = 0; i < 4; ++i)
            {
                worst = std::max (worst, std::abs (low[i] - expected[i]));
                worst = std::max (worst, std::abs (high[i] - expected[i + 4]));
            }
        }
        EXPECT_LT (worst, 1e-12) << c.name;
        EXPECT_NEAR (s1, reference.z1, 1e-11 * std::max (1.0, std::abs (reference.z1))) << c.name;
        EXPECT_NEAR (s2, reference.z2, 1e-11 * std::max (1.0, std::abs (reference.z2))) << c.name;
    }
}
} // namespace
