// Media panels room: the music and sound effects panels in the window.

#include "ui/main/MediaPanels.h"

#include "engine/AudioEngine.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainLayout.h"
#include "ui/main/MainServices.h"
#include "ui/main/MediaPanel.h"

// Implementation notes: the two panels act on the media engine themselves; the window only
// places them, moves their faders into its mixer row and hands them the theme, the language
// and the meter clock. The BGM and Sound FX send rows live in the panels' strips, so they
// sit under the faders they follow and scroll with them.

namespace rvl
{
MediaPanels::MediaPanels (MainServices& s)
    : services (s)
{
}

MediaPanels::~MediaPanels() = default;

void MediaPanels::create()
{
    auto& media = services.engine->getMediaEngine();
    musicPanel = std::make_unique<MediaPanel> (media, true, services.dark);
    soundPanel = std::make_unique<MediaPanel> (media, false, services.dark);
    musicPanel->setComponentID ("musicPanel");
    soundPanel->setComponentID ("soundPanel");
    musicPanel->mixStrip.setComponentID ("musicStrip");
    soundPanel->mixStrip.setComponentID ("soundStrip");
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        panel->onChange = [this]
        {
            services.actions.noteProjectEdit();
        };

    auto& c = services.controls;
    c.musicAdd.onClick = [this]
    {
        musicPanel->chooseMediaFile (-1);
    };
    c.soundAdd.onClick = [this]
    {
        soundPanel->chooseMediaFile (-1);
    };
}

void MediaPanels::attach (juce::Component* bgmSendRow, juce::Component* soundsSendRow)
{
    auto& c = services.controls;
    c.mediaCanvas.addAndMakeVisible (*musicPanel);
    c.mediaCanvas.addAndMakeVisible (*soundPanel);
    musicPanel->attachCompactControls (&c.mixerCanvas);
    soundPanel->attachCompactControls (&c.mixerCanvas);
    auto take = [] (MediaPanel& panel, juce::Component* row)
    {
        if (row == nullptr)
            return;
        row->setVisible (false);
        panel.mixStrip.addChildComponent (*row);
    };
    take (*musicPanel, bgmSendRow);
    take (*soundPanel, soundsSendRow);
}

void MediaPanels::layOut (const LiveLayout& live)
{
    musicPanel->setBounds (live.musicPanel);
    soundPanel->setBounds (live.soundPanel);
    musicPanel->setStripFooter (live.sendRowHeight);
    soundPanel->setStripFooter (live.sendRowHeight);
    musicPanel->mixStrip.setBounds (live.musicStrip);
    soundPanel->mixStrip.setBounds (live.soundStrip);
}

void MediaPanels::applyTheme (bool dark)
{
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        if (panel != nullptr)
            panel->applyTheme (dark);
}

void MediaPanels::refreshTexts()
{
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        if (panel != nullptr)
            panel->refreshTexts();
}

void MediaPanels::updateMeters (bool stereo, double nowSeconds)
{
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        if (panel != nullptr)
            panel->updateMeters (stereo, nowSeconds);
}
} // namespace rvl
