/*
 * Tests the plug-in call profiler from the smallest piece to the largest: invented durations fed
 * to a bare profiler, busy loops timed in a bare host, then whole engines running the VST3 given
 * by --plugin. The native stage stores the description that buildNativeEngine puts into its
 * graphs, so the overhead and capture stages must come after it. Checks go to the shared log,
 * while raw reports gather in the suite's public fields and are written to the JSON results once
 * the phases have ended.
 */
#include "selfcheck/plugins/PluginProfileSelfTest.h"

#include "diagnostics/RealtimeDiagnostics.h"
#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/PerformanceHistogram.h"
#include "engine/ReturnLane.h"
#include "platform/MonotonicClock.h"
#include "plugins/PluginCallProfiler.h"
#include "plugins/VstChain.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/VocalProcessingPayload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    Every block is a direct call: of the host's chain entry for the bare host, of the
    engine's callback for the native engines, on the message thread but for the producer
    thread of the concurrent stage, which is the suite's only second thread and is joined
    before the report it feeds is read. Every report of the bare host is taken with its
    chain mutex held. The suite's own callback timing record is the engine's histogram
    type, so the deadline it counts is the engine's by construction. */

namespace rvl
{
namespace
{
constexpr int blockFrames = 256;
// One percent of the time a block may take: 256 frames at 48 kHz last 5333.33 us, and a hundredth
// of that is 53.33 us. It must change together with blockFrames or the sample rate.
constexpr double acceptanceBudgetUs = 53.33333333333333;
const char* const busyName = "Controlled C++ timing fixture";

const selftest::SuitePolicy& profilePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--plugin-profile-selftest", "plugin-profile-results.json");
        p.options = { { "--plugin", true } };
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "error", "Unknown profiling selftest exception" };
        // A failed check and a failed write of the results share one exit code, so the code alone
        // does not tell them apart.
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        p.refuseArguments = [] (const juce::StringArray& tokens)
        {
            return selftest::refuseMissingPlugin (tokens, "--plugin-profile-selftest");
        };
        return p;
    }();
    return policy;
}

// Uses the profiler's own clock, so start times handed to recordCallback lie on the scale the
// profiler uses itself.
std::uint64_t steadyNs() { return PluginCallProfiler::nowNs(); }

/** A plug-in whose processing takes a known wall time on the calling thread. */
class BusyEffect final : public selftest::PlainFixtureBody<juce::AudioPluginInstance>
{
public:
    explicit BusyEffect (std::uint64_t ns)
        : busyNs (ns)
    {
        setPlayConfigDetails (2, 2, 48000.0, blockFrames);
    }

    const juce::String getName() const override { return busyName; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        const auto start = steadyNs();
        // Spins instead of sleeping, so the time shows up as work on the calling thread. The
        // scheduler can make it longer but not shorter, which is why the checks on it are lower
        // bounds. With 0 ns the loop ends at once, and the audio passes unchanged in either case.
        while (steadyNs() < start + busyNs)
        {
        }
    }
    using juce::AudioProcessor::processBlock;
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = busyName; }

private:
    std::uint64_t busyNs;
};

VstHost::NodeList makeBusyNodes (std::uint64_t busyA, std::uint64_t busyB)
{
    VstHost::NodeList nodes;
    for (const auto busy : { busyA, busyB })
    {
        auto node = std::make_unique<VstHost::Node>();
        node->instance = std::make_shared<BusyEffect> (busy);
        // The controlled stage passes 6000000 and 25000 ns, so its first node gets the 6 ms name
        // and its second the light one. A later check looks for this exact name, even after the
        // node has been removed.
        node->description.name = busy > 5999999 ? "Controlled busy 6ms" : "Controlled light fixture";
        node->description.pluginFormatName = "Controlled C++ fixture, not vendor VST3";
        node->fade = 1.0f;
        nodes.push_back (std::move (node));
    }
    return nodes;
}

juce::Result installVoiceNodes (VstHost& host, VstHost::NodeList nodes)
{
    // The list is captured by reference and moved from, so the change has to run before this
    // function returns. It replaces the whole Voice chain rather than adding to it.
    return host.runChainChange ([&host, &nodes]
                                {
                                    host.getChainNodes (voiceChain) = std::move (nodes);
                                    return juce::Result::ok();
                                },
                                true, 0);
}

juce::var reportUnderLock (VstHost& host)
{
    // The lock is held until the returned JSON has been built, so the report is complete before
    // another thread can take the chain mutex.
    std::lock_guard<std::mutex> held (host.getChainMutex());
    return host.getProfiler().writeJson();
}

// Gives a void var when the report has no instance list or the serial is missing. Reading fields
// of a void var yields 0, false or empty text, so a check on a missing instance fails instead of
// crashing. Serials are compared as signed 64-bit numbers because juce::var has no unsigned type.
juce::var findProfiledInstance (const juce::var& report, std::uint64_t serial)
{
    if (const auto* instances = report["instances"].getArray())
        for (const auto& i : *instances)
            if ((juce::int64)i["instanceId"] == (juce::int64)serial)
                return i;
    return {};
}

