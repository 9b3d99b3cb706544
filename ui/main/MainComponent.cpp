// The main window itself: its rooms, the component tree and the 30 Hz tick.

#include "ui/main/MainComponent.h"
#include "ui/look/UiTimingSink.h"

#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/look/LiveMode.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/ProjectFingerprint.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateService.h"

// Implementation notes: the construction order is the start-up order of the window
// (children, settings, controller, start-up restore, timer); the destructor saves the
// settings once more before the controller goes, because the save reads the controller's
// status.

namespace rvl
{
/** The display's frames that drive the tick, and the tick's own timer as their stand-in. */
struct MainComponent::TickClock
{
    // The callback uses this window, so the destructor and beginShutdown drop the attachment
    // explicitly, right after the timer is stopped.
    std::unique_ptr<juce::VBlankAttachment> frames;
    // Picks the frames that carry a tick, 30 a second: on a 60 Hz display about every second
    // frame.
    FrameTick frameTick { 30.0 };
    // In seconds on the MeterRefresh::now() clock; timerCallback measures the age of the last
    // frame tick against it.
    double lastFrameTickAt = 0.0;
    int frameTicksSinceStandIn = 0;
};

namespace
{
// Milliseconds on a counter that does not follow the wall clock, for the save policy and the held
// message. Do not mix it with MeterRefresh::now(), which the tick treats as seconds.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

const char* const builtInPresetNames[] = { "Dry Voice", "Normal", "Ballad", "Karaoke", "Talk" };
} // namespace

// C++ builds the members in the order the header declares them, not in the order of this list, and
// several lean on earlier ones: services dereferences controls, hub and project, the rooms take
// services, and savePolicy asks settingsAndUpdate for its target. Moving a declaration in the
// header can therefore break the start-up without a change here.
MainComponent::MainComponent (AudioEngine* e, bool isPreview, const juce::File& settingsFile,
                              std::optional<bool> restoreStartupFlag, const UserDataLocations& where,
                              HostFactory hostFactory)
    : engine (e)
    , project (std::make_unique<MainProjectState>())
    , locations (where)
    , settingsFileOverride (settingsFile)
    , controls (std::make_unique<Controls>())
    , designPreview (isPreview)
    , tickClock (std::make_unique<TickClock>())
    , hub (makeHub())
    , services { engine, designPreview, *controls, *this, lookAndFeel, locations, settingsFileOverride, controller, status, savePolicy, shared.statusLine, shared.closing, shared.dark, shared.projectPending, shared.vocalPresetProject, shared.restoring, shared.setupCollapsed, setupCollapseChoice, setupCollapseChosen, shared.effectsCollapsed, shared.audioRunning, shared.micCheckActive, shared.recoveryPending, shared.micCheckLevel, shared.metersStereo, shared.recordingFolder, shared.callEndpoint, shared.callCarriesMusic, *hub, *project }
    , mediaPanels (std::make_unique<MediaPanels> (services))
    , remoteControl (std::make_unique<RemoteControl> (services))
    , returnsAndRack (std::make_unique<ReturnsAndRack> (services))
    , recording (std::make_unique<RecordingAndCall> (services))
    , meters (std::make_unique<MeterDisplay> (services))
    , statusBar (std::make_unique<StatusBar> (services))
    , liveControls (std::make_unique<LiveControls> (services))
    , voicePage (std::make_unique<VoicePage> (services))
    , projectSession (std::make_unique<ProjectSession> (services))
    , vocalPresets (std::make_unique<VocalPresetLibrary> (services))
    , settingsAndUpdate (std::make_unique<SettingsAndUpdate> (services))
    , savePolicy (settingsAndUpdate->getSaveTarget(), []
                  {
                      return nowMs();
                  })
{
    // 1-3. Children, own look-and-feel, size, the built-in presets.
    buildChildren();
    voicePage->wireVoicePage();
    capturedApps = std::make_unique<CapturedAppsSection> (services);
    returnsAndRack->create();
    meters->setUpMeters();

    // 5. Example values of the design preview.
    if (designPreview)
    {
        // The preview ends here: no settings are loaded, no controller is made and no timer
        // starts. It still registers the focus listener, which the destructor removes in both
        // cases.
        applyDesignPreviewValues();
        resized();
        juce::Desktop::getInstance().addFocusChangeListener (this);
        return;
    }

    // 6. Settings.
    std::optional<AudioConfigurationRequest> request;
    // Turns false when the default chains did not load or the live voice could not become a
    // preset. restoreStartupSession then leaves audio stopped, unless a settings problem or a last
    // project decides first.
    bool startupEffectsRestored = true;
    if (engine != nullptr)
    {
        request = settingsAndUpdate->loadSettings();
        startupEffectsRestored = settingsAndUpdate->areDefaultChainsLoaded();
    }

    // 7. The live voice becomes the active preset of a fresh vocal preset session; without
    // it the start-up does not restore audio by itself.
    if (engine != nullptr && restoreStartupFlag.value_or (! engine->isSyntheticMicrophone())
        && ! projectSession->initialiseVocalPresetMixer())
        startupEffectsRestored = false;

    // 8. The configuration controller.
    if (hostFactory)
        controller = std::make_unique<AudioConfigurationController> (hostFactory(), AudioConfigurationRequest {}, 120);
    else if (engine != nullptr)
        controller = createAudioConfigurationController (*engine);

    // 9. Whether this window restores the last session by itself.
    startupRestore = engine != nullptr
                     && (static_cast<bool> (hostFactory)
                         || (settingsFileOverride == juce::File() && ! engine->isSyntheticMicrophone()));
    // Stays set until the first tick that finds the controller no longer busy.
    shared.restoring = startupRestore;
    // A window that does not restore the session still hands the loaded devices to its controller,
    // with audio stopped.
    if (request.has_value() && ! startupRestore && controller != nullptr)
        controller->configure (*request, AudioConfigurationController::stopAudioRun);

    // 10. First status, then the 30 Hz tick.
    if (controller != nullptr)
    {
        // The rooms reach this copy through services, so it is taken before the choosers and the
        // status line are refreshed. restoreStartupSession and replaceController keep the same
        // order.
        status = controller->getStatus();
        liveControls->refreshDeviceChoosers();
        shared.statusLine.text = settingsAndUpdate->getSettingsProblem().isNotEmpty() ? settingsAndUpdate->getSettingsProblem()
                                                                                      : juce::String ("Restoring audio. Mic muted.");
        liveControls->refreshStatus();
        startTimerHz (30);
        tickClock->frames = std::make_unique<juce::VBlankAttachment> (this, [this]
                                                                      {
                                                                          onDisplayFrame (MeterRefresh::now());
                                                                      });
    }

    // 11. The media panels take over the old media buttons; the project buttons work.
    if (engine != nullptr)
    {
        auto& c = *controls;
        for (auto* b : { &c.play, &c.stop, &c.loop, &c.stopAllSounds, &c.pads[0], &c.pads[1], &c.pads[2] })
            b->setVisible (false);
        // These four get back what buildChildren took away: they were disabled there, with a
        // tooltip saying they are not available.
        for (auto* b : { &c.open, &c.save, &c.musicAdd, &c.soundAdd })
        {
            b->setEnabled (true);
            b->setTooltip ({});
        }
        recording->createRecorder();
        mediaPanels->create();
        projectSession->wireProjectButtons();
        if (controller != nullptr)
        {
            // The shortcuts of the start-up project aim at the pads the media engine holds.
            auto& document = project->currentDocument;
            // The new document replaces the whole current one, so this value is kept aside and put
            // back.
            const auto workflow = document.exclusive;
            document = makeNewProjectDocument (controller->getRequestedConfiguration());
            document.exclusive = workflow;
            document.media = engine->getMediaEngine().getLibrary();
            document.shortcuts = remoteControl->getShortcuts();
        }
        statusBar->wireStatusBar();
        // The recorder must have been created above, since its presence decides whether Live is
        // shown.
        liveControls->wireLiveControls (recording->getRecorder() != nullptr);
        vocalPresets->wireVocalPresetControls();
        if (shared.vocalPresetProject)
            vocalPresets->refreshVocalPresetControls();
    }
    // The size set in buildChildren laid the window out before the buttons above were shown or
    // hidden, so it is laid out once more.
    resized();

    // 12. Start-up restore.
    if (startupRestore && controller != nullptr)
        restoreStartupSession (request, startupEffectsRestored);

    // 13. Focus scrolling; what is on screen now counts as saved.
    juce::Desktop::getInstance().addFocusChangeListener (this);
    projectSession->markStateSaved();
    if (engine != nullptr && controller != nullptr)
        project->startupSnapshot = projectSession->takeStateSnapshot();
}

// First everything that can call back into the window stops: focus changes, timer, frames and
// meter refresh. Then the windows and pop-ups close, the settings are saved and the controller
// goes. The rooms that are taken down by hand come last, while the controls still exist.
MainComponent::~MainComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopTimer();
    tickClock->frames.reset();
    meters->stopMeterRefresh();
    settingsAndUpdate->closeSettingsWindow();
    statusBar->closeStatusPopups();
    voicePage->destroyVoicePage();
    if (! designPreview)
        settingsAndUpdate->saveSettings (nowMs(), true, nullptr);
    controller.reset();
    // The default chains on disk belong to a session with a real microphone and a project that is
    // not a vocal preset project, so a preview, a synthetic microphone or a vocal preset session
    // leaves them as they were.
    if (engine != nullptr && ! designPreview && ! engine->isSyntheticMicrophone() && ! shared.vocalPresetProject)
        engine->getVstHost().saveLegacyDefaultChains();
    returnsAndRack->destroy();
    mediaPanels.reset();
    capturedApps.reset();
    // The media panels and the captured apps reach the controls through services, so they are
    // destroyed before them.
    controls.reset();
    // The look-and-feel is a member of this window, and a component must not keep pointing at one
    // that is being destroyed.
    setLookAndFeel (nullptr);
}

