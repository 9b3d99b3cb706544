/*
 * Turns the simple vocal controls into the settings of the individual effects, and a Voice Color
 * pad position into four EQ band words. The derive functions read the published words, the host
 * settings and the detail settings, where an override bit decides whether a detail value replaces
 * the host value or a default. They return new state by value and write nothing back to the
 * controls. deriveCustomEq builds on designVoiceColorEq and simpleToneGainsDb, while the reverb is
 * a fixed preset.
 */
#include "dsp/VoiceFxMapping.h"

#include "dsp/PackedFields.h"
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
using packed::roundHalfAway;

/** One decimal place, rounded half away from zero. */
double tenths (double x) noexcept
{
    return (double)roundHalfAway (10.0 * x) / 10.0;
}

struct ColorBand
{
    double frequencyHz, q, gainDb;
};

// Frequencies and q values shared by the plain pad curve in designVoiceColorEq and the tone knob
// in deriveCustomEq; changing one moves both.
constexpr ColorBand defaultStudioBands[4] = {
    { 180.0, 0.71, 0.0 }, { 1200.0, 0.9, 0.0 }, { 4500.0, 0.8, 0.0 }, { 12000.0, 0.71, 0.0 }
};

void quadrantCurve (VoiceFxParameters& b, double x, double y, int curveStyle) noexcept
{
    // The xNeg to yPos columns hold the dB reached at full travel in that direction. The last two
    // add a correction that applies only in the upper-left or lower-right quadrant.
    struct Row
    {
        double frequencyHz, q, xNeg, xPos, yNeg, yPos, cUpperLeft, cLowerRight;
    };
    static constexpr Row rows[4] = {
        { 210.0, 0.71, 2.3, -1.7, 0.5, -0.8, 1.0, 0.0 },
        { 340.0, 0.82, 3.4, -2.8, -0.6, -4.0, -1.6, -0.7 },
        { 2850.0, 0.9, -1.8, 3.7, -3.4, 4.1, 1.5, 0.0 },
        { 5700.0, 0.71, -3.4, 3.1, -2.5, 0.9, -1.4, 0.95 },
    };

    const auto ax = std::abs (x);
    const auto ay = std::abs (y);
    // The divisor approximates the distance from the centre and never drops below 1, so it only
    // tames far corners. At x = -1, y = 1 with style 1 it is 1.75, and the first band gets (2.3 -
    // 0.8 + 1.0) / 1.75, about 1.43 dB.
    const auto scale = (curveStyle == 2 ? 1.3 : 1.0) / std::max (ax + ay - 0.25 * std::min (ax, ay), 1.0);

    for (std::size_t k = 0; k < 4; ++k)
    {
        const auto& r = rows[k];
        const auto cx = x < 0.0 ? r.xNeg : r.xPos;
        const auto cy = y < 0.0 ? r.yNeg : r.yPos;
        const auto cross = (x < 0.0 && y > 0.0) ? r.cUpperLeft : ((x > 0.0 && y < 0.0) ? r.cLowerRight : 0.0);
        b.words[k] = encodeEqBandWord ({ r.frequencyHz, r.q, scale * (ax * cx + ay * cy + ax * ay * cross) });
    }
}
} // namespace

std::array<double, 4> simpleToneGainsDb (int tone) noexcept
{
    // Tone 50 is flat. Tone 75 gives t = 0.5 and gains of -1, -0.25, 1.5 and 1 dB. The second band
    // uses the absolute value, so it dips whichever way the knob turns.
    const auto t = (double)(tone - 50) / 50.0;
    return { -2.0 * t, -0.5 * std::abs (t), 3.0 * t, 2.0 * t };
}

