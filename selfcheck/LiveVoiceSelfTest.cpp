#include "selfcheck/LiveVoiceSelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/RealtimeDelete.h"
#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/VocalPresetSwitch.h"
#include "engine/VocalSwitchCoordinator.h"
#include "media/MediaEngine.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/PayloadCodec.h"
#include "storage/VocalPresetSession.h"
#include "storage/VocalPresetStore.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    One engine runs on the live-switch fixture device; the pump thread is the only caller
    of its callback, except for the impulse renders, which the message thread makes while
    the pump is paused. Every change the audio thread reads without a lock (the voice
    gate, a node's fault flag, an editor, the pad library) is made with the pump paused.
    The coordinator is advanced only here, never by a timer. Every thread started here is
    joined within the phase that starts it; the pump, the lease and the editors are undone
    by their owners when an exception ends the run, in the order the normal teardown
    follows, before the result file is written. */

namespace rvl
{
namespace
{
constexpr double waitLimitMs = 3000.0;
constexpr double pumpHandshakeMs = 2000.0;
constexpr int blockFrames = 256;
constexpr int captureRingFrames = 32768;
constexpr std::size_t captureFillFrames = 2560;
constexpr float microphoneLevel = 0.1f;
constexpr float musicLevel = 0.08f;
constexpr float streamLevel = 0.04f;
constexpr std::uint64_t padBytes = 1536000;

const selftest::SuitePolicy& liveVoicePolicy();

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

juce::String refusePluginPath (const juce::StringArray& tokens)
{
    const auto path = selftest::absolutePathArgument (tokens, "--plugin");
    if (path.isEmpty())
        return "--live-voice-selftest needs \"--plugin\" followed by the path of the VST3 test effect.";
    if (! juce::File (path).exists())
        return "--live-voice-selftest: the plug-in " + path + " does not exist.";
    return {};
}

const selftest::SuitePolicy& liveVoicePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--live-voice-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "live-voice-results.json";
        p.progress = { selftest::ProgressPolicy::Form::textLine, "live-voice-progress.txt", true };
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.refuseArguments = refusePluginPath;
        return p;
    }();
    return policy;
}

/** The suite's fixture device: the offline fixture under its own name. */
class LiveDevice final : public FixtureAudioDevice
{
public:
    explicit LiveDevice (double sampleRate)
        : FixtureAudioDevice ("Offline live-switch fixture", sampleRate)
    {
    }
};

bool attachLiveDevice (AudioEngine& engine, double sampleRate, bool clearSafetyHold)
{
    LiveDevice device (sampleRate);
    return attachOfflineDevice (engine, device, clearSafetyHold);
}

/** The one thread that renders the engine while the message thread drives the switches:
    256-sample blocks with a 1 ms sleep after each, captured music kept flowing into lane
    0, the Stream tap read as the streaming bridge reads it, and what the phases check
    measured. Joined when it goes. */
class LivePump
{
public:
    explicit LivePump (AudioEngine& e)
        : engine (e)
    {
        microphone.fill (microphoneLevel);
        thread = std::thread ([this]
                              {
                                  run();
                              });
    }

    ~LivePump()
    {
        stop.store (true);
        if (thread.joinable())
            thread.join();
    }

    /** Returns once the thread renders nothing more until resume. */
    void pause()
    {
        pauseRequested.store (true);
        if (! waitFor ([this]
                       {
                           return paused.load();
                       }))
            throw std::runtime_error ("Offline pump pause timed out");
    }

    void resume()
    {
        pauseRequested.store (false);
        if (! waitFor ([this]
                       {
                           return ! paused.load();
                       }))
            throw std::runtime_error ("Offline pump resume timed out");
    }

    /** Whether the pump rendered n more blocks within 3000 ms. */
    bool waitForBlocks (std::uint64_t n) const
    {
        const auto target = blocks.load() + n;
        const auto end = nowMs() + waitLimitMs;
        while (blocks.load() < target)
        {
            if (nowMs() >= end)
                return blocks.load() >= target;
            sleepMs (1);
        }
        return true;
    }

    /** A new measuring window around the Stream level the phases expect. */
    void resetMeasurement (float level)
    {
        pause();
        expectedLevel.store (level);
        minimum.store (100.0f);
        maximumError.store (0.0f);
        missed.store (0);
        measured.store (0);
        measuring.store (true);
        resume();
    }

    std::atomic<std::uint64_t> blocks { 0 }, measured { 0 }, missed { 0 };
    std::atomic<float> minimum { 100.0f }, maximumError { 0.0f };
    std::atomic<float> headphoneSample { 0.0f }, streamVoiceSample { 0.0f };
    /** Over the whole run: blocks measured, and those among them that missed. */
    std::atomic<std::uint64_t> totalMeasured { 0 }, totalMissed { 0 };

private:
    template <typename Condition>
    static bool waitFor (Condition condition)
    {
        const auto end = nowMs() + pumpHandshakeMs;
        while (! condition())
        {
            if (nowMs() >= end)
                return condition();
            sleepMs (1);
        }
        return true;
    }

    void run()
    {
        while (! stop.load())
        {
            if (pauseRequested.load())
            {
                paused.store (true);
                sleepMs (1);
                continue;
            }
            paused.store (false);
            renderBlock();
            blocks.fetch_add (1);
            sleepMs (1);
        }
    }

    void renderBlock()
    {
        if (auto* source = engine.getLaneSource (0))
        {
            auto& ring = source->getRing();
            while (std::min<std::size_t> (ring.available(), captureRingFrames) < captureFillFrames)
                if (! ring.push ({ musicLevel, musicLevel }))
                    break;
        }
        setCaptureLaneCapturing (engine, 0, true);

        auto& host = engine.getVstHost();
        const auto before = chainProcessCallCount (host, streamChain);
        renderOfflineBlock (engine, microphone.data(), left.data(), right.data(), blockFrames);
        const int frames = engine.getStreamTap().read (tap.data(), blockFrames);
        const auto after = chainProcessCallCount (host, streamChain);

        headphoneSample.store (left[blockFrames - 1]);
        streamVoiceSample.store (lastStreamVoiceSample (engine));

        if (! measuring.load())
            return;
        const bool blockMissed = after - before != 1 || frames != blockFrames;
        if (blockMissed)
        {
            missed.fetch_add (1);
            totalMissed.fetch_add (1);
        }
        const auto expected = expectedLevel.load();
        auto low = minimum.load(), error = maximumError.load();
        for (int i = 0; i < frames; ++i)
        {
            low = std::min (low, tap[(size_t)i].left);
            error = std::max (error, std::abs (tap[(size_t)i].left - expected));
        }
        minimum.store (low);
        maximumError.store (error);
        measured.fetch_add (1);
        totalMeasured.fetch_add (1);
    }

    AudioEngine& engine;
    std::atomic<bool> stop { false }, pauseRequested { false }, paused { false }, measuring { false };
    std::atomic<float> expectedLevel { streamLevel };
    std::array<float, blockFrames> microphone {}, left {}, right {};
    std::array<StereoFrame, blockFrames> tap {};
    std::thread thread;
};

/** The coordinator's resource probe and preparation hook, as the suite installs them. */
void setResourceProbe (AudioEngine& engine, std::function<bool()> probe)
{
    engine.getVocalSwitchCoordinator().setMemoryProbe (std::move (probe));
}

void setPreparationHook (AudioEngine& engine, std::function<void()> hook)
{
    engine.getVocalSwitchCoordinator().setPreparationHook (std::move (hook));
}

/** A device preparation the engine did not ask for, from another thread. */
void prepareConcurrentLiveDevice (AudioEngine& engine)
{
    LiveDevice device (44100.0);
    engine.audioDeviceAboutToStart (&device);
}

void runConcurrentDriverPrepare (AudioEngine& engine)
{
    std::thread other ([&engine]
                       {
                           prepareConcurrentLiveDevice (engine);
                       });
    other.join();
}

void publishRequestsConcurrently (VocalSwitchCoordinator& coordinator, const UnifiedVocalPreset& preset, std::uint64_t& slot)
{
    for (int i = 0; i < 20; ++i)
    {
        std::uint64_t id = 0;
        if (coordinator.requestSwitch (preset, id).wasOk())
            slot = id;
    }
}

/** Threads joined when the scope ends, also when an exception leaves it. */
struct JoinedThreads
{
    std::vector<std::thread> threads;
    ~JoinedThreads() { joinAll(); }
    void joinAll()
    {
        for (auto& t : threads)
            if (t.joinable())
                t.join();
    }
};

/** A user inside the voice gate, as a callback inside the vocal stage is; left when it goes. */
class VoiceLease
{
public:
    explicit VoiceLease (GateWord& g)
        : gate (g)
    {
        const auto before = gate.fetch_add (1);
        held = (std::int32_t)before >= 0;
        if (! held)
            gate.fetch_sub (1);
    }
    ~VoiceLease() { release(); }

    bool isHeld() const noexcept { return held; }
    void release()
    {
        if (held)
            gate.fetch_sub (1);
        held = false;
    }

private:
    GateWord& gate;
    bool held = false;
};

UnifiedVocalPreset makeBuiltInFixturePreset (const juce::String& name, int tone, bool wet)
{
    UnifiedVocalPreset preset;
    preset.name = name;
    VocalSettings settings;
    settings.tone = tone;
    settings.compression = 25;
    settings.reverbSendA = 65;
    settings.echoLevel = 60;
    settings.reverbSendB = 17;
    settings.voicePreset = 1;
    settings.effectsOn = true;
    settings.reverbSendsLinked = false;
    settings.stageMask = wet ? 96 : 0;
    settings.noiseFloorDb = -54;
    settings.echoTimeMs = 5;
    settings.echoFeedbackStep = 0;
    auto& builtIn = preset.payload.builtIn();
    builtIn.settings = encodeVocalSettings (settings);
    builtIn.fx.words[VoiceFxParameters::studioEq + 1] = encodeEqBandWord ({ 1432.0, 0.83, 5.1 });
    builtIn.fx.words[VoiceFxParameters::studioCompressor] = encodeStudioCompressorWord ({ -24.3, 4.2, 16.0, 219.0 });
    return preset;
}

void setParameterByName (juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (128) == name)
            parameter->setValueNotifyingHost (value);
}

