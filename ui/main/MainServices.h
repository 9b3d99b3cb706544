// What the rooms share: the services and the actions one room asks of another.

#pragma once

#include "engine/AudioConfigurationController.h"
#include "storage/ShortcutTable.h"
#include "ui/look/TimingEstimate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
class AudioEngine;
class CapturedAppsSection;
class SessionPanel;
class SettingsSavePolicy;
class VelquistLookAndFeel;
class VoiceEffectsView;
class VstLibrary;
struct MainControls;
struct MainProjectState;
struct MusicApplication;
struct ProjectDocument;
struct UserDataLocations;

/** What the status line says: a held message for 10 s, else the line the live controls
    compose from the status. */
struct StatusLine
{
    juce::String text; // what the line says now (English, the system's own text)
    juce::String heldMessage;
    double heldUntilMs = 0.0;
    juce::String composedText, composedShown; // the last composed line, English and as shown

    /** The line as drawn: the composed line with each of its sentences translated on its
        own, or any other message as tr gives it. */
    juce::String getShown() const;
};

/** The flags and texts the rooms share, owned by the window; MainServices hands each room
    its part. [message thread] */
struct MainSharedState
{
    StatusLine statusLine;
    bool closing = false;
    bool dark = true;
    bool projectPending = false; // a queued project; the project queue fills it
    bool vocalPresetProject = false; // a vocal-preset session is open
    bool restoring = false; // the start-up request has not been applied yet
    bool setupCollapsed = false;
    bool effectsCollapsed = false;
    bool audioRunning = false;
    bool micCheckActive = false, recoveryPending = false;
    float micCheckLevel = 0.0f;
    bool metersStereo = true;

    // Settings the file carries that no engine word holds.
    juce::String recordingFolder, callEndpoint;
    bool callCarriesMusic = true;
};

/** What one room of the main window asks of the window or of another room. The window
    answers each by forwarding to the room that owns it, so a room never names another
    room's class. [message thread] */
class MainActions
{
public:
    virtual ~MainActions() = default;

    // The window.
    /** Shows a message on the status line for 10 s. */
    virtual void setStatusMessage (const juce::String& text) = 0;
    /** One tick now, as after a handler that posted a configuration request. */
    virtual void tickNow() = 0;
    /** Lays the window out again: a room's content changed size or visibility. */
    virtual void layOut() = 0;
    virtual bool isLiveLayout() const = 0;
    virtual juce::Rectangle<int> getEffectsAreaBounds() const = 0;
    virtual void setDarkTheme (bool dark) = 0;
    /** The Hide/Change button of the audio setup card. */
    virtual void toggleSetupCollapse() = 0;
    /** The captured-application section; null in the design preview. */
    virtual CapturedAppsSection* getCapturedApps() const = 0;
    /** Lays the window out for this many chosen applications; it may grow when the count changes. */
    virtual void layOutForChosenApps (int count) = 0;
    /** One meter frame of every section besides the six mixer meters. */
    virtual void updateSectionMeters (bool running, double nowSeconds) = 0;

    // The settings file.
    /** Saves the settings now if the save policy lets it. */
    virtual void saveSettingsNow() = 0;
    /** Takes the window's state into the settings from the current status. */
    virtual void captureSettingsNow() = 0;
    /** Builds the page an open Settings window shows again, so it shows an applied project's values. */
    virtual void refreshSettingsPage() = 0;

    // Recording and call.
    virtual void updateRecordingState() = 0;
    virtual std::unique_ptr<SessionPanel> createSessionPanel() = 0;

    // The live controls and the status bar.
    /** The status line and the controls that follow the engine. */
    virtual void refreshStatus() = 0;
    virtual void toggleListenToStream() = 0;
    /** Sets every caption again after a language change. */
    virtual void updateTexts() = 0;
    virtual void setMeterMode (bool stereo) = 0;
    virtual void refreshPresetMenu() = 0;
    virtual void setSimpleSliderValue (int index, double value) = 0;
    virtual TimingEstimate computeTimingEstimate() const = 0;
    virtual void recoverAudio() = 0;
    virtual void restartAudio() = 0;
    /** Closes the latency and the recording-and-call pop-ups. */
    virtual void closeStatusPopups() = 0;

    // The voice page.
    virtual VoiceEffectsView* getVoiceEffectsView() const = 0;
    virtual void rebuildVoiceEffectsView() = 0;
    virtual void closeVoiceEffects() = 0;
    /** Collapses the open stage detail of the embedded voice view. */
    virtual void collapseVoiceDetail() = 0;
    /** Closes and destroys the voice effects view with its details window. */
    virtual void discardVoiceEffectsView() = 0;
    virtual void dropVoiceEffectsView() = 0;
    virtual void closeVoiceWindowsForProject() = 0;
    virtual void refreshVoicePageStatus() = 0;

