// The preset-data phases 3 to 5: store revisions and modes, library operations, unsaved changes.

#include "selfcheck/PresetDataSuite.h"

namespace rvl::presetdata
{
// Phase 3 ---------------------------------------------------------------------------------
void PresetDataSuite::storeRevisionsAndModes()
{
    // The store built here is a member that phases 4 and 5 go on using, so the presets and
    // revisions this phase leaves in it are their starting point. The lock folder is created
    // before the store is constructed with it.
    const auto lockFolder = fixtures.getChildFile ("store-lock");
    lockFolder.createDirectory();
    store = std::make_unique<VocalPresetStore> (fixtures.getChildFile ("store"), lockFolder);

    {
        // firstUser receives the stored copy: the fixture's own UUID, now at revision 1. Later
        // steps find the file through that id.
        const bool ok = store->createPreset (builtInFixture, firstUser).wasOk();
        log.record ("Create user draft gives revision one", ok && firstUser.id == builtInFixture.id && firstUser.revision == 1);
    }
    {
        // The twin shares the display name but gets its own id and carries a VST3 payload. Loading
        // firstUser again and still finding a Built-in payload proves that the second create did
        // not land in the first file.
        UnifiedVocalPreset twin;
        twin.name = builtInFixture.name;
        twin.payload = vst3Fixture.payload;
        const bool created = store->createPreset (twin, nameTwin).wasOk();
        const bool loaded = store->loadUserPreset (firstUser.id, scratch).wasOk();
        log.record ("Display-name collision uses separate UUID files",
                    created && nameTwin.id != firstUser.id && loaded && scratch.payload.isBuiltIn());
    }
    // builtInFixture still carries the id stored as firstUser, so creating it again has to be
    // refused instead of replacing that file.
    log.record ("UUID collision cannot overwrite existing preset", store->createPreset (builtInFixture, scratch).failed());

    // A copy at revision 1. Saving it returns revision 2 in savedCopy while bypassed itself stays
    // at 1, which makes the same object the stale input of the next save.
    auto bypassed = firstUser;
    setPayloadBypassed (bypassed.payload, true);
    {
        const bool ok = store->savePreset (bypassed, savedCopy).wasOk();
        log.record ("Save updates same UUID and revision",
                    ok && savedCopy.id == firstUser.id && savedCopy.revision == 2 && isPayloadBypassed (savedCopy.payload));
    }
    log.record ("Stale revision cannot overwrite newer data", store->savePreset (bypassed, scratch).failed());
    // mutableMode gets its own UUID and starts at revision 1, so the mode changes below leave the
    // file of firstUser alone.
    log.record ("Create independent mutable-mode user fixture", duplicateVocalPreset (*store, savedCopy, "My Preset 1", mutableMode).wasOk());

    const auto file = presetFile (mutableMode);
    const auto beforeText = file.loadFileAsString();
    juce::MemoryBlock beforeBytes;
    // The size test matters because an empty buffer on both sides would make the later byte
    // comparison succeed without proving anything.
    const bool readBefore = file.loadFileAsData (beforeBytes) && beforeBytes.getSize() > 0;
    log.record ("Capture actual before-mode-save bytes",
                readBefore && fixtures.getChildFile ("mode-save-before.rvlvp").replaceWithData (beforeBytes.getData(), beforeBytes.getSize()));

    auto& one = *sessions.emplace_back (std::make_unique<VocalPresetSession> (mutableMode, false));
    {
        // setPayload changes the working copy and not the file, so the revision is still 1 and the
        // session reports an edit.
        const bool ok = one.setPayload (vst3Fixture.payload).wasOk();
        log.record ("Mode is an editable payload, identity/name/revision retained", ok && one.isEdited() && one.working.id == mutableMode.id
                                                                                        && one.working.name == "My Preset 1" && one.working.revision == 1);
    }

    // While the hold is on the file it cannot be replaced, which forces the save below to fail at
    // its last step. It has to be released before the next save, which expects success.
    platform::DenyWriteHold hold;
    log.record ("Mode replacement failure fixture locked", hold.hold (file));
    {
        // A failed save must leave both sides as they were: the file keeps its exact text and
        // bytes, and the session keeps the VST3 payload, revision 1 and its edited state, so the
        // user can try again.
        const bool failed = one.save (*store).failed();
        juce::MemoryBlock afterBytes;
        file.loadFileAsData (afterBytes);
        log.record ("Failed mode Save retains original exact bytes and Edited working state",
                    failed && file.loadFileAsString() == beforeText && one.working.revision == 1 && one.working.payload.isVst3()
                        && one.isEdited() && afterBytes == beforeBytes);
        log.record ("Preserve actual after-failed-save bytes",
                    fixtures.getChildFile ("mode-save-after-failed.rvlvp").replaceWithData (afterBytes.getData(), afterBytes.getSize()));
        hold.release();
    }
    {
        // Repeats the save that just failed, with no new edit. The revision goes from 1 to 2 here,
        // which shows that the failed attempt did not use up a number.
        const bool saved = one.save (*store).wasOk();
        const bool loaded = store->loadUserPreset (mutableMode.id, scratch).wasOk();
        log.record ("Save VST on same UUID/name increments revision only after replace",
                    saved && one.working.id == mutableMode.id && one.working.name == "My Preset 1" && one.working.revision == 2
                        && ! one.isEdited() && loaded && match (scratch, vst3Fixture));
    }
    {
        // Reads the file as plain XML, without the store's own decoder. The default of 0 makes an
        // absent schema or mapping attribute fail the check, and the BuiltIn element has to be
        // gone once Vst3 is written.
        const auto root = juce::parseXML (file);
        log.record ("Unchanged schema/mapping and exactly one VST payload",
                    root != nullptr && root->getIntAttribute ("schema", 0) == 1 && root->getIntAttribute ("mapping", 0) == 1
                        && root->getChildByName ("Vst3") != nullptr && root->getChildByName ("BuiltIn") == nullptr);
    }
    {
        // mutableMode still holds the Built-in payload from before the session, so this switches
        // the mode back. It is the second successful save of this session, so the revision goes
        // from 2 to 3.
        const bool set = one.setPayload (mutableMode.payload).wasOk();
        const bool edited = one.isEdited();
        const bool saved = one.save (*store).wasOk();
        const bool loaded = store->loadUserPreset (mutableMode.id, scratch).wasOk();
        log.record ("Return Built-in saves same identity revision3", set && edited && saved && one.working.id == mutableMode.id
                                                                         && one.working.revision == 3 && loaded && match (scratch, mutableMode));
    }
    {
        // Starts from the Built-in payload just saved. Switching to VST3 and back without a save
        // must end as not edited, so the edited state has to follow a comparison with the original
        // payload and not a flag that stays set.
        auto& two = *sessions.emplace_back (std::make_unique<VocalPresetSession> (one.working, false));
        const bool away = two.setPayload (vst3Fixture.payload).wasOk() && two.isEdited();
        const bool back = two.setPayload (mutableMode.payload).wasOk();
        log.record ("Returning to exact original payload clears Edited", away && back && ! two.isEdited());
    }
    {
        // A factory preset may be edited in a session, but save must refuse it. saveAs then moves
        // the session to a new user preset with another id and keeps the VST3 payload being
        // auditioned.
        const auto& factory = store->getFactoryPresets().at (1);
        auto& three = *sessions.emplace_back (std::make_unique<VocalPresetSession> (factory, false));
        const bool audition = three.setPayload (vst3Fixture.payload).wasOk() && three.isEdited();
        log.record ("Factory can audition another mode but cannot overwrite library", audition && three.save (*store).failed());
        const bool copied = three.saveAs (*store, "My VST factory copy").wasOk();
        log.record ("Factory mode Save As makes independent user", copied && three.working.origin == UnifiedVocalPreset::originUser
                                                                       && three.working.id != factory.id && three.working.payload.isVst3());
    }
}

// Phase 4 ---------------------------------------------------------------------------------
void PresetDataSuite::libraryOperations()
{
    {
        // Renames from revision 2, the one savedCopy holds, and puts the result into firstUser.
        // From here on firstUser is revision 3, named Renamed and still bypassed, and later checks
        // count on all three.
        const bool ok = renameVocalPreset (*store, savedCopy.id, savedCopy.revision, "Renamed", firstUser).wasOk();
        log.record ("Rename changes metadata and revision only", ok && firstUser.revision == 3 && match (firstUser, savedCopy));
    }
    UnifiedVocalPreset sameSound;
    {
        const bool ok = duplicateVocalPreset (*store, firstUser, "Same saved sound", sameSound).wasOk();
        log.record ("Save As creates independent user identity",
                    ok && sameSound.id != firstUser.id && sameSound.revision == 1 && match (sameSound, firstUser));
    }
    {
        // vst3Fixture was not stored beforehand, so the duplicate has to be made from the model
        // passed in and not from a file looked up by its id.
        const bool ok = duplicateVocalPreset (*store, vst3Fixture, "Duplicate", scratch).wasOk();
        log.record ("Duplicate preserves payload under another UUID", ok && scratch.id != vst3Fixture.id && match (scratch, vst3Fixture));
    }
    {
        const auto& factories = store->getFactoryPresets();
        // Starts from the expected count of five, so an empty list cannot pass merely because the
        // loop finds nothing wrong.
        bool allBuiltIn = factories.size() == 5;
        for (const auto& f : factories)
            allBuiltIn = allBuiltIn && f.payload.isBuiltIn();
        // front must not be called on an empty list. factoryCopy is the factory preset that the
        // refusal checks below and the session checks of phase 5 work with.
        if (! factories.empty())
            factoryCopy = factories.front();
        log.record ("Factories contain only dependency-free Built-in presets", allBuiltIn);
    }
    // Tries both ways into the library, since a save could be refused where a create under the
    // same id still got through.
    log.record ("Factory overwrite rejected",
                store->savePreset (factoryCopy, scratch).failed() && store->createPreset (factoryCopy, scratch).failed());
    log.record ("Factory rename/delete rejected", renameVocalPreset (*store, factoryCopy.id, factoryCopy.revision, "Changed", scratch).failed()
                                                      && store->deletePreset (factoryCopy.id, factoryCopy.revision).failed());
    {
        const bool ok = duplicateVocalPreset (*store, factoryCopy, "My factory copy", scratch).wasOk();
        log.record ("Factory Save As makes user copy", ok && scratch.origin == UnifiedVocalPreset::originUser && scratch.id != factoryCopy.id);
    }
    {
        // Changes origin to user and revision to 0, so the preset looks like a new user draft.
        // What still marks it is the factory id, and that alone has to be enough for a refusal.
        auto forged = factoryCopy;
        forged.origin = UnifiedVocalPreset::originUser;
        forged.revision = 0;
        log.record ("Factory UUID remains reserved despite forged origin", store->createPreset (forged, scratch).failed());
    }
    // sameSound was created at revision 1, so a delete that names revision 2 must fail and leave
    // the file for the matching delete that follows.
    log.record ("Delete rejects stale revision", store->deletePreset (sameSound.id, 2).failed());
    {
        const bool deleted = store->deletePreset (sameSound.id, 1).wasOk();
        log.record ("Delete user preset", deleted && store->loadUserPreset (sameSound.id, scratch).failed());
    }

    std::vector<VocalPresetListEntry> entries;
    juce::StringArray errors;
    {
        const bool ok = store->scanUserPresets (entries, errors, true).wasOk();
        log.record ("Rebuild index from self-contained files", ok && errors.isEmpty() && entries.size() >= 8);
        // Looks for the entry by id and expects the values the rename left, so the rebuilt index
        // must come from the current file and not from an older state.
        bool found = false;
        for (const auto& e : entries)
            found = found || (e.id == firstUser.id && e.revision == 3 && e.name == "Renamed" && ! e.isVst3);
        log.record ("Rebuilt index holds lightweight identity/revision/mode metadata", found);
    }
    {
        // Ruins the index but not the preset files. A single load must still return the renamed
        // preset, because it reads that preset's own file.
        const bool corrupted = store->getUserFolder().getChildFile ("index.xml").replaceWithText ("corrupt index");
        const bool loaded = store->loadUserPreset (firstUser.id, scratch).wasOk();
        log.record ("Load does not depend on corrupt index", corrupted && loaded && scratch.name == "Renamed");
    }
    {
        // The name has the form of a preset file, so the scan picks it up, but the content cannot
        // be parsed. The rebuild must still succeed, report this one file and leave it on disk.
        // The index ruined above is still in place at this point.
        const auto damaged = store->getUserFolder().getChildFile ("20000000-0000-4000-8000-000000000099.rvlvp");
        damaged.replaceWithText ("<truncated");
        const bool ok = store->scanUserPresets (entries, errors, true).wasOk();
        log.record ("Index rebuild reports and preserves corrupt files", ok && errors.size() == 1 && damaged.existsAsFile());
    }
    // This text is not a UUID, and used as a file name it would lead out of the user folder, so
    // the load has to fail.
    log.record ("Invalid load UUID cannot escape root", store->loadUserPreset ("../elsewhere", scratch).failed());

    const auto file = presetFile (firstUser);
    // Kept in a member because phase 5 compares the file with this text after its failed saves.
    earlierText = file.loadFileAsString();
    juce::String future;
    if (const auto root = juce::parseXML (earlierText))
    {
        // Changes the schema number and nothing else. The id and revision still match firstUser,
        // so the save below must be refused because of the schema. If parsing fails, future stays
        // empty and the check fails.
        root->setAttribute ("schema", 99);
        future = root->toString();
    }
    const bool replaced = future.isNotEmpty() && file.replaceWithText (future);
    const bool refused = store->savePreset (firstUser, scratch).failed();
    log.record ("Future schema cannot be overwritten by stale model", replaced && refused && file.loadFileAsString() == future);
    // Puts the earlier text back, since phase 5 saves firstUser at revision 3 and needs a readable
    // file under that id.
    file.replaceWithText (earlierText);
}

// Phase 5 ---------------------------------------------------------------------------------
void PresetDataSuite::unsavedChanges()
{
    const auto file = presetFile (firstUser);
    auto& four = *sessions.emplace_back (std::make_unique<VocalPresetSession> (firstUser, false));
    {
        // firstUser has been bypassed since phase 3, so switching the bypass off is a real change
        // of the payload.
        auto unbypassed = firstUser.payload;
        setPayloadBypassed (unbypassed, false);
        const bool ok = four.setPayload (unbypassed).wasOk();
        log.record ("Session edit marks Edited", ok && four.isEdited());
    }
    // Receives whether a decision is still wanted. It is reset before each call, so that a true
    // left by one call cannot be taken for the answer of the next.
    bool needed = false;
    {
        const bool failed = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::ask, needed).failed();
        log.record ("Ask preserves working state and requests decision", failed && needed && four.working.id == firstUser.id);
    }
    needed = false;
    {
        const bool failed = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::cancel, needed).failed();
        log.record ("Cancel preserves current Edited preset", failed && four.isEdited() && four.working.id == firstUser.id);
    }

    platform::DenyWriteHold hold;
    log.record ("Owned fixture opened with replacement denied", hold.hold (file));
    needed = false;
    {
        // The save inside the switch fails because of the hold, so the session must stay on
        // firstUser with its edit. The hold is released before the file is read back and before
        // the later save-and-switch.
        const bool failed = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::save, needed).failed();
        hold.release();
        log.record ("Failed Windows replace prevents Save-and-switch and retains Edited",
                    failed && four.isEdited() && four.working.id == firstUser.id && file.loadFileAsString() == earlierText);
    }
    {
        // An earlier phase must have left a refused encoding here, as none of phases 3 to 5 fills
        // it. Without one the run stops with an exception instead of reading an empty optional.
        if (! lastRefusedEncoding.has_value())
            throw std::runtime_error ("No refused encoding to save");
        const bool failed = store->savePreset (*lastRefusedEncoding, scratch).failed();
        log.record ("Invalid payload save preserves original bytes", failed && file.loadFileAsString() == earlierText);
    }
    {
        // An ordinary file stands where the write needs a folder, so no temporary file can be made
        // beside the target. The write must report failure and leave that file's text alone.
        const auto parent = fixtures.getChildFile ("not-a-directory");
        const bool parentWritten = parent.replaceWithText ("original parent retained");
        const bool failed = writeFileAtomically (parent.getChildFile ("child.rvlvp"), "data", true).failed();
        log.record ("Failed temporary write preserves pre-existing data",
                    parentWritten && failed && parent.loadFileAsString() == "original parent retained");
    }
    needed = false;
    {
        // The edit survived the cancel and the failed save, so the same call now writes it, taking
        // firstUser from revision 3 to 4 on disk, and moves the session to nameTwin.
        const bool ok = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::save, needed).wasOk();
        log.record ("Save-and-switch succeeds after lock released", ok && four.working.id == nameTwin.id && ! four.isEdited());
    }
    {
        const bool ok = store->loadUserPreset (firstUser.id, savedCopy).wasOk();
        log.record ("Saved revision advanced only after successful replace",
                    ok && savedCopy.revision == 4 && ! isPayloadBypassed (savedCopy.payload));
    }
    // firstUser in memory is still revision 3 and savedCopy is 4. The result is 2 when the other
    // preset is newer, 3 when it is older, 1 for the same revision and 0 when the ids differ.
    log.record ("Revision comparison uses UUID and revision", firstUser.compareRevision (savedCopy) == 2 && savedCopy.compareRevision (firstUser) == 3
                                                                  && firstUser.compareRevision (firstUser) == 1 && firstUser.compareRevision (nameTwin) == 0);
    {
        // The session now works on nameTwin. Discard must switch to savedCopy and drop this
        // bypass, so nameTwin loaded from disk is still not bypassed.
        auto bypassedTwin = nameTwin.payload;
        setPayloadBypassed (bypassedTwin, true);
        four.setPayload (bypassedTwin);
        needed = false;
        const bool resolved = four.resolveUnsavedChanges (*store, savedCopy.id, UnsavedPresetDecision::discard, needed).wasOk();
        const bool loaded = store->loadUserPreset (nameTwin.id, scratch).wasOk();
        log.record ("Discard selects target without saving edited VST payload", resolved && loaded && ! isPayloadBypassed (scratch.payload));
    }
    auto& five = *sessions.emplace_back (std::make_unique<VocalPresetSession> (factoryCopy, false));
    {
        auto inverted = factoryCopy.payload;
        // Inverts whatever the factory preset has, so the payload differs from the original in
        // either case and the session counts as edited.
        setPayloadBypassed (inverted, ! isPayloadBypassed (inverted));
        five.setPayload (inverted);
        needed = false;
        const bool failed = five.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::save, needed).failed();
        log.record ("Factory Save failure does not switch", failed && five.isEdited() && five.working.id == factoryCopy.id);
    }
    {
        // The edit is still in the session after the refused save. saveAs stores it as a user
        // preset, which also ends the edited state.
        const bool ok = five.saveAs (*store, "My edited factory").wasOk();
        log.record ("Session Save As protects factory and clears Edited",
                    ok && ! five.isEdited() && five.working.origin == UnifiedVocalPreset::originUser);
    }
    // The discarded edit did not reach the file of nameTwin, so this copy still has the stored
    // revision and can be saved below.
    auto& six = *sessions.emplace_back (std::make_unique<VocalPresetSession> (nameTwin, false));
    {
        if (six.working.payload.isVst3())
        {
            // As the main window marks a chain whose plug-ins may have changed unseen.
            six.editMark = true;
            // With a snapshot pending, the payload held here may be behind the live plug-ins, so
            // save has to fail instead of writing old state.
            six.snapshotPending = true;
            ++six.changeCounter;
        }
        const bool edited = six.isEdited();
        log.record ("Possible opaque plugin edit cannot save stale snapshot", edited && six.save (*store).failed());
    }
    {
        // Passes the same chain the session already has. What makes the save possible again is
        // therefore the explicit handover of a snapshot, not a different content.
        const bool chained = six.setPluginChain (vst3Of (nameTwin.payload)).wasOk();
        const bool saved = six.save (*store).wasOk();
        log.record ("Explicit fresh snapshot enables data-layer Save", chained && saved && ! six.isEdited());
    }
}
} // namespace rvl::presetdata