juce::PluginDescription syntheticDescription()
{
    juce::PluginDescription d;
    d.name = "Synthetic duration event";
    d.pluginFormatName = "Unit event, not executed plugin";
    return d;
}

void runSyntheticCallback (PluginCallProfiler& profiler, std::uint64_t durationNs, int frames)
{
    // Clears the callback in progress but not the totals, so several synthetic callbacks add up in
    // one report. Each holds two calls of instance 1, of 100 and 200 us, which make 300 us
    // together. The calls carry 256 frames whatever the enclosing callback's frame count is.
    profiler.reset();
    profiler.recordPluginCall (1, 0, 0, blockFrames, 100000, false, false);
    profiler.recordPluginCall (1, 0, 0, blockFrames, 200000, false, false);
    profiler.recordCallback (steadyNs(), durationNs, frames);
}

void runControlledCallback (VstHost& host, PerformanceHistogram& record)
{
    std::array<float, blockFrames> left {}, right {};
    left.fill (0.1f);
    right.fill (0.1f);
    auto& profiler = host.getProfiler();
    profiler.reset();
    // Read before the chain runs, so the callback is recorded according to the state in which it
    // began, even if recording is switched during the block.
    const bool profiled = profiler.isRecording();
    const auto start = steadyNs();
    host.processChain (voiceChain, left.data(), right.data(), blockFrames);
    const auto duration = steadyNs() - start;
    // The histogram and the profiler get the same start and duration, so their deadline counts can
    // be compared exactly. Measuring twice could put them on different sides of the limit.
    record.recordCallback (start, duration, blockFrames);
    if (profiled)
        profiler.recordCallback (start, duration, blockFrames);
}

/** Renders the bare host's Voice chain on a thread of its own until stopped. */
class ControlledProducer
{
public:
    explicit ControlledProducer (VstHost& host)
    {
        record.reset (48000.0);
        // Started in the constructor body, when the histogram has been reset and the flag and
        // counter exist, because the thread uses them at once. It keeps a reference to the host,
        // so the host must outlive the producer.
        thread = std::thread ([this, &host]
                              {
                                  while (! stopFlag.load())
                                  {
                                      runControlledCallback (host, record);
                                      // Counted after the block has finished, so a waiting reader
                                      // sees completed callbacks. The yield that follows gives the
                                      // control thread a chance to take the chain.
                                      callbacks.fetch_add (1);
                                      std::this_thread::yield();
                                  }
                              });
    }
    ~ControlledProducer() { stop(); }
    void stop()
    {
        // The flag is read between blocks, so a callback already running is finished before the
        // join returns. A second call, as from the destructor after an explicit stop, finds
        // nothing to join and does no harm.
        stopFlag.store (true);
        if (thread.joinable())
            thread.join();
    }
    std::uint64_t getCallbacks() const noexcept { return callbacks.load(); }

private:
    PerformanceHistogram record;
    std::atomic<bool> stopFlag { false };
    std::atomic<std::uint64_t> callbacks { 0 };
    std::thread thread;
};

// Picks an actual sample, without interpolation: the rank is q times n, rounded up and kept within
// 1 to n. For 12 values, 0.5 gives the 6th smallest, and 0.95 gives rank 12 (from 11.4), the
// largest. No values give 0. The list is taken by value because it is sorted here.
double nearestRankPercentile (std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = (int)values.size();
    const int rank = juce::jlimit (1, n, (int)std::ceil (q * (double)n));
    return values[(size_t)(rank - 1)];
}

bool near (const juce::var& value, double expected, double tolerance) { return std::abs ((double)value - expected) <= tolerance; }

class ProfileSuite
{
public:
    ProfileSuite (selftest::CheckLog& checkLog, const juce::File& reportFolder, const juce::String& plugin)
        : log (checkLog)
        , folder (reportFolder)
        , pluginPath (plugin)
    {
    }

    void run()
    {
        unitChecks();
        controlledHost();
        nativeStage();
        overheadTrial();
        captureIntegration();
    }

    juce::Array<juce::var> measurements;
    juce::var overhead;

private:
    void unitChecks();
    void controlledHost();
    void nativeStage();
    void overheadTrial();
    void captureIntegration();

    std::unique_ptr<AudioEngine> buildNativeEngine (const juce::String& name);
    std::vector<float> runNativeMode (bool profileOn);

    void callbacks (AudioEngine& engine, int n, std::vector<float>* pcm = nullptr)
    {
        // One input channel is announced but its pointer is null, so the engine runs without input
        // samples.
        const float* inputs[1] = { nullptr };
        float* outputs[2] = { left.data(), right.data() };
        for (int i = 0; i < n; ++i)
        {
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
            if (pcm != nullptr)
            {
                // Blocks are stored one after another, 256 left samples and then 256 right ones,
                // so 160 callbacks give 81920 floats. The order matters little as long as both
                // compared runs use it.
                pcm->insert (pcm->end(), left.begin(), left.end());
                pcm->insert (pcm->end(), right.begin(), right.end());
            }
        }
    }

