/*
 * Presents the audio device form and turns choices into requests to AudioConfigurationController.
 * Device, channel and format handlers copy the controller's requested configuration, change their
 * own fields and post it. A 100 ms timer updates the microphone level and, when the status
 * revision or the Live flag has changed, moves the status into cached and refills the controls
 * from it. Handlers look up the chosen item in cached, so it has to match the lists on screen.
 * resized decides which controls show, and paint labels those that do.
 */
#include "ui/settings/AudioSettings.h"

#include "ui/look/LinuxWording.h"
#include "ui/look/Translation.h"
#include "ui/look/UiLabels.h"
#include "ui/look/UiText.h"
#include "ui/look/WindowVisibility.h"
#include "ui/rack/VstRackPanel.h"

#include <cmath>

namespace rvl
{
namespace
{
juce::String utf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str());
}

// Rounds to the nearest whole number, so 44099.6 becomes "44100" and no decimals reach the text.
juce::String wholeNumber (double v)
{
    return juce::String ((juce::int64)std::llround (v));
}

juce::StringArray toStringArray (const std::vector<std::string>& names)
{
    juce::StringArray out;
    for (const auto& n : names)
        out.add (utf8 (n));
    return out;
}

// Item ids are the index plus one, because a ComboBox keeps id 0 for no selection; the device
// handlers subtract it again. Items show a display name, while selected is compared with the raw
// name. Without a match the box shows its prompt, and among duplicates the last one wins.
void fillNames (juce::ComboBox& box, const std::vector<std::string>& names, const std::string& selected,
                const std::vector<std::string>& descriptions = {})
{
    box.clear (juce::dontSendNotification);
    for (size_t i = 0; i < names.size(); ++i)
        box.addItem (utf8 (shownDeviceName (names, descriptions, names[i])), (int)i + 1);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == selected)
            box.setSelectedId ((int)i + 1, juce::dontSendNotification);
}
} // namespace

// Lists outputs in steps of two by the zero-based index of the first channel. Five channels give
// 0, 2 and 4; with asio set, 4 is dropped because it has no partner, otherwise the single last
// channel is still offered.
std::vector<std::pair<int, juce::String>> headphonePairItems (const juce::String& deviceName, const std::vector<std::string>& channelNames,
                                                              bool asio)
{
    std::vector<std::pair<int, juce::String>> items;
    const auto names = toStringArray (channelNames);
    const auto count = (int)channelNames.size();
    for (int i = 0; i < count; i += 2)
    {
        if (asio && i + 1 >= count)
            break;
        items.emplace_back (i, outputChannelLabel (deviceName, names, i));
    }
    return items;
}

juce::String audioDetailsText (const AudioConfigurationStatus& s)
{
    // A read-only editor draws its text as it stands, so each line is translated here.
    const auto& run = s.runtime;
    juce::StringArray lines;
    lines.add (tr (backendShownName (s.applied.backend)));
    if (run.deviceOpen)
    {
        lines.add (wholeNumber (run.sampleRate) + " Hz / " + tr (juce::String (run.actualBuffer) + " samples"));
        lines.add (tr ("Device-reported input / output:") + " " + juce::String (run.reportedInputMs, 2) + " / "
                   + juce::String (run.reportedOutputMs, 2) + " ms");
        // Before the first callback there is no percentile to show. A lower bound is marked ">= "
        // and any other value "~ ", so 850 reads "~ 850 us".
        const auto p99 = run.callbackCount == 0 ? tr ("waiting for samples")
                                                : juce::String (run.p99LowerBound ? ">= " : "~ ") + wholeNumber (run.p99Us) + " us";
        // A counter that is not available is named as such, so that nobody reads it as zero xruns.
        lines.add (tr ("Callback p99:") + " " + p99 + " | " + tr ("xruns:") + " "
                   + (run.xrunsAvailable ? juce::String (run.xrunCount) : tr ("unavailable")));
    }
    else
        lines.add (tr ("Audio is stopped."));
    lines.add (tr ("Physical microphone-to-headphones latency: not measured."));
    lines.add (tr ("JACK channel names are the server's port names; the JACK connections decide where they go."));
    lines.add ({});
    lines.add (tr (shownOnLinux (utf8 (run.musicStatus))));
    return lines.joinIntoString ("\n");
}

