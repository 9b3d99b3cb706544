// Project session: the open project, its queue and its vocal preset session, shared with the preset library.

#pragma once

#include "engine/VocalPresetSwitch.h"
#include "media/PreparedMediaLibrary.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/VocalPresetSession.h"
#include "storage/VocalPresetStore.h"
#include "ui/main/ProjectFingerprint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace rvl
{
/** The main window's open-project record and its project queue. [message thread] */
struct MainProjectState
{
    // The open project.
    juce::File currentProjectFile;
    std::vector<juce::File> recentProjects; // newest first, at most 5
    ProjectDocument currentDocument;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool closeConfirmed = false;
    juce::String lastProject; // the settings file's last project, restored at the start

    // The queue.
    std::unique_ptr<ProjectDocument> pendingProject;
    std::optional<ExclusiveProjectDocument> pendingExclusive;
    std::unique_ptr<PreparedMediaLibrary> pendingMedia;
    juce::File pendingProjectFile;
    bool resumeAudioAfterRestore = false;
    struct
    {
        std::int64_t sequence = 0;
        bool set = false;
    } startupResumeTicket;
    double deferredStopAt = 0.0;
    bool stagedLoadActive = false;
    juce::String stagedLoadText;

    // Unsaved changes.
    FingerprintCache fingerprintCache;
    juce::String savedFingerprint;
    std::optional<FingerprintSnapshot> startupSnapshot; // until the start-up request settles

    // A vocal-preset project's session.
    std::unique_ptr<VocalPresetSession> presetSession;
    std::unique_ptr<VocalPresetStore> presetStore; // created once, kept
    std::unique_ptr<VocalPresetSwitch> presetSwitch; // present whenever a session is

    // The preset chooser.
    std::vector<VocalPresetListEntry> presetListing;
    bool inactiveCapturePending = false; // the Vocal chain is kept while Built-in runs

    /** The vocal preset name dialog, or the "Unsaved Vocal Preset" or delete question. */
    std::unique_ptr<juce::Component> vocalPrompt;
    juce::Component::SafePointer<juce::Component> vocalQuestion;

    /** The one modal dialog of the main window (the legacy review). */
    std::unique_ptr<juce::Component> openDialog;
};
} // namespace rvl
