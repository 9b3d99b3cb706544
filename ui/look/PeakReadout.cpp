#include "ui/look/PeakReadout.h"

#include "ui/look/UiText.h"

namespace rvl
{
PeakReadout::PeakReadout()
    : palette (darkPalette())
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void PeakReadout::applyPalette (bool dark)
{
    palette = paletteFor (dark);
    repaint();
}

void PeakReadout::paint (juce::Graphics& g)
{
    g.fillAll (palette.surface);
    drawNumericText (g, text, getLocalBounds(), 10.5f, clip ? palette.danger : palette.mutedText, palette.mutedText,
                     juce::Justification::centredRight);
}
} // namespace rvl
