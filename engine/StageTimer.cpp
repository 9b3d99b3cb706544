/*
 * Splits a callback's time into stage slots and adds finished slots to running counters.
 * StageMarks keeps one callback's slots in plain fields, and begin must come before the first
 * mark. Its durations have the form that StageTimer::accumulate takes. The counters are separate
 * atomics that snapshot copies one by one, so a snapshot taken during accumulate can mix two
 * callbacks.
 */
#include "engine/StageTimer.h"

#include <chrono>

namespace rvl
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

const char* stageName (int stage) noexcept
{
    static constexpr const char* names[numStages] = { "setup", "input", "vocal", "appsAndMix", "streamVst",
                                                      "media", "returns", "output", "tail" };
    return stage >= 0 && stage < numStages ? names[stage] : "";
}

void StageTimer::reset (double newRate) noexcept
{
    rate.store (newRate);
    for (auto* c : { &callbacks, &deadlineMisses, &rejectedCallbacks, &faultSilencedCallbacks })
        c->exchange (0);
    minimumFrames.exchange (0);
    maximumFrames.exchange (0);
    for (auto& s : sums)
        s.store (0);
    for (auto& m : maxima)
        m.store (0);
}

void StageTimer::accumulate (const std::array<std::uint64_t, numStages>& d, int numFrames) noexcept
{
    std::uint64_t total = 0;
    for (size_t i = 0; i < (size_t)numStages; ++i)
    {
        sums[i].fetch_add (d[i], relaxed);
        // A separate load and store is enough while one thread accumulates; with two, a smaller
        // value could overwrite a larger one.
        if (d[i] > maxima[i].load (relaxed))
            maxima[i].store (d[i], relaxed);
        total += d[i];
    }
    // 0 stands for no callback since reset, so the first size is stored whatever it is.
    const int smallest = minimumFrames.load (relaxed);
    if (smallest == 0 || numFrames < smallest)
        minimumFrames.store (numFrames, relaxed);
    if (numFrames > maximumFrames.load (relaxed))
        maximumFrames.store (numFrames, relaxed);
    // The budget is the playing time of the frames: 480 at a rate of 48000 give 10,000,000 ns. A
    // longer total counts as a miss, an equal one does not.
    if ((double)numFrames * 1.0e9 / rate.load (relaxed) < (double)total)
        deadlineMisses.fetch_add (1, relaxed);
    callbacks.fetch_add (1, relaxed);
}

StageTimings StageTimer::snapshot() const noexcept
{
    StageTimings t;
    t.callbacks = callbacks.load (relaxed);
    t.deadlineMisses = deadlineMisses.load (relaxed);
    t.rejectedCallbacks = rejectedCallbacks.load (relaxed);
    t.faultSilencedCallbacks = faultSilencedCallbacks.load (relaxed);
    t.minimumFrames = minimumFrames.load (relaxed);
    t.maximumFrames = maximumFrames.load (relaxed);
    for (size_t i = 0; i < (size_t)numStages; ++i)
    {
        t.sums[i] = sums[i].load (relaxed);
        t.maxima[i] = maxima[i].load (relaxed);
    }
    return t;
}

std::uint64_t StageMarks::nowNs() noexcept
{
    return (std::uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StageMarks::begin() noexcept { begin (nowNs()); }

void StageMarks::begin (std::uint64_t now) noexcept
{
    slots.fill (0);
    last = now;
}

void StageMarks::mark (Stage stage) noexcept { mark (stage, nowNs()); }

void StageMarks::mark (Stage stage, std::uint64_t now) noexcept
{
    // A time before last adds 0, because the unsigned subtraction would wrap to a huge duration.
    slots[(size_t)stage] += now >= last ? now - last : 0;
    last = now;
}
} // namespace rvl
