#pragma once

#include "ui/main/MainComponent.h"

namespace rvl
{
/** A meter's place beside its fader until the mixer's meter view fills it. */
class MeterPlaceholder : public juce::Component
{
public:
    MeterPlaceholder() { setInterceptsMouseClicks (false, false); }
    void setPalette (const mainlook::Palette& p)
    {
        colour = p.outline;
        repaint();
    }
    void paint (juce::Graphics& g) override
    {
        g.setColour (colour);
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (3.0f, 0.0f), 3.0f);
    }

private:
    juce::Colour colour { juce::Colours::grey };
};

/** Every child the main component owns directly. */
struct MainComponent::Controls
{
    // Header.
    juce::TextButton open, save, streamEffects, theme, settings;
    // Audio setup card.
    juce::ComboBox micChooser, phonesChooser;
    juce::TextButton chooseApps, refresh, setupToggle, metersButton;
    // Effects card.
    juce::TextButton effectsToggle, presetActions, builtIn, vst3, voiceEffects, protection;
    juce::ComboBox presetChooser;
    juce::Label presetStatus;
    std::array<juce::Slider, 4> simpleSliders;
    // Media cards.
    juce::TextButton musicAdd, soundAdd, play, stop, loop, stopAllSounds;
    std::array<juce::TextButton, 3> pads;
    PanelPlaceholder musicPanel { "Music files panel" }, soundPanel { "Sound effects panel" };
    // Mixer row.
    std::array<juce::Slider, 6> faders;
    juce::TextButton micButton;
    std::array<juce::TextButton, 5> mutes;
    std::array<MeterPlaceholder, 6> meters;
    std::array<juce::Label, 5> peakReadouts;
    juce::Label capturedMusicLabel, legacySendsLabel;
    PanelPlaceholder vocalSendRow { "Vocal sends" };
    juce::TextButton addReturn;
    // Bottom bar.
    juce::TextButton listen, resetMix, latency, call, record, live;
    // Scroll structure of the live layout.
    juce::Viewport mainViewport, mediaViewport, mixerViewport, returnsViewport;
    MixerUtilityCanvas setupCanvas, mediaCanvas, mixerCanvas, returnsCanvas;
    juce::TooltipWindow tooltips { nullptr, 700 };

    /** Peak readouts belong to meters 0, 1, 3, 4 and 5. */
    static constexpr int readoutMeters[5] = { 0, 1, 3, 4, 5 };
};
} // namespace rvl