class LiveVoiceSuite
{
public:
    LiveVoiceSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : log (suiteRun.getLog())
        , run (suiteRun)
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
    }

    ~LiveVoiceSuite() { tearDown(); }

    void runPhases()
    {
        setUp();
        handoffCycle();
        preparationAndSupersession();
        leaseAndEditorGuards();
        padTailsAndBypass();
        safetyStates();
        presetController();
    }

    /** The normal teardown; on an exception the same steps, as far as the run got. */
    void tearDown()
    {
        if (pump != nullptr)
        {
            try
            {
                pump->pause();
            }
            catch (const std::exception&)
            {
            }
        }
        if (engine != nullptr)
            setCaptureLaneCapturing (*engine, 0, false);
        if (controller != nullptr && controller->getPendingRequestId() != 0)
            engine->getVocalSwitchCoordinator().cancelRequest (controller->getPendingRequestId());
        controller.reset();
        session.reset();
        store.reset();
        editor.reset();
        lease.reset();
        phasePresets.clear();
        pump.reset();
        if (engine != nullptr)
        {
            setResourceProbe (*engine, {});
            setPreparationHook (*engine, {});
        }
        engine.reset();
        fixtures.clear();
        stateHost.reset();
        descriptions.clear();
    }

    int finish()
    {
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        object->setProperty ("count", log.getChecks().size());
        object->setProperty ("checks", log.getChecks());
        object->setProperty ("measurements", measurements);
        object->setProperty ("rtStateOperations", (juce::int64)realtimeStateOperationCount());
        object->setProperty ("rtDestructions", (juce::int64)realtimeDestructionCount());
        object->setProperty ("physicalAudioOpened", false);
        object->setProperty ("obsRun", false);
        object->setProperty ("nativeUiAutomation", false);
        // The whole run's pump figures for a person or CI to read; the results keep their keys.
        std::printf ("Live pump: %llu blocks rendered, %llu measured, %llu missed; largest Stream error of the handoffs %.9g\n",
                     (unsigned long long)pumpBlocks, (unsigned long long)pumpMeasured, (unsigned long long)pumpMissed,
                     (double)largestHandoffError);
        std::fflush (stdout);
        return run.finish (results);
    }

