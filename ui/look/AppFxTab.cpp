/*
 * Lays out and paints a tab as an optional icon followed by a name. Painting and the public text
 * area both start from the same content area, so the name stays clear of the icon.
 */
#include "ui/look/AppFxTab.h"

#include "ui/look/UiFonts.h"
#include "ui/look/VelquistLookAndFeel.h"

namespace rvl
{
void AppFxTab::setIcon (const juce::Image& image)
{
    icon = image;
    repaint();
}

juce::Rectangle<int> AppFxTab::contentArea() const
{
    // Six pixels are kept free at each side and two at the bottom.
    auto area = getLocalBounds().reduced (6, 0);
    return area.withWidth (juce::jmax (0, area.getWidth())).withHeight (juce::jmax (0, getHeight() - 2));
}

juce::Rectangle<int> AppFxTab::textArea() const
{
    auto area = contentArea();
    // The icon takes 16 pixels plus a gap of 4: in a tab 100 wide, the name starts at x = 26 and
    // has 68 left.
    if (icon.isValid())
        area.removeFromLeft (juce::jmin (20, area.getWidth()));
    return area;
}

void AppFxTab::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& laf = getLookAndFeel();
    laf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const auto content = contentArea();
    if (icon.isValid())
        g.drawImage (icon, juce::Rectangle<float> ((float)content.getX(), (float)(content.getY() + content.getHeight() / 2 - 7), 16.0f, 16.0f),
                     juce::RectanglePlacement::centred);

    // Under another look and feel there is no palette to ask, so the name is white.
    auto* ours = dynamic_cast<VelquistLookAndFeel*> (&laf);
    g.setColour (ours != nullptr ? ours->getPalette().text : juce::Colours::white);
    g.setFont (makeUiFont (11.5f, getToggleState()));
    const auto nameArea = textArea();
    g.drawText (getButtonText(), nameArea.getX(), content.getY() + 1, nameArea.getWidth(), content.getHeight(),
                juce::Justification::centredLeft, true);
}
} // namespace rvl
