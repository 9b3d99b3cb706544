// The main window itself: the layout of its children.

#include "engine/AudioEngine.h"
#include "ui/look/Translation.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/VoicePage.h"
#include "ui/rack/VstRackPanel.h"

// Implementation notes: the live layout moves most children into canvases inside
// viewports the first time it runs; from then on both layouts only set bounds. Every
// number comes from MainLayout, which is pure and tested on its own.

namespace rvl
{
// The order of the tests matters: mediaPanels is dereferenced last, so a window without an engine,
// or one showing the design preview, does not reach it. The answer can turn from false to true
// while the window is being built, so resized, paint and updateSetupCollapse each ask again
// instead of keeping it.
bool MainComponent::isLiveLayout() const noexcept
{
    return engine != nullptr && ! designPreview && mediaPanels->exist();
}

int MainComponent::getPreferredWidth() const { return getPreferredMainWidth (chosenApps, returnsAndRack->getActiveReturns()); }

int MainComponent::getPreferredHeight() const { return getPreferredMainHeight (returnsAndRack->getActiveReturns()); }

// Combines the current window height with the effects area kept from the last live pass, so the
// result means something once layoutLiveChildren has filled live.
juce::Rectangle<int> MainComponent::getEffectsAreaBounds() const
{
    return effectsAreaBounds (getHeight(), live.effectsArea);
}

void MainComponent::resized()
{
    // JUCE calls this as soon as the window is given a size, which can happen before the controls
    // exist.
    if (controls == nullptr)
        return;
    auto& c = *controls;
    // The header is placed straight from the window size in either mode, before the two layouts
    // part.
    const auto header = layoutHeader (getWidth(), getHeight());
    c.open.setBounds (header.open);
    c.save.setBounds (header.save);
    c.streamEffects.setBounds (header.streamEffects);
    c.theme.setBounds (header.theme);
    c.settings.setBounds (header.settings);

    if (isLiveLayout())
    {
        // The viewport's parent doubles as the done-once flag: assembleLiveLayout adds it to the
        // window, so later resizes skip the reparenting and go straight to the bounds.
        if (c.mainViewport.getParentComponent() == nullptr)
            assembleLiveLayout();
        layoutLiveChildren();
        // Has to follow layoutLiveChildren, which has just refilled the live layout passed in
        // here.
        voicePage->layoutVoicePage (header, live, recording->getRecorder() != nullptr);
    }
    else if (engine == nullptr || designPreview)
        layoutPreviewChildren();
    // A live window lays out its body once its media panels exist, late in its construction.
}

// Builds the nesting once: the window holds mainViewport, whose setupCanvas holds the media and
// mixer viewports, and the mixer canvas holds the returns viewport. Adding a component to a new
// parent takes it out of its old one, so nothing is removed first. From then on a child's bounds
// are relative to its canvas, not to the window.
void MainComponent::assembleLiveLayout()
{
    auto& c = *controls;
    // addChildComponent leaves the visible flag as it was, so a control hidden before the move
    // stays hidden; addAndMakeVisible would show it.
    auto take = [] (juce::Component& parent, juce::Component& child)
    {
        parent.addChildComponent (child);
    };

    addAndMakeVisible (c.mainViewport);
    // The false keeps the viewport from deleting the canvas, which belongs to the controls. The
    // other setViewedComponent calls below pass it for the same reason.
    c.mainViewport.setViewedComponent (&c.setupCanvas, false);
    c.mainViewport.setScrollBarsShown (true, false);
    // With drag scrolling off, a drag that starts on the page does not pan it, by mouse or by
    // touch.
    c.mainViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &c.micChooser, &c.chooseApps, &c.phonesChooser, &c.refresh, &c.setupToggle, &c.effectsToggle,
             &c.metersButton, &c.presetChooser, &c.presetActions, &c.presetStatus, &c.builtIn, &c.vst3,
             &c.voiceEffects, &c.protection, &c.simpleSliders[0], &c.simpleSliders[1], &c.simpleSliders[2],
             &c.simpleSliders[3] })
        take (c.setupCanvas, *child);

    c.setupCanvas.addAndMakeVisible (c.mediaViewport);
    c.mediaViewport.setViewedComponent (&c.mediaCanvas, false);
    c.mediaViewport.setScrollBarsShown (false, false);
    c.mediaCanvas.addAndMakeVisible (c.musicAdd);
    c.mediaCanvas.addAndMakeVisible (c.soundAdd);

    c.setupCanvas.addAndMakeVisible (c.mixerViewport);
    c.mixerViewport.setViewedComponent (&c.mixerCanvas, false);
    c.mixerViewport.setScrollBarsShown (false, true);
    // layoutLiveChildren reads this thickness back and passes it to layoutLive, so changing it
    // here also reaches the computed layout.
    c.mixerViewport.setScrollBarThickness (12);
    c.mixerViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    c.mixerViewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId,
                                                        palette().mutedText.withAlpha (0.65f));
    take (c.mixerCanvas, c.capturedMusicLabel);
    for (auto& f : c.faders)
        take (c.mixerCanvas, f);
    take (c.mixerCanvas, c.micButton);
    for (auto& m : c.meters)
        take (c.mixerCanvas, m);
    for (auto& r : c.peakReadouts)
        take (c.mixerCanvas, r);
    for (auto& b : c.mutes)
        take (c.mixerCanvas, b);
    c.mixerCanvas.addChildComponent (c.legacySendsLabel);
    c.mixerCanvas.addChildComponent (c.vocalSendRow);
    // Both start hidden. The label's visibility is also an input of layoutLiveChildren, so showing
    // it is a layout change that needs another pass.
    c.legacySendsLabel.setVisible (false);
    c.vocalSendRow.setVisible (false);

    c.mixerCanvas.addAndMakeVisible (c.returnsViewport);
    c.returnsViewport.setViewedComponent (&c.returnsCanvas, false);
    c.returnsViewport.setScrollBarsShown (false, true);
    c.returnsViewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId,
                                                          palette().mutedText.withAlpha (0.65f));

    // Rows 1 and 2 of the returns section go to the media panels. Without a section attach still
    // runs, with null rows, so the panels are attached either way.
    if (returnsAndRack->getReturnsSection() != nullptr)
        mediaPanels->attach (&returnsAndRack->getReturnsSection()->getRow (1), &returnsAndRack->getReturnsSection()->getRow (2));
    else
        mediaPanels->attach (nullptr, nullptr);

    c.setupToggle.setVisible (true);
    c.effectsToggle.setVisible (shared.vocalPresetProject);
    // The value box takes its space out of the slider, so its style has to be set before
    // placeMeters asks the look and feel where the track lies.
    for (auto& f : c.faders)
        f.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 22);
}