// Sets up the fixed controls in their state without audio: transport and pads disabled, recorder
// and call buttons hidden. The component IDs given here are what findControl searches for, so
// changing one breaks its callers even though nothing on the screen changes. Handlers are mostly
// attached later, by the rooms.
void MainComponent::buildChildren()
{
    auto& c = *controls;
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    // The caption is translated once, at this moment. A later change of language reaches a button
    // only if updateTexts, or a room it calls, words it again.
    auto button = [this] (juce::Component& parent, juce::TextButton& b, const juce::String& id, const juce::String& text)
    {
        b.setComponentID (id);
        b.setButtonText (tr (text));
        parent.addAndMakeVisible (b);
    };

    button (*this, c.open, "open", "Open");
    // The title is what a screen reader announces; the caption alone would not say what is opened.
    c.open.setTitle ("Open project");
    button (*this, c.save, "save", "Save");
    c.save.setTitle ("Save project");
    button (*this, c.streamEffects, "streamEffects", "Stream Effects");
    button (*this, c.theme, "theme", "Light theme");
    button (*this, c.settings, "settings", "Settings");
    c.settings.onClick = [this]
    {
        settingsAndUpdate->openSettingsWindow();
    };

    c.micChooser.setComponentID ("microphone");
    c.micChooser.setTitle ("Microphone");
    c.micChooser.setTextWhenNothingSelected ("Choose microphone");
    c.phonesChooser.setComponentID ("headphones");
    c.phonesChooser.setTitle ("Headphones");
    c.phonesChooser.setTextWhenNothingSelected ("Choose headphones");
    addAndMakeVisible (c.micChooser);
    addAndMakeVisible (c.phonesChooser);
    button (*this, c.chooseApps, "chooseApps", "Choose apps");
    button (*this, c.refresh, "refresh", "Refresh");
    button (*this, c.setupToggle, "setupToggle", "Hide");
    c.setupToggle.setTitle ("Hide audio setup");
    c.setupToggle.setVisible (false);
    c.metersButton.setComponentID ("metersMode");
    c.metersButton.setButtonText (tr ("Meters: L/R"));
    c.metersButton.setClickingTogglesState (true);
    c.metersButton.setToggleState (true, juce::dontSendNotification);
    // Without an engine, or in the preview, this button never joins the window, so findControl
    // does not find it there.
    if (engine != nullptr && ! designPreview)
        addAndMakeVisible (c.metersButton);

    button (*this, c.effectsToggle, "effectsToggle", "Hide");
    c.effectsToggle.setVisible (false);
    c.presetChooser.setComponentID ("vocalPreset");
    c.presetChooser.setTitle ("Vocal preset");
    for (int i = 0; i < 5; ++i)
        c.presetChooser.addItem (builtInPresetNames[i], i + 1);
    // The ids are the name's index plus 1: 2 selects Normal, and 4 selects Karaoke for the
    // preview.
    c.presetChooser.setSelectedId (designPreview ? 4 : 2, juce::dontSendNotification);
    addAndMakeVisible (c.presetChooser);
    button (*this, c.presetActions, "presetActions", "Preset...");
    c.presetActions.setTitle ("Vocal preset actions");
    button (*this, c.builtIn, "builtIn", "Built-in");
    button (*this, c.vst3, "vst3", "VST3");
    c.builtIn.setVisible (false);
    c.vst3.setVisible (false);
    c.presetStatus.setComponentID ("presetStatus");
    // Added hidden; it takes part in the layout and the search but appears only once something
    // makes it visible.
    addChildComponent (c.presetStatus);
    button (*this, c.voiceEffects, "voiceEffects", "Voice Effects");
    button (*this, c.protection, "protection", "Protection");
    const char* sliderNames[] = { "Tone", "Dynamics", "Reverb", "Delay" };
    for (size_t i = 0; i < 4; ++i)
    {
        auto& s = c.simpleSliders[i];
        s.setComponentID (sliderNames[i]);
        s.setName (sliderNames[i]);
        s.setTitle (sliderNames[i]);
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 34, 24);
        // The range comes before the value, because setValue limits to the range in force: with a
        // slider's default range of 0 to 10, Tone's 50 would end up as 10.
        s.setRange (0.0, 100.0, 1.0);
        s.setValue (i == 0 ? 50.0 : 0.0, juce::dontSendNotification);
        addAndMakeVisible (s);
    }

    button (*this, c.musicAdd, "musicAdd", "Add");
    // Two buttons are captioned Add; their titles tell them apart for a screen reader.
    c.musicAdd.setTitle ("Add background music");
    button (*this, c.soundAdd, "soundAdd", "Add");
    c.soundAdd.setTitle ("Add sound effects");
    button (*this, c.play, "play", "Play");
    button (*this, c.stop, "stop", "Stop");
    button (*this, c.loop, "loop", "Loop");
    button (*this, c.stopAllSounds, "stopAllSounds", "Stop all sounds");
    for (size_t i = 0; i < 3; ++i)
    {
        button (*this, c.pads[i], "pad" + juce::String ((int)i + 1), "Sound " + juce::String ((int)i + 1));
        // A third of the narrowest sound card: a pad's name needs the room of the short inset.
        style::set (c.pads[i], style::compactText);
    }
    for (auto* b : { &c.open, &c.save, &c.musicAdd, &c.soundAdd, &c.play, &c.stop, &c.loop, &c.stopAllSounds,
                     &c.pads[0], &c.pads[1], &c.pads[2] })
    {
        // The constructor enables open, save and the two add buttons again when there is an
        // engine, and hides the other seven. The preview enables them all with example content.
        b->setEnabled (false);
        b->setTooltip ("Not available in this build.");
    }

    // 2. The six faders.
    setUpMixerFader (0, "Mic gain", -24.0, 12.0, 0.0);
    setUpMixerFader (1, "Voice you hear", 0.0, 100.0, 35.0);
    setUpMixerFader (2, "Music you hear", 0.0, 100.0, 70.0);
    setUpMixerFader (3, "Music in stream", 0.0, 100.0, 75.0);
    setUpMixerFader (4, "Voice in stream", 0.0, 100.0, 85.0);
    setUpMixerFader (5, "Stream master", 0.0, 100.0, 80.0);

    button (*this, c.micButton, "micButton", "Mic muted");
    c.micButton.setTitle ("Unmute microphone");
    c.micButton.setTooltip ("Microphone Mute/Unmute. Use headphones before unmuting. Shortcut: M.");
    const char* muteIds[] = { "voiceMonitorMute", "musicMonitorMute", "streamMusicMute", "streamVoiceMute",
                              "streamMasterMute" };
    for (size_t j = 0; j < 5; ++j)
    {
        button (*this, c.mutes[j], muteIds[j], j == 0 ? "Phones on" : "Mute");
        // A click must not flip the button by itself: what it shows follows the engine, so a mute
        // made by a shortcut or a command looks the same as a clicked one.
        c.mutes[j].setClickingTogglesState (false);
    }
    for (size_t i = 0; i < 6; ++i)
    {
        c.meters[i].setComponentID ("meter" + juce::String ((int)i));
        addAndMakeVisible (c.meters[i]);
    }
    for (size_t i = 0; i < 5; ++i)
    {
        // There are five readouts for six meters, so the table says which meter each belongs to.
        // The readout's ID carries the meter's number, not its own index: a readout for meter 4 is
        // "peak4". The meter keeps a plain pointer to it, which holds because both live in the
        // same Controls object.
        const auto meter = (size_t)Controls::readoutMeters[i];
        c.peakReadouts[i].setComponentID ("peak" + juce::String ((int)meter));
        c.meters[meter].peakReadout = &c.peakReadouts[i];
        addAndMakeVisible (c.peakReadouts[i]);
    }
    c.capturedMusicLabel.setComponentID ("capturedMusicLabel");
    c.capturedMusicLabel.setTitle ("Effective music monitoring");
    c.capturedMusicLabel.setJustificationType (juce::Justification::centred);
    c.capturedMusicLabel.setFont (makeUiFont (10.5f, false));
    addAndMakeVisible (c.capturedMusicLabel);
    addChildComponent (c.legacySendsLabel);
    addChildComponent (c.vocalSendRow);
    // Its parent is the returns canvas, not the window, so its bounds are relative to that canvas
    // and it moves along with it.
    button (c.returnsCanvas, c.addReturn, "addReturn", "+");
    c.addReturn.setTitle ("Add Shared FX Return");
    style::set (c.addReturn, style::glyph);
    c.addReturn.setTooltip ("Add a Shared FX Return. Up to four Returns per project.");

    button (*this, c.listen, "listen", "Listen to Stream");
    c.listen.setEnabled (false);
    button (*this, c.resetMix, "resetMix", "Reset Mix");
    button (*this, c.latency, "latency", "Latency: audio off");
    c.latency.setTitle ("Latency");
    button (*this, c.call, "call", "Call: Off");
    button (*this, c.record, "record", "Record");
    button (*this, c.live, "live", "Live: Off");
    // Recorder and call feed come with their own work; without a recorder these stay hidden.
    c.call.setVisible (false);
    c.record.setVisible (false);
    c.live.setVisible (false);

    c.setupCanvas.setComponentID ("setupCanvas");
    c.mediaCanvas.setComponentID ("mediaCanvas");
    c.mixerCanvas.setComponentID ("mixerCanvas");
    c.returnsCanvas.setComponentID ("returnsCanvas");
    c.setupCanvas.onPaint = [this] (juce::Graphics& g)
    {
        paintSetupCanvas (g);
    };
    c.mediaCanvas.onPaint = [this] (juce::Graphics& g)
    {
        paintMediaCanvas (g);
    };
    c.mixerCanvas.onPaint = [this] (juce::Graphics& g)
    {
        paintMixerCanvas (g);
    };

    // Keyboard order of the controls a streamer reaches for first.
    c.micChooser.setExplicitFocusOrder (1);
    c.phonesChooser.setExplicitFocusOrder (3);
    c.presetChooser.setExplicitFocusOrder (6);
    c.presetActions.setExplicitFocusOrder (7);
    c.voiceEffects.setExplicitFocusOrder (8);
    c.micButton.setExplicitFocusOrder (9);

    setCompactText (c.micButton);
    setCompactText (c.mutes[0]);
    setCompactText (c.mutes[1]);
    // Comes last because a change of size lays the window out at once, and the layout should find
    // the children in place.
    setSize (1280, 800);
}

