// Implementation notes: the panel keeps no state of its own besides the open stage and
// lastSettingsWord; every 100 ms it copies the engine's words into the controls without
// notifications, leaving alone a control the user is holding. Writes go through the
// single-word edits of VocalControls, so each step of a multi-step action (a preset,
// "Use Dynamics mode") leaves every word canonical.

#include "ui/vocalfx/VocalFxPanel.h"

#include "dsp/PackedFields.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/WindowVisibility.h"
#include "ui/vocalfx/EqPage.h"

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;
// The processor mode in which a workflow 1 panel accepts edits; canEdit() compares against it.
constexpr int builtInMode = 1;

const char* const simpleSliderTooltip = "Changes the built-in sound and enables built-in processing. VST3 plugin states stay unchanged.";

void setUpLabel (juce::Label& label, const juce::String& title)
{
    label.setTitle (title);
    label.setFont (makeUiFont (11.5f, false));
    label.setJustificationType (juce::Justification::centredLeft);
}

void setUpLevelSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 28);
    slider.setWantsKeyboardFocus (true);
}

// The 100 ms timer calls this for the detail buttons, so the component is touched and repainted
// just when the flag differs.
void showProperty (juce::Component& c, const juce::Identifier& property, bool on)
{
    if (style::has (c, property) != on)
    {
        style::set (c, property, on);
        c.repaint();
    }
}
} // namespace

// The index is also the stage's bit in stageMask and its slot in the detail and enable button
// arrays, so the order of the names must follow the bits: bit 0 is Low cut, bit 2 is EQ. An index
// outside the range gives an empty string.
juce::String VocalFxPanel::stageRowName (int stage)
{
    static const char* const names[numStages] = { "Low cut", "Noise Control", "EQ", "Compressor", "De-Esser", "Reverb", "Delay" };
    return stage >= 0 && stage < numStages ? names[stage] : "";
}

// The workflow decides what gets built: 0 has the plugin rack and the built-in controls, 1 the
// built-in controls with the knob panel, 2 the rack alone. Protection mode forces 0 but returns
// early with a single button, so neither the rack nor the built-in controls are set up there.
VocalFxPanel::VocalFxPanel (AudioEngine& e, bool dark, bool protection, std::shared_ptr<VstLibrary> library, int flow)
    : engine (e)
    , protectionOnly (protection)
    , workflow (protection ? 0 : juce::jlimit (0, 2, flow))
{
    setLookAndFeel (&lookAndFeel);
    setDarkTheme (dark);
    setSize (1060, protectionOnly ? 460 : 520);

    if (protectionOnly)
    {
        protectionButton.setWantsKeyboardFocus (true);
        protectionButton.setClickingTogglesState (true);
        protectionButton.setTitle ("Headphone protection mode");
        protectionButton.setTooltip ("Optional overload protection without added audio delay. Headphones only; Stream and "
                                     "saved source gains stay unchanged. Off preserves Legacy clipping.");
        protectionButton.onClick = [this]
        {
            // Flips the engine's value rather than copying the button's toggle; the next tick
            // writes the engine's state and caption back to the button.
            auto& hp = engine.getHeadphoneProtection();
            hp.setEnabled (! hp.isEnabled());
        };
        addAndMakeVisible (protectionButton);
        resized();
        timerCallback();
        tick.start (100);
        return;
    }

    setTitle ("Voice Effects");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    if (workflow != 1)
    {
        rack = std::make_unique<VstRackPanel> (engine, dark, nullptr, VstRackPanel::Mode::inlineVoice, library, 0);
        addAndMakeVisible (*rack);
    }
    if (workflow != 2)
        buildBuiltInControls();
    // Has to follow buildBuiltInControls(): it hides some of the controls set up there and moves
    // others into its own scrolling content.
    if (workflow == 1)
        buildKnobPanel();

    library.reset();
    resized();
    // Fills the controls from the engine at once; otherwise they would show their initial values
    // until the first tick 100 ms later.
    timerCallback();
    tick.start (100);
}

VocalFxPanel::~VocalFxPanel()
{
    // Stopping the tick first keeps timerCallback() from running on a half-dismantled panel. The
    // look-and-feel is a member, so it is detached before it is destroyed, and the viewports let
    // go of their content, which they do not own.
    tick.stop();
    editorWindow.reset();
    setLookAndFeel (nullptr);
    detailViewport.setViewedComponent (nullptr, false);
    builtInViewport.setViewedComponent (nullptr, false);
}

