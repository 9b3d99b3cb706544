/*
 * Supplies plug-ins that throw on demand, ways to put them into a host's chains, and threads that
 * render and query while the graph changes. makeFaultNodes builds the nodes off the host;
 * installFaultGraph brings them in through runChainChange, commitQuiescentGraph under the chain
 * mutex with no render active. CallbackPump then plays the audio device while FaultQueryReader
 * keeps asking for the fault state. The effects report into one shared FaultControl of atomics and
 * hold it and the host by reference, so both must outlive the nodes.
 */
#pragma once

// The VST fault suite's fixtures, pump, class and helpers, shared by its VstFaultSelfTest*.cpp files.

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

namespace rvl::vstfault
{
constexpr int blockFrames = 256;
inline const char* const fixtureName = "Controlled Vocal fault fixture";
inline const char* const diagnoseFlag = "--diagnose-recovery-request";

inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

inline void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** What the suite and every fault fixture share. */
struct FaultControl
{
    // Shared by the effects built on one control: inProcess is above zero while a block of any of
    // them runs, and destroyedWhileProcessing counts destructors that saw that.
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
        // The counter belongs to the control and not to this instance, so a block running in a
        // sibling effect counts here too.
        if (control.inProcess.load() != 0)
            control.destroyedWhileProcessing.fetch_add (1);
        (void)host.hasFaultedVocalEffect();
        // Counted after the query has come back, so this number shows that the getter returned
        // inside a destructor, even one that runs while the chain mutex is held, as in
        // commitQuiescentGraph.
        control.destructorQueries.fetch_add (1);
        control.destroyed.fetch_add (1);
    }

    const juce::String getName() const override { return fixtureName; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The guard lowers inProcess on the way out of the armed throw as well; a plain decrement
        // at the end would be skipped and leave the count raised for good.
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
        // The exchange disarms in the same step, so one arming gives one exception even with
        // several effects in the chain. The throwing call is already in processCalls, and its
        // buffer is left as it came.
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
        // One start per reader: assigning over a thread that is still joinable ends the process,
        // and stopFlag is not lowered again after a stop. The host is captured by reference and
        // must live until the join.
        thread = std::thread ([this, &host]
                              {
                                  while (! stopFlag.load())
                                  {
                                      (void)host.hasFaultedVocalEffect();
                                      // Raised after the getter returns, so a getter that blocks
                                      // shows up as a count that stands still.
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

    /** Whether the reader queried again after `seen` of its queries. Under load that takes as
        long as the scheduler takes, so the minute allowed is only there to tell a reader
        that stopped. */
    bool waitForQueryAfter (std::uint64_t seen) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        // With seen at 41 the wait ends at 42. That query may have begun before 41 was read, so a
        // caller who needs one begun later must wait for 43.
        while (count.load() <= seen)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

private:
    std::atomic<std::uint64_t> count { 0 };
    std::atomic<bool> stopFlag { false };
    std::thread thread;
};

inline VstHost::NodeList makeFaultNodes (VstHost& host, FaultControl& control, int count)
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

// Moves the nodes in within a single chain change. With throwAfterInstall the exception comes
// after the old row is gone and the new one is in place, so runChainChange meets a change that is
// already half done. If the change is not run at all, the caller still holds its nodes.
inline juce::Result installFaultGraph (VstHost& host, VstHost::NodeList& nodes, bool throwAfterInstall)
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

inline juce::Result installFaultGraph (VstHost& host, VstHost::NodeList&& nodes, bool throwAfterInstall = false)
{
    // The local list outlives the chain change, so nodes that were not taken over are destroyed
    // here, after runChainChange has returned.
    auto owned = std::move (nodes);
    return installFaultGraph (host, owned, throwAfterInstall);
}

inline juce::Result markFaultRow (VstHost& host, int index)
{
    return host.runChainChange ([&host, index]
                                {
                                    auto& voice = host.getChainNodes (voiceChain);
                                    // Checked inside the change, against the list as it is then.
                                    // With two rows, 0 and 1 pass while -1 and 2 fail without
                                    // touching a flag.
                                    if (index < 0 || index >= (int)voice.size())
                                        return juce::Result::fail ("No fault fixture row");
                                    voice[(size_t)index]->faulted.store (true);
                                    voice[(size_t)index]->needsReprepare.store (true);
                                    return juce::Result::ok();
                                },
                                false, 0);
}

// Commits without runChainChange, so it takes the chain mutex itself; the caller must not hold it.
// A render still active raises an exception before anything is moved into the host.
inline void commitQuiescentGraph (VstHost& host, VstHost::NodeList nodes, bool asProject)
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
        // Whatever the commit left in the candidate is destroyed here with the lock still held,
        // which makes a FaultEffect among it query the host under the chain mutex.
        candidate.nodes.clear();
    }
}

inline juce::Result clearFaultGraphs (VstHost& host)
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
    // The thread starts rendering at once, so the engine must be ready for callbacks beforehand
    // and must outlive the pump.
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
        // The target is relative to the moment of the call: at 100 callbacks, n = 20 waits for
        // 120. At the time limit the count is read once more, so a block that finishes just then
        // still passes.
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

    // Returns once the pump thread has acknowledged, and from then until resume it makes no
    // callback. Do not call it on the pump thread, which could not answer itself.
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
            // Looked at between blocks, so a block under way is finished first. The loop goes on
            // turning while paused, which lets stop end it without a resume.
            if (pauseRequested.load())
            {
                paused.exchange (true);
                sleepMs (1);
                continue;
            }
            // Withdraws the acknowledgement before the next block. resume waits for this, so a
            // pause that follows cannot take the old acknowledgement for a new one.
            paused.exchange (false);
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
            (void)engine.getVstHost().hasFaultedVocalEffect();
            for (int i = 0; i < blockFrames; ++i)
                if (! std::isfinite (left[(size_t)i]) || ! std::isfinite (right[(size_t)i]))
                    finite.exchange (false);
            // Counted after the getter has returned and the block has been scanned, so waiting for
            // callbacks also proves that the getter did not block, and isFinite covers the blocks
            // counted so far.
            callbacks.fetch_add (1);
            sleepMs (1);
        }
    }

    AudioEngine& engine;
    std::atomic<std::uint64_t> callbacks { 0 };
    // finite starts true and goes only to false: one NaN or infinity in either channel marks the
    // whole run.
    std::atomic<bool> finite { true }, stopFlag { false }, pauseRequested { false }, paused { false };
    std::array<float, blockFrames> left {}, right {};
    std::thread thread;
};

inline juce::var describeSwitchRequest (std::uint64_t generation, const juce::String& probe, const juce::Result& result)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("operation", "VocalSwitchCoordinator::request");
    o->setProperty ("owner", "Vocal (VST3)");
    // juce::var has no unsigned 64-bit form, hence the cast.
    o->setProperty ("generation", (juce::int64)generation);
    o->setProperty ("resourceProbe", probe);
    o->setProperty ("accepted", result.wasOk());
    o->setProperty ("errorMessage", result.wasOk() ? juce::String() : result.getErrorMessage());
    return juce::var (o);
}

// The top bit alone decides: 0x80000005 is closed, 0x7fffffff is open.
inline bool isGateWordClosed (std::uint32_t word) noexcept { return (word & 0x80000000u) != 0; }

class FaultSuite
{
public:
    FaultSuite (selftest::CheckLog& checkLog, const juce::File& reportFolder, const juce::String& plugin, bool diagnose);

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

    // Held by reference, so the log must outlive the suite.
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;
    bool diagnoseOnly = false;
};
} // namespace rvl::vstfault
