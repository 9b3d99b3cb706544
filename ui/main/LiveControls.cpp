// Live controls room: the live window's handlers, the status line and the device choosers.

#include "ui/main/LiveControls.h"

#include "engine/AudioEngine.h"
#include "io/ObsBridgeSection.h"
#include "ui/look/LinuxWording.h"
#include "ui/look/LiveMode.h"
#include "ui/look/MeterRefresh.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiLabels.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainControls.h"
#include "ui/main/SettingsSavePolicy.h"

#include <cmath>

// Implementation notes: everything the user sees of the device and the microphone is
// derived again on every tick from the controller's status copy and the engine's atomics,
// so a handler only changes the engine (or posts a request) and then refreshes; nothing
// here keeps a second copy of a state the engine owns.

namespace rvl
{
namespace
{
// Milliseconds on the high-resolution counter. A held message's heldUntilMs is compared with this,
// so it has to be set from the same clock.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Indexed like levelControl. The names are also joined after "Mute " and "Unmute " to make the
// buttons' titles.
const char* const muteNames[5] = { "Voice monitor", "Music monitor", "Stream music", "Stream voice", "Stream master" };

// Returns the untranslated word, because the callers need it both plain and translated. A state
// outside 0 to 2 reads as unavailable.
const char* micStateWord (int state)
{
    switch (state)
    {
        case 0:
            return "Mic active";
        case 1:
            return "Mic muted by user";
        case 2:
            return "Mic safety-held";
        default:
            return "Mic unavailable";
    }
}

// Called from the status tick, so the component is repainted only when the property really
// changes.
void setStyle (juce::Component& c, const juce::Identifier& name, bool on)
{
    if (style::has (c, name) != on)
    {
        style::set (c, name, on);
        c.repaint();
    }
}

juce::StringArray toStringArray (const std::vector<std::string>& names)
{
    juce::StringArray a;
    for (const auto& n : names)
        a.add (juce::String::fromUTF8 (n.c_str()));
    return a;
}
} // namespace

LiveControls::LiveControls (MainServices& s)
    : services (s)
    , engine (s.engine)
{
}

LiveControls::~LiveControls() = default;

// The revision is stored by refreshDeviceChoosers and only when it gets through. If it returns
// early, for example because a list is open, the revisions still differ and the next call tries
// again.
void LiveControls::followStatusRevision()
{
    if (services.status.revision != lastStatusRevision)
        refreshDeviceChoosers();
}

// Updates the label on one call in eight, since the delays need not follow the full tick rate.
void LiveControls::tickLatency()
{
    if (++latencyTick >= 8)
    {
        latencyTick = 0;
        updateLatencyLabel();
    }
}

// The voice monitor belongs to the microphone and the other four to the Stream mixer, whose own
// numbering starts one lower: index 4 here is its control 3. Callers check that the engine exists
// and that the index is at most 4.
MixLevelControl& LiveControls::levelControl (int index) const
{
    // 0 the voice monitor, 1 music monitor, 2 Stream music, 3 Stream voice, 4 Stream master.
    if (index <= 0)
        return engine->getMicrophone().getLevelControl();
    return engine->getStreamMixer().getLevelControl (index - 1);
}

// Connects the controls to the handlers below, which either change the engine or pass the request
// on. It ends with setLiveMode so that the Live button shows the shared flag's present value from
// the start.
void LiveControls::wireLiveControls (bool withRecorder)
{
    auto& c = services.controls;
    c.micButton.onClick = [this]
    {
        toggleMic();
    };
    for (int j = 0; j < 5; ++j)
    {
        auto& b = c.mutes[(size_t)j];
        // A click must not flip the button by itself. Its toggle state is set from the engine's
        // mute in refreshMonitorControls, so the button cannot show a mute that did not happen.
        b.setClickingTogglesState (false);
        b.onClick = [this, j]
        {
            toggleMute (j);
        };
        b.setTooltip (j == 0 ? "Your voice in your own headphones only. Stream, recording and call still get it; the Mic "
                               "button mutes it everywhere. Returns and Listen to Stream can still carry your voice."
                             : juce::String (muteNames[j]) + ": mute this path without moving its gain. Global mic mute always "
                                                             "takes priority.");
    }
    // In fader order: 0 is the input gain, and faders 1 to 5 are levelControl 0 to 4.
    const char* faderTips[6] = {
        "Microphone input gain. Double-click to reset. Home to reset.",
        "How much of your voice you hear in headphones. Double-click to reset. Home to reset.",
        "Captured music in your headphones. Direct playback is protected against duplication. Double-click to reset. Home to reset.",
        "Music level in the Stream mix. Double-click to reset. Home to reset.",
        "Voice level in the Stream mix. Double-click to reset. Home to reset.",
        "Final Stream volume. Double-click to reset. Home to reset.",
    };
    for (int i = 0; i < 6; ++i)
    {
        auto& f = c.faders[(size_t)i];
        f.setTooltip (faderTips[i]);
        f.onValueChange = [this, i]
        {
            // Forgetting the followed value makes the next refresh compare the fader with the
            // engine again. Otherwise, if the engine kept its old value, that value would still
            // equal the followed one and the fader would stay where the user left it.
            followedFaders[(size_t)i].reset();
            applyFader (i, services.controls.faders[(size_t)i].getValue());
        };
    }
    for (int i = 0; i < 4; ++i)
    {
        auto& s = c.simpleSliders[(size_t)i];
        s.setTooltip ("Adjust built-in " + s.getName() + " and enable built-in processing. More detail in Voice Effects; "
                                                         "VST3 settings stay unchanged.");
        s.onValueChange = [this, i]
        {
            followedSimpleSliders[(size_t)i].reset();
            applySimpleSlider (i, services.controls.simpleSliders[(size_t)i].getValue());
        };
    }
    c.presetChooser.setTooltip ("Vocal Preset selects the processing mode in a new Vocal Preset Project. Legacy Combined "
                                "keeps the original built-in preset behavior.");
    c.presetChooser.onChange = [this]
    {
        choosePresetFromMenu();
    };
    // As with the mutes, the toggle state comes from the engine in refreshStatus and not from the
    // click.
    c.listen.setClickingTogglesState (false);
    c.listen.onClick = [this]
    {
        toggleListenToStream();
    };
    c.micChooser.onChange = [this]
    {
        chooseDevice (true);
    };
    c.phonesChooser.onChange = [this]
    {
        chooseDevice (false);
    };
    c.refresh.setTooltip ("Refresh connected devices and music applications. Normal device selections configure audio "
                          "automatically.");
    c.refresh.onClick = [this]
    {
        if (services.controller != nullptr)
            services.controller->refresh();
    };
    c.live.onClick = [this]
    {
        setLiveMode (! liveModeFlag().load());
    };
    c.theme.onClick = [this]
    {
        services.actions.setDarkTheme (! services.dark);
        services.actions.saveSettingsNow();
    };
    c.setupToggle.onClick = [this]
    {
        services.actions.toggleSetupCollapse();
        services.actions.saveSettingsNow();
    };
    c.effectsToggle.onClick = [this]
    {
        setEffectsVisible (! services.effectsCollapsed);
        services.actions.saveSettingsNow();
    };
    // Without the recorder the button is hidden, but its caption and state are still set below.
    c.live.setVisible (withRecorder);
    setLiveMode (liveModeFlag().load());
}

// The argument is the fold that is wanted: true hides the card. Outside a Vocal Preset Project the
// result is unfolded whatever is asked, and the button's caption follows the result and not the
// argument.
void LiveControls::setEffectsVisible (bool collapse)
{
    // Only a Vocal Preset Project's effects card folds.
    services.effectsCollapsed = collapse && services.vocalPresetProject;
    auto& t = services.controls.effectsToggle;
    t.setButtonText (tr (services.effectsCollapsed ? "Show" : "Hide"));
    t.setTitle (services.effectsCollapsed ? "Show effects" : "Hide effects");
    // The preset row follows the fold now, not at the next tick.
    services.actions.refreshEmbeddedRack();
    services.actions.layOut();
}

namespace
{
/** What a device chooser lists; set only when it differs, since the status changes many
    times a second while audio runs and a refilled box is drawn again. */
struct ChooserContent
{
    // texts and ids run in parallel and are filled through add. Ids start at 1, because a combo
    // box uses 0 for no selection.
    juce::StringArray texts;
    juce::Array<int> ids;
    int selectedId = 0;
    juce::String whenNothingSelected;

