#include "dsp/BlockRecursion.h"
#include "dsp/StateVariableSection.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace rvl;
using namespace rvl::test;

constexpr double fs = 48000.0;

/** The same recursion sample by sample in double and eight samples at a time in float, over
    runs of several calls that carry the memories between them: the outputs agree to float
    rounding, and a block's matrices that take a memory or an input for another show as a
    difference of the signal's own size. */
template <int outputs, int used, typename Step>
void expectBlocksFollowTheRecursion (Step step)
{
    BlockRecursion8<outputs> block;
    block.design (step);

    const auto x = noise (8 * 96, 0.5f, 99);
    std::vector<float> blocked[2] = { std::vector<float> (x.size()), std::vector<float> (x.size()) };
    float state[4] {};
    const int ends[] = { 0, 8 * 5, 8 * 6, 8 * 50, (int)x.size() };
    for (int i = 0; i + 1 < 5; ++i)
    {
        float* const y[2] = { blocked[0].data() + ends[i], blocked[1].data() + ends[i] };
        EXPECT_EQ (block.template runWhole<used> (state, x.data() + ends[i], y, ends[i + 1] - ends[i]), ends[i + 1] - ends[i]);
    }

    double m[4] {};
    double peak = 0.0, worst = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        double y[outputs] {};
        step (m, (double)x[n], y);
        for (int o = 0; o < outputs; ++o)
        {
            peak = std::max (peak, std::abs (y[o]));
            worst = std::max (worst, std::abs (y[o] - (double)blocked[o][n]));
        }
    }
    for (int k = 0; k < used; ++k)
        EXPECT_NEAR (state[k], m[k], 1e-5 * std::max (1.0, std::abs (m[k]))) << "memory " << k;
    ASSERT_GT (peak, 0.05);
    EXPECT_LE (toDb (worst / peak), -110.0);
}

TEST (BlockRecursion, twoSectionsInSeriesFollowTheirCascade)
{
    SvfSection a { SvfCoefficients::bandPass (4300.0, fs, 1.25) }, b { a.c };
    expectBlocksFollowTheRecursion<1, 4> (
        [&] (double* m, double x, double* y)
        {
            a.z1 = m[0];
            a.z2 = m[1];
            b.z1 = m[2];
            b.z2 = m[3];
            y[0] = b.process (a.process (x));
            m[0] = a.z1;
            m[1] = a.z2;
            m[2] = b.z1;
            m[3] = b.z2;
        });
}

TEST (BlockRecursion, twoSectionsSideBySideGiveTheirOwnOutputs)
{
    SvfSection a { SvfCoefficients::bandPass (5000.0, fs, 1.1) }, b { SvfCoefficients::highPass (8500.0, fs) };
    expectBlocksFollowTheRecursion<2, 4> (
        [&] (double* m, double x, double* y)
        {
            a.z1 = m[0];
            a.z2 = m[1];
            b.z1 = m[2];
            b.z2 = m[3];
            y[0] = a.process (x);
            y[1] = b.process (x);
            m[0] = a.z1;
            m[1] = a.z2;
            m[2] = b.z1;
            m[3] = b.z2;
        });
}

TEST (BlockRecursion, aRecursionOfFewerMemoriesRunsOnThoseAlone)
{
    // A DC blocker into a one-pole low-pass: three memories.
    constexpr double dc = 0.9954, hc = 0.43;
    expectBlocksFollowTheRecursion<1, 3> (
        [] (double* m, double x, double* y)
        {
            const double blocked = x - m[0] + dc * m[1];
            m[0] = x;
            m[1] = blocked;
            m[2] = hc * m[2] + (1.0 - hc) * blocked;
            y[0] = m[2];
        });
}
} // namespace
