/*
 * Drives an OfflineAudioPump against a real engine and checks what its counters say about correct,
 * faulty, stalled and stopped rendering. The engine's Stream chain holds one in-process probe
 * effect, built by an in-process plugin format when the chain loads a marker file. The pump
 * renders on its own thread, so a test reaches into a block through the probe's hook and shares
 * state with it through atomics. The engine comes first, then the pump; faults are planted at a
 * call index still to come, and the counters are compared once that call has passed.
 */
#include "selfcheck/presets/OfflineAudioPump.h"

#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <system_error>

namespace rvl
{
namespace
{
/** What the probe effect does to each block, on the pump thread: index counts its calls. */
using ProbeHook = std::function<void (std::uint64_t index, juce::AudioBuffer<float>&)>;

/** The Stream effect of these tests: halves the Stream (0.08 of music becomes 0.04), or
    writes 0.04 and 0.5 whatever comes in, then lets the test's hook plant a fault. */
class ProbeEffect final : public selftest::InProcessEffect
{
public:
    // With constant set the output no longer depends on the input, so a test can ask for an error
    // of exactly zero instead of a tolerance.
    ProbeEffect (juce::PluginDescription d, bool constant, ProbeHook h)
        : InProcessEffect (std::move (d))
        , writesConstant (constant)
        , hook (std::move (h))
    {
        // Two channels in and out: processBlock writes channels 0 and 1 without asking how many
        // the buffer has.
        setPlayConfigDetails (2, 2, 48000.0, 256);
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);
            // Both modes put 0.04 on the left for a feed of 0.08, one by halving and one by
            // writing it; the right differs between them, 0.04 against 0.5.
            left[i] = writesConstant ? 0.04f : 0.5f * left[i];
            right[i] = writesConstant ? 0.5f : 0.5f * right[i];
        }
        // The hook comes after the samples are written, so what it changes is what leaves the
        // effect. The index starts at 0 for each instance and moves only while there is a hook.
        if (hook)
            hook (calls++, buffer);
    }

private:
    bool writesConstant;
    ProbeHook hook;
    std::uint64_t calls = 0;
};

