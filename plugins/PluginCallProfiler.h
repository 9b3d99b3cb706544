#pragma once

#include "plugins/MetricStats.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace rvl
{
/** One timed plug-in call. */
struct PluginCallEvent
{
    std::uint64_t instanceId;
    std::uint64_t durationNs;
    std::int16_t owner; // the chain the effect ran in
    std::int16_t row; // position in the chain; headphone twins from 100
    std::int16_t frames;
    std::uint8_t bypassed;
    std::uint8_t failed;
};

/** One audio callback as the profiler queues it. */
struct CallbackRecord
{
    static constexpr int maxEvents = 128;

    std::uint64_t startNs, durationNs, budgetNs, pluginSumNs, publishNs, enqueueNs;
    std::uint64_t intervalNs, spacingExcessNs, gapNs;
    std::int32_t frames, eventCount, callCount, eventDrops;
    std::uint8_t intervalValid;
    PluginCallEvent events[maxEvents];
};

/** Times every plug-in call of every recorded callback and reports which plug-ins ran
    when callbacks missed their deadline. The audio thread fills a preallocated
    single-producer single-consumer queue of 512 records; a reader drains it into
    statistics when a report is asked for. */
class PluginCallProfiler
{
public:
    static constexpr std::uint32_t queueCapacity = 512;
    static constexpr int instanceLimit = 256;
    static constexpr int worstMissedLimit = 8;

    PluginCallProfiler();
    ~PluginCallProfiler();

    /** Allocates the queue once; false (and allocationFailed) when that fails. [not audio] */
    bool allocateBuffers();

    /** Device start: keeps the queue, clears every record, statistic and registration. [not audio] */
    void prepare (double sampleRate);

    /** Remembers what an instance is; ignored when known, counted when over 256. [not audio] */
    void registerInstance (std::uint64_t instanceId, const juce::PluginDescription&, int initialOwner, int initialRow, const juce::String& rowId);

    void setEnabled (bool on) noexcept { enabled.store (on ? 1 : 0); }
    bool isEnabled() const noexcept { return enabled.load() != 0; }
    bool isAllocated() const noexcept { return queue != nullptr; }

    /** Start of a callback: recording follows the enabled flag. [audio thread] */
    void reset() noexcept;

    /** Whether the running callback is being recorded. [audio thread] */
    bool isRecording() const noexcept { return recording != 0; }

    /** One timed plug-in call of the running callback. [audio thread] */
    void recordPluginCall (std::uint64_t instanceId, int owner, int row, int frames, std::uint64_t durationNs, bool bypassed, bool failed) noexcept;

    /** End of a callback: completes and queues its record. [audio thread] */
    void recordCallback (std::uint64_t startNs, std::uint64_t durationNs, int frames) noexcept;

    /** Drains the queue and returns the report object. [one reader thread] */
    juce::var writeJson();

    /** The steady clock the profiler uses, in nanoseconds. [any thread] */
    static std::uint64_t nowNs() noexcept;

private:
    struct Metadata
    {
        juce::String name, version, format, fileOrIdentifier, rowId;
        int initialOwner = 0, initialRow = 0;
    };

    struct InstanceStats
    {
        MetricStats processBlock, sumPerPresentCallback, sumOnMissedCallback, sumOnOnTimeCallback;
        std::uint64_t bypassFadeCalls = 0, failedAttempts = 0;
    };

    void drain();
    void ingest (const CallbackRecord&);
    void clearStatistics();

    std::atomic<std::uint8_t> enabled { 0 };
    std::unique_ptr<CallbackRecord[]> queue;
    CallbackRecord current {};
    std::atomic<std::uint32_t> written { 0 }, read { 0 };
    std::atomic<std::uint64_t> droppedCallbacks { 0 }, droppedCalls { 0 };
    std::uint8_t allocationFailed = 0;
    std::uint8_t recording = 0;
    double rate = 48000.0;
    std::uint64_t previousStartNs = 0, previousDurationNs = 0, previousBudgetNs = 0;

    std::map<std::uint64_t, Metadata> metadata;
    std::map<std::uint64_t, InstanceStats> instances;
    std::vector<CallbackRecord> worstMissed;

    MetricStats callbackWall, missedCallbackWall, pluginCallSumPerCallback, nonPluginResidualPerCallback,
        deferredTelemetryPreparation, enqueuePreparation, callbackSpacingExcess, interCallbackGap;
    std::uint64_t beforePublicationDeadlineMisses = 0, eventDrops = 0, metadataDrops = 0, instanceDrops = 0, attributedCalls = 0;
};
} // namespace rvl
