/*
 * Draws the reverb's decay as straight lines over a time axis, and turns a mouse position on that
 * axis back into a decay time. Grid, lines and legend live in one image that is dropped when
 * something in it changes and rebuilt by the next paint; the meters are painted on top. Drawing
 * and dragging share span, which is held still during a drag. A drag does not change the plot's
 * state: it reports the decay through onDecayDrag, and the lines move once show() brings the new
 * state.
 */
#include "ui/vocalfx/ReverbPlot.h"

#include "dsp/ReverbStage.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
ReverbPlot::ReverbPlot()
{
    setOpaque (true);
    setTitle ("Reverb decay over time");
}

bool ReverbPlot::show (const fx2::ReverbState& s, bool isActive)
{
    if (s == state && isActive == active)
        return false;
    state = s;
    active = isActive;
    // A new time scale in the middle of a drag would move the axis under the pointer and make the
    // decay jump.
    if (! dragging)
        span = timeSpanFor (state);
    discardCache();
    return true;
}

void ReverbPlot::setLegends (const juce::String& middle, const juce::String& bass, const juce::String& highs)
{
    if (legends[0] == middle && legends[1] == bass && legends[2] == highs)
        return;
    legends[0] = middle;
    legends[1] = bass;
    legends[2] = highs;
    discardCache();
}

void ReverbPlot::discardCache()
{
    background = {};
    repaint();
}

bool ReverbPlot::updateMeters (double rawWet, double duck)
{
    if (! meterValues.update (rawWet, duck))
        return false;
    // Only the meter column is marked dirty; the cached image stays valid, so a meter tick stays
    // cheap.
    repaint (meters);
    return true;
}

double ReverbPlot::timeSpanFor (const fx2::ReverbState& s)
{
    // The 15 % on top of the decay leaves room to the right of the line's end. A pre-delay of 30
    // ms and a decay of 2 s need 2.33 s, so the span is 3 s.
    const double needed = s.preDelayMs / 1000.0 + 1.15 * s.decaySeconds;
    for (const double t : { 1.0, 2.0, 3.0, 4.0, 6.0, 8.0 })
        if (t > needed)
            return t;
    return 12.0;
}

// The decay setting is the time at 1000 Hz; other frequencies scale it by their ratio to that
// point. At 1000 Hz the ratio is 1 and the line ends at pre-delay + decay.
double ReverbPlot::lineEndSeconds (double hz) const
{
    return state.preDelayMs / 1000.0 + state.decaySeconds * reverbDecayAt (state, hz) / reverbDecayAt (state, 1000.0);
}

double ReverbPlot::reflectionSeconds (int i) const
{
    // Size stretches the reflection times but not the pre-delay: a reflection at 40 ms with size
    // 150 % and a pre-delay of 30 ms stands at 0.09 s.
    return state.preDelayMs / 1000.0 + reverbReflections[i].ms * state.sizePercent / 100.0 / 1000.0;
}

bool ReverbPlot::showsEarlyReflections() const { return reverbEarlyReflectionLevel (state.type) > 0.0; }

float ReverbPlot::xOfTime (double t) const { return (float)(curves.getX() + t / span * curves.getWidth()); }

float ReverbPlot::yOfDb (double db) const
{
    // 0 dB lies 24 pixels below the top, leaving room for the legend, and -60 dB lies 20 above the
    // bottom, leaving room for the time labels.
    return (float)(curves.getY() + 24 + (-db / 60.0) * (curves.getHeight() - 44));
}

void ReverbPlot::resized()
{
    fxui::splitPlotArea (getLocalBounds(), curves, meters);
    // Clearing the image is enough here, as a component that changes size is repainted anyway.
    background = {};
}

void ReverbPlot::drawCurves (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    const float m = active ? 1.0f : 0.35f;
    const double start = state.preDelayMs / 1000.0;
    const auto line = [&] (double hz)
    {
        juce::Path p;
        // The bass and highs lines start 1.5 dB lower, so the three lines do not begin in one
        // point.
        p.startNewSubPath (xOfTime (start), yOfDb (hz == 1000.0 ? 0.0 : -1.5));
        p.lineTo (xOfTime (lineEndSeconds (hz)), yOfDb (-60.0));
        return p;
    };

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (curves);
    juce::Path under;
    under.startNewSubPath (xOfTime (start), yOfDb (0.0));
    under.lineTo (xOfTime (lineEndSeconds (1000.0)), yOfDb (-60.0));
    under.lineTo (xOfTime (start), yOfDb (-60.0));
    under.closeSubPath();
    g.setColour (palette.accent.withMultipliedAlpha (0.16f * m));
    g.fillPath (under);
    g.setColour (palette.mutedText.withMultipliedAlpha (0.9f * m));
    g.strokePath (line (100.0), juce::PathStrokeType (1.4f));
    g.setColour (palette.accent.withMultipliedAlpha (0.6f * m));
    g.strokePath (line (6000.0), juce::PathStrokeType (1.4f));
    // The middle line is drawn last and thickest, so it stays on top where the lines cross.
    g.setColour (palette.accent.withMultipliedAlpha (m));
    g.strokePath (line (1000.0), juce::PathStrokeType (2.2f));
    g.fillRect (xOfTime (0.0) - 1.5f, yOfDb (0.0), 3.0f, yOfDb (-60.0) - yOfDb (0.0));

    if (showsEarlyReflections())
    {
        g.setColour (palette.text.withMultipliedAlpha (0.55f * m));
        for (int i = 0; i < 10; ++i)
        {
            const auto& r = reverbReflections[i];
            // Turns the two gains into a bar height, the left one counting more. Gains of 0.5 and
            // 0.5 give -4 - 24 * 0.3 = -11.2 dB; 1 and 0 give -4 dB.
            const double top = -4.0 - 24.0 * (1.0 - std::abs ((double)r.left) - 0.4 * std::abs ((double)r.right));
            g.fillRect (xOfTime (reflectionSeconds (i)) - 0.75f, yOfDb (top), 1.5f, yOfDb (-60.0) - yOfDb (top));
        }
    }
}

