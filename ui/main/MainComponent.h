// The main window itself: its rooms, the component tree and the 30 Hz tick.

#pragma once

#include "engine/AudioConfigurationController.h"
#include "storage/UserDataLocations.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainLayout.h"
#include "ui/main/MainServices.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/SettingsFileCodec.h"
#include "ui/main/SettingsSavePolicy.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VoicePage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace rvl
{
class AudioEngine;
class CapturedAppsSection;
struct MainControls;
class MediaPanels;
class RemoteControl;
class ReturnsAndRack;
class SettingsView;
class SettingsWindow;
class VstLibrary;
class VocalPresetLibrary;
namespace update
{
class Service;
struct Result;
} // namespace update
struct MainProjectState;

/** The main window's content: its rooms, controls, controller, settings file and 30 Hz tick;
    without an engine (design preview) it shows example values and never saves. [message thread] */
class MainComponent : public juce::Component,
                      public juce::Timer,
                      public juce::FocusChangeListener,
                      private SettingsSaveTarget
{
public:
    using HostFactory = std::function<std::unique_ptr<AudioConfigurationHost>()>;

    MainComponent (AudioEngine* engine, bool designPreview, const juce::File& settingsFile,
                   std::optional<bool> restoreStartup, const UserDataLocations& locations,
                   HostFactory hostFactory = {});
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void globalFocusChanged (juce::Component* focused) override;

    /** Shows a message on the status line for 10 s. */
    void setStatusMessage (const juce::String& text);
    /** The message setStatusMessage shows while its 10 s last, else empty. */
    juce::String getHeldStatusMessage() const;
    void setDarkTheme (bool dark);
    bool isDarkTheme() const noexcept { return shared.dark; }

    /** Stops the tick and the meters and disables the window; the controller stays owned here. */
    AudioConfigurationController* beginShutdown();

    juce::File getSettingsFile() const;
    std::optional<AudioConfigurationRequest> loadSettings();
    void captureSettings (const AudioConfigurationStatus& status, double nowMs);
    int saveSettings (double nowMs, bool closing, const AudioConfigurationStatus* status);
    juce::Result writeSettingsFile (const AudioConfigurationStatus& status, const SettingsSnapshot& snapshot);

    int getPreferredWidth() const;
    int getPreferredHeight() const;
    void updateSetupCollapse();
    juce::Rectangle<int> getEffectsAreaBounds() const;

    /** Called whenever the preferred size may have changed (the main window grows). */
    std::function<void()> onPreferredSizeMayHaveChanged;

    // State the window, the suites and the tests read.
    using Controls = MainControls;
    /** Every child the component owns directly (MainControls.h), for suites that drive them. */
    Controls& getControls() const noexcept { return *controls; }
    AudioConfigurationController* getController() const noexcept { return controller.get(); }
    /** Destroys the controller (joining its worker), then takes this one (may be null) and its status. */
    void replaceController (std::unique_ptr<AudioConfigurationController> replacement);
    const AudioConfigurationStatus& getStatusCopy() const noexcept { return status; }
    const juce::String& getStatusText() const noexcept { return shared.statusLine.text; }
    /** The status line as drawn, each sentence of a composed line translated on its own. */
    juce::String getShownStatusText() const;
    const juce::String& getSettingsProblem() const noexcept { return settingsProblem; }
    bool isStartupRestore() const noexcept { return startupRestore; }
    bool isVocalPresetProject() const noexcept { return shared.vocalPresetProject; }
    bool isSetupCollapsed() const noexcept { return shared.setupCollapsed; }
    bool isLiveLayout() const noexcept;
    const LiveLayout& getLiveLayout() const noexcept { return live; }
    const PreviewLayout& getPreviewLayout() const noexcept { return preview; }
    /** The direct or nested child with this component ID, for suites and tests. */
    juce::Component* findControl (const juce::String& id) const;

    // The rooms, for the suites and tests.
    RecordingAndCall& getRecordingAndCall() const noexcept { return *recording; }
    MeterDisplay& getMeterDisplay() const noexcept { return *meters; }
    StatusBar& getStatusBar() const noexcept { return *statusBar; }
    LiveControls& getLiveControls() const noexcept { return *liveControls; }
    VoicePage& getVoicePage() const noexcept { return *voicePage; }
    MediaPanels& getMediaPanels() const noexcept { return *mediaPanels; }
    RemoteControl& getRemoteControl() const noexcept { return *remoteControl; }
    ReturnsAndRack& getReturnsAndRack() const noexcept { return *returnsAndRack; }
    ProjectSession& getProjectSession() const noexcept { return *projectSession; }
    VocalPresetLibrary& getVocalPresetLibrary() const noexcept { return *vocalPresets; }
    /** The captured-application section; null in the design preview and without an engine's window. */
    CapturedAppsSection* getCapturedApps() const noexcept { return capturedApps.get(); }
    /** Shortcuts run here unless an editable control has the focus. */
    bool keyPressed (const juce::KeyPress& key) override;

    // Settings window and update check (MainComponentSettingsWindow.cpp).
    void openSettingsWindow();
    SettingsWindow* getSettingsWindow() const noexcept { return settingsWindow.get(); }
    SettingsView* getSettingsView() const;
    /** Builds the page an open Settings window shows again, so it shows an applied project's values. */
    void refreshSettingsPage();
    std::shared_ptr<VstLibrary> getVstLibrary();
    /** Destroys the embedded rack and lets go of the shared library, so the next rack reads
        the library cache again. */
    void releaseVstLibrary();
    /** Created on first use over "update-check.xml" beside the settings file. */
    update::Service* getUpdateService();
    /** The automatic check 15 s from now; nothing for a design preview or a synthetic microphone. */
    void scheduleAutomaticUpdateCheck();
    static void runAutomaticUpdateCheck (juce::Component::SafePointer<MainComponent> main);
    static void handleUpdateResult (juce::Component::SafePointer<MainComponent> main, const update::Result& result, bool manual);

    /** Sets every caption again after a language change. */
    void updateTexts();

private:
    // Construction steps.
    void buildChildren();
    void setUpMixerFader (int index, const juce::String& name, double minimum, double maximum, double value);
    void applyDesignPreviewValues();
    void restoreStartupSession (const std::optional<AudioConfigurationRequest>& request);
    void applyLoadedSettings (const LoadedSettings& loaded);

    // Tick helpers.
    juce::String composeSetupSummary() const;

    // Layout and painting.
    void assembleLiveLayout();
    void layoutLiveChildren();
    void layoutPreviewChildren();
    void placeMeters (const std::array<Rect, 6>& faders);
    void paintHeader (juce::Graphics&);
    void paintBottomStatus (juce::Graphics&);
    void paintPreview (juce::Graphics&);
    void paintSetupCanvas (juce::Graphics&);
    void paintMediaCanvas (juce::Graphics&);
    void paintMixerCanvas (juce::Graphics&);
    const Palette& palette() const { return lookAndFeel.getPalette(); }

    // SettingsSaveTarget
    int getSaveRefusal() const override;
    AudioConfigurationStatus fetchStatus() override;
    SettingsSnapshot makeSnapshot (const AudioConfigurationStatus&) override;
    bool isProjectPending() const override { return shared.projectPending; }
    juce::Result writeSettings (const AudioConfigurationStatus& s, const SettingsSnapshot& snap) override { return writeSettingsFile (s, snap); }
    void logMessage (const juce::String& message) override;
    void showSaveFailure (const juce::String& message) override;

    AudioEngine* engine;
    std::unique_ptr<MainProjectState> project;
    UserDataLocations locations;
    juce::File settingsFileOverride;
    VelquistLookAndFeel lookAndFeel;
    std::unique_ptr<Controls> controls;
    std::unique_ptr<AudioConfigurationController> controller;
    AudioConfigurationStatus status;
    SettingsSavePolicy savePolicy;

    bool designPreview;
    bool startupRestore = false;
    bool startupEffectsRestored = true;

    MainSharedState shared;
    juce::String settingsProblem, lastSetupSummary;

    // Settings the file carries that no engine word holds.
    juce::String updateBaseUrl;

    // Layout state.
    bool setupCollapseChoice = false, setupCollapseChosen = false;
    int chosenApps = 0;
    LiveLayout live;
    PreviewLayout preview;
    int appsTick = 0;
    std::unique_ptr<CapturedAppsSection> capturedApps;

    // The tick rides the display's frames while they come (MainComponent.cpp).
    void onDisplayFrame (double nowSeconds);
    struct TickClock;
    std::unique_ptr<TickClock> tickClock;

    // What the rooms share, and the window's answers to what they ask of each other.
    struct Hub;
    std::unique_ptr<MainActions> makeHub();
    std::unique_ptr<MainActions> hub;
    MainServices services;
    std::unique_ptr<MediaPanels> mediaPanels;
    std::unique_ptr<RemoteControl> remoteControl;
    std::unique_ptr<ReturnsAndRack> returnsAndRack;
    std::unique_ptr<RecordingAndCall> recording;
    std::unique_ptr<MeterDisplay> meters;
    std::unique_ptr<StatusBar> statusBar;
    std::unique_ptr<LiveControls> liveControls;
    std::unique_ptr<VoicePage> voicePage;
    std::unique_ptr<ProjectSession> projectSession;
    std::unique_ptr<VocalPresetLibrary> vocalPresets;

    // Last, so they go before what their pages read.
    std::shared_ptr<VstLibrary> vstLibrary;
    std::unique_ptr<update::Service> updateService;
    std::unique_ptr<juce::Timer> automaticUpdateTimer; // owned, so a quit before it fires frees it
    std::unique_ptr<SettingsWindow> settingsWindow;
    void applyThemeToSettingsWindow();
    void applyUpdateBaseUrlSetting (const juce::String& base);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace rvl
