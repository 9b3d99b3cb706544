/*
 * Tests choosing a preset or a mode against a real store, engine and coordinator. A selection only
 * files a request with the coordinator; polling and rendered blocks then carry it forward, and the
 * session takes the new content when the request ends in state 7. Any other ending, such as 10 for
 * a failed preparation or 12 for a replaced request, must leave the session alone. Most tests
 * therefore compare the session before and after, and look up the request in the coordinator's
 * history.
 */
#include "engine/AudioEngine.h"
#include "engine/VocalPresetSwitch.h"
#include "engine/VocalSwitchCoordinator.h"
#include "engine/tests/VocalSwitchTestSupport.h"
#include "selfcheck/PresetUiDevice.h"
#include "storage/PayloadCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rvl
{
namespace
{
// Members are destroyed in reverse order, so presetSwitch goes before the session, engine and
// store it was built from, and gui outlives them all. Keep that order when adding members.
struct PresetSwitchTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    juce::File root = juce::File (folder.path()).getChildFile ("data");
    juce::File lockFolder = juce::File (folder.path()).getChildFile ("run");
    std::unique_ptr<VocalPresetStore> store;
    std::unique_ptr<AudioEngine> engine;
    // Points into the engine and does not own it, so SetUp() fetches it again each time it builds
    // a new engine.
    VocalSwitchCoordinator* coordinator = nullptr;
    UnifiedVocalPreset presetA, presetB;
    std::unique_ptr<VocalPresetSession> session;
    std::unique_ptr<VocalPresetSwitch> presetSwitch;
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);

    void SetUp() override
    {
        lockFolder.createDirectory();
        store = std::make_unique<VocalPresetStore> (root, lockFolder);
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        coordinator = &engine->getVocalSwitchCoordinator();
        // A fixed answer keeps the tests independent of the memory free on the machine; a probe
        // that returns false makes the coordinator refuse the request.
        coordinator->setMemoryProbe ([]
                                     {
                                         return true;
                                     });
        ASSERT_TRUE (attachPresetUiDevice (*engine));

        presetA = storedCopy (test::builtInPreset (1), "A");
        presetB = storedCopy (test::builtInPreset (3), "B");
        // The coordinator and the session both start from preset A, so a later difference between
        // them comes from the test itself.
        coordinator->adoptActivePreset (std::make_shared<const UnifiedVocalPreset> (presetA));
        session = std::make_unique<VocalPresetSession> (presetA, false);
        presetSwitch = std::make_unique<VocalPresetSwitch> (*coordinator, *store, *session);
    }

    // Presets are selected by id from the store, so they have to be written there first. The draft
    // goes in as revision 0 and the stored copy comes back as revision 1.
    UnifiedVocalPreset storedCopy (UnifiedVocalPreset draft, const juce::String& name)
    {
        draft.name = name;
        draft.revision = 0;
        UnifiedVocalPreset out;
        const auto r = store->createPreset (draft, out);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return out;
    }

    /** Polls, one block per tick, until no request is in flight. */
    bool pollToEnd (int maxTicks = 200)
    {
        // A pending id of 0 means nothing is in flight, so without a request the loop is skipped
        // and the result is true. Callers therefore also check the state or the session. The tick
        // limit turns a stuck switch into a false result instead of a hang.
        for (int tick = 0; tick < maxTicks && presetSwitch->getPendingRequestId() != 0; ++tick)
        {
            presetSwitch->poll();
            // Polling alone is not enough, since the voice fades advance only with rendered
            // frames.
            renderFixtureBlock (*engine, left.data(), right.data());
        }
        return presetSwitch->getPendingRequestId() == 0;
    }

    /** The session as the user sees it, to compare before and after. */
    struct Seen
    {
        juce::String id;
        std::uint64_t revision, changeCounter;
        bool edited, builtIn;
        VocalProcessingPayload payload, inactive;

        bool operator== (const Seen& o) const
        {
            return id == o.id && revision == o.revision && changeCounter == o.changeCounter && edited == o.edited
                   && builtIn == o.builtIn && payloadsMatch (payload, o.payload) && payloadsMatch (inactive, o.inactive);
        }
    };
    Seen seen() const
    {
        // Filled by position, so the order must follow the members of Seen. Swapping the two bools
        // or the two payloads would still compile.
        return { session->working.id, session->working.revision, session->changeCounter, session->isEdited(),
                 session->working.payload.isBuiltIn(), session->working.payload, session->inactivePayload };
    }

    void editSession() { ASSERT_TRUE (session->setPayload (test::builtInPreset (4).payload).wasOk()); }
};
} // namespace

