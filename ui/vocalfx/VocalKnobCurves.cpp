// The Tone and Compression mini curves of the knob panel: a named preset when the custom
// effect matches one of the editor's presets, and a small response drawn in unit
// coordinates that paint scales into the card's box.

#include "dsp/EqBandDesign.h"
#include "ui/vocalfx/VocalKnobPanel.h"

#include <cmath>

namespace rvl
{
namespace
{
// A tone preset stores only what differs from the default bands: the low cut frequency of band 0
// and the gains of bands 1 to 5, in that order.
struct ToneRow
{
    const char* name;
    double lowCutHz;
    std::array<double, 5> gains; // low shelf, 320 Hz, 3200 Hz, 6500 Hz, high shelf
};

constexpr ToneRow toneRows[] = {
    { "Neutral", 85, { 0, 0, 0, 0, 0 } },
    { "Warm", 80, { 2.5, -1, 0, -1.5, 1 } },
    { "Clear voice", 95, { 0, -3, 2.5, -1, 2 } },
    { "Bright", 100, { -1, -2, 2, 0, 4.5 } },
    { "Podcast", 75, { 3, -3.5, 2, -2, 1.5 } },
    { "Karaoke", 110, { 1, -3, 3, -1.5, 3.5 } },
    { "Cut boxiness", 100, { 0, -5.5, 1, 0, 1 } },
};

struct CompRow
{
    const char* name;
    double threshold, ratio, knee, attack, release, leveler, detector, mix;
};

constexpr CompRow compRows[] = {
    { "Gentle", -20, 2, 12, 15, 160, 20, 80, 100 },
    { "Even vocal", -24, 3, 10, 8, 140, 45, 90, 100 },
    { "Broadcast", -28, 4, 8, 4, 120, 70, 100, 100 },
    { "Punchy", -24, 4, 4, 25, 90, 10, 100, 100 },
    { "Karaoke", -26, 3.5, 8, 6, 120, 55, 110, 100 },
    { "Thick parallel", -34, 8, 6, 3, 100, 20, 120, 45 },
};

// The tolerance is absolute and shared by Hz, dB, ms and percent values alike.
bool same (double a, double b) { return std::abs (a - b) < 1e-6; }

bool isLowCut (fx2::EqBandType t) { return t == fx2::EqBandType::lowCut12 || t == fx2::EqBandType::lowCut24; }
} // namespace

// Builds each preset's full band set from the defaults and compares it field by field. Types, Q
// values and enabled flags count too, so changing just one Q turns "Warm" into "Custom".
juce::String VocalKnobPanel::nameToneCurve (const fx2::EqState& eq)
{
    for (const auto& row : toneRows)
    {
        auto bands = fx2::makeDefaultEqBands();
        bands[0].frequencyHz = row.lowCutHz;
        for (size_t i = 0; i < 5; ++i)
            bands[i + 1].gainDb = row.gains[i];
        bool match = true;
        for (size_t i = 0; i < bands.size() && match; ++i)
        {
            const auto& a = bands[i];
            const auto& b = eq.bands[i];
            match = a.type == b.type && same (a.frequencyHz, b.frequencyHz) && same (a.q, b.q) && same (a.gainDb, b.gainDb)
                    && a.enabled == b.enabled;
        }
        if (match)
            return row.name;
    }
    return "Custom";
}

// Sums the response of all bands in dB at 49 points. The result is in unit coordinates with y
// growing downwards: 0 dB sits at 0.5, +4.5 dB at 0.29, and anything past 9 dB either way is held
// at 0.08 or 0.92.
juce::Path VocalKnobPanel::buildToneCurve (const fx2::EqState& eq, bool lowCutOn)
{
    constexpr double rate = 48000.0, pi = juce::MathConstants<double>::pi;
    std::array<BiquadCoefficients, 6> designs;
    for (size_t b = 0; b < eq.bands.size(); ++b)
        if (! isLowCut (eq.bands[b].type))
            designs[b] = designEqBandBiquad (eq.bands[b], rate);

    juce::Path path;
    for (int i = 0; i <= 48; ++i)
    {
        // Logarithmic spacing from 30 Hz to 16 kHz; the middle point, i = 24, is about 693 Hz.
        const double f = 30.0 * std::pow (16000.0 / 30.0, i / 48.0);
        double sum = 0.0;
        for (size_t b = 0; b < eq.bands.size(); ++b)
        {
            const auto& band = eq.bands[b];
            double m = 1.0;
            if (! band.enabled || (fx2::isGainShaped (band.type) && band.gainDb == 0.0))
                m = 1.0;
            else if (isLowCut (band.type))
            {
                if (! lowCutOn)
                    continue;
                // The tangents apply the frequency warping of a bilinear transform at 48 kHz, so x
                // is 1 at the band's own frequency. The limits stay under 24 kHz, where the
                // tangent has its pole.
                const double x = std::tan (pi * std::min (f, 23952.0) / 48000.0)
                                 / std::tan (pi * std::min (band.frequencyHz, 21600.0) / 48000.0);
                m = band.magnitudeSquared (x);
            }
            else
                m = designs[b].magnitudeSquaredAt (f, rate);
            // The floor stops one band at -90 dB, so a deep cut never puts log10(0) into the sum.
            sum += 10.0 * std::log10 (std::max (m, 1e-9));
        }
        const auto x = (float)(0.05 + 0.9 * i / 48.0);
        const auto y = (float)(0.5 - 0.42 * juce::jlimit (-9.0, 9.0, sum) / 9.0);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

juce::String VocalKnobPanel::nameCompressionCurve (const fx2::CompState& c)
{
    // No preset row holds these three settings, so each must have its fixed value before a name
    // can apply.
    if (! same (c.rangeDb, 24.0) || c.detectorRms || ! c.autoRelease)
        return "Custom";
    for (const auto& row : compRows)
        if (same (c.thresholdDb, row.threshold) && same (c.ratio, row.ratio) && same (c.kneeDb, row.knee)
            && same (c.attackMs, row.attack) && same (c.releaseMs, row.release) && same (c.levelerPercent, row.leveler)
            && same (c.detectorLowCutHz, row.detector) && same (c.blendPercent, row.mix))
            return row.name;
    return "Custom";
}

// Plots output against input level from -50 to 0 dB, with the leveler first and the compressor
// working on its result. For "Gentle" at 0 dB input, the leveler takes 7.43 dB and the compressor
// 6.29, which gives an output of about -13.7 dB and y near 0.31.
juce::Path VocalKnobPanel::buildCompressionCurve (const fx2::CompState& c)
{
    juce::Path path;
    // Slopes are the share of each dB over the threshold that is removed: a leveler at 50 percent
    // gives 0.5, a ratio of 4 gives 0.75.
    const double a = 1.0 - 1.0 / (0.02 * c.levelerPercent + 1.0);
    const double e = 1.0 - 1.0 / std::max (c.ratio, 1.0);
    const double k = c.kneeDb;
    for (int j = 0; j <= 40; ++j)
    {
        const double in = 50.0 * j / 40.0 - 50.0;
        const double d = in - (c.thresholdDb - 6.0);
        // The leveler starts 6 dB below the compressor's threshold, with a 14 dB soft knee. At d =
        // 7 the curved part gives 196a / 28 = 7a, which meets the straight part without a step.
        const double g = d <= -7.0 ? 0.0 : d >= 7.0 ? a * d
                                                    : a * (d + 7.0) * (d + 7.0) / 28.0;
        const double o = in - g - c.thresholdDb;
        // A knee of zero never reaches the division by k, because one of the first two cases then
        // takes every o.
        const double comp = o <= -k / 2.0 ? 0.0 : o >= k / 2.0 ? e * o
                                                               : e * (o + k / 2.0) * (o + k / 2.0) / (2.0 * k);
        // The range limits leveler and compressor together, not each one alone.
        const double out = in - std::min (g + comp, c.rangeDb);
        const auto x = (float)(0.2 + 0.6 * j / 40.0);
        const auto y = (float)(0.92 - 0.84 * (out + 50.0) / 50.0);
        if (j == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}
} // namespace rvl
