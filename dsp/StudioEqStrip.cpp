/*
 * Runs a stereo signal through four filters in series whose settings arrive as packed words. A
 * changed word only moves the targets; update then steps the glides and redesigns the filters from
 * the values reached, so coefficients follow the glide rather than jump. Left and right share
 * coefficients but keep their own memories. prepare comes first, as decoding and design both use
 * the sample rate.
 */
#include "dsp/StudioEqStrip.h"

#include "dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
struct BandValues
{
    float frequency, q, gain;
};

// Fields of 1000, 71 and 240 decode to 1000 Hz, Q 0.71 and +6 dB; a gain field of 180 is exactly 0
// dB. At 48 kHz the frequency is capped at 21600 Hz.
BandValues decodeBand (std::uint64_t word, double sampleRate) noexcept
{
    const auto f = (double)(word & 0xffff);
    const auto q = (double)((word >> 16) & 0x3ff) / 100.0;
    const auto g = (double)((word >> 26) & 0x1ff) / 10.0 - 18.0;
    return { (float)std::min (0.45 * sampleRate, f), (float)q, (float)g };
}
} // namespace

void StudioEqStrip::prepare (double fs, const std::uint64_t words[4]) noexcept
{
    sampleRate = fs;
    updateCountdown = 0;
    const auto c = (float)std::exp (-1.0 / (0.0625 * fs * 0.02));
    for (int j = 0; j < 4; ++j)
    {
        auto& b = bands[j];
        b.frequency.coefficient = b.q.coefficient = b.gain.coefficient = c;
        const auto v = decodeBand (words[j], fs);
        b.frequency.snapTo (v.frequency);
        b.q.snapTo (v.q);
        b.gain.snapTo (v.gain);
        // No 35-bit value equals all ones, so setBandTargets below accepts all four words.
        lastWords[j] = ~std::uint64_t { 0 };
    }
    setBandTargets (words);
    clear();
}

void StudioEqStrip::setBandTargets (const std::uint64_t words[4]) noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        const auto low = words[j] & bandBits;
        if (low == lastWords[j])
            continue;
        lastWords[j] = low;
        const auto v = decodeBand (low, sampleRate);
        bands[j].frequency.target = v.frequency;
        bands[j].q.target = v.q;
        bands[j].gain.target = v.gain;
    }
}

void StudioEqStrip::clear() noexcept
{
    for (auto& b : bands)
    {
        b.left.clearMemories();
        b.right.clearMemories();
        // A decoded frequency is never negative, so -1 forces a redesign at the next update, which
        // the zeroed countdown places on the next sample.
        b.lastFrequency = b.lastQ = b.lastGain = -1.0f;
    }
    updateCountdown = 0;
}

void StudioEqStrip::update() noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        auto& b = bands[j];
        const float f = b.frequency.advance();
        const float q = b.q.advance();
        const float g = b.gain.advance();
        b.active = std::abs (g) > 0.000001f;
        // Once the glides have settled the values repeat exactly, and the costly filter design is
        // skipped.
        if (f == b.lastFrequency && q == b.lastQ && g == b.lastGain)
            continue;
        b.lastFrequency = f;
        b.lastQ = q;
        b.lastGain = g;
        b.left.c = b.right.c = designToneBiquad (j, (double)f, (double)q, (double)g, sampleRate);
    }
}

void StudioEqStrip::process (float* l, float* r, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        if (updateCountdown-- <= 0)
        {
            updateCountdown = 15;
            update();
        }
        double x = l[k], y = r[k];
        for (auto& b : bands)
        {
            if (! b.active)
                continue;
            x = b.left.process (x);
            y = b.right.process (y);
        }
        l[k] = (float)x;
        r[k] = (float)y;
    }
}
} // namespace rvl