VoiceFxParameters designVoiceColorEq (std::uint64_t w) noexcept
{
    using namespace voiceFxBits;
    // Starting from the defaults matters because the point B and curve C branches set just three
    // bands; the fourth word keeps its default.
    auto b = makeDefaultVoiceFx();
    const auto usePointB = packed::flag (w, usePointBBit);
    const auto point = usePointB ? unpackVoiceColorPointB (w) : unpackVoiceColorPointA (w);
    const auto x = point.x / 1000.0;
    const auto y = point.y / 1000.0;
    const auto set = [&b] (std::size_t k, double hz, double q, double db)
    {
        b.words[k] = encodeEqBandWord ({ hz, q, db });
    };

    // The order of these tests is the precedence: point B wins over curve D, then curve C, then a
    // non-zero curve style. The plain curve is what remains when none is chosen.
    if (usePointB)
    {
        set (0, 250.0, 0.71, -1.65 * x - 0.2 * y);
        set (1, 620.0, 0.78, -0.45 * std::abs (x) - 1.4 * std::max (y, 0.0));
        set (2, 2750.0, 0.74, 1.9 * y + 0.9 * x);
    }
    else if (packed::flag (w, curveSetDBit))
    {
        // Splits y into an upward and a downward part, at least one of them zero, so the two
        // directions can have different weights.
        const auto p = std::max (y, 0.0);
        const auto n = std::max (-y, 0.0);
        const auto s = 1.0 / std::max (0.76 * (std::abs (x) + std::abs (y)), 1.0);
        set (0, 280.0, 0.71, s * (-3.5 * x - 0.4 * p + 0.25 * n));
        set (1, 560.0, 0.78, s * (-1.2 * x - 3.1 * p - 0.25 * n));
        set (2, 2850.0, 0.71, s * (3.5 * p + 1.35 * x - 3.6 * n));
        set (3, 5200.0, 0.71, s * (0.55 * p + 3.1 * x - 1.25 * n));
    }
    else if (packed::flag (w, curveSetCBit))
    {
        // Points outside the unit circle are pulled back onto it. In the corner x = y = 1 the
        // factor is about 0.707, so the third band gets 0.707 x (2.7 + 1.8), about 3.2 dB.
        const auto s = 1.0 / std::max (std::sqrt (x * x + y * y), 1.0);
        const auto c = y > 0.0 ? 2.7 : 3.1;
        set (0, 275.0, 0.71, s * (-2.6 * x - 0.3 * y));
        set (1, 475.0, 0.72, s * (-0.85 * x - 1.9 * std::max (y, 0.0)));
        set (2, 2850.0, 0.66, s * (c * y + 1.8 * x));
    }
    else if (const auto style = (int)packed::field (w, curveStyleShift, 2); style != 0)
    {
        quadrantCurve (b, x, y, style);
    }
    else
    {
        // This curve has no corner scaling, so both axes add up in full: x = y = 1 gives -3, -1.4,
        // 3.8 and 4 dB.
        const double gains[4] = { -2.5 * x - 0.5 * y, -0.8 * std::abs (x) - 0.6 * y, 3.0 * y + 0.8 * x, 1.5 * y + 2.5 * x };
        for (std::size_t k = 0; k < 4; ++k)
            set (k, defaultStudioBands[k].frequencyHz, defaultStudioBands[k].q, gains[k]);
    }
    return b;
}

