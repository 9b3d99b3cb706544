/*
 * Takes vocal switch requests through their numbered states and checks what the engine looks like
 * at each end. The helpers alternate one coordinator step with one rendered block until a request
 * finishes, and the tests then compare the status, the history, the processing mode, the chain
 * nodes and the fade gain. States are bare integers, named by the table in the last test: 7 and 9
 * to 12 are ends, while 8 is a way back that still needs rendered blocks. The status shows one
 * request at a time, so tests that overlap requests read the history by request id instead. Hooks,
 * probes and a replaceable clock let a test act in the middle of a preparation or at an exact
 * deadline.
 */
#include "dsp/RealtimeDelete.h"
#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/VocalSwitchCoordinator.h"
#include "engine/tests/VocalSwitchTestSupport.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

/*  Live vocal switches on the offline fixture device: every block is rendered by the test
    on this (the message) thread, between two advance() calls, like a main-window tick that
    sees one device callback. */

namespace rvl
{
namespace
{
using test::builtInPreset;
using test::vst3Preset;

// Members are destroyed in reverse order, so the engine goes before the folder it was given and
// before the JUCE initialiser. Keep these three in this order.
struct SwitchTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;
    // Borrowed from the engine. It dangles once the engine is replaced, so code that makes a new
    // engine must fetch it again, as SetUp does.
    VocalSwitchCoordinator* coordinator = nullptr;
    // One block for each channel. The block length sets how many ticks a fade takes: 720 frames
    // need three blocks of 256 (768).
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);
    // Running sum over render() calls since the fixture was made. SetUp does not clear it, so a
    // test that wants a narrower window sets it to zero itself.
    std::uint64_t audioAllocations = 0;
    // Filled by runToEnd only, not by runUntil, and never cleared by the helpers. A caller that
    // measures a single switch resets both first.
    int blocksFadingOut = 0, blocksFadingIn = 0;

    // Also called by tests that need a new engine for each case of a table. The new engine is
    // built before the assignment destroys the old one, so for a moment both exist on the same
    // folder.
    void SetUp() override
    {
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        coordinator = &engine->getVocalSwitchCoordinator();
        // A fixed answer keeps the outcome independent of how much memory the machine has free;
        // with false, requests are refused before they are queued.
        coordinator->setMemoryProbe ([]
                                     {
                                         return true;
                                     });
    }

    // The assertion leaves only this function when it fails, so the calling test still runs on.
    // Tests that skip this call work with a stopped engine.
    void attach()
    {
        ASSERT_TRUE (attachPresetUiDevice (*engine));
    }

    // Counts the allocations made while one block renders, including those a fixture plug-in makes
    // in its own process call. A test that expects zero must therefore bypass the plug-ins or keep
    // them from being called.
    void render()
    {
        test::AllocationScope scope;
        renderFixtureBlock (*engine, left.data(), right.data());
        audioAllocations += scope.allocations();
    }

    /** Ticks (advance, then one block) until the request ends; false after maxTicks. */
    bool runToEnd (std::uint64_t id, int maxTicks = 200, bool renderBlocks = true)
    {
        for (int tick = 0; tick < maxTicks; ++tick)
        {
            // Stepping before reading means the status is the one this tick produced, and the
            // block rendered below is the one that answers it.
            coordinator->advance();
            const auto s = coordinator->getStatus();
            // The id must match, because an earlier request's end state could still be on show.
            // State 8 is excluded although it is above 7: the old voice is still fading back in.
            if (s.requestId == id && s.state >= 7 && s.state != 8)
                return true;
            // Each tick that sees a fade state is followed by one block, so with rendering on
            // these count blocks as well as ticks. For 720 frames the third block finishes the
            // fade and the next advance leaves the state.
            if (s.state == 4)
                ++blocksFadingOut;
            if (s.state == 6)
                ++blocksFadingIn;
            // Without rendering nothing acknowledges a fade, so only a stopped switch, which has
            // no fades, can finish this way.
            if (renderBlocks)
                render();
        }
        return false;
    }

    /** Advances until the request reaches the state (or ends); false otherwise. */
    bool runUntil (std::uint64_t id, int state, int maxTicks = 200)
    {
        // Returns before rendering, so no block has yet answered the state when the caller gets
        // control; the timeout and cancel tests depend on this. At least one advance runs first,
        // and a state entered and left within a single advance is missed.
        for (int tick = 0; tick < maxTicks; ++tick)
        {
            coordinator->advance();
            const auto s = coordinator->getStatus();
            if (s.requestId == id && s.state == state)
                return true;
            // The wanted state is tested before this, so waiting for an end state works too. A
            // different end stops the wait at once instead of using up the ticks.
            if (s.requestId == id && s.state >= 7 && s.state != 8)
                return false;
            render();
        }
        return false;
    }

    // For requests that should be accepted. A refusal is reported but does not stop the test;
    // tests that expect a refusal call requestSwitch directly.
    std::uint64_t request (const UnifiedVocalPreset& preset)
    {
        std::uint64_t id = 0;
        const auto r = coordinator->requestSwitch (preset, id);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return id;
    }

    // The states of one request in the order they were recorded. Entries of overlapping requests
    // are interleaved in the history, hence the filter; a result can be cut short once the history
    // has dropped old entries.
    std::vector<int> statesOf (std::uint64_t id)
    {
        std::vector<int> states;
        for (const auto& e : coordinator->getHistory())
            if (e.requestId == id)
                states.push_back (e.state);
        return states;
    }

    // The last match wins, and the result is empty when the id has no entry. This still finds the
    // text of a replaced request after the status has moved on to another one.
    juce::String lastMessageOf (std::uint64_t id)
    {
        juce::String message;
        for (const auto& e : coordinator->getHistory())
            if (e.requestId == id)
                message = e.message;
        return message;
    }

    // The values met here are 0 before the first switch, 1 for a built-in voice and 2 for a VST3
    // chain.
    int mode() const { return engine->getVocalProcessor().getModeStatus().mode; }
};

// The full path of a successful switch on a running device. A stopped one has no 4 and no 6, since
// there is nothing to fade.
const std::vector<int> liveStates { 1, 2, 3, 4, 5, 6, 7 };
} // namespace

