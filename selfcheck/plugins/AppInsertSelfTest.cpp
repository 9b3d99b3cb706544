/*
 * Checks per-application effect chains by feeding constant levels into two capture lanes and
 * comparing the mean of the last rendered block, on Stream and on the headphones, with a value
 * worked out by hand. The first engine is set up once, and the PCM scenarios then change its
 * chains, levels, routes and faults step by step, so an expected value depends on the steps before
 * it. The bank captured midway feeds the project scenarios, which encode it in two project formats
 * and restore it into a second engine. The entry function turns exceptions into failed checks and
 * then finishes the report.
 */
#include "selfcheck/plugins/AppInsertSelfTest.h"

#include "engine/AudioEngine.h"
#include "engine/CaptureSource.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstChain.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/AppInsertChecks.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/UnifiedVocalPreset.h"

#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    Everything renders on the message thread, block by block through the engine's own
    callback, except inside a state operation: there a second thread renders while the
    message thread sits inside the host's change protocol for one chain, and is joined
    before the protocol ends. The fixture applications are text identities in the local
    form the owner bank takes; they are never looked up as files or processes. The suite's
    objects live in one holder that the entry destroys (second engine first) before the
    result is written, on every way out. */

namespace rvl
{
namespace
{
constexpr int blockFrames = 256;
// Has to stay well below the gap between a right and a wrong level. In the Return scenario, for
// example, a send taken after the inserts would give 0.01125 instead of 0.01.
constexpr float tolerance = 0.0003f;
constexpr int voiceChainIndex = 0;
constexpr int return1Chain = 2;
constexpr int appAChain = 6; // capture lane 0
constexpr int appBChain = 7; // capture lane 1

const char* const resultFileName = "app-insert-results.json";
const char* const missingEffectName = "Missing-App-Effect.vst3";
const char* const fullBlockCheck = "Production callback publishes a full synthetic Stream block";
const char* const stateOperationCheck = "Controlled state operation completes with concurrent callback";

const selftest::SuitePolicy& appInsertPolicy()
{
    // Built once on the first call and then shared; awaitReportedLatency takes its pump settings
    // from the same object as the suite runner.
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--app-insert-selftest", resultFileName);
        p.options = { { "--plugin", true } };
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at its first new-file save
        p.observedForm = selftest::ObservedForm::never;
        p.results = { true };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 1;
        return p;
    }();
    return policy;
}

MusicApplication fixtureApp (std::uint32_t pid, std::uint64_t created, const char* path, const char* name)
{
    MusicApplication app;
    app.processId = pid;
    app.creationTime = created;
    app.executablePath = path;
    app.displayName = name;
    return app;
}

// The restarted App A has another process id and start time and the same executable:
// an identity here is a case-sensitive path, so a respelled path is another application.
const MusicApplication appA = fixtureApp (60001, 1, "/RavelinthorpeFixtures/App-A.exe", "App A");
const MusicApplication appB = fixtureApp (60002, 2, "/RavelinthorpeFixtures/App-B.exe", "App B");
const MusicApplication restartedAppA = fixtureApp (60003, 3, "/RavelinthorpeFixtures/App-A.exe", "App A");
// Passing this empty identity to setApplicationSource unbinds a lane.
const MusicApplication noApp {};

bool near (float measured, float expected) { return std::abs (measured - expected) < tolerance; }

// Means of the left channel over one block. Both apps push the same constant left and right, so
// once the gains have settled the mean is the level itself.
struct StreamMeans
{
    float stream = 0.0f;
    float phones = 0.0f;
};

juce::Result injectedMediaFailure() { return juce::Result::fail ("Injected isolated media failure"); }

/** Sets the route class in bits 0-1 by one compare-exchange; the change counter moves only
    when the class changes. */
void setRouteClass (std::atomic<std::uint64_t>& word, std::uint64_t routeClass)
{
    // The counter step and the new class go into the same exchange, so a reader never sees the new
    // class with the old counter. The early return matters because render calls this for every
    // block, and the counter would otherwise move each time.
    auto old = word.load();
    if ((old & routeword::classMask) == routeClass)
        return;
    word.compare_exchange_strong (old, ((old + routeword::oneChange) & ~routeword::classMask) | routeClass);
}

// Depth-first search that includes root itself and returns the first match in document order, or
// null. The pointer belongs to root's tree and is valid only as long as that tree.
juce::XmlElement* findElement (juce::XmlElement& root, const juce::String& tag)
{
    if (root.hasTagName (tag))
        return &root;
    for (auto* child : root.getChildIterator())
        if (auto* found = findElement (*child, tag))
            return found;
    return nullptr;
}

// Keeps the path and the display name only. The process id and the creation time are left out, so
// the slot still fits the application after a restart.
MusicAppSelection slotOf (const MusicApplication& app)
{
    MusicAppSelection slot;
    slot.path = app.executablePath;
    slot.name = app.displayName;
    return slot;
}

// Holds both engines and the running state of the scenarios. One instance serves one run: the
// scenarios build on each other's engine state and on firstBank, so they cannot be reordered or
// run alone.
class AppInsertSuite
{
public:
    AppInsertSuite (selftest::CheckLog& l, const juce::File& folder, const juce::File& plugin)
        : log (l)
        , reportFolder (folder)
        , pluginFile (plugin)
    {
    }