    void require (const juce::String& name, bool passed) { log.require (name, passed); }
    void record (const juce::String& name, bool passed) { log.record (name, passed); }

    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;
    juce::PluginDescription description;
    std::array<float, blockFrames> left {}, right {};
};

// One profiler serves all the steps, so their order matters: it is tested switched off, then
// allocated, then enabled. Where a step needs fresh counters it calls prepare first; reset alone
// leaves the totals standing.
void ProfileSuite::unitChecks()
{
    PluginCallProfiler profiler;
    auto report = profiler.writeJson();
    record ("Default profiler OFF does not allocate its queue",
            ! (bool)report["enabled"] && ! (bool)report["allocated"] && (int)report["callbacksProfiled"] == 0);

    profiler.reset();
    profiler.recordPluginCall (1, 0, 0, blockFrames, 100000, false, false);
    // A 6 ms callback is offered on purpose: if the disabled profiler took it, callbacksProfiled
    // would rise above 0.
    profiler.recordCallback (steadyNs(), 6000000, blockFrames);
    record ("Disabled profiler records nothing", (int)profiler.writeJson()["callbacksProfiled"] == 0);

    require ("Queue prepares only outside callback", profiler.allocateBuffers());
    profiler.setEnabled (true);
    profiler.registerInstance (1, syntheticDescription(), 0, 0, "row1");
    runSyntheticCallback (profiler, 6000000, 256);
    // At 48 kHz, 256 frames allow 5333 us, so the first callback with 6000 us is late, while 512
    // frames allow 10667 us and the second with 7000 us is on time. Judged by the 256 frames of
    // the calls, both would be late and the check would find 2 misses.
    runSyntheticCallback (profiler, 7000000, 512);
    report = profiler.writeJson();
    record ("Synthetic callback deadline uses enclosing frames, not chunk frames",
            (int)report["callbacksProfiled"] == 2 && (int)report["deadlineMisses"] == 1);
    {
        const auto one = findProfiledInstance (report, 1);
        // Two callbacks of two calls give 4 single calls but 2 sums, each 100 + 200 = 300 us.
        record ("Two process calls become one sum per instance per callback",
                (int)one["processBlock"]["count"] == 4 && (int)one["sumPerPresentCallback"]["count"] == 2
                    && (double)one["sumPerPresentCallback"]["meanUs"] == 300.0);
        record ("Over-budget association partitions callback contributions",
                (int)one["sumOnMissedCallback"]["count"] == 1 && (int)one["sumOnOnTimeCallback"]["count"] == 1);
        // The time outside plug-ins is 6000 - 300 = 5700 us and 7000 - 300 = 6700 us, with a mean
        // of 6200 us. Subtracting any call twice would lower it.
        record ("Host/stage residual does not count process calls twice", near (report["nonPluginResidualPerCallback"]["meanUs"], 6200.0, 1.0e-6));
        // The maximum is exact at 200 us, while the p99 is the upper edge of a histogram bin, here
        // 256 us, and so may lie above the maximum. The lower-bound flag stays false because no
        // call has overflowed the bins yet.
        record ("Bounded duration quantiles and uncensored maxima", (double)one["processBlock"]["maxUs"] == 200.0
                                                                        && (double)one["processBlock"]["p99Us"] == 256.0
                                                                        && ! (bool)one["processBlock"]["p99UsLowerBound"]);
    }

    profiler.reset();
    // A call of 70 ms lies beyond the histogram's range. It is the longest of the five calls
    // recorded so far, so the p99 falls into the overflow and has to be marked as a lower bound,
    // while the maximum still keeps the exact 70000 us.
    profiler.recordPluginCall (1, 0, 0, blockFrames, 70000000, false, false);
    profiler.recordCallback (steadyNs(), 71000000, blockFrames);
    {
        const auto one = findProfiledInstance (profiler.writeJson(), 1);
        record ("Distribution overflow is explicit, not a fictitious exact p99", (int)one["processBlock"]["overflowCount"] == 1
                                                                                     && (bool)one["processBlock"]["p99UsLowerBound"]
                                                                                     && (double)one["processBlock"]["maxUs"] == 70000.0);
    }

    profiler.prepare (48000.0);
    // The limit for 256 frames at 48 kHz is 5333333.33 ns, so the first duration is just on time
    // and the second, 1 ns longer, is late. A limit rounded to whole microseconds could not tell
    // them apart.
    runSyntheticCallback (profiler, 5333333, 256);
    runSyntheticCallback (profiler, 5333334, 256);
    record ("Nanosecond deadline boundary matches C8", (int)profiler.writeJson()["deadlineMisses"] == 1);

    profiler.prepare (48000.0);
    // Twelve late callbacks from 6000 to 6011 us are offered, more than the list of 8 can hold.
    // The last and longest must come first, which shows that the list is ordered by duration and
    // not by arrival.
    for (int i = 0; i < 12; ++i)
        runSyntheticCallback (profiler, 6000000 + 1000 * (std::uint64_t)i, 256);
    {
        report = profiler.writeJson();
        const auto* worst = report["worstMissedCallbacks"].getArray();
        record ("Missed callback exemplars are bounded and ordered",
                worst != nullptr && worst->size() == 8 && (double)(*worst)[0]["callbackUs"] == 6011.0);
    }

    profiler.prepare (48000.0);
    profiler.reset();
    // One callback takes 131 calls of 1 us, 3 more than can be attributed to instances. The 3 are
    // counted as drops, but the callback's plug-in sum still reaches 131 us because it does not
    // depend on the attributed records.
    for (int i = 0; i < 131; ++i)
        profiler.recordPluginCall (1, 0, 0, blockFrames, 1000, false, false);
    profiler.recordCallback (steadyNs(), 1000000, blockFrames);
    report = profiler.writeJson();
    record ("Event limit loses attribution explicitly, not audio or total plugin sum",
            (int)report["eventDrops"] == 3 && (int)report["attributedCalls"] == 128
                && (double)report["pluginCallSumPerCallback"]["meanUs"] == 131.0);

    profiler.prepare (48000.0);
    // No report is taken inside the loop, since a report empties the queue. The queue holds 512
    // callbacks, so the 513th is dropped together with its one call, and the earlier ones stay
    // readable.
    for (int i = 0; i < 513; ++i)
    {
        profiler.reset();
        profiler.recordPluginCall (1, 0, 0, blockFrames, 1000, false, false);
        profiler.recordCallback (steadyNs(), 10000, blockFrames);
    }
    report = profiler.writeJson();
    record ("Full queue drops instead of blocking or overwriting unread data",
            (int)report["callbacksProfiled"] == 512 && (int)report["droppedCallbacks"] == 1 && (int)report["droppedCalls"] == 1);

    profiler.prepare (48000.0);
    // One instance more than the 256 that are kept, so one metadata entry and one set of totals
    // are refused. The 257 callbacks fit into the queue of 512, so the loss cannot come from
    // there.
    for (std::uint64_t serial = 1; serial <= 257; ++serial)
    {
        profiler.registerInstance (serial, syntheticDescription(), 0, 0, "row");
        profiler.reset();
        profiler.recordPluginCall (serial, 0, 0, blockFrames, 1000, false, false);
        profiler.recordCallback (steadyNs(), 10000, blockFrames);
    }
    report = profiler.writeJson();
    {
        const auto* instances = report["instances"].getArray();
        record ("Metadata and aggregate instance growth are bounded", instances != nullptr && instances->size() == 256
                                                                          && (int)report["metadataDrops"] == 1
                                                                          && (int)report["instanceDrops"] == 1);
    }

    // Preparing again, here with another rate, must forget everything the previous steps left
    // behind, including their drop counters. An absent instance list is accepted as well as an
    // empty one.
    profiler.prepare (96000.0);
    report = profiler.writeJson();
    {
        const auto* instances = report["instances"].getArray();
        record ("Quiescent epoch reset clears counters, losses and identities", (int)report["callbacksProfiled"] == 0
                                                                                    && (int)report["droppedCallbacks"] == 0
                                                                                    && (instances == nullptr || instances->isEmpty()));
    }
}