// Sets up one vertical fader in one of two kinds, told apart by its range: exactly 0 to 100 makes
// a percent fader with a curved travel, and other ranges a linear one in dB. The exact comparison
// works because the callers pass these numbers as literals.
void MainComponent::setUpMixerFader (int index, const juce::String& name, double minimum, double maximum, double value)
{
    auto& f = controls->faders[(size_t)index];
    f.setComponentID (name);
    f.setName (name);
    f.setTitle (name);
    f.setSliderStyle (juce::Slider::LinearVertical);
    f.setWantsKeyboardFocus (true);
    f.setRange (minimum, maximum, 0.1);
    f.setValue (value, juce::dontSendNotification);
    f.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 86, 28);
    // The starting value is also what the fader returns to on a reset, so the two cannot drift
    // apart.
    setFaderResetValue (f, value);
    if (minimum == 0.0 && maximum == 100.0)
    {
        // Steps of 0.01 instead of 0.1, to match the percent text set below.
        f.setRange (0.0, 100.0, 0.01);
        // Puts 25 at the middle of the travel, which gives the low values more room. With this
        // range the skew is log 0.5 / log 0.25 = 0.5, so the position is the square root of the
        // share: 1 percent sits at 0.1 of the travel, 25 at 0.5 and 81 at 0.9. The midpoint is
        // worked out from the range in force, so the range has to be set first.
        f.setSkewFactorFromMidPoint (25.0);
        usePercentFaderText (f, true, 2);
        // The text box was filled before the percent format was attached, and the value does not
        // change again here, so the text is made anew by hand.
        f.updateText();
    }
    else
    {
        f.setTextValueSuffix (" dB");
    }
    addAndMakeVisible (f);
}