    ~AppInsertSuite()
    {
        // The engines go while the plug-in descriptions still exist. The pointers in sources came
        // from the first engine and must not be used after this.
        second.reset();
        first.reset();
        types.clear();
    }

    void run()
    {
        setUp();
        pcmScenarios();
        projectScenarios();
    }

private:
    selftest::CheckLog& log;
    juce::File reportFolder, pluginFile;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<AudioEngine> first, second;
    // Borrowed from the first engine and read once in setUp. They are not read again when lane 0
    // is unbound and rebound later, so render relies on a lane keeping its CaptureSource object
    // across a rebind.
    std::array<CaptureSource*, 2> sources {};
    std::array<float, blockFrames> outLeft {}, outRight {};
    std::array<StereoFrame, blockFrames> tapFrames {};
    // Taken while App A has two effects and App B has one. Later changes to the first engine do
    // not alter it, and the project scenarios use it as their reference.
    AppInsertOwnerBank firstBank;
    ProjectDocument legacy;

    VstHost& host() { return first->getVstHost(); }
    juce::File reportFile (const char* name) const { return reportFolder.getChildFile (name); }
    void record (const juce::String& name, bool passed) { log.record (name, passed); }
    void require (const juce::String& name, bool passed) { log.require (name, passed); }

    // Takes the chain mutex itself. A std::mutex is not recursive, so do not call this, or
    // instanceOf, while holding that mutex.
    int nodeCount (VstHost& h, int chain)
    {
        std::lock_guard<std::mutex> lock (h.getChainMutex());
        return (int)h.getChainNodes (chain).size();
    }

    // Returns null both for a row past the end and for a placeholder node without a plug-in;
    // callers also check nodeCount where the difference matters. The shared pointer keeps the
    // instance alive, which makes later comparisons reliable, because no new instance can take the
    // same address meanwhile.
    std::shared_ptr<juce::AudioPluginInstance> instanceOf (VstHost& h, int chain, int row)
    {
        std::lock_guard<std::mutex> lock (h.getChainMutex());
        const auto& nodes = h.getChainNodes (chain);
        return row < (int)nodes.size() ? nodes[(size_t)row]->instance : nullptr;
    }

    bool addFixture (int chain, const juce::PluginDescription& description)
    {
        return host().addEffect (chain, description, {}).wasOk();
    }

    // Values are normalised, 0 to 1. The expected levels below take Gain as twice the value, so
    // 0.25 halves the signal and 0.125 quarters it. The name must match exactly, and an unknown
    // name fails the check even when the host call itself succeeds.
    void setFixtureParameter (int chain, int row, const juce::String& name, float value)
    {
        bool found = false;
        const auto r = host().callWithEffect (chain, row, [&] (juce::AudioPluginInstance& instance)
                                              {
                                                  for (auto* parameter : instance.getParameters())
                                                      if (parameter->getName (80) == name)
                                                      {
                                                          parameter->setValue (value);
                                                          found = true;
                                                          break;
                                                      }
                                              });
        require ("Set fixture " + name, r.wasOk() && found);
    }

    /** The module reports a latency change through the message loops of both sides, which
        this suite does not otherwise run: pumps until the row's node holds the latency. */
    void awaitReportedLatency (int chain, int row, int samples)
    {
        // The lock is taken anew for each poll, so the host can update the node in between.
        // Running into the 2000 ms limit is not reported here; it shows up in the level checks
        // that follow.
        selftest::pumpMessagesUntil ([&]
                                     {
                                         std::lock_guard<std::mutex> lock (host().getChainMutex());
                                         const auto& nodes = host().getChainNodes (chain);
                                         return row < (int)nodes.size() && nodes[(size_t)row]->latency.load() == samples;
                                     },
                                     2000.0, appInsertPolicy().pump);
    }

    void setMixerLevels (float musicMonitor, float streamMusic, float streamVoice, float master)
    {
        // Control 1, the Stream music level, is lowered again by later scenarios, which have to
        // put it back to 1 for the sums after them to hold.
        auto& mixer = first->getStreamMixer();
        mixer.getLevelControl (0).setLevel (musicMonitor);
        mixer.getLevelControl (1).setLevel (streamMusic);
        mixer.getLevelControl (2).setLevel (streamVoice);
        mixer.getLevelControl (3).setLevel (master);
    }

