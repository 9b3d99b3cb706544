// Media panels room: the layout of a panel.

#include "ui/main/MediaPanel.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/UiText.h"

namespace rvl
{
namespace
{
int rowStart (bool music, int w) { return music ? (w >= 240 ? 86 : 112) : 54; }
} // namespace

void MediaPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int r = rowStart (musicMode, w);
    if (musicMode)
    {
        trackBox.setBounds (0, 0, w, 28);
        timeLabel.setBounds (0, 28, w, 22);
        if (w >= 240)
        {
            previousButton.setBounds (0, 51, 32, 28);
            playButton.setBounds (36, 51, w - 166, 28);
            stopButton.setBounds (w - 126, 51, 52, 28);
            nextButton.setBounds (w - 70, 51, 32, 28);
            optionsButton.setBounds (w - 34, 51, 34, 28);
        }
        else
        {
            previousButton.setBounds (0, 51, 30, 28);
            playButton.setBounds (34, 51, w - 68, 28);
            stopButton.setBounds (0, 82, (w - 6) / 2, 26);
            nextButton.setBounds (w - 30, 51, 30, 28);
            optionsButton.setBounds ((w + 6) / 2, 82, (w - 6) / 2, 26);
        }
    }
    else
    {
        for (int i = 0; i < 3; ++i)
            padButtons[(size_t)i].setBounds (i * (w + 6) / 3, 0, (w - 12) / 3, 53);
        stopAllButton.setBounds (0, compact ? 55 : h - 30, w, 28);
    }

    if (compact)
        statusLabel.setBounds (0, musicMode ? r : 85, w, 16);
    else
        statusLabel.setBounds (0, r + 60, w, musicMode ? 14 : 16);

    if (compact)
        return;
    for (int i = 0; i < 2; ++i)
    {
        const int y = r + 29 * i;
        auto& fader = faders[(size_t)i];
        fader.setBounds (66, y, w - 122, 22);
        muteButtons[(size_t)i].setBounds (w - 54, y, 54, 25);
        const auto layout = lookAndFeel.getSliderLayout (fader);
        meterViews[(size_t)i].setBounds (fader.getX() + layout.sliderBounds.getX(), y + 22, layout.sliderBounds.getWidth(), 4);
    }
}

void MediaPanel::paint (juce::Graphics& g)
{
    if (compact)
        return;
    const int r = rowStart (musicMode, getWidth());
    const auto colour = lookAndFeel.getPalette().mutedText;
    drawUiText (g, "Headphones", { 0, r, 64, 26 }, 11.0f, colour, false, juce::Justification::centredLeft);
    drawUiText (g, "Stream", { 0, r + 29, 64, 26 }, 11.0f, colour, false, juce::Justification::centredLeft);
}

void MediaPanel::placeFadersHorizontally()
{
    for (int i = 0; i < 2; ++i)
    {
        auto& fader = faders[(size_t)i];
        addAndMakeVisible (fader);
        addAndMakeVisible (meterViews[(size_t)i]);
        addAndMakeVisible (muteButtons[(size_t)i]);
        fader.setSliderStyle (juce::Slider::LinearHorizontal);
        fader.setTextBoxStyle (juce::Slider::TextBoxRight, false, 46, 22);
        style::set (fader, style::compactReadout, false);
        style::set (fader, style::compactFader, false);
    }
}

void MediaPanel::attachCompactControls (juce::Component* host)
{
    if ((host != nullptr) == compact && (host == nullptr || mixStrip.getParentComponent() == host))
        return;

    if (host != nullptr)
    {
        compact = true;
        host->addAndMakeVisible (mixStrip);
        mixStrip.setLookAndFeel (&lookAndFeel);
        mixStrip.onResized = [this]
        {
            layoutStrip();
        };
        mixStrip.onPaint = [this] (juce::Graphics& g)
        {
            const auto& palette = lookAndFeel.getPalette();
            const int w = mixStrip.getWidth();
            const int b = juce::jmax (0, (w - 16) / 2);
            fillSectionCard (g, mixStrip.getLocalBounds(), palette);
            drawUiText (g, musicMode ? "BGM" : "Sound FX", { 10, 5, w - 20, 24 }, 14.5f, palette.text, true, juce::Justification::centredLeft);
            drawUiText (g, "Phones", { 8, 33, b, 18 }, 11.5f, palette.mutedText, false, juce::Justification::centred);
            drawUiText (g, "Stream", { 8 + b, 33, b, 18 }, 11.5f, palette.mutedText, false, juce::Justification::centred);
        };
        for (int i = 0; i < 2; ++i)
        {
            auto& fader = faders[(size_t)i];
            mixStrip.addAndMakeVisible (fader);
            mixStrip.addAndMakeVisible (meterViews[(size_t)i]);
            mixStrip.addAndMakeVisible (muteButtons[(size_t)i]);
            fader.setSliderStyle (juce::Slider::LinearVertical);
            fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 22);
            style::set (fader, style::compactReadout, true);
            style::set (fader, style::compactFader, true);
        }
        layoutStrip();
    }
    else
    {
        compact = false;
        placeFadersHorizontally();
        mixStrip.setLookAndFeel (nullptr);
        mixStrip.setVisible (false);
        if (auto* parent = mixStrip.getParentComponent())
            parent->removeChildComponent (&mixStrip);
    }
    resized();
    repaint();
}

void MediaPanel::setStripFooter (int footer)
{
    if (footer == stripFooter)
        return;
    stripFooter = footer;
    layoutStrip();
}

void MediaPanel::layoutStrip()
{
    if (! compact)
        return;
    const int w = mixStrip.getWidth(), h = mixStrip.getHeight();
    const int b = juce::jmax (0, (w - 16) / 2);
    const int bottom = h - 30;
    const int reserve = stripFooter > 0 ? stripFooter + 4 : 0;
    for (int i = 0; i < 2; ++i)
    {
        auto& fader = faders[(size_t)i];
        fader.setBounds (8 + b * i, 51, b, juce::jmax (0, bottom - reserve - 55));
        const auto track = lookAndFeel.getSliderLayout (fader).sliderBounds;
        meterViews[(size_t)i].setBounds (track.getX() + track.getWidth() / 2 + fader.getX() + 17, track.getY() + 51, 14, track.getHeight());
        muteButtons[(size_t)i].setBounds (11 + b * i, bottom, b - 6, 22);
    }
}
} // namespace rvl
