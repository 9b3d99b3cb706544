#include "selfcheck/plugins/VstFaultSelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/GateWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/VocalFade.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/PreparedVstProject.h"
#include "plugins/VocalCandidate.h"
#include "plugins/VstChain.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/AtomicFile.h"
#include "storage/UnifiedVocalPreset.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    The controlled scenario renders on the message thread itself, calling the host's chain
    entry block by block; the journey's pump thread is the engine's only audio caller, and
    the suite reads node lists and engine words only while the pump is paused between
    blocks. The fault getter is read without pause by a thread of its own in both
    scenarios, also while the suite holds the chain mutex and while a fixture's destructor
    runs under it. Each scenario keeps its threads and objects in one holder whose
    destructor stops and joins the threads before anything they touch goes, on every way
    out. */

namespace rvl
{
namespace
{
constexpr int blockFrames = 256;
const char* const fixtureName = "Controlled Vocal fault fixture";
const char* const diagnoseFlag = "--diagnose-recovery-request";

const selftest::SuitePolicy& faultPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--vst-fault-selftest", "vst-fault-results.json");
        p.options = { { "--plugin", true }, { "--diagnose-recovery-request", false } };
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "error", "Unknown fault selftest exception" };
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        p.refuseArguments = [] (const juce::StringArray& tokens)
        {
            return selftest::refuseMissingPlugin (tokens, "--vst-fault-selftest");
        };
        return p;
    }();
    return policy;
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** What the suite and every fault fixture share. */
struct FaultControl
{
    std::atomic<std::int32_t> processCalls { 0 }, destroyed { 0 }, inProcess { 0 }, destroyedWhileProcessing { 0 },
        destructorQueries { 0 };
    std::atomic<bool> throwArmed { false };
};

/** A plug-in that halves its input and throws once whenever the suite arms it. */
class FaultEffect final : public selftest::PlainFixtureBody<juce::AudioPluginInstance>
{
public:
    FaultEffect (VstHost& h, FaultControl& c)
        : PlainFixtureBody (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , host (h)
        , control (c)
    {
        setPlayConfigDetails (2, 2, 48000.0, blockFrames);
    }

    ~FaultEffect() override
    {
        if (control.inProcess.load() != 0)
            control.destroyedWhileProcessing.fetch_add (1);
        (void)host.hasFaultedVocalEffect();
        control.destructorQueries.fetch_add (1);
        control.destroyed.fetch_add (1);
    }

    const juce::String getName() const override { return fixtureName; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        struct Inside
        {
            explicit Inside (FaultControl& c)
                : control (c)
            {
                control.inProcess.fetch_add (1);
            }
            ~Inside() { control.inProcess.fetch_sub (1); }
            FaultControl& control;
        } inside (control);
        control.processCalls.fetch_add (1);
        if (control.throwArmed.exchange (false))
            throw std::runtime_error ("Controlled processing exception");
        if (! buffer.hasBeenCleared())
            buffer.applyGain (0.5f);
    }
    using juce::AudioProcessor::processBlock;

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = fixtureName; }

private:
    VstHost& host;
    FaultControl& control;
};

/** Calls the fault getter without pause on a thread of its own until stopped. */
class FaultQueryReader
{
public:
    void start (VstHost& host)
    {
        thread = std::thread ([this, &host]
                              {
                                  while (! stopFlag.load())
                                  {
                                      (void)host.hasFaultedVocalEffect();
                                      count.fetch_add (1);
                                  }
                              });
    }

    void stop()
    {
        stopFlag.store (true);
        if (thread.joinable())
            thread.join();
    }

    ~FaultQueryReader() { stop(); }

    std::uint64_t getCount() const noexcept { return count.load(); }

private:
    std::atomic<std::uint64_t> count { 0 };
    std::atomic<bool> stopFlag { false };
    std::thread thread;
};