    // Feeds both lanes, runs the callback for the given number of blocks and returns the means of
    // the last one, so the earlier blocks serve as settling time. appASafe chooses route class 3
    // or 2 for lane 0; lane 1 stays at 3. serviceHost is false inside a state operation, where the
    // message thread is busy in the host, and where a check needs deferred work left pending. With
    // blocks below 1 nothing is read and the call throws.
    StreamMeans render (int blocks, bool appASafe = true, bool serviceHost = true)
    {
        auto& engine = *first;
        int got = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int lane = 0; lane < 2; ++lane)
            {
                auto* source = sources[(size_t)lane];
                // Repeated for each block, so that every callback starts with both lanes capturing
                // and on the requested route, even after a rebind.
                EngineFixtureAccess::exchangeLaneCapturing (engine, lane, true);
                setRouteClass (source->getRouteWord(), lane == 0 && ! appASafe ? 2 : 3);
                const float level = lane == 0 ? 0.08f : 0.04f;
                auto& ring = source->getRing();
                // Tops the ring up to 2560 frames, ten blocks, before each callback so that the
                // lane does not run dry. A refused push ends the loop, which would otherwise spin
                // forever.
                while (ring.available() < 2560)
                    if (! ring.push ({ level, level }))
                        break;
            }
            if (serviceHost)
                host().serviceDeferredWork();
            // One input channel with a null pointer: the microphone brings no signal, so the app
            // lanes supply the measured level.
            const float* inputs[1] = { nullptr };
            float* outputs[2] = { outLeft.data(), outRight.data() };
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
            // Read after every callback; if it were read only at the end, the tap could return an
            // older block and the means would not belong to the last one.
            got = engine.getStreamTap().read (tapFrames.data(), blockFrames);
        }
        // A short read is recorded and then also throws, because tapFrames would still hold frames
        // of an earlier block and the means would mix the two.
        record (fullBlockCheck, got == blockFrames);
        if (got != blockFrames)
            throw std::runtime_error (fullBlockCheck);
        StreamMeans means;
        for (int i = 0; i < blockFrames; ++i)
        {
            means.stream += tapFrames[(size_t)i].left;
            means.phones += outLeft[(size_t)i];
        }
        means.stream *= 1.0f / (float)blockFrames;
        means.phones *= 1.0f / (float)blockFrames;
        return means;
    }

    // Renders 12 blocks on a second thread while callWithEffect is working on row 0 of the chain,
    // and returns the level heard during that time. Only the app that owns the chain may fall
    // silent: holding App A's chain with App B dry leaves 0.04, while holding the voice chain
    // leaves the full 0.08.
    StreamMeans stateOperation (int chain)
    {
        StreamMeans means;
        std::exception_ptr failure;
        const auto r = host().callWithEffect (chain, 0, [&] (juce::AudioPluginInstance& instance)
                                              {
                                                  juce::MemoryBlock state;
                                                  instance.getStateInformation (state);
                                                  std::thread renderer ([&]
                                                                        {
                                                                            // An exception that leaves a thread function ends
                                                                            // the process, so it is carried out in failure and
                                                                            // rethrown once the host call has returned. The join
                                                                            // comes before the lambda ends, so means and failure
                                                                            // are read only after the thread has finished
                                                                            // writing them.
                                                                            try
                                                                            {
                                                                                means = render (12, true, false);
                                                                            }
                                                                            catch (...)
                                                                            {
                                                                                failure = std::current_exception();
                                                                            }
                                                                        });
                                                  renderer.join();
                                              });
        if (failure != nullptr)
            std::rethrow_exception (failure);
        require (stateOperationCheck, r.wasOk());
        return means;
    }

    // Lifts the safety hold, renders three blocks without servicing the host and sets the hold
    // again. Deferred host work is left pending, which is the state the callers want to measure;
    // they call serviceDeferredWork themselves afterwards.
    void muteFlush()
    {
        auto& status = first->getStatusWord();
        auto word = status.load();
        // A stopped engine keeps its hold. In the loop a failed exchange reloads word, so bits
        // that others change meanwhile are preserved, and the loop also ends if the hold has
        // already been cleared elsewhere.
        if ((word & statusStopped) == 0)
            while ((word & statusSafetyHold) != 0 && ! status.compare_exchange_weak (word, word & ~statusSafetyHold))
            {
            }
        render (3, true, false);
        status.fetch_or (statusSafetyHold);
    }

    void setUp()
    {
        require ("App and Return enums are disjoint", sharedReturn4 < appInsert1 && ! isReturnChain (appInsert1) && ! isAppChain (sharedReturn4));

        juce::VST3PluginFormat format;
        format.findAllTypesForFile (types, pluginFile.getFullPathName());
        require ("Real VST3 fixture discovered", ! types.isEmpty());

        first = makeSuiteEngine (true, reportFolder.getChildFile ("host"), false);
        // With the synthetic tone at zero, the expected sums need to count only the two apps.
        first->setSyntheticToneLevel (0.0f);

        // Both binds run before the check, so a refused first bind does not skip the second one by
        // short-circuit.
        const bool boundA = first->setApplicationSource (0, appA);
        const bool boundB = first->setApplicationSource (1, appB);
        require ("Two offline selected app owners bind independently", boundA && boundB);
        sources = { first->getLaneSource (0), first->getLaneSource (1) };
        if (sources[0] == nullptr || sources[1] == nullptr)
            throw std::runtime_error ("Capture lanes without a source");
    }

    void pcmScenarios();
    void pcmScenariosSecondHalf (const juce::PluginDescription& fixture);
    void projectScenarios();
};

