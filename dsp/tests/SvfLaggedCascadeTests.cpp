// The lagged stereo cascade against each channel's two sections run one sample at a time:
// a sample of the second pair taken from the wrong slot of the carried outputs, memories
// stored back from the wrong phase or a state-space coefficient off shows as a difference
// far above the rounding of the state-space step, and so does a run that ends inside the
// head or the tail.

#include "dsp/SvfLaggedCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
using namespace rvl;

struct Channel
{
    SvfSection first, second;

    float process (float x) noexcept { return (float)second.process (first.process ((double)x)); }
};

using Runner = void (*) (Channel (&lagged)[2], float* left, float* right, int count);

/** The cascade over the arrays, and the one that takes its inputs from a source sample by
    sample, which a count within the lag runs through its head and tail alone. */
const std::pair<const char*, Runner> runners[] = {
    { "arrays",
      [] (Channel (&lagged)[2], float* left, float* right, int count)
      {
          runSvfStereoCascadeLagged (lagged[0].first, lagged[1].first, lagged[0].second, lagged[1].second, left, right, count);
      } },
    { "source",
      [] (Channel (&lagged)[2], float* left, float* right, int count)
      {
          int next = 0;
          auto source = [&] (int n, double& l, double& r)
          {
              ASSERT_EQ (n, next++) << "the source runs once per sample, in order";
              l = (double)left[n];
              r = (double)right[n];
          };
          runSvfStereoCascadeLaggedFrom (lagged[0].first, lagged[1].first, lagged[0].second, lagged[1].second, source, left, right, count);
          EXPECT_EQ (next, count);
      } },
};

TEST (SvfLaggedCascade, matchesEachChannelsTwoSectionsOneSampleAtATime)
{
    // Counts around the head and tail of the lag, odd and even for the two-sample steps, and
    // a long run, each run twice in a row so that the memories the first run stores back
    // are the ones the second starts from.
    for (const auto& [name, runCascade] : runners)
        for (int count : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 137, 256 })
        {
            SCOPED_TRACE (testing::Message() << name << ", " << count << " samples");
            Channel reference[2];
            for (int c = 0; c < 2; ++c)
            {
                reference[c].first.c = SvfCoefficients::highPass (160.0 + 90.0 * c, 48000.0);
                reference[c].second.c = SvfCoefficients::lowPass (6000.0, 48000.0);
                for (int k = 0; k < 31 + 7 * c; ++k)
                    reference[c].process ((float)std::sin (0.3 * k + c));
            }
            // Both channels' pairs share coefficients in use; the first channel's stand for both.
            reference[1].first.c = reference[0].first.c;
            Channel lagged[2] = { reference[0], reference[1] };

            for (int run = 0; run < 2; ++run)
            {
                std::vector<float> left ((size_t)count), right ((size_t)count);
                for (int k = 0; k < count; ++k)
                {
                    left[(size_t)k] = (float)(std::sin (0.77 * (k + run * count)) + 0.25 * std::cos (2.9 * k));
                    right[(size_t)k] = (float)(0.5 * std::cos (1.3 * k + run));
                }
                std::vector<float> expectedLeft (left), expectedRight (right);
                for (int k = 0; k < count; ++k)
                {
                    expectedLeft[(size_t)k] = reference[0].process (left[(size_t)k]);
                    expectedRight[(size_t)k] = reference[1].process (right[(size_t)k]);
                }
                runCascade (lagged, left.data(), right.data(), count);
                for (int k = 0; k < count; ++k)
                {
                    ASSERT_NEAR (left[(size_t)k], expectedLeft[(size_t)k], 1e-6f) << "run " << run << " sample " << k;
                    ASSERT_NEAR (right[(size_t)k], expectedRight[(size_t)k], 1e-6f) << "run " << run << " sample " << k;
                }
                for (int c = 0; c < 2; ++c)
                {
                    EXPECT_NEAR (lagged[c].first.z1, reference[c].first.z1, 1e-12);
                    EXPECT_NEAR (lagged[c].first.z2, reference[c].first.z2, 1e-12);
                    EXPECT_NEAR (lagged[c].second.z1, reference[c].second.z1, 1e-12);
                    EXPECT_NEAR (lagged[c].second.z2, reference[c].second.z2, 1e-12);
                }
            }
        }
}
} // namespace