// Sets up the controls that workflows 0 and 1 share and wires them to the engine's words. Button
// callbacks derive the new value from the engine's current state, not from the button, so a click
// that canEdit() refuses changes nothing there. buildKnobPanel() and setEmbeddedLayout() later
// move some of these controls to other parents.
void VocalFxPanel::buildBuiltInControls()
{
    setUpLabel (micStateLabel, "Microphone safety state");
    setUpLabel (presetScopeLabel, "Built-in preset scope");
    presetScopeLabel.setText ("Preset: built-in + returns only. Global bypass also includes returns; Vocal VST3 stays independent.",
                              juce::dontSendNotification);
    setUpLabel (returnsScopeLabel, "Reverb and shared delay scope");
    addAndMakeVisible (micStateLabel);
    addAndMakeVisible (presetScopeLabel);
    addAndMakeVisible (returnsScopeLabel);

    detailViewport.setViewedComponent (&detailContent, false);
    detailViewport.setScrollBarsShown (true, false);
    // A drag that starts inside the viewport stays with the sliders and the pad instead of
    // scrolling the content.
    detailViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    detailContent.paintCallback = [this] (juce::Graphics& g)
    {
        paintDetailContent (g);
    };
    addAndMakeVisible (detailViewport);

    setUpLabel (processingModesLabel, "EQ and compressor processing modes");
    addAndMakeVisible (processingModesLabel);
    stagesToggle.onClick = [this]
    {
        stagesShown = ! stagesShown;
        resized();
        repaint();
    };
    addAndMakeVisible (stagesToggle);

    useToneModeButton.setTooltip ("Switch EQ from Custom/detailed settings to the stored Tone amount, and enable built-in EQ. "
                                  "Custom bank is kept.");
    useToneModeButton.onClick = [this]
    {
        useToneMode();
    };
    useDynamicsModeButton.setTooltip ("Switch compressor and de-esser to the stored Dynamics amount, and enable them. Custom "
                                      "compressor bank is kept.");
    useDynamicsModeButton.onClick = [this]
    {
        useDynamicsMode();
    };
    closeDetailsButton.onClick = [this]
    {
        collapseDetail();
    };
    // Added without being shown: timerCallback() decides when the two mode buttons appear.
    detailContent.addChildComponent (useToneModeButton);
    detailContent.addChildComponent (useDynamicsModeButton);
    detailContent.addChildComponent (closeDetailsButton);

    effectsSwitch.setClickingTogglesState (true);
    effectsSwitch.setTitle ("Enable or bypass built-in processing and returns");
    effectsSwitch.setTooltip ("Bypasses Low Cut, Gate, EQ, Compressor, De-Esser and built-in returns. Vocal VST3 plugins keep "
                              "running. This does not mute your microphone or erase settings.");
    effectsSwitch.onClick = [this]
    {
        if (canEdit())
            controls().setEffectsOn (! readHostSettingsWord (controls()).effectsOn);
    };
    matchStreamButton.setClickingTogglesState (true);
    matchStreamButton.onClick = [this]
    {
        if (canEdit())
            controls().setReverbSendsLinked (! readHostSettingsWord (controls()).reverbSendsLinked);
    };
    presetChooser.setTitle ("Built-in voice preset");
    // A combo box reserves id 0 for "nothing selected", so preset i gets id i + 1; choosePreset()
    // and timerCallback() convert the same way.
    for (int i = 0; i < numBuiltInVoicePresets; ++i)
        presetChooser.addItem (getBuiltInVoicePresetName (i), i + 1);
    presetChooser.onChange = [this]
    {
        shownPresetId = -1;
        choosePreset();
    };
    for (auto* c : std::initializer_list<juce::Component*> { &effectsSwitch, &matchStreamButton, &presetChooser })
    {
        c->setWantsKeyboardFocus (true);
        addAndMakeVisible (*c);
    }

    static const char* const sliderNames[5] = { "Tone", "Dynamics", "Reverb", "Delay", "Headphone reverb" };
    // The index is the slider's identity elsewhere: simpleSliderChanged() picks the setter by it,
    // and the levels array in timerCallback() lists its values in this order. Change the three
    // together. Tone and Dynamics sit in the scrolling detail content, the other three directly on
    // the panel.
    for (int i = 0; i < 5; ++i)
    {
        auto& slider = simpleSliders[(size_t)i];
        slider.setName (sliderNames[i]);
        slider.setTitle (sliderNames[i]);
        setUpLevelSlider (slider);
        slider.setRange (0.0, 100.0, 1.0);
        slider.setTextValueSuffix ("%");
        slider.setTooltip (simpleSliderTooltip);
        slider.onValueChange = [this, i]
        {
            simpleSliderChanged (i);
        };
        if (i < 2)
            detailContent.addAndMakeVisible (slider);
        else
            addAndMakeVisible (slider);
    }

    for (int j = 0; j < numStages; ++j)
    {
        const auto name = stageRowName (j);
        auto& detail = detailButtons[(size_t)j];
        detail.setButtonText (j == 0 ? juce::String ("Low Cut Details") : name + " Details");
        detail.setTooltip ("Open " + name + " parameters in this panel");
        detail.setWantsKeyboardFocus (true);
        detail.onClick = [this, j]
        {
            selectStage (j);
        };
        addAndMakeVisible (detail);
        auto& enable = enableButtons[(size_t)j];
        enable.setButtonText ("Enabled");
        enable.setTitle ("Enable or bypass " + name);
        enable.setClickingTogglesState (true);
        enable.setWantsKeyboardFocus (true);
        enable.onClick = [this, j]
        {
            enableButtonClicked (j);
        };
        addAndMakeVisible (enable);
    }

    // Detail rows and the stage's mode controls live in the detail content, hidden until
    // a stage shows them.
    for (int r = 0; r < numDetailSliders; ++r)
    {
        auto& slider = detailSliders[(size_t)r];
        slider.onValueChange = [this, r]
        {
            onDetailSliderChanged (r);
        };
        detailContent.addChildComponent (slider);
    }
    compressorModeButton.setTooltip ("Switch compression mode and keep the inactive bank.");
    compressorModeButton.onClick = [this]
    {
        compressorModeClicked();
    };
    customEqBandChooser.setTitle ("Custom EQ band");
    customEqBandChooser.addItemList ({ "Body / low shelf", "Mid / bell", "Presence / bell", "Air / high shelf" }, 1);
    customEqBandChooser.setSelectedId (customEqBand + 1, juce::dontSendNotification);
    customEqBandChooser.onChange = [this]
    {
        // With nothing selected the id is 0, which gives -1 and is clamped to band 0; id 3 gives
        // band 2, "Presence / bell". The rows are rebuilt just when the EQ stage is open, since
        // another stage's rows do not depend on the band.
        customEqBand = juce::jlimit (0, 3, customEqBandChooser.getSelectedId() - 1);
        if (selectedStage == 2)
            buildDetail (2);
    };
    toneModeChooser.setTitle ("Tone mode");
    toneModeChooser.setTooltip ("Each mode keeps its own settings. Low Cut is controlled separately.");
    toneModeChooser.addItemList ({ "Simple Tone", "Voice Color", "Custom EQ" }, 1);
    toneModeChooser.onChange = [this]
    {
        toneModeChosen();
    };
    noiseModeChooser.setTitle ("Noise Control mode");
    noiseModeChooser.setTooltip ("Attenuates quiet input below the threshold. Choose Gentle Singing to retain more quiet vocal "
                                 "detail.");
    noiseModeChooser.addItemList ({ "Legacy Gate", "Expander", "Apply Gentle Singing", "Apply Strong Speech" }, 1);
    noiseModeChooser.onChange = [this]
    {
        noiseModeChosen();
    };
    useUpdatedVoiceColorButton.setTooltip ("Switch this preset to the updated EQ while keeping the pad position. Saved Space "
                                           "ambience is removed when you switch.");
    useUpdatedVoiceColorButton.onClick = [this]
    {
        // Acts just while the EQ stage is open with toneMode at 2. The rebuild afterwards makes
        // the rows match the changed block.
        if (canEdit() && selectedStage == 2 && toneMode == 2)
        {
            controls().published.useUpdatedVoiceColor();
            buildDetail (2);
        }
    };
    reductionMeter.setTitle ("Noise reduction in dB");
    reductionMeter.paintCallback = [this] (juce::Graphics& g)
    {
        const auto& palette = getPalette();
        const bool running = engine.isDeviceOpen() && ! engine.isStopped();
        // With the device closed or the engine stopped the meter shows 0, so the last value from a
        // running engine does not linger.
        const float r = running ? engine.getVocalProcessor().denoiseReduction.load() : 0.0f;
        drawUiText (g, "Reduction  " + juce::String (r, 1) + " dB", { 0, 0, 140, 28 }, 12.0f, palette.mutedText, false,
                    juce::Justification::centredLeft);
        // The bar starts right of the 140 pixel caption and leaves 2 pixels at the right edge; the
        // max() calls keep a very small meter from getting a negative size.
        const auto track = juce::Rectangle<float> (148.0f, 10.0f, std::max (0.0f, (float)reductionMeter.getWidth() - 150.0f),
                                                   std::max (0.0f, (float)reductionMeter.getHeight() - 20.0f));
        g.setColour (palette.window);
        g.fillRoundedRectangle (track, 4.0f);
        g.setColour (palette.accent);
        // The full bar stands for 60 dB, so a reduction of 15 dB fills a quarter of it and larger
        // values stop at the end.
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * juce::jlimit (0.0f, 1.0f, r / 60.0f)), 4.0f);
    };
    voiceColorPad.setTitle ("Voice Color");
    voiceColorPad.setDescription ("Left Warm, right Bright, up Clear / Presence, down Soft. Home resets to Neutral.");
    voiceColorPad.setWantsKeyboardFocus (true);
    voiceColorPad.setTooltip (voiceColorPad.getDescription() + " Enable Built-in and EQ to hear Color.");
    voiceColorPad.setPalette (lookAndFeel.getPalette());
    voiceColorPad.onChange = [this] (VoiceColor point)
    {
        voiceColorChosen (point);
    };
    eqCurve.setTitle ("EQ target response");
    eqCurve.setTooltip ("Target curve including Low Cut. Simple Tone and Saved Band Gains may dynamically reduce Air.");
    eqCurve.setPalette (&lookAndFeel.getPalette());
    resetButton.onClick = [this]
    {
        if (canEdit())
            resetSelectedStage();
    };
    stereoBounceButton.onClick = [this]
    {
        if (! canEdit())
            return;
        const auto d = getVocalDetailSettings (controls());
        // Without an override bit the setting counts as on, whatever echoOn holds. The first click
        // on an untouched setting therefore stores 0.0, and the next one 1.0.
        const bool shownOn = (d.overrides & OverrideEchoOn) == 0 || d.echoOn;
        storeDetailSetting (controls(), 8, shownOn ? 0.0 : 1.0);
    };
    for (auto* c : std::initializer_list<juce::Component*> { &compressorModeButton, &customEqBandChooser, &toneModeChooser,
                                                             &noiseModeChooser, &useUpdatedVoiceColorButton, &reductionMeter,
                                                             &voiceColorPad, &eqCurve, &resetButton, &stereoBounceButton })
        detailContent.addChildComponent (*c);

    presetChooser.setExplicitFocusOrder (1);
    effectsSwitch.setExplicitFocusOrder (2);
    simpleSliders[0].setExplicitFocusOrder (3);
    simpleSliders[1].setExplicitFocusOrder (4);
    // Stage j takes orders 5 + 2j and 6 + 2j, so its Details and Enabled buttons follow each
    // other: 5 and 6 for Low cut, 13 and 14 for De-Esser. The rack's 30 lies beyond them; adding
    // stages to this loop must keep the numbers below that.
    for (int j = 0; j < 5; ++j)
    {
        detailButtons[(size_t)j].setExplicitFocusOrder (5 + 2 * j);
        enableButtons[(size_t)j].setExplicitFocusOrder (6 + 2 * j);
    }
    if (rack != nullptr)
    {
        rack->setExplicitFocusOrder (30);
        rack->setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    }
}

