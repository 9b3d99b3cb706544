/*
 * Drives voice switches from the calling thread while a second thread renders the engine, and
 * measures whether music on the Stream tap stays unbroken. LivePump owns that second thread: its
 * atomics carry block counts, levels and errors out, and its pause and resume handshake gives the
 * caller a stretch in which nothing renders. LiveVoiceSuite holds the engine, the pump and the
 * presets that its phases share, and a phase usually resets the measurement, requests a switch,
 * waits for it and reads the result. The free functions make devices, presets and hooks for those
 * phases. Changes to the device belong between pause and resume.
 */
#pragma once

// The live-voice suite's fixtures, class and helpers, shared by its LiveVoiceSelfTest*.cpp files.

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

namespace rvl::livevoice
{
constexpr double waitLimitMs = 3000.0;
// Limit for one pause or resume. The pump looks at the request between blocks, so a block that
// hangs for longer ends in an exception.
constexpr double pumpHandshakeMs = 2000.0;
constexpr int blockFrames = 256;
constexpr int captureRingFrames = 32768;
// Ten blocks of 256 frames, the level to which the capture ring is filled before a block is
// rendered.
constexpr std::size_t captureFillFrames = 2560;
constexpr float microphoneLevel = 0.1f;
constexpr float musicLevel = 0.08f;
// The level expected on the Stream tap, half of the musicLevel that is pushed into lane 0.
constexpr float streamLevel = 0.04f;
constexpr std::uint64_t padBytes = 1536000;

inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

inline void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** The suite's fixture device: the offline fixture under its own name. */
class LiveDevice final : public FixtureAudioDevice
{
public:
    explicit LiveDevice (double sampleRate)
        : FixtureAudioDevice ("Offline live-switch fixture", sampleRate)
    {
    }
};

inline bool attachLiveDevice (AudioEngine& engine, double sampleRate, bool clearSafetyHold)
{
    // The device is a local and is gone when this function returns, so nothing may keep a pointer
    // to it.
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
        // Started in the constructor's body, when the members have their first values and the
        // microphone block is filled. The thread uses this object, so the pump must stay where it
        // was built.
        thread = std::thread ([this]
                              {
                                  run();
                              });
    }

    ~LivePump()
    {
        // run() tests stop before it tests for a pause, so a paused pump ends as well. The engine
        // must outlive this join, since a last block may still be rendering.
        stop.store (true);
        if (thread.joinable())
            thread.join();
    }

    /** Returns once the thread renders nothing more until resume. */
    void pause()
    {
        // The caller writes pauseRequested and the pump thread answers through paused. Calling
        // this while already paused returns at once.
        pauseRequested.store (true);
        if (! waitFor ([this]
                       {
                           return paused.load();
                       }))
            throw std::runtime_error ("Offline pump pause timed out");
    }

