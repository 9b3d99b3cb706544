#pragma once

#include "storage/UnifiedVocalPreset.h"
#include "storage/VocalPresetStore.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** The user's answer when another preset is selected while the working one has unsaved
    changes. Values above cancel are invalid. */
enum class UnsavedPresetDecision : int
{
    ask = 0,
    save = 1,
    discard = 2,
    cancel = 3
};

/** The editing state of the active vocal preset of a vocal-preset project: the copy last
    saved or loaded, the working copy the edits change, and the payload of the other
    processing mode, so switching between built-in and hosted processing loses nothing.
    It touches the disk only through the store. Operations leave the session unchanged on
    failure. [message thread] */
class VocalPresetSession
{
public:
    /** Both copies from the preset; the other mode's empty default as inactive payload. */
    VocalPresetSession (const UnifiedVocalPreset& preset, bool initialEditMark);

    UnifiedVocalPreset saved;
    UnifiedVocalPreset working;
    VocalProcessingPayload inactivePayload;
    bool editMark = false; // set by the owner (with snapshotPending) or by the project
    bool snapshotPending = false; // a fresh plug-in state capture must come before a save
    bool payloadEdited = false; // working payload not equivalent to the saved one
    std::uint64_t changeCounter = 0;

    bool isEdited() const noexcept { return editMark || payloadEdited; }

    juce::Result setPayload (const VocalProcessingPayload& payload);
    juce::Result setPluginChain (const Vst3Payload& chain);
    juce::Result save (VocalPresetStore& store);
    juce::Result saveAs (VocalPresetStore& store, const juce::String& newName);
    juce::Result applyRename (const UnifiedVocalPreset& renamed);
    juce::Result resolveUnsavedChanges (VocalPresetStore& store, const juce::String& targetUuid, UnsavedPresetDecision decision, bool& needsDecision);

    /** The inactive payload back to the empty default of the other kind than the working one. */
    void resetInactivePayload();

    /** Keeps a payload of the other mode than the working one as the inactive payload. */
    juce::Result storeInactivePayload (const VocalProcessingPayload& payload);

private:
    void adopt (const VocalPresetStore& store, UnifiedVocalPreset target);
    static VocalProcessingPayload emptyOtherMode (const VocalProcessingPayload& payload);
};
} // namespace rvl