/** An in-process format that knows one marker file and builds the probe for it. */
class ProbeFormat final : public juce::AudioPluginFormat
{
public:
    ProbeFormat (juce::String path, bool constant, ProbeHook h)
        : marker (std::move (path))
        , writesConstant (constant)
        , hook (std::move (h))
    {
    }
    // Takes the VST3 name because a description is matched to a format by its pluginFormatName,
    // and makeEngine describes the probe as a VST3 effect.
    juce::String getName() const override { return "VST3"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override { }
    // An exact match on one path, so any other VST3 file is left to the formats registered beside
    // this one.
    bool fileMightContainThisPluginType (const juce::String& file) override { return file == marker; }
    juce::String getNameOfPluginFromIdentifier (const juce::String&) override { return "Probe"; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& d) override { return d.fileOrIdentifier == marker; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    // Creation needs nothing from the message loop, so createPluginInstance can answer before it
    // returns, on the thread that called it.
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        // The hook is copied into the effect: a further instance would share whatever the hook
        // refers to but count its own calls from 0.
        callback (std::make_unique<ProbeEffect> (d, writesConstant, hook), {});
    }

private:
    juce::String marker;
    bool writesConstant;
    ProbeHook hook;
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Waits for the condition with a generous bound; the machine may be busy. */
template <typename Condition>
bool waitFor (Condition condition, double limitMs = 20000.0)
{
    const auto end = nowMs() + limitMs;
    while (! condition())
    {
        // Past the limit the condition is asked one last time, so a change that came during the
        // last sleep or a long preemption still counts as success.
        if (nowMs() > end)
            return condition();
        juce::Thread::sleep (1);
    }
    return true;
}

// Members go in reverse order, so the engine is destroyed before the folder it works in and before
// JUCE is shut down. The two atomics are declared last and would go first, although the probe's
// hook uses them on the pump thread; TearDown therefore resets the pump explicitly.
struct PumpTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<OfflineAudioPump> pump; // goes before the engine

    /** Plants at the probe's call `plantAt` and later ones while `plantCount` lasts. */
    std::atomic<std::uint64_t> plantAt { ~std::uint64_t {} }, probeCalls { 0 };

    void TearDown() override
    {
        // The pump holds a reference to the engine and renders it from its own thread, so the
        // engine can be destroyed only after it.
        pump.reset();
        engine.reset();
    }

    /** An engine on the offline fixture whose Stream is the captured music through the probe. */
    void makeEngine (bool constant, ProbeHook hook = {})
    {
        // Replaces the fixture's engine; the pump is left to the test, so that hooks and levels
        // are in place before the first block is rendered.
        engine = makeSuiteEngine (false, juce::File (folder.path()), false);
        const auto marker = juce::File (folder.path()).getChildFile ("probe.vst3");
        ASSERT_TRUE (marker.replaceWithText ("probe"));
        // The test's hook is captured by value because the format and its effect keep it after
        // makeEngine returns. The count is stored before the hook runs: during call 7 probeCalls
        // already reads 8.
        auto counted = [this, hook] (std::uint64_t index, juce::AudioBuffer<float>& buffer)
        {
            probeCalls.store (index + 1);
            if (hook)
                hook (index, buffer);
        };
        // Must come before addEffect, which creates the instance. Without this format the marker
        // would go to the real VST3 format, which cannot load it.
        EngineFixtureAccess::addPluginFormat (*engine, std::make_unique<ProbeFormat> (marker.getFullPathName(), constant, counted));

        juce::PluginDescription d;
        d.name = "Probe";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = marker.getFullPathName();
        d.uniqueId = 11;
        d.numInputChannels = d.numOutputChannels = 2;
        auto& host = engine->getVstHost();
        ASSERT_TRUE (host.addEffect (streamChain, d, {}).wasOk());
        // addEffect reports success even when the plugin could not be loaded and the node stays
        // empty, so the instance is checked separately.
        ASSERT_NE (host.getChainNodes (streamChain).front()->instance, nullptr);

        // With music and master at 1 and the voice at 0 the Stream is the music alone: 0.08 in,
        // 0.04 after the probe, and no microphone signal to disturb the comparison.
        auto& mixer = engine->getStreamMixer();
        mixer.getLevelControl (StreamMixer::streamMusicLevel).setLevel (1.0f);
        mixer.getLevelControl (StreamMixer::streamVoiceLevel).setLevel (0.0f);
        mixer.getLevelControl (StreamMixer::masterLevel).setLevel (1.0f);
        ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    }

    // A reference to the node's own counter, not a copy: the hooks add to it on the pump thread to
    // imitate an extra run of the effect.
    std::atomic<std::uint64_t>& firstStreamCalls() { return engine->getVstHost().getChainNodes (streamChain).front()->processCount; }

    /** Starts the pump and waits for its warm-up. */
    void startWarm()
    {
        pump = std::make_unique<OfflineAudioPump> (*engine);
        ASSERT_TRUE (pump->waitForWarmUp());
    }

    /** Waits for n more blocks of the pump. */
    void waitBlocks (std::uint64_t n)
    {
        // The target is relative to the blocks rendered so far, so the wait can be repeated at any
        // point of a test.
        const auto target = pump->blocks.load() + n;
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return pump->blocks.load() >= target;
                              }))
            << "the pump stopped rendering";
    }

    /** Plants one fault a few probe calls from now and waits until it has long passed. */
    void plantSoon()
    {
        // Five calls ahead leaves the store time to land before the pump gets there, since an
        // index that has gone by is never matched. With probeCalls at 100 the fault falls on call
        // 105, and the wait ends when probeCalls reads 126.
        plantAt.store (probeCalls.load() + 5);
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return probeCalls.load() > plantAt.load() + 20;
                              }));
        // probeCalls moves in the middle of a block; two more finished blocks make sure the
        // counters include the planted one.
        waitBlocks (2);
    }

    // Compares for equality, so one plantAt value hits a single call. The initial all-ones value
    // is an index no run reaches, which means no fault.
    bool planting (std::uint64_t index) const { return index == plantAt.load(); }
};
} // namespace

