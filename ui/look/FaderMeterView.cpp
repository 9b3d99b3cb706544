/*
 * Paints one or two level bars from pixel lengths already held in fill and peak, so painting does
 * no level arithmetic beyond placing the scale marks. barBounds decides where the bars sit for
 * both orientations and both meter kinds, and paint layers track, fill, marks, peak line, overload
 * mark and channel letter on them in that order. barProportion turns decibels into the fraction of
 * a bar. The tooltip reads the stored levels instead of the pixels, and a click clears the
 * overload state that showsOverload reports.
 */
#include "ui/look/FaderMeterView.h"

#include "ui/look/MixerFader.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"

#include <cmath>

namespace rvl
{
namespace
{
constexpr int textLine = 15;
constexpr float railMarksDb[] = { -6.0f, -12.0f, -20.0f, -40.0f };
} // namespace

FaderMeterView::FaderMeterView (bool isText)
    : textMeter (isText)
    , palette (darkPalette())
{
    // Opaque promises JUCE that paint covers the whole component, which the bar form does with
    // fillAll; the text form lets its parent show through.
    setOpaque (! textMeter);
}

void FaderMeterView::applyPalette (bool dark)
{
    palette = paletteFor (dark);
    repaint();
}

float FaderMeterView::barProportion (float db, bool isText)
{
    if (isText)
        return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    // Written as a negation so that NaN also gives an empty bar. The cut matters because the taper
    // alone would still give about 0.03 at -60 dB, while -20 dB gives 0.316 and -40 dB gives 0.1.
    if (! (db > -60.0f))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, std::pow (10.0f, db / 40.0f));
}

std::array<juce::Rectangle<int>, 2> FaderMeterView::barBounds (bool twoBars) const
{
    auto area = getLocalBounds();
    if (textMeter)
        area.removeFromTop (juce::jmin (textLine, area.getHeight()));
    // Taken from the whole component, not from what is left under the text line, so that it agrees
    // with the same test in paint.
    const bool vertical = getHeight() > getWidth();

    if (! twoBars)
    {
        if (vertical)
            return { juce::Rectangle<int> (area.getX() + 3, area.getY(), juce::jmax (0, area.getWidth() - 6), area.getHeight()), {} };
        return { area, {} };
    }

    if (vertical)
    {
        // A width of 20 gives 9 px, a 2 px gap and 9 px; an odd pixel goes to the right bar.
        // Widths below 2 can make the halved value negative, hence the clamp to zero.
        const int first = juce::jmin (area.getWidth(), (area.getWidth() - 2) / 2);
        auto left = area.removeFromLeft (juce::jmax (0, first));
        area.removeFromLeft (juce::jmin (2, area.getWidth()));
        return { left, area };
    }

    // Room for the channel letters, which paint draws in a 9 px box at the left edge.
    if (textMeter)
        area.removeFromLeft (juce::jmin (11, area.getWidth()));
    const int first = juce::jmin (area.getHeight(), (area.getHeight() - 1) / 2);
    auto top = area.removeFromTop (juce::jmax (0, first));
    area.removeFromTop (juce::jmin (1, area.getHeight()));
    return { top, area };
}

void FaderMeterView::paint (juce::Graphics& g)
{
    if (textMeter)
        drawUiText (g, text, { 0, 0, getWidth(), textLine }, 11.5f, palette.text, false, juce::Justification::centredLeft);
    else
        g.fillAll (palette.surface);

    const bool vertical = getHeight() > getWidth();
    const auto bars = barBounds (stereo);
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        const auto bar = bars[(size_t)c];
        if (bar.isEmpty())
            continue;
        const int length = vertical ? bar.getHeight() : bar.getWidth();

        g.setColour (palette.outline);
        g.fillRect (bar);

        // Clamped because the stored length may exceed the bar being painted.
        const int lit = juce::jlimit (0, length, fill[c]);
        g.setColour (palette.accent);
        g.fillRect (vertical ? bar.withTop (bar.getBottom() - lit) : bar.withWidth (lit));

        if (vertical)
        {
            g.setColour (palette.surface);
            for (const float db : railMarksDb)
            {
                // Same taper as barProportion: on a 100 px bar the -20 dB mark sits 32 px above
                // the bottom.
                const int at = juce::jlimit (0, length, juce::roundToInt (std::pow (10.0f, db / 40.0f) * (float)length));
                g.fillRect (bar.getX(), bar.getY() + length - at, bar.getWidth(), 1);
            }
        }

        if (peak[c] > 0)
        {
            // A peak of 1 px is raised to 2 so that its line keeps full thickness, unless the bar
            // itself is shorter.
            const int len = juce::jlimit (0, length, juce::jmax (peak[c], 2));
            g.setColour (palette.text);
            if (vertical)
                g.fillRect (bar.getX(), bar.getY() + length - len, bar.getWidth(), juce::jmin (2, len));
            else
                g.fillRect (bar.getX() + len - juce::jmin (2, len), bar.getY(), juce::jmin (2, len), bar.getHeight());
        }

        if (clip[c])
        {
            g.setColour (palette.danger);
            g.fillRect (vertical ? bar.withHeight (juce::jmin (4, length)) : bar.withLeft (bar.getRight() - juce::jmin (4, length)));
        }

        if (stereo)
        {
            // The channel letters are never shortened, so they are drawn without an ellipsis.
            g.setFont (makeUiFont (10.5f, false));
            // The letter box is the bottom 14 px, so the text colour changes once the lit part
            // fills it.
            g.setColour (vertical && lit > 13 ? palette.accentText : palette.text);
            const auto box = vertical ? juce::Rectangle<int> (bar.getX() - 1, bar.getBottom() - 14, bar.getWidth() + 2, 14)
                                      : juce::Rectangle<int> (0, bar.getY() - 1, 9, bar.getHeight() + 2);
            g.drawText (c == 0 ? "L" : "R", box, juce::Justification::centred, false);
        }
    }
}

bool FaderMeterView::showsOverload() const
{
    return textMeter ? (clip[0] || clip[1]) : (clipLatch[0] || clipLatch[1]);
}

juce::String FaderMeterView::getTooltip()
{
    auto tip = SettableTooltipClient::getTooltip();
    if ((sequence & 2u) != 0)
        tip << "\nMono sample peak: " << peakDecibelText (levelL) << " dBFS";
    else if (stereo)
        tip << "\nSample peak: L " << peakDecibelText (levelL) << " / R " << peakDecibelText (levelR) << " dBFS";
    else
        tip << "\nMax(L,R) sample peak: " << peakDecibelText (juce::jmax (levelL, levelR)) << " dBFS";
    if (showsOverload())
        tip << " (full scale / overload). Click to clear the red mark.";
    tip << (textMeter ? "\nRail: -60 to 0 dBFS. Not RMS or true peak."
                      : "\nMarks: -6, -12, -20 and -40 dBFS, the same heights as the fader. Not RMS or true peak.");
    return tip;
}

void FaderMeterView::mouseDown (const juce::MouseEvent&)
{
    if (! showsOverload())
        return;
    // Both pairs are cleared whichever one this meter shows; clipFlags and the last clip time stay
    // as they were.
    clip[0] = clip[1] = false;
    clipLatch[0] = clipLatch[1] = false;
    repaint();
}
} // namespace rvl