private:
    // Fixtures ------------------------------------------------------------------------
    UnifiedVocalPreset makeVstFixturePreset (const juce::String& name, float gain, bool reportDelay, bool delayPcm, int operation)
    {
        UnifiedVocalPreset preset;
        preset.name = name;
        PluginRow row;
        row.description = fixture;
        stateHost->callWithEffect (voiceChain, 0, [&] (juce::AudioPluginInstance& instance)
                                   {
                                       setParameterByName (instance, "Gain", gain * 0.5f);
                                       setParameterByName (instance, "Operation", (float)operation * 0.5f);
                                       setParameterByName (instance, "Report 8 samples", reportDelay ? 1.0f : 0.0f);
                                       setParameterByName (instance, "Delay PCM 8 samples", delayPcm ? 1.0f : 0.0f);
                                   });
        stateHost->setVoiceHold (false);
        std::array<float, blockFrames> l {}, r {};
        for (int i = 0; i < 4; ++i)
        {
            l.fill (0.0f);
            r.fill (0.0f);
            stateHost->processChain (voiceChain, l.data(), r.data(), blockFrames);
        }
        stateHost->callWithEffect (voiceChain, 0, [&] (juce::AudioPluginInstance& instance)
                                   {
                                       instance.getStateInformation (row.state);
                                   });
        Vst3Payload payload;
        payload.bypassed = false;
        payload.rows.push_back (row);
        payload.headphoneNoise = 0;
        preset.payload = VocalProcessingPayload (std::move (payload));
        return preset;
    }

    const UnifiedVocalPreset& vstA() const { return fixtures[0]; }
    const UnifiedVocalPreset& builtInB() const { return fixtures[1]; }
    const UnifiedVocalPreset& builtInC() const { return fixtures[2]; }
    const UnifiedVocalPreset& vstD() const { return fixtures[3]; }
    const UnifiedVocalPreset& reportedDelay() const { return fixtures[4]; }

    const UnifiedVocalPreset& keep (UnifiedVocalPreset preset)
    {
        phasePresets.push_back (std::make_unique<UnifiedVocalPreset> (std::move (preset)));
        return *phasePresets.back();
    }

    // Reading the engine ----------------------------------------------------------------
    VocalSwitchCoordinator& coordinator() { return engine->getVocalSwitchCoordinator(); }
    VstHost& host() { return engine->getVstHost(); }

    juce::AudioPluginInstance* voiceInstance()
    {
        auto& nodes = host().getChainNodes (voiceChain);
        return nodes.empty() ? nullptr : nodes.front()->instance.get();
    }

    VstHost::Node* voiceNode()
    {
        auto& nodes = host().getChainNodes (voiceChain);
        return nodes.empty() ? nullptr : nodes.front().get();
    }

    bool held() const { return isStatusHeld (engine->getStatus()); }

    juce::String activePresetId()
    {
        const auto active = coordinator().getActivePreset();
        return active != nullptr ? active->id : juce::String();
    }

    std::uint64_t requestSwitchAccepted (const UnifiedVocalPreset& preset)
    {
        std::uint64_t id = 0;
        const auto accepted = coordinator().requestSwitch (preset, id).wasOk();
        log.record ("Preset request accepted", accepted);
        if (! accepted)
            throw std::runtime_error ("Preset request accepted");
        return id;
    }

    VocalSwitchStatus waitForSwitch (std::uint64_t id)
    {
        const auto end = nowMs() + waitLimitMs;
        while (nowMs() < end)
        {
            coordinator().advance();
            const auto status = coordinator().getStatus();
            if (status.requestId == id && ! coordinator().isBusy())
                return status;
            sleepMs (1);
        }
        throw std::runtime_error ("Switch controller timeout");
    }

    VocalSwitchStatus switchTo (const UnifiedVocalPreset& preset) { return waitForSwitch (requestSwitchAccepted (preset)); }

    /** Advances while the coordinator is busy, for at most 3000 ms, without throwing. */
    void advanceWhileBusy (const std::function<void()>& step)
    {
        const auto end = nowMs() + waitLimitMs;
        while (coordinator().isBusy() && nowMs() < end)
        {
            step();
            sleepMs (1);
        }
    }

    bool musicContinuous() const { return pump->missed.load() == 0 && pump->maximumError.load() < 1.0e-4f; }

    static bool near (float value, float expected) { return std::abs (value - expected) < 1.0e-4f; }

    void setUp();
    void handoffCycle();
    void impulse (int& peakIndex, float& peak);
    void preparationAndSupersession();
    void leaseAndEditorGuards();
    void padTailsAndBypass();
    void safetyStates();
    void presetController();

    selftest::CheckLog& log;
    selftest::SuiteRun& run;
    juce::File folder;
    juce::String pluginPath;
    juce::Array<juce::var> measurements;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    juce::PluginDescription fixture;
    std::unique_ptr<VstHost> stateHost;
    std::vector<UnifiedVocalPreset> fixtures;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<LivePump> pump;
    juce::AudioPluginInstance* streamInstance = nullptr;
    std::vector<std::unique_ptr<UnifiedVocalPreset>> phasePresets;
    std::unique_ptr<VoiceLease> lease;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<VocalPresetStore> store;
    std::unique_ptr<VocalPresetSession> session;
    std::unique_ptr<VocalPresetSwitch> controller;
    std::uint64_t pumpBlocks = 0, pumpMeasured = 0, pumpMissed = 0;
    float largestHandoffError = 0.0f;

    friend int rvl::runLiveVoiceSelfTest (const juce::StringArray&);
};