    void add (const juce::String& text, int id)
    {
        texts.add (text);
        ids.add (id);
    }

    // Compares the whole content with the box first and touches the box only on a difference.
    void applyTo (juce::ComboBox& box) const
    {
        // A combo box reports 0 when its selected id is not among its items. With three items and
        // a wanted id of 5 the comparison therefore expects 0; comparing with 5 would refill the
        // box on every call.
        const int shownId = ids.contains (selectedId) ? selectedId : 0;
        bool same = box.getNumItems() == texts.size() && box.getSelectedId() == shownId
                    && box.getTextWhenNothingSelected() == whenNothingSelected;
        // The loop is entered only when the item counts already agree, so both sides can be
        // indexed by i, and it stops at the first difference.
        for (int i = 0; same && i < texts.size(); ++i)
            same = box.getItemText (i) == texts[i] && box.getItemId (i) == ids[i];
        if (same)
            return;
        // Clearing and selecting are silent. A notification would run the chooser's onChange, and
        // through chooseDevice a mere redraw would configure the audio again.
        box.clear (juce::dontSendNotification);
        for (int i = 0; i < texts.size(); ++i)
            box.addItem (texts[i], ids[i]);
        box.setSelectedId (selectedId, juce::dontSendNotification);
        box.setTextWhenNothingSelected (whenNothingSelected);
    }
};
} // namespace

// Brings both boxes in line with the requested configuration and the names in the status. It
// compares with what was shown last, returns early when all of it is the same, and otherwise
// rebuilds the lists, the tips and the remembered copy together.
void LiveControls::refreshDeviceChoosers()
{
    const auto& status = services.status;
    auto& c = services.controls;
    // An open list is not refilled under the user's pointer. The status revision stays unrecorded
    // here, so followStatusRevision comes back to it.
    if (services.controller == nullptr || c.micChooser.isPopupActive() || c.phonesChooser.isPopupActive())
        return;

    const auto& r = status.requested;
    // Compared in place, copied only on a change: the comparison allocates nothing.
    const bool vietnamese = vietnameseUi().load();
    // The boxes' own selections take part in the comparison. When the user has picked something
    // that the request does not contain, the ids differ from the remembered ones and the boxes are
    // set back to the request.
    const int micSelected = getChosenDeviceId (true), phonesSelected = getChosenDeviceId (false);
    if (const auto* k = shownChoosers ? &*shownChoosers : nullptr;
        k != nullptr && k->backend == r.backend && k->inputChannel == r.inputChannel && k->outputChannel == r.outputChannel
        && k->micSelected == micSelected && k->phonesSelected == phonesSelected && k->vietnamese == vietnamese
        && k->inputDevice == r.inputDeviceName && k->outputDevice == r.outputDeviceName
        && k->inputChannels == status.capabilities.inputChannelNames && k->outputChannels == status.capabilities.outputChannelNames
        && k->inputs == status.deviceNames.inputs && k->outputs == status.deviceNames.outputs
        && k->inputDescriptions == status.deviceNames.inputDescriptions
        && k->outputDescriptions == status.deviceNames.outputDescriptions)
    {
        // The revision is recorded although nothing was redrawn; otherwise this comparison would
        // run again on each call until the next real change.
        lastStatusRevision = status.revision;
        return;
    }

    ChooserContent mic, phones;
    juce::String micTip, phonesTip;
    // With this backend the request names one server and the boxes list its channels. With the
    // others they list devices by name.
    if (r.backend == 2)
    {
        const auto driver = juce::String::fromUTF8 (r.inputDeviceName.c_str());
        const auto inputs = toStringArray (status.capabilities.inputChannelNames);
        const auto outputs = toStringArray (status.capabilities.outputChannelNames);
        for (int i = 0; i < inputs.size(); ++i)
            mic.add (inputChannelLabel (driver, inputs, i), i + 1);
        // Outputs are offered in pairs, and the id is the first channel plus one. Five outputs
        // give the pairs starting at 0 and 2, with ids 1 and 3; the fifth has no partner and is
        // not listed.
        for (int i = 0; i + 1 < outputs.size(); i += 2)
            phones.add (outputChannelLabel (juce::String::fromUTF8 (r.outputDeviceName.c_str()), outputs, i), i + 1);
        // Channels in the request count from 0 and ids from 1, so output channel 2 selects id 3.
        // chooseDevice takes the one off again.
        mic.selectedId = r.inputChannel + 1;
        phones.selectedId = r.outputChannel + 1;
        const bool named = driver.isNotEmpty();
        mic.whenNothingSelected = named ? "Choose microphone channel" : "Choose JACK server in Settings";
        phones.whenNothingSelected = named ? "Choose headphone pair" : "Choose JACK server in Settings";
        micTip = "Choose an input channel of the JACK server. Optional Check Mic is in Audio Settings; use your interface mixer to verify "
                 "physical routing.";
        phonesTip = "Choose a stereo output pair of the JACK server. Its connections decide where this pair is heard.";
    }
    else
    {
        // The items show a friendlier name, but the selection is found by the device's real name.
        // An id is the position plus one, which chooseDevice relies on to get back to that name.
        auto fill = [] (ChooserContent& content, const std::vector<std::string>& names, const std::string& chosen,
                        const std::vector<std::string>& shown)
        {
            int id = 1;
            for (const auto& n : names)
                content.add (juce::String::fromUTF8 (shownDeviceName (names, shown, n).c_str()), id++);
            for (int i = 0; i < (int)names.size(); ++i)
                if (names[(size_t)i] == chosen)
                {
                    // The first match wins when a name occurs twice. With no match selectedId
                    // stays 0 and the box shows its prompt.
                    content.selectedId = i + 1;
                    break;
                }
        };
        fill (mic, status.deviceNames.inputs, r.inputDeviceName, status.deviceNames.inputDescriptions);
        fill (phones, status.deviceNames.outputs, r.outputDeviceName, status.deviceNames.outputDescriptions);
        mic.whenNothingSelected = tr ("Choose microphone");
        phones.whenNothingSelected = tr ("Choose headphones");
        micTip = "Select a microphone. Audio reconfigures automatically and the mic stays muted.";
        phonesTip = "Select headphones. Audio reconfigures automatically and the mic stays muted.";
    }
    mic.applyTo (c.micChooser);
    phones.applyTo (c.phonesChooser);
    // The selections may have changed, so the ids cached by getChosenDeviceId are out of date from
    // here on.
    ++choosersRevision;
    // The chosen item's full text leads the tip, so a name too long for the box can still be read.
    c.micChooser.setTooltip (c.micChooser.getSelectedId() > 0 ? c.micChooser.getText() + "\n" + micTip : micTip);
    c.phonesChooser.setTooltip (c.phonesChooser.getSelectedId() > 0 ? c.phonesChooser.getText() + "\n" + phonesTip : phonesTip);
    lastStatusRevision = status.revision;
    // Remembers the ids the boxes actually report and not the ones asked for. A requested device
    // that is missing is kept as 0, which is also what the next comparison reads, so the early
    // return still works.
    shownChoosers = ChoosersShown { r.backend,
                                    r.inputChannel,
                                    r.outputChannel,
                                    c.micChooser.getSelectedId(),
                                    c.phonesChooser.getSelectedId(),
                                    r.inputDeviceName,
                                    r.outputDeviceName,
                                    status.capabilities.inputChannelNames,
                                    status.capabilities.outputChannelNames,
                                    status.deviceNames.inputs,
                                    status.deviceNames.outputs,
                                    status.deviceNames.inputDescriptions,
                                    status.deviceNames.outputDescriptions,
                                    vietnamese };
}

// Returns the selected id from a small cache, one entry for each box, that is valid for one value
// of choosersRevision. Code that changes a box's selection must raise that counter, as
// refreshDeviceChoosers and chooseDevice do, or the old id is returned.
int LiveControls::getChosenDeviceId (bool microphone)
{
    auto& read = chosenDeviceIds[microphone ? 0 : 1];
    if (! read.has_value() || read->first != choosersRevision)
        read = std::pair { choosersRevision, (microphone ? services.controls.micChooser : services.controls.phonesChooser).getSelectedId() };
    return read->second;
}

// Derives the microphone's shown state and ends what can no longer go on, without writing any
// text. refreshStatus and toggleMic build on the members set here.
void LiveControls::keepStatusState()
{
    if (engine == nullptr)
        return;
    const bool running = services.isAudioRunning (services.status);
    // An opening project counts as busy too, so the microphone cannot go live while one is
    // pending.
    const bool busy = services.status.busy || services.projectPending;
    const bool userMuted = (engine->getStatus() & statusUserMuted) != 0;
    // The user's own mute names the state even while the device is stopped.
    shownAudioState = busy ? 2 : userMuted ? 1
                                           : engine->getMicrophoneState();
    // The engine is asked about readiness only when audio runs and nothing is pending, so a true
    // value here covers all three conditions.
    readyToGoLive = ! busy && running && engine->getLiveReadiness();
    // A microphone that is held but ready counts as muted, so a click takes the unmute path in
    // toggleMic. The button is disabled only when it would have to unmute and cannot: muted by the
    // user and not ready gives disabled, while held, not ready and not muted by the user stays
    // enabled, so the user can still mute.
    micShownMuted = userMuted || (shownAudioState == 2 && readyToGoLive);
    // The Mic button's enabling is what the control socket's mic.toggle asks.
    services.controls.micButton.setEnabled (! services.closing && ! (micShownMuted && ! readyToGoLive));
    // A microphone check cannot outlive the audio it listens to.
    if (! running)
        services.micCheckActive = false;
    // Listening is ended as soon as its conditions fail, so the headphones do not stay on a Stream
    // mix that is no longer allowed.
    if (engine->getStreamMixer().getListenToStream() && ! (running && ! busy && engine->canListenToStream()))
        engine->setListenToStream (false);
}

// Brings the controls and the status line up to date with the engine and the status copy. It runs
// on each tick and after each handler, so it has to be cheap when nothing changed: enabling is set
// each time, while texts are written only after a comparison.
void LiveControls::refreshStatus()
{
    if (engine == nullptr)
        return;
    ++statusRefreshes;
    // Must come first: the code below reads shownAudioState and micShownMuted, and listening may
    // just have been switched off.
    keepStatusState();
    auto& c = services.controls;
    const bool running = services.isAudioRunning (services.status);
    const bool busy = services.status.busy || services.projectPending;
    const int audioState = shownAudioState;

    // 1.
    refreshMonitorControls();
    refreshPresetMenu();
    services.actions.refreshVoicePageStatus();

    // 3. - 4. Tooltip and enabling.
    for (auto* b : { &c.open, &c.save, &c.musicAdd, &c.soundAdd, &c.settings, &c.streamEffects })
        b->setEnabled (! services.projectPending);
    // Comes after the loop, which has just enabled Open whenever no project is pending. The other
    // way round the lock would be lost.
    if (liveModeFlag().load())
        c.open.setEnabled (false);
    for (auto* b : std::initializer_list<juce::Component*> { &c.micChooser, &c.phonesChooser, &c.resetMix })
        b->setEnabled (! liveModeFlag().load());
    // Looks only at the device work, so devices can still be refreshed while a project is pending
    // or Live is on.
    c.refresh.setEnabled (! services.status.busy);

    // 5. The Mic button: its enabling is kept above.

    // 6. The captured-music controls.
    if (services.actions.getCapturedApps() != nullptr)
        services.actions.getCapturedApps()->refreshAppMusicControls();
    services.actions.refreshReturnStrips();

    // 7. Listen to Stream.
    const bool listenAllowed = running && ! busy && engine->canListenToStream();
    // Read after keepStatusState, so a listening that has just been ended is already shown as off.
    const bool listening = engine->getStreamMixer().getListenToStream();
    c.listen.setEnabled (listenAllowed);

    // 3., 5., 7. The texts, only when what they say changed: the tick runs 30 times a second
    // and they are built strings.
    const StatusShown shown { audioState, busy, running, micShownMuted, listenAllowed, listening, vietnameseUi().load() };
    // The language is one of the compared values, so switching it rewrites the captions even when
    // the audio state stands still.
    const bool changed = shown != shownStatus;
    if (changed)
    {
        shownStatus = shown;
        if (busy || running)
            c.settings.setTooltip ("Audio Settings: devices, optional Check Mic and recovery.");
        // "Mic held" covers each state other than 0 that does not count as muted. State 2 gives
        // "Mic muted" when the microphone could go live and "Mic held" when it could not.
        c.micButton.setButtonText (tr (micShownMuted ? "Mic muted" : audioState != 0 ? "Mic held"
                                                                                     : "Mic on"));
        c.micButton.setTitle (micShownMuted ? "Unmute microphone" : "Mute microphone");
        // Each sentence by itself: the table holds them, not the tip they are joined into.
        c.micButton.setTooltip (tr (micStateWord (audioState)) + ". "
                                + tr (micShownMuted ? "Click to unmute; use headphones first. Shortcut: M."
                                                    : "Click to mute your voice everywhere: headphones, Stream, recording and call. "
                                                      "Shortcut: M."));
        setStyle (c.micButton, style::danger, micShownMuted);
        // Names the first obstacle: stopped audio comes before a missing headphone route, since
        // the route cannot be judged without audio.
        c.listen.setTooltip (! running       ? "Audio unavailable. Open Audio Settings to recover."
                             : listenAllowed ? "Switch headphones between Monitor and the final Stream mix. The OBS output and "
                                               "mixer settings stay unchanged."
                                             : "Listen to Stream requires active headphones and a verified separate route for any "
                                               "captured music.");
        c.listen.setButtonText (tr (listening ? "Back to Monitor" : "Listen to Stream"));
        c.listen.setToggleState (listening, juce::dontSendNotification);
        setStyle (c.listen, style::primary, listening);
    }
    // Stopped, the tip gives the device's own words, which change without the state.
    if (! busy && ! running && (changed || shownSettingsTipText != services.status.text))
    {
        // A state change also leads here when the words are the same as before, because the
        // general tip may have replaced them while audio ran.
        shownSettingsTipText = services.status.text;
        c.settings.setTooltip (shownOnLinux (juce::String::fromUTF8 (services.status.text.c_str())));
    }

    // 8. The status line. Until the start-up request has been applied once it keeps saying
    // that audio is being restored (or why not).
    if (! services.restoring)
    {
        // Composed again only when something it is made of changed: its sentences are
        // built and translated strings, and the tick runs 30 times a second.
        const auto& status = services.status;
        // The inputs of composeStatusLine are gathered as flags and strings and compared with
        // those of the last composed line. An input added to that function has to be added here
        // too, or the line stays old when it changes. The two time limits go in as yes or no, so a
        // held message running out or a clip passing its three seconds changes a flag and brings a
        // new line.
        const auto& line = services.statusLine;
        auto& mixer = engine->getStreamMixer();
        const StatusLineFlags flags { audioState,
                                      running,
                                      status.busy,
                                      status.succeeded,
                                      status.channelPrompt,
                                      services.micCheckActive,
                                      mixer.getListenToStream(),
                                      mixer.getLevelControl (StreamMixer::masterLevel).load().muted,
                                      engine->hasApplicationSource(),
                                      services.projectPending,
                                      line.heldMessage.isNotEmpty() && nowMs() < line.heldUntilMs,
                                      running && MeterRefresh::now() - services.controls.meters[0].getLastClipTime() < 3.0,
                                      vietnameseUi().load() };
        const auto& saveError = services.savePolicy.getLastError();
        if (composedFlags != flags || composedStatusText != status.text || composedMusicStatus != status.runtime.musicStatus
            || composedHeldMessage != line.heldMessage || composedSaveError != saveError)
        {
            composedFlags = flags;
            composedStatusText = status.text;
            composedMusicStatus = status.runtime.musicStatus;
            composedHeldMessage = line.heldMessage;
            composedSaveError = saveError;
            // Both forms are made in one call: the returned text is the untranslated one and
            // composedShown receives the translation.
            services.statusLine.composedText = composeStatusLine (running, audioState, services.statusLine.composedShown);
        }
        // Assigned also when nothing was composed again, so that a line left from the start-up
        // phase gives way to the composed one.
        services.statusLine.text = services.statusLine.composedText;
    }

    // 9.
    updateStatusStrip();
}

// Builds the line twice side by side, untranslated as the result and translated in shown, because
// sentences are translated one at a time before they are joined. Later steps outrank earlier ones:
// the basic text, then a held message, then a save error. A clipping warning and the microphone's
// state are put in front of whatever is left.
juce::String LiveControls::composeStatusLine (bool running, int audioState, juce::String& shown) const
{
    const auto& status = services.status;
    juce::String text;
    if (status.busy || ! status.succeeded || status.channelPrompt || ! running)
    {
        // Idle and stopped gives a fixed sentence with the way out. While busy, after a failure
        // with audio running or at a channel prompt the status's own words are shown.
        text = ! status.busy && ! running ? juce::String ("Audio stopped. Open Audio Settings to recover.")
                                          : shownOnLinux (juce::String::fromUTF8 (status.text.c_str()));
        shown = tr (text);
    }
    else
    {
        // A running microphone check comes before the headphone mix, since it asks the user to do
        // something.
        text = services.micCheckActive                        ? "Mic check: sing and watch the input level."
               : engine->getStreamMixer().getListenToStream() ? "Headphones: Stream mix."
                                                              : "Headphones: Monitor mix.";
        // A muted master replaces either sentence, and it also keeps the music status from being
        // added below.
        const bool masterMuted = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).load().muted;
        if (masterMuted)
            text = "Stream Master muted.";
        shown = tr (text);
        if (! masterMuted && ! services.micCheckActive && engine->hasApplicationSource())
        {
            const auto music = shownOnLinux (juce::String::fromUTF8 (status.runtime.musicStatus.c_str()));
            // The music status is translated separately and appended to both forms, so the two
            // stay in step.
            text << " " << music;
            shown << " " << tr (music);
        }
    }

