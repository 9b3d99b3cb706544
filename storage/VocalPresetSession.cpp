/*
 * Holds one preset while it is being edited: working is the current state, saved the last one
 * known to the store, and inactivePayload a payload of the other mode. Payload changes are
 * validated, then compared with saved to set payloadEdited. Saving and selecting go through the
 * store first and replace the session's state only after it succeeds. A pending snapshot blocks
 * both kinds of save until a new chain or a change of mode clears it.
 */
#include "storage/VocalPresetSession.h"
#include "storage/PayloadCodec.h"
#include "storage/TextTests.h"

namespace rvl
{
// Switches the mode, not the content: a built-in payload gives an empty plug-in chain and the
// reverse.
VocalProcessingPayload VocalPresetSession::emptyOtherMode (const VocalProcessingPayload& payload)
{
    if (payload.isBuiltIn())
        return VocalProcessingPayload (Vst3Payload {});
    return VocalProcessingPayload (BuiltInPayload {});
}

VocalPresetSession::VocalPresetSession (const UnifiedVocalPreset& preset, bool initialEditMark)
    : saved (preset)
    , working (preset)
    , inactivePayload (emptyOtherMode (preset.payload))
    , editMark (initialEditMark)
{
}

void VocalPresetSession::resetInactivePayload() { inactivePayload = emptyOtherMode (working.payload); }

juce::Result VocalPresetSession::setPayload (const VocalProcessingPayload& payload)
{
    // Validated before any member changes, so a refused payload leaves the session as it was.
    if (auto r = validateProcessingPayload (payload); r.failed())
        return r;

    // On a change of mode the old payload moves to the inactive bank, where it can be fetched
    // back. Within the same mode the bank and both flags stay untouched.
    if (payload.index() != working.payload.index())
    {
        inactivePayload = working.payload;
        editMark = false;
        snapshotPending = false;
    }
    working.payload = payload;
    // Compared afresh rather than just set, so going back to the saved payload clears the mark
    // again.
    payloadEdited = ! payloadsMatch (working.payload, saved.payload);
    ++changeCounter;
    return juce::Result::ok();
}

juce::Result VocalPresetSession::setPluginChain (const Vst3Payload& chain)
{
    if (working.payload.isBuiltIn())
        return juce::Result::fail ("Not a VST3 preset");

    VocalProcessingPayload candidate { chain };
    if (auto r = validateProcessingPayload (candidate); r.failed())
        return r;

    working.payload = std::move (candidate);
    payloadEdited = ! payloadsMatch (working.payload, saved.payload);
    // The given chain is now the current state, so neither flag applies any longer. Whether
    // something is unsaved then depends on the comparison above.
    editMark = false;
    snapshotPending = false;
    ++changeCounter;
    return juce::Result::ok();
}

juce::Result VocalPresetSession::save (VocalPresetStore& store)
{
    if (snapshotPending)
        return juce::Result::fail ("Fresh plugin state snapshot required before Save");

    UnifiedVocalPreset stored;
    // Revision 0 marks a draft the store has not seen, so it is created; any other revision is
    // saved over the existing preset.
    const auto result = working.revision == 0 ? store.createPreset (working, stored) : store.savePreset (working, stored);
    if (result.failed())
        return result;

    // Takes the store's copy, not the one passed in, because it carries the new revision that the
    // next save has to start from.
    working = stored;
    saved = stored;
    editMark = snapshotPending = payloadEdited = false;
    ++changeCounter;
    return juce::Result::ok();
}

juce::Result VocalPresetSession::saveAs (VocalPresetStore& store, const juce::String& newName)
{
    if (snapshotPending)
        return juce::Result::fail ("Fresh plugin state snapshot required before Save As");

    auto copy = working;
    // A new id and revision 0 make the copy a separate preset, also when the source is a factory
    // one. Working on a copy keeps the session on the old preset if the store refuses.
    copy.id = makeRandomUuidText();
    copy.name = newName;
    copy.origin = UnifiedVocalPreset::originUser;
    copy.revision = 0;

    UnifiedVocalPreset created;
    if (auto r = store.createPreset (copy, created); r.failed())
        return r;

    working = created;
    saved = created;
    editMark = snapshotPending = payloadEdited = false;
    ++changeCounter;
    return juce::Result::ok();
}

juce::Result VocalPresetSession::applyRename (const UnifiedVocalPreset& renamed)
{
    if (renamed.id != working.id)
        return juce::Result::fail ("Rename identity mismatch");

    // Name and revision come from the renamed preset, but the payload being edited is kept, so a
    // rename loses no unsaved changes.
    auto keptPayload = working.payload;
    saved = renamed;
    working = renamed;
    working.payload = std::move (keptPayload);
    payloadEdited = ! payloadsMatch (working.payload, saved.payload);
    ++changeCounter;
    return juce::Result::ok();
}

void VocalPresetSession::adopt (const VocalPresetStore& store, UnifiedVocalPreset target)
{
    if (store.selectionHook)
        store.selectionHook (target);
    // Must precede the move below, which empties target.
    inactivePayload = emptyOtherMode (target.payload);
    working = target;
    saved = std::move (target);
    editMark = snapshotPending = payloadEdited = false;
    ++changeCounter;
}

juce::Result VocalPresetSession::resolveUnsavedChanges (VocalPresetStore& store, const juce::String& targetUuid, UnsavedPresetDecision decision, bool& needsDecision)
{
    needsDecision = false;
    if (decision == UnsavedPresetDecision::cancel)
        return juce::Result::fail ("Selection cancelled");
    if ((int)decision < 0 || (int)decision > (int)UnsavedPresetDecision::cancel)
        return juce::Result::fail ("Invalid unsaved-preset decision");

    UnifiedVocalPreset target;
    // Loaded before the decision is acted on, so a missing or unreadable target fails without
    // saving or discarding anything.
    if (auto r = store.loadUserPreset (targetUuid, target); r.failed())
        return r;

    // A draft at revision 0 counts as unsaved even without edits, since leaving it would lose it.
    if (! editMark && ! payloadEdited && working.revision != 0)
    {
        adopt (store, std::move (target));
        return juce::Result::ok();
    }

    switch (decision)
    {
        case UnsavedPresetDecision::ask:
            needsDecision = true;
            // Fails as well, but needsDecision tells the caller to ask the user and call again
            // instead of reporting an error.
            return juce::Result::fail ("Unsaved preset needs Save / Discard / Cancel");

        case UnsavedPresetDecision::save:
        {
            if (auto r = save (store); r.failed())
                return r;
            // The target may be the preset just saved: read it again.
            UnifiedVocalPreset reloaded;
            // If the target was loaded at revision 4 and the save made it 5, adopting the first
            // copy would bring back the old state.
            if (auto r = store.loadUserPreset (targetUuid, reloaded); r.failed())
                return r;
            adopt (store, std::move (reloaded));
            return juce::Result::ok();
        }

        case UnsavedPresetDecision::discard:
        case UnsavedPresetDecision::cancel:
            break;
    }
    adopt (store, std::move (target));
    return juce::Result::ok();
}

juce::Result VocalPresetSession::storeInactivePayload (const VocalProcessingPayload& payload)
{
    // Keeps the two payloads in different modes. The bank is not part of the preset, so storing it
    // marks nothing as edited.
    if (payload.index() == working.payload.index())
        return juce::Result::fail ("Inactive bank must have the other mode");
    const auto result = validateProcessingPayload (payload);
    if (result.wasOk())
        inactivePayload = payload;
    return result;
}
} // namespace rvl