// The switches run back to back on one live engine, so counters and the retained chain carry over
// from one row to the next and the order of the rows matters.
TEST_F (SwitchTest, liveSwitchesBetweenModesAndPresetsFadeFor15msAndNeverAllocateOrFreeOnTheAudioThread)
{
    attach();
    ASSERT_TRUE (engine->goLive());
    engine->setSyntheticToneLevel (0.5f);
    // These blocks render before the two baselines below are read, but they do count towards the
    // allocation total checked at the end.
    for (int i = 0; i < 4; ++i)
        render();
    // Read as baselines because these are free functions, not bound to this engine: earlier work
    // in the same process may already have raised them. Only the difference matters.
    const auto destructions = realtimeDestructionCount();
    const auto stateOperations = realtimeStateOperationCount();
    auto& host = engine->getVstHost();

    // The fixture plug-ins allocate inside their own process calls; bypassed rows keep
    // them out, so what is counted is the switch and the engine alone.
    const auto presetA = vst3Preset ({ "RvlGain", "RvlParams" }, true);
    const auto presetB = vst3Preset ({ "RvlGain" }, true);
    const auto builtIn = builtInPreset (2);

    // What must hold after each switch. The prepared and retired fields are running totals, not
    // the change made by the row.
    struct Step
    {
        const char* name;
        const UnifiedVocalPreset* preset;
        int mode;
        std::size_t voiceEffects;
        bool reused;
        std::uint64_t prepared, retired;
    };
    // A and B are each built once, so prepared goes 1, 2 and stays there: a built-in voice adds
    // nothing and the last row reuses B. Retired reaches 1 when B replaces A. In the third row the
    // chain still holds B's single node although the mode is built-in, and that node is what the
    // fourth row takes back.
    const Step steps[] = {
        { "built-in to VST3 A", &presetA, 2, 2, false, 1, 0 },
        { "VST3 A to VST3 B", &presetB, 2, 1, false, 2, 1 },
        { "VST3 B to built-in", &builtIn, 1, 1, false, 2, 1 },
        { "built-in back to the unchanged B", &presetB, 2, 1, true, 2, 1 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        blocksFadingOut = blocksFadingIn = 0;
        const auto id = request (*step.preset);
        EXPECT_FALSE (engine->isVocalPathReady()) << "a switch in progress";
        // Fatal, because the totals expected in later rows make no sense after a switch that did
        // not end.
        ASSERT_TRUE (runToEnd (id));
        const auto s = coordinator->getStatus();
        EXPECT_EQ (s.state, 7) << s.message;
        EXPECT_EQ (statesOf (id), liveStates);
        EXPECT_EQ (s.activeRequestId, id);
        EXPECT_EQ (s.activePresetId, step.preset->id);
        EXPECT_EQ (s.reusedRetainedChain, step.reused) << "the last switch's";
        EXPECT_EQ (s.preparedCandidates, step.prepared);
        EXPECT_EQ (s.retiredGraphs, step.retired);
        EXPECT_EQ (mode(), step.mode);
        EXPECT_EQ (host.getChainNodes (voiceChain).size(), step.voiceEffects);
        EXPECT_EQ (coordinator->getActivePreset()->id, step.preset->id);
        // 720 frames is the 15 ms of the test name at 48 kHz: 48000 * 0.015.
        EXPECT_EQ (engine->getVocalFade().getFadeFrames(), 720);
        // 720 frames of fade take three 256-frame blocks each way.
        EXPECT_EQ (blocksFadingOut, 3);
        EXPECT_EQ (blocksFadingIn, 3);
        EXPECT_EQ (engine->getVocalFade().getPublishedGain(), 1.0f);
        EXPECT_TRUE (engine->isVocalPathReady());
        EXPECT_FALSE (coordinator->isBusy());
        EXPECT_EQ (engine->getMicrophoneState(), 0) << "the live microphone stays live";
    }
    const auto last = coordinator->getHistory();
    bool sawReuse = false;
    for (const auto& e : last)
        sawReuse = sawReuse || (e.state == 5 && e.requestId == coordinator->getStatus().requestId);
    EXPECT_TRUE (sawReuse);

    EXPECT_EQ (audioAllocations, 0u);
    EXPECT_EQ (realtimeDestructionCount(), destructions);
    EXPECT_EQ (realtimeStateOperationCount(), stateOperations);
}

// Going from B to a built-in voice and back must take B's existing chain. The test looks at state
// 3, before the commit, to show that the reuse is already visible while the request is pending.
TEST_F (SwitchTest, theReuseOfTheRetainedChainIsReportedWhileTheSwitchRuns)
{
    attach();
    const auto presetB = vst3Preset ({ "RvlGain" });
    ASSERT_TRUE (runToEnd (request (presetB)));
    ASSERT_TRUE (runToEnd (request (builtInPreset (1))));
    // Read after the switch to the built-in voice, so changes made by that switch cannot be
    // mistaken for a rebuild of B.
    const auto generation = engine->getVstHost().getGeneration();
    const auto id = request (presetB);
    ASSERT_TRUE (runUntil (id, 3));
    EXPECT_TRUE (coordinator->getStatus().reusedRetainedChain);
    EXPECT_FALSE (engine->goLive()) << "no unmute while a switch is in progress";
    EXPECT_EQ (engine->getVstHost().getGeneration(), generation) << "the retained chain is not rebuilt";
    ASSERT_TRUE (runToEnd (id));
    EXPECT_EQ (coordinator->getStatus().state, 7);
    // B was built once for its first switch and not again here, which leaves the total at 1.
    EXPECT_EQ (coordinator->getStatus().preparedCandidates, 1u);
    EXPECT_TRUE (engine->goLive());

    // A changed revision of the same preset is built again.
    auto revised = presetB;
    // Only the revision differs and the id stays the same, so the retained chain must be matched
    // on more than the id.
    revised.revision += 1;
    // Puts B back in the retained position, the same starting point as the reuse above. The total
    // then rises from 1 to 2 solely because of the revision.
    ASSERT_TRUE (runToEnd (request (builtInPreset (1))));
    ASSERT_TRUE (runToEnd (request (revised)));
    EXPECT_EQ (coordinator->getStatus().preparedCandidates, 2u);
}

TEST_F (SwitchTest, aSwitchWhileStoppedCommitsWithoutFadesAndTheMicrophoneStaysMuted)
{
    // Never attached: the device is closed and the engine stopped.
    const auto preset = vst3Preset ({ "RvlGain" });
    const auto id = request (preset);
    std::thread ([this]
                 {
                     coordinator->advance();
                 })
        .join();
    // The thread was joined first, so this read does not race with it. A step taken off the
    // message thread would have added a 2.
    EXPECT_EQ (statesOf (id), (std::vector<int> { 1 })) << "advance does nothing off the message thread";
    // Rendering is off and ten ticks are enough, because no step of a stopped switch waits for the
    // audio callback.
    ASSERT_TRUE (runToEnd (id, 10, false));
    const auto s = coordinator->getStatus();
    EXPECT_EQ (s.state, 7);
    EXPECT_EQ (s.message, "Configured while stopped; microphone stays muted");
    // The fade states 4 and 6 are absent; the commit follows directly on Ready.
    EXPECT_EQ (statesOf (id), (std::vector<int> { 1, 2, 3, 5, 7 }));
    EXPECT_EQ (mode(), 2);
    EXPECT_EQ (engine->getVstHost().getChainNodes (voiceChain).size(), 1u);
    // State 2 is the held microphone and 0 the live one. A commit while stopped must not turn one
    // into the other.
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    EXPECT_FALSE (engine->goLive());

    // Attached afterwards, the engine still needs the user's unmute.
    attach();
    EXPECT_EQ (engine->getMicrophoneState(), 2);
}

// Requests made before the next advance do not queue up: the newest replaces the waiting one,
// which ends as 12 without reaching preparation.
TEST_F (SwitchTest, onlyTheNewestOfQuickRequestsCompletesAndAReplacedOneIsRecorded)
{
    attach();
    const auto first = request (vst3Preset ({ "RvlGain" }));
    const auto second = request (builtInPreset (3));
    const auto third = request (builtInPreset (4));
    ASSERT_TRUE (runToEnd (third));
    EXPECT_EQ (coordinator->getStatus().state, 7);
    EXPECT_EQ (statesOf (first), (std::vector<int> { 1, 12 }));
    EXPECT_EQ (lastMessageOf (first), "Replaced before preparation");
    EXPECT_EQ (statesOf (second), (std::vector<int> { 1, 12 }));
    EXPECT_EQ (statesOf (third), liveStates);
    // The first request named a plug-in, but it was replaced before anything was built, so the
    // voice chain stays empty.
    EXPECT_EQ (engine->getVstHost().getChainNodes (voiceChain).size(), 0u);

    // A newer request accepted while one validates supersedes it there.
    std::uint64_t nested = 0, outer = 0;
    // The nested request runs the same probe. Without this flag the probe would issue requests
    // without end.
    bool inside = false;
    const auto nestedPreset = builtInPreset (0);
    // The probe runs inside requestSwitch, so this re-enters the coordinator on the same thread.
    // That works only while requestSwitch holds no non-recursive lock across the probe call.
    coordinator->setMemoryProbe ([&]
                                 {
                                     if (! inside)
                                     {
                                         inside = true;
                                         EXPECT_TRUE (coordinator->requestSwitch (nestedPreset, nested).wasOk());
                                     }
                                     return true;
                                 });
    // The outer call gets its id first and the nested one a later id. When the probe returns, the
    // outer request is no longer the newest and is refused even though the probe said yes.
    const auto refused = coordinator->requestSwitch (builtInPreset (1), outer);
    EXPECT_EQ (refused.getErrorMessage(), "Request superseded while validating");
    EXPECT_LT (outer, nested);
    // A request refused during validation was never accepted, so its history has no state 1.
    EXPECT_EQ (statesOf (outer), (std::vector<int> { 12 }));
    EXPECT_EQ (lastMessageOf (outer), "Superseded while validating");
    // The previous probe holds references to locals of this test, while the engine belongs to the
    // fixture and outlives them.
    coordinator->setMemoryProbe ([]
                                 {
                                     return true;
                                 });
    ASSERT_TRUE (runToEnd (nested));
    EXPECT_EQ (coordinator->getStatus().activePresetId, nestedPreset.id);
}

TEST_F (SwitchTest, aRequestMadeDuringPreparationSupersedesItAndDiscardsTheBuiltCandidate)
{
    attach();
    const auto later = builtInPreset (4);
    std::uint64_t laterId = 0;
    coordinator->setPreparationHook ([&]
                                     {
                                         // The hook runs again when the later request is prepared.
                                         // The check makes it issue one request only; otherwise
                                         // each preparation would supersede itself.
                                         if (laterId == 0)
                                         {
                                             EXPECT_TRUE (coordinator->requestSwitch (later, laterId).wasOk());
                                         }
                                     });
    const auto first = request (vst3Preset ({ "RvlGain" }));
    // The argument is evaluated before any advance, so the hook has not run and laterId is still
    // 0. Ids are consecutive, which makes first + 1 the id the hook is about to receive: with
    // first at 1, this waits for 2.
    ASSERT_TRUE (runToEnd (laterId == 0 ? first + 1 : laterId));
    EXPECT_EQ (statesOf (first), (std::vector<int> { 1, 2, 12 }));
    EXPECT_EQ (lastMessageOf (first), "Candidate discarded before publication");
    EXPECT_EQ (coordinator->getStatus().activePresetId, later.id);
    EXPECT_EQ (coordinator->getStatus().preparedCandidates, 0u) << "the superseded one stopped before its plug-ins";
}

// Cancelling has two outcomes: before the fade the candidate is simply dropped, while after the
// fade has begun the old voice must first be brought back through state 8.
TEST_F (SwitchTest, cancellingDuringPreparationEndsCancelledAndDuringTheFadeResumesTheOldVoice)
{
    attach();
    const auto start = vst3Preset ({ "RvlGain" });
    ASSERT_TRUE (runToEnd (request (start)));
    // The serial identifies the node. Finding the same one later shows that the old chain was
    // kept, not rebuilt with equal contents.
    const auto voice = engine->getVstHost().getChainNodes (voiceChain)[0]->serial;

    std::uint64_t cancelled = 0;
    // The hook reads the id by reference. It is assigned when request() returns, and preparation
    // starts only at the following advance, so the hook sees the real id and not 0.
    coordinator->setPreparationHook ([&]
                                     {
                                         coordinator->cancelRequest (cancelled);
                                     });
    cancelled = request (vst3Preset ({ "RvlParams" }));
    ASSERT_TRUE (runToEnd (cancelled));
    EXPECT_EQ (coordinator->getStatus().state, 9);
    EXPECT_EQ (statesOf (cancelled), (std::vector<int> { 1, 2, 9 }));
    // Clears the hook so that later preparations no longer send a cancel for the finished request.
    coordinator->setPreparationHook ({});

    const auto faded = request (builtInPreset (2));
    ASSERT_TRUE (runUntil (faded, 4));
    render(); // the fade out begins
    coordinator->cancelRequest (faded);
    ASSERT_TRUE (runToEnd (faded));
    const auto s = coordinator->getStatus();
    EXPECT_EQ (s.state, 9);
    EXPECT_EQ (s.message, "Prior graph restored after cancelled/superseded fade");
    // The 8 between the fade out and the end is the old voice fading back in. The request counts
    // as cancelled only when that is done.
    EXPECT_EQ (statesOf (faded), (std::vector<int> { 1, 2, 3, 4, 8, 9 }));
    EXPECT_EQ (s.activePresetId, start.id);
    EXPECT_EQ (mode(), 2);
    EXPECT_EQ (engine->getVstHost().getChainNodes (voiceChain)[0]->serial, voice);
    EXPECT_EQ (engine->getVocalFade().getPublishedGain(), 1.0f);
    EXPECT_TRUE (engine->isVocalPathReady());

    // The active preset's own request cannot be cancelled.
    coordinator->cancelRequest (s.activeRequestId);
    // The cancel above must leave no trace: the next switch has to run to completion from the
    // unchanged active preset.
    const auto again = request (builtInPreset (2));
    ASSERT_TRUE (runToEnd (again));
    EXPECT_EQ (coordinator->getStatus().state, 7);
}

// The same open editor gives a different end depending on when it is noticed: 10 during
// preparation, 11 at Ready, and 11 by way of 8 once the fade has started.
TEST_F (SwitchTest, anOpenVocalEditorRejectsTheSwitchAndOneOpenedDuringTheFadeResumesTheOldVoice)
{
    attach();
    const auto start = vst3Preset ({ "RvlWithEditor" });
    ASSERT_TRUE (runToEnd (request (start)));
    // This reference stays valid for the whole test because none of the three switches commits, so
    // the node that owns the instance remains active.
    auto& instance = *engine->getVstHost().getChainNodes (voiceChain)[0]->instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    // Open before the request: refused while preparing.
    editor.reset (instance.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const auto early = request (builtInPreset (2));
    ASSERT_TRUE (runToEnd (early));
    EXPECT_EQ (coordinator->getStatus().state, 10);
    EXPECT_EQ (coordinator->getStatus().message, "Close Vocal plugin editors before switching; current audio retained");
    // The editor must be closed before the next case, or that request would already be refused in
    // preparation and never reach Ready.
    editor.reset();

    // Opened while Ready: rejected before any fade.
    const auto ready = request (builtInPreset (2));
    ASSERT_TRUE (runUntil (ready, 3));
    editor.reset (instance.createEditorIfNeeded());
    ASSERT_TRUE (runToEnd (ready));
    EXPECT_EQ (coordinator->getStatus().state, 11);
    EXPECT_EQ (coordinator->getStatus().message, "Close Vocal plugin editors before switching; prior graph retained");
    EXPECT_EQ (statesOf (ready), (std::vector<int> { 1, 2, 3, 11 }));
    editor.reset();

    // Opened during the fade out: the old voice comes back and the switch ends Rejected.
    const auto fading = request (builtInPreset (2));
    ASSERT_TRUE (runUntil (fading, 4));
    render();
    editor.reset (instance.createEditorIfNeeded());
    ASSERT_TRUE (runToEnd (fading));
    EXPECT_EQ (coordinator->getStatus().state, 11);
    EXPECT_EQ (statesOf (fading), (std::vector<int> { 1, 2, 3, 4, 8, 11 }));
    EXPECT_EQ (lastMessageOf (fading), "Prior graph restored after cancelled/superseded fade");
    EXPECT_EQ (coordinator->getStatus().activePresetId, start.id);
    EXPECT_EQ (mode(), 2);
    EXPECT_EQ (engine->getVocalFade().getPublishedGain(), 1.0f);
    editor.reset();
}

TEST_F (SwitchTest, aNewerRequestOrAChainChangeDuringTheSwitchSupersedesItAndTheOldVoicePlaysOn)
{
    attach();
    ASSERT_TRUE (engine->goLive());
    const auto start = vst3Preset ({ "RvlGain" });
    ASSERT_TRUE (runToEnd (request (start)));
    auto& host = engine->getVstHost();
    const auto voice = host.getChainNodes (voiceChain)[0]->serial;

    // A newer request during the fade out: the old voice fades back in, then the newer one runs.
    const auto faded = request (builtInPreset (2));
    ASSERT_TRUE (runUntil (faded, 4));
    render();
    const auto newer = request (builtInPreset (1));
    // The faded request comes to its end first even though a newer one is waiting; the newer one
    // starts only after the old voice is back.
    ASSERT_TRUE (runToEnd (faded));
    EXPECT_EQ (coordinator->getStatus().state, 12);
    EXPECT_EQ (statesOf (faded), (std::vector<int> { 1, 2, 3, 4, 8, 12 }));
    EXPECT_EQ (lastMessageOf (faded), "Prior graph restored after cancelled/superseded fade");
    EXPECT_EQ (mode(), 2);
    EXPECT_EQ (host.getChainNodes (voiceChain)[0]->serial, voice);
    EXPECT_EQ (coordinator->getStatus().discardedCandidates, 0u) << "a built-in candidate holds no nodes";
    ASSERT_TRUE (runToEnd (newer));
    EXPECT_EQ (coordinator->getStatus().state, 7);
    EXPECT_EQ (statesOf (newer), liveStates);

    // A chain change after the candidate was built: superseded before any fade.
    const auto changed = request (vst3Preset ({ "RvlParams" }));
    ASSERT_TRUE (runUntil (changed, 3));
    // The effect goes into the Stream chain, not the voice chain. A plug-in change in either is
    // enough to make the prepared candidate out of date.
    ASSERT_TRUE (host.addEffect (streamChain, test::describeFixture ("RvlGain"), {}).wasOk());
    ASSERT_TRUE (runToEnd (changed));
    auto s = coordinator->getStatus();
    EXPECT_EQ (s.state, 12);
    EXPECT_EQ (s.message, "Request or plugin state changed before fade");
    EXPECT_EQ (statesOf (changed), (std::vector<int> { 1, 2, 3, 12 }));
    // The one built VST3 candidate. The superseded built-in request before it left this count at
    // zero.
    EXPECT_EQ (s.discardedCandidates, 1u);
    EXPECT_EQ (mode(), 1);

    // The same change during the fade out: resumed, superseded.
    const auto fading = request (vst3Preset ({ "RvlParams" }));
    ASSERT_TRUE (runUntil (fading, 4));
    render();
    ASSERT_TRUE (host.addEffect (streamChain, test::describeFixture ("RvlGain"), {}).wasOk());
    // A single advance with no block after it catches state 8 before the fade back in can finish.
    coordinator->advance();
    s = coordinator->getStatus();
    EXPECT_EQ (s.state, 8);
    EXPECT_EQ (s.message, "Request superseded/cancelled before commit");
    ASSERT_TRUE (runToEnd (fading));
    EXPECT_EQ (coordinator->getStatus().state, 12);
    EXPECT_EQ (mode(), 1);
    EXPECT_EQ (engine->getVocalFade().getPublishedGain(), 1.0f);
    EXPECT_EQ (coordinator->getStatus().activePresetId, coordinator->getActivePreset()->id);
}

/*  The test hooks stand for slow work inside preparation (plug-in loading, the memory
    query): while they run, other threads read the status and cancel without waiting, and
    the callback keeps rendering the old voice. */
TEST_F (SwitchTest, whilePreparationRunsNoLockBlocksOtherThreadsAndTheOldVoicePlays)
{
    attach();
    ASSERT_TRUE (engine->goLive());
    engine->setSyntheticToneLevel (0.5f);
    ASSERT_TRUE (runToEnd (request (vst3Preset ({ "RvlGain" }))));

    int calls = 0, blocked = 0, silent = 0;
    // Kept outside the hook: a reader stuck on a lock the hook's caller holds must not be
    // joined inside the hook.
    std::deque<std::future<void>> threads;
    // A deque keeps references to its elements valid when more are appended, so a render thread
    // that is still running can go on writing to its block while later calls add new ones.
    std::deque<std::vector<float>> blocks;
    // Called on the message thread from inside the preparation. It starts two threads, one reading
    // and cancelling and one rendering, and counts a timeout of either as blocked.
    const auto fromOtherThreads = [&]
    {
        ++calls;
        threads.push_back (std::async (std::launch::async, [&]
                                       {
                                           (void)coordinator->getStatus();
                                           (void)coordinator->getHistory();
                                           (void)coordinator->getActivePreset();
                                           // Requests are numbered from 1, so 0 matches none: the
                                           // cancel path is exercised without ending the switch
                                           // under test.
                                           coordinator->cancelRequest (0);
                                       }));
        auto& readers = threads.back();
        // Both channels share one vector: samples 0 to 255 are the left, 256 to 511 the right.
        blocks.emplace_back (512);
        auto* out = blocks.back().data();
        // The pointer is captured by value because the local variable is gone once the hook
        // returns, possibly before the thread has finished.
        threads.push_back (std::async (std::launch::async, [&, out]
                                       {
                                           renderFixtureBlock (*engine, out, out + 256);
                                       }));
        auto& audio = threads.back();
        // The waits are bounded so that a lock held by the caller shows up as a count and not as a
        // deadlock. The early return also keeps the peak search from reading samples the thread
        // may still be writing.
        if (readers.wait_for (std::chrono::seconds (1)) != std::future_status::ready
            || audio.wait_for (std::chrono::seconds (1)) != std::future_status::ready)
        {
            ++blocked;
            return;
        }
        float peak = 0.0f;
        for (int i = 0; i < 512; ++i)
            peak = std::max (peak, std::abs (out[i]));
        // Only a block in which all 512 samples are exactly zero counts as silent. The tone level
        // set above gives the old voice something to play.
        if (peak == 0.0f)
            ++silent;
    };
    coordinator->setPreparationHook (fromOtherThreads);
    int probes = 0;
    coordinator->setMemoryProbe ([&]
                                 {
                                     // The first call comes from requestSwitch itself, outside the
                                     // preparation that is being tested.
                                     if (++probes > 1) // not at request time: that is this thread
                                         fromOtherThreads();
                                     return true;
                                 });

    const auto id = request (vst3Preset ({ "RvlGain", "RvlParams" }));
    ASSERT_TRUE (runToEnd (id));
    EXPECT_EQ (coordinator->getStatus().state, 7) << coordinator->getStatus().message;
    EXPECT_GE (calls, 4) << "the hook, the probes of preparation and those between plug-ins";
    EXPECT_EQ (blocked, 0);
    EXPECT_EQ (silent, 0) << "the old voice plays while the new one is built";
    coordinator->setMemoryProbe ([]
                                 {
                                     return true;
                                 });
    // Hook and probe refer to locals of this test, so both are replaced before those go out of
    // scope.
    coordinator->setPreparationHook ({});
    // Destroying a future from std::async waits for its thread. This must happen while the blocks
    // those threads write to still exist.
    threads.clear();
}

// The commit is the dividing line: stopped before it, the prior graph stays; stopped after it, the
// new one stays. The request ends as 9 in both cases and the microphone is held.
TEST_F (SwitchTest, stoppingTheDeviceDuringASwitchCancelsItWithTheDeviceText)
{
    const struct
    {
        const char* name;
        int stopIn;
        const char* text;
    } cases[] = {
        { "ready", 3, "Device epoch changed before commit; prior graph retained" },
        { "fading out", 4, "Device epoch changed before commit; prior graph retained" },
        { "fading in", 6, "Device changed after commit; committed graph retained safely" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new engine for each case, so neither the stop nor the active preset of the previous
        // one carries over.
        SetUp();
        attach();
        const auto id = request (vst3Preset ({ "RvlGain" }));
        ASSERT_TRUE (runUntil (id, c.stopIn));
        engine->stopAudio();
        // One advance must be enough to notice the stop; no block is rendered and no deadline has
        // to pass.
        coordinator->advance();
        const auto s = coordinator->getStatus();
        EXPECT_EQ (s.state, 9);
        EXPECT_EQ (s.message, c.text);
        EXPECT_FALSE (coordinator->isBusy());
        EXPECT_EQ (engine->getMicrophoneState(), 2);
    }
}

// Here the stop happens on the message thread, inside the preparation. The coordinator has to
// notice it when the hook returns, before it builds a plug-in.
TEST_F (SwitchTest, stoppingTheDeviceWhileTheCandidateIsBuiltDiscardsItAndKeepsTheMicrophoneHeld)
{
    attach();
    const auto start = vst3Preset ({ "RvlGain" });
    ASSERT_TRUE (runToEnd (request (start)));
    const auto voice = engine->getVstHost().getChainNodes (voiceChain)[0]->serial;
    const auto prepared = coordinator->getStatus().preparedCandidates;

    bool stopped = false;
    coordinator->setPreparationHook ([&]
                                     {
                                         if (! stopped)
                                             engine->stopAudio();
                                         stopped = true;
                                     });
    const auto id = request (vst3Preset ({ "RvlParams" }));
    // Preparation runs inside this one call, so the stop, the discard and the end of the request
    // are all visible when it returns.
    coordinator->advance();
    ASSERT_TRUE (stopped);
    const auto s = coordinator->getStatus();
    EXPECT_EQ (s.requestId, id);
    EXPECT_EQ (s.state, 9);
    EXPECT_EQ (s.message, "Candidate discarded before publication");
    EXPECT_EQ (statesOf (id), (std::vector<int> { 1, 2, 9 }));
    EXPECT_FALSE (coordinator->isBusy());
    EXPECT_EQ (s.preparedCandidates, prepared) << "no plug-in was built after the stop";
    EXPECT_EQ (s.activePresetId, start.id);
    EXPECT_EQ (engine->getVstHost().getChainNodes (voiceChain)[0]->serial, voice);
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    // A further step must not pick the cancelled request up again.
    coordinator->advance();
    EXPECT_EQ (coordinator->getStatus().state, 9) << "nothing more happens to it";
}

/*  The hook stands for a driver that stops the device from its own thread while the
    candidate is built: that stop must not wait for a lock the coordinator holds, and the
    switch must end without touching the running graph. */
TEST_F (SwitchTest, aStopOnAnotherThreadDuringPreparationIsNotBlockedAndCancelsTheSwitch)
{
    attach();
    const auto start = vst3Preset ({ "RvlGain" });
    ASSERT_TRUE (runToEnd (request (start)));
    // Taken after the first switch has completed. An equal value at the end shows that the
    // cancelled switch published no mode change.
    const auto generation = engine->getVocalProcessingMode().generation;
    const auto voice = engine->getVstHost().getChainNodes (voiceChain)[0]->serial;

    bool stoppedInTime = false;
    // Declared outside the hook because the destructor of this future waits for the thread.
    // Inside, a stop stuck on the coordinator's lock would hang the hook instead of failing the
    // check.
    std::future<void> stop;
    coordinator->setPreparationHook ([&]
                                     {
                                         stop = std::async (std::launch::async, [&]
                                                            {
                                                                engine->stopAudio();
                                                            });
                                         // The bounded wait lets the hook return even when the
                                         // stop is stuck, so the preparation can release what it
                                         // holds and the test can report the failure.
                                         stoppedInTime = stop.wait_for (std::chrono::seconds (2)) == std::future_status::ready;
                                     });
    const auto id = request (vst3Preset ({ "RvlParams" }));
    coordinator->advance();
    coordinator->setPreparationHook ({});
    // The stop has to be complete before the engine state is read below, even if it missed its
    // time limit.
    stop.wait();

    EXPECT_TRUE (stoppedInTime) << "the stop waited for the switch's preparation";
    const auto s = coordinator->getStatus();
    EXPECT_EQ (s.requestId, id);
    EXPECT_EQ (s.state, 9);
    EXPECT_EQ (s.message, "Candidate discarded before publication");
    EXPECT_TRUE (engine->isStopped());
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    EXPECT_EQ (engine->getVocalProcessingMode().generation, generation);
    EXPECT_EQ (s.activePresetId, start.id);
    EXPECT_EQ (engine->getVstHost().getChainNodes (voiceChain)[0]->serial, voice);
}

// A request refused on the spot gets an id and a single history entry, but it leaves the status as
// it was and nothing for advance to work on.
TEST_F (SwitchTest, refusalsAtRequestTimeAreOnlyInTheHistory)
{
    attach();
    coordinator->setMemoryProbe ([]
                                 {
                                     return false;
                                 });
    std::uint64_t id = 0;
    const auto low = coordinator->requestSwitch (builtInPreset (1), id);
    EXPECT_EQ (low.getErrorMessage(), "Vocal switch rejected: available memory below 1536 MiB/resource probe unavailable");
    EXPECT_EQ (id, 1u);
    EXPECT_EQ (statesOf (id), (std::vector<int> { 11 }));
    EXPECT_FALSE (coordinator->isBusy());
    // Still the initial status: the refused id is not shown here, only in the history.
    EXPECT_EQ (coordinator->getStatus().state, 0);
    EXPECT_EQ (coordinator->getStatus().requestId, 0u);

    coordinator->setMemoryProbe ([]
                                 {
                                     return true;
                                 });
    auto invalid = builtInPreset (1);
    // Any text that is not a UUID fails validation. The history entry then carries the same text
    // as the returned error.
    invalid.id = "not-a-uuid";
    const auto bad = coordinator->requestSwitch (invalid, id);
    EXPECT_TRUE (bad.failed());
    EXPECT_EQ (statesOf (id), (std::vector<int> { 11 }));
    EXPECT_EQ (lastMessageOf (id), bad.getErrorMessage());
    EXPECT_FALSE (coordinator->isBusy());
}

// Exceptions thrown in the preparation must not escape from advance; they end the request as 10
// with their text. Of the 600 characters, 512 remain in both the status and the history.
TEST_F (SwitchTest, aLongFailureTextIsKeptAsItsFirst512Characters)
{
    attach();
    const std::string text (600, 'x');
    coordinator->setPreparationHook ([&]
                                     {
                                         throw std::runtime_error (text);
                                     });
    const auto id = request (builtInPreset (1));
    ASSERT_TRUE (runToEnd (id));
    const auto s = coordinator->getStatus();
    EXPECT_EQ (s.state, 10);
    EXPECT_EQ (s.message.length(), 512);
    EXPECT_EQ (lastMessageOf (id), juce::String (text).substring (0, 512));

    coordinator->setPreparationHook ([]
                                     {
                                         // An int carries no text of its own, so a fixed message
                                         // stands in for it.
                                         throw 7;
                                     });
    const auto bare = request (builtInPreset (1));
    ASSERT_TRUE (runToEnd (bare));
    EXPECT_EQ (coordinator->getStatus().message, "Vendor preparation failed");
}

TEST_F (SwitchTest, aMissedAcknowledgementTimesOutAndResumesTheOldVoiceWithoutFreeingIt)
{
    attach();
    const auto id = request (vst3Preset ({ "RvlGain" }));
    ASSERT_TRUE (runUntil (id, 4));
    // No callback comes: the fade-out is never acknowledged.
    test::pumpUntil ([&]
                     {
                         // This test runs on the real clock. The 2600 ms limit leaves 600 ms
                         // beyond the 2000 ms allowed for a fade-out acknowledgement.
                         coordinator->advance();
                         return coordinator->getStatus().state == 8;
                     },
                     2600);
    EXPECT_EQ (coordinator->getStatus().state, 8);
    EXPECT_EQ (coordinator->getStatus().message, "Voice acknowledgement/control unavailable; old graph not retired");
    // The candidate is given up as soon as the wait ends, before the old voice has finished fading
    // back in.
    EXPECT_EQ (coordinator->getStatus().discardedCandidates, 1u);
    // This renders blocks again, so the resume is acknowledged. The request still ends as Failed
    // and not Completed, since the voice it asked for was not installed.
    ASSERT_TRUE (runToEnd (id));
    EXPECT_EQ (coordinator->getStatus().state, 10);
    EXPECT_EQ (coordinator->getStatus().message, "Prior graph restored after cancelled/superseded fade");
    EXPECT_EQ (mode(), 0) << "the old voice plays on";
    EXPECT_TRUE (engine->getVstHost().getChainNodes (voiceChain).empty());
}

/*  Every wait of a switch ends at its own deadline, measured from the start of its phase:
    250 ms for a stopped commit that cannot take the locks, 2000 ms for each acknowledgement
    the audio callback never gives (no block is rendered once the phase is reached). The
    coordinator's clock is the test's: a loaded machine delays the ticks that look, not the
    deadline they judge, so the wait is checked just before and just after it. */
TEST_F (SwitchTest, everyWaitEndsAtItsDeadlineWithItsText)
{
    // The waitIn field is the state whose wait is tested. An endState of 8 for the fade out is not
    // a final state: that timeout starts the resume, which has a deadline of its own in the last
    // row.
    const struct
    {
        const char* name;
        int waitIn;
        bool live, cancel, engineBusy;
        double deadlineMs;
        int endState;
        const char* text;
    } cases[] = {
        { "preparation", 2, true, false, true, 250.0, 10, "Device lifecycle busy; prior graph retained" },
        { "stopped commit", 3, false, false, false, 250.0, 11, "Stopped lifecycle unavailable" },
        { "fade out", 4, true, false, false, 2000.0, 8, "Voice acknowledgement/control unavailable; old graph not retired" },
        { "fade in", 6, true, false, false, 2000.0, 10, "Fade-in acknowledgement unavailable; no success claimed" },
        { "resume", 8, true, true, false, 2000.0, 10, "Resume acknowledgement unavailable; no graph freed by timeout" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetUp();
        double nowMs = 1000.0;
        // The clock stands still at 1000 until the phase is reached, so that phase starts at 1000
        // and the offsets below are times since its start.
        coordinator->setClock ([&nowMs]
                               {
                                   return nowMs;
                               });
        if (c.live)
        {
            attach();
            ASSERT_TRUE (engine->goLive());
        }

        // A stopped commit finds the chain mutex held by another thread (a chain change), a
        // preparation the engine's (a device change).
        std::promise<void> locked, release;
        // A std::mutex must be unlocked by the thread that locked it, so this thread keeps the
        // lock and sleeps until it is released. At most one of the two branches below starts it,
        // as no row is both stopped and engine-busy.
        std::thread holder;
        if (! c.live)
            holder = std::thread ([&]
                                  {
                                      const std::lock_guard<std::mutex> lock (engine->getVstHost().getChainMutex());
                                      locked.set_value();
                                      release.get_future().wait();
                                  });
        if (c.engineBusy)
            holder = std::thread ([&]
                                  {
                                      const auto lock = EngineFixtureAccess::tryHoldLifecycle (*engine);
                                      locked.set_value();
                                      release.get_future().wait();
                                  });
        // Waits until the lock is really held; otherwise the request could get through before the
        // other thread takes it.
        if (holder.joinable())
            locked.get_future().wait();
        const auto modeBefore = mode();
        const auto id = request (builtInPreset (2));
        // State 8 cannot be reached by waiting alone, so the resume case stops at the fade out and
        // cancels from there.
        ASSERT_TRUE (runUntil (id, c.cancel ? 4 : c.waitIn));
        if (c.cancel)
        {
            coordinator->cancelRequest (id);
            coordinator->advance();
            ASSERT_EQ (coordinator->getStatus().state, 8);
        }

        // Many ticks up to the deadline itself leave the wait as it is; the first after it ends it.
        for (const double at : { 0.0, c.deadlineMs / 2.0, c.deadlineMs - 1.0, c.deadlineMs })
        {
            nowMs = 1000.0 + at;
            // Five ticks at one clock value show that the number of ticks plays no part. For a 250
            // ms wait the clock stands at 1000, 1125, 1249 and 1250, and at each of them the wait
            // goes on.
            for (int tick = 0; tick < 5; ++tick)
                coordinator->advance();
            EXPECT_EQ (coordinator->getStatus().state, c.waitIn) << "not before the deadline: " << at << " ms";
        }
        // One millisecond past the deadline, 1251 in the same example, a single tick must end the
        // wait.
        nowMs = 1000.0 + c.deadlineMs + 1.0;
        coordinator->advance();
        if (holder.joinable())
        {
            // Released only after that tick, so the switch had no chance to obtain the lock within
            // its time.
            release.set_value();
            holder.join();
        }

        const auto s = coordinator->getStatus();
        EXPECT_EQ (s.state, c.endState) << "at the first tick after it";
        EXPECT_EQ (s.message, c.text);
        EXPECT_EQ (engine->getMicrophoneState(), c.live ? 0 : 2) << "a stopped engine keeps the microphone held";
        if (c.engineBusy)
        {
            EXPECT_EQ (statesOf (id), (std::vector<int> { 1, 2, 10 })) << "refused before anything was prepared";
            EXPECT_EQ (mode(), modeBefore) << "the old voice stays";
        }
    }
}

// The counterpart of the preparation deadline: a lock that is freed in time only delays the switch
// and leaves no trace in its history.
TEST_F (SwitchTest, aPreparationThatMeetsTheEngineMutexTakenForAMomentGoesOnOnceItIsFree)
{
    // The configuration worker's runtime report takes the engine mutex every 100 ms; a
    // user's switch that meets it must not fail for that.
    attach();
    ASSERT_TRUE (engine->goLive());
    ASSERT_TRUE (runToEnd (request (vst3Preset ({ "RvlGain" }))));

    std::promise<void> locked;
    std::thread holder ([&]
                        {
                            const auto lock = EngineFixtureAccess::tryHoldLifecycle (*engine);
                            locked.set_value();
                            // 120 ms is well under the 250 ms a preparation waits for the engine,
                            // so the lock is free before the deadline.
                            std::this_thread::sleep_for (std::chrono::milliseconds (120));
                        });
    locked.get_future().wait();
    const auto id = request (builtInPreset (2));
    coordinator->advance();
    EXPECT_EQ (coordinator->getStatus().state, 2) << "waits in preparation while the mutex is taken";
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      // The wait is in real time, because the holder sleeps in
                                      // real time. The end condition is the one runToEnd uses.
                                      coordinator->advance();
                                      render();
                                      const auto s = coordinator->getStatus();
                                      return s.requestId == id && s.state >= 7 && s.state != 8;
                                  },
                                  3000));
    holder.join();
    EXPECT_EQ (coordinator->getStatus().state, 7) << coordinator->getStatus().message;
    // Each state appears once: the ticks spent waiting in preparation add no entries.
    EXPECT_EQ (statesOf (id), liveStates);
    EXPECT_EQ (mode(), 1);
}

// The plug-in throws when it is rendered, which first happens for the voice after the commit.
// There is no old voice to return to then, so the request fails and the voice stays silent.
TEST_F (SwitchTest, aCommittedPluginThatFaultsEndsTheSwitchFailedAndKeepsTheVoiceSilent)
{
    attach();
    ASSERT_TRUE (engine->goLive());
    const auto id = request (vst3Preset ({ "RvlThrowing" }));
    ASSERT_TRUE (runToEnd (id));
    auto s = coordinator->getStatus();
    EXPECT_EQ (s.state, 10);
    EXPECT_EQ (s.message, "Committed Vocal plugin faulted; voice held silent, Stream remains live");
    // The fault word holds the id of the request whose chain faulted, and 0 means no fault.
    EXPECT_EQ (engine->getVocalFade().getFaultWord(), id);
    EXPECT_FALSE (engine->isVocalPathReady());
    EXPECT_EQ (engine->getMicrophoneState(), 2);

    // With no request running, advance still reports the fault of the active voice in the status,
    // but adds no history entry.
    coordinator->advance();
    s = coordinator->getStatus();
    EXPECT_EQ (s.state, 10);
    EXPECT_EQ (s.message, "Active Vocal faulted; voice held silent; Stream remains live");
    EXPECT_EQ (statesOf (id).back(), 10) << "no history entry for the idle report";

    // A switch away clears the fault.
    const auto away = request (builtInPreset (1));
    ASSERT_TRUE (runToEnd (away));
    EXPECT_EQ (coordinator->getStatus().state, 7);
    EXPECT_EQ (engine->getVocalFade().getFaultWord(), 0u);
}

TEST_F (SwitchTest, aVoiceFaultThatSilencesTheVoiceBeforeAnyRenderMetItStillHoldsTheMicrophone)
{
    // A chain change publishes the fault (as it republishes one that a heavy-plugin worker met)
    // while the user's mute keeps the render away from the chain: only the fade step sees it.
    attach();
    ASSERT_TRUE (engine->goLive());
    ASSERT_TRUE (runToEnd (request (vst3Preset ({ "RvlGain" }))));
    auto& host = engine->getVstHost();
    // The number of process calls shows whether a render reached the effect, which the silent
    // output of a muted voice could not tell.
    const auto gainCalls = host.getChainNodes (voiceChain)[0]->processCount.load();
    ASSERT_GT (gainCalls, 0u) << "the effect rendered while live";
    engine->setUserMuted();
    // Enough blocks for the mute to fade out. The count is then compared across one more block, to
    // show that the chain is no longer called.
    for (int i = 0; i < 8; ++i)
        render();
    const auto mutedCalls = host.getChainNodes (voiceChain)[0]->processCount.load();
    render();
    ASSERT_EQ (host.getChainNodes (voiceChain)[0]->processCount.load(), mutedCalls) << "the faded-out voice no longer renders the chain";
    ASSERT_EQ (engine->getStatus() & statusFault, 0u);
    audioAllocations = 0; // the fixture effect allocates in its own process calls

    // The flag is set inside a chain change so that the change publishes it. The muted render does
    // not call the effect and so could not discover the fault there.
    ASSERT_TRUE (host.runChainChange ([&host]
                                      {
                                          host.getChainNodes (voiceChain)[0]->faulted.store (true);
                                          return juce::Result::ok();
                                      },
                                      false, 0)
                     .wasOk());
    // One block is enough to raise both the fault word and the status bit, and it is the only
    // block in the allocation count checked below.
    render();
    EXPECT_NE (engine->getVocalFade().getFaultWord(), 0u) << "the fade step silenced the voice";
    const auto word = engine->getStatus();
    EXPECT_NE (word & statusFault, 0u) << "the fault hold comes with the silence";
    EXPECT_NE (word & statusUserMuted, 0u) << "and the user's mute stays as it was";
    EXPECT_FALSE (engine->goLive()) << "no unmute past the faulted voice";
    EXPECT_EQ (audioAllocations, 0u);
}

// Adopting replaces whatever is under way, here a request in its fade out, without running a
// switch of its own.
TEST_F (SwitchTest, adoptingAPresetResetsRequestsStatusAndFadeWords)
{
    attach();
    const auto id = request (builtInPreset (2));
    ASSERT_TRUE (runUntil (id, 4));
    // A VST3 preset with no rows is a valid active preset.
    const auto preset = std::make_shared<const UnifiedVocalPreset> (vst3Preset ({}));
    coordinator->adoptActivePreset (preset);
    const auto s = coordinator->getStatus();
    EXPECT_EQ (s.state, 7);
    // Adopting takes a new id itself, so the interrupted request is older than the active one and
    // cannot take over again.
    EXPECT_GT (s.requestId, id);
    EXPECT_EQ (s.activeRequestId, s.requestId);
    EXPECT_EQ (s.activePresetId, preset->id);
    EXPECT_EQ (s.discardedCandidates, 0u) << "counters start again";
    EXPECT_FALSE (coordinator->isBusy());
    EXPECT_EQ (engine->getVocalFade().getPublishedGain(), 1.0f);
    // The fade out was under way, so the gate and the gain both have to be put back; otherwise the
    // adopted voice would stay muted.
    EXPECT_FALSE (isGateClosed (engine->getVocalGate()));
    coordinator->advance();
    EXPECT_EQ (coordinator->getStatus().state, 7) << "nothing left to work on";

    // A null preset is allowed and leaves no active preset or request.
    coordinator->adoptActivePreset (nullptr);
    EXPECT_EQ (coordinator->getStatus().state, 0);
    EXPECT_EQ (coordinator->getStatus().activeRequestId, 0u);
    EXPECT_EQ (coordinator->getActivePreset(), nullptr);
}

// Name and revision can change without a switch as long as the payload kind matches the active
// mode. A mismatch is refused, and so is an update while a request is waiting.
TEST_F (SwitchTest, metadataOfTheActivePresetIsUpdatedOnlyForItsOwnModeAndWhenIdle)
{
    attach();
    auto preset = builtInPreset (2);
    ASSERT_TRUE (runToEnd (request (preset)));
    auto renamed = preset;
    renamed.name = "Renamed";
    renamed.revision = 5;
    ASSERT_TRUE (coordinator->updateActivePresetMetadata (renamed).wasOk());
    EXPECT_EQ (coordinator->getActivePreset()->name, "Renamed");
    EXPECT_EQ (coordinator->getStatus().activeRevision, 5u);

    EXPECT_EQ (coordinator->updateActivePresetMetadata (vst3Preset ({})).getErrorMessage(), "Preset mode mismatch");
    std::uint64_t id = 0;
    // Accepted but not yet advanced: a waiting request already counts as busy.
    ASSERT_TRUE (coordinator->requestSwitch (builtInPreset (3), id).wasOk());
    EXPECT_EQ (coordinator->updateActivePresetMetadata (renamed).getErrorMessage(), "Preset metadata busy");
    juce::Result offThread = juce::Result::ok();
    std::thread ([&]
                 {
                     offThread = coordinator->updateActivePresetMetadata (renamed);
                 })
        .join();
    EXPECT_EQ (offThread.getErrorMessage(), "Preset metadata busy");
}

// Each refused request leaves one entry, so no advance is needed to fill the history. Of 130
// entries the first two drop out, which leaves ids 3 to 130, oldest first.
TEST_F (SwitchTest, theHistoryKeepsThe128NewestEntries)
{
    coordinator->setMemoryProbe ([]
                                 {
                                     return false;
                                 });
    std::uint64_t id = 0;
    for (int i = 0; i < 130; ++i)
        coordinator->requestSwitch (builtInPreset (1), id);
    const auto history = coordinator->getHistory();
    ASSERT_EQ (history.size(), 128u);
    EXPECT_EQ (history.front().requestId, 3u);
    EXPECT_EQ (history.back().requestId, 130u);
}

// The position in the array is the state code, so this is also the key to the numbers used in the
// tests above.
TEST (VocalSwitchStateNames, everyCodeHasItsTextAndLargerCodesAreSuperseded)
{
    const char* expected[] = { "Idle", "Requested", "Preparing", "Ready", "Fading Out", "Committing", "Fading In",
                               "Completed", "Resuming", "Cancelled", "Failed", "Rejected", "Superseded" };
    for (int code = 0; code <= 12; ++code)
        EXPECT_STREQ (getVocalSwitchStateName (code), expected[code]);
    EXPECT_STREQ (getVocalSwitchStateName (13), "Superseded");
    EXPECT_STREQ (getVocalSwitchStateName (1000), "Superseded");
}
} // namespace rvl
