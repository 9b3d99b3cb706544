#include "engine/AudioEngine.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/ReturnsSection.h"

// Implementation notes: the two panels act on the media engine themselves; the window only
// places them, moves their faders into its mixer row and hands them the theme, the language
// and the meter clock. The BGM and Sound FX send rows live in the panels' strips, so they
// sit under the faders they follow and scroll with them.

namespace rvl
{
void MainComponent::createMediaPanels()
{
    auto& media = engine->getMediaEngine();
    musicPanel = std::make_unique<MediaPanel> (media, true, dark);
    soundPanel = std::make_unique<MediaPanel> (media, false, dark);
    musicPanel->setComponentID ("musicPanel");
    soundPanel->setComponentID ("soundPanel");
    musicPanel->mixStrip.setComponentID ("musicStrip");
    soundPanel->mixStrip.setComponentID ("soundStrip");
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        panel->onChange = [this]
        {
            noteProjectEdit();
        };

    auto& c = *controls;
    c.musicAdd.onClick = [this]
    {
        musicPanel->chooseMediaFile (-1);
    };
    c.soundAdd.onClick = [this]
    {
        soundPanel->chooseMediaFile (-1);
    };
}

void MainComponent::attachMediaPanels()
{
    auto& c = *controls;
    c.mediaCanvas.addAndMakeVisible (*musicPanel);
    c.mediaCanvas.addAndMakeVisible (*soundPanel);
    musicPanel->attachCompactControls (&c.mixerCanvas);
    soundPanel->attachCompactControls (&c.mixerCanvas);
    if (returnsSection != nullptr)
    {
        auto take = [] (MediaPanel& panel, juce::Component& row)
        {
            row.setVisible (false);
            panel.mixStrip.addChildComponent (row);
        };
        take (*musicPanel, returnsSection->getRow (1));
        take (*soundPanel, returnsSection->getRow (2));
    }
}

void MainComponent::layoutMediaPanels()
{
    musicPanel->setBounds (live.musicPanel);
    soundPanel->setBounds (live.soundPanel);
    musicPanel->setStripFooter (live.sendRowHeight);
    soundPanel->setStripFooter (live.sendRowHeight);
    musicPanel->mixStrip.setBounds (live.musicStrip);
    soundPanel->mixStrip.setBounds (live.soundStrip);
}

void MainComponent::applyThemeToMediaPanels()
{
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        if (panel != nullptr)
            panel->applyTheme (dark);
}

void MainComponent::refreshMediaPanelTexts()
{
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        if (panel != nullptr)
            panel->refreshTexts();
}

void MainComponent::updateMediaMeters (double nowSeconds)
{
    for (auto* panel : { musicPanel.get(), soundPanel.get() })
        if (panel != nullptr)
            panel->updateMeters (metersStereo, nowSeconds);
}
} // namespace rvl
