/*
 * Measures plug-in calls on the audio thread and turns them into a JSON report on a reader thread.
 * For each callback the order is reset, then recordPluginCall per call, then recordCallback, which
 * completes the record being built in `current` and copies it into the ring. Statistics are
 * touched only when writeJson drains the ring into ingest, so they stay off the audio thread.
 * allocateBuffers must have succeeded before anything is queued. prepare and registerInstance
 * change plain members that the other methods use, so they must not overlap with a running
 * callback or report that touches the same members.
 */
#include "plugins/PluginCallProfiler.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

/*  Implementation notes

    The queue is a single-producer single-consumer ring: the audio thread writes the slot
    `written % 512` completely and only then publishes it with a release increment of
    `written`; the reader acquires `written`, ingests the slot and then advances `read`.
    The reader alone owns the statistics, so nothing here locks.
*/

namespace rvl
{
static_assert (sizeof (PluginCallEvent) == 24);
// One record is 72 bytes of times, 16 of counts and one flag, padded to 96, plus 128 events of 24
// bytes: 3168 bytes, times 512 slots gives 1622016. writeJson repeats the number as a literal, so
// a changed record layout or capacity must stop the build here until both are updated.
static_assert (sizeof (CallbackRecord) * PluginCallProfiler::queueCapacity == 1622016,
               "the report states the reserved queue size");

namespace
{
// These texts are copied word for word into the report and define its figures for the reader. A
// change to what ingest or recordCallback computes needs the matching text changed too.
constexpr const char* distributionSemantics = "Fixed upper-edge bins; overflow quantiles are lower bounds, maxima exact for retained records. Queue/event/instance losses explicitly counted.";
constexpr const char* clockSemantics = "Steady-clock wall time around JUCE processBlock attempt, including wrapper/vendor execution, preemption and exception handling; not vendor CPU time. Copies, MIDI clear and wet mixing are outside call time.";
constexpr const char* deadlineSemantics = "Same measured interval and frame-derived deadline as performance CallbackTiming; excludes admission/driver/JUCE outside scope and final counter/telemetry publication. beforePublicationDeadlineMisses additionally includes preparation up to a timestamp just before final slot assignments and the queue release store.";
constexpr const char* residualSemantics = "Callback wall minus all measured plugin calls, including calls lost to the event limit. Residual includes other engine stages, host glue, clocks, event staging and preemption; not pure host CPU time.";
constexpr const char* schedulingSemantics = "Spacing excess is entry-to-entry interval minus previous frame budget; interCallbackGap is interval minus previous measured callback wall. Both include driver cadence/overruns/telemetry/scheduling, not an ASIO release timestamp or isolated scheduling delay.";
constexpr const char* associationSemantics = "Conditional callback sums when an instance actually executed and its enclosing measured callback missed; association is not proof of causation or per-callback driver xrun attribution.";

// The operands are unsigned, so a plain subtraction that goes below zero would wrap to a huge
// value; 10 minus 12 gives 0 here.
std::uint64_t positiveDifference (std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

// The event array is left as it is: eventCount bounds every read and copy of it, and clearing 3 KB
// in each callback would be wasted work.
void clearHeader (CallbackRecord& r) noexcept
{
    r.startNs = r.durationNs = r.budgetNs = r.pluginSumNs = r.publishNs = r.enqueueNs = 0;
    r.intervalNs = r.spacingExcessNs = r.gapNs = 0;
    r.frames = r.eventCount = r.callCount = r.eventDrops = 0;
    r.intervalValid = 0;
}
} // namespace

PluginCallProfiler::PluginCallProfiler() = default;
PluginCallProfiler::~PluginCallProfiler() = default;

// A steady clock never steps back when the system time is set, so differences between two readings
// stay meaningful.
std::uint64_t PluginCallProfiler::nowNs() noexcept
{
    return (std::uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The queue pointer stands for both allocations: if the reserve fails, the queue is released as
// well, so a non-null queue means that both are there. After a failure the pointer is null and a
// later call tries again.
bool PluginCallProfiler::allocateBuffers()
{
    if (queue != nullptr)
        return true;
    try
    {
        queue.reset (new CallbackRecord[queueCapacity]());
        // Reserved up front, and kept by clear() in prepare, so adding to this list of at most
        // eight large records does not reallocate.
        worstMissed.reserve ((size_t)worstMissedLimit);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        queue.reset();
        allocationFailed = 1;
        return false;
    }
}

// The counters are reset without regard to a producer or reader in progress, so neither may be
// active. The enabled flag survives, and recording stays off until the next reset.
void PluginCallProfiler::prepare (double sampleRate)
{
    rate = sampleRate;
    recording = 0;
    // A zero start means that there is no earlier callback, so the first one after a device start
    // gets no interval.
    previousStartNs = previousDurationNs = previousBudgetNs = 0;
    written.store (0);
    read.store (0);
    droppedCallbacks.store (0);
    droppedCalls.store (0);
    metadata.clear();
    instances.clear();
    worstMissed.clear();
    clearStatistics();
}

// Clears what the reader accumulates, plus metadataDrops; the drop counters that the audio thread
// increments are atomics and are cleared in prepare itself.
void PluginCallProfiler::clearStatistics()
{
    for (auto* m : { &callbackWall, &missedCallbackWall, &pluginCallSumPerCallback, &nonPluginResidualPerCallback,
                     &deferredTelemetryPreparation, &enqueuePreparation, &callbackSpacingExcess, &interCallbackGap })
        m->clear();
    beforePublicationDeadlineMisses = eventDrops = metadataDrops = instanceDrops = attributedCalls = 0;
}

// The first registration of an id wins. Metadata only labels the report: an instance refused here
// is still timed, and appears with metadataAvailable false.
void PluginCallProfiler::registerInstance (std::uint64_t instanceId, const juce::PluginDescription& description,
                                           int initialOwner, int initialRow, const juce::String& rowId)
{
    if (metadata.count (instanceId) != 0)
        return;
    if ((int)metadata.size() >= instanceLimit)
    {
        ++metadataDrops;
        return;
    }
    try
    {
        metadata.emplace (instanceId, Metadata { description.name, description.version, description.pluginFormatName,
                                                 description.fileOrIdentifier, rowId, initialOwner, initialRow });
    }
    catch (...)
    {
        // A failed string or map allocation costs the label, not the caller, and is counted like a
        // full table.
        ++metadataDrops;
    }
}

// The enabled flag is sampled once per callback, so switching it midway never yields a
// half-recorded callback. While it is off the previous times are cleared; otherwise the first
// callback after a pause would report the whole pause as its interval.
void PluginCallProfiler::reset() noexcept
{
    recording = enabled.load (std::memory_order_relaxed);
    if (recording != 0)
        clearHeader (current);
    else
        previousStartNs = previousDurationNs = previousBudgetNs = 0;
}

void PluginCallProfiler::recordPluginCall (std::uint64_t instanceId, int owner, int row, int frames,
                                           std::uint64_t durationNs, bool bypassed, bool failed) noexcept
{
    if (recording == 0)
        return;
    // The sum and the call count grow even when the event list is full, so the callback totals
    // stay complete. With 130 calls, pluginSumNs covers all 130, 128 are kept as events and
    // eventDrops is 2.
    current.pluginSumNs += durationNs;
    ++current.callCount;
    if (current.eventCount < CallbackRecord::maxEvents)
        current.events[current.eventCount++] = { instanceId, durationNs, (std::int16_t)owner, (std::int16_t)row,
                                                 (std::int16_t)frames, (std::uint8_t) (bypassed ? 1 : 0), (std::uint8_t) (failed ? 1 : 0) };
    else
        ++current.eventDrops;
}

void PluginCallProfiler::recordCallback (std::uint64_t startNs, std::uint64_t durationNs, int frames) noexcept
{
    if (recording == 0 || queue == nullptr)
        return;
    // Closes the record: plug-in calls reported after this point are ignored until the next reset.
    recording = 0;

    current.startNs = startNs;
    current.durationNs = durationNs;
    current.frames = frames;
    // The time the frames last at the device rate: 480 frames at 48000 Hz give 10,000,000 ns.
    // Without a positive rate the budget is 0, and ingest then counts any callback of non-zero
    // length as missed.
    current.budgetNs = rate > 0.0 ? (std::uint64_t) ((double)frames * 1.0e9 / rate) : 0;

    // Compares with the previous callback's budget and length, not this one's. If callbacks start
    // 11 ms apart and the previous one had a 10 ms budget and ran for 4 ms, the spacing excess is
    // 1 ms and the gap 7 ms.
    if (previousStartNs != 0 && startNs >= previousStartNs)
    {
        current.intervalValid = 1;
        current.intervalNs = startNs - previousStartNs;
        current.spacingExcessNs = positiveDifference (current.intervalNs, previousBudgetNs);
        current.gapNs = positiveDifference (current.intervalNs, previousDurationNs);
    }
    else
    {
        current.intervalValid = 0;
    }
    // Updated before the queue check, so a callback dropped for lack of space still serves as the
    // predecessor of the next one.
    previousStartNs = startNs;
    previousDurationNs = durationNs;
    previousBudgetNs = current.budgetNs;

    // Both counters run freely and may wrap: the unsigned difference still gives the fill level,
    // and 512 divides 2^32, so the slot index continues without a jump. The acquire pairs with the
    // release in drain, so a slot is reused only after the reader has finished with it.
    const auto w = written.load (std::memory_order_relaxed);
    if (w - read.load (std::memory_order_acquire) >= queueCapacity)
    {
        // A full queue loses the newest callback, since the audio thread must neither wait nor
        // overwrite a slot that may be being read.
        droppedCallbacks.fetch_add (1, std::memory_order_relaxed);
        droppedCalls.fetch_add ((std::uint64_t)current.callCount, std::memory_order_relaxed);
        return;
    }

    auto& slot = queue[w % queueCapacity];
    const auto t1 = nowNs();
    // Copies the header and only the events in use: three events cost 96 + 72 bytes instead of
    // 3168. Stale events may remain in the slot behind eventCount.
    std::memcpy (&slot, &current, offsetof (CallbackRecord, events));
    std::memcpy (slot.events, current.events, sizeof (PluginCallEvent) * (size_t)current.eventCount);
    const auto t2 = nowNs();
    // Written into the slot because `current` has already been copied. enqueueNs times the copy
    // alone; publishNs runs from the start of the callback to the end of the copy.
    slot.enqueueNs = t2 - t1;
    slot.publishNs = t2 - startNs;
    written.store (w + 1, std::memory_order_release);
}

void PluginCallProfiler::drain()
{
    if (queue == nullptr)
        return;
    // At most one queue length per call, so an audio thread that keeps adding records cannot hold
    // the reader here.
    for (std::uint32_t n = 0; n < queueCapacity; ++n)
    {
        const auto r = read.load (std::memory_order_relaxed);
        if (r == written.load (std::memory_order_acquire))
            break;
        ingest (queue[r % queueCapacity]);
        // Advanced only after ingest returns, because ingest reads the slot in place and the audio
        // thread may overwrite it from this store on.
        read.store (r + 1, std::memory_order_release);
    }
}

void PluginCallProfiler::ingest (const CallbackRecord& record)
{
    // A callback that takes exactly its budget is on time; only a longer one is missed.
    const bool missed = record.budgetNs < record.durationNs;
    callbackWall.add (record.durationNs);
    if (missed)
        missedCallbackWall.add (record.durationNs);
    if (record.budgetNs < record.publishNs)
        ++beforePublicationDeadlineMisses;

    pluginCallSumPerCallback.add (record.pluginSumNs);
    nonPluginResidualPerCallback.add (positiveDifference (record.durationNs, record.pluginSumNs));
    deferredTelemetryPreparation.add (positiveDifference (record.publishNs, record.durationNs));
    enqueuePreparation.add (record.enqueueNs);
    if (record.intervalValid != 0)
    {
        callbackSpacingExcess.add (record.spacingExcessNs);
        interCallbackGap.add (record.gapNs);
    }
    eventDrops += (std::uint64_t)record.eventDrops;

    // An instance can run more than once in a callback. Its calls are added up first, so the
    // per-callback figures get one value: calls of 2 ms and 3 ms enter processBlock separately and
    // sumPerPresentCallback as 5 ms.
    std::map<std::uint64_t, std::uint64_t> sums;
    for (int i = 0; i < record.eventCount; ++i)
    {
        const auto& event = record.events[i];
        auto found = instances.find (event.instanceId);
        if (found == instances.end())
        {
            if ((int)instances.size() >= instanceLimit)
            {
                // Counts events, not instances: an instance beyond the limit adds one for each of
                // its calls, and those calls are missing from attributedCalls.
                ++instanceDrops;
                continue;
            }
            found = instances.emplace (event.instanceId, InstanceStats {}).first;
        }
        auto& stats = found->second;
        stats.processBlock.add (event.durationNs);
        stats.bypassFadeCalls += event.bypassed;
        stats.failedAttempts += event.failed;
        sums[event.instanceId] += event.durationNs;
        ++attributedCalls;
    }
    for (const auto& [id, sum] : sums)
    {
        auto& stats = instances[id];
        stats.sumPerPresentCallback.add (sum);
        (missed ? stats.sumOnMissedCallback : stats.sumOnOnTimeCallback).add (sum);
    }

    if (! missed)
        return;
    // The list is sorted longest first, so the last entry is the one to beat. A record of equal
    // length does not displace it, so the earlier callback is kept.
    if ((int)worstMissed.size() >= worstMissedLimit)
    {
        if (worstMissed.back().durationNs >= record.durationNs)
            return;
        worstMissed.pop_back();
    }
    worstMissed.push_back (record);
    std::stable_sort (worstMissed.begin(), worstMissed.end(),
                      [] (const CallbackRecord& a, const CallbackRecord& b)
                      {
                          return a.durationNs > b.durationNs;
                      });
}

// Draining first brings the statistics up to date; callbacks queued meanwhile show up as
// pendingCallbacks. Reading does not reset anything, so successive reports accumulate until
// prepare.
juce::var PluginCallProfiler::writeJson()
{
    drain();

    auto* report = new juce::DynamicObject();
    // The var takes shared ownership of the object, so `report` stays valid for as long as
    // `result` lives.
    juce::var result (report);
    const auto set = [report] (const char* key, const juce::var& value)
    {
        report->setProperty (key, value);
    };
    const auto u64 = [] (std::uint64_t v)
    {
        // JSON integers are signed 64-bit here; a value above 2^63 - 1 would appear negative.
        return juce::var ((juce::int64)v);
    };

    set ("enabled", isEnabled());
    set ("allocated", queue != nullptr);
    set ("allocationFailed", allocationFailed != 0);
    set ("queueCapacity", (int)queueCapacity);
    set ("eventsPerCallback", CallbackRecord::maxEvents);
    set ("instanceLimit", instanceLimit);
    set ("reservedQueueBytes", queue != nullptr ? 1622016 : 0);
    set ("callbacksProfiled", u64 (callbackWall.count));
    set ("deadlineMisses", u64 (missedCallbackWall.count));
    set ("beforePublicationDeadlineMisses", u64 (beforePublicationDeadlineMisses));
    set ("droppedCallbacks", u64 (droppedCallbacks.load()));
    set ("droppedCalls", u64 (droppedCalls.load()));
    set ("eventDrops", u64 (eventDrops));
    set ("metadataDrops", u64 (metadataDrops));
    set ("instanceDrops", u64 (instanceDrops));
    set ("attributedCalls", u64 (attributedCalls));
    set ("pendingCallbacks", u64 (written.load() - read.load()));
    set ("callbackWall", callbackWall.toJson());
    set ("missedCallbackWall", missedCallbackWall.toJson());
    set ("pluginCallSumPerCallback", pluginCallSumPerCallback.toJson());
    set ("nonPluginResidualPerCallback", nonPluginResidualPerCallback.toJson());
    set ("deferredTelemetryPreparation", deferredTelemetryPreparation.toJson());
    set ("enqueuePreparation", enqueuePreparation.toJson());
    set ("callbackSpacingExcess", callbackSpacingExcess.toJson());
    set ("interCallbackGap", interCallbackGap.toJson());

    juce::Array<juce::var> edges;
    // Edges of 1, 2, 4 and so on in microseconds. The last bin has no upper edge, hence one edge
    // fewer than bins.
    for (int k = 0; k < MetricStats::numBins - 1; ++k)
        edges.add (1 << k);
    set ("histogramUpperEdgesUs", edges);
    set ("distributionSemantics", distributionSemantics);
    set ("clockSemantics", clockSemantics);
    set ("deadlineSemantics", deadlineSemantics);
    set ("residualSemantics", residualSemantics);
    set ("schedulingSemantics", schedulingSemantics);
    set ("associationSemantics", associationSemantics);

    juce::Array<juce::var> instanceList;
    for (const auto& [id, stats] : instances)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("instanceId", (juce::int64)id);
        const auto meta = metadata.find (id);
        entry->setProperty ("metadataAvailable", meta != metadata.end());
        if (meta != metadata.end())
        {
            entry->setProperty ("name", meta->second.name);
            entry->setProperty ("version", meta->second.version);
            entry->setProperty ("format", meta->second.format);
            entry->setProperty ("fileOrIdentifier", meta->second.fileOrIdentifier);
            entry->setProperty ("rowId", meta->second.rowId);
            entry->setProperty ("initialOwner", meta->second.initialOwner);
            entry->setProperty ("initialRow", meta->second.initialRow);
        }
        entry->setProperty ("processBlock", stats.processBlock.toJson());
        entry->setProperty ("sumPerPresentCallback", stats.sumPerPresentCallback.toJson());
        entry->setProperty ("sumOnMissedCallback", stats.sumOnMissedCallback.toJson());
        entry->setProperty ("sumOnOnTimeCallback", stats.sumOnOnTimeCallback.toJson());
        entry->setProperty ("bypassFadeCalls", (juce::int64)stats.bypassFadeCalls);
        entry->setProperty ("failedAttempts", (juce::int64)stats.failedAttempts);
        // This instance's time in missed callbacks as a share of the whole length of all missed
        // callbacks: 3 ms out of 12 ms gives 25. Without misses it is 0 rather than a division by
        // zero.
        const auto missedTotal = missedCallbackWall.totalNs;
        entry->setProperty ("shareOfAllMissedCallbackWallPercent",
                            missedTotal == 0 ? 0.0 : (double)stats.sumOnMissedCallback.totalNs * 100.0 / (double)missedTotal);
        instanceList.add (juce::var (entry));
    }
    set ("instances", instanceList);

    juce::Array<juce::var> worst;
    for (const auto& record : worstMissed)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("entryNs", (juce::int64)record.startNs);
        entry->setProperty ("frames", record.frames);
        entry->setProperty ("callbackUs", (double)record.durationNs / 1000.0);
        entry->setProperty ("deadlineUs", (double)record.budgetNs / 1000.0);
        entry->setProperty ("pluginSumUs", (double)record.pluginSumNs / 1000.0);
        entry->setProperty ("eventDrops", record.eventDrops);
        juce::Array<juce::var> calls;
        for (int i = 0; i < record.eventCount; ++i)
        {
            const auto& e = record.events[i];
            auto* call = new juce::DynamicObject();
            call->setProperty ("instanceId", (juce::int64)e.instanceId);
            call->setProperty ("owner", (int)e.owner);
            call->setProperty ("row", (int)e.row);
            call->setProperty ("frames", (int)e.frames);
            call->setProperty ("durationUs", (double)e.durationNs / 1000.0);
            call->setProperty ("bypassed", e.bypassed != 0);
            call->setProperty ("failed", e.failed != 0);
            calls.add (juce::var (call));
        }
        entry->setProperty ("calls", calls);
        worst.add (juce::var (entry));
    }
    set ("worstMissedCallbacks", worst);
    return result;
}
} // namespace rvl
