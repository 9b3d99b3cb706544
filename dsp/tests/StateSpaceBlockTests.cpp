// The eight-sample block form against the section run one sample at a time: a matrix entry
// off by one lane or one power shows far above the rounding of a double, in the outputs or in
// the state the next block starts from.

#include "dsp/FilterDesign.h"
#include "dsp/StateSpaceBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

TEST (StateSpaceBlock, givesWhatTheBiquadGivesSampleBySampleThroughFloatRuns)
{
    // The simple low cut's form: float samples in and out, whole blocks of eight.
    for (double cutoff : { 20.0, 90.0, 240.0, 12000.0 })
    {
        BiquadSection reference;
        reference.c = designCookbookHighPass (cutoff, 1.414213562373095, 48000.0);
        StateSpaceBlock block;
        block.design (reference.c);
        for (int k = 0; k < 29; ++k)
            reference.process (std::cos (0.7 * k));
        double state[1][2] = { { reference.s1, reference.s2 } };

        std::vector<float> x (4096), expected (4096);
        for (size_t k = 0; k < x.size(); ++k)
        {
            x[k] = (float)(0.4 * std::sin (0.002 * (double)k) + 0.2 * std::sin (2.3 * (double)k));
            expected[k] = (float)reference.process ((double)x[k]);
        }
        runStateSpaceBlocks<1> (&block, state, x.data(), (int)x.size());
        float worst = 0.0f;
        for (size_t k = 0; k < x.size(); ++k)
            worst = std::max (worst, std::abs (x[k] - expected[k]));
        EXPECT_LT (worst, 1e-7f) << cutoff;
        EXPECT_NEAR (state[0][0], reference.s1, 1e-11) << cutoff;
        EXPECT_NEAR (state[0][1], reference.s2, 1e-11) << cutoff;
    }
}
} // namespace