    // False only when audio is stopped, nothing is pending and the last request failed. A held
    // message then does not cover the stopped state.
    const bool showTemporary = running || status.busy || services.projectPending || status.succeeded;
    if (services.statusLine.heldMessage.isNotEmpty() && nowMs() < services.statusLine.heldUntilMs && showTemporary)
        shown = tr (text = services.statusLine.heldMessage);
    // Overrides a held message, but waits until the device work and an opening project are done.
    if (! status.busy && ! services.projectPending && status.succeeded && services.savePolicy.getLastError().isNotEmpty())
        shown = tr (text = services.savePolicy.getLastError());

    // Kept for three seconds after the last clip on the first meter, so that a short peak can be
    // read. It goes in front of the line instead of replacing it.
    if (running && MeterRefresh::now() - services.controls.meters[0].getLastClipTime() < 3.0)
    {
        const juce::String clipping ("Mic is clipping: lower Mic gain, or the gain on your interface. ");
        text = clipping + text;
        shown = tr (clipping) + shown;
    }
    // The state always opens the line, which gives for example "Mic active. Headphones: Monitor
    // mix."
    const juce::String word (micStateWord (audioState));
    shown = tr (word) + ". " + shown;
    return word + ". " + text;
}

// Moves the faders and mute buttons to the engine's values, so changes made elsewhere show up. It
// remembers the last value followed for each control and does nothing while that value stands.
void LiveControls::refreshMonitorControls()
{
    if (engine == nullptr)
        return;
    auto& c = services.controls;
    // A fader that is pressed or has the keyboard focus belongs to the user and is not moved.
    // Children count as well, so a focused text field inside the fader protects it too.
    auto untouched = [] (juce::Component& f)
    {
        return ! f.isMouseButtonDown (true) && ! f.hasKeyboardFocus (true);
    };
    for (int i = 0; i < 6; ++i)
    {
        auto& f = c.faders[(size_t)i];
        if (! untouched (f))
            continue;
        // Fader 0 works in decibels and the others in percent of the level: a level of 0.5 puts
        // the fader at 50. applyFader divides by the same 100.
        const double value = i == 0 ? (double)engine->getMicrophone().getInputGainDb()
                                    : (double)levelControl (i - 1).load().level * 100.0;
        // The fader is asked only when the engine's value moved or the fader's own did: six
        // value lookups a tick otherwise.
        auto& followed = followedFaders[(size_t)i];
        if (followed == value)
            continue;
        // The small tolerance skips differences that come from rounding. The value is set
        // silently, because a notification would write it straight back to the engine.
        if (std::abs (f.getValue() - value) > 1.0e-6)
            f.setValue (value, juce::dontSendNotification);
        followed = value;
    }
    const bool vietnamese = vietnameseUi().load();
    // The value -1 equals neither muted (1) nor unmuted (0), so after a language change each
    // button handled below is worded again.
    if (shownMutesVietnamese != vietnamese)
        shownMutes.fill (-1);
    shownMutesVietnamese = vietnamese;
    for (int j = 0; j < 5; ++j)
    {
        // The second button is the captured music's Pause, which that section words: written
        // here too, its text changed twice a tick and it was drawn again at the tick's rate.
        if (j == 1 && services.actions.getCapturedApps() != nullptr && ! services.designPreview)
            continue;
        auto& b = c.mutes[(size_t)j];
        // Read from the engine's word and not from the button, since a mute can also change
        // without a click.
        const bool muted = levelControl (j).load().muted;
        // Worded again only when it changed: the title and caption are built strings.
        if (shownMutes[(size_t)j] == (int)muted)
            continue;
        shownMutes[(size_t)j] = (int)muted;
        b.setButtonText (tr (j == 0 ? (muted ? "Phones off" : "Phones on") : (muted ? "Muted" : "Mute")));
        b.setTitle ((muted ? "Unmute " : "Mute ") + juce::String (muteNames[j]));
        b.setToggleState (muted, juce::dontSendNotification);
        // The music button is left out, because its pause is not marked as a danger.
        if (j != 1)
            setStyle (b, style::danger, muted);
    }
}

