#include "dsp/SimpleDeEsser.h"

#include "dsp/CpuDispatch.h"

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

    const double w0 = 2.0 * 3.141592653589793 * limitCookbookFrequency (7000.0, fs) / fs;
    const double alpha = std::sin (w0) / 1.8;
    const double a0 = 1.0 + alpha;
    detectorBandPass.c = { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 };

    std::tie (envelopeAttack, envelopeRelease) = envelopeCoefficients (0.0005f, 0.04f, fs);
    std::tie (reductionAttack, reductionRelease) = envelopeCoefficients (0.001f, 0.06f, fs / 16.0);
    clear();
}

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

    float e = 0.0f;
    if (c > 0.0f && fullEnvelope > 0.0f)
    {
        const float full = std::max (20.0f * std::log10 (fullEnvelope), -150.0f);
        if (full > -55.0f)
        {
            const float band = bandEnvelope > 0.0f ? std::max (20.0f * std::log10 (bandEnvelope), -150.0f) : -150.0f;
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

    const float a = e > reductionDb ? reductionAttack : reductionRelease;
    reductionDb = (1.0f - a) * e + a * reductionDb;
    const float r = reductionDb;

    if (std::abs (r - appliedDb) < 0.01f && ! (r == 0.0f && appliedDb != 0.0f))
        return;

    appliedDb = r < 0.01f ? 0.0f : r;
    if (appliedDb != 0.0f)
    {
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
    if (amountTarget == 0.0f && amount == 0.0f && appliedDb == 0.0f)
    {
        needsClear = true;
        readout = 0.0f;
        return;
    }
    if (needsClear)
    {
        needsClear = false;
        detectorHighPass.clearMemories();
        detectorBandPass.clearMemories();
        bandEnvelope = fullEnvelope = reductionDb = 0.0f;
    }

    const bool mono = isMonoPair (left, right, count) && isSameSection (cutLeft, cutRight);
    for (int k = 0; k < count; ++k)
    {
        if (updateCountdown == 0)
        {
            update();
            updateCountdown = 16;
        }
        --updateCountdown;

        const float mid = (left[k] + (mono ? left[k] : right[k])) * 0.5f;
        const auto h = (float)detectorHighPass.process ((double)mid);
        const auto o = (float)detectorBandPass.process ((double)h);
        bandEnvelope = followEnvelope (bandEnvelope, std::abs (o), envelopeAttack, envelopeRelease);
        fullEnvelope = followEnvelope (fullEnvelope, std::abs (mid), envelopeAttack, envelopeRelease);

        if (appliedDb != 0.0f)
        {
            left[k] = (float)cutLeft.process ((double)left[k]);
            if (! mono)
                right[k] = (float)cutRight.process ((double)right[k]);
        }
    }
    if (mono)
    {
        // Every design and reset treats both cuts alike, so the right one runs as a copy.
        std::memcpy (right, left, sizeof (float) * (size_t)count);
        cutRight = cutLeft;
    }
    readout = appliedDb;
}
} // namespace rvl