AudioSettings::AudioSettings (AudioConfigurationController& c, bool dark, std::function<void()> restart_,
                              std::function<void()> toggle, std::function<bool()> active, std::function<float()> level, bool embedded_)
    : embedded (embedded_)
    , controller (c)
    , restartAudio (std::move (restart_))
    , toggleMicCheck (std::move (toggle))
    , isMicCheckActive (std::move (active))
    , micCheckLevel (std::move (level))
{
    // Every child starts visible; resized then hides those that the backend or the closed advanced
    // section does not need.
    for (auto* child : std::initializer_list<juce::Component*> { &mode, &asioDriver, &microphone, &headphones, &inputChannel, &outputPair,
                                                                 &sampleRate, &bufferSize, &advancedButton, &refreshDevices, &driverPanel,
                                                                 &restart, &stop, &checkMic, &details, &statusLabel, &micLevelLabel,
                                                                 &levelBar })
        addAndMakeVisible (child);
    microphone.setTitle ("Microphone device");
    microphone.setTextWhenNothingSelected (tr ("Choose microphone"));
    headphones.setTitle ("Headphone device");
    headphones.setTextWhenNothingSelected (tr ("Choose headphones"));
    mode.setTitle ("Audio mode");
    asioDriver.setTitle ("JACK server");
    inputChannel.setTitle ("Microphone channel");
    outputPair.setTitle ("Headphone channels");
    sampleRate.setTitle ("Sample rate");
    bufferSize.setTitle ("Buffer size");
    details.setTitle ("Advanced audio and music routing details");
    micLevelLabel.setTitle ("Optional microphone check input level");
    details.setMultiLine (true);
    details.setReadOnly (true);
    details.setScrollbarsShown (true);
    details.setCaretVisible (false);
    for (auto* label : { &statusLabel, &micLevelLabel })
    {
        label->setJustificationType (juce::Justification::topLeft);
        label->setInterceptsMouseClicks (false, false);
    }

    // Ids are the backend number plus one, so backends 0, 1 and 2 become 1, 2 and 3. The mode
    // handler subtracts the one again.
    for (int backend = 0; backend < 3; ++backend)
        mode.addItem (backendShownName (backend), backend + 1);
    asioDriver.setTextWhenNothingSelected ("Choose JACK server");

    advancedButton.setButtonText ("Advanced audio");
    refreshDevices.setButtonText ("Refresh devices");
    driverPanel.setButtonText ("Device panel");
    restart.setButtonText ("Restart audio");
    stop.setButtonText ("Stop audio");
    checkMic.setButtonText ("Check Mic (optional)");

    mode.setTooltip ("The sound server shares your devices with other applications. ALSA (low latency) offers short buffer periods. "
                     "JACK uses a running JACK server.");
    restart.setTooltip ("Reopen the selected devices. The microphone stays muted; the desktop's default devices and volume are unchanged.");
    checkMic.setTooltip ("Optional input-level check, with the microphone muted. No recording or automatic unmute.");
    refreshDevices.setTooltip ("Troubleshooting only. Device options are read automatically after a selection.");
    driverPanel.setTooltip ("Opens the active device's panel with the mic muted. Audio is reconfigured automatically after the panel closes.");
    sampleRate.setTooltip ("Changing rate automatically reconfigures audio and resets buffer to Device default. Mic stays muted.");
    bufferSize.setTooltip ("Only device-advertised buffers are offered. An unsupported actual format is rejected safely.");

    ownLookAndFeel.applyPalette (dark);
    applyColours();
    setLookAndFeel (&ownLookAndFeel);
    // The bar keeps an address, not a copy, so the palette has to exist for as long as the bar
    // paints.
    levelBar.palette = &ownLookAndFeel.getPalette();

    microphone.onChange = [this]
    {
        // Id 0 means that nothing is selected, so there is no device to request.
        if (microphone.getSelectedId() == 0)
            return;
        auto r = controller.getStatus().requested;
        // The item shows the description; the request names the device itself.
        const auto& names = cached.deviceNames.inputs;
        const auto index = (size_t)(microphone.getSelectedId() - 1);
        // Should the index lie beyond the cached list, the shown text serves as the name.
        r.inputDeviceName = index < names.size() ? names[index] : microphone.getText().toStdString();
        // Another device may not offer the channel, rate or buffer in use. Channel 0 is taken, and
        // zero for rate and buffer asks for the device default.
        r.inputChannel = 0;
        r.sampleRate = 0.0;
        r.bufferSize = 0;
        post (r);
    };
    // Works like the microphone handler on the output side; the input device and its channel stay
    // as requested.
    headphones.onChange = [this]
    {
        if (headphones.getSelectedId() == 0)
            return;
        auto r = controller.getStatus().requested;
        const auto& names = cached.deviceNames.outputs;
        const auto index = (size_t)(headphones.getSelectedId() - 1);
        r.outputDeviceName = index < names.size() ? names[index] : headphones.getText().toStdString();
        r.outputChannel = 0;
        r.sampleRate = 0.0;
        r.bufferSize = 0;
        post (r);
    };
    mode.onChange = [this]
    {
        controller.selectBackend (mode.getSelectedId() - 1);
        timerCallback();
    };
    asioDriver.onChange = [this]
    {
        // This box is filled without descriptions, and its text is used directly as the name.
        controller.selectDeviceByName (asioDriver.getText().toStdString());
        timerCallback();
    };
    inputChannel.onChange = [this]
    {
        auto r = controller.getStatus().requested;
        r.inputChannel = inputChannel.getSelectedId() - 1;
        post (r);
    };
    outputPair.onChange = [this]
    {
        auto r = controller.getStatus().requested;
        // The pair that starts at index 2 has id 3 and therefore sets outputChannel to 2.
        r.outputChannel = outputPair.getSelectedId() - 1;
        post (r);
    };
    sampleRate.onChange = [this]
    {
        auto r = controller.getStatus().requested;
        // Id 1 is "Device default" and the rates begin at id 2. Id 3 gives index 1, the second
        // rate; id 1 gives -1, which becomes 0.0 below.
        const auto i = sampleRate.getSelectedId() - 2;
        const auto& rates = cached.capabilities.rates;
        r.sampleRate = i >= 0 && i < (int)rates.size() ? rates[(size_t)i] : 0.0;
        // The buffer size chosen for the old rate may not be offered at the new one.
        r.bufferSize = 0;
        post (r);
    };
    bufferSize.onChange = [this]
    {
        auto r = controller.getStatus().requested;
        // Numbered like the rates: id 1 gives -1 and so 0, the default.
        const auto i = bufferSize.getSelectedId() - 2;
        const auto& sizes = cached.capabilities.buffers;
        r.bufferSize = i >= 0 && i < (int)sizes.size() ? sizes[(size_t)i] : 0;
        post (r);
    };
    advancedButton.onClick = [this]
    {
        advanced = ! advanced;
        // The advanced section changes which controls show and how tall the form is, so the layout
        // has to run before the repaint.
        resized();
        repaint();
        timerCallback();
    };
    refreshDevices.onClick = [this]
    {
        controller.refresh();
        timerCallback();
    };
    driverPanel.onClick = [this]
    {
        controller.openDriverPanel();
        timerCallback();
    };
    restart.onClick = [this]
    {
        // Without a restart callback, the controller is asked to restore its own requested
        // configuration.
        if (restartAudio)
            restartAudio();
        else
            controller.restore (controller.getStatus().requested);
        timerCallback();
    };
    stop.onClick = [this]
    {
        // The request goes back unchanged with stopAudioRun, so the chosen devices are kept.
        controller.configure (controller.getStatus().requested, AudioConfigurationController::stopAudioRun);
        timerCallback();
    };
    checkMic.onClick = [this]
    {
        if (toggleMicCheck)
            toggleMicCheck();
        timerCallback();
    };
    // Without an isMicCheckActive callback the button is hidden.
    checkMic.setVisible ((bool)isMicCheckActive);

    // setSize runs resized, which places and hides the controls; timerCallback then fills them
    // without waiting for the first tick.
    setSize (660, getPreferredHeight());
    timerCallback();
    startTimer (100);
}