// Rearranges the controls for workflow 1. Adding a component to builtInContent takes it away from
// its former parent, so the stage buttons, the detail viewport and the return controls now scroll
// together with the knobs. Sliders 0 and 1 stay in the detail content.
void VocalFxPanel::buildKnobPanel()
{
    effectsSwitch.setTooltip ("Bypass Built-in stages and returns. Keeps settings, current mode and microphone mute; never "
                              "activates Vocal VST3.");
    // The two mode buttons stay hidden later too, because timerCallback() shows them just when
    // there is no knob panel.
    for (auto* c : std::initializer_list<juce::Component*> { &presetChooser, &presetScopeLabel, &stagesToggle,
                                                             &processingModesLabel, &useToneModeButton, &useDynamicsModeButton })
        c->setVisible (false);

    builtInViewport.setViewedComponent (&builtInContent, false);
    builtInViewport.setScrollBarsShown (true, false);
    builtInViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    addAndMakeVisible (builtInViewport);

    knobPanel = std::make_unique<VocalKnobPanel> (&engine);
    // The constructor's dark flag is not passed in here, so the theme is recognised by comparing
    // the current window colour with the dark palette's.
    knobPanel->applyTheme (getPalette().window == darkPalette().window);
    builtInContent.addAndMakeVisible (*knobPanel);
    // Embedded, stages above 0 open the editor directly. Stage 0 goes through selectStage(), which
    // has to send it to the EQ page and choose the band there.
    knobPanel->onOpenStage = [this] (int s)
    {
        if (embedded && s > 0)
            openEffectsEditor (s);
        else
            selectStage (s);
    };

    for (auto& b : detailButtons)
        builtInContent.addAndMakeVisible (b);
    for (auto& b : enableButtons)
        builtInContent.addAndMakeVisible (b);
    builtInContent.addAndMakeVisible (detailViewport);
    builtInContent.addAndMakeVisible (matchStreamButton);
    builtInContent.addAndMakeVisible (returnsScopeLabel);
    for (const int i : { 4, 2, 3 })
        builtInContent.addAndMakeVisible (simpleSliders[(size_t)i]);

    advancedButton.setTitle ("Advanced Built-in controls");
    advancedButton.setWantsKeyboardFocus (true);
    // Embedded, this offers a menu. Otherwise it works as a toggle: it closes the advanced view
    // when shown, and opens it at stage 0 when not.
    advancedButton.onClick = [this]
    {
        if (embedded)
            showAdvancedMenu();
        else if (advancedShown)
            collapseDetail();
        else
            selectStage (0);
    };
    addAndMakeVisible (advancedButton);
    builtInContent.paintCallback = [this] (juce::Graphics& g)
    {
        paintBuiltInContent (g);
    };
}