    void resume()
    {
        // Waiting for paused to drop matters for a pause that follows closely: it would otherwise
        // see the old true and return while a block is starting.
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
        // A block already being rendered counts as the first of the n. Waiting for 30 therefore
        // guarantees 29 blocks that began after the call, so ask for one more where that matters.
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
        // renderBlock loads minimum and maximumError, works on them and stores them at its end.
        // Without the pause, a block under way could write the old window's values back over the
        // reset. The run totals are left alone on purpose of the reset: they span windows.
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
        // The condition is asked once more at the deadline, so a caller that was itself held up
        // does not report a timeout for something that has happened.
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
                // Set here, between blocks, so a caller that sees it knows the last block is
                // finished and its plain buffers are no longer written.
                paused.store (true);
                sleepMs (1);
                continue;
            }
            paused.store (false);
            renderBlock();
            // Counted after rendering, so a caller that sees the new count also sees the samples
            // that block stored.
            blocks.fetch_add (1);
            sleepMs (1);
        }
    }

    void renderBlock()
    {
        if (auto* source = engine.getLaneSource (0))
        {
            auto& ring = source->getRing();
            // Fills the ring to 2560 frames, or stops when a push is refused. With 2304 frames
            // left after a block, 256 are pushed.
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

        // The last sample of the block stands for the whole. It is stored whether or not a window
        // is open, so the silence checks need no resetMeasurement.
        headphoneSample.store (left[blockFrames - 1]);
        streamVoiceSample.store (lastStreamVoiceSample (engine));

        // Until the first resetMeasurement the counters stay at zero; after it measuring stays on.
        if (! measuring.load())
            return;
        // A block is missed when the Stream chain did not run exactly once or the tap gave fewer
        // frames than asked for. A tap of 200 frames is a miss, yet those 200 samples are still
        // compared below.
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
        // A plain load and store is enough, because the pump thread is the one writer while it
        // runs and resetMeasurement pauses it first.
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
inline void setResourceProbe (AudioEngine& engine, std::function<bool()> probe)
{
    engine.getVocalSwitchCoordinator().setMemoryProbe (std::move (probe));
}

inline void setPreparationHook (AudioEngine& engine, std::function<void()> hook)
{
    engine.getVocalSwitchCoordinator().setPreparationHook (std::move (hook));
}

/** A device preparation the engine did not ask for, from another thread. */
inline void prepareConcurrentLiveDevice (AudioEngine& engine)
{
    LiveDevice device (44100.0);
    engine.audioDeviceAboutToStart (&device);
}

inline void runConcurrentDriverPrepare (AudioEngine& engine)
{
    std::thread other ([&engine]
                       {
                           prepareConcurrentLiveDevice (engine);
                       });
    // The join makes the call look synchronous while the work happens under another thread's
    // identity. The caller must hold no lock that the preparation needs, or the join never
    // returns.
    other.join();
}

inline void publishRequestsConcurrently (VocalSwitchCoordinator& coordinator, const UnifiedVocalPreset& preset, std::uint64_t& slot)
{
    // slot ends up with the last accepted id and is left as it was if none is accepted. It is a
    // plain variable, so give each thread its own and read it after the join.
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
    // May be called early; the destructor then finds nothing joinable. Whatever the threads use
    // must be declared before this object, so that it is destroyed later.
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
        // The word counts users, and its top bit marks the gate as closed. From 2 the add gives 3
        // and the lease is held; from 0x80000000 the old value is negative as a signed number, so
        // the add is taken back.
        const auto before = gate.fetch_add (1);
        held = (std::int32_t)before >= 0;
        if (! held)
            gate.fetch_sub (1);
    }
    ~VoiceLease() { release(); }

    bool isHeld() const noexcept { return held; }
    void release()
    {
        // held makes a second release, or the destructor after a release, do nothing, so the count
        // drops once per lease.
        if (held)
            gate.fetch_sub (1);
        held = false;
    }

private:
    GateWord& gate;
    bool held = false;
};

inline UnifiedVocalPreset makeBuiltInFixturePreset (const juce::String& name, int tone, bool wet)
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
    // Name, tone and this mask are what differ between two presets made here; the other values are
    // fixed, so a difference in sound can be traced to them.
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

inline void setParameterByName (juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    // Sets each parameter of that name and stays silent if there is none. JUCE takes the value in
    // its normalised range from 0 to 1.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (128) == name)
            parameter->setValueNotifyingHost (value);
}

class LiveVoiceSuite
{
public:
    LiveVoiceSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens);

    ~LiveVoiceSuite() { tearDown(); }

    void runPhases();

    /** The normal teardown; on an exception the same steps, as far as the run got. */
    void tearDown();

    int finish();

private:
    // Fixtures ------------------------------------------------------------------------
    UnifiedVocalPreset makeVstFixturePreset (const juce::String& name, float gain, bool reportDelay, bool delayPcm, int operation);

    // The five accessors rely on the order in which fixtures is filled. They return references
    // into the vector, which growing it would invalidate.
    const UnifiedVocalPreset& vstA() const { return fixtures[0]; }
    const UnifiedVocalPreset& builtInB() const { return fixtures[1]; }
    const UnifiedVocalPreset& builtInC() const { return fixtures[2]; }
    const UnifiedVocalPreset& vstD() const { return fixtures[3]; }
    const UnifiedVocalPreset& reportedDelay() const { return fixtures[4]; }

    const UnifiedVocalPreset& keep (UnifiedVocalPreset preset);

    // Reading the engine ----------------------------------------------------------------
    VocalSwitchCoordinator& coordinator() { return engine->getVocalSwitchCoordinator(); }
    VstHost& host() { return engine->getVstHost(); }

    juce::AudioPluginInstance* voiceInstance();

    VstHost::Node* voiceNode();

    bool held() const { return isStatusHeld (engine->getStatus()); }

    juce::String activePresetId();

    std::uint64_t requestSwitchAccepted (const UnifiedVocalPreset& preset);

    VocalSwitchStatus waitForSwitch (std::uint64_t id);

    VocalSwitchStatus switchTo (const UnifiedVocalPreset& preset) { return waitForSwitch (requestSwitchAccepted (preset)); }

    /** Advances while the coordinator is busy, for at most 3000 ms, without throwing. */
    void advanceWhileBusy (const std::function<void()>& step);

    // Judges the blocks since the last resetMeasurement. With 0.04 expected, a sample of 0.03995
    // passes and one of 0.0398 fails. Before a first window it is true without having measured
    // anything.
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
    // Members are destroyed in reverse order, so the pump's thread is joined before the engine
    // goes. Keep the engine above whatever uses it.
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<LivePump> pump;
    juce::AudioPluginInstance* streamInstance = nullptr;
    // Held through pointers, so a preset keeps its address when the vector grows.
    std::vector<std::unique_ptr<UnifiedVocalPreset>> phasePresets;
    std::unique_ptr<VoiceLease> lease;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<VocalPresetStore> store;
    std::unique_ptr<VocalPresetSession> session;
    // Built from the coordinator, the store and the session, and declared after them so that it
    // goes first.
    std::unique_ptr<VocalPresetSwitch> controller;
    std::uint64_t pumpBlocks = 0, pumpMeasured = 0, pumpMissed = 0;
    float largestHandoffError = 0.0f;

    friend int rvl::runLiveVoiceSelfTest (const juce::StringArray&);
};
} // namespace rvl::livevoice
