/*
 * Drives the audio engine offline by calling its callback directly, and gathers checks and timing
 * measurements for a JSON result. runRealtimeSelfTest builds a RealtimeSuite, whose runPhases
 * tests the stage timer by itself, renders one plug-in fixture with timing off and then on to
 * compare the PCM, exercises the diagnostics export and, given a project path, renders that
 * project on a second thread. The phases share the check log, the report folder, the plug-in types
 * found and the measurements, which finish writes out. Both rendering phases load their chain
 * while the engine is stopped, attach the offline device and only then clear the safety hold.
 */
#include "selfcheck/RealtimeSelfTest.h"

#include "diagnostics/RealtimeDiagnostics.h"
#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/StageTimer.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectExclusiveFile.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <variant>

/*  Implementation notes
    Everything runs on the message thread except the diagnostics writer and, with a project,
    the render thread; engines are made one after another and never overlap. The engine's
    callback is called directly, so the blocks of 1 to 1024 frames reach it as they are:
    the engine cuts a longer one into pieces of at most 256 and the plug-ins get each piece
    as it comes, with no block FIFO of the host's in between. The render thread's wait has
    a bound, which a plug-in that never returns would otherwise not have. */

namespace rvl
{
namespace
{
const juce::String timingScope = "Unpaced offline production callbacks, including warmup; vendor exercise on a separate render thread, "
                                 "message thread pumped. Not ASIO driver scheduling or physical acceptance.";

// The text of the check that reports a timeout says 120 s, so change the two together.
constexpr double renderThreadLimitMs = 120000.0;
// At 256 frames a block this is 278528 frames, about 5.8 s of audio at 48 kHz.
constexpr int renderThreadBlocks = 1088;
// Lengths on both sides of the 256-frame piece limit: 255 and 256 pass whole, 257 becomes 256 + 1,
// 480 becomes 256 + 224 and 1024 becomes four pieces. The largest entry must not exceed the
// 1024-sample buffers in runFixture, and the expected callback count there depends on there being
// nine entries.
constexpr int variableBlockSizes[] = { 1, 63, 128, 255, 256, 257, 480, 512, 1024 };

// The static local is built on the first call and lives until the program ends, so the returned
// reference stays valid for the whole run.
const selftest::SuitePolicy& realtimePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--realtime-selftest";
        p.options = { { "--plugin", true }, { "--project", true } };
        p.resultFile = "realtime-results.json";
        p.pump = { 100, 1, true };
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "error", "Unknown native test exception" };
        // A failed check and a failed write share one code, so the exit code alone does not tell
        // them apart.
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at its capture folder
        return p;
    }();
    return policy;
}

bool anyHoldBit (AudioEngine& engine) { return isStatusHeld (engine.getStatus()); }

bool noCurrentDevice (AudioEngine& engine) { return engine.getDeviceManager().getCurrentAudioDevice() == nullptr; }

