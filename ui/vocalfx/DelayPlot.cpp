/*
 * Draws the echoes of a delay as bars over time and turns mouse drags into a new time and repeat
 * amount. New states and labels only drop the cached image; the next paint renders it again and
 * lays the live meters on top. A drag does not change the stored state: it reports through onDrag,
 * and the bars move once the owner passes a new state to show. Drawing and dragging share one time
 * range, which is held from press to release.
 */
#include "ui/vocalfx/DelayPlot.h"

#include "dsp/DelayStage.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
DelayPlot::DelayPlot()
{
    setOpaque (true);
    setTitle ("Echoes over time");
}

double DelayPlot::effectiveTimeMs (const fx2::DelayState& s)
{
    double left = 0.0, right = 0.0;
    DelayStage::computeDelayTimesMs (s, left, right);
    return left;
}

// A range above 4.2 echo times leaves room for four full echoes. For 300 ms, 1.26 s is needed and
// the axis gets 2 s; for 2000 ms, 8.4 s is needed, which passes every listed step and gets 9 s.
double DelayPlot::timeRangeSeconds (const fx2::DelayState& s)
{
    const double needed = 4.2 * effectiveTimeMs (s) / 1000.0;
    for (const double t : { 0.1, 0.25, 0.5, 1.0, 2.0, 3.0, 4.0, 6.0 })
        if (t > needed)
            return t;
    return 9.0;
}

std::vector<DelayPlot::Bar> DelayPlot::echoBars (const fx2::DelayState& s, double rangeSeconds)
{
    // The times and the level come from the stage itself, so the bars are what it renders:
    // in "Wide" the right line repeats on its own, each repeat 17 ms longer than the left's.
    std::vector<Bar> bars;
    double leftMs = 0.0, rightMs = 0.0;
    DelayStage::computeDelayTimesMs (s, leftMs, rightMs);
    const double level = DelayStage::returnLevel (s);
    double a = 1.0;
    // At 50 % repeats the gain runs 1, 0.5 and on to 0.0156, giving seven bars before it falls
    // below 0.01. The count of 400 bounds the loop when gain and time hardly move.
    for (int i = 0; i < 400 && a > 0.01; ++i)
    {
        const double t = (i + 1) * leftMs / 1000.0;
        if (t >= rangeSeconds)
            break;
        // Width moves gain between the two sides while their sum stays g: at 100 % main is g and
        // side 0, at 60 % they are 0.8 g and 0.2 g, and at 0 % both are half of g.
        const double g = a * level, side = (1.0 - s.widthPercent / 100.0) * 0.5 * g, main = g - side;
        const bool first = i == 0;
        if (s.stereo == 0)
            bars.push_back ({ t, g, g, first });
        else if (s.stereo == 1)
            bars.push_back (i % 2 == 0 ? Bar { t, main, side, first } : Bar { t, side, main, first });
        else
        {
            bars.push_back ({ t, main, side, first });
            if (const double right = (i + 1) * rightMs / 1000.0; right < rangeSeconds)
                bars.push_back ({ right, side, main, first });
        }
        a *= s.repeatsPercent / 100.0;
    }
    return bars;
}

bool DelayPlot::show (const fx2::DelayState& s, bool isActive)
{
    if (s == state && isActive == active)
        return false;
    state = s;
    active = isActive;
    discardCache();
    return true;
}

void DelayPlot::setLabels (const juce::String& left, const juce::String& right)
{
    if (left == leftLabel && right == rightLabel)
        return;
    leftLabel = left;
    rightLabel = right;
    discardCache();
}

void DelayPlot::discardCache()
{
    background = {};
    repaint();
}

bool DelayPlot::updateMeters (double rawWet, double duck)
{
    if (! meterValues.update (rawWet, duck))
        return false;
    repaint (meters);
    return true;
}

float DelayPlot::xOfTime (double t) const { return (float)(graph.getX() + 24 + t / range * (graph.getWidth() - 24)); }

void DelayPlot::resized()
{
    fxui::splitPlotArea (getLocalBounds(), graph, meters);
    background = {};
}

void DelayPlot::drawEchoBar (juce::Graphics& g, double t, double up, double down, juce::Colour colour, float width, float baseline, float half)
{
    // Gain maps to height in decibels over a 42 dB span: 1.0 fills the half, 0.1 (-20 dB) reaches
    // about 52 % of it, and anything at or below -42 dB has no height. Zero is caught first
    // because it has no logarithm.
    const auto height = [half] (double gain)
    {
        return gain <= 0.0 ? 0.0f : half * (float)std::clamp ((20.0 * std::log10 (gain) + 42.0) / 42.0, 0.0, 1.0);
    };
    const float hu = height (up), hd = height (down);
    if (hu + hd <= 0.0f)
        return;
    g.setColour (colour);
    g.fillRoundedRectangle (xOfTime (t) - width / 2.0f, baseline - hu, width, hu + hd, 2.0f);
}