VocalControls& VocalFxPanel::controls() { return engine.getVocalProcessor().controls; }

int VocalFxPanel::currentPresetIndex() { return readHostSettingsWord (controls()).voicePreset; }

// The gate that edits pass before touching the engine: the panel and its ancestors must be
// enabled, and in workflow 1 the processor must also be in the built-in mode. Workflow 0 does not
// look at the mode. The mode is read anew on each call, so an answer must not be kept.
bool VocalFxPanel::canEdit()
{
    if (! isEnabled())
        return false;
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return false;
    return workflow != 1 || engine.getVocalProcessor().getModeStatus().mode == builtInMode;
}

// The palette is applied first because the colours below are read back through getPalette(). The
// constructor calls this before the rack, knob panel and editor window exist, hence the null
// tests; the first two get their theme when they are created.
void VocalFxPanel::setDarkTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    if (knobPanel != nullptr)
        knobPanel->applyTheme (dark);
    if (rack != nullptr)
        rack->applyTheme (dark);
    for (auto* l : { &micStateLabel, &presetScopeLabel, &returnsScopeLabel })
        l->setColour (juce::Label::textColourId, getPalette().mutedText);
    processingModesLabel.setColour (juce::Label::textColourId, getPalette().mutedText);
    if (editorWindow != nullptr)
    {
        editorWindow->setBackgroundColour (getPalette().surface);
        for (auto& page : editorWindow->getEditor().getPages())
            page->refreshColours();
        editorWindow->sendLookAndFeelChange();
        editorWindow->repaint();
    }
    voiceColorPad.repaint();
    eqCurve.rebuildCurve();
    sendLookAndFeelChange();
    repaint();
}