TEST_F (PresetSwitchTest, aSelectedPresetReplacesTheSessionOnlyOnceTheSwitchCompleted)
{
    // Starts as true to prove that the call clears it; the test for unsaved edits starts from
    // false for the opposite reason.
    bool needsDecision = true;
    ASSERT_TRUE (presetSwitch->selectPreset (presetB.id, 0, needsDecision).wasOk());
    EXPECT_FALSE (needsDecision);
    EXPECT_NE (presetSwitch->getPendingRequestId(), 0u);
    EXPECT_EQ (session->working.id, presetA.id) << "the old preset shows until the switch completes";
    ASSERT_TRUE (pollToEnd());
    EXPECT_EQ (coordinator->getStatus().state, 7);
    EXPECT_EQ (session->working.id, presetB.id);
    EXPECT_EQ (session->saved.id, presetB.id);
    EXPECT_FALSE (session->isEdited());
    EXPECT_EQ (session->changeCounter, 0u);
    EXPECT_TRUE (session->inactivePayload.isVst3()) << "the other kind";
}

TEST_F (PresetSwitchTest, unsavedEditsNeedADecisionAndSaveSavesFirst)
{
    editSession();
    const auto before = seen();
    const auto historyBefore = coordinator->getHistory().size();
    bool needsDecision = false;
    // The second argument is the user's decision: 0 is none yet, 1 saves, 3 cancels and 4 is out
    // of range. With unsaved edits, 0 comes back as a failure with needsDecision set, so the
    // caller can ask and call again.
    const auto asked = presetSwitch->selectPreset (presetB.id, 0, needsDecision);
    EXPECT_EQ (asked.getErrorMessage(), "Unsaved preset needs Save / Discard / Cancel");
    EXPECT_TRUE (needsDecision);
    EXPECT_EQ (coordinator->getHistory().size(), historyBefore) << "no request";
    EXPECT_TRUE (seen() == before);
    EXPECT_EQ (presetSwitch->selectPreset (presetB.id, 3, needsDecision).getErrorMessage(), "Selection cancelled");
    EXPECT_EQ (presetSwitch->selectPreset (presetB.id, 4, needsDecision).getErrorMessage(), "Invalid unsaved-preset decision");
    EXPECT_TRUE (seen() == before);

    // A failed save prevents the switch and keeps the session edited.
    session->snapshotPending = true;
    EXPECT_TRUE (presetSwitch->selectPreset (presetB.id, 1, needsDecision).failed());
    EXPECT_EQ (presetSwitch->getPendingRequestId(), 0u);
    EXPECT_TRUE (session->isEdited());
    session->snapshotPending = false;

    ASSERT_TRUE (presetSwitch->selectPreset (presetB.id, 1, needsDecision).wasOk());
    UnifiedVocalPreset reread;
    ASSERT_TRUE (store->loadUserPreset (presetA.id, reread).wasOk());
    // Preset A was stored as revision 1 by SetUp(), and saving the edit raises it to 2.
    EXPECT_EQ (reread.revision, 2u) << "saved before the switch";
    ASSERT_TRUE (pollToEnd());
    EXPECT_EQ (session->working.id, presetB.id);
}

TEST_F (PresetSwitchTest, saveChosenForANeverSavedPresetStoresItThenSwitches)
{
    auto draft = test::builtInPreset (2);
    // Revision 0 marks a preset that was never stored, so saving has to create it under its own
    // id. The session is then assigned in place because presetSwitch was built on that very
    // object.
    draft.revision = 0;
    *session = VocalPresetSession (draft, false);
    bool needsDecision = false;
    ASSERT_TRUE (presetSwitch->selectPreset (presetB.id, 1, needsDecision).wasOk());
    UnifiedVocalPreset created;
    EXPECT_TRUE (store->loadUserPreset (draft.id, created).wasOk()) << "the draft was stored";
    EXPECT_EQ (created.revision, 1u);
    ASSERT_TRUE (pollToEnd());
    EXPECT_EQ (session->working.id, presetB.id);
}

TEST_F (PresetSwitchTest, theOtherModeSwitchesThroughTheCoordinatorAndTheSameModeRequestsNothing)
{
    const auto historyBefore = coordinator->getHistory().size();
    // The session is already built-in, so even the payload of a different built-in preset files no
    // request and adds no history entry.
    ASSERT_TRUE (presetSwitch->selectMode (test::builtInPreset (2).payload).wasOk());
    EXPECT_EQ (presetSwitch->getPendingRequestId(), 0u);
    EXPECT_EQ (coordinator->getHistory().size(), historyBefore);

    const auto vst3 = test::vst3Preset ({ "RvlGain" }).payload;
    ASSERT_TRUE (presetSwitch->selectMode (vst3).wasOk());
    // The session still shows built-in mode here, so this would be a no-op if the pending request
    // were not checked before the mode.
    EXPECT_EQ (presetSwitch->selectMode (test::builtInPreset (2).payload).getErrorMessage(), "Wait for the current vocal switch");
    ASSERT_TRUE (pollToEnd());
    EXPECT_EQ (coordinator->getStatus().state, 7);
    EXPECT_EQ (engine->getVocalProcessor().getModeStatus().mode, 2);
    EXPECT_TRUE (session->working.payload.isVst3());
    // A mode change swaps the payload but keeps the preset's identity; the payload of A moves to
    // the inactive slot.
    EXPECT_EQ (session->working.id, presetA.id);
    EXPECT_TRUE (session->inactivePayload.isBuiltIn());
    EXPECT_TRUE (payloadsMatch (session->inactivePayload, presetA.payload)) << "kept for switching back";
    EXPECT_EQ (engine->getVstHost().getChainNodes (voiceChain).size(), 1u);
}

