#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace rvl
{
/** Runs one heavy effect on a thread of its own. The audio thread hands each chunk over
    through a ring and takes the result back a fixed latency later; when the result is not
    there in time it plays the equally delayed dry signal, crossfading over 128 frames
    both ways, so a late worker never makes the callback late. */
class alignas (64) HeavyPluginWorker
{
public:
    using ProcessFunction = void (*) (void* context, float* left, float* right, int frames) noexcept;
    using EnterFunction = bool (*) (void* context) noexcept;
    using LeaveFunction = void (*) (void* context) noexcept;

    static constexpr int ringFrames = 16384;
    static constexpr int dryFrames = 8192;
    static constexpr int maxChunk = 256;
    static constexpr int fadeFrames = 128;
    static constexpr int maxLatency = 4096;

    struct Counters
    {
        std::uint64_t audioBlocks = 0, fallbackBlocks = 0, fallbackFrames = 0, spinWaits = 0;
        std::uint64_t workerBlocks = 0, skippedBlocks = 0, lastNs = 0, maxNs = 0, totalNs = 0;
    };

    HeavyPluginWorker() = default;
    ~HeavyPluginWorker();

    /** Restarts the thread with empty rings and the output pre-filled with latency frames
        of silence; false without a process function or with a latency outside 1..4096.
        Throws std::system_error when no thread can start. [chain mutex held] */
    bool start (int latencyFrames, void* context, ProcessFunction, EnterFunction, LeaveFunction);
    void stop();

    /** Exchanges n = min (frames, 256) frames: left/right carry the input in and the
        worker's output out; dry receives the input delayed by the latency. A missing right
        channel is taken as silence. [audio thread] */
    void process (float* left, float* right, int frames, float* dryLeft, float* dryRight, std::int64_t spinBudgetNs) noexcept;

    bool isRunning() const noexcept { return running.load(); }
    bool hasFailed() const noexcept { return failed.load(); }
    bool isBusy() const noexcept { return busy.load(); }
    int getLatency() const noexcept { return latency; }
    Counters getCounters() const noexcept;

    HeavyPluginWorker (const HeavyPluginWorker&) = delete;
    HeavyPluginWorker& operator= (const HeavyPluginWorker&) = delete;

private:
    struct alignas (64) Index
    {
        std::atomic<std::uint64_t> value { 0 };
    };

    struct Ring
    {
        std::array<float, ringFrames> left {}, right {};
        Index write, read;
    };

    void run();
    void waitForWork() noexcept;
    static void bump (std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) noexcept;

    Ring input, output;
    alignas (64) std::atomic<std::uint32_t> wakeCounter { 0 };
    std::atomic<bool> wakePending { false }, stopRequested { false }, running { false }, failed { false }, busy { false };
    std::thread thread;

    void* context = nullptr;
    ProcessFunction processFunction = nullptr;
    EnterFunction enterFunction = nullptr;
    LeaveFunction leaveFunction = nullptr;
    int latency = 0;

    // Audio side only.
    std::array<float, dryFrames> dryLeftLine {}, dryRightLine {};
    int dryWrite = 0;
    std::int64_t deficit = 0;
    bool outputActive = true;
    int recoveryPosition = fadeFrames, fallbackPosition = 0;
    float offsetLeft = 0.0f, offsetRight = 0.0f, storedLeft = 0.0f, storedRight = 0.0f;

    // Worker side only.
    std::array<float, maxChunk> chunkLeft {}, chunkRight {};

    std::atomic<std::uint64_t> audioBlocks { 0 }, fallbackBlocks { 0 }, fallbackFrameCount { 0 }, spinWaits { 0 };
    std::atomic<std::uint64_t> workerBlocks { 0 }, skippedBlocks { 0 }, lastNs { 0 }, maxNs { 0 }, totalNs { 0 };
};
} // namespace rvl
