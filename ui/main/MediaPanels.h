// Media panels room: the music and sound effects panels in the window.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
class MediaPanel;
struct LiveLayout;
struct MainServices;

/** The music and the sound effects panels of the main window: their creation, their place
    in the media and mixer canvases, their theme, texts and meters. [message thread] */
class MediaPanels
{
public:
    explicit MediaPanels (MainServices& services);
    ~MediaPanels();

    /** Makes both panels and wires the Add buttons; needs an engine. */
    void create();
    /** Puts the panels into the media canvas, their faders into the mixer canvas, and the
        BGM and Sound FX send rows (when there are Returns) into their strips. */
    void attach (juce::Component* bgmSendRow, juce::Component* soundsSendRow);
    void layOut (const LiveLayout& live);
    void applyTheme (bool dark);
    void refreshTexts();
    void updateMeters (bool stereo, double nowSeconds);
    /** Both panels exist: the live layout shows them. */
    bool exist() const noexcept { return musicPanel != nullptr && soundPanel != nullptr; }

    // Null in the design preview and without an engine.
    MediaPanel* getMusicPanel() const noexcept { return musicPanel.get(); }
    MediaPanel* getSoundPanel() const noexcept { return soundPanel.get(); }

private:
    MainServices& services;
    std::unique_ptr<MediaPanel> musicPanel, soundPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MediaPanels)
};
} // namespace rvl