// Shared by both layouts. It works in two passes because a peak readout is placed from its meter's
// final bounds, so the meters must be in position before the second loop reads them.
void MainComponent::placeMeters (const std::array<Rect, 6>& faderBounds)
{
    auto& c = *controls;
    for (size_t i = 0; i < 6; ++i)
    {
        auto& fader = c.faders[i];
        fader.setBounds (faderBounds[i]);
        // Asked after setBounds because the track is worked out from the slider's current size.
        // The result is relative to the fader itself, which is why meterBesideFader also gets the
        // fader's bounds.
        const auto track = getLookAndFeel().getSliderLayout (fader).sliderBounds;
        c.meters[i].setBounds (meterBesideFader (faderBounds[i], track));
        // Lifts the meter above its sibling fader; false keeps the keyboard focus where it is.
        c.meters[i].toFront (false);
    }
    // There are six meters but five readouts, so readoutMeters names the meter, and with it the
    // fader, that each readout belongs to.
    for (size_t r = 0; r < 5; ++r)
    {
        const auto m = (size_t)Controls::readoutMeters[r];
        c.peakReadouts[r].setBounds (peakReadoutOver (faderBounds[m], c.meters[m].getBounds()));
    }
}

// Collects the window's state into one input, lets layoutLive compute every rectangle, then hands
// the rectangles out. A new condition that moves something belongs in the input, so that the
// arithmetic stays in the pure function.
void MainComponent::layoutLiveChildren()
{
    auto& c = *controls;
    LiveLayoutInput in;
    in.width = getWidth();
    in.height = getHeight();
    in.scrollBarThickness = c.mainViewport.getScrollBarThickness();
    in.mixerScrollBarThickness = c.mixerViewport.getScrollBarThickness();
    in.apps = chosenApps;
    in.returns = returnsAndRack->getActiveReturns();
    in.setupCollapsed = shared.setupCollapsed;
    in.effectsCollapsed = shared.effectsCollapsed;
    in.vocalPresetProject = shared.vocalPresetProject;
    in.legacySendsLabel = c.legacySendsLabel.isVisible();
    // Without a rack both rack fields keep the defaults of LiveLayoutInput.
    if (returnsAndRack->getEmbeddedRack() != nullptr && returnsAndRack->getEmbeddedRack()->getRack() != nullptr)
    {
        in.rackVisible = returnsAndRack->getEmbeddedRack()->getRack()->isVisible();
        in.rackPreferredHeight = returnsAndRack->getEmbeddedRack()->getPreferredRackHeight();
    }
    // Kept as a member because the canvases' painting, getEffectsAreaBounds and the summary
    // repaint in updateSetupCollapse read it between layout passes.
    live = layoutLive (in);
    const auto& l = live;

    c.micChooser.setBounds (l.micChooser);
    c.chooseApps.setBounds (l.chooseApps);
    c.phonesChooser.setBounds (l.phonesChooser);
    // While the setup is folded, paintSetupCanvas draws a one-line summary instead of these three
    // controls and their captions.
    for (auto* chooser : std::initializer_list<juce::Component*> { &c.micChooser, &c.chooseApps, &c.phonesChooser })
        chooser->setVisible (! shared.setupCollapsed);
    c.refresh.setBounds (l.refresh);
    c.setupToggle.setBounds (l.setupToggle);
    c.metersButton.setBounds (l.metersButton);

    c.effectsToggle.setBounds (l.effectsToggle);
    c.presetChooser.setBounds (l.presetChooser);
    c.presetActions.setBounds (l.presetActions);
    c.builtIn.setBounds (l.builtIn);
    c.vst3.setBounds (l.vst3);
    c.presetStatus.setBounds (l.presetStatus);
    c.voiceEffects.setBounds (l.voiceEffects);
    c.protection.setBounds (l.protection);
    // A Return's or an application's chain takes the effects body from the voice controls.
    const bool voiceControls = ! shared.vocalPresetProject && (returnsAndRack->getEmbeddedRack() == nullptr || returnsAndRack->getEmbeddedRack()->isVocalSource());
    // The sliders get their bounds even while hidden, so they are in place when they show again.
    // In a vocal preset project voiceControls is false whatever source the rack shows.
    for (size_t i = 0; i < 4; ++i)
    {
        c.simpleSliders[i].setBounds (l.simpleSliders[i]);
        c.simpleSliders[i].setVisible (voiceControls);
    }
    c.voiceEffects.setVisible (voiceControls);
    c.protection.setVisible (voiceControls);

    c.mediaViewport.setBounds (l.mediaViewport);
    c.mediaCanvas.setSize (l.mediaCanvasSize.x, l.mediaCanvasSize.y);
    c.musicAdd.setBounds (l.musicAdd);
    c.soundAdd.setBounds (l.soundAdd);

    c.mainViewport.setBounds (l.mainViewport);
    c.setupCanvas.setSize (l.setupCanvasSize.x, l.setupCanvasSize.y);
    c.mixerViewport.setBounds (l.mixerArea);
    c.mixerCanvas.setSize (l.mixerCanvasSize.x, l.mixerCanvasSize.y);
    c.returnsViewport.setBounds (l.returnsViewport);
    // The canvas is exactly as tall as its viewport, so just its width can exceed the view and the
    // strips scroll sideways.
    c.returnsCanvas.setSize (l.returnsCanvasWidth, l.returnsViewport.getHeight());
    c.addReturn.setBounds (l.addReturn);
    c.addReturn.setVisible (l.addReturnVisible);

    mediaPanels->layOut (l);
    placeMeters (l.faders);
    c.micButton.setBounds (l.micButton);
    for (size_t j = 0; j < 5; ++j)
        c.mutes[j].setBounds (l.muteButtons[j]);
    c.legacySendsLabel.setBounds (l.legacySendsLabel);
    if (capturedApps != nullptr)
        capturedApps->layOut (l.musicCards, l.capturedMusicLabel, l.pickerPopup, shared.setupCollapsed);
    c.vocalSendRow.setBounds (l.vocalSendRow);
    // The row receives bounds but is hidden again on each pass; the same rectangle is also given
    // to the returns section below.
    c.vocalSendRow.setVisible (false);
    // The last rectangle is the media send row cut to the sound strip's width less 16 px, so a 120
    // px strip gives a 104 px row.
    if (returnsAndRack->getReturnsSection() != nullptr)
        returnsAndRack->getReturnsSection()->layOut (l.returnStrips, l.vocalSendRow, l.mediaSendRow,
                                                     l.mediaSendRow.withWidth (l.soundStrip.getWidth() - 16));
    if (returnsAndRack->getEmbeddedRack() != nullptr)
        returnsAndRack->getEmbeddedRack()->layOut (l.sourceTabs, l.sourceCaption, l.rackPanel);

    // These were not moved into a canvas, so the bottom bar uses window coordinates and stays put
    // while the page scrolls.
    c.listen.setBounds (l.bottom.listen);
    c.resetMix.setBounds (l.bottom.resetMix);
    c.latency.setBounds (l.bottom.latency);
    c.call.setBounds (l.bottom.call);
    c.record.setBounds (l.bottom.record);
    c.live.setBounds (l.bottom.live);

    // The canvases paint cards and captions from live and from their children's bounds. Those can
    // change while a canvas keeps its size, so the repaint is asked for explicitly.
    c.setupCanvas.repaint();
    c.mixerCanvas.repaint();
}

