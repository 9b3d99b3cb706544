/*
 * Wires a page of buttons, gain faders, peak meters and status labels around a processing panel.
 * The faders write into the engine's gain words, and timerCallback reads those words, the
 * microphone state and the listening state back every 100 ms, so changes made elsewhere appear
 * here. Button actions leave through owner callbacks. In embedded mode only the panel stays
 * visible, no timer starts, and the microphone, meter and paint entries return at once. The engine
 * is held by plain pointer and must outlive the view.
 */
#include "ui/vocalfx/VoiceEffectsView.h"

#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"

// Implementation notes: the view keeps no state of its own beyond what the main window
// hands it; the faders write the same gain words as the mixer's, so the mute bit the mixer
// set survives any fader move here. The stop fallback asks the engine to stop (it moves
// its epoch and holds the microphone itself) instead of writing the status word.

namespace rvl
{
namespace
{
// The order must match the faders array and the index that gainWord takes.
const char* const faderNames[3] = { "Voice in headphones", "Voice in Stream", "Stream Master" };
const juce::String faderTooltip ("Same gain as Mixer; mute state is preserved. Other sources keep their current levels.");
const juce::String mutedFaderTooltip ("Same gain as Mixer; changing it never unmutes the path.");

struct MeterText
{
    const char *name, *title, *tooltip;
};
// Indexed like meterRecord: 0 is the microphone, 1 the headphone output, 2 the stream output.
constexpr MeterText meterTexts[3] = {
    { "Mic Gain", "Microphone after gain, before mute",
      "Selected mono microphone after Mic Gain. Before mute, Vocal processing and plugin input gain." },
    { "Phones", "Final Headphones sample peak",
      "Actual Headphones output, including protection, preview transitions and mono device fold-down." },
    { "Stream", "Final Stream sample peak", "Actual Stream output after Master and the limiter." },
};
} // namespace

VoiceEffectsView::VoiceEffectsView (AudioEngine& e, bool dark, std::shared_ptr<VstLibrary> library, int workflow, bool embeddedView)
    : panel (e, dark, false, std::move (library), workflow)
    , engine (&e)
    , embedded (embeddedView)
{
    setTitle ("Voice Effects");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &panel, &backButton, &stopButton, &listenButton, &microphoneLabel, &safetyLabel, &listeningPathLabel })
        addAndMakeVisible (c);
    for (auto& f : faders)
        addAndMakeVisible (f);
    for (auto& m : meters)
        addAndMakeVisible (m);
    // For other workflow values these controls are never added and stay invisible; getTitleBox and
    // resized test saveButton.isVisible() to choose the layout.
    if (workflow == 1)
    {
        addAndMakeVisible (saveButton);
        addAndMakeVisible (saveAsButton);
        addAndMakeVisible (presetStatusLabel);
        saveButton.setTitle ("Save Vocal Preset");
        saveButton.setTooltip ("Save this Vocal Preset. Save Project is a separate command on the Mixer header.");
        saveAsButton.setTitle ("Save Vocal Preset As");
        saveAsButton.setTooltip ("Save as a new user preset in the existing unified library.");
        saveButton.onClick = [this]
        {
            // Tested at click time, so the owner may set the callback after construction.
            if (onSavePreset)
                onSavePreset();
        };
        saveAsButton.onClick = [this]
        {
            if (onSavePresetAs)
                onSavePresetAs();
        };
    }

    backButton.onClick = [this]
    {
        back();
    };
    panel.onBack = [this]
    {
        back();
    };
    stopButton.setTooltip ("Mute microphone and stop audio using the existing device controller. Never starts audio.");
    stopButton.onClick = [this]
    {
        stopAudio();
    };
    listenButton.setToggleable (true);
    // A click must not flip the button by itself: its lit state follows the engine through
    // timerCallback, so a request that is not carried out does not show as on.
    listenButton.setClickingTogglesState (false);
    listenButton.onClick = [this]
    {
        if (onListenToggle)
            onListenToggle();
        // Shows the result at once instead of at the next tick.
        timerCallback();
    };

    // Starts at 1 because JUCE reads 0 as no explicit order. The list below is the Tab order.
    int order = 1;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &backButton, &saveButton, &saveAsButton, &stopButton,
                                                                        &listenButton, &faders[0], &faders[1], &faders[2], &panel })
    {
        c->setWantsKeyboardFocus (true);
        c->setExplicitFocusOrder (order++);
    }

    for (size_t i = 0; i < faders.size(); ++i)
    {
        auto& f = faders[i];
        f.setName (faderNames[i]);
        f.setTitle (faderNames[i]);
        f.setSliderStyle (juce::Slider::LinearHorizontal);
        f.setRange (0.0, 100.0, 0.01);
        f.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 28);
        f.setTextValueSuffix ("%");
        f.setTooltip (faderTooltip);
        // Runs for the user's moves only, since timerCallback sets values without notification.
        // The fader is in percent and the word holds a gain, so 73.5 is stored as 0.735.
        f.onValueChange = [this, i]
        {
            // storeGain clamps, ignores what is not finite and keeps the mute bit.
            storeGain (gainWord (i), (float)(faders[i].getValue() / 100.0));
        };
    }

    for (auto* label : { &microphoneLabel, &safetyLabel, &listeningPathLabel, &presetStatusLabel })
        label->setJustificationType (juce::Justification::centredLeft);
    microphoneLabel.setTitle ("Selected microphone");
    safetyLabel.setTitle ("Live audio and microphone safety");
    listeningPathLabel.setTitle ("Headphone listening path");

    for (size_t i = 0; i < meters.size(); ++i)
    {
        meters[i].setName (meterTexts[i].name);
        meters[i].setTitle (meterTexts[i].title);
        meters[i].setTooltip (meterTexts[i].tooltip);
    }

    if (embedded)
    {
        // Undoes the container type set above, so the children join the focus traversal of the
        // surrounding container.
        setFocusContainerType (FocusContainerType::none);
        // Has to come after every addAndMakeVisible call, which would show the controls again.
        for (auto* child : getChildren())
            if (child != &panel)
                child->setVisible (false);
        panel.setEmbeddedLayout (true);
    }

    // Needs the children in place, and runs before the first timerCallback, which takes its label
    // colours from this palette.
    setDarkTheme (dark);

    if (! embedded)
    {
        // Fills the controls from the engine before the first tick is due.
        timerCallback();
        startTimer (100);
    }
}