VstHost::NodeList makeFaultNodes (VstHost& host, FaultControl& control, int count)
{
    VstHost::NodeList nodes;
    for (int i = 0; i < count; ++i)
    {
        auto node = std::make_unique<VstHost::Node>();
        node->instance = std::make_shared<FaultEffect> (host, control);
        node->description.name = fixtureName;
        node->fade = 1.0f;
        nodes.push_back (std::move (node));
    }
    return nodes;
}

juce::Result installFaultGraph (VstHost& host, VstHost::NodeList& nodes, bool throwAfterInstall)
{
    return host.runChainChange ([&host, &nodes, throwAfterInstall]
                                {
                                    auto& voice = host.getChainNodes (voiceChain);
                                    voice.clear();
                                    voice = std::move (nodes);
                                    if (throwAfterInstall)
                                        throw std::runtime_error ("Controlled partial control failure");
                                    return juce::Result::ok();
                                },
                                true, 0);
}

juce::Result installFaultGraph (VstHost& host, VstHost::NodeList&& nodes, bool throwAfterInstall = false)
{
    auto owned = std::move (nodes);
    return installFaultGraph (host, owned, throwAfterInstall);
}

juce::Result markFaultRow (VstHost& host, int index)
{
    return host.runChainChange ([&host, index]
                                {
                                    auto& voice = host.getChainNodes (voiceChain);
                                    if (index < 0 || index >= (int)voice.size())
                                        return juce::Result::fail ("No fault fixture row");
                                    voice[(size_t)index]->faulted.store (true);
                                    voice[(size_t)index]->needsReprepare.store (true);
                                    return juce::Result::ok();
                                },
                                false, 0);
}

void commitQuiescentGraph (VstHost& host, VstHost::NodeList nodes, bool asProject)
{
    std::unique_lock<std::mutex> lock (host.getChainMutex());
    if (host.getActiveRenderCount() != 0)
        throw std::runtime_error ("Commit fixture is not quiescent");
    if (asProject)
    {
        PreparedVstProject prepared;
        prepared.voice = std::move (nodes);
        host.commitProjectRestore (prepared);
        prepared.reset(); // the retired chains go while the mutex is held
    }
    else
    {
        VocalCandidate candidate;
        candidate.nodes = std::move (nodes);
        host.commitVocalCandidate (candidate);
        candidate.nodes.clear();
    }
}

juce::Result clearFaultGraphs (VstHost& host)
{
    return host.runChainChange ([&host]
                                {
                                    host.getChainNodes (voiceChain).clear();
                                    host.getChainNodes (streamChain).clear();
                                    return juce::Result::ok();
                                },
                                true, 0);
}

/** The engine's only audio caller in the journey: 256-frame blocks with a 1 ms sleep after
    each, the fault getter asked after every block, and a pause point between blocks. */
class CallbackPump
{
public:
    explicit CallbackPump (AudioEngine& e)
        : engine (e)
    {
        thread = std::thread ([this]
                              {
                                  run();
                              });
    }

    ~CallbackPump() { stop(); }

    void stop()
    {
        stopFlag.store (true);
        if (thread.joinable())
            thread.join();
    }

    bool waitForCallbacks (std::uint64_t n) const
    {
        const auto target = callbacks.load() + n;
        const auto end = nowMs() + 3000.0;
        while (callbacks.load() < target)
        {
            if (nowMs() >= end)
                return callbacks.load() >= target;
            sleepMs (1);
        }
        return true;
    }

    void pause()
    {
        pauseRequested.store (true);
        if (! waitFor (true))
            throw std::runtime_error ("Callback pause timeout");
    }

    void resume()
    {
        pauseRequested.store (false);
        if (! waitFor (false))
            throw std::runtime_error ("Callback resume timeout");
    }

    std::uint64_t getCallbacks() const noexcept { return callbacks.load(); }
    bool isFinite() const noexcept { return finite.load(); }

private:
    bool waitFor (bool wanted) const
    {
        const auto end = nowMs() + 3000.0;
        while (paused.load() != wanted)
        {
            if (nowMs() >= end)
                return paused.load() == wanted;
            sleepMs (1);
        }
        return true;
    }