// Uses window coordinates throughout, as assembleLiveLayout does not run in this mode and there
// are no scrolling canvases.
void MainComponent::layoutPreviewChildren()
{
    auto& c = *controls;
    preview = layoutPreview (getWidth(), getHeight());
    const auto& p = preview;

    c.micChooser.setBounds (p.micChooser);
    c.chooseApps.setBounds (p.chooseApps);
    c.phonesChooser.setBounds (p.phonesChooser);
    c.refresh.setBounds (p.refresh);
    c.presetChooser.setBounds (p.presetChooser);
    c.presetActions.setBounds (p.presetActions);
    c.presetStatus.setBounds (p.presetStatus);
    c.voiceEffects.setBounds (p.voiceEffects);
    c.protection.setBounds (p.protection);
    c.builtIn.setBounds (p.builtIn);
    c.vst3.setBounds (p.vst3);
    for (size_t i = 0; i < 4; ++i)
        c.simpleSliders[i].setBounds (p.simpleSliders[i]);
    c.musicAdd.setBounds (p.musicAdd);
    c.soundAdd.setBounds (p.soundAdd);
    c.play.setBounds (p.transport[0]);
    c.stop.setBounds (p.transport[1]);
    c.loop.setBounds (p.transport[2]);
    for (size_t i = 0; i < 3; ++i)
        c.pads[i].setBounds (p.pads[i]);
    c.stopAllSounds.setBounds (p.stopAllSounds);

    // The preview's captions sit where the live layout puts the peak readouts; it shows none.
    placeMeters (p.faders);
    for (auto& r : c.peakReadouts)
        r.setVisible (false);
    c.micButton.setBounds (p.micButton);
    for (size_t j = 0; j < 5; ++j)
        c.mutes[j].setBounds (p.muteButtons[j]);
    c.capturedMusicLabel.setBounds (p.capturedMusicLabel);
    c.resetMix.setBounds (p.resetMix);
    c.listen.setBounds (p.listen);
    c.latency.setVisible (false);
}

