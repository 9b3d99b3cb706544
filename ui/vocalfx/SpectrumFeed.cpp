/*
 * Turns tap samples from the vocal processor into 128 smoothed display levels, and picks sibilant
 * bands out of such levels. pullSpectrumFromRing() copies unread frames into the circular history,
 * lets analyseSpectrum() compute targets when they were audible, then moves levelsDb toward those
 * targets. accumulateSibilance() uses none of that state and adds to a histogram its caller owns.
 * Both paths take their frequency scale from the sample rate passed in.
 */
#include "ui/vocalfx/SpectrumFeed.h"

#include "dsp/VocalProcessor.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
double topFrequency (double sampleRate) { return std::min (0.45 * sampleRate, 20000.0); }
} // namespace

SpectrumState::SpectrumState()
    : fft (std::make_unique<juce::dsp::FFT> (11))
{
    for (int j = 0; j < size; ++j)
        window[(size_t)j] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / size));
    resetSpectrumState (*this);
}

void resetSpectrumState (SpectrumState& s)
{
    s.history.fill (0.0f);
    s.levelsDb.fill (SpectrumState::floorDb);
    s.writePosition = 0;
    s.pending = 0;
}

double spectrumLevelFrequency (int index, double sampleRate)
{
    const double top = topFrequency (sampleRate);
    return 20.0 * std::pow (top / 20.0, index / 127.0);
}

void analyseSpectrum (SpectrumState& s, double sampleRate, std::array<float, SpectrumState::numLevels>& targets)
{
    constexpr int n = SpectrumState::size;
    for (int j = 0; j < n; ++j)
    {
        // writePosition is the slot written next, so it holds the oldest sample; starting there
        // puts the history in time order under the window.
        const auto k = (size_t)((s.writePosition + j) % n);
        s.work[(size_t)j] = { s.history[k] * s.window[(size_t)j], 0.0f };
    }
    s.fft->perform (s.work.data(), s.spectrum.data(), false);

    const double top = topFrequency (sampleRate);
    const double binWidth = sampleRate / n;
    for (int j = 0; j < SpectrumState::numLevels; ++j)
    {
        const double lo = 20.0 * std::pow (top / 20.0, (j - 0.5) / 127.0);
        const double hi = 20.0 * std::pow (top / 20.0, (j + 0.5) / 127.0);
        // Bin 0 (DC) is skipped and b2 is at least b1 + 1, so narrow low bands still read two
        // bins: at 48 kHz a bin is 23.4 Hz wide and level 0 reads bins 1 and 2.
        const int b1 = std::clamp ((int)(lo / binWidth), 1, 1022);
        const int ceilHi = (int)std::ceil (hi / binWidth);
        const int b2 = ceilHi >= b1 + 1 ? std::min (ceilHi, 1023) : b1 + 1;
        double power = 0.0;
        for (int b = b1; b <= b2; ++b)
            power = std::max (power, (double)std::norm (s.spectrum[(size_t)b]));
        // A full-scale sine centred on a bin peaks at 2048 / 2 * 0.5 = 512 under this window, and
        // 512 squared is 2^18, so it reads 0 dB before the tilt. The 1e-12 keeps silence away from
        // log of zero.
        targets[(size_t)j] = (float)(10.0 * std::log10 (power * std::ldexp (1.0, -18) + 1e-12)
                                     + 3.0 * std::log2 (std::max (lo, 20.0) / 1000.0));
    }
}

void accumulateSibilance (const std::array<float, SpectrumState::numLevels>& levels,
                          std::array<float, SpectrumState::numLevels>& histogram, double sampleRate)
{
    const double rate = std::clamp (sampleRate, 8000.0, 192000.0);
    std::array<float, SpectrumState::numLevels> n {};
    float voice = 0.0f, sibilance = 0.0f;
    for (size_t i = 0; i < n.size(); ++i)
    {
        n[i] = std::clamp ((levels[i] + 84.0f) / 72.0f, 0.0f, 1.0f);
        const double hz = spectrumLevelFrequency ((int)i, rate);
        if (hz > 200.0 && hz < 2500.0)
            voice = std::max (voice, n[i]);
        if (hz > 3500.0 && hz < 11500.0)
            sibilance = std::max (sibilance, n[i]);
    }
    // On this 72 dB scale 0.25 means -66 dB, and 0.08 is about 5.8 dB above the voice band.
    if (sibilance < 0.25f || sibilance < voice + 0.08f)
        return;
    for (size_t i = 0; i < n.size(); ++i)
    {
        const double hz = spectrumLevelFrequency ((int)i, rate);
        if (hz > 3500.0 && hz < 11500.0)
        {
            // Bands within 18 dB of the sibilant peak count, weighted by the square: the peak adds
            // 0.0625, a band 9 dB lower about 0.0156.
            const float e = std::max (n[i] - sibilance + 0.25f, 0.0f);
            histogram[i] += e * e;
        }
    }
}

bool pullSpectrumFromRing (SpectrumState& s, VocalProcessor& tap, bool afterEffect, double sampleRate)
{
    constexpr auto ringSize = VocalProcessor::tapRingSize;
    const auto written = tap.tapRingWrite.load (std::memory_order_acquire);
    auto read = tap.tapRingRead.load (std::memory_order_relaxed);
    if (written - read > (std::uint64_t)SpectrumState::size)
        read = written - SpectrumState::size;

    bool audible = false;
    for (; read < written; ++read)
    {
        const auto& frame = tap.tapRing[read & (ringSize - 1)];
        const float v = afterEffect ? frame.after : frame.before;
        s.history[(size_t)s.writePosition] = v;
        s.writePosition = (s.writePosition + 1) % SpectrumState::size;
        ++s.pending;
        audible = audible || std::abs (v) > 1e-6f;
    }
    tap.tapRingRead.store (read, std::memory_order_release);

    std::array<float, SpectrumState::numLevels> targets;
    targets.fill (SpectrumState::floorDb);
    // Silent frames leave the targets at the floor, and a call without new frames still runs the
    // fall until the levels have settled.
    if (s.pending > 0)
    {
        s.pending = 0;
        if (audible)
            analyseSpectrum (s, sampleRate, targets);
    }
    else if (std::all_of (s.levelsDb.begin(), s.levelsDb.end(), [] (float l)
                          {
                              return l <= -83.9f;
                          }))
        return false;

    bool moved = false;
    for (size_t j = 0; j < targets.size(); ++j)
    {
        const float level = s.levelsDb[j];
        // Rises cover 60% of the gap, falls at most 2.4 dB a call: from -60 toward -40 gives -48,
        // from -40 toward -84 gives -42.4.
        const float target = std::max (targets[j], level - 2.4f);
        float next = target > level ? level + (target - level) * 0.6f : target;
        next = std::max (next, SpectrumState::floorDb);
        moved = moved || std::abs (next - level) > 0.05f;
        s.levelsDb[j] = next;
    }
    return moved;
}
} // namespace rvl
