// The main window itself: every child it owns directly.

#pragma once

#include "ui/look/FaderMeterView.h"
#include "ui/look/MixerFader.h"
#include "ui/look/MixerUtilityCanvas.h"
#include "ui/look/PeakReadout.h"
#include "ui/look/Tooltips.h"
#include "ui/main/PanelPlaceholder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace rvl
{
/** Every child the main component owns directly. */
struct MainControls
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
    // Mixer row.
    std::array<MixerFader, 6> faders;
    juce::TextButton micButton;
    std::array<juce::TextButton, 5> mutes;
    std::array<FaderMeterView, 6> meters;
    std::array<PeakReadout, 5> peakReadouts;
    juce::Label capturedMusicLabel, legacySendsLabel;
    PanelPlaceholder vocalSendRow { "Vocal sends" };
    juce::TextButton addReturn;
    // Bottom bar.
    juce::TextButton listen, resetMix, latency, call, record, live;
    // Scroll structure of the live layout.
    juce::Viewport mainViewport, mediaViewport, mixerViewport, returnsViewport;
    MixerUtilityCanvas setupCanvas, mediaCanvas, mixerCanvas, returnsCanvas;
    Tooltips tooltips { nullptr, 700 };

    /** Peak readouts belong to meters 0, 1, 3, 4 and 5. */
    static constexpr int readoutMeters[5] = { 0, 1, 3, 4, 5 };
};
} // namespace rvl