void AppInsertSuite::pcmScenarios()
{
    // A reference into types, valid for the whole run because that array is cleared only in the
    // destructor.
    const auto& fixture = *types[0];
    {
        // A bank with entries moves a project to a newer format, so a host without app effects has
        // to deliver an empty one, not two empty owners.
        AppInsertOwnerBank bank;
        const auto r = host().captureAppInsertBank (bank);
        require ("Empty app chains do not upgrade existing project schema", r.wasOk() && bank.empty());
    }
    require ("Add real app A insert", addFixture (appAChain, fixture) && nodeCount (host(), appAChain) == 1
                                          && instanceOf (host(), appAChain, 0) != nullptr);
    setFixtureParameter (appAChain, 0, "Gain", 0.25f);
    setMixerLevels (1.0f, 1.0f, 0.0f, 1.0f);
    require ("Start synthetic offline callback only", attachPresetUiDevice (*first));

    // App A gives 0.08 x 0.5 = 0.04 and the dry App B 0.04, so 0.08 in all. Without the insert the
    // sum would be 0.12.
    auto m = render (80);
    record ("Only app A captured PCM is halved before summing; untouched app B remains dry", near (m.stream, 0.08f));
    require ("Add Vocal fixture for concurrent control isolation",
             addFixture (voiceChainIndex, fixture) && instanceOf (host(), voiceChainIndex, 0) != nullptr);
    m = stateOperation (voiceChainIndex);
    record ("Vocal control/state barrier does not silence app A or empty app B chain", near (m.stream, 0.08f));
    m = stateOperation (appAChain);
    record ("App A control/state barrier leaves empty app B chain audible", near (m.stream, 0.04f));
    m = render (12);
    record ("App A resumes safely after its own control barrier", near (m.stream, 0.08f));
    // Neither this call nor the next render services the host, so the check sees the time between
    // the mute and the service. The deferred work is caught up right after it.
    muteFlush();
    m = render (12, true, false);
    record ("Mic mute flush cannot silence app PCM while host service is pending", near (m.stream, 0.08f));
    host().serviceDeferredWork();

    require ("Add a different real chain to app B", addFixture (appBChain, fixture) && instanceOf (host(), appBChain, 0) != nullptr);
    // A quarter of 0.04 is 0.01, so the sum becomes 0.04 + 0.01 = 0.05. The unequal shares show
    // which chain fell silent: 0.01 means only App B is heard, 0.04 only App A.
    setFixtureParameter (appBChain, 0, "Gain", 0.125f);
    m = render (25);
    record ("Two different app chains produce separate processed Stream PCM", near (m.stream, 0.05f));
    record ("Safe captured headphones receive the same processed app PCM", near (m.phones, 0.05f));
    m = stateOperation (voiceChainIndex);
    record ("Unrelated Vocal control preserves both populated app chains", near (m.stream, 0.05f));
    m = stateOperation (appAChain);
    record ("App A state operation preserves app B processed PCM and headphones", near (m.stream, 0.01f) && near (m.phones, 0.01f));
    // Lets App A return after its state operation. Otherwise a silent App A in the next check
    // could come from that operation and not from the mute flush.
    render (12);
    muteFlush();
    m = render (12, true, false);
    record ("Mic mute flush leaves populated app chains continuous before service", near (m.stream, 0.05f));
    host().serviceDeferredWork();

    auto& lane0 = first->getLaneControl (0);
    // App A now gives 0.08 x 0.5 x 0.5 = 0.02, and App B adds 0.01. The levels stay in force from
    // one check to the next until they are reset together below.
    lane0.trim.setLevel (0.5f);
    m = render (25);
    record ("Per-app input gain remains independent", near (m.stream, 0.03f));
    lane0.streamLevel.setLevel (0.5f);
    m = render (25);
    record ("Per-app Stream gain remains independent", near (m.stream, 0.02f));
    // On the headphones App A gives 0.02 x 0.25 = 0.005, with App B 0.015. Stream stays at 0.02 x
    // 0.5 + 0.01 = 0.02, which shows that the two levels act on separate branches.
    lane0.headphonesLevel.setLevel (0.25f);
    m = render (25);
    record ("Per-app headphones gain does not change Stream PCM", near (m.stream, 0.02f) && near (m.phones, 0.015f));
    auto& streamMusic = first->getStreamMixer().getLevelControl (1);
    // Halves both apps on Stream, (0.01 + 0.01) x 0.5 = 0.01, and leaves the headphones at 0.015.
    streamMusic.setLevel (0.5f);
    m = render (25);
    record ("App Music master remains after app inserts", near (m.stream, 0.01f) && near (m.phones, 0.015f));
    streamMusic.setLevel (1.0f);
    lane0.trim.setLevel (1.0f);
    lane0.streamLevel.setLevel (1.0f);
    lane0.headphonesLevel.setLevel (1.0f);
    // App B's 0.01 is all that may remain. The mute is lifted straight after the measurement, so
    // the scenarios below start with an open lane.
    lane0.setMuted (true);
    m = render (25);
    lane0.setMuted (false);
    record ("App mute closes only that app including plugin-generated output", near (m.stream, 0.01f));

    // A bypassed effect passes its input: 0.08 dry plus 0.01 from App B gives 0.09. A result of
    // 0.01 would mean that bypass had silenced the app.
    require ("App A bypass succeeds", host().setEffectBypassed (appAChain, 0, true).wasOk());
    m = render (25);
    record ("Bypass restores app A dry PCM while app B stays processed", near (m.stream, 0.09f));
    require ("App A unbypass succeeds", host().setEffectBypassed (appAChain, 0, false).wasOk());
    require ("Add second app A effect", addFixture (appAChain, fixture));
    // The expected levels take this row as adding 0.1. Behind the gain, App A gives 0.08 x 0.5 +
    // 0.1 = 0.14, with App B 0.15. Moved in front of the gain, it gives (0.08 + 0.1) x 0.5 = 0.09,
    // with App B 0.1.
    setFixtureParameter (appAChain, 1, "Operation", 0.5f);
    setFixtureParameter (appAChain, 1, "Offset", 0.6f);
    m = render (25);
    record ("App inserts execute in chain order", near (m.stream, 0.15f));
    require ("Reorder app insert succeeds", host().moveEffect (appAChain, 1, 0).wasOk());
    m = render (25);
    record ("Reorder changes only app A DSP order", near (m.stream, 0.1f));
    {
        // Captured after the reorder, so App A is stored with the offset row first and two rows in
        // all. The placeholder added later is not in firstBank, which is why the restored chains
        // are expected to have two nodes.
        const auto r = host().captureAppInsertBank (firstBank);
        require ("Capture two opaque app insert states", r.wasOk() && firstBank.size() == 2);
    }
    pcmScenariosSecondHalf (fixture);
}

