/*
 * Makes tones and repeatable noise as float vectors and measures what a process does to them.
 * Levels are summed in double and turned into decibels with a floor under silence. The gain
 * measurement feeds a process an in-place copy of a tone, one block after another, and compares
 * the second half with the same half of the untouched input, so the start-up transient has time to
 * die away.
 */
#pragma once

#include "dsp/Biquad.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace rvl::test
{
constexpr double pi = 3.141592653589793;

inline std::vector<float> sine (double frequency, double sampleRate, int count, float amplitude = 0.25f)
{
    std::vector<float> s ((size_t)count);
    for (int k = 0; k < count; ++k)
        s[(size_t)k] = amplitude * (float)std::sin (2.0 * pi * frequency * k / sampleRate);
    return s;
}

/** Deterministic white noise in -a..a. */
inline std::vector<float> noise (int count, float amplitude = 0.25f, std::uint32_t seed = 12345)
{
    std::vector<float> s ((size_t)count);
    for (auto& v : s)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed fit a float exactly: 0 gives -1, 8388608 gives 0 and
        // 16777215 lands just under 1, each then times the amplitude.
        v = amplitude * ((float)(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

inline double rms (const float* x, int count)
{
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
        sum += (double)x[k] * (double)x[k];
    // Dividing by at least 1 makes an empty buffer read 0 instead of 0 / 0.
    return std::sqrt (sum / std::max (count, 1));
}

// The floor of 1e-30 makes silence read -600 dB rather than minus infinity.
inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-30)); }

/** Magnitude response in dB of a biquad at a frequency. */
inline double biquadDb (const BiquadCoefficients& c, double frequency, double sampleRate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    const auto z2 = z1 * z1;
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return toDb (std::abs (h));
}

/** Runs an in-place stereo process over whole buffers in blocks. */
inline void processInBlocks (const std::function<void (float*, float*, int)>& process, float* l, float* r, int total, int block = 256)
{
    for (int pos = 0; pos < total; pos += block)
        process (l + pos, r + pos, std::min (block, total - pos));
}

/** Gain in dB of a stereo in-place process on a sine, measured over the second half. */
inline double measureStereoGainDb (const std::function<void (float*, float*, int)>& process,
                                   double frequency, double sampleRate, float amplitude = 0.25f,
                                   int total = 24000, int block = 256)
{
    auto l = sine (frequency, sampleRate, total, amplitude);
    auto r = l;
    const auto in = l;
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        process (l.data() + pos, r.data() + pos, n);
    }
    const int half = total / 2;
    return toDb (rms (l.data() + half, total - half) / rms (in.data() + half, total - half));
}
} // namespace rvl::test