    void run()
    {
        left.fill (0.0f);
        right.fill (0.0f);
        const float* inputs[1] = { nullptr };
        float* outputs[2] = { left.data(), right.data() };
        while (! stopFlag.load())
        {
            if (pauseRequested.load())
            {
                paused.exchange (true);
                sleepMs (1);
                continue;
            }
            paused.exchange (false);
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
            (void)engine.getVstHost().hasFaultedVocalEffect();
            for (int i = 0; i < blockFrames; ++i)
                if (! std::isfinite (left[(size_t)i]) || ! std::isfinite (right[(size_t)i]))
                    finite.exchange (false);
            callbacks.fetch_add (1);
            sleepMs (1);
        }
    }

    AudioEngine& engine;
    std::atomic<std::uint64_t> callbacks { 0 };
    std::atomic<bool> finite { true }, stopFlag { false }, pauseRequested { false }, paused { false };
    std::array<float, blockFrames> left {}, right {};
    std::thread thread;
};

juce::var describeSwitchRequest (std::uint64_t generation, const juce::String& probe, const juce::Result& result)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("operation", "VocalSwitchCoordinator::request");
    o->setProperty ("owner", "Vocal (VST3)");
    o->setProperty ("generation", (juce::int64)generation);
    o->setProperty ("resourceProbe", probe);
    o->setProperty ("accepted", result.wasOk());
    o->setProperty ("errorMessage", result.wasOk() ? juce::String() : result.getErrorMessage());
    return juce::var (o);
}

bool isGateWordClosed (std::uint32_t word) noexcept { return (word & 0x80000000u) != 0; }

class FaultSuite
{
public:
    FaultSuite (selftest::CheckLog& checkLog, const juce::File& reportFolder, const juce::String& plugin, bool diagnose)
        : log (checkLog)
        , folder (reportFolder)
        , pluginPath (plugin)
        , diagnoseOnly (diagnose)
    {
    }

    void controlledScenario();
    void nativeJourney();

    juce::var recoveryRequest, lowBudgetRequest;
    juce::Array<juce::var> states;
    std::uint64_t controlledQueries = 0, journeyQueries = 0, nativeCallbacks = 0;

private:
    void require (const juce::String& name, bool passed) { log.require (name, passed); }
    void record (const juce::String& name, bool passed) { log.record (name, passed); }

    struct Journey;
    void describeGraphState (Journey& j, const juce::String& stage);

    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;
    bool diagnoseOnly = false;
};

