/*
 * Evaluates the EQ's power response and derives the automatic output level from it. eqBandPowerAt
 * answers for one band at one frequency. loudnessChangeDb multiplies those powers across bands,
 * then takes a weighted mean over frequency, which applyEqAutoGain negates into the output.
 * buildEqCurveState has to fill in the bands before applying that rule, because the rule reads
 * them.
 */
#include "dsp/EqResponse.h"

#include "dsp/EqBandDesign.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;

double clampRate (double sampleRate) noexcept { return std::clamp (sampleRate, 8000.0, 192000.0); }

/** The loudness estimate's ear: a little more weight on presence, less on the deep lows,
    falling above 500 Hz. */
double voiceWeight (double f) noexcept
{
    const double g = std::log2 (f / 500.0);
    // At 125 Hz g is -2, so the weight is -2 - 4 = -6 dB, a power factor of about 0.25.
    const double db = (f > 1500.0 ? 4.0 : (f < 150.0 ? -2.0 : 0.0)) + (g > 0.0 ? -5.0 * g : 2.0 * g);
    return std::pow (10.0, db / 10.0);
}
} // namespace

const std::array<EqSoundPreset, 7>& eqSoundPresets() noexcept
{
    static const std::array<EqSoundPreset, 7> presets { {
        { "Neutral", 85.0, { 0.0, 0.0, 0.0, 0.0, 0.0 } },
        { "Warm", 80.0, { 2.5, -1.0, 0.0, -1.5, 1.0 } },
        { "Clear voice", 95.0, { 0.0, -3.0, 2.5, -1.0, 2.0 } },
        { "Bright", 100.0, { -1.0, -2.0, 2.0, 0.0, 4.5 } },
        { "Podcast", 75.0, { 3.0, -3.5, 2.0, -2.0, 1.5 } },
        { "Karaoke", 110.0, { 1.0, -3.0, 3.0, -1.5, 3.5 } },
        { "Cut boxiness", 100.0, { 0.0, -5.5, 1.0, 0.0, 1.0 } },
    } };
    return presets;
}

double eqBandPowerAt (const fx2::EqBand& band, double f, double fs) noexcept
{
    if (! band.enabled || (fx2::isGainShaped (band.type) && band.gainDb == 0.0))
        return 1.0;
    if (band.type == fx2::EqBandType::lowCut12 || band.type == fx2::EqBandType::lowCut24)
    {
        // The processor's low cut is a state-variable design, exact on this warped axis.
        const double corner = std::max (std::min (band.frequencyHz, 0.45 * fs), 1.0);
        // Dividing the two warped frequencies puts the corner at exactly 1. The 0.499 fs limit
        // keeps the tangent short of its pole at Nyquist.
        const double x = std::tan (pi * std::min (f, 0.499 * fs) / fs) / std::tan (pi * corner / fs);
        return band.magnitudeSquared (x);
    }
    return designEqBandBiquad (band, fs).magnitudeSquaredAt (f, fs);
}

double fx2::EqState::loudnessChangeDb (double sampleRate) const noexcept
{
    const double fs = clampRate (sampleRate);
    const double top = std::min (0.45 * fs, 12000.0);
    double weighted = 0.0, total = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        // Forty points at equal ratios from 100 Hz to top, both ends included; at 48 kHz top is
        // 12000 Hz, at 8 kHz it is 3600 Hz.
        const double f = 100.0 * std::pow (top / 100.0, i / 39.0);
        double power = 1.0;
        // Starts at 1, so the first band, which carries a preset's low cut, does not count and its
        // loss is not made up by Auto gain.
        for (size_t b = 1; b < bands.size(); ++b)
            power *= eqBandPowerAt (bands[b], f, fs);
        const double w = voiceWeight (f);
        weighted += w * power;
        total += w;
    }
    // The floor keeps the logarithm finite, at -120 dB, when nearly nothing passes.
    return 10.0 * std::log10 (std::max (weighted / total, 1e-12));
}

void applyEqAutoGain (fx2::EqState& state, double sampleRate) noexcept
{
    const double change = state.loudnessChangeDb (sampleRate);
    // A change of 2.34 dB becomes 23.4, rounds to 23 and gives an output of -2.3 dB.
    state.outputDb = std::clamp (-std::round (10.0 * change) / 10.0, -12.0, 12.0);
}

fx2::EqState buildEqCurveState (const fx2::EqState& state, int presetIndex, double sampleRate) noexcept
{
    if (presetIndex < 0 || presetIndex >= (int)eqSoundPresets().size())
        return state;
    const auto& preset = eqSoundPresets()[(size_t)presetIndex];
    auto out = state;
    out.bands = fx2::makeDefaultEqBands();
    out.bands[0].frequencyHz = preset.lowCutHz;
    // Shifted by one because the first band has a corner frequency from the preset instead of a
    // gain.
    for (size_t b = 0; b < 5; ++b)
        out.bands[b + 1].gainDb = preset.gainsDb[b];
    if (out.autoGain)
        applyEqAutoGain (out, sampleRate);
    return out;
}
} // namespace rvl
