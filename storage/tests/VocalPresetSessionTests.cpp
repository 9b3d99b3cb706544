/*
 * Follows a preset through an editing session: changing its payload, saving, renaming and
 * switching to another preset. A session keeps a working preset, the last saved one and a payload
 * for the mode not in use, plus flags and a counter that record changes. The tests drive these
 * against a real store in a temporary folder and often load the preset again to see what reached
 * the disk. Refused calls are checked for their exact message and, in many cases, for leaving the
 * session unchanged. The last test covers the completion of built-in payloads, which needs no
 * session.
 */
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/PayloadCodec.h"
#include "storage/VocalPresetSession.h"
#include "storage/tests/PresetFixtures.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

// Member order matters: the store is built from the two members above it, so they must be declared
// first. Destruction runs in reverse, so the store goes before the temporary folder.
struct SessionFixture : ::testing::Test
{
    test::TempFolder temp;
    juce::File lockFolder = temp.child ("run");
    VocalPresetStore store { temp.child ("data"), lockFolder };

    SessionFixture() { lockFolder.createDirectory(); }

    // Puts a preset in the store and returns it as the store handed it back, at revision 1. Tests
    // that expect revision 2 after one save or rename build on this.
    UnifiedVocalPreset stored (const juce::String& name, VocalProcessingPayload payload = {})
    {
        UnifiedVocalPreset out;
        EXPECT_TRUE (store.createPreset (test::makeUserPreset (name, std::move (payload)), out).wasOk());
        return out;
    }

    // Gives the same payload on every call, and one that differs from the default. Tests can
    // therefore apply it as an edit and call it again later for the expected value.
    static VocalProcessingPayload editedBuiltIn()
    {
        BuiltInPayload p;
        p.fx.words[VoiceFxParameters::voiceNoise] = encodeVoiceNoiseWord (VoiceNoiseSettings {});
        VocalProcessingPayload payload { p };
        setPayloadBypassed (payload, true);
        return payload;
    }
};

TEST_F (SessionFixture, startsWithTheOtherModesEmptyDefault)
{
    VocalPresetSession builtIn (stored ("B"), false);
    ASSERT_TRUE (builtIn.inactivePayload.isVst3());
    EXPECT_TRUE (builtIn.inactivePayload.vst3().rows.empty());
    EXPECT_FALSE (builtIn.inactivePayload.vst3().bypassed);
    EXPECT_EQ (builtIn.inactivePayload.vst3().headphoneNoise, 0);
    EXPECT_FALSE (builtIn.isEdited());
    EXPECT_EQ (builtIn.changeCounter, 0u);

    // The second constructor argument sets the edit mark, so the session counts as edited although
    // its payload is the stored one.
    VocalPresetSession hosted (stored ("H", VocalProcessingPayload { test::makeChain (1) }), true);
    ASSERT_TRUE (hosted.inactivePayload.isBuiltIn());
    EXPECT_TRUE (payloadsMatch (hosted.inactivePayload, VocalProcessingPayload {}));
    EXPECT_TRUE (hosted.isEdited()) << "the creator's edit mark counts";
}

TEST_F (SessionFixture, switchingModesKeepsTheOtherModesPayload)
{
    VocalPresetSession session (stored ("Mode"), false);
    const auto builtIn = session.working.payload;
    // Changing to the other kind moves the previous working payload into inactivePayload, so
    // switching back doesn't lose it.
    ASSERT_TRUE (session.setPayload (VocalProcessingPayload { test::makeChain (2) }).wasOk());
    EXPECT_TRUE (session.working.payload.isVst3());
    EXPECT_TRUE (payloadsMatch (session.inactivePayload, builtIn));
    EXPECT_TRUE (session.isEdited());
    EXPECT_EQ (session.changeCounter, 1u);

    const auto keptInactive = session.inactivePayload;
    ASSERT_TRUE (session.setPayload (VocalProcessingPayload { test::makeChain (3) }).wasOk());
    EXPECT_TRUE (payloadsMatch (session.inactivePayload, keptInactive)) << "same kind leaves the inactive payload alone";

    // An edit back to the saved payload clears the payload flag.
    ASSERT_TRUE (session.setPayload (builtIn).wasOk());
    EXPECT_FALSE (session.payloadEdited);

    // A refused payload must change neither the counter nor the working payload, so validation has
    // to come before any of the switching.
    auto invalid = test::makeChain (1);
    invalid.headphoneNoise = 40;
    const auto counter = session.changeCounter;
    EXPECT_EQ (session.setPayload (VocalProcessingPayload { invalid }).getErrorMessage(), "Invalid headphone noise reduction");
    EXPECT_EQ (session.changeCounter, counter);
    EXPECT_TRUE (session.working.payload.isBuiltIn());
}