void LiveVoiceSuite::setUp()
{
    format.findAllTypesForFile (descriptions, pluginPath);
    selftest::requireCheck (log, "Local VST3 fixture discovered", ! descriptions.isEmpty());
    fixture = *descriptions.getFirst();

    stateHost = std::make_unique<VstHost> (folder.getChildFile ("state-fixture").getFullPathName());
    const auto added = stateHost->addEffect (voiceChain, fixture, {});
    selftest::requireCheck (log, "State fixture instantiated",
                            added.wasOk() && ! stateHost->getChainNodes (voiceChain).empty()
                                && stateHost->getChainNodes (voiceChain).front()->instance != nullptr);

    fixtures.push_back (makeVstFixturePreset ("VST A", 1.5f, false, false, 0));
    fixtures.push_back (makeBuiltInFixturePreset ("Built-in B", 50, false));
    fixtures.push_back (makeBuiltInFixturePreset ("Built-in C", 72, false));
    fixtures.push_back (makeVstFixturePreset ("VST D delayed unreported", 0.7f, false, true, 0));
    fixtures.push_back (makeVstFixturePreset ("Reported delay without actual", 1.0f, true, false, 0));

    engine = makeSuiteEngine (false, folder.getChildFile ("live-host"), true);
    selftest::requireCheck (log, "Normal launch still Legacy Combined", engine->getVocalProcessor().getModeStatus().mode == 0);

    const auto stream = host().addEffect (streamChain, fixture, {});
    auto& streamNodes = host().getChainNodes (streamChain);
    selftest::requireCheck (log, "Stream fixture configured",
                            stream.wasOk() && ! streamNodes.empty() && streamNodes.front()->instance != nullptr);
    host().callWithEffect (streamChain, 0, [] (juce::AudioPluginInstance& instance)
                           {
                               setParameterByName (instance, "Gain", 0.25f);
                           });
    streamInstance = streamNodes.front()->instance.get();

    engine->getMicrophone().setInputGainDb (0.0f);
    storeGain (engine->getMicrophone().getLevelControl().getWord(), 1.0f);
    auto& mixer = engine->getStreamMixer();
    storeGain (mixer.getLevelControl (0).getWord(), 0.0f);
    storeGain (mixer.getLevelControl (1).getWord(), 1.0f);
    storeGain (mixer.getLevelControl (3).getWord(), 1.0f);
    storeGain (mixer.getLevelControl (2).getWord(), 1.0f);
    mixer.getLevelControl (2).getWord().fetch_or (gainWordMuteBit);

    selftest::requireCheck (log, "Offline device starts without opening hardware", attachLiveDevice (*engine, 48000.0, true));
    pump = std::make_unique<LivePump> (*engine);
    selftest::requireCheck (log, "FIFO/ASRC/limiter warm", pump->waitForBlocks (60));

    pump->resetMeasurement (streamLevel);
    const auto status = switchTo (builtInB());
    log.record ("Legacy to Built-in live completion acknowledged", status.state == 7 && status.activePresetId == builtInB().id);
}

void LiveVoiceSuite::impulse (int& peakIndex, float& peak)
{
    std::array<float, blockFrames> input {}, l {}, r {};
    renderOfflineBlock (*engine, input.data(), l.data(), r.data(), blockFrames);
    engine->getStreamTap().resync();
    input[0] = microphoneLevel;
    renderOfflineBlock (*engine, input.data(), l.data(), r.data(), 64);
    engine->getStreamTap().resync();
    peakIndex = 0;
    for (int i = 1; i < 64; ++i)
        if (std::abs (l[(size_t)i]) > std::abs (l[(size_t)peakIndex]))
            peakIndex = i;
    peak = l[(size_t)peakIndex];
}