void ReverbPlot::drawLegend (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    int x = curves.getX() + 12;
    const int y = curves.getY() + 4, h = std::min (15, curves.getHeight());
    // Same order and colours as the lines in drawCurves(): middle, bass, highs. A change there has
    // to be made here too.
    const juce::Colour swatches[3] = { palette.accent, palette.mutedText.withMultipliedAlpha (0.9f), palette.accent.withMultipliedAlpha (0.6f) };
    const float thickness[3] = { 2.5f, 1.5f, 1.5f };
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (swatches[i]);
        g.fillRect ((float)x, y + h / 2.0f - thickness[i] / 2.0f, 10.0f, thickness[i]);
        x += 13;
        const int w = std::min (74, (int)std::ceil (makeUiFont (11.5f, false).getStringWidthFloat (tr (legends[i]))) + 1);
        drawUiText (g, legends[i], { x, y, w, h }, 11.5f, palette.mutedText, false, juce::Justification::centredLeft);
        x += w + 10;
    }
}

void ReverbPlot::renderBackground (float scale)
{
    ++backgroundRenders;
    // Also picks up the span that show() left alone during a drag, once mouseUp() has dropped the
    // image.
    if (! dragging)
        span = timeSpanFor (state);
    backgroundScale = scale;
    background = fxui::makePlotImage (*this, scale);
    juce::Graphics g (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.surface);
    g.setColour (palette.window);
    g.fillRoundedRectangle (curves.toFloat(), 8.0f);
    g.fillRoundedRectangle (meters.toFloat(), 8.0f);

    // Spans up to 2 s get four parts, 3 and 4 s one part per second, and longer ones a part every
    // two seconds: 12 s gives 6 parts. The loop leaves out both edges.
    const int n = span <= 2.0 ? 4 : span <= 4.0 ? (int)span
                                                : (int)span / 2;
    for (int i = 1; i < n; ++i)
    {
        const double t = i * span / n;
        const float x = xOfTime (t);
        g.setColour (palette.outline.withMultipliedAlpha (0.7f));
        g.fillRect (x, (float)curves.getY(), 1.0f, (float)curves.getHeight());
        const bool whole = std::abs (t - std::round (t)) < 1e-9;
        drawUiText (g, juce::String (t, whole ? 0 : 1) + " s", { juce::roundToInt (x) + 4, curves.getBottom() - 16, 50, 13 }, 10.5f,
                    palette.mutedText, false, juce::Justification::centredLeft);
    }

    drawCurves (g);
    g.setColour (palette.outline);
    g.fillRect ((float)curves.getX(), yOfDb (-60.0), (float)curves.getWidth(), 1.0f);
    drawLegend (g);
    drawUiText (g, "Wet", { meters.getX(), meters.getY() + 4, 36, 14 }, 10.5f, palette.mutedText, false, juce::Justification::centred);
    drawUiText (g, "Duck", { meters.getX() + 36, meters.getY() + 4, 36, 14 }, 10.5f, palette.mutedText, false, juce::Justification::centred);
}

void ReverbPlot::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A new pixel scale, such as after a move to another display, needs a new image or the lines
    // would look blurred.
    if (! background.isValid() || scale != backgroundScale)
        renderBackground (scale);
    g.drawImage (background, getLocalBounds().toFloat());

    meterValues.paint (g, meters, paletteOf (*this), active ? 1.0f : 0.35f, 14.0f);
}

void ReverbPlot::applyPosition (float x)
{
    const double width = curves.getWidth() < 2 ? 1.0 : (double)curves.getWidth();
    // The inverse of xOfTime(), less the pre-delay. With 600 pixels for 3 s and a pre-delay of 30
    // ms, 406 pixels from the left edge mean 2.03 - 0.03 = 2 s. The result is then rounded to 0.05
    // s steps within the Decay knob's range.
    const double seconds = ((double)x - curves.getX()) * span / width - state.preDelayMs / 1000.0;
    const double decay = std::clamp (std::round (seconds / 0.05) * 0.05, 0.2, 10.0);
    if (onDecayDrag)
        onDecayDrag (decay);
}

void ReverbPlot::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! curves.contains (e.getPosition()))
        return;
    dragging = true;
    if (onDragStart)
        onDragStart();
    // The span is settled once before the first position is read, and then stays for the rest of
    // the drag.
    span = timeSpanFor (state);
    applyPosition (e.position.x);
}

void ReverbPlot::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        applyPosition (e.position.x);
}

void ReverbPlot::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    discardCache();
}
} // namespace rvl