AudioSettings::~AudioSettings()
{
    stopTimer();
    // ownLookAndFeel is a member, and a component must not still point to a look and feel that is
    // being destroyed.
    setLookAndFeel (nullptr);
}

// Polls right after configure, so the controls take up the controller's answer before the next 100
// ms tick.
void AudioSettings::post (AudioConfigurationRequest request)
{
    controller.configure (request, AudioConfigurationController::keepRunState);
    timerCallback();
}

// These heights have to hold what resized lays out. With devices and the section closed, y is 180,
// the status label starts at 180 + 258 = 438 and ends at 486, within 492. Opened, three blocks add
// 76 + 76 + 124, so it ends at 762, within 772. The JACK layout starts 40 lower but needs no extra
// channel block: it ends at 526 and 726.
int AudioSettings::getPreferredHeight() const
{
    if (advanced)
        return isAsio() ? 736 : 772;
    return isAsio() ? 532 : 492;
}

void AudioSettings::applyColours()
{
    const auto& p = ownLookAndFeel.getPalette();
    details.setColour (juce::TextEditor::textColourId, p.mutedText);
    // A TextEditor keeps the colour of text it already holds; changing textColourId alone would
    // reach new text only.
    details.applyColourToAllText (p.mutedText);
    statusLabel.setColour (juce::Label::textColourId, p.text);
    micLevelLabel.setColour (juce::Label::textColourId, p.text);
}