void LiveVoiceSuite::handoffCycle()
{
    struct Target
    {
        const UnifiedVocalPreset* preset;
        float headphone;
    };
    const Target targets[] = { { &builtInC(), 0.1f }, { &vstA(), 0.15f }, { &builtInB(), 0.1f }, { &vstA(), 0.15f }, { &vstD(), 0.07f }, { &reportedDelay(), 0.1f }, { &builtInB(), 0.1f } };
    juce::AudioPluginInstance* retainedA = nullptr;
    int switchesToA = 0;

    for (const auto& target : targets)
    {
        const auto& preset = *target.preset;
        pump->resetMeasurement (streamLevel);
        const auto id = requestSwitchAccepted (preset);
        const auto status = waitForSwitch (id);
        selftest::requireCheck (log, "Live handoff completed", status.state == 7);
        selftest::requireCheck (log, "Post-switch frames", pump->waitForBlocks (12));
        pump->pause();

        log.record ("Preset ID/revision only acknowledged after commit",
                    status.activePresetId == preset.id && preset.revision == status.activeRevision);
        log.record ("Stream calls continue in prepare/fade/commit", pump->missed.load() == 0 && pump->measured.load() >= 5);
        log.record ("Captured music PCM continuous across voice-only handoff",
                    pump->maximumError.load() < 1.0e-4f && pump->minimum.load() > 0.039f);
        auto& mixer = engine->getStreamMixer();
        auto& streamNodes = host().getChainNodes (streamChain);
        log.record ("Stream instance/master/mute state retained",
                    ! streamNodes.empty() && streamNodes.front()->instance.get() == streamInstance
                        && mixer.getLevelControl (3).load().level == 1.0f && mixer.getLevelControl (2).load().muted
                        && (engine->getStatus() & statusHoldMask) == 0);
        log.record ("Actual post-switch headphone PCM", near (pump->headphoneSample.load(), target.headphone));

        if (&preset == &vstA() && ++switchesToA == 1)
            retainedA = voiceInstance();
        else if (&preset == &vstA())
            log.record ("Retained A reused after Built-in with identical instance",
                        status.reusedRetainedChain && voiceInstance() == retainedA && voiceNode() != nullptr
                            && voiceNode()->rowId == vstA().payload.vst3().rows.front().rowId);
        if (&preset == &vstD())
            log.record ("Unreported actual delay remains plugin metadata zero", engine->getPluginLatencySamples() == 0);
        if (&preset == &reportedDelay())
            log.record ("Reported delay distinguished from stream limiter",
                        engine->getPluginLatencySamples() == 8 && host().getChainWord (streamChain) == 0
                            && mixer.getLimiter().getPublishedLookahead() == 48);
        if (&preset == &vstD() || &preset == &reportedDelay())
        {
            int index = -1;
            float peak = 0.0f;
            impulse (index, peak);
            const bool delayed = &preset == &vstD();
            log.record ("Committed plugin actual impulse delay differs from reported metadata",
                        index == (delayed ? 8 : 0) && near (peak, delayed ? 0.07f : 0.1f));
        }

        auto* record = new juce::DynamicObject();
        record->setProperty ("preset", preset.name);
        record->setProperty ("generation", (juce::int64)id);
        record->setProperty ("reused", status.reusedRetainedChain);
        record->setProperty ("headphonePcm", pump->headphoneSample.load());
        record->setProperty ("streamMaxError", pump->maximumError.load());
        record->setProperty ("streamMissedCalls", (juce::int64)pump->missed.load());
        measurements.add (juce::var (record));
        largestHandoffError = std::max (largestHandoffError, pump->maximumError.load());
        pump->resume();
    }
}