VoiceEffectsView::~VoiceEffectsView()
{
    stopTimer();
    // The component must let go of the look-and-feel object before that member is destroyed.
    setLookAndFeel (nullptr);
}

// Returns the engine's live word, not a copy, so the fader handler writes and timerCallback reads
// the same place. An index that is neither of the two voice faders selects the master level.
GainWord& VoiceEffectsView::gainWord (size_t fader) const
{
    if (fader == voiceInHeadphones)
        return engine->getMicrophone().getLevelControl().getWord();
    return engine->getStreamMixer()
        .getLevelControl (fader == voiceInStream ? StreamMixer::streamVoiceLevel : StreamMixer::masterLevel)
        .getWord();
}

PeakMeter& VoiceEffectsView::meterRecord (size_t meter) const
{
    if (meter == 0)
        return engine->getMicrophone().getMeter();
    return engine->getPeakMeter (meter == 1 ? AudioEngine::headphoneOutputPeak : AudioEngine::streamOutputPeak);
}

void VoiceEffectsView::back()
{
    if (onBack)
        onBack();
}

// The owner's callback replaces the engine call; the two do not both run. The refresh afterwards
// updates the Stop button and the microphone label without waiting for a tick.
void VoiceEffectsView::stopAudio()
{
    if (onStopAudio)
        onStopAudio();
    else
        engine->stopAudio();
    timerCallback();
}