void AudioSettings::applyTheme (bool dark)
{
    ownLookAndFeel.applyPalette (dark);
    applyColours();
    // The look and feel object stays the same, so the children have to be told that its colours
    // changed.
    sendLookAndFeelChange();
    repaint();
}

// Lets timerCallback leave the boxes alone while a list is open; refilling one then would change
// the items under the pointer.
bool AudioSettings::anyPopupOpen() const
{
    for (const auto* box : { &mode, &asioDriver, &microphone, &headphones, &inputChannel, &outputPair, &sampleRate, &bufferSize })
        if (box->isPopupActive())
            return true;
    return false;
}

// Runs on the timer and directly after handlers. With a popup open it stops before the revision is
// stored, so a change that arrives meanwhile is picked up by the first call after the popup
// closes.
void AudioSettings::timerCallback()
{
    const auto active = isMicCheckActive ? isMicCheckActive() : false;
    checkMic.setButtonText (active ? "Finish mic check" : "Check Mic (optional)");
    // The level readout moves with the microphone: on a minimised or covered window it
    // waits, and the next tick that can be seen shows the level of that moment.
    const auto level = micCheckLevel ? micCheckLevel() : 0.0f;
    // The logarithm of zero is minus infinity, so levels up to 1.0e-6 count as silent and get
    // -100. A level of 0.5 gives about -6.0 dB.
    const auto silent = level <= 1.0e-6f;
    const auto db = silent ? -100.0f : 20.0f * std::log10 (level);
    auto* peer = getPeer();
    if (peer == nullptr || ! isWindowOutOfSight (*peer))
    {
        micLevelLabel.setText (active ? "Input: " + (silent ? juce::String ("-inf") : juce::String (db, 1)) + " dBFS. Mic muted; no recording."
                                      : juce::String ("Check Mic keeps the microphone safety-held. Unmute in Mixer."),
                               juce::dontSendNotification);
        // Repaints only when something the bar draws has changed, not ten times a second during
        // silence.
        if (levelBar.active != active || levelBar.level != db)
        {
            levelBar.active = active;
            levelBar.level = db;
            levelBar.repaint();
        }
    }

    if (anyPopupOpen())
        return;
    auto status = controller.getStatus();
    // Live has its own flag and is compared apart from the revision, so switching it refreshes the
    // enabled states even when the status is unchanged.
    const bool live = liveModeFlag().load();
    if (status.revision != lastStatusRevision || live != lastLive)
    {
        lastStatusRevision = status.revision;
        lastLive = live;
        // status is moved from here, so it must not be read afterwards.
        cached = std::move (status);
        refreshFromStatus();
    }
}

