#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace rvl
{
/** The nine timed stages of a callback, in report order. */
enum class Stage : int
{
    setup = 0,
    input,
    vocal,
    appsAndMix,
    streamVst,
    media,
    returns,
    output,
    tail
};

constexpr int numStages = 9;

/** The report name of a stage ("setup", "input", ...). */
const char* stageName (int stage) noexcept;

/** A copy of the stage timer's counters. */
struct StageTimings
{
    std::uint64_t callbacks = 0;
    std::uint64_t deadlineMisses = 0;
    std::uint64_t rejectedCallbacks = 0;
    std::uint64_t faultSilencedCallbacks = 0;
    int minimumFrames = 0;
    int maximumFrames = 0;
    std::array<std::uint64_t, numStages> sums {};
    std::array<std::uint64_t, numStages> maxima {};
};

/** Per-stage callback timing, switched on for diagnostics; the rejected and fault-silenced
    counts are kept always. Maxima are per callback and need not come from one callback. */
class StageTimer
{
public:
    StageTimer() noexcept = default;

    void setEnabled (bool on) noexcept { enabled.store (on); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }

    /** Stores the rate and zeroes every counter. [device preparation] */
    void reset (double rate) noexcept;

    /** Adds one callback's nine stage durations (nanoseconds). [audio thread] */
    void accumulate (const std::array<std::uint64_t, numStages>& durations, int numFrames) noexcept;

    void noteRejectedCallback() noexcept { rejectedCallbacks.fetch_add (1, std::memory_order_relaxed); }
    void noteFaultSilencedCallback() noexcept { faultSilencedCallbacks.fetch_add (1, std::memory_order_relaxed); }

    StageTimings snapshot() const noexcept;

private:
    std::atomic<bool> enabled { false };
    std::atomic<double> rate { 48000.0 };
    std::array<std::atomic<std::uint64_t>, numStages> sums {};
    std::array<std::atomic<std::uint64_t>, numStages> maxima {};
    std::atomic<std::uint64_t> callbacks { 0 };
    std::atomic<std::uint64_t> deadlineMisses { 0 };
    std::atomic<std::uint64_t> rejectedCallbacks { 0 };
    std::atomic<std::uint64_t> faultSilencedCallbacks { 0 };
    std::atomic<int> minimumFrames { 0 };
    std::atomic<int> maximumFrames { 0 };
};

/** Splits one callback's time into stage slots: each mark adds the time since the
    previous mark to a slot, so chunks of one stage sum up. [audio thread] */
class StageMarks
{
public:
    /** Clears the slots and starts timing from now. */
    void begin() noexcept;
    void begin (std::uint64_t nowNs) noexcept;

    void mark (Stage stage) noexcept;
    void mark (Stage stage, std::uint64_t nowNs) noexcept;

    const std::array<std::uint64_t, numStages>& getDurations() const noexcept { return slots; }

    /** Steady-clock nanoseconds. [any thread, real-time safe] */
    static std::uint64_t nowNs() noexcept;

private:
    std::array<std::uint64_t, numStages> slots {};
    std::uint64_t last = 0;
};
} // namespace rvl
