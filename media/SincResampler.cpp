/*
 * Builds a table of filter coefficients for a rate pair and uses it to turn a window of source
 * samples into one output frame. prepare writes the table and must finish before interpolate runs,
 * which then only reads it. Before the first prepare, and for equal rates, frames pass through
 * unchanged.
 */
#include "media/SincResampler.h"

#include "media/MediaFormats.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rvl
{
void SincResampler::prepare (double sourceRate, double targetRate, int quality)
{
    if (! isMediaRate (sourceRate) || ! isMediaRate (targetRate))
        throw std::invalid_argument ("Invalid file resampler rate");

    if (sourceRate == targetRate)
    {
        identity = true;
        taps = 1;
        cutoff = 1.0f;
        table.clear(); // keeps its capacity for the next pair
        return;
    }

    const auto q = std::clamp (quality, minQuality, maxQuality);
    const auto ratio = std::max (sourceRate / targetRate, 1.0);
    // Rounded up to an even count. At quality 96, 44.1 to 48 kHz gives 96 taps, and the extreme
    // 192 to 8 kHz gives 24 x 96 = 2304, exactly maxTaps.
    const int newTaps = std::min (2 * (int)std::ceil (0.5 * ratio * q), maxTaps);
    table.resize ((size_t)(phases + 1) * (size_t)newTaps);
    taps = newTaps;

    const double c = 0.94 * std::min (targetRate / sourceRate, 1.0);
    const double h = taps * 0.5;
    const double pi = 3.14159265358979323846;
    std::vector<double> row ((size_t)taps);
    for (int r = 0; r <= phases; ++r)
    {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            // Distance from tap j to the output position: with 64 taps it is 0 at j = 31 in row 0
            // and at j = 32 in row 512.
            const double x = j - (h - 1.0) - (double)r / phases;
            const double w = std::abs (x) >= h ? 0.0 : 0.42 + 0.5 * std::cos (pi * x / h) + 0.08 * std::cos (2.0 * pi * x / h);
            const double a = pi * c * x;
            const double s = std::abs (a) < 1e-12 ? 1.0 : std::sin (a) / a;
            row[(size_t)j] = c * s * w;
            sum += row[(size_t)j];
        }
        auto* out = table.data() + (size_t)r * (size_t)taps;
        // Dividing by the row's sum keeps a constant input at its level at every phase.
        for (int j = 0; j < taps; ++j)
            out[j] = (float)((double)(float)row[(size_t)j] / sum);
    }
    cutoff = (float)c;
    identity = false;
}

void SincResampler::interpolate (const float* left, const float* right, double fraction, float& outLeft, float& outRight) const noexcept
{
    if (identity)
    {
        outLeft = left[0];
        outRight = right[0];
        return;
    }

    const double phase = std::clamp (fraction, 0.0, 1.0) * phases;
    // Capped at 511 so that row r + 1 exists: fraction 1 gives r = 511 and t = 1, which is row
    // 512.
    const int r = std::min ((int)std::floor (phase), phases - 1);
    const float t = (float)(phase - r);
    const float* a = table.data() + (size_t)r * (size_t)taps;
    const float* b = a + taps;
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int j = 0; j < taps; ++j)
    {
        const float k = a[j] + (b[j] - a[j]) * t;
        sumLeft += k * left[j];
        sumRight += k * right[j];
    }
    outLeft = sumLeft;
    outRight = sumRight;
}
} // namespace rvl