// The warning about muting is given only while the microphone can be heard; otherwise there is
// nothing to interrupt.
juce::String audioChangeHint (bool micLive)
{
    if (micLive)
        return pickLanguage ("Changes apply at once and mute your mic until you unmute it.",
                             "Đổi là áp dụng ngay và mic sẽ tắt cho đến khi bạn bật lại.");
    return "Changes apply at once. Your mic stays muted.";
}

// Rebuilds lists and selections only when requestRevision has changed, but sets enabled states,
// status and details on each call. Selections are made without notification, or each refill would
// run a handler and post another request.
void AudioSettings::refreshFromStatus()
{
    const auto& s = cached;
    const auto& req = s.requested;
    const auto asio = req.backend == 2;
    // Live here means an open device with the microphone not held. The hint is painted text, not a
    // label, so a change needs a repaint.
    if (const bool live = s.runtime.deviceOpen && ! s.runtime.micHeld; live != micLive)
    {
        micLive = live;
        repaint();
    }
    if (s.requestRevision != lastConfigurationRevision)
    {
        mode.setSelectedId (req.backend + 1, juce::dontSendNotification);
        // The JACK server box is matched against inputDeviceName, the same field that the
        // microphone box uses.
        fillNames (asioDriver, s.deviceNames.asioDrivers, req.inputDeviceName);
        fillNames (microphone, s.deviceNames.inputs, req.inputDeviceName, s.deviceNames.inputDescriptions);
        fillNames (headphones, s.deviceNames.outputs, req.outputDeviceName, s.deviceNames.outputDescriptions);

        inputChannel.clear (juce::dontSendNotification);
        for (size_t n = 0; n < s.capabilities.inputChannelNames.size(); ++n)
            inputChannel.addItem ("Input " + juce::String ((int)n + 1) + ": " + utf8 (s.capabilities.inputChannelNames[n]), (int)n + 1);
        inputChannel.setTextWhenNothingSelected ("Choose microphone channel");
        inputChannel.setSelectedId (req.inputChannel + 1, juce::dontSendNotification);

        outputPair.clear (juce::dontSendNotification);
        for (const auto& [index, label] : headphonePairItems (utf8 (shownDeviceName (s.deviceNames.outputs, s.deviceNames.outputDescriptions,
                                                                                     req.outputDeviceName)),
                                                              s.capabilities.outputChannelNames, asio))
            outputPair.addItem (label, index + 1);
        outputPair.setTextWhenNothingSelected ("Choose headphone pair");
        // Only the first channel of a pair has an item. A requested channel 1 looks for id 2,
        // finds none, and the box shows its prompt.
        outputPair.setSelectedId (req.outputChannel + 1, juce::dontSendNotification);

        sampleRate.clear (juce::dontSendNotification);
        sampleRate.addItem ("Device default", 1);
        for (size_t i = 0; i < s.capabilities.rates.size(); ++i)
            sampleRate.addItem (wholeNumber (s.capabilities.rates[i]) + " Hz", (int)i + 2);
        // The default is selected first and stays if the requested rate matches none on offer,
        // which also covers 0.0.
        sampleRate.setSelectedId (1, juce::dontSendNotification);
        for (size_t i = 0; i < s.capabilities.rates.size(); ++i)
            if (s.capabilities.rates[i] == req.sampleRate)
                sampleRate.setSelectedId ((int)i + 2, juce::dontSendNotification);

        bufferSize.clear (juce::dontSendNotification);
        bufferSize.addItem ("Device default", 1);
        for (size_t i = 0; i < s.capabilities.buffers.size(); ++i)
            bufferSize.addItem (juce::String (s.capabilities.buffers[i]) + " samples", (int)i + 2);
        bufferSize.setSelectedId (1, juce::dontSendNotification);
        for (size_t i = 0; i < s.capabilities.buffers.size(); ++i)
            if (s.capabilities.buffers[i] == req.bufferSize)
                bufferSize.setSelectedId ((int)i + 2, juce::dontSendNotification);
        lastConfigurationRevision = s.requestRevision;
    }

    const auto live = lastLive;
    const auto running = s.runtime.deviceOpen;
    for (auto* box : { &mode, &asioDriver, &microphone, &headphones })
        box->setEnabled (! live);
    // Format and channels can be chosen only when the controller is idle, its capabilities carry
    // no error and list at least one rate, and Live is off.
    const auto formatOpen = ! s.busy && s.capabilities.error.empty() && ! s.capabilities.rates.empty() && ! live;
    for (auto* box : { &sampleRate, &bufferSize, &inputChannel, &outputPair })
        box->setEnabled (formatOpen);
    // The applied backend counts here, not the requested one, because the panel belongs to the
    // device that is open.
    driverPanel.setEnabled (! live && ! s.busy && running && s.applied.backend == 2 && s.capabilities.driverPanel);
    refreshDevices.setEnabled (! s.busy);
    restart.setEnabled (! s.busy && ! live);
    checkMic.setEnabled (! s.busy && ! live);
    // Stop stays available while audio is requested, even if no device is open.
    stop.setEnabled (! live && (s.audioRequested || running));

    statusLabel.setText (live ? tr ("Locked while Live is on. Turn Live off first.") : shownOnLinux (utf8 (s.text)), juce::dontSendNotification);

    const auto text = audioDetailsText (s);
    // Writing the same text again could disturb the reader's scroll position.
    if (text != lastDetails)
    {
        lastDetails = text;
        details.setText (text, false);
    }
    // resized shows the server box only for the JACK layout, so a mismatch means that the last
    // layout was made for another backend.
    if (asioDriver.isVisible() != asio)
    {
        resized();
        repaint();
    }
}