fx2::CompState deriveSimpleCompressor (const VocalControls& controls) noexcept
{
    fx2::CompState r;
    r.levelerPercent = 0.0;
    r.detectorLowCutHz = 20.0;
    r.autoRelease = false;
    r.enabled = true;

    // Loaded once, so the enabled bit and the settings decoded below come from the same word.
    const auto studio = controls.published.words[PublishedVoiceFx::studioCompressorPosition].load (std::memory_order_acquire);
    if (packed::flag (studio, studioCompressorEnabledBit))
    {
        const auto s = decodeStudioCompressorWord (studio);
        r.thresholdDb = s.thresholdDb;
        r.ratio = s.ratio;
        r.attackMs = s.attackMs;
        r.releaseMs = s.releaseMs;
        // A hard knee and a wide range go with the studio settings, and the early return leaves
        // the make-up gain at its default.
        r.kneeDb = 0.0;
        r.rangeDb = 40.0;
        return r;
    }

    const auto s = readHostSettingsWord (controls);
    const auto d = getVocalDetailSettings (controls);
    const auto e = ((d.overrides & OverrideCompression) != 0 ? d.compression : s.compression) * 0.01;

    // At 50 percent compression e is 0.5, giving a threshold of -19 dB, a ratio of 3 and a leveler
    // of 15 percent.
    r.thresholdDb = tenths (-10.0 - 18.0 * e);
    r.ratio = tenths (1.0 + 4.0 * e);
    r.kneeDb = 8.0;
    r.attackMs = 3.0;
    r.releaseMs = 80.0;
    r.levelerPercent = roundHalfAway (30.0 * e);

    // Make up for what this compressor takes off a -13 dBFS voice.
    constexpr double knee = 8.0;
    // Works from the already rounded threshold and ratio, so the make-up fits the settings
    // returned. The knee constant must stay equal to kneeDb above.
    const auto over = -13.0 - r.thresholdDb;
    const auto slope = 1.0 - 1.0 / r.ratio;
    double reduction = 0.0;
    // Below the knee nothing is taken off, inside it the reduction grows as a square, and above it
    // in a straight line. The pieces meet: at over = 4 both formulas give 4 x slope.
    if (over <= -knee / 2.0)
        reduction = 0.0;
    else if (over < knee / 2.0)
        reduction = (over + knee / 2.0) * (over + knee / 2.0) * slope / (2.0 * knee);
    else
        reduction = over * slope;

    // At e = 0.5 the reduction is 6 x 2/3 = 4 dB, so the make-up is 4 + 4 = 8 dB. At e = 1 it
    // would be 8 + 12 = 20 and is capped at 18, the top of the range encodeCompWords can store.
    r.makeupDb = std::min (tenths (8.0 * e + reduction), 18.0);
    return r;
}

fx2::EqState deriveCustomEq (const VocalControls& controls) noexcept
{
    const auto& published = controls.published;
    const auto d = getVocalDetailSettings (controls);

    std::array<StudioEqBand, 4> tone {};
    // One source supplies all four tone bands: Voice Color first, then the studio tone, then the
    // saved bands or the tone knob.
    if (published.isVoiceColorEnabled())
    {
        const auto colour = designVoiceColorEq (published.words[PublishedVoiceFx::voiceColorPosition].load (std::memory_order_acquire));
        for (std::size_t k = 0; k < 4; ++k)
            tone[k] = decodeEqBandWord (colour.words[k]);
    }
    else if (published.isStudioToneEnabled())
    {
        for (std::size_t k = 0; k < 4; ++k)
            tone[k] = decodeEqBandWord (published.words[PublishedVoiceFx::studioEqPosition + k].load (std::memory_order_acquire));
    }
    else
    {
        const auto knobGains = simpleToneGainsDb (readHostSettingsWord (controls).tone);
        const bool saved = (d.overrides & OverrideToneBands) != 0;
        for (std::size_t k = 0; k < 4; ++k)
            tone[k] = { defaultStudioBands[k].frequencyHz, defaultStudioBands[k].q,
                        saved ? d.toneBandHalfDb[k] * 0.5 : knobGains[k] };
    }

    fx2::EqState r;
    r.bands = fx2::makeDefaultEqBands();
    r.enabled = true;
    r.bands[0].frequencyHz = (d.overrides & OverrideLowCut) != 0 ? d.lowCutHz : 90.0;

    // Each tone band lands on the custom band of the same shape.
    constexpr std::size_t target[4] = { 1, 2, 3, 5 };
    for (std::size_t k = 0; k < 4; ++k)
    {
        // A gain this small would round to 0.0 dB anyway. Skipping it also leaves the default
        // frequency and q of the target band in place.
        if (std::abs (tone[k].gainDb) < 0.05)
            continue;
        auto& band = r.bands[target[k]];
        band.frequencyHz = tone[k].frequencyHz;
        band.q = std::clamp (tone[k].q, 0.1, 8.0);
        band.gainDb = tenths (tone[k].gainDb);
    }
    return r;
}

