// The main window itself: its rooms, the component tree and the 30 Hz tick.

#pragma once

#include "engine/AudioConfigurationController.h"
#include "storage/UserDataLocations.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/MainLayout.h"
#include "ui/main/MainServices.h"
#include "ui/main/SettingsSavePolicy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace rvl
{
class AudioEngine;
class CapturedAppsSection;
class LiveControls;
struct MainControls;
struct MainProjectState;
class MediaPanels;
class MeterDisplay;
class ProjectSession;
class RecordingAndCall;
class RemoteControl;
class ReturnsAndRack;
class SettingsAndUpdate;
class StatusBar;
class VocalPresetLibrary;
class VoicePage;

/** The main window's content: its rooms, controls, controller, settings file and 30 Hz tick;
    without an engine (design preview) it shows example values and never saves. [message thread] */
class MainComponent : public juce::Component,
                      public juce::Timer,
                      public juce::FocusChangeListener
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
    bool isStartupRestore() const noexcept { return startupRestore; }
    bool isVocalPresetProject() const noexcept { return shared.vocalPresetProject; }
    bool isSetupCollapsed() const noexcept { return shared.setupCollapsed; }
    /** How often the folded setup card's summary was drawn again for a change (tests of what
        an unchanged tick costs). */
    int getSetupSummaryRedraws() const noexcept { return setupSummaryRedraws; }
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
    SettingsAndUpdate& getSettingsAndUpdate() const noexcept { return *settingsAndUpdate; }
    /** Shortcuts run here unless an editable control has the focus. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Sets every caption again after a language change. */
    void updateTexts();

private:
    // Construction steps.
    void buildChildren();
    void setUpMixerFader (int index, const juce::String& name, double minimum, double maximum, double value);
    void applyDesignPreviewValues();
    void restoreStartupSession (const std::optional<AudioConfigurationRequest>& request, bool startupEffectsRestored);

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

    AudioEngine* engine;
    std::unique_ptr<MainProjectState> project;
    UserDataLocations locations;
    juce::File settingsFileOverride;
    VelquistLookAndFeel lookAndFeel;
    std::unique_ptr<Controls> controls;
    std::unique_ptr<AudioConfigurationController> controller;
    AudioConfigurationStatus status;

    bool designPreview;
    bool startupRestore = false;

    MainSharedState shared;
    /** What the folded setup card's summary was last drawn from. */
    struct SetupSummaryShown
    {
        std::uint64_t choosersRevision = 0;
        juce::String apps;
        bool operator== (const SetupSummaryShown&) const = default;
    };
    std::optional<SetupSummaryShown> setupSummaryShown;
    int setupSummaryRedraws = 0;

    // Layout state.
    bool setupCollapseChoice = false, setupCollapseChosen = false;
    int chosenApps = 0;
    LiveLayout live;
    PreviewLayout preview;
    int appsTick = 0;
    bool shownLastTick = true;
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
    std::unique_ptr<SettingsAndUpdate> settingsAndUpdate;
    // It writes through the settings room, so it comes after it; the services hold it by reference.
    SettingsSavePolicy savePolicy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace rvl