// Fills the window with example names and states and never calls the engine. It must run after
// buildChildren, because it enables controls that were disabled there and overwrites their
// captions.
void MainComponent::applyDesignPreviewValues()
{
    auto& c = *controls;
    const char* padNames[] = { "Applause", "Chime", "Cheers" };
    for (size_t i = 0; i < 3; ++i)
        c.pads[i].setButtonText (padNames[i]);
    c.mutes[1].setButtonText (tr ("Pause"));
    c.mutes[1].setEnabled (false);
    for (auto* comp : std::initializer_list<juce::Component*> { &c.presetChooser, &c.voiceEffects, &c.protection,
                                                                &c.listen, &c.faders[3], &c.faders[4], &c.faders[5],
                                                                &c.open, &c.save })
        comp->setEnabled (true);
    for (auto* b : { &c.musicAdd, &c.soundAdd, &c.play, &c.stop, &c.loop, &c.stopAllSounds, &c.pads[0], &c.pads[1],
                     &c.pads[2] })
        b->setEnabled (true);
    c.faders[2].setEnabled (false);
    c.play.getProperties().set ("primary", true);
    c.play.setTitle ("Play background music");
    c.micChooser.addItem ("Studio microphone", 1);
    c.micChooser.setSelectedId (1, juce::dontSendNotification);
    c.phonesChooser.addItem ("Studio headphones", 1);
    c.phonesChooser.setSelectedId (1, juce::dontSendNotification);
    shared.statusLine.text = "Design preview / example values / audio is not running";
    c.micButton.setButtonText (tr ("Mic on"));
    c.micButton.setTitle ("Mute microphone");
}