fx2::DeEssState deriveSimpleDeEsser (const VocalControls& controls) noexcept
{
    const auto s = readHostSettingsWord (controls);
    const auto d = getVocalDetailSettings (controls);
    // Without its own override the de-esser follows compression at 65 percent. Compression 60
    // gives 0.39, hence 11 / 2 = 5.5 dB and a sensitivity of 51 percent.
    const auto amount = ((d.overrides & OverrideDeEss) != 0 ? (double)d.deEss : 0.65 * s.compression) * 0.01;

    fx2::DeEssState r;
    r.frequencyHz = 7000.0;
    r.amountDb = roundHalfAway (28.0 * amount) / 2.0;
    r.sensitivityPercent = roundHalfAway (40.0 * amount + 35.0);
    r.releaseMs = 60.0;
    r.focused = true;
    r.enabled = true;
    return r;
}

fx2::DenoiseState deriveSimpleDenoise (const VocalControls& controls) noexcept
{
    const auto s = readHostSettingsWord (controls);

    fx2::DenoiseState r;
    // A floor of -54 dB gives 50 percent. A quieter floor raises the sensitivity: -70 dB gives 70.
    r.sensitivityPercent = std::clamp (roundHalfAway (50.0 - 1.25 * (s.noiseFloorDb + 54)), 20, 85);
    r.protectPercent = 50.0;
    r.underVoicePercent = 50.0;
    r.learnedProfile = false;
    r.enabled = true;

    const auto expander = controls.published.words[PublishedVoiceFx::voiceNoisePosition].load (std::memory_order_acquire);
    if (packed::flag (expander, 63))
    {
        const auto e = decodeVoiceNoiseWord (expander);
        // The expander word can hold values outside these limits, so they are narrowed here: a
        // range of 3 dB becomes 6, and a hold of 0 ms becomes 20.
        r.amountDb = std::clamp (e.rangeDb, 6, 36);
        r.holdMs = std::clamp (e.holdMs, 20, 600);
        r.releaseMs = std::clamp (e.releaseMs, 20, 1000);
    }
    else
    {
        r.amountDb = 20.0;
        r.holdMs = 160.0;
        r.releaseMs = 160.0;
    }
    return r;
}

// The values are matched by position, and swapping two neighbouring numbers would still compile,
// so check the member order of ReverbState before editing them.
fx2::ReverbState deriveSimpleReverb() noexcept
{
    // The hall of the simple reverb.
    return { fx2::ReverbType::hall, 2.8, 100.0, 24.0, 6000.0, 100.0, 120.0, 9000.0, 35.0, 100.0, 0.0, true };
}

fx2::DelayState deriveSimpleDelay (const VocalControls& controls) noexcept
{
    const auto s = readHostSettingsWord (controls);
    const auto d = getVocalDetailSettings (controls);
    const auto mix = (d.overrides & OverrideEchoMix) != 0 ? d.echoMix : 8;
    // Ping-pong stays on unless the override is present and says off; without the override the
    // value of echoOn is ignored.
    const bool pingPong = ! ((d.overrides & OverrideEchoOn) != 0 && ! d.echoOn);

    fx2::DelayState r;
    // A mix of zero also changes the type, from radio to clean. Without an override the mix is 8,
    // so the default is radio.
    r.type = mix > 0 ? fx2::DelayType::radio : fx2::DelayType::clean;
    r.stereo = pingPong ? 1 : 0;
    r.timeMs = s.echoTimeMs;
    // Each feedback step adds 8 percent, so step 5 repeats at 40 percent.
    r.repeatsPercent = 8.0 * s.echoFeedbackStep;
    r.characterPercent = mix;
    r.lowCutHz = 20.0;
    r.highCutHz = 20000.0;
    r.wobblePercent = 0.0;
    r.widthPercent = 100.0;
    r.clearWordsPercent = 0.0;
    r.intoReverbPercent = 0.0;
    r.tempoBpm = 100.0;
    r.note = 4;
    r.followTempo = false;
    r.levelsLinked = true;
    r.headphonesPercent = 10.0;
    r.enabled = true;
    return r;
}
} // namespace rvl