void LiveVoiceSuite::preparationAndSupersession()
{
    // 1. A slow preparation: the old voice and the Stream play on meanwhile.
    pump->resetMeasurement (streamLevel);
    const auto b0 = pump->blocks.load();
    bool oldVoicePlays = false;
    // Slow by the pump's own blocks as well as by the clock: a loaded machine renders fewer
    // blocks in the same 80 ms, and the old voice must go on for 30 of them whatever the load.
    bool oldVoiceKept = false;
    setPreparationHook (*engine, [this, &oldVoicePlays, &oldVoiceKept, b0]
                        {
                            sleepMs (80);
                            const auto rendered = pump->blocks.load() - b0;
                            oldVoiceKept = rendered > 30 || pump->waitForBlocks (31 - rendered);
                            oldVoicePlays = near (pump->headphoneSample.load(), 0.1f);
                        });
    auto status = switchTo (vstA());
    setPreparationHook (*engine, {});
    log.record ("Old audio/Stream continue during slow candidate preparation",
                oldVoicePlays && status.state == 7 && oldVoiceKept && musicContinuous());
    log.record ("New zero-latency candidate clears previous reported latency", engine->getPluginLatencySamples() == 0);

    auto* instanceA = voiceInstance();

    // 3. A candidate whose plug-in is gone.
    auto missing = vstA();
    missing.payload.vst3().rows.front().description.fileOrIdentifier = folder.getChildFile ("absent.vst3").getFullPathName();
    const auto activeBefore = activePresetId();
    pump->resetMeasurement (streamLevel);
    status = switchTo (missing);
    log.record ("Missing candidate preserves active preset, instance and music",
                status.state == 10 && activePresetId() == activeBefore && voiceInstance() == instanceA
                    && pump->maximumError.load() < 1.0e-4f);

    // 4. The resource probe refuses.
    setResourceProbe (*engine, []
                      {
                          return false;
                      });
    std::uint64_t refusedId = 0;
    const auto refused = coordinator().requestSwitch (builtInB(), refusedId);
    setResourceProbe (*engine, {});
    log.record ("Resource rejection keeps active graph without unloading", refused.failed() && voiceInstance() == instanceA);

    // 5. Cancelled while pending, then a stale cancellation.
    const auto p0 = coordinator().getStatus().preparedCandidates;
    auto id = requestSwitchAccepted (vstD());
    coordinator().cancelRequest (id);
    coordinator().cancelRequest (id - 3);
    status = waitForSwitch (id);
    log.record ("Pending cancellation is acknowledged without plugin preparation",
                status.state == 9 && status.preparedCandidates == p0 && voiceInstance() == instanceA);

    // 6. A newer request while the candidate is prepared.
    setPreparationHook (*engine, [this]
                        {
                            std::uint64_t newer = 0;
                            (void)coordinator().requestSwitch (builtInC(), newer);
                        });
    id = requestSwitchAccepted (vstD());
    coordinator().advance();
    setPreparationHook (*engine, {});
    status = coordinator().getStatus();
    log.record ("Superseded prepare never publishes old candidate", status.state == 12 && status.requestId == id);
    advanceWhileBusy ([this]
                      {
                          coordinator().advance();
                      });
    log.record ("Latest accepted request wins", activePresetId() == builtInC().id);

    // 7. Sixty requests in a row.
    const auto p1 = coordinator().getStatus().preparedCandidates;
    for (int turn = 0; turn < 60; ++turn)
        id = requestSwitchAccepted (turn % 2 == 0 ? builtInB() : vstA());
    status = waitForSwitch (id);
    log.record ("Rapid requests use one bounded pending slot",
                status.state == 7 && status.activePresetId == vstA().id && status.preparedCandidates <= p1 + 1);

    // 8. A newer request during the fade.
    pump->resetMeasurement (streamLevel);
    auto* fadingInstance = voiceInstance();
    id = requestSwitchAccepted (vstD());
    coordinator().advance();
    coordinator().advance();
    status = coordinator().getStatus();
    selftest::requireCheck (log, "Supersession fixture reached live fade", status.state == 4 && pump->waitForBlocks (12));
    const auto newest = requestSwitchAccepted (builtInB());
    coordinator().advance();
    status = coordinator().getStatus();
    log.record ("Request during fade resumes old graph before newest commit", status.state == 8 && voiceInstance() == fadingInstance);
    status = waitForSwitch (newest);
    log.record ("Latest request after fade wins without Stream loss",
                status.state == 7 && status.activePresetId == builtInB().id && musicContinuous());

    // 9. Cancelled during the fade.
    pump->resetMeasurement (streamLevel);
    id = requestSwitchAccepted (vstA());
    coordinator().advance();
    coordinator().advance();
    status = coordinator().getStatus();
    selftest::requireCheck (log, "Cancellation fixture reached live fade", status.state == 4 && pump->waitForBlocks (12));
    coordinator().cancelRequest (id);
    status = waitForSwitch (id);
    log.record ("Cancel during fade restores old mode and envelope",
                status.state == 9 && activePresetId() == builtInB().id && engine->getVocalFade().getPublishedGain() == 1.0f
                    && musicContinuous());

    // 10. Two threads publish at once.
    std::uint64_t slot1 = 0, slot2 = 0;
    {
        JoinedThreads publishers;
        publishers.threads.emplace_back ([this, &slot1]
                                         {
                                             publishRequestsConcurrently (coordinator(), builtInB(), slot1);
                                         });
        publishers.threads.emplace_back ([this, &slot2]
                                         {
                                             publishRequestsConcurrently (coordinator(), builtInC(), slot2);
                                         });
        publishers.joinAll();
    }
    const auto newestId = std::max (slot1, slot2);
    status = waitForSwitch (newestId);
    const auto& winner = slot1 <= slot2 ? builtInC() : builtInB();
    log.record ("Concurrent request publication never regresses generation",
                newestId != 0 && status.state == 7 && status.activePresetId == winner.id);
}

void LiveVoiceSuite::leaseAndEditorGuards()
{
    auto status = switchTo (vstA());
    selftest::requireCheck (log, "VST restored before held-lease test", status.state == 7);

    pump->pause();
    lease = std::make_unique<VoiceLease> (engine->getVocalFade().getGate());
    pump->resume();
    selftest::requireCheck (log, "Test voice lease held", lease->isHeld());

    pump->resetMeasurement (streamLevel);
    const auto id = requestSwitchAccepted (builtInB());
    coordinator().advance();
    coordinator().advance();
    selftest::requireCheck (log, "Fade callbacks advance", pump->waitForBlocks (12));
    coordinator().advance();
    status = coordinator().getStatus();
    log.record ("No retire without voice acknowledgement", status.state == 4 && voiceInstance() != nullptr && pump->missed.load() == 0);

    lease->release();
    lease.reset();
    status = waitForSwitch (id);
    log.record ("Retire/commit only after held lease released", status.state == 7);

    (void)switchTo (vstA());
    pump->pause();
    auto* instance = voiceInstance();
    if (instance != nullptr)
        editor.reset (instance->createEditorIfNeeded());
    pump->resume();
    selftest::requireCheck (log, "Fixture editor constructed on message thread", editor != nullptr);

    status = switchTo (builtInB());
    log.record ("Open editor prevents unsafe instance retirement",
                status.state == 10 && voiceInstance() == &editor->processor && voiceInstance()->getActiveEditor() == editor.get());

    pump->pause();
    editor.reset();
    pump->resume();
    status = switchTo (builtInB());
    log.record ("Switch succeeds after caller closes editor", status.state == 7);

    (void)switchTo (vstA());
    const auto late = requestSwitchAccepted (vstD());
    coordinator().advance();
    status = coordinator().getStatus();
    selftest::requireCheck (log, "Candidate Ready before late editor", status.state == 3);

    pump->pause();
    instance = voiceInstance();
    if (instance != nullptr)
        editor.reset (instance->createEditorIfNeeded());
    pump->resume();
    status = waitForSwitch (late);
    log.record ("Editor opened after preparation also prevents retirement",
                editor != nullptr && status.state == 11 && voiceInstance() == &editor->processor);

    pump->pause();
    editor.reset();
    pump->resume();
}