// Chooses one of four ways to start. A settings problem or failed start-up effects configure the
// devices with audio stopped and say so; a last project is opened and brings its own request;
// otherwise the saved devices are restored. A settings problem goes before the project, and the
// project before the state of the effects. Needs an engine and a controller, which the caller has
// checked.
void MainComponent::restoreStartupSession (const std::optional<AudioConfigurationRequest>& saved, bool startupEffectsRestored)
{
    // Without saved settings a default request stands in, so the controller is still given one.
    const auto request = saved.value_or (AudioConfigurationRequest {});
    if (const auto& settingsProblem = settingsAndUpdate->getSettingsProblem(); settingsProblem.isNotEmpty())
    {
        controller->configure (request, AudioConfigurationController::stopAudioRun);
        setStatusMessage (settingsProblem + " Open Audio Settings to recover.");
    }
    else if (project->lastProject.isNotEmpty())
    {
        // The project queue applies a restored project and posts the request itself; until
        // a project is pending the saved devices are requested here.
        PreparedProjectDocument document;
        const juce::File file (project->lastProject);
        const auto loaded = loadProjectFile (file, document);
        if (loaded.wasOk())
            projectSession->openProjectDocument (std::move (document), file, true, true);
        // Nothing is pending both when the file did not load and when opening it did not queue it;
        // the saved devices are then requested with audio stopped. The message belongs to the
        // first case alone, where there is a load error to quote.
        if (! shared.projectPending)
        {
            controller->configure (request, AudioConfigurationController::stopAudioRun);
            if (loaded.failed())
                setStatusMessage ("Saved project could not be restored. Audio remains stopped. " + loaded.getErrorMessage());
        }
    }
    else if (startupEffectsRestored)
    {
        // Reached only with no settings problem, no last project and the start-up effects in
        // place, so the voice does not come back without its effects.
        controller->restoreAndWait (request, engine->getVocalModeAndRevision(), controller->getStatus().sequence);
    }
    else
    {
        controller->configure (request, AudioConfigurationController::stopAudioRun);
        setStatusMessage ("Startup effects could not be restored. Open Audio Settings to recover.");
    }
    status = controller->getStatus();
    liveControls->refreshDeviceChoosers();
    liveControls->refreshStatus();
}

