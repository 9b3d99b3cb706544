#pragma once

#include "dsp/VoiceFxRecords.h"

#include <array>

namespace rvl
{
namespace fx2
{
/** Every field of the six bands equal, exactly. */
inline bool sameEqBands (const std::array<EqBand, 6>& a, const std::array<EqBand, 6>& b) noexcept { return a == b; }
} // namespace fx2

/** One EQ sound preset: band 1's low-cut frequency and the gains of bands 2..6; every other
    field comes from the default bands. */
struct EqSoundPreset
{
    const char* name;
    double lowCutHz;
    std::array<double, 5> gainsDb;
};

/** The seven presets in button order: "Neutral" .. "Cut boxiness". */
const std::array<EqSoundPreset, 7>& eqSoundPresets() noexcept;

/** |H|^2 of one band at a frequency, as the processor shapes it: a low cut from its
    analogue prototype on the bilinear-warped axis, every other type from its biquad
    (`designEqBandBiquad`). A disabled band, or a shelf or bell at exactly 0 dB, gives 1.
    Pure. [any thread] */
double eqBandPowerAt (const fx2::EqBand& band, double frequencyHz, double sampleRate) noexcept;

/** The Auto gain rule: output := -(loudness change rounded to 0.1 dB, half away from zero),
    clamped to -12..+12 dB. The rate is clamped to 8000..192000 first. [any thread] */
void applyEqAutoGain (fx2::EqState& state, double sampleRate) noexcept;

/** The state with the default bands carrying a preset's low cut and gains; with Auto gain
    on, the rule then sets the output. Enable and Auto gain flags are kept; an index outside
    0..6 returns the state unchanged. Pure. [any thread] */
fx2::EqState buildEqCurveState (const fx2::EqState& state, int presetIndex, double sampleRate) noexcept;
} // namespace rvl