void DelayPlot::renderBackground (float scale)
{
    ++backgroundRenders;
    // Fits the axis to the state, except in mid-drag, where a changing range would give the same
    // pointer position a different time after each render.
    if (! dragging)
        range = timeRangeSeconds (state);
    backgroundScale = scale;
    background = fxui::makePlotImage (*this, scale);
    juce::Graphics g (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.surface);
    g.setColour (palette.window);
    g.fillRoundedRectangle (graph.toFloat(), 8.0f);
    g.fillRoundedRectangle (meters.toFloat(), 8.0f);

    const float alpha = active ? 1.0f : 0.35f;
    const float half = std::max (graph.getHeight() - 40, 0) / 2.0f;
    const float baseline = graph.getY() + 20 + half;
    for (int i = 1; i <= 4; ++i)
    {
        const double t = i * range / 5.0;
        const float x = xOfTime (t);
        g.setColour (palette.outline.withMultipliedAlpha (0.7f));
        g.fillRect (x, (float)graph.getY(), 1.0f, (float)graph.getHeight());
        const auto label = range <= 1.0 ? juce::String (juce::roundToInt (t * 1000.0)) + " ms" : juce::String (t, 1) + " s";
        drawUiText (g, label, { juce::roundToInt (x) + 4, graph.getBottom() - 16, 56, 13 }, 10.5f, palette.mutedText, false,
                    juce::Justification::centredLeft);
    }
    g.setColour (palette.outline);
    g.fillRect ((float)graph.getX(), baseline, (float)graph.getWidth(), 1.0f);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (graph);
        drawEchoBar (g, 0.0, 1.0, 1.0, palette.text.withMultipliedAlpha (alpha), 4.0f, baseline, half);
        for (const auto& bar : echoBars (state, range))
            drawEchoBar (g, bar.seconds, bar.upGain, bar.downGain, palette.accent.withMultipliedAlpha (bar.first ? alpha : alpha * 0.72f),
                         6.0f, baseline, half);
    }

    const int w1 = std::min (std::max (graph.getWidth() - 16, 0), 70), h1 = std::min (std::max (graph.getHeight() - 6, 0), 15);
    drawUiText (g, leftLabel, { graph.getX() + 8, graph.getY() + 3, w1, h1 }, 11.5f, palette.mutedText, false, juce::Justification::centredLeft);
    drawUiText (g, rightLabel, { graph.getX() + 8 + w1, graph.getY() + 3, std::max (graph.getWidth() - 16, 0) - w1, h1 }, 11.5f,
                palette.mutedText, false, juce::Justification::centredRight);
    drawUiText (g, "L", { graph.getX() + 7, juce::roundToInt (baseline) - 15, 10, 13 }, 10.5f, palette.mutedText, false,
                juce::Justification::centredLeft);
    drawUiText (g, "R", { graph.getX() + 7, juce::roundToInt (baseline) + 3, 10, 13 }, 10.5f, palette.mutedText, false,
                juce::Justification::centredLeft);
    drawUiText (g, "Wet", { meters.getX(), meters.getY() + 4, 36, 14 }, 10.5f, palette.mutedText, false, juce::Justification::centred);
    drawUiText (g, "Duck", { meters.getX() + 36, meters.getY() + 4, 36, 14 }, 10.5f, palette.mutedText, false, juce::Justification::centred);
}

void DelayPlot::paint (juce::Graphics& g)
{
    ++paints;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! background.isValid() || scale != backgroundScale)
        renderBackground (scale);
    g.drawImage (background, getLocalBounds().toFloat());
    meterValues.paint (g, meters, paletteOf (*this), active ? 1.0f : 0.35f, 18.0f);
}

void DelayPlot::applyDrag (const juce::MouseEvent& e)
{
    // The time follows the pointer's position itself, while the repeats depend on the distance
    // from the press: 40 px up from 30 % gives 50 %. The lower bound of 1 on the width prevents a
    // division by zero.
    const double time = std::clamp (((double)e.position.x - graph.getX() - 24.0) * range * 1000.0 / std::max (graph.getWidth() - 24.0, 1.0), 5.0, 2000.0);
    const double down = e.position.y - e.mouseDownPosition.y;
    const double repeats = std::clamp (std::round (dragStart.repeatsPercent - 0.5 * down), 0.0, 95.0);
    if (onDrag)
        onDrag (time, repeats);
}

void DelayPlot::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! graph.contains (e.getPosition()))
    {
        dragging = false;
        return;
    }
    dragging = true;
    if (onGestureStart)
        onGestureStart();
    // Computed here too, since a state shown but not yet painted would leave the range of an
    // earlier render. The state is copied before the first applyDrag because the repeats are
    // counted from it.
    range = timeRangeSeconds (state);
    dragStart = state;
    applyDrag (e);
}

void DelayPlot::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        applyDrag (e);
}

void DelayPlot::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    // With dragging cleared first, the next render can fit the range to the final state.
    discardCache();
}
} // namespace rvl