namespace
{
// While the frames drive the tick, its timer waits this long as their stand-in: a gap in
// the frames that long (no window on the screen) hands the tick back to the timer.
constexpr int standInMs = 250;
} // namespace

void MainComponent::onDisplayFrame (double nowSeconds)
{
    // One wake-up for the meters and the tick: the frames come anyway, and a timer of the
    // tick's own would wake the thread 30 more times a second. isTimerRunning() stays the
    // switch: a stopped tick stays stopped.
    if (shared.closing || ! isTimerRunning() || ! tickClock->frameTick.onFrame (nowSeconds))
        return;
    tickClock->lastFrameTickAt = nowSeconds;
    // Restarting a timer wakes the framework's timer thread, so the stand-in is pushed
    // back every fourth tick only (well inside its time).
    if (getTimerInterval() != standInMs || ++tickClock->frameTicksSinceStandIn >= 4)
    {
        startTimer (standInMs);
        tickClock->frameTicksSinceStandIn = 0;
    }
    timerCallback();
}

// One tick of the window. The status copy comes first, then what is derived from it (restoring,
// audioRunning), then whether the window can be seen, and only then the rooms, which read these
// through services. A room moved above those steps would work with the values of the previous
// tick.
void MainComponent::timerCallback()
{
    const UiTimingScope timing (0);
    if (shared.closing || engine == nullptr || controller == nullptr)
        return;
    // The limit is 0.9 * 250 ms = 225 ms without a frame tick. If frames stop about 100 ms after
    // the timer was last pushed back, its first firing finds an age of 150 ms and merely ticks;
    // the next, 250 ms later, finds 400 ms and switches to 30 Hz. In a tick that came from a frame
    // the age is near zero.
    if (getTimerInterval() == standInMs && MeterRefresh::now() - tickClock->lastFrameTickAt >= 0.9 * standInMs / 1000.0)
    {
        // The stand-in fired: no frames, so the timer ticks at 30 Hz until they come back.
        startTimerHz (30);
        tickClock->frameTick.restart();
    }

    if (controller->getShownRevision() != status.shownRevision)
        status = controller->getStatus(); // a whole copy only when something in it changed
    liveControls->followStatusRevision();
    if (! status.busy)
        shared.restoring = false;

    statusBar->followRecovery();
    // An open device is not enough: the engine must not be stopped either. Set before the meters
    // and the rooms tick, which share the flag.
    shared.audioRunning = status.runtime.deviceOpen && ! engine->isStopped();

    // First, whether the window is out of sight: then its controls and texts rest and only
    // what keeps the state runs, and the first tick back on the screen words them all.
    meters->tick();
    const bool shown = ! meters->isWindowHidden();
    // True for a single tick, the first in sight after a hidden one.
    const bool backOnScreen = shown && ! shownLastTick;
    shownLastTick = shown;

    projectSession->tick();
    vocalPresets->refreshVocalPresetControls (shown);
    projectSession->settleStartupFingerprint();
    if (shown)
    {
        updateSetupCollapse();
        liveControls->refreshStatus();
    }
    else
    {
        liveControls->keepStatusState();
    }
    remoteControl->tick();
    engine->getVstHost().serviceDeferredWork();
    settingsAndUpdate->saveSettings (nowMs(), false, &status);
    statusBar->takeMicCheckLevel();

    // At 30 ticks a second the captured apps are refreshed about once a second, also while the
    // window is hidden.
    if (++appsTick >= 30)
    {
        appsTick = 0;
        capturedApps->refreshCapturedApps (shown);
    }
    Tooltips::followWindowsInSight();
    Tooltips::quietenDesktopPoll();
    if (shown)
    {
        liveControls->updateStatusStrip(); // it repaints only what changed
        // tickLatency words the caption only every eighth tick, about 0.27 s apart, so on return
        // the caption is brought up to date at once.
        if (backOnScreen)
            liveControls->updateLatencyLabel();
        liveControls->tickLatency();
    }
    recording->tick();
}

