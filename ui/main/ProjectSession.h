// Project session room: the project commands, the queue, the capture and the conversion.

#pragma once

#include "ui/main/MainServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace rvl
{
class MixLevelControl;
struct ExclusiveProjectDocument;
struct FingerprintSnapshot;
struct LegacyProjectConversion;
struct PreparedProjectDocument;
struct ProjectDocument;

/** The project of the main window: the Open and Save commands, the close prompts, the queue
    that applies an opened project on the tick, the capture of the live mixer into a document
    with its unsaved-change fingerprint, and the conversion of a legacy project. The open
    project's record is the shared MainProjectState. [message thread] */
class ProjectSession
{
public:
    explicit ProjectSession (MainServices& services);
    ~ProjectSession();

    /** The Open and Save buttons open their menus. */
    void wireProjectButtons();
    /** The tick's first part: the queued project, then the crash notice. */
    void tick();
    /** The tick's later part: the start-up request has filled in its devices. */
    void settleStartupFingerprint();

    // Commands.
    void showProjectMenu();
    void handleProjectMenuResult (int id);
    void newVocalPresetProject();
    void newLegacyProject();
    void chooseProjectToOpen();
    void openProjectFile (const juce::File& file);
    void saveProject (bool saveAs, std::function<void()> onSaved);
    void confirmReplaceAndSave (const juce::File& target, std::function<void()> onSaved);
    juce::Result saveProjectTo (const juce::File& target, bool replaceAllowed, bool saveAsConfirmed);
    void keepCopyBeforeUpgrade (const juce::File& target);
    juce::File getDefaultSaveFile() const;
    /** True when the window may close now; otherwise a prompt asks and quits again later. */
    bool requestClose();
    /** From now on a close asks nothing: unsaved changes stay unsaved, as after "Don't
        save", and a live session ends. For a quit that nobody can answer (a signal). */
    void closeWithoutAsking();

    // The queue.
    void openProjectDocument (PreparedProjectDocument document, juce::File file, bool skipPrompt, bool startup);
    void applyPendingProject();
    /** Once a run, when the start (or a later project) holds an effect off because its
        load killed an earlier run: names it and its chain in the status line and a box. */
    void noticeCrashHeldEffect();
    /** The status line and the box of that notice, for the effect name in chain. */
    void showCrashHeldNotice (const juce::String& name, int chain);
    bool stepStagedProjectLoad();
    void cancelStagedProjectLoad();
    /** The Vocal chain effects without a loaded instance and not bypassed, joined by ", ". */
    juce::String describeUnavailableVocalPlugins() const;
    /** Makes the live built-in voice the active preset of a fresh vocal preset session;
        false (with the reason on the status line) when the engine cannot. */
    bool initialiseVocalPresetMixer();

    // Capture and the unsaved-change fingerprint.
    juce::Result captureProjectDocument (ProjectDocument& document);
    juce::Result captureExclusiveProjectDocument (ExclusiveProjectDocument& document);
    std::array<MixLevelControl*, 8> getMixerLevelSlots() const;
    FingerprintSnapshot takeStateSnapshot() const;
    juce::String buildStateFingerprint() const;
    bool hasUnsavedChanges() const;
    /** What the window holds now counts as saved, as after a save (self-tests start here). */
    void markStateSaved();
    /** Every project edit that no live engine value shows. */
    void noteProjectEdit() noexcept { ++projectEditCount; }
    std::uint64_t getProjectEditCount() const noexcept { return projectEditCount; }
    /** The project's name for the header, with " *" while changes are unsaved. */
    juce::String getSessionLabel() const;

    // Conversion of a legacy project.
    bool canConvertToVocalPresetProject() const;
    bool isReadyToConvert() const;
    juce::StringArray collectConversionBlockers (LegacyProjectConversion& conversion);
    void reviewLegacyConversion();
    juce::Result convertReviewedLegacyProject (LegacyProjectConversion& conversion, bool vst3Active, const juce::File& target);

    const MainProjectState& getProjectState() const noexcept { return project; }
    /** The same for the suites, which stand in for a saved state or an approved close. */
    MainProjectState& getProjectState() noexcept { return project; }

    /** Replaces the native file chooser (tests): title, start file, save mode; done gets the
        chosen file or an empty one. */
    using FileChoiceHook = std::function<void (const juce::String&, const juce::File&, bool, std::function<void (const juce::File&)>)>;
    FileChoiceHook fileChoiceHook;
    /** Asks the application to quit again after a close prompt; tests replace it. */
    std::function<void()> onQuitRequested;
    /** Runs inside the apply step just before the engine restore (tests provoke faults). */
    std::function<void()> beforeProjectRestore;

private:
    void launchProjectChooser (const juce::String& title, const juce::File& start, bool save,
                               std::function<void (const juce::File&)> done);
    /** The Save chooser from start, its answer saved with the replace question. */
    void chooseSaveTarget (const juce::File& start, std::function<void()> onSaved);
    /** The folder Save proposes when no project was saved or opened: the user's Documents. */
    juce::File getDocumentsFolder() const;
    void requestQuitAgain();
    void finishSavedProject (const juce::File& target, const ProjectDocument& written);
    void activateProjectVocalSession (const ExclusiveProjectDocument* document);
    void applyProjectLevels (const ProjectDocument& document);
    void applyProjectMusicApps (const ProjectDocument& document);
    void captureProjectMusicApps (ProjectDocument& document);
    juce::Result captureProjectChains (ProjectDocument& document);
    void dropPendingProject();
    void setReturnLanesHeld (bool held);
    void chooseConvertedProjectFile (std::shared_ptr<LegacyProjectConversion> conversion, int mode);
    /** Whether the state is the start-up state, whatever devices the start-up request filled in. */
    bool isStartupState (const FingerprintSnapshot& now) const;
    void setStatusMessage (const juce::String& text) { services.actions.setStatusMessage (text); }

    MainServices& services;
    AudioEngine* const engine; // null in the design preview and in window tests without audio
    const std::unique_ptr<AudioConfigurationController>& controller; // replaced by tests and the shut-down
    MainProjectState& project;
    juce::String projectName { "Untitled" }; // the open project's display name
    // The label as last built and what it was built of: the status strip asks every tick.
    struct LabelShown
    {
        juce::String name;
        bool unsaved = false, vietnamese = false;
        bool operator== (const LabelShown&) const = default;
    };
    mutable std::optional<LabelShown> labelShownFor;
    mutable juce::String shownLabel;
    /** The two fingerprints the last unsaved-change answer compared, kept so that their texts
        stay alive: the same addresses again are the same texts, and the answer stands. */
    mutable juce::String answeredFingerprint, answeredSavedFingerprint;
    mutable bool answeredUnsaved = false;
    std::uint64_t projectEditCount = 0; // every project edit no engine value shows
    bool crashNoticeShown = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProjectSession)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectSession)
};
} // namespace rvl