TEST_F (PumpTest, warmsUpThenHoldsTheStreamAtHalfTheFeedWithEveryBlockCheckedAndNothingAllocated)
{
    // The pump thread's heap and lock work between two of its blocks, seen from inside.
    std::optional<test::AllocationScope> scope;
    // All ones stands for "not measured yet", because 0 is the result the test hopes for and could
    // not be told from an unset value.
    std::atomic<std::uint64_t> pumpFaults { ~std::uint64_t {} };
    std::atomic<std::uint64_t> measureFrom { ~std::uint64_t {} };
    makeEngine (false, [&] (std::uint64_t index, juce::AudioBuffer<float>&)
                {
                    // The scope opens in one call and is read 100 calls later, so it spans the
                    // rendering between them as well as the probe. While measureFrom is still all
                    // ones, adding 100 wraps round to 99; has_value() keeps call 99 from reading a
                    // scope that was never opened.
                    if (index == measureFrom.load())
                        scope.emplace();
                    else if (index == measureFrom.load() + 100 && scope.has_value())
                    {
                        pumpFaults.store (scope->realtimeFaults());
                        scope.reset();
                    }
                });

    // The clock starts after makeEngine, so building the engine and loading the probe do not count
    // towards the limit.
    const auto start = nowMs();
    pump = std::make_unique<OfflineAudioPump> (*engine);
    ASSERT_TRUE (pump->waitForWarmUp());
    EXPECT_GE (pump->blocks.load(), OfflineAudioPump::warmUpBlocks);
    EXPECT_LT (nowMs() - start, 2500.0);

    // Two calls ahead, so that the pump thread has not passed the index when it is stored: from 70
    // the scope opens in call 72 and is read in call 172.
    measureFrom.store (probeCalls.load() + 2);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return pumpFaults.load() != ~std::uint64_t {};
                          }));
    waitBlocks (50);
    EXPECT_EQ (pump->missedCalls.load(), 0u);
    EXPECT_LT (pump->maxPcmError.load(), 1.0e-4f);
    EXPECT_EQ (pumpFaults.load(), 0u) << "allocations, frees and locks on the pump thread over 100 blocks";
}

TEST_F (PumpTest, aStreamOfExactly004OnTheLeftLeavesTheErrorAtZeroWhateverTheRightHolds)
{
    // The right channel holds 0.5, which is 0.46 away from 0.04 and would show at once if the pump
    // compared it too.
    makeEngine (true);
    startWarm();
    waitBlocks (100);
    EXPECT_EQ (pump->maxPcmError.load(), 0.0f);
    EXPECT_EQ (pump->missedCalls.load(), 0u);
}