void LiveVoiceSuite::padTailsAndBypass()
{
    auto& media = engine->getMediaEngine();
    pump->pause();

    PreparedMediaLibrary prepared;
    prepared.library = media.getLibrary();
    auto pad = std::make_unique<PadSample>();
    pad->source.setSize (2, 192000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (pad->source.getWritePointer (c), 0.02f, 192000);
    pad->sourceRate = 48000.0;
    prepared.samples[0] = std::move (pad);
    prepared.sampleBytes = padBytes;
    const auto padId = prepared.library.pads[0].id;
    selftest::requireCheck (log, "Bounded RAM Sound Pad installed", media.commitLibrary (prepared).wasOk());

    storeGain (media.getLevel (MediaEngine::padsToPhones).getWord(), 0.0f);
    storeGain (media.getLevel (MediaEngine::padsToStream).getWord(), 1.0f);
    selftest::requireCheck (log, "Sound Pad explicitly triggered", media.triggerPad (padId));
    const auto revision = media.getLibraryRevision();

    pump->resume();
    selftest::requireCheck (log, "Sound Pad and limiter settled", pump->waitForBlocks (20));

    pump->resetMeasurement (streamLevel + 0.02f);
    auto status = switchTo (builtInB());
    selftest::requireCheck (log, "Sound Pad transition frames", pump->waitForBlocks (12));

    pump->pause();
    log.record ("Sound Pad PCM and state continue through Vocal handoff",
                status.state == 7 && media.isRunning() && media.isPadPlaying (0) && media.getLibraryRevision() == revision
                    && musicContinuous() && media.getSampleBytes() == padBytes);
    media.stopAllSounds();
    pump->resume();
    selftest::requireCheck (log, "Sound Pad stopped explicitly", pump->waitForBlocks (20));

    pump->resetMeasurement (streamLevel);
    const auto& wet = keep (makeBuiltInFixturePreset ("Wet tail", 50, true));
    const auto& identity = keep (makeVstFixturePreset ("Identity after tail", 1.0f, false, false, 0));
    (void)switchTo (wet);
    selftest::requireCheck (log, "Wet tail frames", pump->waitForBlocks (20));
    status = switchTo (identity);
    selftest::requireCheck (log, "Post-tail settle", pump->waitForBlocks (20));
    log.record ("Old Built-in wet tail does not leak into VST steady state", status.state == 7 && near (pump->headphoneSample.load(), 0.1f));

    const auto& tail = keep (makeVstFixturePreset ("VST with tail", 1.0f, false, false, 2));
    (void)switchTo (tail);
    selftest::requireCheck (log, "Tail fixture builds history", pump->waitForBlocks (12));
    status = switchTo (builtInB());
    selftest::requireCheck (log, "Tail switch settles", pump->waitForBlocks (12));
    log.record ("Old VST tail does not leak into Built-in steady state", status.state == 7 && near (pump->headphoneSample.load(), 0.1f));

    auto whole = vstA();
    setPayloadBypassed (whole.payload, true);
    const auto& wholeBypass = keep (whole);
    auto perRow = vstA();
    perRow.payload.vst3().rows.front().bypassed = true;
    const auto& rowBypass = keep (perRow);

    status = switchTo (wholeBypass);
    selftest::requireCheck (log, "Whole bypass settles", pump->waitForBlocks (12));
    auto* node = voiceNode();
    log.record ("Whole-mode bypass preserved across handoff",
                status.state == 7 && near (pump->headphoneSample.load(), 0.1f) && node != nullptr && node->processCount.load() == 0);

    status = switchTo (rowBypass);
    selftest::requireCheck (log, "Per-row bypass settles", pump->waitForBlocks (12));
    node = voiceNode();
    log.record ("Per-effect bypass/row identity preserved across handoff",
                status.state == 7 && near (pump->headphoneSample.load(), 0.1f) && node != nullptr && node->bypassed
                    && node->rowId == vstA().payload.vst3().rows.front().rowId);
}

void LiveVoiceSuite::safetyStates()
{
    auto& word = engine->getStatusWord();

    // 1-2. A hold set during the fade survives the commit on both voice buses.
    const auto muted = requestSwitchAccepted (builtInB());
    coordinator().advance();
    coordinator().advance();
    word.fetch_or (statusSafetyHold);
    auto status = waitForSwitch (muted);
    host().serviceDeferredWork();
    selftest::requireCheck (log, "Muted callbacks settle", pump->waitForBlocks (30));
    log.record ("Mute during fade remains muted on both voice buses",
                status.state == 7 && held() && pump->streamVoiceSample.load() == 0.0f && pump->headphoneSample.load() == 0.0f);
    clearSafetyHoldUnlessStopped (word);
    selftest::requireCheck (log, "Controlled explicit unmute", pump->waitForBlocks (30));

    // 3-4. A fault of the committed plug-in, and the recovery.
    (void)switchTo (vstA());
    pump->pause();
    if (auto* node = voiceNode())
        node->faulted.exchange (true);
    pump->resume();
    selftest::requireCheck (log, "Fault callback observed", pump->waitForBlocks (8));
    coordinator().advance();
    status = coordinator().getStatus();
    log.record ("Post-commit plugin fault reports Failed and holds voice safe",
                status.state == 10 && engine->getVocalProcessor().getModeStatus().mode == 2 && pump->streamVoiceSample.load() == 0.0f);
    status = switchTo (builtInB());
    log.record ("A new valid request recovers from safe voice hold", status.state == 7);

    // 5-6. A device preparation from another thread while the candidate is prepared.
    const auto g0 = engine->getVocalProcessor().getModeStatus().generation;
    setPreparationHook (*engine, [this]
                        {
                            runConcurrentDriverPrepare (*engine);
                        });
    (void)requestSwitchAccepted (vstD());
    coordinator().advance();
    setPreparationHook (*engine, {});
    status = coordinator().getStatus();
    log.record ("Concurrent driver prepare rejects without touching active runtime",
                status.state == 9 && engine->isStopped() && held() && engine->getVocalProcessor().getModeStatus().generation == g0);
    pump->pause();
    engine->stopAudio();
    selftest::requireCheck (log, "Explicit restart after concurrent driver rejection", attachLiveDevice (*engine, 48000.0, true));
    pump->resume();
    selftest::requireCheck (log, "Driver rejection recovery frames", pump->waitForBlocks (30));

    // 7-9. A stop while the candidate is prepared, then a restart at a new rate, held.
    setPreparationHook (*engine, [this]
                        {
                            pump->pause();
                            engine->stopAudio();
                        });
    (void)requestSwitchAccepted (vstD());
    coordinator().advance();
    setPreparationHook (*engine, {});
    status = coordinator().getStatus();
    log.record ("Stop during prepare invalidates old epoch", status.state == 9 && ! engine->isDeviceOpen() && held());
    selftest::requireCheck (log, "Restart muted at new rate", attachLiveDevice (*engine, 96000.0, false));
    pump->resume();
    coordinator().advance();
    selftest::requireCheck (log, "Restart callbacks", pump->waitForBlocks (30));
    log.record ("Restart never stuck in fade or auto-unmutes",
                engine->getVocalFade().getPublishedGain() == 1.0f && held() && pump->streamVoiceSample.load() == 0.0f);
    clearSafetyHoldUnlessStopped (word);

    // 10. Three rate epochs, each after a full stop and a fresh attach.
    for (const int rate : { 44100, 48000, 96000 })
    {
        pump->pause();
        engine->stopAudio();
        selftest::requireCheck (log, "Rate epoch prepared", attachLiveDevice (*engine, (double)rate, true));
        pump->resume();
        const auto target = pump->blocks.load() + 40;
        const auto end = nowMs() + waitLimitMs;
        while (pump->blocks.load() < target && nowMs() < end)
            sleepMs (1);
        selftest::requireCheck (log, "Rate ASRC warm", pump->blocks.load() >= target);
        pump->resetMeasurement (streamLevel);
        (void)switchTo (vstA());
        status = switchTo (builtInB());
        log.record (juce::String (rate) + " bidirectional live switch/music continuity", status.state == 7 && musicContinuous());
    }
}

void LiveVoiceSuite::presetController()
{
    const auto lockFolder = folder.getChildFile ("preset-store-lock");
    (void)lockFolder.createDirectory();
    store = std::make_unique<VocalPresetStore> (folder.getChildFile ("preset-store"), lockFolder);
    UnifiedVocalPreset savedA, savedB;
    const auto createdA = store->createPreset (vstA(), savedA);
    const auto createdB = store->createPreset (builtInB(), savedB);
    selftest::requireCheck (log, "Isolated controller fixtures saved", createdA.wasOk() && createdB.wasOk());

    auto status = switchTo (savedA);
    selftest::requireCheck (log, "Controller begins with matching audio/session preset", status.state == 7);

    pump->pause();
    session = std::make_unique<VocalPresetSession> (savedA, false);
    session->resetInactivePayload();
    session->editMark = session->snapshotPending = session->payloadEdited = false;
    session->changeCounter = 0;
    auto edit = savedA.payload;
    setPayloadBypassed (edit, true);
    (void)session->setPayload (edit);
    controller = std::make_unique<VocalPresetSwitch> (coordinator(), *store, *session);

    bool needsDecision = false;
    const auto ask = controller->selectPreset (savedB.id, 0, needsDecision);
    const bool askedForDecision = needsDecision;
    const auto cancel = controller->selectPreset (savedB.id, 3, needsDecision);
    log.record ("Unsaved Ask/Cancel do not request audio switch", ask.failed() && askedForDecision && cancel.failed() && session->isEdited());

    (void)store->deletePreset (savedA.id, 1);
    const auto save = controller->selectPreset (savedB.id, 1, needsDecision);
    log.record ("Save failure preserves Edited and prevents switch",
                save.failed() && session->working.id == savedA.id && session->isEdited());

    const auto discard = controller->selectPreset (savedB.id, 2, needsDecision);
    selftest::requireCheck (log, "Controller pending selection accepted", discard.wasOk());

    (void)session->setPayload (edit);
    controller->poll();
    status = coordinator().getStatus();
    log.record ("Session edit before preparation cancels and preserves active identity",
                status.state == 9 && activePresetId() == savedA.id && session->working.id == savedA.id && session->isEdited());

    const auto again = controller->selectPreset (savedB.id, 2, needsDecision);
    selftest::requireCheck (log, "Discard selection accepted without immediate session replacement",
                            again.wasOk() && session->working.id == savedA.id);

    pump->resume();
    advanceWhileBusy ([this]
                      {
                          controller->poll();
                      });
    controller->poll();
    log.record ("Session/preset identity follows completed audio acknowledgement",
                session->working.id == savedB.id && ! session->isEdited());

    log.record ("Host state operations and graph destruction never entered callback",
                realtimeStateOperationCount() == 0 && realtimeDestructionCount() == 0);
}
} // namespace

int runLiveVoiceSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (liveVoicePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   LiveVoiceSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   if (suite.pump != nullptr)
                                   {
                                       suite.pumpBlocks = suite.pump->blocks.load();
                                       suite.pumpMeasured = suite.pump->totalMeasured.load();
                                       suite.pumpMissed = suite.pump->totalMissed.load();
                                   }
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