    // The project, the vocal presets, the Returns and the embedded rack.
    /** Every project edit that no live engine value shows. */
    virtual void noteProjectEdit() = 0;
    virtual void showShortcutsWindow() = 0;
    virtual void closeShortcutsWindow() = 0;
    virtual std::unique_ptr<juce::Component> createShortcutPanel() = 0;
    virtual const ShortcutTable& getShortcuts() const = 0;
    /** The list an applied project brings, as it stands. */
    virtual void setShortcuts (const ShortcutTable& table) = 0;
    virtual juce::String getSessionLabel() const = 0;
    /** The Vocal chain effects without a loaded instance and not bypassed, joined by ", ". */
    virtual juce::String describeUnavailableVocalPlugins() const = 0;
    /** A project waits, or a vocal switch is requested or running. */
    virtual bool isDocumentOperationPending() const = 0;
    /** The main window's own dialog slot is taken. */
    virtual bool isModalPromptOpen() const = 0;
    virtual void newVocalPresetProject() = 0;
    /** The open vocal preset: 0 none, 1 Built-in, 2 VST3. */
    virtual int getVocalPresetKind() const = 0;
    virtual void handleVocalPresetMenuItem (int id) = 0;
    virtual void chooseVocalPresetFromChooser() = 0;
    virtual void refreshVocalPresetList (bool rescan) = 0;
    virtual void createVocalPresetStore() = 0;
    virtual void releaseVocalPresetSession() = 0;
    virtual void rememberVocalBaseline() = 0;
    virtual juce::Result captureInactiveVocalBank() = 0;
    virtual std::shared_ptr<VstLibrary> getVstLibrary() = 0;
    virtual void refreshReturnStrips() = 0;
    virtual void refreshEmbeddedRack() = 0;
    virtual void resetEmbeddedRack() = 0;
    virtual void applySharedReturns (const ProjectDocument& document) = 0;
    virtual juce::Result captureSharedReturns (ProjectDocument& document) = 0;
    /** The slot showReturnChain takes for the Vocal chain. */
    static constexpr int noReturnChain = 4;
    /** Shows the Vocal chain in the effects card (none: the card's own page). */
    virtual void showReturnChain (int slot) = 0;
    /** Closes the plug-in windows of the embedded Vocal rack. */
    virtual void dismissVocalRackWindows() = 0;
    /** Whether the effects card shows the embedded voice view now. */
    virtual bool showsInlineVoiceView() const = 0;
    virtual void refreshMediaPanelTexts() = 0;
    /** An application's Insert FX chain in the effects card. */
    virtual void showAppInsertChain (int appSlot) = 0;
    /** Destroys the embedded rack, so the next one reads the plug-in library again. */
    virtual void releaseEmbeddedRack() = 0;
    /** The Return sends an application brings to its slot, or remembers leaving it. */
    virtual void applyAppReturnSends (int appSlot, const MusicApplication& application) = 0;
    virtual void rememberAppReturnSends (int appSlot, const juce::String& path) = 0;
    /** The window's preferred size may have changed (the main window grows). */
    virtual void preferredSizeMayHaveChanged() = 0;
};

/** What the rooms of the main window share, given to each room at construction. Every part
    is the window's and outlives its rooms; the rooms read the flags and set only those that
    say so. [message thread] */
struct MainServices
{
    AudioEngine* const engine; // null in the design preview and in window tests without audio
    const bool designPreview;
    MainControls& controls;
    juce::Component& window; // the parent of pop-ups and of the floating voice view
    VelquistLookAndFeel& lookAndFeel;
    const UserDataLocations& locations;
    const juce::File& settingsFileOverride; // empty for the user's own settings file
    /** Replaced by a test or a shut-down, so read it each time. */
    const std::unique_ptr<AudioConfigurationController>& controller;
    /** The tick's copy of the controller's status. */
    AudioConfigurationStatus& status;
    SettingsSavePolicy& savePolicy;
    StatusLine& statusLine;

    const bool& closing;
    const bool& dark;
    bool& projectPending; // a queued project waits to be applied; the project session sets it
    bool& vocalPresetProject; // a vocal-preset session is open; the project session sets it
    const bool& restoring; // the start-up request has not been applied yet
    const bool& setupCollapsed;
    bool& setupCollapseChoice; // the user's own choice for the setup card, which the settings file keeps
    bool& setupCollapseChosen;
    bool& effectsCollapsed; // the effects card folded (a vocal-preset session only)
    bool& audioRunning; // audio counts as running for the recorder; the tick sets it
    bool& micCheckActive; // Settings' Check mic runs
    bool& recoveryPending; // the check starts once the reconnect has settled
    float& micCheckLevel; // the loudest mic peak since the last tick, during the check
    bool& metersStereo; // L/R peaks, else the louder channel

    // Settings the file carries for the recording and the call.
    juce::String& recordingFolder;
    juce::String& callEndpoint;
    bool& callCarriesMusic;

    MainActions& actions;
    /** The open project, its queue and its vocal preset session. */
    MainProjectState& project;

    /** Audio runs by the status and by the engine itself. */
    bool isAudioRunning (const AudioConfigurationStatus& s) const;
    /** The explicit settings file, else the one in the user's data folder. */
    juce::File getSettingsFile() const;
};
} // namespace rvl
