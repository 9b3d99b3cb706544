/*
 * Converts captured frames from the ring to the device rate with a bank of windowed-sinc filters,
 * one per fractional position. updateDrift compares the ring's fill with the prefill level and
 * trims the reading speed, so two unsynchronised clocks stay together. readFrame starts only on a
 * prefilled ring, and fades in on a start and out on a gap.
 */
#include "engine/CaptureResampler.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
void CaptureResampler::prepare (double rate) noexcept
{
    const double r = std::isfinite (rate) ? std::clamp (rate, 8000.0, 192000.0) : captureRate;
    // Captured frames consumed per output frame: a device at half the capture rate gives 2.
    step = captureRate / r;
    // A device slower than the capture lowers the cutoff to prevent aliasing: at half the rate it
    // is 0.94 * 0.5 = 0.47.
    const double cutoff = 0.94 * std::min (1.0, r / captureRate);
    const double pi = 3.14159265358979323846;

    for (int p = 0; p < numPhases; ++p)
    {
        const double d = (double) p / numPhases;
        double sum = 0.0;
        for (int k = 0; k < numTaps; ++k)
        {
            const double x = (k - 15 - d) * pi * cutoff;
            // The centre tap would otherwise divide zero by zero.
            const double sinc = std::fabs (x) < 1e-10 ? 1.0 : std::sin (x) / x;
            const double window = 0.42 - 0.5 * std::cos (2.0 * pi * k / 31.0) + 0.08 * std::cos (4.0 * pi * k / 31.0);
            taps[p][k] = (float) (sinc * cutoff * window);
            sum += (double) taps[p][k];
        }
        // Unity gain at DC for every phase, from the coefficients as stored.
        for (int k = 0; k < numTaps; ++k)
            taps[p][k] = (float) ((double) taps[p][k] / sum);
    }

    std::fill (std::begin (history), std::end (history), StereoFrame {});
    historyPos = 0;
    started = false;
    phase = fillError = drift = 0.0;
    fade = 0.0f;
    last = {};
    underruns = resyncs = 0;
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

    const auto fill = (double) ring.available();
    if (fill > overfillFrames)
    {
        // Keeps the newest prefillFrames frames, just enough for readFrame to restart at once.
        ring.skipTo (ring.getWritten() - (std::uint64_t) prefillFrames);
        ++resyncs;
        started = false;
        return;
    }

    if (started)
    {
        // Both values are smoothed by 2% per call, so the jitter of single blocks hardly alters
        // the pitch. A fill 10% above the prefill aims at a drift of 0.0003, subject to maxDrift;
        // a positive drift reads faster and drains the ring.
        fillError += 0.02 * (fill - prefillFrames - fillError);
        const double c = std::clamp (fillError / prefillFrames * 0.003, -maxDrift, maxDrift);
        drift += 0.02 * (c - drift);
    }
}

StereoFrame CaptureResampler::decayed() noexcept
{
    // Falls by 3% per frame, to about 5% after 100 frames, so a gap does not end in a click.
    last = { last.left * 0.97f, last.right * 0.97f };
    return last;
}

bool CaptureResampler::pullFrame (CaptureRing& ring) noexcept
{
    StereoFrame f;
    if (! ring.pop (f))
        return false;
    history[historyPos] = f;
    historyPos = (historyPos + 1) & (numTaps - 1);
    return true;
}

StereoFrame CaptureResampler::readFrame (CaptureRing& ring) noexcept
{
    if (! started)
    {
        if (ring.available() < (std::size_t) prefillFrames)
            return decayed();
        historyPos = 0;
        for (int i = 0; i < numTaps; ++i)
            if (! pullFrame (ring))
                return decayed();
        historyPos = 0;
        phase = 0.0;
        fade = 0.0f;
        started = true;
    }

    const int row = std::min (numPhases - 1, (int) (phase * numPhases));
    const float* coefficients = taps[row];
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int k = 0; k < numTaps; ++k)
    {
        // historyPos is the next slot to overwrite and so the oldest frame; the mask needs numTaps
        // to be a power of two.
        const auto& h = history[(historyPos + k) & (numTaps - 1)];
        sumLeft += coefficients[k] * h.left;
        sumRight += coefficients[k] * h.right;
    }

    // With step 0.5, no drift and phase 0.75, a is 1.25: one frame is pulled and the phase becomes
    // 0.25. From there a is 0.75 and none is pulled.
    const double a = (1.0 + drift) * step + phase;
    const auto n = (int) a;
    phase = a - n;
    for (int i = 0; i < n; ++i)
    {
        if (! pullFrame (ring))
        {
            ++underruns;
            started = false;
            return decayed();
        }
    }

    // Reaches full level 200 frames after a start.
    fade = std::min (1.0f, fade + 0.005f);
    last = { fade * sumLeft, fade * sumRight };
    return last;
}
} // namespace rvl