void VoiceEffectsView::setDarkTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    setLookAndFeel (&lookAndFeel);
    panel.setDarkTheme (dark);
    for (auto& m : meters)
        m.applyPalette (dark);
    for (auto* label : { &microphoneLabel, &safetyLabel, &listeningPathLabel, &presetStatusLabel })
    {
        // This also resets the safety label's danger colour, which the next timerCallback puts
        // back if the microphone is held.
        label->setColour (juce::Label::textColourId, lookAndFeel.getPalette().mutedText);
        label->setFont (makeUiFont (11.5f, false));
    }
    // setLookAndFeel does nothing when given the pointer it already has, so a later theme switch
    // needs this call to reach the children.
    sendLookAndFeelChange();
    repaint();
}

void VoiceEffectsView::setMicrophoneName (const juce::String& name, bool held, bool available)
{
    if (embedded)
        return;
    // The empty-label test lets a first call with an empty name through: it equals the initial
    // microphoneName, yet "none selected" still has to be written.
    if (name != microphoneName || microphoneLabel.getText().isEmpty())
    {
        microphoneName = name;
        const auto text = name.isEmpty() ? juce::String ("Microphone: none selected") : "Microphone: " + name;
        microphoneLabel.setText (text, juce::dontSendNotification);
        microphoneLabel.setTooltip (text);
    }
    // Stored even when the name is unchanged, because timerCallback derives the safety text and
    // the Stop and Listen states from them.
    micHeld = held;
    stopAvailable = available;
    timerCallback();
}

void VoiceEffectsView::updateMeters (bool running, bool leftRight, double nowSeconds)
{
    if (embedded)
        return;
    // The microphone meter is always passed false for leftRight, as its source is mono; the two
    // outputs follow the caller's flag.
    for (size_t i = 0; i < meters.size(); ++i)
        meters[i].setLevels (meterRecord (i), running, i == 0 ? false : leftRight, nowSeconds);
}

void VoiceEffectsView::setPresetStatus (const juce::String& text, bool canSave)
{
    // Set every tick by the preset library: the tip and the enabled states only on a change.
    if (shownPresetStatus == std::pair { text, canSave })
        return;
    shownPresetStatus = std::pair { text, canSave };
    presetStatusLabel.setText (text, juce::dontSendNotification);
    presetStatusLabel.setTooltip (text);
    saveButton.setEnabled (canSave);
    saveAsButton.setEnabled (canSave);
}

// JUCE offers a key to the focused child first and then to its parents, so Escape leaves the page
// only if no child has used it.
bool VoiceEffectsView::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    back();
    return true;
}

// Also called directly after a click or a microphone update, so it must stay repeatable: it only
// copies current state into the controls and writes nothing to the engine.
void VoiceEffectsView::timerCallback()
{
    const auto& p = lookAndFeel.getPalette();
    // A hold reported by the owner overrides the engine's own state. 0 is active, 1 is muted by
    // the user, and any other value is shown as held.
    const int micState = micHeld ? 2 : engine->getMicrophoneState();
    safetyLabel.setText (micState == 0 ? "Mic active" : micState == 1 ? "Mic muted by user"
                                                                      : "Mic safety-held",
                         juce::dontSendNotification);
    safetyLabel.setTooltip (micState == 0 ? "Mute in Mixer" : "Use Mixer to unmute when audio is ready");
    safetyLabel.setColour (juce::Label::textColourId, micState == 2 ? p.danger : p.mutedText);

    // Either source is enough: the owner's flag, or an open device that is not stopped.
    stopButton.setEnabled (stopAvailable || (engine->isDeviceOpen() && ! engine->isStopped()));

    const bool listening = engine->getStreamMixer().getListenToStream();
    listenButton.setEnabled (! micHeld && engine->canListenToStream());
    // Checks both the toggle state and the style, so a mismatch in either is repaired while an
    // unchanged button is not restyled and repainted ten times a second.
    if (listenButton.getToggleState() != listening || style::has (listenButton, style::primary) != listening)
    {
        setPrimaryToggle (listenButton, listening, listening ? "Back to Monitor" : "Listen to Stream");
        listenButton.repaint();
    }
    listeningPathLabel.setText (listening ? "Listening: Stream Mix (uses Stream returns)"
                                          : "Listening: Normal Monitor (Headphone returns)",
                                juce::dontSendNotification);

    for (size_t i = 0; i < faders.size(); ++i)
    {
        auto& f = faders[i];
        // One load serves both the value and the mute text, so the two cannot come from different
        // writes.
        const auto word = gainWord (i).load (std::memory_order_relaxed);
        // A fader being dragged or holding focus, its text box included, is left alone so the
        // refresh does not overwrite the user's input. It catches up with outside changes once
        // released and unfocused.
        if (! f.isMouseButtonDown() && ! f.hasKeyboardFocus (true))
            f.setValue ((double)gainOf (word) * 100.0, juce::dontSendNotification);
        f.setTooltip (isGainMuted (word) ? "This path is MUTED. " + mutedFaderTooltip : mutedFaderTooltip);
    }
}