void FaultSuite::controlledScenario()
{
    FaultControl control;
    struct Controlled
    {
        std::unique_ptr<VstHost> host;
        FaultQueryReader reader;
        std::uint64_t* queries = nullptr;
        ~Controlled()
        {
            reader.stop();
            if (queries != nullptr)
                *queries = reader.getCount();
            if (host != nullptr)
                (void)clearFaultGraphs (*host);
            host.reset();
        }
    } scenario;
    scenario.queries = &controlledQueries;
    scenario.host = std::make_unique<VstHost> (folder.getChildFile ("controlled-host").getFullPathName());
    auto& host = *scenario.host;
    scenario.reader.start (host);
    const auto faulted = [&host]
    {
        return host.hasFaultedVocalEffect();
    };

    require ("Empty Vocal graph is not faulted", ! faulted());
    require ("Owned controlled processor installed", installFaultGraph (host, makeFaultNodes (host, control, 1)).wasOk());
    host.setVoiceHold (false);

    std::array<float, blockFrames> left {}, right {};
    const auto render = [&] (int chain)
    {
        left.fill (0.1f);
        right.fill (0.1f);
        host.processChain (chain, left.data(), right.data(), blockFrames);
    };
    render (voiceChain);
    record ("Unfaulted processing PCM unchanged", std::abs (left[blockFrames - 1] - 0.05f) <= 1.0e-6f && ! faulted());

    control.throwArmed.exchange (true);
    render (voiceChain);
    {
        auto& voice = host.getChainNodes (voiceChain);
        require ("Caught processBlock error publishes fault before getter", faulted() && ! voice.empty() && voice.front()->faulted.load());
    }
    require ("Bypass retains failed-node semantics", host.setEffectBypassed (voiceChain, 0, true).wasOk() && faulted());
    require ("Unbypass/reset does not clear processing failure", host.setEffectBypassed (voiceChain, 0, false).wasOk() && faulted());
    require ("Stopped prepare retains existing failed-node semantics", host.prepareToPlay (48000.0, blockFrames) && faulted());
    host.serviceDeferredWork();
    record ("Latency-only service retains published fault", faulted());
    require ("App-owner operation cannot clear Vocal fault", host.clearChain (appInsert1).wasOk() && faulted());
    record ("Rejected control change retains existing graph fault", host.removeEffect (voiceChain, 9).failed() && faulted());
    host.setVoiceHold (true);
    host.serviceDeferredWork();
    record ("Mute reset retains failed-node fault", faulted());
    host.setVoiceHold (false);
    require ("Removing last failed node clears summary", host.removeEffect (voiceChain, 0).wasOk() && ! faulted());
    record ("Getter can run with control held and retired node destroyed", control.destroyed.load() == 1 && control.destructorQueries.load() == 1);

    {
        std::lock_guard<std::mutex> held (host.getChainMutex());
        for (int i = 0; i < 10000; ++i)
            (void)host.hasFaultedVocalEffect();
    }

    require ("Two-node graph installed", installFaultGraph (host, makeFaultNodes (host, control, 2)).wasOk());
    {
        const bool first = markFaultRow (host, 0).wasOk();
        require ("Both failures published under control", first && markFaultRow (host, 1).wasOk());
    }
    require ("Removing one failed node keeps other fault", host.removeEffect (voiceChain, 0).wasOk() && faulted());
    commitQuiescentGraph (host, makeFaultNodes (host, control, 1), false);
    record ("Quiescent Vocal commit clears retired graph failure", ! faulted());
    require ("New graph failure published", markFaultRow (host, 0).wasOk());
    commitQuiescentGraph (host, makeFaultNodes (host, control, 1), true);
    record ("Quiescent Project commit clears retired graph failure", ! faulted());
    require ("Failure before partial control exception published", markFaultRow (host, 0).wasOk());
    record ("Partial control failure republishes actual surviving graph",
            installFaultGraph (host, makeFaultNodes (host, control, 1), true).failed() && ! faulted());

    bool allOk = true;
    for (int i = 0; i < 1000; ++i)
    {
        allOk = installFaultGraph (host, makeFaultNodes (host, control, i % 3 + 1)).wasOk() && allOk;
        if (i % 8 == 0)
            allOk = markFaultRow (host, 0).wasOk() && allOk;
    }
    require ("Controlled replacements complete with concurrent query reader", allOk);
    require ("Final graph removal succeeds", installFaultGraph (host, VstHost::NodeList {}).wasOk());

    {
        auto streamNodes = makeFaultNodes (host, control, 1);
        const auto installed = host.runChainChange ([&host, &streamNodes]
                                                    {
                                                        auto& stream = host.getChainNodes (streamChain);
                                                        stream.clear();
                                                        stream = std::move (streamNodes);
                                                        return juce::Result::ok();
                                                    },
                                                    true, 0);
        require ("Controlled Stream processor installed", installed.wasOk());
    }
    control.throwArmed.exchange (true);
    render (streamChain);
    {
        auto& stream = host.getChainNodes (streamChain);
        record ("Stream processing exception does not fault Vocal summary", ! stream.empty() && stream.front()->faulted.load() && ! faulted());
    }
    require ("Stream fault fixture removed", host.removeEffect (streamChain, 0).wasOk());
    record ("No controlled processor destroyed during processing",
            control.destroyedWhileProcessing.load() == 0 && control.destructorQueries.load() == control.destroyed.load());
    record ("All destroyed nodes leave getter safe and fault clear", ! faulted() && control.destroyed.load() > 1000);
    record ("Concurrent getter reader actually executed", scenario.reader.getCount() > 1000);
}