// Shows the text at once and also holds it for 10 seconds, so the line composed by the following
// ticks can still carry it. A second message replaces the first and starts its own 10 seconds.
void MainComponent::setStatusMessage (const juce::String& text)
{
    shared.statusLine.text = text;
    shared.statusLine.heldMessage = text;
    shared.statusLine.heldUntilMs = nowMs() + 10000.0;
    repaint();
}

juce::String MainComponent::getShownStatusText() const { return shared.statusLine.getShown(); }

juce::String MainComponent::getHeldStatusMessage() const
{
    // The text is not erased when its time is up; from then on an empty string is returned in its
    // place.
    return nowMs() < shared.statusLine.heldUntilMs ? shared.statusLine.heldMessage : juce::String();
}

void MainComponent::setDarkTheme (bool isDark)
{
    shared.dark = isDark;
    lookAndFeel.applyPalette (isDark);
    // The captured apps are made after the children and the rack may be absent, so both are
    // checked.
    if (capturedApps != nullptr)
        capturedApps->applyPalette (isDark);
    if (auto* rack = returnsAndRack->getEmbeddedRack())
        rack->applyPalette (isDark);
    returnsAndRack->refreshReturnStrips();
    for (auto& m : controls->meters)
        m.applyPalette (isDark);
    for (auto& r : controls->peakReadouts)
        r.applyPalette (isDark);
    mediaPanels->applyTheme (isDark);
    // Components outside this window use the default look-and-feel unless given their own; it gets
    // the palette too when it is of this program's class.
    if (auto* defaultLook = dynamic_cast<VelquistLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        defaultLook->applyPalette (isDark);
    // The caption names the theme a click leads to, not the one in use; updateTexts words it by
    // the same rule.
    controls->theme.setButtonText (tr (isDark ? "Light theme" : "Dark theme"));
    controls->mixerViewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId,
                                                                palette().mutedText.withAlpha (0.65f));
    voicePage->applyThemeToVoicePage();
    sendLookAndFeelChange();
    settingsAndUpdate->applyThemeToSettingsWindow();
    repaint();
}

// Quietens the window while it still exists. The closing flag goes up first, so a tick or frame
// that still arrives returns at once. The returned controller stays owned by this window and may
// be null; it must not be used after the window is destroyed or the controller replaced.
AudioConfigurationController* MainComponent::beginShutdown()
{
    shared.closing = true;
    stopTimer();
    tickClock->frames.reset();
    meters->stopMeterRefresh();
    setEnabled (false);
    remoteControl->disableWindow();
    settingsAndUpdate->disableWindow();
    return controller.get();
}