void AudioSettings::resized()
{
    const auto w = getWidth();
    // Fields start at 190 and leave 24 on the right. Three buttons share the width less two
    // margins of 24 and two gaps of 12: at 660 each is 196 wide, and they start at 24, 232 and
    // 440.
    const auto fw = w - 214;
    const auto bw = (w - 72) / 3;
    const auto asio = isAsio();
    mode.setBounds (190, 60, fw, 32);
    auto y = 100;
    asioDriver.setVisible (asio);
    microphone.setVisible (! asio);
    headphones.setVisible (! asio);
    if (asio)
    {
        asioDriver.setBounds (190, y, fw, 32);
        y = 140;
        inputChannel.setBounds (190, y, fw, 32);
        outputPair.setBounds (190, y + 40, fw, 32);
        y += 80;
    }
    else
    {
        microphone.setBounds (190, y, fw, 32);
        headphones.setBounds (190, y + 40, fw, 32);
        y += 80;
    }
    // Kept for paint, which draws the hint at this height.
    hintY = y;
    restart.setBounds (24, y + 56, bw, 32);
    stop.setBounds (bw + 36, y + 56, bw, 32);
    refreshDevices.setBounds (2 * bw + 48, y + 56, bw, 32);
    checkMic.setBounds (24, y + 148, bw, 32);
    levelBar.setBounds (bw + 36, y + 154, juce::jmax (w - bw - 60, 1), 20);
    micLevelLabel.setBounds (20, y + 182, w - 44, 24);
    advancedButton.setBounds (24, y + 216, bw, 32);
    driverPanel.setBounds (bw + 36, y + 216, bw, 32);
    driverPanel.setVisible (asio);

    auto yy = y + 258;
    // The JACK layout has already placed the channel boxes below the server; otherwise they belong
    // to the advanced section.
    const bool showChannels = advanced && ! asio;
    if (asio)
    {
        inputChannel.setVisible (true);
        outputPair.setVisible (true);
    }
    else
    {
        inputChannel.setVisible (showChannels);
        outputPair.setVisible (showChannels);
    }
    if (showChannels)
    {
        inputChannel.setBounds (190, yy, fw, 30);
        outputPair.setBounds (190, yy + 38, fw, 30);
        yy += 76;
    }
    sampleRate.setVisible (advanced);
    bufferSize.setVisible (advanced);
    details.setVisible (advanced);
    if (advanced)
    {
        sampleRate.setBounds (190, yy, fw, 30);
        bufferSize.setBounds (190, yy + 38, fw, 30);
        yy += 76;
        details.setBounds (24, yy + 4, w - 48, 112);
        yy += 124;
    }
    statusLabel.setBounds (20, yy, w - 44, 48);

    if (! embedded)
    {
        // setSize calls resized again. On that pass the height already matches, so it goes no
        // deeper.
        if (getHeight() != getPreferredHeight())
            setSize (w, getPreferredHeight());
    }
    else if (advanced != lastReportedAdvanced)
    {
        // Stored before the view is laid out, since that can lead back into resized, which would
        // otherwise ask again without end.
        lastReportedAdvanced = advanced;
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
            if (auto* view = viewport->getParentComponent())
                view->resized();
    }
}