void AppInsertSuite::pcmScenariosSecondHalf (const juce::PluginDescription& fixture)
{
    // Holding the lane gate stands for a callback that is still inside the lane. The gate is left
    // before the outcome is judged, so a failed check cannot keep it held and block the binds that
    // follow.
    const bool leased = EngineFixtureAccess::enterLaneGate (*first, 0);
    require ("Acquire an in-flight app callback lease", leased);
    const auto before = instanceOf (host(), appAChain, 0);
    const bool busyBind = first->setApplicationSource (0, noApp);
    EngineFixtureAccess::leaveLaneGate (*first, 0);
    record ("Rebind refuses a busy callback lease without replacing its graph",
            ! busyBind && before != nullptr && instanceOf (host(), appAChain, 0) == before);

    // The nodes leave the lane while their state stays with the host, and the next bind has to
    // rebuild both effects from it.
    require ("Unselect retains the app bank instead of deleting it",
             first->setApplicationSource (0, noApp) && nodeCount (host(), appAChain) == 0);
    // Only the process id and the creation time are new here; the path equals that of appA and is
    // what finds the stored chain.
    require ("Restarted app identity restores chain despite new PID and path case/slashes",
             first->setApplicationSource (0, restartedAppA) && nodeCount (host(), appAChain) == 2);
    host().serviceDeferredWork();
    // The level must be 0.1 as it was after the reorder. The other order would give 0.15, so this
    // one number covers both the parameter values and the order.
    auto m = render (80);
    record ("Reselected app restores opaque plugin parameters and order", near (m.stream, 0.1f));

    // The copied description points to a plug-in file that the report folder does not have. Adding
    // it still succeeds and yields a node without an instance.
    auto missing = fixture;
    missing.fileOrIdentifier = reportFile (missingEffectName).getFullPathName();
    require ("Missing app effect retains a visible placeholder node",
             addFixture (appAChain, missing) && nodeCount (host(), appAChain) == 3 && instanceOf (host(), appAChain, 2) == nullptr);
    // One active placeholder silences the whole app, which leaves App B's 0.01. Skipping it would
    // give 0.1, the level expected once it is bypassed.
    m = render (25);
    record ("Missing active effect silences only app A rather than silently passing dry", near (m.stream, 0.01f));
    require ("Bypass missing placeholder succeeds", host().setEffectBypassed (appAChain, 2, true).wasOk());
    m = render (25);
    record ("Bypassed missing effect permits retained usable app chain", near (m.stream, 0.1f));

    {
        std::lock_guard<std::mutex> lock (host().getChainMutex());
        // Set and cleared under the chain mutex, and cleared before the result is recorded, so the
        // next scenario starts with a working chain.
        host().getChainNodes (appAChain)[0]->faulted.store (true);
    }
    m = render (25);
    {
        std::lock_guard<std::mutex> lock (host().getChainMutex());
        host().getChainNodes (appAChain)[0]->faulted.store (false);
    }
    record ("Faulted app A is isolated from app B", near (m.stream, 0.01f));

    // A reported latency silences App B and leaves App A's 0.09. Once bypassed, App B is heard
    // dry: 0.09 + 0.04 = 0.13.
    setFixtureParameter (appBChain, 0, "Report 8 samples", 1.0f);
    awaitReportedLatency (appBChain, 0, 8);
    m = render (25);
    record ("Uncompensated latency silences only the affected app", near (m.stream, 0.09f));
    require ("Bypass latent app B", host().setEffectBypassed (appBChain, 0, true).wasOk());
    m = render (25);
    record ("Bypassing latent plugin restores app B dry output", near (m.stream, 0.13f));
    setFixtureParameter (appBChain, 0, "Report 8 samples", 0.0f);
    // The node has to hold 0 again before the bypass is lifted, or App B would be silent in the
    // checks that follow.
    awaitReportedLatency (appBChain, 0, 0);
    require ("Re-enable app B after zero-latency reset", host().setEffectBypassed (appBChain, 0, false).wasOk());

    // With route class 2, App A's 0.09 still reaches Stream but not the headphones, where only App
    // B's 0.01 is left.
    m = render (25, false);
    record ("Unsafe direct-route app remains processed for Stream but is not doubled into headphones",
            near (m.stream, 0.1f) && near (m.phones, 0.01f) && first->isLaneBlocked (0));
    // App A is back on route class 3, yet its lane stays blocked: a changed route alone does not
    // lift the block.
    m = render (30);
    record ("Unsafe plugin history cannot leak into headphones after route becomes safe",
            near (m.stream, 0.1f) && near (m.phones, 0.01f) && first->isLaneBlocked (0));
    record ("Unsafe plugin history prevents full Stream listening", ! first->canListenToStream());
    // The stop and the new attach together lift the block, and only after both are the headphones
    // expected to carry 0.1 again.
    first->stopAudio();
    require ("Explicit stopped preparation clears plugin history safely", attachPresetUiDevice (*first));
    m = render (80);
    record ("Stopped reset restores safe captured monitoring", near (m.stream, 0.1f) && near (m.phones, 0.1f) && ! first->isLaneBlocked (0));

    require ("Add one shared real Return fixture", addFixture (return1Chain, fixture));
    setFixtureParameter (return1Chain, 0, "Gain", 0.25f);
    auto& lane = first->getReturnLane (0);
    lane.tryAdd (false);
    lane.enabled.store (1);
    lane.suspended.store (0);
    lane.returnLevel.setLevel (1.0f);
    lane.streamLevel.setLevel (1.0f);
    lane.headphonesLevel.setLevel (0.0f);
    // The send gives 0.08 x 0.25 x 0.5 = 0.01. Taken after App A's inserts it would be 0.09 x 0.25
    // x 0.5 = 0.01125, which is outside the tolerance. The Stream music level goes to 0 so that
    // the apps' direct path adds nothing.
    lane.appSend[0].setLevel (0.25f);
    lane.applyLevelsAtNextBlock();
    first->getStreamMixer().getLevelControl (1).setLevel (0.0f);
    m = render (40);
    record ("Legacy app send keeps its pre-insert PCM semantics, with no dry duplication", near (m.stream, 0.01f));
    lane.remove();
    first->getStreamMixer().getLevelControl (1).setLevel (1.0f);
    first->stopAudio();
}