// Asks for a repaint only of the regions whose content changed since the last call. The painted
// copies are kept here, so an unchanged tick draws nothing.
void LiveControls::updateStatusStrip()
{
    // The state is compared besides the text, since a new state needs a repaint even under the
    // same words. The strip is the bottom 66 pixels over the full width.
    if (const auto shown = services.statusLine.getShown(); shown != paintedStatusText || shownAudioState != paintedAudioState)
    {
        paintedStatusText = shown;
        paintedAudioState = shownAudioState;
        services.window.repaint (0, services.window.getHeight() - 66, services.window.getWidth(), 66);
    }
    if (const auto label = services.actions.getSessionLabel(); label != paintedSessionLabel)
    {
        paintedSessionLabel = label;
        // The session label has a different place in a window narrower than 1050 pixels. The
        // rectangles have to match where the window paints it, or an old label stays visible.
        services.window.repaint (services.window.getWidth() < 1050 ? juce::Rectangle<int> (72, 47, 165, 19) : juce::Rectangle<int> (294, 27, 200, 30));
    }
    if (engine != nullptr)
        if (const auto obs = obsBridgeStatusText (engine->getObsStatus()); obs != paintedObsText)
        {
            paintedObsText = obs;
            services.controls.setupCanvas.repaint();
        }
}

