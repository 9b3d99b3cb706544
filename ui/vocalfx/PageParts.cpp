/*
 * Shared drawing helpers for effect pages: value label styling, the graph and meter split, plot
 * images and the Wet and Duck meters. The meters work in two steps: update takes one tick's
 * readings into the stored dB values and says whether they moved, then paint draws those stored
 * values without changing them.
 */
#include "ui/vocalfx/PageParts.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"

#include <cmath>

namespace rvl::fxui
{
void styleValueLabel (KnobCell& cell, const Palette& palette)
{
    cell.valueLabel.setColour (juce::Label::textColourId, palette.accent);
    cell.valueLabel.setColour (juce::Label::textWhenEditingColourId, palette.text);
    cell.valueLabel.setFont (makeUiFont (14.0f, true));
    style::set (cell.valueLabel, style::numeric);
    cell.repaint();
}

void splitPlotArea (juce::Rectangle<int> bounds, juce::Rectangle<int>& graph, juce::Rectangle<int>& meters)
{
    // Below 72 px the meters take the whole width and the graph's width is held at 0; a 300 px
    // plot gives 222 px of graph, the gap and 72 px of meters.
    const int m = std::min (bounds.getWidth(), 72);
    meters = { bounds.getRight() - m, bounds.getY(), m, bounds.getHeight() };
    graph = { bounds.getX(), bounds.getY(), std::max (bounds.getWidth() - m - 6, 0), bounds.getHeight() };
}

juce::Image makePlotImage (const juce::Component& plot, float scale)
{
    return juce::Image (juce::Image::RGB, std::max (1, juce::roundToInt (plot.getWidth() * scale)),
                        std::max (1, juce::roundToInt (plot.getHeight() * scale)), true);
}

// The small offset keeps the logarithm finite at zero input. From -10 dB, silence reads -100 dB,
// so the fall limit wins and gives -11.6; a louder input is taken at once.
bool WetDuckMeters::update (double rawWet, double duck)
{
    // Floored before the comparison, so a meter resting at -80 dB repaints nothing.
    const auto level = std::max ((float)std::max ((double)wetDb - 1.6, 20.0 * std::log10 (rawWet + 0.00001)), -80.0f);
    // Compares with the last accepted values, so slow drift adds up until it counts.
    if (std::abs (level - wetDb) < 0.2f && std::abs ((float)duck - duckDb) < 0.2f)
        return false;
    duckDb = (float)duck;
    wetDb = level;
    return true;
}

juce::String WetDuckMeters::wetText (float db) { return db <= -60.0f ? juce::String ("-") : juce::String (juce::roundToInt (db)); }

juce::String WetDuckMeters::duckText (float db) { return db < 0.05f ? juce::String ("0") : "-" + juce::String (juce::roundToInt (db)); }

void WetDuckMeters::paint (juce::Graphics& g, juce::Rectangle<int> column, const Palette& palette, float alpha, float duckFullScaleDb) const
{
    // A wet level of -30 dB fills half the track. duckFullScaleDb must be above zero, as it
    // divides.
    const float fractions[2] = { std::clamp ((wetDb + 60.0f) / 60.0f, 0.0f, 1.0f), std::clamp (duckDb / duckFullScaleDb, 0.0f, 1.0f) };
    const juce::String texts[2] = { wetText (wetDb), duckText (duckDb) };
    for (int i = 0; i < 2; ++i)
    {
        // Two 36 px slots fill the 72 px column, each with its 14 px track centred; the 24 px left
        // below hold the text.
        const juce::Rectangle<float> track ((float)(column.getX() + 36 * i + 11), (float)(column.getY() + 22), 14.0f,
                                            (float)std::max (column.getHeight() - 46, 10));
        g.setColour (palette.field);
        g.fillRoundedRectangle (track, 4.0f);
        if (fractions[i] > 0.0f)
        {
            const float h = fractions[i] * track.getHeight();
            g.setColour (palette.accent.withMultipliedAlpha (i == 0 ? alpha : 0.55f * alpha));
            g.fillRoundedRectangle (i == 0 ? track.withTop (track.getBottom() - h) : track.withHeight (h), 4.0f);
        }
        drawUiText (g, texts[i], { column.getX() + 36 * i, column.getBottom() - 19, 36, 16 }, 10.5f, palette.text, true,
                    juce::Justification::centred);
    }
}
} // namespace rvl::fxui