// Compares exactly, with no tolerance: a residue of any size fails, and so does a NaN, while
// negative zero passes. A count of zero gives true.
bool allZero (const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

// Labels a status snapshot for the measurements list. The var and the pointer refer to the same
// reference-counted object, so the property set here is in the value returned; a snapshot that is
// not an object comes back without a label.
juce::var withCase (AudioEngine& engine, const juce::String& name)
{
    auto snapshot = engine.getStatusSnapshot();
    if (auto* object = snapshot.getDynamicObject())
        object->setProperty ("case", name);
    return snapshot;
}

/** The stage instrumentation as the callback runs it: the enabled flag read once, clock
    readings and the sum only while it is set. */
void instrumentCallback (StageTimer& timer, int frames)
{
    if (! timer.isEnabled())
        return;
    StageMarks marks;
    marks.begin();
    for (int stage = 0; stage < numStages; ++stage)
        marks.mark ((Stage)stage);
    timer.accumulate (marks.getDurations(), frames);
}

// Puts the whole duration in the vocal stage and zero in the others, so a callback's total equals
// the number passed in.
std::array<std::uint64_t, numStages> vocalStageSample (std::uint64_t nanoseconds)
{
    std::array<std::uint64_t, numStages> sample {};
    sample[(size_t)Stage::vocal] = nanoseconds;
    return sample;
}

/** The render thread of the project phase: one job, then its done flag. Joined when it goes,
    also when an exception unwinds past it. */
class ProjectRenderThread
{
public:
    explicit ProjectRenderThread (AudioEngine& e)
        : engine (e)
    {
        // Started in the constructor body, not in the initialiser list, so every member that run()
        // touches is already initialised.
        thread = std::thread ([this]
                              {
                                  run();
                              });
    }

    // Destroying a std::thread that is still joinable terminates the process, and the thread uses
    // this object's buffers, so it must have ended before the members go.
    ~ProjectRenderThread() { join(); }

    bool isDone() const noexcept { return done.load(); }

    /** Asks the job to end after its current block and waits for it. */
    void join()
    {
        stop.store (true);
        // After the first join the thread is no longer joinable, so the explicit call and the
        // later one from the destructor can both happen.
        if (thread.joinable())
            thread.join();
    }

    // Read only after join, which orders every write of the thread before the read.
    std::array<float, 256> input {}, left {}, right {};
    // Latches to false at the first NaN or infinity on either channel and stays there for the rest
    // of the job.
    bool finite = true;
    float peak = 0.0f;

private:
    void run()
    {
        for (int block = 0; block < renderThreadBlocks && ! stop.load(); ++block)
        {
            for (size_t k = 0; k < input.size(); ++k)
            {
                // The counter runs on across blocks, so the sine has no phase jump at a block edge
                // that would add clicks to the input.
                const auto n = sampleCounter++;
                const double x = juce::MathConstants<double>::twoPi * 220.0 * (double)n / 48000.0;
                // The two amplitudes add up to at most 0.11, so the input stays far below full
                // scale.
                input[k] = (float)(0.03 * std::sin (3.0 * x) + 0.08 * std::sin (x));
            }
            renderOfflineBlock (engine, input.data(), left.data(), right.data(), 256);
            for (size_t k = 0; k < left.size(); ++k)
            {
                finite = finite && std::isfinite (left[k]) && std::isfinite (right[k]);
                // peak comes first in the list and a comparison with NaN is false, so a NaN sample
                // leaves it unchanged; only finite reports that case.
                peak = std::max ({ peak, std::abs (left[k]), std::abs (right[k]) });
            }
        }
        // Set last, and also when stop ended the loop early, so it means that the job is over, not
        // that all blocks were rendered.
        done.store (true);
    }

    AudioEngine& engine;
    // Touched only by the render thread, so it needs no atomic.
    std::uint64_t sampleCounter = 0;
    std::atomic<bool> done { false }, stop { false };
    std::thread thread;
};

class RealtimeSuite
{
public:
    RealtimeSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
        , projectPath (selftest::absolutePathArgument (tokens, "--project"))
    {
    }

    void runPhases();
    int finish();

private:
    void stageTimingChecks();
    std::vector<float> runFixture (bool timing);
    void diagnosticsExport();
    void userProject();

    // Each caller names its own subfolder of the report folder, so the engines made one after
    // another are not given the same VST folder.
    std::unique_ptr<AudioEngine> makeEngine (bool synthetic, const juce::String& vstFolder) const
    {
        return makeSuiteEngine (synthetic, folder.getChildFile (vstFolder), false);
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath, projectPath;
    // The format and the descriptions are kept for the whole suite because both fixture runs build
    // their chain from the first type found.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    juce::Array<juce::var> measurements;
};

void RealtimeSuite::runPhases()
{
    stageTimingChecks();

    if (pluginPath.isNotEmpty())
        format.findAllTypesForFile (types, pluginPath);
    // Without a --plugin path the search is skipped and types stays empty, so this check fails in
    // the same way as for a file with no plug-in in it.
    selftest::requireCheck (log, "Local VST3 fixture discovered", ! types.isEmpty());

    const auto off = runFixture (false);
    const auto on = runFixture (true);
    // The sizes are compared first, so the loop cannot read past the shorter vector, and it stops
    // at the first difference. Samples are compared without tolerance, since timing may only
    // observe the audio.
    bool identical = off.size() == on.size();
    for (size_t i = 0; identical && i < off.size(); ++i)
        identical = off[i] == on[i];
    log.record ("Opt-in timing makes bit-identical fixture PCM", identical);

    diagnosticsExport();
    if (projectPath.isNotEmpty())
        userProject();
}

void RealtimeSuite::stageTimingChecks()
{
    StageTimer timer;
    timer.reset (48000.0);
    // The timer has not been enabled yet, so this call must return before it accumulates anything.
    instrumentCallback (timer, 256);
    log.record ("Stage timing defaults off and records no callbacks", timer.snapshot().callbacks == 0 && ! timer.isEnabled());

    timer.reset (48000.0);
    // At 48 kHz 256 frames last 5333333.3 ns, so 5333333 is just in time and 5333334 is one miss.
    // The 7000000 ns sample covers 512 frames, whose limit is about 10666667 ns, so it is no miss;
    // measured against a fixed 256 frames it would be a second one.
    timer.accumulate (vocalStageSample (5333333), 256);
    timer.accumulate (vocalStageSample (5333334), 256);
    timer.accumulate (vocalStageSample (7000000), 512);
    auto t = timer.snapshot();
    log.record ("Deadline compares nanoseconds against actual callback frames",
                t.callbacks == 3 && t.deadlineMisses == 1 && t.minimumFrames == 256 && t.maximumFrames == 512);
    const auto vocal = (size_t)Stage::vocal;
    // The sum is 5333333 + 5333334 + 7000000 = 17666667. The maximum is the longest sample even
    // though that one met its deadline.
    log.record ("Stage exact max is uncensored and total is accumulated", t.maxima[vocal] == 7000000 && t.sums[vocal] == 17666667);

    // Counted only while enabled, as the callback counts them.
    timer.setEnabled (true);
    if (timer.isEnabled())
        timer.noteFaultSilencedCallback();
    if (timer.isEnabled())
        timer.noteRejectedCallback();
    t = timer.snapshot();
    // callbacks must still be 3: silenced and rejected callbacks have counters of their own and
    // must not enter the processed count.
    log.record ("Silenced callbacks distinguished from processed callbacks",
                t.callbacks == 3 && t.rejectedCallbacks == 1 && t.faultSilencedCallbacks == 1);

    timer.reset (48000.0);
    t = timer.snapshot();
    log.record ("Stopped epoch reset clears all diagnostic counters", t.callbacks == 0 && t.maxima[vocal] == 0 && t.rejectedCallbacks == 0);
}

// Renders the five-plug-in fixture and returns left and right interleaved, from the
// variable-length blocks only. The warm-up, the impulse and the mute and fault blocks stay out of
// the result. Apart from the folder name, both runs must do the same work up to that point, or the
// comparison in runPhases would say nothing about timing.
std::vector<float> RealtimeSuite::runFixture (bool timing)
{
    auto engine = makeEngine (false, timing ? "fixture-on" : "fixture-off");
    std::vector<float> input (1024), left (1024), right (1024), pcm;
    const auto render = [&] (int frames)
    {
        renderOfflineBlock (*engine, input.data(), left.data(), right.data(), frames);
    };

    const auto* effect = types.getFirst();
    if (effect == nullptr)
        return {};
    // Five rows of the same plug-in, each with a fresh id so that they remain separate nodes of
    // the chain.
    Vst3Payload chain;
    for (int i = 0; i < 5; ++i)
    {
        PluginRow row;
        row.rowId = juce::Uuid().toDashedString();
        row.classUid = {};
        row.description = *effect;
        chain.rows.push_back (row);
    }
    const VocalProcessingPayload payload (chain);
    const auto activated = engine->activateVocalWhileStopped (2, &payload);
    auto& host = engine->getVstHost();
    auto& nodes = host.getChainNodes (voiceChain);
    selftest::requireCheck (log, "Five-node exclusive production Vocal chain activates stopped", activated.wasOk() && nodes.size() == 5);
    for (auto& node : nodes)
    {
        selftest::requireCheck (log, "Actual native fixture instance is loaded", node->instance != nullptr);
        // Each instance is switched to its 8-sample delay, which makes the chain's total latency a
        // known number: 5 x 8 = 40 samples.
        for (auto* parameter : node->instance->getParameters())
            if (parameter->getName (128) == "Delay PCM 8 samples")
                parameter->setValueNotifyingHost (1.0f);
    }

    // Unity level and 0 dB input gain let the 0.1 impulse come out as 0.1, which the check below
    // expects to within 0.00001.
    storeGain (engine->getMicrophone().getLevelControl().getWord(), 1.0f);
    engine->getMicrophone().setInputGainDb (0.0f);
    selftest::requireCheck (log, "Offline lifecycle opens only callback admission",
                            attachPresetUiDevice (*engine) && noCurrentDevice (*engine) && anyHoldBit (*engine));
    clearSafetyHoldUnlessStopped (engine->getStatusWord());
    // Set before the first render, so the timer of a timed run sees every callback, warm-up
    // included.
    engine->getStageTimer().setEnabled (timing);

    // The impulse: five 8-sample delays put it at sample 40 of the same block.
    for (int i = 0; i < 32; ++i)
        render (256);
    // The input was all zero until now, so the 32 warm-up blocks were 8192 frames of silence and
    // the first output above the threshold must come from this sample.
    input[0] = 0.1f;
    render (256);
    // Stays -1 if nothing passes the threshold, which fails the check. An extra block of buffering
    // would push the impulse out of this 256-frame block and end the same way.
    int first = -1;
    for (int i = 0; i < 256 && first < 0; ++i)
        if (std::abs (left[(size_t)i]) > 1.0e-6f)
            first = i;
    log.record ("Five native 8-sample delays arrive at sample40 without added block FIFO",
                first == 40 && std::abs (left[40] - 0.1f) < 1.0e-5f);

    // Every block length the engine must cut or pass as it comes.
    std::uint64_t j = 0;
    bool finite = true;
    for (int pass = 0; pass < 32; ++pass)
        for (const int n : variableBlockSizes)
        {
            for (int k = 0; k < n; ++k)
                input[(size_t)k] = (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double)(j++) / 48000.0) * 0.05f;
            render (n);
            for (int k = 0; k < n; ++k)
            {
                finite = finite && std::isfinite (left[(size_t)k]) && std::isfinite (right[(size_t)k]);
                pcm.push_back (left[(size_t)k]);
                pcm.push_back (right[(size_t)k]);
            }
        }
    log.record ("Production chunk boundaries 1-1024 frames remain finite", finite);
    // Counts pieces, not callbacks: 33 blocks of 256 give 33, and each pass gives 15 (five whole
    // blocks, two each for 257, 480 and 512, four for 1024), so 33 + 32 x 15 = 513. Equal counts
    // at both ends of the chain show that no piece was lost on the way.
    const auto firstCount = nodes.front()->processCount.load(), fifthCount = nodes.back()->processCount.load();
    log.record ("All five nodes process same chunk count", firstCount > 300 && fifthCount == firstCount);

    if (timing)
    {
        const auto t = engine->getStageTimer().snapshot();
        // 32 warm-up blocks, one impulse block and 32 x 9 variable ones make 321 callbacks.
        // Counting per piece would give 513 and a maximum of 256 frames.
        log.record ("One diagnostic aggregate per callback, not per256 chunk",
                    t.callbacks == 321 && t.minimumFrames == 1 && t.maximumFrames == 1024);
        auto measurement = withCase (*engine, "five-native-fixture-variable-blocks");
        if (auto* object = measurement.getDynamicObject())
            object->setProperty ("physicalAudio", false);
        measurements.add (measurement);
    }
    else
    {
        log.record ("Disabled instrumentation stays empty in production callback", engine->getStageTimer().snapshot().callbacks == 0);
    }

    // Mute, a fault and a stop, with the last sine block still in the input.
    engine->getStatusWord().fetch_or (statusSafetyHold);
    // Eight blocks are 2048 frames, far more than the 40 samples the delays hold, so audio from
    // before the mute can drain. Only the last block is left in the buffer and checked.
    for (int i = 0; i < 8; ++i)
        render (256);
    log.record ("Mic Mute settles to exact zero through five native effects", allZero (left.data(), 256));

    // The fault comes before the attempt to clear the hold, because the point is that clearing
    // must have no effect once a fault is set.
    engine->audioDeviceError ("Injected diagnostic fault");
    clearSafetyHoldUnlessStopped (engine->getStatusWord());
    render (256);
    log.record ("Fault refuses unmute and callback stays silent", anyHoldBit (*engine) && allZero (left.data(), 256));

    engine->stopAudio();
    render (256);
    // Two blocks have been rendered since the fault, one before stopAudio and one after it, which
    // is the number this threshold asks for.
    if (timing)
        log.record ("Closed admission is recorded separately", engine->getStageTimer().snapshot().rejectedCallbacks >= 2);
    log.record ("Test never opens a physical device", noCurrentDevice (*engine));
    return pcm;
}

void RealtimeSuite::diagnosticsExport()
{
    auto engine = makeEngine (true, "export-host");

    // The report folder already exists, so it stands for the existing-directory case.
    const bool refused = RealtimeDiagnostics::checkOutputFolder (folder.getFullPathName()).failed()
                         && RealtimeDiagnostics::checkOutputFolder ("relative").failed();
    log.record ("Exporter rejects existing directory and relative paths", refused);

    // The folder must not exist when it is checked and is created only afterwards, so the order
    // within the condition matters. A second run into the same report folder finds it there and
    // fails here.
    const auto capture = folder.getChildFile ("bounded-capture");
    selftest::requireCheck (log, "New diagnostic destination accepted",
                            RealtimeDiagnostics::checkOutputFolder (capture.getFullPathName()).wasOk() && capture.createDirectory().wasOk());

    auto diagnostics = std::make_unique<RealtimeDiagnostics> (*engine, capture);
    for (int i = 0; i < RealtimeDiagnostics::snapshotLimit; ++i)
        diagnostics->sample();
    // The loop has used up the limit, so this extra sample must be refused, and reaching the limit
    // must also have switched stage timing off.
    const bool stopped = ! diagnostics->sample() && ! engine->getStageTimer().isEnabled();
    log.record ("Capture stops automatically at120 snapshots",
                stopped && diagnostics->waitForFinalReport (RealtimeDiagnostics::drainWaitMs));

    // Read only after the wait above, since another thread writes the report.
    const auto report = juce::JSON::parse (capture.getChildFile ("realtime.json"));
    const auto* snapshots = report["snapshots"].getArray();
    // The isBool tests matter for the values expected to be false: a missing property also
    // converts to false and would pass unnoticed. The size test comes before the access to the
    // first snapshot.
    log.record ("Off-thread atomic JSON output explicitly distinguishes closed device",
                report["complete"].isBool() && (bool)report["complete"] && snapshots != nullptr && snapshots->size() == 120
                    && report["physicalLatencyVerified"].isBool() && ! (bool)report["physicalLatencyVerified"]
                    && (*snapshots)[0]["activeDevicePresent"].isBool() && ! (bool)(*snapshots)[0]["activeDevicePresent"]);
    log.record ("Diagnostics never unmute or start audio", anyHoldBit (*engine) && ! engine->isDeviceOpen() && noCurrentDevice (*engine));

    // The diagnostics object was built on this engine, so it goes first.
    diagnostics.reset();
    engine.reset();
}

void RealtimeSuite::userProject()
{
    auto prepared = std::make_unique<PreparedProjectDocument>();
    selftest::requireCheck (log, "User project reads without rewriting", loadProjectFile (juce::File (projectPath), *prepared).wasOk());
    auto engine = makeEngine (false, "vendor-project-host");
    selftest::requireCheck (log, "Production stopped-project restore loads installed effects", engine->restoreProject (*prepared).wasOk());
    selftest::requireCheck (log, "User project uses exclusive Vocal VST3",
                            prepared->document.index() == 1 && engine->getVocalProcessor().getModeStatus().mode == 2);

    // The project's levels, as the main window applies them.
    const auto& document = std::visit ([] (const auto& d) -> const ProjectDocument&
                                       {
                                           return d;
                                       },
                                       prepared->document);
    engine->getMicrophone().setInputGainDb (document.micGainDb);
    const auto applyLevel = [] (GainWord& word, const MixerLevel& level)
    {
        storeGain (word, level.gain);
        setGainMuted (word, level.mute);
    };
    // Entry 0 of the levels is the microphone; entries 1 to 4 go to stream mixer controls 0 to 3.
    applyLevel (engine->getMicrophone().getLevelControl().getWord(), document.levels[0]);
    for (int i = 0; i < 4; ++i)
        applyLevel (engine->getStreamMixer().getLevelControl (i).getWord(), document.levels[(size_t)i + 1]);

    auto& host = engine->getVstHost();
    constexpr int chains[] = { voiceChain, streamChain, sharedReturn1 };
    // This phase accepts only a project with exactly five voice effects, one stream effect and one
    // on the first shared return; any other layout fails here.
    selftest::requireCheck (log, "Real five-plugin Vocal chain and extra Stream/Return are distinct",
                            host.getChainNodes (voiceChain).size() == 5 && host.getChainNodes (streamChain).size() == 1
                                && host.getChainNodes (sharedReturn1).size() == 1);
    for (const int chain : chains)
        for (const auto& node : host.getChainNodes (chain))
            selftest::requireCheck (log, "Installed project plugin is actually loaded, not bypassed or placeholder",
                                    node->instance != nullptr && ! node->bypassed && ! node->faulted.load());
    selftest::requireCheck (log, "Vendor exercise opens fake lifecycle only", attachPresetUiDevice (*engine) && noCurrentDevice (*engine));
    // Timing is switched on before the hold is cleared and the thread starts, so the first
    // rendered block is already measured.
    engine->getStageTimer().setEnabled (true);
    clearSafetyHoldUnlessStopped (engine->getStatusWord());

    auto renderer = std::make_unique<ProjectRenderThread> (*engine);
    // The message thread keeps pumping while the other thread renders, so plug-in work that needs
    // the message thread can proceed.
    const bool finished = run.pumpUntil ([&renderer]
                                         {
                                             return renderer->isDone();
                                         },
                                         renderThreadLimitMs);
    // finite and peak are plain fields, so the thread must have ended before they are read below.
    // The timeout is reported only after this as well.
    renderer->join();
    if (! finished)
        selftest::requireCheck (log, "Vendor render thread ends within 120 s", false);
    host.serviceDeferredWork();

    log.record ("Installed vendor chain callback outputs stay finite offline", renderer->finite);
    log.record ("Offline vendor test contains no actual ASIO device", noCurrentDevice (*engine));
    for (const int chain : chains)
        for (const auto& node : host.getChainNodes (chain))
            log.record ("Vendor node actually processed without host exception: " + node->description.name,
                        node->processCount.load() > 0 && ! node->faulted.load());

    // Taken before the muted blocks below, so those do not enter its counters.
    auto measurement = withCase (*engine, "saved-vendor-project-regular-monitor");
    if (auto* object = measurement.getDynamicObject())
    {
        object->setProperty ("outputPeak", renderer->peak);
        object->setProperty ("inputDescription", "synthetic 220Hz plus660Hz, 48kHz; no physical input/capture");
    }
    measurements.add (measurement);

    // The last sine block is still in the renderer's buffers. This thread may use them, and call
    // the engine's callback, because the render thread has been joined.
    engine->getStatusWord().fetch_or (statusSafetyHold);
    for (int i = 0; i < 8; ++i)
        renderOfflineBlock (*engine, renderer->input.data(), renderer->left.data(), renderer->right.data(), 256);
    log.record ("Real vendor chain retains explicit microphone mute", anyHoldBit (*engine));
    engine->stopAudio();
    log.record ("Vendor test ends with device closed and mute locked", noCurrentDevice (*engine) && anyHoldBit (*engine));

    // The renderer holds a reference to the engine, so it goes before it.
    renderer.reset();
    engine.reset();
    prepared.reset();
}

// Called after the phases have ended and writes whatever the log and the measurements hold by
// then. A complete run has one measurement from the timed fixture, and a second when a project was
// given.
int RealtimeSuite::finish()
{
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("error", run.getHandlerText());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("measurements", measurements);
    object->setProperty ("physicalAudio", false);
    object->setProperty ("physicalLatencyVerified", false);
    object->setProperty ("timingScope", timingScope);
    return run.finish (results);
}
} // namespace

int runRealtimeSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (realtimePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   // The suite is created outside the runPhases callback so that
                                   // its measurements are still there when finish needs them.
                                   RealtimeSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   return suite.finish();
                               });
}
} // namespace rvl