// Mutes or goes live according to what the button shows. The test of isEnabled applies the
// button's rule to callers other than a click as well.
void LiveControls::toggleMic()
{
    if (services.closing || services.controller == nullptr || engine == nullptr || ! services.controls.micButton.isEnabled())
        return;
    // Muting needs no further condition: it works while the device is busy or stopped.
    if (! micShownMuted)
    {
        engine->setUserMuted();
    }
    else
    {
        // The copy in services.status may be a tick old, so the conditions for going live are
        // tested on a fresh one.
        const auto fresh = services.controller->getStatus();
        if (fresh.busy || ! services.isAudioRunning (fresh) || services.projectPending)
            return;
        // The engine has the last word and may refuse. The user then learns which plug-ins are
        // missing, if that is the cause, and the function returns before the settings are
        // captured.
        if (! engine->goLive())
        {
            const auto missing = services.actions.describeUnavailableVocalPlugins();
            if (missing.isNotEmpty())
                services.actions.setStatusMessage (trWith ("Mic stays held: {names} is not available. Bypass it or use VST Chain > Retry.", { { "names", missing } }));
            return;
        }
        services.micCheckActive = services.recoveryPending = false;
    }
    // The status is fetched again and shown at once, so the button does not wait for the next
    // tick.
    services.status = services.controller->getStatus();
    services.actions.captureSettingsNow();
    refreshStatus();
}