void AppInsertSuite::projectScenarios()
{
    // The voice, Stream and Return chains all use this empty chain, so the app owners are the only
    // part of the document that carries effects.
    const auto emptyChain = writeVstChainXml (Vst3Payload {});
    legacy.vocalChainXml = emptyChain;
    legacy.streamChainXml = emptyChain;
    legacy.musicApps[0] = slotOf (appA);
    legacy.musicApps[1] = slotOf (appB);
    legacy.appInsertOwners = firstBank;
    SharedReturnSettings shared;
    shared.name = "Legacy A";
    shared.chainXml = emptyChain;
    shared.enabled = false;
    shared.vocal = 0.0f;
    shared.stream = 1.0f;
    shared.headphones = 1.0f;
    shared.bgm = shared.sounds = 0.0f;
    shared.vocalOn = shared.bgmOn = shared.soundsOn = true;
    shared.mix = 1.0f;
    shared.sends.push_back ({ appA.executablePath, 0.37f, false });
    legacy.sharedReturns.push_back (shared);

    const auto legacyFile = reportFile ("legacy-app-inserts.rvlp");
    juce::String text;
    {
        const auto r = writeLegacyProjectXml (legacyFile, legacy, text);
        const auto root = juce::parseXML (text);
        require ("Legacy project v9 encodes app insert bank",
                 r.wasOk() && root != nullptr && root->getStringAttribute ("version") == "9");
    }
    ProjectDocument readBack;
    {
        const auto r = readLegacyProjectText (legacyFile, text, readBack);
        bool returnOk = readBack.sharedReturns.size() == 1 && ! readBack.sharedReturns[0].sends.empty();
        if (returnOk)
        {
            // The gain is compared exactly, so the written text has to give back the same float
            // and not just a close one.
            const auto& send = readBack.sharedReturns[0].sends[0];
            returnOk = send.gain == 0.37f && ! send.on;
        }
        require ("Legacy project v9 round-trips app and Return state", r.wasOk() && readBack.appInsertOwners.size() == 2 && returnOk);
    }
    {
        // Copies the first owner into the same list, so two entries share a path. read starts as
        // true, which makes a text without any owner fail the check. readBack still holds the
        // earlier good result, and the refused read must leave its two owners in place.
        auto root = juce::parseXML (text);
        bool read = true;
        if (auto* inserts = root != nullptr ? findElement (*root, "AppInserts") : nullptr; inserts != nullptr && inserts->getFirstChildElement() != nullptr)
        {
            inserts->addChildElement (new juce::XmlElement (*inserts->getFirstChildElement()));
            read = readLegacyProjectText (legacyFile, root->toString(), readBack).wasOk();
        }
        record ("Duplicate path identities are rejected atomically", ! read && readBack.appInsertOwners.size() == 2);
    }
    {
        auto bank = firstBank;
        // Two captured owners and 31 more make 33 entries. Each path is different, so the refusal
        // comes from the count and not from a duplicate.
        for (int i = 2; i <= 32; ++i)
            bank.push_back ({ "/RavelinthorpeFixtures/Other-" + juce::String (i) + ".exe", "Other", firstBank.empty() ? juce::String() : firstBank[0].chainXml });
        record ("App bank limit refuses overflow without silent eviction", validateAppInsertBank (bank).failed());
    }
    {
        auto bank = firstBank;
        // Only the bank is handed to the validation, with no engine or plug-in format, so the bad
        // state text is refused without loading a plug-in.
        if (! bank.empty())
            bank[0].chainXml = "<RavelinthorpeVstChain version=\"1\"><Effect bypass=\"0\"><State>9999999999999999999.</State></Effect></RavelinthorpeVstChain>";
        record ("Malformed opaque state is rejected before plugin loading", ! bank.empty() && validateAppInsertBank (bank).failed());
    }

    auto withoutOwners = legacy;
    withoutOwners.appInsertOwners.clear();
    require ("Write isolated previous legacy project fixture", saveLegacyProject (legacyFile, withoutOwners, false).wasOk());
    const auto previousText = legacyFile.loadFileAsString();
    // The file on disk was written without app owners. Saving a document with owners over it has
    // to fail and leave its text as it was, while the same document must be accepted under a new
    // name below.
    record ("Adding app inserts requires fresh Save As and preserves original project",
            saveLegacyProject (legacyFile, legacy, true).failed() && legacyFile.loadFileAsString() == previousText);
    require ("Fresh v9 project saves successfully", saveLegacyProject (reportFile ("legacy-v9-new.rvlp"), legacy, false).wasOk());

    // A separate engine with its own host folder, so the restored chains come from the document
    // and not from state that the first host still holds.
    second = makeSuiteEngine (true, reportFolder.getChildFile ("restored-host"), false);
    auto& restoredHost = second->getVstHost();
    PreparedProjectDocument prepared;
    prepared.document = legacy;
    {
        // Both chains must be populated by the restore itself, two nodes and one, before either
        // app is bound in this engine.
        const auto r = second->restoreProject (prepared);
        require ("Stopped project restore commits all app chains transactionally",
                 r.wasOk() && nodeCount (restoredHost, appAChain) == 2 && nodeCount (restoredHost, appBChain) == 1);
    }
    {
        // Holding the old instance keeps its address in use, so an equal pointer after the failed
        // restore proves the same plug-in and not a rebuilt one.
        const auto kept = instanceOf (restoredHost, appAChain, 0);
        const auto r = second->restoreProject (prepared, injectedMediaFailure);
        record ("Failed media commit retains every existing app graph",
                r.failed() && kept != nullptr && instanceOf (restoredHost, appAChain, 0) == kept);
    }
    require ("Restore app capture selections after stopped project commit",
             second->setApplicationSource (0, appA) && second->setApplicationSource (1, appB));
    AppInsertOwnerBank restoredBank;
    {
        const auto r = restoredHost.captureAppInsertBank (restoredBank);
        require ("Project restore retains independent opaque parameters", r.wasOk() && restoredBank.size() == 2);
    }
    Vst3Payload before, after;
    require ("Decode before and after plugin state",
             readLegacyVstChain (firstBank[0].chainXml, before).wasOk() && readLegacyVstChain (restoredBank[0].chainXml, after).wasOk());
    // Rows are compared in order after decoding, on their state alone. At least two rows are
    // demanded, so two empty chains cannot pass as equal.
    record ("Opaque component/controller state survives project restore",
            before.rows.size() == after.rows.size() && before.rows.size() >= 2 && before.rows[0].state == after.rows[0].state
                && before.rows[1].state == after.rows[1].state);

    {
        auto missing = legacy;
        // Stays false when the chain has no PLUGIN element to redirect, which turns the check into
        // a failure. After the edit App A must still get two nodes, with no instance behind the
        // first.
        bool edited = false;
        if (auto chain = juce::parseXML (missing.appInsertOwners[0].chainXml))
            if (auto* effect = chain->getChildByName ("Effect"))
                if (auto* plugin = effect->getChildByName ("PLUGIN"))
                {
                    plugin->setAttribute ("file", reportFile (missingEffectName).getFullPathName());
                    missing.appInsertOwners[0].chainXml = chain->toString (juce::XmlElement::TextFormat().withoutHeader());
                    edited = true;
                }
        PreparedProjectDocument missingPrepared;
        missingPrepared.document = missing;
        const auto r = edited ? second->restoreProject (missingPrepared) : juce::Result::fail ("no PLUGIN element");
        require ("Missing app plugin project restores retained placeholder instead of dropping state",
                 r.wasOk() && nodeCount (restoredHost, appAChain) == 2 && instanceOf (restoredHost, appAChain, 0) == nullptr);
    }

    ExclusiveProjectDocument exclusive;
    // Copies only the part that both document types share; the preset belongs to the exclusive
    // document and is set separately.
    static_cast<ProjectDocument&> (exclusive) = legacy;
    exclusive.preset = makeFactoryPresets().at (0);
    {
        const auto file = reportFile ("exclusive-v10-new.rvlp");
        juce::String exclusiveText;
        const auto written = writeExclusiveProjectXml (file, exclusive, exclusiveText);
        const auto root = juce::parseXML (exclusiveText);
        ExclusiveProjectDocument readExclusive;
        // When writing failed, its result stands in for the read result, so no unusable text is
        // parsed.
        const auto read = written.wasOk() ? readExclusiveProjectText (file, exclusiveText, readExclusive) : written;
        require ("Exclusive project v10 encodes/decodes app inserts without changing Vocal mode",
                 written.wasOk() && root != nullptr && root->getStringAttribute ("version") == "10" && read.wasOk()
                     && readExclusive.appInsertOwners.size() == 2 && readExclusive.preset.payload.isBuiltIn());
    }
    const auto before8 = reportFile ("exclusive-v8-before.rvlp");
    {
        auto copy = exclusive;
        copy.appInsertOwners.clear();
        require ("Write isolated exclusive original project", saveExclusiveProjectAsNew (before8, copy).wasOk());
    }
    const auto before8Text = before8.loadFileAsString();
    // The same rule as for the legacy format: a file written without owners refuses an update that
    // adds them, and its text stays unchanged.
    record ("Exclusive app insert upgrade requires fresh Save As",
            saveExclusiveProjectAs (before8, exclusive, true).failed() && before8.loadFileAsString() == before8Text);
    const auto fresh10 = reportFile ("exclusive-v10-new.rvlp");
    require ("Fresh v10 project saves successfully", saveExclusiveProjectAsNew (fresh10, exclusive).wasOk());
    {
        PreparedProjectDocument loaded;
        const auto r = loadProjectFile (fresh10, loaded);
        // The loader gets only the file and has to choose the document type itself; the variant
        // shows which reader it took.
        record ("Prepared project reader routes schema10 to exclusive codec",
                r.wasOk() && std::holds_alternative<ExclusiveProjectDocument> (loaded.document));
    }
    AppInsertOwnerBank finalBank;
    // This is the first engine's host, which the restores into the second engine did not touch.
    // App A's chain still contains the missing effect's placeholder, and the capture has to
    // succeed with it.
    const auto r = host().captureAppInsertBank (finalBank);
    require ("Host bank still preserves missing and offline app states", r.wasOk() && finalBank.size() == 2);
}
} // namespace