// Folds or unfolds the audio setup card and keeps its summary fresh. It acts when the wanted state
// differs from the current one, so it can be called repeatedly.
void MainComponent::updateSetupCollapse()
{
    if (! isLiveLayout() || controls->mainViewport.getParentComponent() == nullptr)
        return;
    auto& c = *controls;
    // Folding by itself needs a restored start, an open device, nothing busy or pending, and a
    // chosen device in both directions.
    const bool automatic = startupRestore && status.runtime.deviceOpen && ! status.busy && ! shared.projectPending
                           && liveControls->getChosenDeviceId (true) > 0 && liveControls->getChosenDeviceId (false) > 0;
    // Once the user has picked a state, that choice overrides the automatic one.
    const bool target = setupCollapseChosen ? setupCollapseChoice : automatic;
    // Whether the user is in a chooser matters only to a fold about to happen.
    const auto inUse = [&c]
    {
        return c.micChooser.isPopupActive() || c.phonesChooser.isPopupActive() || c.micChooser.hasKeyboardFocus (true)
               || c.phonesChooser.hasKeyboardFocus (true);
    };
    // An automatic fold waits while a chooser is open or focused: target is true,
    // setupCollapseChosen false and inUse true, so nothing happens and a later call tries again.
    // Unfolding and the user's own choice go through at once.
    if (target != shared.setupCollapsed && (setupCollapseChosen || ! target || ! inUse()))
    {
        // Set before resized, because the layout reads this flag for its input and for the
        // choosers' visibility.
        shared.setupCollapsed = target;
        c.setupToggle.setButtonText (tr (shared.setupCollapsed ? "Change" : "Hide"));
        c.setupToggle.setTitle (shared.setupCollapsed ? "Show audio setup" : "Hide audio setup");
        resized();
    }
    if (shared.setupCollapsed)
    {
        // The summary is drawn from the choosers and the apps button: compared by their
        // revision and that button's text, not built.
        const SetupSummaryShown summary { liveControls->getChoosersRevision(), c.chooseApps.getButtonText() };
        if (summary != setupSummaryShown)
        {
            setupSummaryShown = summary;
            ++setupSummaryRedraws;
            // Repaints the card alone, not the whole canvas.
            c.setupCanvas.repaint (live.setupCard);
        }
    }
}

// Gives microphone, headphones and apps in that order, for example "Mic A  ·  -  ·  Two apps" when
// no headphones are selected.
juce::String MainComponent::composeSetupSummary() const
{
    const auto& c = *controls;
    // The bytes are the UTF-8 form of a middle dot; the explicit wrapper is needed because a plain
    // char literal is taken as ASCII by juce::String.
    const juce::String separator (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    auto chosen = [] (const juce::ComboBox& box)
    {
        // A ComboBox reports id 0 when no item is selected, and the dash then keeps the summary at
        // three parts.
        return box.getSelectedId() > 0 ? box.getText() : juce::String ("-");
    };
    return chosen (c.micChooser) + separator + chosen (c.phonesChooser) + separator + c.chooseApps.getButtonText();
}
} // namespace rvl