// Switches between the standalone and the embedded arrangement; a call that changes nothing
// returns before the detail is closed. The return sliders, the Match Stream button and the enable
// buttons move to the detail content when embedded and back to builtInContent otherwise.
void VocalFxPanel::setEmbeddedLayout (bool on)
{
    if (on == embedded)
        return;
    // Must come before the flag changes: collapseDetail() lays the panel out again, and that pass
    // still has to work with the old arrangement.
    collapseDetail();
    embedded = on;
    // Embedded, the panel stops being a focus container of its own, so Tab moves through its
    // controls as part of the surrounding page.
    setFocusContainerType (on ? FocusContainerType::none : FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (! on);
    if (knobPanel != nullptr)
        knobPanel->setCompact (on);
    auto& home = on ? detailContent : builtInContent;
    home.addChildComponent (matchStreamButton);
    for (const int i : { 4, 2, 3 })
        home.addChildComponent (simpleSliders[(size_t)i]);
    for (auto& b : enableButtons)
        home.addChildComponent (b);
    simpleSliders[2].setTitle (on ? "Stream reverb" : "Reverb");
    simpleSliders[3].setTitle (on ? "Shared delay level" : "Delay");
    if (! on && knobPanel != nullptr)
        builtInContent.addChildComponent (detailViewport);
    resized();
}

void VocalFxPanel::trySelectStage (int stage)
{
    if (! protectionOnly && stage >= 0 && stage < numStages)
        selectStage (stage);
}

// Opens a stage's parameters in one of two places. Embedded with a knob panel, it goes to the
// editor window and leaves selectedStage alone here; otherwise buildDetail() shows the rows in
// this panel. Requests are dropped for a stage out of range, in protection mode, in workflow 2,
// and while canEdit() refuses.
void VocalFxPanel::selectStage (int stage)
{
    if (stage < 0 || stage >= numStages || protectionOnly || workflow == 2 || ! canEdit())
        return;
    if (embedded && knobPanel != nullptr)
    {
        openEffectsEditor (stage == 0 ? 2 : stage);
        // The editor has no Low Cut page: the EQ page shows it as its band 1.
        if (stage == 0 && editorWindow != nullptr)
            if (auto* eq = dynamic_cast<EqPage*> (editorWindow->getEditor().findPage (2)))
                eq->selectBand (0);
        return;
    }
    if (knobPanel != nullptr)
        advancedShown = true;
    buildDetail (stage);
}

// Returns to the state with no stage open, and may be called when none is. The editor window is
// hidden, not destroyed. selectedStage is cleared before resized() so that the layout no longer
// makes room for the rows, and the outer viewport is scrolled to the top after that layout.
void VocalFxPanel::collapseDetail()
{
    if (editorWindow != nullptr)
        editorWindow->setVisible (false);
    selectedStage = -1;
    detailRows = 0;
    toneMode = 0;
    advancedShown = false;
    focusMemory = nullptr;
    detailViewport.setViewPosition (0, 0);
    resized();
    if (knobPanel != nullptr)
        builtInViewport.setViewPosition (0, 0);
    repaint();
}

// An embedded panel closes its detail, and with it the editor window, once it or an ancestor is
// disabled. Enabling it again does not reopen anything.
void VocalFxPanel::enablementChanged()
{
    if (! embedded)
        return;
    bool enabled = isEnabled();
    for (auto* p = getParentComponent(); p != nullptr && enabled; p = p->getParentComponent())
        enabled = p->isEnabled();
    if (! enabled)
        collapseDetail();
}

// Escape works in two steps: the first press closes an open stage, the next one calls onBack.
// Without an onBack handler the key is reported as unused and passes on to the parent.
bool VocalFxPanel::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (selectedStage >= 0)
    {
        collapseDetail();
        return true;
    }
    if (! onBack)
        return false;
    onBack();
    return true;
}

