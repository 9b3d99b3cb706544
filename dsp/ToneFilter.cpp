/*
 * Runs a stereo signal through four biquad bands in series while a detector on the mid signal
 * measures how much of the level is high-frequency. Every 16 samples update() moves the gains,
 * turns the detector's two envelopes into a high-shelf reduction and redesigns the bands whose
 * gain has changed; run() filters the samples in between. prepare() comes first, since it sets the
 * sample rate and all smoothing coefficients.
 */
#include "dsp/ToneFilter.h"

#include "dsp/CpuDispatch.h"

#include "dsp/MonoPair.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace rvl
{
void ToneFilter::prepare (double fs) noexcept
{
    sampleRate = fs;
    // The gains move once per 16 samples, so the 20 ms time constant is counted in such steps: at
    // 48 kHz it spans 60 of them, giving exp(-1/60), about 0.983.
    const auto c = (float)std::exp (-1.0 / (fs / 16.0 * 0.02));
    for (auto& g : gains)
        g.coefficient = c;
    detector.c = designCookbookHighPass (std::min (0.45 * fs, 5000.0), 1.414, fs);
    std::tie (highAttack, highRelease) = envelopeCoefficients (0.001f, 0.05f, fs);
    std::tie (fullAttack, fullRelease) = envelopeCoefficients (0.001f, 0.05f, fs);
    std::tie (reductionAttack, reductionRelease) = envelopeCoefficients (0.003f, 0.08f, fs / 16.0);
    clear();
}

void ToneFilter::setGains (float g0, float g1, float g2, float g3) noexcept
{
    gains[0].target = g0;
    gains[1].target = g1;
    gains[2].target = g2;
    gains[3].target = g3;
}

void ToneFilter::clear() noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        left[j].clearMemories();
        right[j].clearMemories();
        gains[j].value = gains[j].target;
        lastDesigned[j] = std::numeric_limits<float>::quiet_NaN();
    }
    detector.clearMemories();
    highEnvelope = fullEnvelope = 0.0f;
    reductionDb = 0.0f;
    updateCountdown = 0;
}

void ToneFilter::design (int band, float g) noexcept
{
    static constexpr double frequencies[] = { 180.0, 1200.0, 4500.0, 12000.0 };
    static constexpr double qs[] = { 0.707, 0.9, 0.8, 0.707 };
    const double f = band == 3 ? std::min (12000.0, 0.45 * sampleRate) : frequencies[band];
    left[band].c = right[band].c = designToneBiquad (band, f, qs[band], (double)g, sampleRate);
}

RVL_AUDIO_CLONES void ToneFilter::update() noexcept
{
    for (auto& g : gains)
        g.advance();

    // A ratio up to 0.25 asks for no reduction, 0.6 and above for 70 % of the boost. A 6 dB boost
    // at a ratio of 0.425 gives t = 0.5 and a target of 2.1 dB. The small constant prevents a
    // division by zero in silence.
    const float ratio = highEnvelope / (fullEnvelope + 1e-9f);
    const float t = std::clamp ((ratio - 0.25f) / 0.35f, 0.0f, 1.0f);
    const float g3 = gains[3].value;
    const float u = g3 > 0.0f ? g3 * 0.7f * t : 0.0f;
    const float a = u > reductionDb ? reductionAttack : reductionRelease;
    reductionDb = (1.0f - a) * u + a * reductionDb;

    for (int j = 0; j < 4; ++j)
    {
        float g = gains[j].value;
        if (j == 3 && g3 > 0.0f)
            g = std::max (0.0f, g3 - reductionDb);

        // NaN marks a stale design, and never compares as close.
        if (std::abs (g - lastDesigned[j]) < 0.0001f)
            continue;

        lastDesigned[j] = g;
        const bool active = g != 0.0f;
        // run() skips a band at exactly 0 dB, so its memories are out of date when it returns;
        // clearing them keeps old signal out of the output.
        if (active && ! bandActive[j])
        {
            left[j].clearMemories();
            right[j].clearMemories();
        }
        bandActive[j] = active;
        design (j, g);
    }
}

RVL_AUDIO_CLONES void ToneFilter::process (float* l, float* r, int count) noexcept
{
    // One signal on both channels through bands in the same state (every update, clear and
    // design treats both channels alike): the left channel runs and the right is its copy.
    bool mono = isMonoPair (l, r, count);
    for (int j = 0; j < 4 && mono; ++j)
        mono = isSameSection (left[j], right[j]);
    if (mono)
    {
        run<true> (l, r, count);
        std::memcpy (r, l, sizeof (float) * (size_t)count);
        // The right sections did not run. Copying the left state keeps both channels equal, so the
        // next block can go either way from correct memories.
        for (int j = 0; j < 4; ++j)
            right[j] = left[j];
        return;
    }
    run<false> (l, r, count);
}

template <bool mono>
[[gnu::always_inline]] inline void ToneFilter::run (float* l, float* r, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        if (updateCountdown == 0)
        {
            update();
            updateCountdown = 16;
        }
        --updateCountdown;

        const float mid = (l[k] + (mono ? l[k] : r[k])) * 0.5f;
        const auto h = (float)detector.process ((double)mid);
        highEnvelope = followEnvelope (highEnvelope, std::abs (h), highAttack, highRelease);
        fullEnvelope = followEnvelope (fullEnvelope, std::abs (mid), fullAttack, fullRelease);

        double x = l[k], y = mono ? 0.0 : (double)r[k];
        for (int j = 0; j < 4; ++j)
        {
            if (! bandActive[j])
                continue;
            x = left[j].process (x);
            if (! mono)
                y = right[j].process (y);
        }
        l[k] = (float)x;
        if (! mono)
            r[k] = (float)y;
    }
}
} // namespace rvl