/** The journey's objects, in the order they are made; the reader and the pump stop first. */
struct FaultSuite::Journey
{
    std::unique_ptr<juce::VST3PluginFormat> format;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<UnifiedVocalPreset> preset;
    std::unique_ptr<CallbackPump> pump;
    FaultQueryReader reader;
    std::uint64_t* queries = nullptr;
    std::uint64_t* callbacks = nullptr;

    VstHost& host() { return engine->getVstHost(); }
    VocalSwitchCoordinator& coordinator() { return engine->getVocalSwitchCoordinator(); }
    VstHost::NodeList& voiceNodes() { return host().getChainNodes (voiceChain); }

    ~Journey()
    {
        reader.stop();
        *queries = reader.getCount();
        if (pump != nullptr)
        {
            pump->stop();
            *callbacks = pump->getCallbacks();
        }
        preset.reset();
        engine.reset();
        format.reset();
    }
};

void FaultSuite::describeGraphState (Journey& j, const juce::String& stage)
{
    auto& engine = *j.engine;
    const auto status = j.coordinator().getStatus();
    const auto callbackGate = engine.getCallbackGate();
    auto* o = new juce::DynamicObject();
    o->setProperty ("stage", stage);
    o->setProperty ("owner", "Vocal (VST3)");
    o->setProperty ("coordinatorPhase", juce::String (getVocalSwitchStateName (status.state)));
    o->setProperty ("coordinatorMessage", status.message);
    o->setProperty ("coordinatorBusy", j.coordinator().isBusy());
    o->setProperty ("retiredChains", (juce::int64)status.retiredGraphs);
    o->setProperty ("callbackAdmissionClosed", isGateWordClosed (callbackGate));
    o->setProperty ("callbackReaders", (juce::int64) (callbackGate & 0x7fffffffu));
    o->setProperty ("deviceFaulted", engine.getLastDeviceError().isNotEmpty());
    o->setProperty ("micMuted", isStatusHeld (engine.getStatus()));
    o->setProperty ("voiceAdmissionClosed", isGateWordClosed (engine.getVocalGate()));
    o->setProperty ("voiceFaultGeneration", (juce::int64)engine.getVocalFade().getFaultWord());
    o->setProperty ("voiceGain", (double)engine.getVocalFade().getPublishedGain());
    {
        auto& host = j.host();
        std::lock_guard<std::mutex> held (host.getChainMutex());
        const auto gate = host.getVoiceGateWord();
        o->setProperty ("hostSawMute", host.isVoiceHeld());
        o->setProperty ("hostSuspended", host.isPaused());
        o->setProperty ("vocalHostFaulted", host.hasFaultedVocalEffect());
        o->setProperty ("vocalRenderAdmissionClosed", isGateWordClosed (gate));
        o->setProperty ("vocalRenderReaders", (juce::int64) (gate & 0x7fffffffu));
        o->setProperty ("vocalMuteGeneration", (juce::int64)host.getHoldEpoch());
        o->setProperty ("appliedVocalResetGeneration", (juce::int64)host.getPreparedEpoch());
        o->setProperty ("vocalMuteResetPending", host.getHoldEpoch() != host.getPreparedEpoch());
        juce::Array<juce::var> nodes;
        for (const auto& node : host.getChainNodes (voiceChain))
        {
            auto* n = new juce::DynamicObject();
            n->setProperty ("instance", (juce::int64)node->serial);
            n->setProperty ("loaded", node->instance != nullptr);
            n->setProperty ("failed", node->faulted.load());
            n->setProperty ("bypassed", node->bypassed);
            n->setProperty ("processCalls", (juce::int64)node->processCount.load());
            nodes.add (juce::var (n));
        }
        o->setProperty ("nodes", nodes);
    }
    states.add (juce::var (o));
}