TEST_F (PumpTest, eachPlantedFaultCountsWhereItShouldAndOnlyThere)
{
    struct Case
    {
        const char* name;
        int fault;
        std::uint64_t missed;
        // The largest error is checked from both sides: the lower bound proves that the fault was
        // seen, the upper one that nothing larger was.
        float errorAtLeast, errorAtMost;
    };
    enum
    {
        runsTwice,
        tapInactiveOneBlock,
        sampleOff,
        silentSample,
        rightFarOff
    };
    // With 0.04 expected on the left, 0.01 added gives an error of 0.01 and silence one of 0.04,
    // each allowed 0.0001 either way. The right goes from 0.04 to 0.4 and must leave the error
    // within rounding.
    const Case cases[] = {
        { "the first Stream effect runs twice in a block", runsTwice, 1, 0.0f, 1.0e-4f },
        { "the Stream tap reads nothing for one block", tapInactiveOneBlock, 1, 0.0f, 1.0e-4f },
        { "one left sample 0.01 off", sampleOff, 0, 0.0099f, 0.0101f },
        { "one left sample dropped to silence", silentSample, 0, 0.0399f, 0.0401f },
        { "the right channel far off", rightFarOff, 0, 0.0f, 1.0e-4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A plain bool is enough: after this line only the hook touches it, on the pump thread.
        bool reattach = false;
        makeEngine (false, [&, fault = c.fault] (std::uint64_t index, juce::AudioBuffer<float>& buffer)
                    {
                        // Runs ahead of the planting check, so a tap detached in call N is
                        // attached again in call N + 1 and misses a single block.
                        if (reattach)
                        {
                            engine->getStreamTap().attach();
                            reattach = false;
                        }
                        if (! planting (index))
                            return;
                        auto& calls = firstStreamCalls();
                        switch (fault)
                        {
                            case runsTwice:
                                // The effect is not really run again; its counter moves by two in
                                // one block, which is what a second run would look like to the
                                // pump.
                                calls.store (calls.load() + 1);
                                break;
                            case tapInactiveOneBlock:
                                engine->getStreamTap().detach();
                                reattach = true;
                                break;
                            case sampleOff:
                                buffer.getWritePointer (0)[100] += 0.01f;
                                break;
                            case silentSample:
                                buffer.getWritePointer (0)[100] = 0.0f;
                                break;
                            case rightFarOff:
                                buffer.applyGain (1, 0, buffer.getNumSamples(), 10.0f);
                                break;
                        }
                    });
        startWarm();
        waitBlocks (20);
        // Starting from zero lets the comparison after the fault be exact instead of relative.
        ASSERT_EQ (pump->missedCalls.load(), 0u);
        plantSoon();
        EXPECT_EQ (pump->missedCalls.load(), c.missed);
        EXPECT_GE (pump->maxPcmError.load(), c.errorAtLeast);
        EXPECT_LE (pump->maxPcmError.load(), c.errorAtMost);
        // The hook refers to this iteration's reattach, so the pump must be gone before the
        // iteration ends. The engine goes too, and the next case starts with fresh counters.
        TearDown();
        // The next probe counts from 0 again and would run into the old index, planting its fault
        // at the wrong time; a stale probeCalls would likewise put the next fault too far ahead.
        plantAt.store (~std::uint64_t {});
        probeCalls.store (0);
    }
}

TEST_F (PumpTest, aBypassedFirstStreamEffectCountsEveryBlockItSkips)
{
    makeEngine (false);
    startWarm();
    waitBlocks (20);
    ASSERT_EQ (pump->missedCalls.load(), 0u);
    ASSERT_TRUE (engine->getVstHost().setEffectBypassed (streamChain, 0, true).wasOk());
    const auto calls = firstStreamCalls().load();
    // A skipped effect leaves its counter where it was, so such a block is a missed call. Twenty
    // of them must add up while the effect itself runs fewer than twenty more times.
    ASSERT_TRUE (waitFor ([&]
                          {
                              return pump->missedCalls.load() >= 20;
                          }));
    EXPECT_LT (firstStreamCalls().load() - calls, 20u) << "the bypass fade runs the effect only briefly";
}

TEST_F (PumpTest, faultsBeforeTheWarmUpEndsNeverCount)
{
    std::atomic<bool> warm { false };
    makeEngine (false, [&] (std::uint64_t, juce::AudioBuffer<float>& buffer)
                {
                    if (warm.load())
                        return;
                    // Silences the first 128 left samples, an error of 0.04 if it were checked;
                    // the extra count below would be a missed call. Both happen in every block
                    // until warm is set.
                    buffer.clear (0, 0, 128);
                    firstStreamCalls().store (firstStreamCalls().load() + 1);
                });
    pump = std::make_unique<OfflineAudioPump> (*engine);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return pump->blocks.load() >= 20;
                          }));
    EXPECT_EQ (pump->missedCalls.load(), 0u);
    EXPECT_EQ (pump->maxPcmError.load(), 0.0f);
    // Set before the wait, so the hook has stopped spoiling blocks by the time checking begins.
    warm.store (true);
    ASSERT_TRUE (pump->waitForWarmUp());
    waitBlocks (20);
    EXPECT_EQ (pump->missedCalls.load(), 0u);
    EXPECT_LT (pump->maxPcmError.load(), 1.0e-4f);
}

