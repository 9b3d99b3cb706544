#pragma once

#include "dsp/StateVariableSection.h"
#include "dsp/tests/SignalHelpers.h"

#include <cmath>
#include <vector>

namespace rvl::test
{
/** White noise through two Butterworth low-pass sections, scaled to an RMS level in dBFS. */
inline std::vector<float> lowPassNoise (int count, double cutoffHz, double sampleRate, double rmsDb, std::uint32_t seed = 777)
{
    auto x = noise (count, 0.5f, seed);
    SvfSection a, b;
    a.c = SvfCoefficients::lowPass (cutoffHz, sampleRate);
    b.c = a.c;
    for (auto& v : x)
        v = (float)b.process (a.process ((double)v));
    const double scale = std::pow (10.0, rmsDb / 20.0) / rms (x.data() + count / 2, count - count / 2);
    for (auto& v : x)
        v = (float)((double)v * scale);
    return x;
}

/** Amplitude of the sinusoid at a frequency in a window (least-squares fit of sine and
    cosine over a whole number of cycles is near enough for long windows). */
inline double sinusoidAmplitude (const float* x, int count, double frequency, double sampleRate)
{
    double s = 0.0, c = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const double w = 2.0 * pi * frequency * k / sampleRate;
        s += (double)x[k] * std::sin (w);
        c += (double)x[k] * std::cos (w);
    }
    return 2.0 * std::sqrt (s * s + c * c) / count;
}

/** RMS of what is left after the best-fitting sinusoid at a frequency is removed. */
inline double residualRms (const float* x, int count, double frequency, double sampleRate)
{
    double s = 0.0, c = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const double w = 2.0 * pi * frequency * k / sampleRate;
        s += (double)x[k] * std::sin (w);
        c += (double)x[k] * std::cos (w);
    }
    s *= 2.0 / count;
    c *= 2.0 / count;
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const double w = 2.0 * pi * frequency * k / sampleRate;
        const double r = (double)x[k] - s * std::sin (w) - c * std::cos (w);
        sum += r * r;
    }
    return std::sqrt (sum / count);
}

inline double peakAbs (const float* x, int count)
{
    double p = 0.0;
    for (int k = 0; k < count; ++k)
        p = std::max (p, (double)std::abs (x[k]));
    return p;
}

inline bool allFinite (const float* x, int count)
{
    for (int k = 0; k < count; ++k)
        if (! std::isfinite (x[k]))
            return false;
    return true;
}
} // namespace rvl::test