TEST_F (SessionFixture, pluginChainNeedsAHostedPresetAndClearsThePendingSnapshot)
{
    VocalPresetSession builtIn (stored ("B"), false);
    EXPECT_EQ (builtIn.setPluginChain (test::makeChain (1)).getErrorMessage(), "Not a VST3 preset");
    EXPECT_EQ (builtIn.changeCounter, 0u);

    VocalPresetSession hosted (stored ("H", VocalProcessingPayload { test::makeChain (1) }), false);
    // While a snapshot is pending the chain held here may lag behind the plugins, so both save and
    // saveAs refuse. The edit mark is separate from payloadEdited, which stays false.
    hosted.editMark = hosted.snapshotPending = true;
    EXPECT_EQ (hosted.save (store).getErrorMessage(), "Fresh plugin state snapshot required before Save");
    EXPECT_EQ (hosted.saveAs (store, "Other").getErrorMessage(), "Fresh plugin state snapshot required before Save As");
    EXPECT_FALSE (hosted.payloadEdited);

    // Handing back the same chain is enough: the call counts as the fresh snapshot and clears both
    // flags, even with no difference in content.
    ASSERT_TRUE (hosted.setPluginChain (hosted.working.payload.vst3()).wasOk());
    EXPECT_FALSE (hosted.snapshotPending || hosted.editMark);
    ASSERT_TRUE (hosted.save (store).wasOk());
    // The save writes a new revision, 1 to 2, although the chain equals the stored one.
    EXPECT_EQ (hosted.working.revision, 2u);
}

// The first save of a draft creates it at revision 1, and the next one stores revision 2. Both
// bring saved level with working and leave the inactive payload alone.
TEST_F (SessionFixture, saveStoresADraftOrTheNextRevision)
{
    auto draft = test::makeUserPreset ("Draft");
    VocalPresetSession session (draft, false);
    const auto inactiveBefore = session.inactivePayload;
    ASSERT_TRUE (session.save (store).wasOk());
    EXPECT_EQ (session.working.revision, 1u);
    EXPECT_EQ (session.saved.revision, 1u);
    EXPECT_FALSE (session.isEdited());

    ASSERT_TRUE (session.setPayload (editedBuiltIn()).wasOk());
    ASSERT_TRUE (session.save (store).wasOk());
    EXPECT_EQ (session.working.revision, 2u);
    EXPECT_FALSE (session.isEdited());
    EXPECT_TRUE (payloadsMatch (session.inactivePayload, inactiveBefore));

    UnifiedVocalPreset onDisk;
    ASSERT_TRUE (store.loadUserPreset (session.working.id, onDisk).wasOk());
    EXPECT_TRUE (payloadsMatch (onDisk.payload, editedBuiltIn()));
}