// The true arguments include child components, so typing in the slider's text box counts as use
// too, and the tick does not overwrite a half-entered number.
bool VocalFxPanel::sliderInUse (juce::Slider& slider) const
{
    return slider.isMouseButtonDown (true) || slider.hasKeyboardFocus (true);
}

// A button is lit just when the stage bit is set and built-in processing is on, while the tooltip
// tells three cases apart. With stageMask 4 and effects off, EQ shows "Bypassed" and its tooltip
// says selected but bypassed; the other stages say off.
void VocalFxPanel::refreshEnableButtons (const VocalSettings& s)
{
    for (int j = 0; j < numStages; ++j)
    {
        auto& b = enableButtons[(size_t)j];
        const bool bit = (s.stageMask & (1 << j)) != 0;
        const bool on = s.effectsOn && bit;
        setPrimaryToggle (b, on, on ? "Enabled" : "Bypassed");
        const char* suffix = ! bit         ? ": off. Click to enable built-in processing and this effect."
                             : s.effectsOn ? ": enabled. Click to bypass this effect."
                                           : ": selected but bypassed by Built-in + returns. Click to change selection.";
        b.setTooltip (stageRowName (j) + suffix);
    }
}

// Copies the engine's state into the controls, on the tick and directly after a build or a mode
// switch. Several early returns cut a pass short: workflow 2 has none of these controls,
// protection mode has its own branch, and an open stage or preset menu can hold back the rest.
void VocalFxPanel::timerCallback()
{
    if (workflow == 2)
        return;
    auto& c = controls();
    const auto settingsWord = c.vocalSettings.load (std::memory_order_acquire);
    const auto s = decodeVocalSettings (settingsWord);
    const auto d = decodeVocalDetailSettings (c.vocalDetailSettings.load (std::memory_order_acquire));

    // Placed before the early returns below, so the knobs keep following the engine while a stage
    // or the preset menu is open.
    if (knobPanel != nullptr)
        knobPanel->refresh();

    if (protectionOnly)
    {
        const bool on = engine.getHeadphoneProtection().isEnabled();
        setPrimaryToggle (protectionButton, on, on ? "Headphone protection: On" : "Headphone protection: Off (Legacy)");
        // The readouts are drawn by paint(): redrawn when a figure changed and someone can see it.
        if (isShowingOnScreen (*this))
        {
            auto readouts = getProtectionReadouts();
            if (readouts != shownProtectionReadouts)
            {
                shownProtectionReadouts = std::move (readouts);
                repaint();
            }
        }
        return;
    }

    if (selectedStage >= 0 && refreshOpenStage())
        return;
    // Item texts and the selection are left alone while the menu is open. This return, like the
    // one above, does not update lastSettingsWord, so a change made meanwhile is still noticed by
    // the first pass that gets through.
    if (presetChooser.isPopupActive())
        return;

    const bool edited = c.isEditedFromPreset();
    // Holds the index of the edited preset, or -2 when nothing is edited, so the items are worded
    // again just when that changes. If preset 3 is edited, item 4 gets " - Edited"; going back to
    // -2 restores its plain name.
    if (const int names = edited ? s.voicePreset : -2; names != shownPresetNames)
    {
        shownPresetNames = names;
        for (int i = 0; i < numBuiltInVoicePresets; ++i)
        {
            const auto text = juce::String (getBuiltInVoicePresetName (i)) + (edited && i == s.voicePreset ? " - Edited" : "");
            if (presetChooser.getItemText (i) != text)
                presetChooser.changeItemText (i + 1, text);
        }
        shownPresetId = -1; // the chosen item's caption is worded again
    }
    // Selected again only on a change: finding the item walks the menu. A choice of the
    // user's forgets it, so a choice the engine did not take is put back.
    if (s.voicePreset + 1 != shownPresetId)
    {
        shownPresetId = s.voicePreset + 1;
        presetChooser.setSelectedId (shownPresetId, juce::dontSendNotification);
    }

    setPrimaryToggle (effectsSwitch, s.effectsOn, s.effectsOn ? "Built-in + returns: On" : "Built-in + returns: Bypassed");

    // Same order as the slider names in buildBuiltInControls(): reverbSendA belongs to slider 2
    // and reverbSendB to slider 4, with the delay level between them.
    const int levels[5] = { s.tone, s.compression, s.reverbSendA, s.echoLevel, s.reverbSendB };
    for (int i = 0; i < 5; ++i)
        if (! sliderInUse (simpleSliders[(size_t)i]))
            simpleSliders[(size_t)i].setValue (levels[i], juce::dontSendNotification);

    for (int j = 0; j < numStages; ++j)
        showProperty (detailButtons[(size_t)j], style::selectedDetail, j == selectedStage);

    if (settingsWord != lastSettingsWord)
        refreshEnableButtons (s);

    // An overridden amount has no simple knob to turn, so its slider is disabled, matching the
    // refusal in simpleSliderChanged(). The button that leads back to the simple mode appears in
    // its place, provided there is no knob panel and no stage is open.
    const bool toneOverridden = c.isToneOverridden();
    const bool compressionOverridden = c.isCompressionOverridden();
    simpleSliders[0].setEnabled (! toneOverridden);
    simpleSliders[1].setEnabled (! compressionOverridden);
    const bool quick = knobPanel == nullptr && selectedStage < 0;
    useToneModeButton.setVisible (quick && toneOverridden);
    useDynamicsModeButton.setVisible (quick && compressionOverridden);

    auto& p = c.published;
    // Voice Color wins when both EQ flags are set.
    const int eqMode = p.isVoiceColorEnabled() ? 0 : p.isStudioToneEnabled() ? 1
                                                                             : 2;
    // Packs both modes into one number to detect a change: the low bit is the compressor, the rest
    // the EQ. Custom EQ (1) with a custom compressor gives 1 * 2 + 1 = 3.
    if (const int modes = eqMode * 2 + (p.isStudioCompressorEnabled() ? 1 : 0); modes != shownProcessingModes)
    {
        shownProcessingModes = modes;
        processingModesLabel.setText (juce::String ("EQ: ") + (eqMode == 0 ? "Voice Color" : eqMode == 1 ? "Custom"
                                                                                                         : "Preset/Macro")
                                          + "  |  Compressor: " + ((modes & 1) != 0 ? "Custom" : "Preset/Macro"),
                                      juce::dontSendNotification);
    }

    matchStreamButton.setButtonText (s.reverbSendsLinked ? "Match Stream: Linked" : "Match Stream: Unlinked");
    matchStreamButton.setToggleState (s.reverbSendsLinked, juce::dontSendNotification);

    refreshDetail (s, d);

    if (const int mic = engine.getMicrophoneState(); mic != shownMicState)
    {
        shownMicState = mic;
        micStateLabel.setText (mic == 0 ? "Mic active" : mic == 1 ? "Mic muted by user"
                                                                  : "Mic safety-held",
                               juce::dontSendNotification);
    }

    if (settingsWord != lastSettingsWord)
        returnsScopeLabel.setText (juce::String (s.effectsOn ? "" : "Built-in + returns bypassed. ")
                                       + (knobPanel != nullptr ? "Reverb has separate Headphone/Stream returns. Delay "
                                                                 "level/time/feedback is shared. Wet audio adds to dry."
                                                               : "3 Returns: parallel after Vocal VST3. Delay "
                                                                 "level/time/feedback shared. Enabled does not imply "
                                                                 "audible audio."),
                                   juce::dontSendNotification);
    // Assigned last because two tests above compare against the previous word; moving it up would
    // leave the enable buttons and the returns text stale.
    lastSettingsWord = settingsWord;
}