// Writes a fader's position to the engine. Index 0 is the input gain in decibels, where a value
// that is not finite is dropped and the rest is limited to -24 to 12: a request for 20 sets 12.
// The others are percentages, so 80 is stored as 0.8.
void LiveControls::applyFader (int index, double value)
{
    if (engine == nullptr)
        return;
    if (index == 0)
    {
        if (std::isfinite (value))
            engine->getMicrophone().setInputGainDb ((float)juce::jlimit (-24.0, 12.0, value));
        return;
    }
    storeGain (levelControl (index - 1).getWord(), (float)(value / 100.0));
}

// For callers other than the mouse. Out-of-range indices and values that are not finite are
// ignored.
void LiveControls::setFaderValue (int index, double value)
{
    if (index < 0 || index >= 6 || ! std::isfinite (value))
        return;
    // Goes through the fader and not directly to the engine, so the control moves too. The
    // notification is synchronous, so a changed value has been applied when this returns.
    services.controls.faders[(size_t)index].setValue (value, juce::sendNotificationSync);
}

// Flips one path, with the index used by levelControl, and then refreshes so that the button shows
// what the engine now holds.
void LiveControls::toggleMute (int index)
{
    if (engine == nullptr || index < 0 || index >= 5)
        return;
    if (index == 1)
    {
        // Never a gain: this switches direct playback of the captured music.
        if (engine->getLaneRouteState (0).holdState == routeword::holdMusicHeld)
            engine->setMusicMonitorAutomatic();
        else
            engine->setMusicMonitorDirect();
    }
    else
    {
        // Gain and mute share one atomic word. Only the mute bit is cleared or set, so the gain
        // comes back unchanged after unmuting, and a gain stored by another thread in between is
        // not overwritten with an old copy.
        auto& word = levelControl (index).getWord();
        if (isGainMuted (word.load()))
            word.fetch_and (~gainWordMuteBit);
        else
            word.fetch_or (gainWordMuteBit);
    }
    refreshStatus();
}