void ProfileSuite::controlledHost()
{
    auto host = std::make_unique<VstHost> (folder.getChildFile ("controlled-host").getFullPathName());
    require ("Controlled processors installed", installVoiceNodes (*host, makeBusyNodes (6000000, 25000)).wasOk());
    // The nodes get no serial in makeBusyNodes, so it is read after installation. It is kept as a
    // number because the node is removed below, while its timing is still looked up by serial.
    const auto busySerial = host->getChainNodes (voiceChain)[0]->serial;
    const auto lightSerial = host->getChainNodes (voiceChain)[1]->serial;
    host->setVoiceHold (false);
    require ("Controlled profiling enabled", host->setProfilerEnabled (true));

    PerformanceHistogram timing;
    timing.reset (48000.0);
    // A single block of at least 6025 us against a budget of 5333 us, so exactly one missed
    // deadline is expected from both records.
    runControlledCallback (*host, timing);
    auto report = reportUnderLock (*host);
    const auto busy = findProfiledInstance (report, busySerial);
    const auto light = findProfiledInstance (report, lightSerial);
    record ("Actual controlled processBlock wall time identifies the 6ms contributor", (double)busy["processBlock"]["meanUs"] >= 6000.0
                                                                                           && (double)light["processBlock"]["meanUs"] >= 25.0
                                                                                           && (int)report["deadlineMisses"] == 1);
    record ("Profiler observer uses exactly the C8 measured deadline outcome",
            (juce::int64)report["deadlineMisses"] == (juce::int64)timing.summarise().deadlineMisses);
    require ("Controlled metadata retains names", busy["name"].toString() == "Controlled busy 6ms");
    measurements.add (report);

    require ("Removing measured instance succeeds", host->removeEffect (voiceChain, 0).wasOk());
    // The node is gone at this point, so the name has to come from the profiler's own copy of the
    // metadata.
    record ("Retired instance timing and cached identity survive node destruction",
            findProfiledInstance (reportUnderLock (*host), busySerial)["name"].toString() == "Controlled busy 6ms");

    require ("Concurrent graph fixtures installed", installVoiceNodes (*host, makeBusyNodes (0, 0)).wasOk());
    bool allChanged = true;
    {
        // The producer lives in this inner block, so its thread has ended before the host can be
        // destroyed, whichever way the block is left.
        ControlledProducer producer (*host);
        // Thirty replacements bring 60 new instances. With the four installed earlier that makes
        // 64, well within the 256 the profiler keeps, so no metadata may be dropped here. The
        // report taken in each round also empties the queue while the producer fills it.
        for (int i = 0; i < 30; ++i)
        {
            // The installation stands to the left of && so that it still runs after an earlier one
            // has failed. The other way round, one failure would end the replacing unnoticed.
            allChanged = installVoiceNodes (*host, makeBusyNodes (0, 0)).wasOk() && allChanged;
            (void)reportUnderLock (*host);
        }
        // Waits at most 2 seconds for 20 finished callbacks. On a stalled machine the check below
        // fails instead of the test hanging.
        const auto end = steadyNs() + 2000000000ull;
        while (producer.getCallbacks() < 20 && steadyNs() < end)
            std::this_thread::yield();
        record ("Concurrent producer and control replacement complete", allChanged && producer.getCallbacks() >= 20);
        producer.stop();
    }
    report = reportUnderLock (*host);
    bool allMetadata = true;
    // Most of the listed instances belong to nodes that have long been replaced, so their names
    // must have been stored before the nodes were destroyed.
    if (const auto* instances = report["instances"].getArray())
        for (const auto& i : *instances)
            allMetadata = allMetadata && (bool)i["metadataAvailable"];
    record ("Deferred callback records never need destroyed graph nodes", allMetadata && (int)report["metadataDrops"] == 0);
    measurements.add (report);
}