TEST_F (PresetSwitchTest, aSwitchThatDoesNotCompleteLeavesTheSessionExactlyAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange; // after the selection
        int endState;
    };
    const Case cases[] = {
        { "edited while preparing", [this]
          {
              coordinator->setPreparationHook ([this]
                                               {
                                                   // The edit lands after the selection passed its
                                                   // check for unsaved changes. Completing the switch
                                                   // would throw the edit away, so the request has to
                                                   // end in 12.
                                                   editSession();
                                               });
          },
          12 },
        { "failed preparation", [this]
          {
              coordinator->setPreparationHook ([]
                                               {
                                                   throw std::runtime_error ("vendor");
                                               });
          },
          10 },
        { "superseded by another caller", [this]
          {
              std::uint64_t other = 0;
              coordinator->setPreparationHook ([this, other]() mutable
                                               {
                                                   // The lambda keeps its own copy of other between
                                                   // calls. Once the first call has filled it with an
                                                   // id, preparing the newer request does not file yet
                                                   // another one.
                                                   if (other == 0)
                                                       coordinator->requestSwitch (test::builtInPreset (0), other);
                                               });
          },
          12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Gives each case a new engine, session and history. The hooks capture this rather than
        // the coordinator, so they reach the one built here.
        SetUp();
        const auto before = seen();
        bool needsDecision = false;
        ASSERT_TRUE (presetSwitch->selectPreset (presetB.id, 0, needsDecision).wasOk());
        const auto id = presetSwitch->getPendingRequestId();
        c.arrange();
        ASSERT_TRUE (pollToEnd());
        bool endedAsExpected = false;
        // Looked up by id in the history because in the superseded case the current status can
        // belong to the newer request.
        for (const auto& e : coordinator->getHistory())
            endedAsExpected = endedAsExpected || (e.requestId == id && e.state == c.endState);
        EXPECT_TRUE (endedAsExpected);
        // The edit made by the hook changes the snapshot itself, so this case checks the edit and
        // the id instead of comparing with before.
        if (juce::String (c.name).startsWith ("edited"))
        {
            EXPECT_TRUE (session->isEdited()) << "the edits stay";
            EXPECT_EQ (session->working.id, presetA.id);
        }
        else
        {
            EXPECT_TRUE (seen() == before);
        }
        EXPECT_NE (coordinator->getStatus().activePresetId, presetB.id) << "the old preset stays active";
        coordinator->setPreparationHook ({});
    }

    // Refused at request time: nothing in flight, nothing changed.
    SetUp();
    // The refusal comes from selectPreset() itself, so no polling is needed to see it.
    coordinator->setMemoryProbe ([]
                                 {
                                     return false;
                                 });
    const auto before = seen();
    bool needsDecision = false;
    EXPECT_EQ (presetSwitch->selectPreset (presetB.id, 0, needsDecision).getErrorMessage(),
               "Vocal switch rejected: available memory below 1536 MiB/resource probe unavailable");
    EXPECT_EQ (presetSwitch->getPendingRequestId(), 0u);
    EXPECT_TRUE (seen() == before);
}

TEST_F (PresetSwitchTest, aRequestReplacedBeforePreparationDoesNotKeepTheSwitchWaiting)
{
    bool needsDecision = false;
    ASSERT_TRUE (presetSwitch->selectPreset (presetB.id, 0, needsDecision).wasOk());
    std::uint64_t other = 0;
    // Filed directly with the coordinator, so presetSwitch still holds the first id. Polling has
    // to notice that this request has ended, or later selections would keep being told to wait.
    ASSERT_TRUE (coordinator->requestSwitch (test::builtInPreset (0), other).wasOk());
    const auto before = seen();
    ASSERT_TRUE (pollToEnd());
    // The replacing request was not made through presetSwitch, so its preset does not reach the
    // session.
    EXPECT_TRUE (seen() == before);
    EXPECT_TRUE (presetSwitch->selectMode (test::vst3Preset ({}).payload).wasOk()) << "no longer waiting";
}
} // namespace rvl