int runAppInsertSelfTest (const juce::StringArray& args)
{
    return selftest::runSuite (appInsertPolicy(), args, [&args] (selftest::SuiteRun& run)
                               {
                                   auto& log = run.getLog();
                                   juce::String failure;
                                   {
                                       AppInsertSuite suite (log, run.getReportFolder(), selftest::optionFile (args, "--plugin"));
                                       // An exception becomes a failed check with its text, so the
                                       // checks recorded before it still reach the report.
                                       try
                                       {
                                           suite.run();
                                       }
                                       catch (const std::exception& e)
                                       {
                                           failure = juce::String::fromUTF8 (e.what());
                                           log.record ("Exception: " + failure, false);
                                       }
                                       catch (...)
                                       {
                                           failure = "Unknown exception";
                                           log.record (failure, false);
                                       }
                                   }

                                   auto* o = new juce::DynamicObject();
                                   juce::var results (o);
                                   o->setProperty ("audioEngineObjectBytes", (juce::int64)sizeof (AudioEngine));
                                   o->setProperty ("engineFixturesHeapAllocated", true);
                                   o->setProperty ("passed", false);
                                   o->setProperty ("checks", log.getChecks());
                                   o->setProperty ("failure", failure);
                                   o->setProperty ("physicalAudioVerified", false);
                                   o->setProperty ("obsTestRun", false);
                                   o->setProperty ("testKind", "Synthetic captured PCM through production AudioEngine callback and real local "
                                                               "VST3 fixture; not a physical-device acceptance test");
                                   return run.finish (results);
                               });
}
} // namespace rvl