// Builds the graph shared by the native stages: five Vocal rows, one Stream and one Return effect,
// seven instances of the same plug-in. It needs the description found by nativeStage, and each
// call returns a new engine, so nothing carries over between runs.
std::unique_ptr<AudioEngine> ProfileSuite::buildNativeEngine (const juce::String& name)
{
    auto engine = makeSuiteEngine (true, folder.getChildFile (name), false);
    Vst3Payload payload;
    for (int i = 0; i < 5; ++i)
    {
        PluginRow row;
        // Each row gets an id of its own, because the five rows are otherwise identical.
        row.rowId = juce::Uuid().toDashedString().toLowerCase();
        row.description = description;
        payload.rows.push_back (row);
    }
    const VocalProcessingPayload vocal (std::move (payload));
    require ("Native five-node exclusive Vocal graph activates stopped", engine->activateVocalWhileStopped (2, &vocal).wasOk());
    auto& host = engine->getVstHost();
    const bool stream = host.addEffect (streamChain, description, {}).wasOk();
    require ("Native Stream and Return A fixture instances installed", stream && host.addEffect (sharedReturn1, description, {}).wasOk());

    // The lane is added, enabled and given a Vocal send of 0.1. With this setup runNativeMode
    // expects the Return instance to be profiled along with the other six.
    auto& lane = engine->getReturnLane (0);
    lane.tryAdd (true);
    lane.enabled.store (1);
    storeGain (lane.vocalSend.getWord(), 0.1f);
    storeGain (engine->getMicrophone().getLevelControl().getWord(), 1.0f);
    engine->getMicrophone().setInputGainDb (0.0f);

    const bool attached = attachPresetUiDevice (*engine);
    require ("Offline callback lifecycle starts muted", attached && isStatusHeld (engine->getStatus()));
    // Cleared after the check that the engine starts held, so callers receive an engine that is
    // ready to render. Clearing it earlier would make that check fail.
    clearSafetyHoldUnlessStopped (engine->getStatusWord());
    return engine;
}