void FaultSuite::nativeJourney()
{
    Journey j;
    j.queries = &journeyQueries;
    j.callbacks = &nativeCallbacks;
    j.format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> types;
    j.format->findAllTypesForFile (types, pluginPath);
    require ("Local native VST3 fixture discovered", types.size() == 1);

    j.engine = makeSuiteEngine (true, folder.getChildFile ("native-host"), false);
    auto& engine = *j.engine;
    j.preset = std::make_unique<UnifiedVocalPreset>();
    {
        Vst3Payload payload;
        PluginRow row;
        row.rowId = juce::Uuid().toDashedString().toLowerCase();
        row.description = *types.getFirst();
        payload.rows.push_back (row);
        j.preset->payload = VocalProcessingPayload (std::move (payload));
    }
    require ("Native Vocal preset activated stopped", engine.activateVocalPreset (*j.preset).wasOk());
    const auto chainFile = folder.getChildFile ("native-chain.xml");
    require ("Native plugin state saved in isolated directory", j.host().saveChainToFile (voiceChain, chainFile).wasOk());

    storeGain (engine.getMicrophone().getLevelControl().getWord(), 1.0f);
    const bool attached = attachPresetUiDevice (engine);
    require ("Offline lifecycle starts with microphone muted", attached && isStatusHeld (engine.getStatus()));
    clearSafetyHoldUnlessStopped (engine.getStatusWord());
    j.host().setVoiceHold (false);
    j.host().serviceDeferredWork();

    j.pump = std::make_unique<CallbackPump> (engine);
    j.reader.start (j.host());
    auto& pump = *j.pump;
    require ("Production callbacks are active", pump.waitForCallbacks (12));
    const auto faulted = [&j]
    {
        return j.host().hasFaultedVocalEffect();
    };
    const auto stateName = [&j]
    {
        return juce::String (getVocalSwitchStateName (j.coordinator().getStatus().state));
    };

    if (! diagnoseOnly)
    {
        bool ok = true;
        for (int i = 0; i < 30; ++i)
        {
            ok = j.host().removeEffect (voiceChain, 0).wasOk() && ! faulted() && ok;
            ok = j.host().loadChainFromFile (voiceChain, chainFile, false).wasOk() && ok;
            ok = j.host().loadChainFromFile (voiceChain, chainFile, false).wasOk() && ok;
        }
        require ("Native Remove/Load/reload succeeds while callbacks active", ok && pump.waitForCallbacks (8));
        pump.pause();
        record ("Reloaded native instance actually processes", j.voiceNodes().size() == 1 && j.voiceNodes().front()->processCount.load() != 0);
        pump.resume();
    }

    require ("Controlled native node fault published", markFaultRow (j.host(), 0).wasOk());
    require ("Fault reaches production callbacks", pump.waitForCallbacks (8));
    j.coordinator().advance();
    record ("Managed Vocal reports Failed without Built-in fallback",
            faulted() && stateName() == "Failed" && engine.getVocalProcessingMode().mode == 2);
    pump.pause();
    describeGraphState (j, "faulted-active-node");
    pump.resume();

    const auto invalidFile = folder.getChildFile ("invalid-chain.xml");
    require ("Invalid load fixture written in report directory", writeFileAtomically (invalidFile, "<invalid/>\r\n", true).wasOk());
    record ("Rejected Load does not clear active Vocal fault", j.host().loadChainFromFile (voiceChain, invalidFile, false).failed() && faulted());
    require ("Reload clears host node failure", j.host().loadChainFromFile (voiceChain, chainFile, false).wasOk() && ! faulted());
    j.coordinator().advance();
    record ("Reload does not silently clear voice handoff safety hold", stateName() == "Failed");
    require ("Recovery-mode Load keeps placeholder distinct from processing fault",
             j.host().loadChainFromFile (voiceChain, chainFile, true).wasOk() && ! faulted());
    pump.pause();
    {
        auto& nodes = j.voiceNodes();
        record ("Recovery placeholder retains plugin state without an instance",
                nodes.size() == 1 && nodes.front()->instance == nullptr && nodes.front()->state.getSize() > 0);
    }
    describeGraphState (j, "retained-placeholder");
    pump.resume();
    require ("Retry missing instance loads retained native state without fault", j.host().retryUnavailableEffects (voiceChain).wasOk() && ! faulted());

    pump.pause();
    std::uint64_t retainedSerial = 0;
    {
        auto& nodes = j.voiceNodes();
        const bool one = nodes.size() == 1 && nodes.front()->instance != nullptr;
        if (one)
            retainedSerial = nodes.front()->serial;
        require ("Retry creates an actual native plugin instance", one);
    }
    describeGraphState (j, "reloaded-node-awaiting-explicit-recovery");
    pump.resume();

    if (! diagnoseOnly)
    {
        j.coordinator().setMemoryProbe ([]
                                        {
                                            return false;
                                        });
        std::uint64_t id = 0;
        const auto denied = j.coordinator().requestSwitch (*j.preset, id);
        lowBudgetRequest = describeSwitchRequest (id, "injected-denial", denied);
        require ("Resource denial rejects the request before queueing", denied.failed() && ! j.coordinator().isBusy());
        require ("Callbacks continue after resource rejection", pump.waitForCallbacks (8));
        pump.pause();
        describeGraphState (j, "injected-resource-rejection");
        {
            auto& nodes = j.voiceNodes();
            require ("Rejected recovery keeps the fault hold and cannot render the retained instance",
                     isGateWordClosed (engine.getVocalGate()) && engine.getVocalFade().getFaultWord() != 0
                         && engine.getVocalFade().getPublishedGain() == 0.0f && nodes.size() == 1 && nodes.front()->serial == retainedSerial
                         && nodes.front()->processCount.load() == 0);
        }
        pump.resume();
        j.coordinator().setMemoryProbe ([]
                                        {
                                            return true;
                                        });
    }

    std::uint64_t recoveryId = 0;
    const auto requested = j.coordinator().requestSwitch (*j.preset, recoveryId);
    recoveryRequest = describeSwitchRequest (recoveryId, diagnoseOnly ? "windows" : "injected-available", requested);
    pump.pause();
    describeGraphState (j, requested.wasOk() ? "request-queued" : "request-rejected");

    if (! diagnoseOnly)
    {
        record ("Explicit recovery request accepted", requested.wasOk());
        if (requested.failed())
            throw std::runtime_error (requested.getErrorMessage().toStdString());
        pump.resume();
        const auto end = nowMs() + 4000.0;
        while (j.coordinator().isBusy() && nowMs() < end)
        {
            j.coordinator().advance();
            sleepMs (1);
        }
        const auto status = j.coordinator().getStatus();
        pump.pause();
        describeGraphState (j, "recovery-terminal");
        const bool recovered = ! j.coordinator().isBusy() && stateName() == "Completed" && ! faulted();
        record ("Existing handoff explicitly recovers healthy Vocal graph", recovered);
        if (! recovered)
            throw std::runtime_error ((stateName() + ": " + status.message).toStdString());
        pump.resume();
        require ("Recovered callbacks advance while the microphone is held", pump.waitForCallbacks (8));
        {
            const auto word = engine.getStatus();
            require ("Recovery keeps the fault hold without changing user mute intent", (word & statusFault) != 0 && (word & statusUserMuted) == 0);
        }
        require ("Unmute is refused while the Vocal mute reset is pending", ! engine.goLive());
        pump.pause();
        require ("Held replacement does not render", j.voiceNodes().size() == 1 && j.voiceNodes().front()->processCount.load() == 0);
        describeGraphState (j, "recovered-microphone-held");
        pump.resume();
        j.host().serviceDeferredWork();
        {
            const bool ready = engine.getLiveReadiness();
            const bool live = ready && engine.goLive();
            require ("One UI service with callbacks active clears the mute reset and explicit Unmute succeeds",
                     live && ! isStatusHeld (engine.getStatus()));
        }
        require ("Recovered callbacks advance", pump.waitForCallbacks (8));
        pump.pause();
        describeGraphState (j, "recovered-explicit-unmute");
        {
            auto& nodes = j.voiceNodes();
            require ("Recovery retired the held graph and only the healthy replacement renders",
                     status.retiredGraphs == 1 && ! isGateWordClosed (engine.getVocalGate()) && engine.getVocalFade().getFaultWord() == 0
                         && engine.getVocalFade().getPublishedGain() == 1.0f && nodes.size() == 1 && nodes.front()->instance != nullptr
                         && ! nodes.front()->faulted.load() && nodes.front()->serial != retainedSerial
                         && nodes.front()->processCount.load() != 0);
        }
    }

    record ("Callbacks stay finite during native lifecycle changes", pump.isFinite());
    {
        const auto snapshot = engine.getStatusSnapshot();
        record ("Test never opens a physical audio device", snapshot.hasProperty ("activeDevicePresent") && ! (bool)snapshot["activeDevicePresent"]);
    }
    // Without the recovery there was no explicit unmute to keep.
    if (! diagnoseOnly)
        record ("Explicit test unmute remains unchanged by graph edits", ! isStatusHeld (engine.getStatus()));
    engine.stopAudio();
    record ("Test ends with microphone safety locked", isStatusHeld (engine.getStatus()) && engine.isStopped());
}
} // namespace

