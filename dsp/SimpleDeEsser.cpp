/*
 * Cuts a bell around 7 kHz when that band is strong against the whole signal. process takes the
 * mid signal of a chunk, filters it through runDetector and follows both levels; every 16 samples
 * update turns them into a cut depth and redesigns the filters if it has moved enough. The chunk
 * is analysed before the cut overwrites it, so the detector hears the uncut input. The countdown,
 * envelopes and filter memories carry over between chunks and blocks.
 */
#include "dsp/SimpleDeEsser.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FloatLanes.h"

#include "dsp/MonoPair.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace rvl
{
void SimpleDeEsser::prepare (double fs) noexcept
{
    sampleRate = fs;
    amountCoefficient = (float)std::exp (-1.0 / (fs / 16.0 * 0.03));
    detectorHighPass.c = designCookbookHighPass (4500.0, 1.414, fs);

    // A band-pass with Q 0.9 (alpha is sin (w0) / 2Q) and unity gain at its centre, everything
    // divided by a0 as the sections expect.
    const double w0 = 2.0 * 3.141592653589793 * limitCookbookFrequency (7000.0, fs) / fs;
    const double alpha = std::sin (w0) / 1.8;
    const double a0 = 1.0 + alpha;
    detectorBandPass.c = { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 };

    std::tie (envelopeAttack, envelopeRelease) = envelopeCoefficients (0.0005f, 0.04f, fs);
    // The depth is smoothed once per update and not per sample, hence the rate of fs / 16.
    std::tie (reductionAttack, reductionRelease) = envelopeCoefficients (0.001f, 0.06f, fs / 16.0);
    clear();
}

// The cuts and appliedDb must be reset together: a depth of 0 stands for identity sections.
// footRatio may stay, as it depends on the amount alone.
void SimpleDeEsser::clear() noexcept
{
    cutLeft.setIdentity();
    cutRight.setIdentity();
    detectorHighPass.clearMemories();
    detectorBandPass.clearMemories();
    bandEnvelope = fullEnvelope = reductionDb = 0.0f;
    amount = amountTarget;
    updateCountdown = 0;
    appliedDb = readout = 0.0f;
    needsClear = false;
}

RVL_AUDIO_CLONES void SimpleDeEsser::update() noexcept
{
    amount = (1.0f - amountCoefficient) * amountTarget + amountCoefficient * amount;
    if (std::abs (amount - amountTarget) < 0.000001f)
        amount = amountTarget;
    const float c = amount;

    // A safe margin below the -55 dB floor or the knee's foot no logarithm is needed: the
    // result is the same.
    constexpr float quietFull = 0.0017781f, loudFull = 0.0017786f; // -55 dB less and more 1e-4
    constexpr float bandFloor = 3.1622777e-8f; // -150 dB
    // The power is taken again only when the amount moves; footAmount starts at -1, which no
    // amount in 0..1 equals. The knee's foot lies at band minus full = -6 - 15 c dB, so c = 0.5
    // gives -13.5 dB, a ratio of about 0.211.
    if (c != footAmount)
    {
        footAmount = c;
        footRatio = (float)(std::pow (10.0, (-6.0 - 15.0 * (double)c) / 20.0) * 0.9999);
    }
    float e = 0.0f;
    if (c > 0.0f && fullEnvelope >= quietFull && fullEnvelope > loudFull && std::max (bandEnvelope, bandFloor) < fullEnvelope * footRatio)
        e = -0.0f; // what min (14 c, -k) gives for k = 0
    else if (c > 0.0f && fullEnvelope >= quietFull)
    {
        const float full = std::max (20.0f * std::log10 (fullEnvelope), -150.0f);
        if (full > -55.0f)
        {
            const float band = bandEnvelope > 0.0f ? std::max (20.0f * std::log10 (bandEnvelope), -150.0f) : -150.0f;
            // m is how far the band's prominence exceeds a threshold of -3 - 15 c dB. With c =
            // 0.5, band -26 dB and full -24 dB, m = -2 + 10.5 = 8.5, above the 6 dB wide knee, so
            // k = -6.375. The cut is then 6.375 dB, under its cap of 14 * 0.5 = 7 dB.
            const float m = band - full - (-3.0f - 15.0f * c);
            float k;
            if (2.0f * m <= -6.0f)
                k = 0.0f;
            else if (2.0f * m < 6.0f)
                k = (m + 3.0f) * (m + 3.0f) * -0.75f / 12.0f;
            else
                k = -0.75f * m;
            e = std::min (14.0f * c, -k);
        }
    }

    // A deepening cut uses the attack, a fading one the release.
    const float a = e > reductionDb ? reductionAttack : reductionRelease;
    reductionDb = (1.0f - a) * e + a * reductionDb;
    const float r = reductionDb;

    // Changes under 0.01 dB keep the present filter and save a design. The second test lets a
    // depth of exactly 0 through, since a very small applied cut might otherwise stay within 0.01
    // dB of it and never be switched off.
    if (std::abs (r - appliedDb) < 0.01f && ! (r == 0.0f && appliedDb != 0.0f))
        return;

    appliedDb = r < 0.01f ? 0.0f : r;
    if (appliedDb != 0.0f)
    {
        // The design replaces the coefficients alone, so the filter memories run on through a
        // change of depth.
        cutLeft.c = cutRight.c = designPeakingBiquad (7000.0, 1.0, -(double)appliedDb, sampleRate);
    }
    else
    {
        cutLeft.setIdentity();
        cutRight.setIdentity();
    }
}

RVL_AUDIO_CLONES void SimpleDeEsser::process (float* left, float* right, int count) noexcept
{
    // A target of 0 is not enough to bypass: the amount must have glided down and the cut must be
    // gone, or the sound would jump.
    if (amountTarget == 0.0f && amount == 0.0f && appliedDb == 0.0f)
    {
        needsClear = true;
        readout = 0.0f;
        return;
    }
    if (needsClear)
    {
        // The detector saw none of the bypassed audio, so its old memories and levels would
        // describe a signal long past.
        needsClear = false;
        detectorHighPass.clearMemories();
        detectorBandPass.clearMemories();
        bandEnvelope = fullEnvelope = reductionDb = 0.0f;
    }

    // Equal input alone does not make the outputs equal: after a stereo passage the two cuts hold
    // different memories, and both must run until they match.
    const bool mono = isMonoPair (left, right, count) && isSameSection (cutLeft, cutRight);
    constexpr int chunk = 256;
    for (int start = 0; start < count; start += chunk)
    {
        const int length = std::min (chunk, count - start);
        float* const l = left + start;
        float* const r = right + start;

        // The detector's two sections never change, so they run over the chunk first, side
        // by side: the band-pass takes sample n - 1 while the high-pass takes sample n.
        float mid[chunk], band[chunk];
        for (int k = 0; k < length; ++k)
            mid[k] = (l[k] + (mono ? l[k] : r[k])) * 0.5f;
        runDetector (mid, band, length);

        // Both envelopes in one register, each lane as followEnvelope computes it.
        Float4 levels { bandEnvelope, fullEnvelope, 0.0f, 0.0f };
        const Float4 attack = envelopeAttack + Float4 {}, release = envelopeRelease + Float4 {};
        int k = 0;
        while (k < length)
        {
            if (updateCountdown == 0)
            {
                // update reads the members, so the lanes are stored first. It runs before the
                // sample at k enters the envelopes, and its depth applies from that sample on.
                bandEnvelope = levels[0];
                fullEnvelope = levels[1];
                update();
                updateCountdown = 16;
            }
            // The run ends at the next update or the chunk's end, so appliedDb is constant within
            // it.
            const int end = std::min (length, k + updateCountdown);
            updateCountdown -= end - k;
            const int from = k;
            for (; k < end; ++k)
            {
                const Float4 input { std::abs (band[k]), std::abs (mid[k]), 0.0f, 0.0f };
                // Each lane chooses for itself: the band may be in attack while the full level is
                // in release.
                const Float4 c = levels < input ? attack : release;
                levels = (1.0f - c) * input + c * levels;
            }
            if (appliedDb != 0.0f)
            {
                BiquadSection cut = cutLeft;
                for (int n = from; n < end; ++n)
                    l[n] = (float)cut.process ((double)l[n]);
                cutLeft = cut;
                if (! mono)
                {
                    cut = cutRight;
                    for (int n = from; n < end; ++n)
                        r[n] = (float)cut.process ((double)r[n]);
                    cutRight = cut;
                }
            }
        }
        bandEnvelope = levels[0];
        fullEnvelope = levels[1];
    }
    if (mono)
    {
        // Every design and reset treats both cuts alike, so the right one runs as a copy.
        std::memcpy (right, left, sizeof (float) * (size_t)count);
        // Keeps the right cut's memory current, so a following stereo block continues without a
        // jump.
        cutRight = cutLeft;
    }
    readout = appliedDb;
}

// Needs count of at least 1, as the first and last samples are handled outside the loop. For count
// 3, the high-pass takes sample 0 alone, the loop pairs high-pass 1 with band-pass 0 and then 2
// with 1, and the band-pass finishes sample 2 alone.
RVL_AUDIO_CLONES void SimpleDeEsser::runDetector (const float* mid, float* band, int count) noexcept
{
    // Each lane computes what its BiquadSection::process does, the high-pass output rounded
    // to float before the band-pass as in the per-sample form.
    const BiquadCoefficients& h = detectorHighPass.c;
    const BiquadCoefficients& b = detectorBandPass.c;
    float carried = (float)detectorHighPass.process ((double)mid[0]);
    const Double2 b0 { h.b0, b.b0 }, b1 { h.b1, b.b1 }, b2 { h.b2, b.b2 }, a1 { h.a1, b.a1 }, a2 { h.a2, b.a2 };
    // Loaded after the first high-pass call, which has already moved that section's memories.
    Double2 s1 { detectorHighPass.s1, detectorBandPass.s1 }, s2 { detectorHighPass.s2, detectorBandPass.s2 };
    for (int n = 1; n < count; ++n)
    {
        const Double2 x { (double)mid[n], (double)carried };
        const Double2 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        carried = (float)y[0];
        band[n - 1] = (float)y[1];
    }
    // The memories go back before the closing call, which continues the band-pass from them.
    detectorHighPass.s1 = s1[0];
    detectorHighPass.s2 = s2[0];
    detectorBandPass.s1 = s1[1];
    detectorBandPass.s2 = s2[1];
    band[count - 1] = (float)detectorBandPass.process ((double)carried);
}
} // namespace rvl
