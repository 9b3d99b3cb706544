/*
 * Resamples a stereo ring to the device rate by weighting the last 32 input frames with the row of
 * a windowed-sinc table that the fractional read position selects. prepare builds the table and
 * clears the state; updateDrift, called once per callback ahead of the reads, steers the step and
 * may end the running stream by clearing started. readFrame then refills the history through
 * tryStart once a prefill is buffered, and until that succeeds it returns a decaying copy of the
 * last output.
 */
#include "dsp/CaptureResampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rvl
{
namespace
{
// The 32-tap dot product of both channels; the order of the additions differs from a
// plain loop only in rounding.
std::pair<float, float> convolve (const float* c, const float* left, const float* right) noexcept
{
#if defined(__SSE2__)
    __m128 accLeft = _mm_setzero_ps();
    __m128 accRight = _mm_setzero_ps();
    for (int k = 0; k < CaptureResampler::numTaps; k += 4)
    {
        const __m128 taps4 = _mm_loadu_ps (c + k);
        accLeft = _mm_add_ps (accLeft, _mm_mul_ps (taps4, _mm_loadu_ps (left + k)));
        accRight = _mm_add_ps (accRight, _mm_mul_ps (taps4, _mm_loadu_ps (right + k)));
    }
    alignas (16) float l[4], r[4];
    _mm_store_ps (l, accLeft);
    _mm_store_ps (r, accRight);
    return { (l[0] + l[1]) + (l[2] + l[3]), (r[0] + r[1]) + (r[2] + r[3]) };
#else
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int k = 0; k < CaptureResampler::numTaps; ++k)
    {
        sumLeft += c[k] * left[k];
        sumRight += c[k] * right[k];
    }
    return { sumLeft, sumRight };
#endif
}
} // namespace

void CaptureResampler::prepare (double rate) noexcept
{
    const double r = std::isfinite (rate) ? std::clamp (rate, 8000.0, 192000.0) : captureRate;
    step = captureRate / r;
    // Below 48 kHz the band narrows with the device rate against aliasing: 44,100 Hz gives 0.94 *
    // 0.91875 = 0.864 of the input's Nyquist frequency.
    const double cutoff = 0.94 * std::min (1.0, r / captureRate);
    const double pi = 3.14159265358979323846;

    for (int p = 0; p < numPhases; ++p)
    {
        const double d = (double)p / numPhases;
        double sum = 0.0;
        for (int k = 0; k < numTaps; ++k)
        {
            // The peak lies d frames after tap 15, so tap 15 is the read position at phase 0 and
            // 16 newer frames stand ahead of it.
            const double x = (k - 15 - d) * pi * cutoff;
            const double sinc = std::fabs (x) < 1e-10 ? 1.0 : std::sin (x) / x;
            const double window = 0.42 - 0.5 * std::cos (2.0 * pi * k / 31.0) + 0.08 * std::cos (4.0 * pi * k / 31.0);
            taps[p][k] = (float)(sinc * cutoff * window);
            sum += (double)taps[p][k];
        }
        // Unity gain at DC for every phase, from the coefficients as stored.
        for (int k = 0; k < numTaps; ++k)
            taps[p][k] = (float)((double)taps[p][k] / sum);
    }

    std::fill (std::begin (historyLeft), std::end (historyLeft), 0.0f);
    std::fill (std::begin (historyRight), std::end (historyRight), 0.0f);
    historyPos = 0;
    started = false;
    phase = fillError = drift = 0.0;
    fade = 0.0f;
    last = {};
    underruns = resyncs = 0;
}

void CaptureResampler::restart (const CaptureRing& ring) noexcept
{
    historyPos = 0;
    started = false;
    phase = fillError = drift = 0.0;
    fade = 0.0f;
    last = {};
    // Drops counted before the restart belong to the old stream and must not trigger a resync.
    ringDropsSeen = ring.getDropped();
}

void CaptureResampler::updateDrift (CaptureRing& ring) noexcept
{
    const auto drops = ring.getDropped();
    if (drops != ringDropsSeen)
    {
        // The producer found the ring full: what is buffered is no longer continuous.
        ring.skip();
        ++resyncs;
        started = false;
        ringDropsSeen = drops;
    }

    const auto fill = (double)ring.available();
    if (fill > overfillFrames)
    {
        ring.skipTo (ring.getWritten() - (std::uint64_t)prefillFrames);
        ++resyncs;
        started = false;
        return;
    }

    if (started)
    {
        fillError += 0.02 * (fill - prefillFrames - fillError);
        // A fill 154 frames too high, a tenth of the prefill, speeds reading up by 0.0003; the
        // clamp is reached at 2,560 frames over.
        const double c = std::clamp (fillError / prefillFrames * 0.003, -maxDrift, maxDrift);
        drift += 0.02 * (c - drift);
    }
}

StereoFrame CaptureResampler::decayed() noexcept
{
    last = { last.left * 0.97f, last.right * 0.97f };
    return last;
}

bool CaptureResampler::pullFrame (CaptureRing& ring) noexcept
{
    StereoFrame f;
    if (! ring.pop (f))
        return false;
    historyLeft[historyPos] = historyLeft[historyPos + numTaps] = f.left;
    historyRight[historyPos] = historyRight[historyPos + numTaps] = f.right;
    // historyPos now points at the oldest frame, where the next window starts; the mask needs
    // numTaps to be a power of two.
    historyPos = (historyPos + 1) & (numTaps - 1);
    return true;
}

bool CaptureResampler::tryStart (CaptureRing& ring) noexcept
{
    if (ring.available() < (std::size_t)prefillFrames)
        return false;
    historyPos = 0;
    for (int i = 0; i < numTaps; ++i)
        if (! pullFrame (ring))
            return false;
    historyPos = 0;
    phase = 0.0;
    fade = 0.0f;
    started = true;
    return true;
}

StereoFrame CaptureResampler::readFrame (CaptureRing& ring) noexcept
{
    if (! started && ! tryStart (ring))
        return decayed();

    const int row = std::min (numPhases - 1, (int)(phase * numPhases));
    const float* coefficients = taps[row];
    const auto [sumLeft, sumRight] = convolve (coefficients, historyLeft + historyPos, historyRight + historyPos);

    // At 44,100 Hz without drift the step is 1.0884: from phase 0.95, a is 2.038, so two frames
    // are pulled and 0.038 remains. At 96 kHz about every other output pulls none.
    const double a = (1.0 + drift) * step + phase;
    const auto n = (int)a;
    phase = a - n;
    for (int i = 0; i < n; ++i)
    {
        if (! pullFrame (ring))
        {
            // The sum just computed is dropped; the output decays from the last frame sent, and
            // reading resumes only after a whole new prefill.
            ++underruns;
            started = false;
            return decayed();
        }
    }

    fade = std::min (1.0f, fade + 0.005f);
    const StereoFrame out { fade * sumLeft, fade * sumRight };
    last = out;
    return out;
}
} // namespace rvl