std::vector<float> ProfileSuite::runNativeMode (bool profileOn)
{
    auto engine = buildNativeEngine (profileOn ? "native-on" : "native-off");
    // Both switches are set before the first callback, so the whole run is in one mode and the
    // packet count can be compared exactly with 160.
    require ("Requested diagnostic mode applied", engine->getVstHost().setProfilerEnabled (profileOn));
    engine->getStageTimer().setEnabled (profileOn);
    std::vector<float> pcm;
    callbacks (*engine, 160, &pcm);
    // Taken once after 160 callbacks, which is below the queue's 512, so nothing may have been
    // dropped. It also comes before stopAudio, so its device field describes the engine while it
    // was rendering.
    const auto snapshot = engine->getStatusSnapshot();
    const auto& timing = snapshot["pluginTiming"];
    if (profileOn)
    {
        record ("One profile packet per production callback", (int)timing["callbacksProfiled"] == 160);
        const auto* instances = timing["instances"].getArray();
        // Five Vocal, one Stream and one Return instance make seven; fewer would mean that a chain
        // was not processed.
        record ("All seven native instances actually profiled", instances != nullptr && instances->size() == 7
                                                                    && (int)timing["eventDrops"] == 0 && (int)timing["droppedCallbacks"] == 0);
        measurements.add (snapshot);
    }
    else
    {
        record ("Native OFF mode allocates no queue and publishes no packets", ! (bool)timing["allocated"] && (int)timing["callbacksProfiled"] == 0);
    }
    record ("Native output stays finite", std::all_of (pcm.begin(), pcm.end(), [] (float s)
                                                       {
                                                           return std::isfinite (s);
                                                       }));
    engine->stopAudio();
    record ("Offline test ends muted and no device opened",
            isStatusHeld (engine->getStatus()) && engine->isStopped() && ! (bool)snapshot["activeDevicePresent"]);
    return pcm;
}

void ProfileSuite::nativeStage()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Scans the real file with JUCE's own VST3 format. The suite expects exactly one plug-in in
    // it, so a module with several is refused as well as an empty one.
    format.findAllTypesForFile (types, pluginPath);
    require ("Local native VST3 fixture discovered", types.size() == 1);
    // Copied into the member, since the scanned list is destroyed when this stage ends and the
    // later stages still need the description.
    description = *types.getFirst();

    const auto off = runNativeMode (false);
    const auto on = runNativeMode (true);
    // The samples are compared for exact equality, without tolerance: profiling may cost time but
    // must not alter a single value. Both runs start from new engines with the same number of
    // callbacks, or the outputs could not be compared.
    record ("Full per-plugin diagnostics preserves bit-identical native PCM", off.size() == on.size() && off == on);

    auto engine = buildNativeEngine ("native-bypass");
    auto& host = engine->getVstHost();
    (void)host.setProfilerEnabled (true);
    // The instance is followed by its serial, because index 0 refers to another node once the
    // first one has been removed.
    const auto firstSerial = host.getChainNodes (voiceChain).front()->serial;
    // Takes a new snapshot on every call, so it gives the count at that moment. An unknown serial
    // gives 0.
    const auto countOf = [&] (std::uint64_t serial)
    {
        return (juce::int64)findProfiledInstance (engine->getStatusSnapshot()["pluginTiming"], serial)["processBlock"]["count"];
    };
    callbacks (*engine, 16);
    const auto before = countOf (firstSerial);
    require ("Native host bypass requested without removing the instance", host.setEffectBypassed (voiceChain, 0, true).wasOk());
    // Bypass fades out instead of cutting, so the plug-in is still called for a while. The count
    // must rise within these 4 callbacks, which last 1024 frames or about 21 ms.
    callbacks (*engine, 4);
    {
        const auto instance = findProfiledInstance (engine->getStatusSnapshot()["pluginTiming"], firstSerial);
        const auto during = (juce::int64)instance["processBlock"]["count"];
        record ("Bypass transition records remaining fade processing", during > before && (juce::int64)instance["bypassFadeCalls"] != 0
                                                                           && host.getChainNodes (voiceChain).front()->serial == firstSerial);
        callbacks (*engine, 16);
        const auto settled = countOf (firstSerial);
        // No further call in 16 callbacks means that the fade had ended within the first 4. The
        // node count of 5 shows that a bypassed effect stays in the chain.
        record ("Settled bypass retains identity but executes no processBlock", settled == during && host.getChainNodes (voiceChain).size() == 5);
        require ("Actual native instance removal succeeds", host.removeEffect (voiceChain, 0).wasOk());
        callbacks (*engine, 8);
        const auto removed = findProfiledInstance (engine->getStatusSnapshot()["pluginTiming"], firstSerial);
        // The count must still equal the value from before the removal: the history stays
        // readable, but the 8 further callbacks add nothing to it.
        record ("Removal reduces graph membership, retaining only historical timing",
                host.getChainNodes (voiceChain).size() == 4 && (juce::int64)removed["processBlock"]["count"] == during
                    && (bool)removed["metadataAvailable"]);
    }
    require ("Native replacement instance can be loaded", host.addEffect (voiceChain, description, {}).wasOk());
    // The new effect is appended, so it is found at the back. It has the same description as the
    // removed one, and its count of exactly 8 shows that it did not inherit the old instance's
    // calls.
    const auto newSerial = host.getChainNodes (voiceChain).back()->serial;
    callbacks (*engine, 8);
    const auto snapshot = engine->getStatusSnapshot();
    record ("Reload has a fresh instance ID, never aliases retired timings",
            newSerial != firstSerial && (juce::int64)findProfiledInstance (snapshot["pluginTiming"], newSerial)["processBlock"]["count"] == 8);
    measurements.add (snapshot);
    engine->stopAudio();
}