TEST_F (SessionFixture, saveAsCreatesANewPresetAndLeavesTheOldFile)
{
    UnifiedVocalPreset created;
    ASSERT_TRUE (store.createPreset (test::makeUserPreset ("placeholder"), created).wasOk());
    auto oldPreset = created;
    VocalPresetSession session (oldPreset, false);
    // Makes the restart visible: the copy must begin at revision 1, not carry on from 5.
    session.working.revision = 5; // as if saved four more times elsewhere
    const auto oldFile = store.getUserFolder().getChildFile (oldPreset.id + ".rvlvp");
    const auto oldText = oldFile.loadFileAsString();

    ASSERT_TRUE (session.saveAs (store, "Copy").wasOk());
    EXPECT_NE (session.working.id, oldPreset.id);
    EXPECT_EQ (session.working.revision, 1u);
    EXPECT_EQ (session.working.name, "Copy");
    EXPECT_EQ (session.saved.id, session.working.id);
    EXPECT_EQ (oldFile.loadFileAsString(), oldText);

    const auto keptId = session.working.id;
    // A blank name is refused, and the session stays on the copy made above.
    EXPECT_EQ (session.saveAs (store, "  ").getErrorMessage(), "Invalid preset identity/metadata/schema");
    EXPECT_EQ (session.working.id, keptId);
}

TEST_F (SessionFixture, renameKeepsUnsavedEdits)
{
    VocalPresetSession session (stored ("Before"), false);
    ASSERT_TRUE (session.setPayload (editedBuiltIn()).wasOk());
    ASSERT_TRUE (session.payloadEdited);

    UnifiedVocalPreset renamed;
    // The rename is written to the store first, against revision 1, and only then applied to the
    // session. That raises the revision to 2 without saving the payload edits.
    ASSERT_TRUE (renameVocalPreset (store, session.working.id, 1, "After", renamed).wasOk());
    // A default preset has its own fresh id, so it can't pass for the renamed one.
    UnifiedVocalPreset stranger;
    EXPECT_EQ (session.applyRename (stranger).getErrorMessage(), "Rename identity mismatch");

    ASSERT_TRUE (session.applyRename (renamed).wasOk());
    EXPECT_EQ (session.working.name, "After");
    EXPECT_EQ (session.working.revision, 2u);
    EXPECT_TRUE (session.payloadEdited);
    EXPECT_TRUE (payloadsMatch (session.working.payload, editedBuiltIn()));
}

TEST_F (SessionFixture, unsavedChangesAskBeforeAnotherPresetIsSelected)
{
    const auto target = stored ("Target", VocalProcessingPayload { test::makeChain (1) });
    VocalPresetSession session (test::makeUserPreset ("Never stored"), false);
    // Starts as true so that the first call is seen to clear it.
    bool needsDecision = true;

    EXPECT_EQ (session.resolveUnsavedChanges (store, target.id, UnsavedPresetDecision::cancel, needsDecision).getErrorMessage(), "Selection cancelled");
    EXPECT_FALSE (needsDecision);
    EXPECT_EQ (session.resolveUnsavedChanges (store, target.id, static_cast<UnsavedPresetDecision> (4), needsDecision).getErrorMessage(), "Invalid unsaved-preset decision");
    // The target is loaded before the question is put, so a missing preset gives the file error
    // and needsDecision stays false.
    EXPECT_EQ (session.resolveUnsavedChanges (store, makeRandomUuidText(), UnsavedPresetDecision::ask, needsDecision).getErrorMessage(), "Missing, empty or oversized state file");
    EXPECT_FALSE (needsDecision);

    // A draft asks even without edits.
    EXPECT_EQ (session.resolveUnsavedChanges (store, target.id, UnsavedPresetDecision::ask, needsDecision).getErrorMessage(), "Unsaved preset needs Save / Discard / Cancel");
    EXPECT_TRUE (needsDecision);
    EXPECT_EQ (session.working.name, "Never stored");

    const auto draftId = session.working.id;
    int hookCalls = 0;
    store.selectionHook = [&hookCalls] (UnifiedVocalPreset&)
    {
        ++hookCalls;
    };
    // The draft is stored first, at revision 1, and then the target is adopted. The hook runs once
    // for the whole step.
    ASSERT_TRUE (session.resolveUnsavedChanges (store, target.id, UnsavedPresetDecision::save, needsDecision).wasOk());
    EXPECT_FALSE (needsDecision);
    EXPECT_EQ (hookCalls, 1);
    EXPECT_EQ (session.working.id, target.id);
    ASSERT_TRUE (session.inactivePayload.isBuiltIn());
    UnifiedVocalPreset savedDraft;
    ASSERT_TRUE (store.loadUserPreset (draftId, savedDraft).wasOk());
    EXPECT_EQ (savedDraft.revision, 1u);

    // Clean and stored: adopted whatever the decision.
    const auto other = stored ("Other");
    ASSERT_TRUE (session.resolveUnsavedChanges (store, other.id, UnsavedPresetDecision::ask, needsDecision).wasOk());
    EXPECT_EQ (session.working.id, other.id);
    // The inactive payload is reset for the adopted preset: a built-in one gets an empty chain,
    // not something left from the hosted target.
    ASSERT_TRUE (session.inactivePayload.isVst3());
    EXPECT_TRUE (session.inactivePayload.vst3().rows.empty());

    // Discard drops the edits.
    ASSERT_TRUE (session.setPayload (editedBuiltIn()).wasOk());
    ASSERT_TRUE (session.resolveUnsavedChanges (store, target.id, UnsavedPresetDecision::discard, needsDecision).wasOk());
    UnifiedVocalPreset otherOnDisk;
    ASSERT_TRUE (store.loadUserPreset (other.id, otherOnDisk).wasOk());
    // Still revision 1, so the discarded edits never reached the disk.
    EXPECT_EQ (otherOnDisk.revision, 1u);
    EXPECT_FALSE (session.isEdited());
}