// The old controller is destroyed completely before the new one is installed. With null the window
// stays without a controller: its ticks return early, and the last status copy and the texts
// remain as they were.
void MainComponent::replaceController (std::unique_ptr<AudioConfigurationController> replacement)
{
    controller.reset();
    controller = std::move (replacement);
    if (controller == nullptr)
        return;
    status = controller->getStatus();
    liveControls->refreshDeviceChoosers();
    liveControls->refreshStatus();
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || ! isParentOf (focused))
        return;
    // Walks outwards from the focused control, so nested viewports are scrolled from the inside
    // out. The position is measured again for each, after the inner ones have moved.
    for (auto* p = focused->getParentComponent(); p != nullptr && p != this; p = p->getParentComponent())
    {
        auto* viewport = dynamic_cast<juce::Viewport*> (p);
        if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
            continue;
        // The control's bounds in the coordinates of the scrolled content, the same ones
        // getViewArea uses, so the two can be compared directly.
        const auto b = viewport->getViewedComponent()->getLocalArea (focused, focused->getLocalBounds());
        const auto view = viewport->getViewArea();
        auto x = view.getX(), y = view.getY();
        // Scrolls by the least that brings the control in. With a view from 0 to 400, a control
        // from 380 to 460 gives x = 460 - 400 = 60, while one already inside leaves x as it is.
        // The vertical part works alike.
        if (b.getX() < view.getX())
            x = b.getX();
        else if (b.getRight() > view.getRight())
            x = b.getRight() - view.getWidth();
        if (b.getY() < view.getY())
            y = b.getY();
        else if (b.getBottom() > view.getBottom())
            y = b.getBottom() - view.getHeight();
        viewport->setViewPosition (x, y);
    }
}

bool MainComponent::keyPressed (const juce::KeyPress& key) { return remoteControl->handleKeyPress (key); }

// Searches the children depth first, hidden ones included, and returns the first with this ID, or
// null. With a duplicate ID the earlier child, or something inside it, wins.
juce::Component* MainComponent::findControl (const juce::String& id) const
{
    // A std::function because the lambda has to call itself by name; it captures itself by
    // reference, which holds as it is not kept beyond this call.
    std::function<juce::Component*(const juce::Component&)> search = [&] (const juce::Component& parent) -> juce::Component*
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = search (*child))
                return found;
        }
        return nullptr;
    };
    return search (*this);
}
// Words the window again in the current language, starting from the English text each time, since
// that is what tr looks up. Captions that depend on a state are chosen from that state here or
// left to the room that owns them.
void MainComponent::updateTexts()
{
    auto& c = *controls;
    c.open.setButtonText (tr ("Open"));
    c.save.setButtonText (tr ("Save"));
    c.settings.setButtonText (tr ("Settings"));
    c.refresh.setButtonText (tr ("Refresh"));
    c.streamEffects.setButtonText (tr ("Stream Effects"));
    c.resetMix.setButtonText (tr ("Reset Mix"));
    c.musicAdd.setButtonText (tr ("Add"));
    c.soundAdd.setButtonText (tr ("Add"));
    c.builtIn.setButtonText (tr ("Built-in"));
    c.theme.setButtonText (tr (shared.dark ? "Light theme" : "Dark theme"));
    c.setupToggle.setButtonText (tr (shared.setupCollapsed ? "Change" : "Hide"));
    // Folding exists only in a Vocal Preset Project. The flag is cleared before the caption, the
    // title and the visibility below are taken from it.
    if (! shared.vocalPresetProject)
        shared.effectsCollapsed = false;
    c.effectsToggle.setButtonText (tr (shared.effectsCollapsed ? "Show" : "Hide"));
    c.effectsToggle.setTitle (shared.effectsCollapsed ? "Show effects" : "Hide effects");
    c.effectsToggle.setVisible (shared.vocalPresetProject && isLiveLayout());
    c.metersButton.setButtonText (tr (shared.metersStereo ? "Meters: L/R" : "Meters: Mono"));
    // Passes the mode already in force, so a change of language does not switch it.
    liveControls->setLiveMode (liveModeFlag().load());
    recording->updateRecordingState(); // the Record and call captions, in the new language at once
    mediaPanels->refreshTexts();
    if (controller != nullptr)
        liveControls->refreshDeviceChoosers();
    if (shared.vocalPresetProject && project->presetSession != nullptr)
        vocalPresets->refreshVocalPresetList (false); // the factory names and tags read in the new language
    if (isLiveLayout())
        resized();
    repaint();
}
} // namespace rvl