juce::Rectangle<int> VoiceEffectsView::getTitleBox() const
{
    // With the save buttons shown the title ends at x = 208, 8 px before the Save button at 216.
    return { 12, 2, saveButton.isVisible() ? 196 : getWidth() - 478, 30 };
}

void VoiceEffectsView::paint (juce::Graphics& g)
{
    if (embedded)
        return;
    const auto& p = lookAndFeel.getPalette();
    g.fillAll (p.window);
    drawUiText (g, "Voice Effects", getTitleBox(), 24.0f, p.text, true, juce::Justification::centredLeft);
    for (size_t i = 0; i < faders.size(); ++i)
    {
        const auto f = faders[i].getBounds();
        // The caption ends at h - 40, 2 px above its fader. It follows the fader's x and width, so
        // resized must have placed the faders first.
        drawUiText (g, faderNames[i], { f.getX(), getHeight() - 62, f.getWidth(), 22 }, 12.0f, p.mutedText, true,
                    juce::Justification::centredLeft);
    }
}

void VoiceEffectsView::resized()
{
    const int w = getWidth(), h = getHeight();
    if (embedded)
    {
        panel.setBounds (getLocalBounds());
        return;
    }
    saveButton.setBounds (216, 4, 104, 32);
    saveAsButton.setBounds (328, 4, 104, 32);
    stopButton.setBounds (w - 298, 4, 124, 32);
    backButton.setBounds (w - 164, 4, 152, 32);

    // The preset status line takes the first row when saving is offered, which moves the
    // microphone and safety labels down to 54 and 76.
    const bool saveRow = saveButton.isVisible();
    presetStatusLabel.setBounds (12, 32, w - 490, 22);
    microphoneLabel.setBounds (12, saveRow ? 54 : 34, w - 490, 22);
    safetyLabel.setBounds (12, saveRow ? 76 : 58, w - 490, 22);

    listeningPathLabel.setBounds (w - 472, 38, 460, 24);
    meters[0].setBounds (w - 472, 66, 84, 28);
    meters[1].setBounds (w - 382, 66, 84, 28);
    meters[2].setBounds (w - 292, 66, 88, 28);
    listenButton.setBounds (w - 196, 64, 184, 28);

    // The 164 px are the 100 px header plus 64 px for the captions and faders: at h = 700 the
    // panel is 536 high and ends at 636, above the captions at 638. Below h = 464 the minimum of
    // 300 applies.
    panel.setBounds (0, 100, w, std::max (h - 164, 300));

    // The 36 px are two 12 px margins and two 6 px gaps. At w = 936 each fader is 300 wide, at x =
    // 12, 318 and 624.
    const int s = (w - 36) / 3;
    for (int i = 0; i < 3; ++i)
        faders[(size_t)i].setBounds (12 + i * (s + 6), h - 38, s, 30);
}
} // namespace rvl
