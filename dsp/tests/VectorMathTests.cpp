/*
 * Compares the eight-lane logarithm and exponential with the double-precision library functions. A
 * range is swept in 4096 points, eight at a time, and the largest error is expressed in steps of
 * the float result, with a limit of three. A separate case feeds zero, negative, subnormal and
 * very large inputs, where the results must stay finite and, for the exponential, above zero.
 */
#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace rvl;

// Ends of a sweep, both included. A logarithmic sweep takes the logarithm of both, so they must be
// above 0 there.
struct Range
{
    const char* name;
    float from, to;
};

/** The largest error in units of the result's last place over n points spread
    logarithmically (or linearly, for the exponential) over the range. */
template <typename Vector, typename Library>
double worstUlps (const Range& r, bool logarithmic, Vector vector, Library library)
{
    constexpr int points = 4096;
    double worst = 0.0;
    for (int i = 0; i < points; i += 8)
    {
        Float8 x;
        for (int j = 0; j < 8; ++j)
        {
            const double t = (double)(i + j) / (points - 1);
            x[j] = logarithmic ? (float)std::exp (std::log ((double)r.from) + t * (std::log ((double)r.to) - std::log ((double)r.from)))
                               : (float)((double)r.from + t * ((double)r.to - (double)r.from));
        }
        const Float8 y = vector (x);
        for (int j = 0; j < 8; ++j)
        {
            // The reference starts from the float already stored in x, so rounding the sweep point
            // is not counted as an error.
            const double want = library ((double)x[j]);
            const float w = (float)want;
            const double ulp = (double)std::nextafter (std::abs (w), std::numeric_limits<float>::infinity()) - (double)std::abs (w);
            // Near a zero of the result the absolute error is what a level can show.
            const double scale = std::max (ulp, (double)std::numeric_limits<float>::epsilon() * 0.5);
            // The floor in the scale is 2^-24, the float spacing between 0.5 and 1, so results
            // below 0.5 in size are held to an absolute error: three units are about 1.8e-7.
            worst = std::max (worst, std::abs ((double)y[j] - want) / scale);
        }
    }
    return worst;
}

TEST (VectorMath, logarithmStaysWithinThreeUnitsOfTheExactValue)
{
    // Detector powers from silence floors to hot peaks, and around 1 where ln crosses 0.
    const Range ranges[] = {
        { "silence floor", 1e-12f, 1e-6f },
        { "speech levels", 1e-6f, 1.0f },
        { "hot peaks", 1.0f, 256.0f },
        { "around one", 0.5f, 2.0f },
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.name);
        EXPECT_LE (worstUlps (r, true, logFloat8, [] (double x)
                              {
                                  return std::log (x);
                              }),
                   3.0);
    }
}

TEST (VectorMath, exponentialStaysWithinThreeUnitsOfTheExactValue)
{
    const Range ranges[] = {
        { "gain reductions", -12.0f, 0.0f },
        { "boosts", 0.0f, 6.0f },
        { "wide", -80.0f, 80.0f },
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.name);
        EXPECT_LE (worstUlps (r, false, expFloat8, [] (double x)
                              {
                                  return std::exp (x);
                              }),
                   3.0);
    }
}

TEST (VectorMath, outOfRangeInputsGiveFiniteResults)
{
    const Float8 tiny = { 0.0f, -1.0f, 1e-40f, std::numeric_limits<float>::denorm_min(), 1e-38f, 1.0f, 2.0f, 3.0f };
    const Float8 logs = logFloat8 (tiny);
    for (int j = 0; j < 8; ++j)
        EXPECT_TRUE (std::isfinite (logs[j])) << j;
    // An input of 0 is expected to act as the smallest normal float, which gives about -87.34
    // instead of minus infinity.
    EXPECT_NEAR (logs[0], std::log (1.17549435e-38f), 1e-4f);

    const Float8 huge = { -1000.0f, -100.0f, -87.0f, 87.0f, 100.0f, 1000.0f, 0.0f, -0.0f };
    const Float8 exps = expFloat8 (huge);
    for (int j = 0; j < 8; ++j)
        EXPECT_TRUE (std::isfinite (exps[j]) && exps[j] > 0.0f) << j;
    // Both signs of zero must give exactly 1, with no rounding error allowed.
    EXPECT_EQ (exps[6], 1.0f);
    EXPECT_EQ (exps[7], 1.0f);
}
} // namespace