// Asks the engine for the opposite of its present state. The refresh that follows runs
// keepStatusState, which switches listening off again if it is not allowed.
void LiveControls::toggleListenToStream()
{
    if (services.closing || engine == nullptr || services.status.busy || services.projectPending)
        return;
    engine->setListenToStream (! engine->getStreamMixer().getListenToStream());
    refreshStatus();
}

void LiveControls::chooseDevice (bool microphone)
{
    ++choosersRevision; // the box shows the user's choice already
    auto& c = services.controls;
    auto& box = microphone ? c.micChooser : c.phonesChooser;
    // Id 0 means that the box shows only its prompt, so there is nothing to configure.
    if (services.controller == nullptr || box.getSelectedId() <= 0)
        return;
    if (services.projectPending || liveModeFlag().load())
    {
        // The box already shows the refused choice. Because the counter was raised above, the new
        // id is noticed and the boxes are put back to the requested devices.
        refreshDeviceChoosers();
        services.actions.setStatusMessage (services.projectPending ? juce::String ("Wait for the project to finish opening.") : tr (liveLockedMessage));
        return;
    }
    // Starts from the controller's latest request and changes only the chosen side, so the other
    // device is kept.
    auto r = services.controller->getRequestedConfiguration();
    if (r.backend == 2)
    {
        (microphone ? r.inputChannel : r.outputChannel) = box.getSelectedId() - 1;
    }
    else
    {
        // The item shows the description; the request names the device itself.
        const auto& names = microphone ? services.status.deviceNames.inputs : services.status.deviceNames.outputs;
        // The id is the position plus one in the list that filled the box. If the list has become
        // shorter since, the shown text is used in place of a name beyond its end.
        const auto index = (size_t)(box.getSelectedId() - 1);
        (microphone ? r.inputDeviceName : r.outputDeviceName) = index < names.size() ? names[index] : box.getText().toStdString();
        // Sample rate, buffer size and this side's channel belonged to the previous device and are
        // not carried over to the new one.
        r.sampleRate = 0.0;
        r.bufferSize = 0;
        (microphone ? r.inputChannel : r.outputChannel) = 0;
    }
    // A new device ends a running microphone check and a pending recovery, as both concern the old
    // one.
    services.micCheckActive = services.recoveryPending = false;
    services.controller->configure (r, AudioConfigurationController::keepRunState);
    services.actions.tickNow();
}

