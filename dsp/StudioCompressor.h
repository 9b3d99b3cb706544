#pragma once

#include "dsp/Ramps.h"

#include <atomic>
#include <cstdint>

namespace rvl
{
/** The classic compressor of the studio compressor word: stereo-linked peak detection every
    16 samples, hard knee, at most 60 dB of reduction, no makeup; threshold and ratio glide
    with a 20 ms smoother at the update rate. [audio thread unless noted] */
class StudioCompressor
{
public:
    /** Takes the word's threshold and ratio as current values and zeroes the envelope. */
    void prepare (double sampleRate, std::uint64_t word) noexcept;

    /** Applies a word when its bits 0-37 changed: new targets and time constants. */
    void setWord (std::uint64_t word) noexcept;

    void process (float* left, float* right, int count) noexcept;

    /** Envelope, target, held peak, countdown and readout to 0. */
    void clear() noexcept;

    /** Reduction in dB at the end of the last block. [any thread] */
    float getReadout() const noexcept { return readout.load (std::memory_order_relaxed); }

private:
    double sampleRate = 48000.0;
    std::uint64_t appliedWord = ~std::uint64_t { 0 };
    float envelopeDb = 0.0f, targetDb = 0.0f, heldPeak = 0.0f;
    float attack = 0.0f, release = 0.0f;
    int updateCountdown = 0;
    Smoother threshold, ratio;
    std::atomic<float> readout { 0.0f };
};
} // namespace rvl