TEST_F (PumpTest, aCallbackThatNeverCompletesTimesTheWarmUpOutAfter2000msWithCheckingOn)
{
    std::atomic<bool> release { false };
    makeEngine (true, [&] (std::uint64_t index, juce::AudioBuffer<float>&)
                {
                    // Holds the pump thread inside its first block, so that no block completes
                    // while the test waits for the warm-up. waitFor's own limit still frees the
                    // thread if the test never releases it.
                    if (index == 0)
                        waitFor ([&]
                                 {
                                     return release.load();
                                 });
                    if (planting (index))
                        firstStreamCalls().store (firstStreamCalls().load() + 1);
                });
    pump = std::make_unique<OfflineAudioPump> (*engine);
    const auto start = nowMs();
    EXPECT_FALSE (pump->waitForWarmUp());
    const auto waited = nowMs() - start;
    EXPECT_GE (waited, 2000.0);
    EXPECT_LT (waited, 6000.0);
    EXPECT_LT (pump->blocks.load(), OfflineAudioPump::warmUpBlocks);

    // The stalled callback now returns and the pump carries on; the 60 blocks that follow must be
    // free of misses before one is planted.
    release.store (true);
    waitBlocks (60);
    const auto missedBefore = pump->missedCalls.load();
    EXPECT_EQ (missedBefore, 0u);
    plantSoon();
    EXPECT_EQ (pump->missedCalls.load(), missedBefore + 1) << "checking was on after the time-out";
}

TEST_F (PumpTest, rendersAtMostOneBlockPerMillisecond)
{
    makeEngine (false);
    startWarm();
    // The difference is held against elapsed time, not the nominal 300 ms, since the sleep may
    // overrun: for 301.5 ms up to 303 blocks pass. Asking for at least one block keeps a stalled
    // pump from passing.
    const auto b0 = pump->blocks.load();
    const auto t0 = nowMs();
    juce::Thread::sleep (300);
    const auto b1 = pump->blocks.load();
    const auto t1 = nowMs();
    EXPECT_LE ((double)(b1 - b0), t1 - t0 + 2.0);
    EXPECT_GT (b1, b0);
}

TEST_F (PumpTest, stopEndsTheThreadOnceRefusesItsOwnThreadAndIsHarmlessTwice)
{
    // Stays null until the warm-up is over. The hook goes through it and not through the fixture's
    // pump pointer, which is still being assigned when the first blocks may already run.
    std::atomic<OfflineAudioPump*> self { nullptr };
    // 0 means nothing was thrown, 1 the expected deadlock error and 2 any other system error.
    std::atomic<int> ownThreadError { 0 };
    std::atomic<bool> ownThreadThrew { false };
    makeEngine (false, [&] (std::uint64_t index, juce::AudioBuffer<float>&)
                {
                    if (! planting (index) || self.load() == nullptr)
                        return;
                    // A thread cannot join itself, and stop() reports that by throwing. The
                    // exception is caught here so that it does not travel up through the engine's
                    // render call.
                    try
                    {
                        self.load()->stop();
                    }
                    catch (const std::system_error& e)
                    {
                        // The error first: the test thread reads it as soon as it sees the throw.
                        ownThreadError.store (e.code() == std::errc::resource_deadlock_would_occur ? 1 : 2);
                        ownThreadThrew.store (true);
                    }
                });
    startWarm();
    // Stored before the index, so the planted call finds the pointer set.
    self.store (pump.get());
    plantAt.store (probeCalls.load() + 3);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ownThreadThrew.load();
                          }));
    EXPECT_EQ (ownThreadError.load(), 1) << "resource deadlock would occur";

    // The stop the pump thread asked for ends it; the join comes from here.
    EXPECT_NO_THROW (pump->stop());
    // Read after the join: had the thread survived, the count would move during the 20 ms sleep.
    const auto blocks = pump->blocks.load();
    EXPECT_NO_THROW (pump->stop());
    juce::Thread::sleep (20);
    EXPECT_EQ (pump->blocks.load(), blocks);
}
} // namespace rvl