void AudioSettings::paint (juce::Graphics& g)
{
    const auto& p = ownLookAndFeel.getPalette();
    const auto w = getWidth();
    g.fillAll (p.window);
    drawUiText (g, "Audio settings", { 24, 16, w - 48, 32 }, 14.5f, p.text, true, juce::Justification::centredLeft);
    const auto asio = isAsio();
    const FieldRow fields[] = {
        { &mode, "Audio mode" },
        { &asioDriver, "JACK server" },
        { &microphone, "Microphone" },
        { &headphones, "Headphones" },
        { &inputChannel, asio ? "Microphone channel" : "Input channel" },
        { &outputPair, asio ? "Headphone pair" : "Output channels" },
        { &sampleRate, "Sample rate" },
        { &bufferSize, "Buffer size" },
    };
    // Labels take their position from the boxes and are left out for hidden ones, so they follow
    // whatever resized decided.
    for (const auto& f : fields)
        if (f.box->isVisible())
            drawUiText (g, f.label, { 24, f.box->getY(), 158, f.box->getHeight() }, 12.5f, p.mutedText, false,
                        juce::Justification::centredLeft);
    drawUiText (g, getHint(), { 24, hintY, w - 48, 22 }, 11.5f, p.mutedText, false,
                juce::Justification::centredLeft);
    // Both headings sit 26 pixels above their button and so move with it.
    drawUiText (g, "If audio stops", { 24, restart.getY() - 26, w - 48, 22 }, 12.5f, p.text, true, juce::Justification::centredLeft);
    drawUiText (g, "Check your level", { 24, checkMic.getY() - 26, w - 48, 22 }, 12.5f, p.text, true, juce::Justification::centredLeft);
}

// Maps -60 to 0 dBFS onto the full width, so -20 fills (-20 + 60) / 60, or two thirds. At -60 and
// below, or with the check inactive, only the track and its marks are drawn.
void AudioSettings::LevelBar::paint (juce::Graphics& g)
{
    const auto& p = palette != nullptr ? *palette : darkPalette();
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.setColour (p.outline);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    if (active && level > -60.0f)
    {
        // Both limits are exclusive: exactly -9 still has the accent colour and exactly -1 the
        // warning colour.
        g.setColour (level > -1.0f ? p.danger : (level > -9.0f ? p.warning : p.accent));
        g.fillRoundedRectangle (0.0f, 0.0f, w * juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f), h, 5.0f);
    }
    // Drawn last, so the marks stay visible over the fill; -12 lies at 48 / 60, or 80 percent of
    // the width.
    g.setColour (p.window);
    for (const auto mark : { -40.0f, -20.0f, -12.0f, -6.0f })
        g.fillRect ((mark + 60.0f) * w / 60.0f, 0.0f, 1.0f, h);
}
} // namespace rvl
