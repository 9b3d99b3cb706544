// The main window itself: its rooms, the component tree and the 30 Hz tick.

#pragma once

#include "dsp/MixLevelControl.h"
#include "engine/AudioConfigurationController.h"
#include "io/CallFeed.h"
#include "io/StreamRecorder.h"
#include "storage/UserDataLocations.h"
#include "ui/look/FrameTick.h"
#include "ui/look/MeterRefresh.h"
#include "ui/look/MixerUtilityCanvas.h"
#include "ui/look/Palette.h"
#include "ui/look/TimingEstimate.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/LatencyPanel.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainLayout.h"
#include "ui/main/MainServices.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/PanelPlaceholder.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/SettingsFileCodec.h"
#include "ui/main/SettingsSavePolicy.h"
#include "ui/main/ShortcutPanel.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VoicePage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rvl
{
class AudioEngine;
class CapturedAppsSection;
struct MainControls;
class EmbeddedRack;
class MediaPanel;
class MediaPanels;
class RemoteControl;
class ReturnsAndRack;
class ReturnsSection;
struct MusicApplication;
struct UnifiedVocalPreset;
struct VocalPresetListEntry;
struct ConfirmRequest;

/** A chooser line of a vocal preset: its name, " / " and 6 id characters when another entry
    has the same name, then its mode and origin. */
juce::String describeVocalPresetEntry (const std::vector<VocalPresetListEntry>& listing, size_t index,
                                       const UnifiedVocalPreset& working);
class SessionPanel;
class VstLibrary;
class VocalFxWindow;
class VoiceEffectsView;
class VstRackWindow;
struct TimingEstimate;
class MixLevelControl;
struct MainProjectState;

/** The content of the main window and the owner of what the window does besides the
    engine: the controls, the configuration controller, the settings file and its save
    policy, and the 30 Hz tick that drives them. Without an engine (design preview) it shows
    example values and never saves. [message thread] */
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
    bool isDarkTheme() const noexcept { return dark; }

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
    /** Puts another configuration controller in the window's place (none with nullptr): the old
        one is destroyed first, which stops and joins its worker, and the window takes the new
        one's status. [message thread] */
    void replaceController (std::unique_ptr<AudioConfigurationController> replacement);
    const AudioConfigurationStatus& getStatusCopy() const noexcept { return status; }
    const juce::String& getStatusText() const noexcept { return statusLine.text; }
    /** The status line as drawn: the composed line with each of its sentences translated on
        its own, or any other message as tr gives it. */
    juce::String getShownStatusText() const;
    bool isStartupRestore() const noexcept { return startupRestore; }
    bool isVocalPresetProject() const noexcept { return vocalPresetProject; }
    bool isSetupCollapsed() const noexcept { return setupCollapsed; }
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

    /** The captured-application section; null in the design preview and without an engine's window. */
    CapturedAppsSection* getCapturedApps() const noexcept { return capturedApps.get(); }

    // The rooms.
    MediaPanels& getMediaPanels() const noexcept { return *mediaPanels; }

    RemoteControl& getRemoteControl() const noexcept { return *remoteControl; }
    ReturnsAndRack& getReturnsAndRack() const noexcept { return *returnsAndRack; }
    ProjectSession& getProjectSession() const noexcept { return *projectSession; }
    SettingsAndUpdate& getSettingsAndUpdate() const noexcept { return *settingsAndUpdate; }
    /** Shortcuts run here unless an editable control has the focus. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Sets every caption again after a language change. */
    void updateTexts();

    // Vocal preset library, processing mode and switch progress (MainComponentVocalPresets.cpp).
    void refreshVocalPresetList (bool rescan);
    void showVocalPresetMenu();
    void handleVocalPresetMenuItem (int id);
    /** decision: 0 picked in the chooser, 1 save first, 2 discard, 3 cancel. */
    void selectVocalPreset (const juce::String& presetId, int decision);
    juce::Result captureActiveVocalPreset();
    juce::Result saveActiveVocalPreset();
    void saveVocalPresetAs (std::function<void()> followUp);
    void showVocalPresetNameDialog (const juce::String& title, const juce::String& initialName, bool withMode,
                                    std::function<void (const juce::String&, int)> onDone);
    void setVocalProcessingMode (int mode);
    juce::Result captureInactiveVocalBank();
    void refreshVocalPresetControls();
    void syncVocalPresetEdits();
    void rememberVocalBaseline();
    /** The name dialog or a preset question, while one is open. */
    juce::Component* getVocalPrompt() const noexcept;
    /** Closes the open prompt with this result, as its button would. */
    void answerVocalPrompt (int result);

private:
    bool isVocalPresetIdle() const;
    void createVocalPresetStore();
    void askVocalQuestion (const ConfirmRequest& request, std::function<void (int)> onAnswer);
    void wireVocalPresetControls();
    void releaseVocalPresetSession();
    /** Closes and destroys the voice effects view with its details window. */
    void discardVoiceEffectsView();
    bool isVocalSwitchBusy() const;
    juce::PopupMenu buildVocalPresetMenu() const;
    void deleteWorkingVocalPreset();
    void backUpOldBuiltInPreset (const juce::File& target);
    void chooseVocalPresetFromChooser();
    juce::String composeVocalPresetStatus (bool busy) const;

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
    bool dark = true;
    bool closing = false;
    bool startupRestore = false;
    bool projectPending = false; // a queued project; the project queue fills it
    bool restoring = false; // the start-up request has not been applied yet
    bool audioRunning = false;
    bool micCheckActive = false, recoveryPending = false;
    float micCheckLevel = 0.0f;

    /** What the vocal preset controls were last worded from: the tick words them again only
        when this changes. Their enabling is set every tick (other refreshes share it). */
    struct VocalPresetShown
    {
        const void* session = nullptr;
        bool busy = false, vst3 = false, unsaved = false, edited = false, vietnamese = false, dark = false;
        int state = 0;
        std::uint64_t requestId = 0, activeRequestId = 0, pendingId = 0;
        juce::String pendingName;
        bool operator== (const VocalPresetShown&) const = default;
    };
    std::optional<VocalPresetShown> shownVocalPreset;
    juce::String shownVocalPresetText;
    StatusLine statusLine;
    juce::String lastSetupSummary;

    // Settings the file carries that no engine word holds.
    juce::String recordingFolder, callEndpoint;
    bool callCarriesMusic = true;

    // Layout state.
    bool setupCollapsed = false, setupCollapseChoice = false, setupCollapseChosen = false;
    bool effectsCollapsed = false;
    bool vocalPresetProject = false; // a vocal-preset session is open
    int chosenApps = 0;
    LiveLayout live;
    PreviewLayout preview;
    int appsTick = 0;
    std::unique_ptr<CapturedAppsSection> capturedApps;

    // The meters' mode, which the settings file and several rooms read.
    bool metersStereo = true;
    // The tick rides the display's frames while they come (MainComponent.cpp).
    void onDisplayFrame (double nowSeconds);
    std::unique_ptr<juce::VBlankAttachment> tickFrames;
    FrameTick frameTick { 30.0 };
    double lastFrameTickAt = 0.0;
    int frameTicksSinceStandIn = 0;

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
    std::unique_ptr<SettingsAndUpdate> settingsAndUpdate;
    // It writes through the settings room, so it comes after it; the services hold it by reference.
    SettingsSavePolicy savePolicy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace rvl