int runVstFaultSelfTest (const juce::StringArray& args)
{
    return selftest::runSuite (faultPolicy(), args, [&args] (selftest::SuiteRun& run)
                               {
                                   const bool diagnose = args.contains (diagnoseFlag);
                                   FaultSuite suite (run.getLog(), run.getReportFolder(), selftest::optionFile (args, "--plugin").getFullPathName(),
                                                     diagnose);
                                   const bool controlledFinished = diagnose || run.runPhases ([&suite]
                                                                                              {
                                                                                                  suite.controlledScenario();
                                                                                              });
                                   if (controlledFinished)
                                       run.runPhases ([&suite]
                                                      {
                                                          suite.nativeJourney();
                                                      });

                                   auto results = run.startResults();
                                   auto* o = results.getDynamicObject();
                                   o->setProperty ("error", run.getHandlerText());
                                   o->setProperty ("checks", run.getLog().getChecks());
                                   o->setProperty ("diagnoseRecoveryRequestOnly", diagnose);
                                   o->setProperty ("recoveryRequest", suite.recoveryRequest);
                                   o->setProperty ("lowBudgetRequest", suite.lowBudgetRequest);
                                   o->setProperty ("recoveryStatesWithCallbackPumpPaused", suite.states);
                                   o->setProperty ("concurrentQueries", (juce::int64) (suite.controlledQueries + suite.journeyQueries));
                                   o->setProperty ("nativeCallbacks", (juce::int64)suite.nativeCallbacks);
                                   o->setProperty ("physicalAudio", false);
                                   o->setProperty ("vendorCrashSafetyProven", false);
                                   o->setProperty ("scope", "Controlled host-owned C++ fault processor and local native VST3; query/destruction overlap, "
                                                            "offline production callbacks and existing handoff. Stress passing does not prove absence "
                                                            "of every race or vendor crash.");
                                   return run.finish (results);
                               });
}
} // namespace rvl
