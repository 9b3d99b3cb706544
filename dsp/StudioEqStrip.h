#pragma once

#include "dsp/Biquad.h"
#include "dsp/Ramps.h"

#include <cstdint>

namespace rvl
{
/** Four tone bands fed with packed studio band words (low shelf, two bells, high shelf);
    frequency, Q and gain glide with a 20 ms smoother evaluated every 16 samples.
    Serves the studio EQ and the voice-colour curve. [audio thread unless noted] */
class StudioEqStrip
{
public:
    /** Takes the four words as current and target values and clears. [any thread, before use] */
    void prepare (double sampleRate, const std::uint64_t bandWords[4]) noexcept;

    /** New targets for the bands whose low 35 bits changed; the others keep gliding. */
    void setBandTargets (const std::uint64_t bandWords[4]) noexcept;

    void clear() noexcept;

    void process (float* left, float* right, int count) noexcept;

private:
    struct Band
    {
        Smoother frequency, q, gain;
        float lastFrequency = -1.0f, lastQ = -1.0f, lastGain = -1.0f;
        bool active = false;
        BiquadSection left, right;
    };

    static constexpr std::uint64_t bandBits = (std::uint64_t { 1 } << 35) - 1;

    void update() noexcept;

    double sampleRate = 48000.0;
    int updateCountdown = 0;
    std::uint64_t lastWords[4] {};
    Band bands[4];
};
} // namespace rvl