void ProfileSuite::overheadTrial()
{
    auto engine = buildNativeEngine ("native-overhead");
    auto& host = engine->getVstHost();
    // Switched on once and off again, so the queue is allocated before any timing starts.
    // Otherwise the first profiled batch would carry the cost of the allocation.
    require ("Overhead queue prepared before timed blocks", host.setProfilerEnabled (true));
    (void)host.setProfilerEnabled (false);
    // Warms up the graph, so first-time costs do not fall on the mode that happens to be measured
    // first.
    callbacks (*engine, 128);

    constexpr int trials = 12;
    std::array<std::vector<double>, 3> modeMeans;
    std::vector<double> addedVsC8, fullVsOff;
    juce::Array<juce::var> batches;
    for (int k = 0; k < trials; ++k)
    {
        std::array<double, 3> means {};
        for (int l = 0; l < 3; ++l)
        {
            // Changes the order of the modes from trial to trial: k = 0 gives 0, 1, 2, k = 1 gives
            // 0, 2, 1 and k = 2 gives 2, 0, 1. Six trials go through all six orders, and twelve
            // use each order twice, so a slow drift of the machine does not favour one mode.
            const int g = ((k % 2 == 1) ? 2 - l : l) + k;
            const int mode = g % 3;
            // Mode 0 has both clocks off, mode 1 runs the stage timer alone, and mode 2 adds the
            // plug-in profiler.
            engine->getStageTimer().setEnabled (mode != 0);
            (void)host.setProfilerEnabled (mode == 2);
            // Sixteen untimed callbacks let the new mode settle. The snapshot after them empties
            // the queue, so the timed batch starts with room for its 256 records.
            callbacks (*engine, 16);
            (void)engine->getStatusSnapshot();
            // The callbacks run on this thread: wall time well beyond its CPU time means the
            // scheduler took the core away, so the batch is measured again (a few times at
            // most; the least disturbed one counts).
            std::int64_t elapsed = 0, lostBest = -1;
            for (int attempt = 0; attempt < 6; ++attempt)
            {
                // The last batch's records are taken first, as after every batch, so that
                // a batch measured again never overfills the profiler's queue.
                if (attempt > 0)
                    (void)engine->getStatusSnapshot();
                // The CPU clock is read outside the two wall clock readings, so the cost of
                // reading the clocks is not mistaken for time lost to the scheduler.
                const auto cpuStart = platform::threadCpuNanoseconds();
                const auto start = steadyNs();
                callbacks (*engine, 256);
                const auto wall = (std::int64_t) (steadyNs() - start);
                const auto lost = wall - (std::int64_t) (platform::threadCpuNanoseconds() - cpuStart);
                // A starting value of -1 means that nothing has been measured yet. A slightly
                // negative loss, possible because two clocks are compared, also passes the test
                // below and ends the loop, so it is not replaced.
                if (lostBest < 0 || lost < lostBest)
                {
                    lostBest = lost;
                    elapsed = wall;
                }
                // Accepted when at most 2 percent of the wall time was lost: a batch of 20 ms may
                // lose 0.4 ms.
                if (lost * 50 <= wall)
                    break;
            }
            // Turns nanoseconds for 256 callbacks into microseconds for one, by dividing by 256 x
            // 1000. A batch of 25600000 ns gives 100 us.
            means[(size_t)mode] = (double)elapsed / 256000.0;
            modeMeans[(size_t)mode].push_back (means[(size_t)mode]);
            (void)engine->getStatusSnapshot();
        }
        // The raw pointer is handed to a juce::var below, which counts references and frees the
        // object.
        auto* batch = new juce::DynamicObject();
        batch->setProperty ("offMeanUs", means[0]);
        batch->setProperty ("c8StageOnlyMeanUs", means[1]);
        batch->setProperty ("fullProfileMeanUs", means[2]);
        batches.add (juce::var (batch));
        // The differences are formed within one trial, where the batches lie close together in
        // time, so a change of machine speed between trials largely cancels out.
        addedVsC8.push_back (means[2] - means[1]);
        fullVsOff.push_back (means[2] - means[0]);
    }
    // With 12 trials the nearest rank for 0.95 is the 12th, so this is the largest difference. One
    // trial at or above the budget is enough to fail the check.
    const auto addedP95 = nearestRankPercentile (addedVsC8, 0.95);
    const auto fullP95 = nearestRankPercentile (fullVsOff, 0.95);
    const bool accepted = addedP95 < acceptanceBudgetUs && fullP95 < acceptanceBudgetUs;

    auto* o = new juce::DynamicObject();
    o->setProperty ("trials", trials);
    o->setProperty ("callbacksPerModePerTrial", 256);
    o->setProperty ("batches", batches);
    o->setProperty ("offMedianBatchMeanUs", nearestRankPercentile (modeMeans[0], 0.5));
    o->setProperty ("c8StageOnlyMedianBatchMeanUs", nearestRankPercentile (modeMeans[1], 0.5));
    o->setProperty ("fullProfileMedianBatchMeanUs", nearestRankPercentile (modeMeans[2], 0.5));
    o->setProperty ("addedVsC8MedianUs", nearestRankPercentile (addedVsC8, 0.5));
    o->setProperty ("addedVsC8P95Us", addedP95);
    o->setProperty ("fullVsOffMedianUs", nearestRankPercentile (fullVsOff, 0.5));
    o->setProperty ("fullVsOffP95Us", fullP95);
    o->setProperty ("acceptanceBudgetUs", acceptanceBudgetUs);
    o->setProperty ("accepted", accepted);
    o->setProperty ("scope", "Balanced alternating modes, same warmed native 5 Vocal + Stream + Return A graph, 48k/256 offline callbacks. "
                             "Batch wall means include complete callback/telemetry publication, exclude sampler JSON/disk work. Statistical "
                             "comparison, not a worst-case bound or physical ASIO validation.");
    overhead = juce::var (o);
    record ("Measured p95 batch-mean instrumentation delta stays below 1 percent of callback budget", accepted);

    (void)host.setProfilerEnabled (false);
    // Covers the whole trial. A batch adds 256 records and a snapshot follows it, so the queue of
    // 512 should not have filled up, and a drop would mean that part of the cost had gone
    // unmeasured.
    const auto snapshot = engine->getStatusSnapshot();
    record ("Overhead capture never silently drops records",
            (int)snapshot["pluginTiming"]["droppedCallbacks"] == 0 && (int)snapshot["pluginTiming"]["eventDrops"] == 0);
    measurements.add (snapshot);
    engine->stopAudio();
}