// Stores the shared flag first, then words the button. The refresh at the end reads the flag to
// lock or free the other controls.
void LiveControls::setLiveMode (bool on)
{
    liveModeFlag() = on;
    auto& b = services.controls.live;
    style::set (b, style::primary, on);
    b.setButtonText (tr (on ? "Live: On" : "Live: Off"));
    b.setTitle (on ? "Turn Live off" : "Turn Live on");
    b.setTooltip (tr ("While on air: locks Open, device changes, Reset Mix and removing plugins or Returns, and asks before "
                      "closing. Every mute, fader, preset and Stop All Sounds keeps working."));
    b.repaint();
    // wireLiveControls calls this too, so the refresh is skipped while the engine or controller is
    // absent and during closing.
    if (engine != nullptr && services.controller != nullptr && ! services.closing)
        refreshStatus();
}

// Collects the present delays in milliseconds without changing anything. Without an engine the
// estimate keeps its default values.
TimingEstimate LiveControls::computeTimingEstimate() const
{
    TimingEstimate t;
    if (engine == nullptr)
        return t;
    const double rate = engine->getSampleRate();
    const auto mode = engine->getVocalProcessingMode();
    auto& host = engine->getVstHost();
    // In these two cases the voice chain adds no delay to the voice, so its latency is left out
    // even if the host reports one.
    const bool noVoiceChain = mode.mode == 1 || (mode.mode == 2 && mode.flag);
    t.processingMs = noVoiceChain ? 0.0 : samplesToMs (host.getChainWord (voiceChain), rate);
    // The headphones have a delay of their own only in mode 2 without the flag. Otherwise they
    // hear the voice after the same processing.
    t.headphoneMs = mode.mode == 2 && ! mode.flag ? samplesToMs (host.getHeadphoneLatency(), rate) : t.processingMs;
    // One fixed millisecond is added to the chain's latency: 480 samples at 48000 Hz are 10 ms,
    // which gives 11.
    t.streamMs = samplesToMs (host.getChainWord (streamChain), rate) + 1.0;
    t.inputMs = services.status.runtime.reportedInputMs;
    t.outputMs = services.status.runtime.reportedOutputMs;
    t.running = services.isAudioRunning (services.status);
    return t;
}

// From a width of 200 pixels on, describe is asked for its other form. The text is set only when
// it differs, so an unchanged estimate does not redraw the button.
void LiveControls::updateLatencyLabel()
{
    auto& b = services.controls.latency;
    const auto text = computeTimingEstimate().describe (b.getWidth() >= 200);
    if (text != b.getButtonText())
        b.setButtonText (text);
}
} // namespace rvl