TEST_F (SessionFixture, inactivePayloadMustBeOfTheOtherModeAndValid)
{
    VocalPresetSession session (stored ("B"), false);
    EXPECT_EQ (session.storeInactivePayload (VocalProcessingPayload {}).getErrorMessage(), "Inactive bank must have the other mode");
    // One row above the maximum of 12. The check comes before the replacement, so the inactive
    // chain is still empty afterwards.
    auto invalid = test::makeChain (13);
    EXPECT_EQ (session.storeInactivePayload (VocalProcessingPayload { invalid }).getErrorMessage(), "Maximum 12 Vocal VST3 effects");
    EXPECT_TRUE (session.inactivePayload.vst3().rows.empty());
    ASSERT_TRUE (session.storeInactivePayload (VocalProcessingPayload { test::makeChain (2) }).wasOk());
    EXPECT_EQ (session.inactivePayload.vst3().rows.size(), 2u);
}

// The return value tells whether the payload was changed: false for null, for a plugin chain and
// for a payload that is already complete.
TEST (BuiltInPayloadCompletion, derivesOnlyTheDisabledCustomEffects)
{
    EXPECT_FALSE (completeBuiltInPayload (nullptr));
    VocalProcessingPayload hosted { test::makeChain (1) };
    EXPECT_FALSE (completeBuiltInPayload (&hosted));

    VocalProcessingPayload payload;
    // Has to be a copy, because the call edits the payload in place; the reference taken
    // afterwards sees the new values.
    const auto before = payload.builtIn();
    ASSERT_TRUE (completeBuiltInPayload (&payload));
    const auto& after = payload.builtIn();
    EXPECT_EQ (after.settings, before.settings);
    EXPECT_EQ (after.details, before.details);
    EXPECT_TRUE (after.fx.isValid());
    // Bit 63 of a group's first word is its enabled flag, so shifting right by 63 leaves 1 for on
    // and 0 for off.
    for (auto w : { VoiceFxParameters::voiceEq, VoiceFxParameters::voiceComp, VoiceFxParameters::voiceDeEss,
                    VoiceFxParameters::voiceDenoise, VoiceFxParameters::voiceReverb, VoiceFxParameters::voiceDelay })
        EXPECT_NE (after.fx.words[w] >> 63, 0u) << "group at word " << w << " is enabled";
    EXPECT_TRUE (validateProcessingPayload (payload).wasOk());

    // With everything already on there is nothing to do.
    const auto completed = payload;
    EXPECT_FALSE (completeBuiltInPayload (&payload));
    EXPECT_TRUE (payloadsMatch (payload, completed));
    EXPECT_EQ (payload.builtIn().fx, completed.builtIn().fx);
}
} // namespace