void VocalFxPanel::choosePreset()
{
    const int id = presetChooser.getSelectedId();
    if (id < 1 || id > numBuiltInVoicePresets)
        return;
    // Published block first, then the detail word, then the settings word.
    auto& c = controls();
    // Resetting the published block and the detail word first keeps custom banks and overrides
    // from the former settings from lying over the new preset.
    publishVoiceFx (c.published, makeDefaultVoiceFx());
    c.vocalDetailSettings.exchange (defaultVocalDetailSettingsWord);
    // A reader that loads this word with acquire before the others, as timerCallback() does, and
    // sees the preset also sees the defaults written before it.
    c.vocalSettings.store (encodeVocalSettings (getBuiltInVoicePreset (id - 1)), std::memory_order_release);
}

void VocalFxPanel::enableButtonClicked (int stage)
{
    if (! canEdit())
        return;
    // Taken from the stored bit, not from the button, which also reflects effectsOn. With
    // stageMask 4 and effects off, EQ looks bypassed, yet its bit is set, so a click clears it.
    const bool state = (readHostSettingsWord (controls()).stageMask & (1 << stage)) == 0;
    if (workflow == 1)
        controls().setStageMaskBit (stage, state);
    else
        controls().setStageEnabled (stage, state);
}

// Sends a slider's value to the engine. Workflow 1 has setters for the three return levels, and
// indices 0 and 1 do nothing there; workflow 0 passes the index on to setSimpleKnob(). The timer
// sets these sliders without notification, so its updates do not come back through here.
void VocalFxPanel::simpleSliderChanged (int i)
{
    if (! canEdit())
        return;
    auto& c = controls();
    const double v = simpleSliders[(size_t)i].getValue();
    if (workflow == 1)
    {
        // NaN would pass through the limit and has no valid integer conversion, so it is dropped
        // before rounding.
        if (! std::isfinite (v))
            return;
        const int level = packed::roundHalfAway (juce::jlimit (0.0, 100.0, v));
        if (i == 2)
            c.setStreamReverbLevel (level);
        else if (i == 3)
            c.setEchoLevel (level);
        else if (i == 4)
            c.setHeadphoneReverbLevel (level);
        return;
    }
    // While detailed settings override Tone or Dynamics, a stray slider change must not replace
    // them; useToneMode() and useDynamicsMode() are the deliberate way back.
    if ((i == 0 && c.isToneOverridden()) || (i == 1 && c.isCompressionOverridden()))
        return;
    c.setSimpleKnob (i, v);
}

// Writes the stored Tone amount back through the call the slider uses, so the amount itself stays
// as it was. It calls setSimpleKnob() directly, because simpleSliderChanged() refuses while Tone
// is overridden. The extra timerCallback() brings the slider and button up to date without waiting
// for the tick.
void VocalFxPanel::useToneMode()
{
    controls().setSimpleKnob (0, readHostSettingsWord (controls()).tone);
    timerCallback();
}

void VocalFxPanel::useDynamicsMode()
{
    auto& c = controls();
    const double level = readHostSettingsWord (c).compression;
    if (! std::isfinite (level))
        return;
    // The compressor and de-esser overrides and the three enable bits are cleared before the
    // amount is stored again. Clearing enable bits leaves the custom compressor's own values in
    // place, so that bank can be used again later.
    c.clearDetailOverrides (OverrideCompression | OverrideDeEss);
    c.published.clearEnableBit (PF::studioCompressorPosition);
    c.published.clearEnableBit (PF::compPosition);
    c.published.clearEnableBit (PF::deEssPosition);
    c.storeVocalSettingsKnob (1, packed::roundHalfAway (juce::jlimit (0.0, 100.0, level)));
    timerCallback();
}
} // namespace rvl
