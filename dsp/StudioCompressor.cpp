/*
 * Turns a packed settings word into one gain applied to both channels. The loudest sample of
 * either channel is held until the next update, which sets a reduction target in dB; a one-pole
 * envelope then follows that target on every sample. prepare has to run first, because the time
 * constants depend on the sample rate.
 */
#include "dsp/StudioCompressor.h"

#include "dsp/EnvelopeCoefficients.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
constexpr std::uint64_t wordBits = (std::uint64_t { 1 } << 38) - 1;

// Field layout of the studio compressor word.
float thresholdOf (std::uint64_t w) noexcept { return -(float)(w & 0x3ff) / 10.0f; }
float ratioOf (std::uint64_t w) noexcept { return (float)((w >> 10) & 0xff) / 10.0f; }
double attackMsOf (std::uint64_t w) noexcept { return (double)((w >> 18) & 0x3ff) / 10.0; }
double releaseMsOf (std::uint64_t w) noexcept { return (double)((w >> 28) & 0x3ff); }
} // namespace

void StudioCompressor::prepare (double fs, std::uint64_t word) noexcept
{
    sampleRate = fs;
    // The smoothers step once per 16 samples, hence 0.0625: at 48 kHz, 20 ms is 60 steps and the
    // coefficient is exp(-1/60), about 0.983.
    threshold.coefficient = ratio.coefficient = (float)std::exp (-1.0 / (0.0625 * fs * 0.02));
    // All ones can never equal a word masked to 38 bits, so the setWord call below is sure to
    // compute attack and release.
    appliedWord = ~std::uint64_t { 0 };
    threshold.snapTo (thresholdOf (word));
    ratio.snapTo (ratioOf (word));
    setWord (word);
    clear();
}

void StudioCompressor::setWord (std::uint64_t word) noexcept
{
    const auto bits = word & wordBits;
    if (bits == appliedWord)
        return;
    appliedWord = bits;
    threshold.target = thresholdOf (bits);
    ratio.target = ratioOf (bits);
    attack = onePoleCoefficient (attackMsOf (bits) * 0.001, sampleRate);
    release = onePoleCoefficient (releaseMsOf (bits) * 0.001, sampleRate);
}

void StudioCompressor::clear() noexcept
{
    envelopeDb = targetDb = heldPeak = 0.0f;
    updateCountdown = 0;
    readout.store (0.0f, std::memory_order_relaxed);
}

void StudioCompressor::process (float* left, float* right, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        heldPeak = std::max ({ heldPeak, std::abs (left[k]), std::abs (right[k]) });
        if (updateCountdown-- <= 0)
        {
            updateCountdown = 15;
            const float level = heldPeak > 1e-9f ? 20.0f * std::log10 (heldPeak) : -180.0f;
            threshold.advance();
            const float r = std::max (ratio.advance(), 1.0f);
            heldPeak = 0.0f;
            // Threshold -20, ratio 4 and level -8 give 0.75 * 12 = 9 dB; below the threshold the
            // product is negative and clamps to 0.
            targetDb = std::clamp ((1.0f - 1.0f / r) * (level - threshold.value), 0.0f, 60.0f);
        }
        const float c = targetDb > envelopeDb ? attack : release;
        envelopeDb = (1.0f - c) * targetDb + c * envelopeDb;
        // The factor is ln(10) / 20, so 6.02 dB of reduction gives a gain of about 0.5.
        const float g = std::exp (-envelopeDb * 0.115129255f);
        left[k] *= g;
        right[k] *= g;
    }
    readout.store (envelopeDb, std::memory_order_relaxed);
}
} // namespace rvl