void ProfileSuite::captureIntegration()
{
    auto engine = buildNativeEngine ("capture-integration");
    const auto captureFolder = folder.getChildFile ("capture");
    require ("New capture destination created", captureFolder.createDirectory().wasOk());
    {
        // Creating the capture switches the profiling on: nothing else in this stage does so, yet
        // 16 profiled callbacks are expected in the file.
        auto capture = std::make_unique<RealtimeDiagnostics> (*engine, captureFolder);
        callbacks (*engine, 16);
        (void)capture->sample();
        capture->finish();
        // Read after finish, when the file has been written. A missing or broken file parses to a
        // void var, which fails the schema check below.
        const auto realtime = juce::JSON::parse (captureFolder.getChildFile ("realtime.json"));
        const auto* snapshots = realtime["snapshots"].getArray();
        record ("C8 opt-in exporter integrates per-plugin profile schema", (int)realtime["schema"] == 2 && snapshots != nullptr
                                                                               && ! snapshots->isEmpty()
                                                                               && (int)(*snapshots)[0]["pluginTiming"]["callbacksProfiled"] == 16);
        // buildNativeEngine cleared the hold, and finishing the capture must leave it cleared. The
        // check therefore comes before stopAudio, after which the engine is held again.
        record ("Stopping capture disables both clocks and never changes explicit mic state",
                ! engine->getVstHost().getProfiler().isEnabled() && ! engine->getStageTimer().isEnabled() && ! isStatusHeld (engine->getStatus()));
        engine->stopAudio();
        // The capture was given a reference to the engine, so it is released while the engine
        // still exists.
        capture.reset();
    }
}
} // namespace

int runPluginProfileSelfTest (const juce::StringArray& args)
{
    return selftest::runSuite (profilePolicy(), args, [&args] (selftest::SuiteRun& run)
                               {
                                   // Created outside the phases, so the measurements gathered are
                                   // still there when the results are put together.
                                   ProfileSuite suite (run.getLog(), run.getReportFolder(), selftest::optionFile (args, "--plugin").getFullPathName());
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.run();
                                                  });
                                   auto results = run.startResults();
                                   // A borrowed pointer into results: properties set through it
                                   // land in the JSON passed to finish, so results must stay alive
                                   // until then.
                                   auto* o = results.getDynamicObject();
                                   o->setProperty ("error", run.getHandlerText());
                                   o->setProperty ("count", run.getLog().getChecks().size());
                                   o->setProperty ("checks", run.getLog().getChecks());
                                   o->setProperty ("measurements", suite.measurements);
                                   o->setProperty ("overhead", suite.overhead);
                                   o->setProperty ("physicalAudio", false);
                                   o->setProperty ("vendorPluginsMeasured", false);
                                   o->setProperty ("scope", "Synthetic duration events, controlled host-owned C++ busy fixture and local native VST3 only. "
                                                            "No Scarlett ASIO acceptance or vendor attribution.");
                                   return run.finish (results);
                               });
}
} // namespace rvl
