/*
 * Draws the Air boost over a logarithmic frequency axis starting at 1 kHz and turns mouse drags
 * into frequencies. show and setLiveBoost take copies and ask for a repaint when something
 * changed; paint then lays the spectrum, the curves, the handles and the meters over a cached
 * background. xOfFrequency and its inverse frequencyAtX serve both drawing and dragging, so they
 * must change together. A drag leaves the plot's own state alone: it goes out through
 * onFrequencyDrag, and the handle moves once show brings the new state in.
 */
#include "ui/vocalfx/AirPlot.h"

#include "dsp/AirStage.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
namespace
{
// These match the largest boosts paint asks for at 100 %: 0.12 * 100 = 12 dB and 0.18 * 100 = 18
// dB.
constexpr double fullScaleMidDb = 12.0, fullScaleHighDb = 18.0;
} // namespace

AirPlot::AirPlot()
{
    setOpaque (true);
    setTitle ("Air boost by frequency");
}

// At 48 kHz the first term is 21600, so the top is 20000 Hz; at 44.1 kHz it is 19845 Hz. The axis
// formulas divide by log (top / 1000), so the rate must keep the top above 1 kHz.
double AirPlot::topFrequency (double rate) { return std::min (0.45 * rate, 20000.0); }

// Equal steps in pitch: with a 20 kHz top, point 0 is 1000 Hz, point 40 about 4472 Hz and point 80
// the top. The divisor 80 belongs to numCurvePoints = 81.
double AirPlot::curveFrequency (int i, double rate)
{
    return 1000.0 * std::pow (topFrequency (rate) / 1000.0, i / 80.0);
}

double AirPlot::boostDb (const fx2::AirState& s, double midDb, double highDb, double hz, double rate)
{
    return airBoostDb (s.midFrequencyHz, s.highFrequencyHz, midDb, highDb, hz, rate);
}

bool AirPlot::show (const fx2::AirState& s, bool isLive, double rate)
{
    if (s == state && isLive == live && rate == sampleRate)
        return false;
    // The grid lines depend on the axis top, which follows the rate. A new state or live flag
    // affects what paint draws afresh, so the cached image can stay.
    if (rate != sampleRate)
        background = {};
    state = s;
    live = isLive;
    sampleRate = rate;
    repaint();
    return true;
}

// Compares with the last accepted values, not the last offered ones, so a slow drift adds up until
// it passes 0.1 dB and is shown.
bool AirPlot::setLiveBoost (float midDb, float highDb, bool force)
{
    if (! force && std::abs (midDb - liveMid) <= 0.1f && std::abs (highDb - liveHigh) <= 0.1f)
        return false;
    liveMid = midDb;
    liveHigh = highDb;
    repaint();
    return true;
}

void AirPlot::discardCache()
{
    background = {};
    repaint();
}

// 1 kHz falls on the left edge and the top on the right. In a graph 400 wide with a 20 kHz top,
// 5000 Hz lies near x = 215. Lower frequencies land left of the graph.
float AirPlot::xOfFrequency (double hz) const
{
    return (float)(graph.getX() + graph.getWidth() * std::log (hz / 1000.0) / std::log (topFrequency (sampleRate) / 1000.0));
}

// 0 dB sits at 86 % of the height and each dB takes a thirtieth. With a height of 300, 0 dB is at
// y = 258 and 18 dB at 78.
float AirPlot::yOfDb (double db) const { return (float)(graph.getY() + graph.getHeight() * (0.86 - db / 30.0)); }

// The result is not limited to the axis; applyPosition clamps it. A width below 2 is replaced by 1
// to avoid dividing by zero.
double AirPlot::frequencyAtX (float x) const
{
    const double w = graph.getWidth() < 2 ? 1.0 : (double)graph.getWidth();
    return 1000.0 * std::pow (topFrequency (sampleRate) / 1000.0, (x - graph.getX()) / w);
}

juce::Path AirPlot::buildBoostCurve (double midDb, double highDb) const
{
    juce::Path p;
    for (int i = 0; i < numCurvePoints; ++i)
    {
        const double f = curveFrequency (i, sampleRate);
        const juce::Point<float> point (xOfFrequency (f), yOfDb (boostDb (state, midDb, highDb, f, sampleRate)));
        if (i == 0)
            p.startNewSubPath (point);
        else
            p.lineTo (point);
    }
    return p;
}

// 0.05 is the point from which one decimal would show 0.1.
juce::String AirPlot::meterText (float db)
{
    return db < 0.05f ? juce::String ("0.0") : "+" + juce::String (db, 1);
}

void AirPlot::resized()
{
    // The meters take two columns of 36, then a gap of 6. At width 500 the meter starts at 428 and
    // the graph is 422 wide; in a narrow component the graph shrinks to nothing first.
    const int m = std::min (getWidth(), 72);
    meter = { getWidth() - m, 0, m, getHeight() };
    graph = { 0, 0, std::max (getWidth() - m - 6, 0), getHeight() };
    background = {};
}

void AirPlot::renderBackground (float scale)
{
    ++backgroundRenders;
    backgroundScale = scale;
    // Sized in physical pixels so text and lines stay sharp, while the transform below keeps the
    // drawing in component units. At least one pixel each way, as an image needs a real size.
    background = juce::Image (juce::Image::RGB, std::max (1, juce::roundToInt (getWidth() * scale)),
                              std::max (1, juce::roundToInt (getHeight() * scale)), true);
    juce::Graphics g (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.surface);
    g.setColour (palette.window);
    g.fillRoundedRectangle (graph.toFloat(), 8.0f);
    g.fillRoundedRectangle (meter.toFloat(), 8.0f);

    for (const int hz : { 2000, 4000, 6000, 10000, 15000 })
    {
        const float x = xOfFrequency (hz);
        g.setColour (palette.outline.withMultipliedAlpha (0.8f));
        g.fillRect (x, (float)graph.getY(), 1.0f, (float)graph.getHeight());
        drawUiText (g, juce::String (hz / 1000) + "k", { juce::roundToInt (x) + 3, graph.getBottom() - 15, 30, 13 }, 10.5f,
                    palette.mutedText, false, juce::Justification::centredLeft);
    }
    for (const int db : { 0, 6, 12, 18 })
    {
        const float y = yOfDb (db);
        const float thickness = db == 0 ? 1.6f : 1.0f;
        g.setColour (palette.outline.withMultipliedAlpha (db == 0 ? 1.0f : 0.7f));
        g.fillRect ((float)graph.getX(), y - thickness / 2.0f, (float)graph.getWidth(), thickness);
        drawUiText (g, db == 0 ? juce::String ("0") : "+" + juce::String (db), { graph.getX() + 4, juce::roundToInt (y) - 13, 30, 12 },
                    10.5f, palette.mutedText, false, juce::Justification::centredLeft);
    }
    drawUiText (g, "Mid", { meter.getX(), meter.getY() + 4, 36, 14 }, 10.5f, palette.mutedText, false, juce::Justification::centred);
    drawUiText (g, "High", { meter.getX() + 36, meter.getY() + 4, 36, 14 }, 10.5f, palette.mutedText, false, juce::Justification::centred);
}

void AirPlot::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A move to a display with another scale renders the background again.
    if (! background.isValid() || scale != backgroundScale)
        renderBackground (scale);
    g.drawImage (background, getLocalBounds().toFloat());

    const auto& palette = paletteOf (*this);
    const float a = live ? 1.0f : 0.35f;
    const double top = topFrequency (sampleRate);

    juce::Path area;
    area.startNewSubPath ((float)graph.getX(), (float)graph.getBottom());
    for (int i = 0; i < SpectrumState::numLevels; ++i)
    {
        const double f = 20.0 * std::pow (top / 20.0, i / 127.0);
        // Levels run from 20 Hz to the top in equal ratios. Those between 900 and 1000 Hz are kept
        // and pushed to the left edge below, so the area starts at the edge with a real level.
        if (f < 900.0)
            continue;
        // Maps -84 dB to 0 and -12 dB to 1, so -48 dB reaches half of the usable height.
        const float level = std::clamp ((spectrum.levelsDb[(size_t)i] + 84.0f) / 72.0f, 0.0f, 1.0f);
        area.lineTo (std::max (xOfFrequency (f), (float)graph.getX()), graph.getBottom() - 0.9f * graph.getHeight() * level);
    }
    area.lineTo ((float)graph.getRight(), (float)graph.getBottom());
    area.closeSubPath();
    g.setColour (palette.mutedText.withMultipliedAlpha (0.25f));
    g.fillPath (area);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (graph);
        // The boost asked for grows in proportion to the amounts: 35 % mid gives 4.2 dB and 50 %
        // high gives 9 dB. The thicker curve further down uses the live values.
        const auto target = buildBoostCurve (0.12 * state.midAirPercent, 0.18 * state.highAirPercent);
        auto fill = target;
        // Closes the shape along the 0 dB line, so the tint covers just the boost.
        fill.lineTo ((float)graph.getRight(), yOfDb (0.0));
        fill.lineTo ((float)graph.getX(), yOfDb (0.0));
        fill.closeSubPath();
        g.setColour (palette.accent.withMultipliedAlpha (0.12f * a));
        g.fillPath (fill);
        g.setColour (palette.accent.withMultipliedAlpha (0.45f * a));
        g.strokePath (target, juce::PathStrokeType (1.2f));
        g.setColour (palette.accent.withMultipliedAlpha (a));
        g.strokePath (buildBoostCurve (liveMid, liveHigh), juce::PathStrokeType (2.2f));

        g.setColour (palette.accent.withMultipliedAlpha (0.5f * a));
        for (const double hz : { state.midFrequencyHz, state.highFrequencyHz })
        {
            const float x = xOfFrequency (hz);
            g.fillRect (x - 0.5f, (float)graph.getY(), 1.0f, (float)graph.getHeight());
            g.fillEllipse (x - 6.0f, graph.getBottom() - 32.0f, 12.0f, 12.0f);
        }
    }

    const float values[2] = { liveMid, liveHigh };
    const double fullScale[2] = { fullScaleMidDb, fullScaleHighDb };
    for (int i = 0; i < 2; ++i)
    {
        // A track of 14 with 11 on either side fills the 36 wide column. The height leaves 22
        // above and 24 below for the captions and values.
        const juce::Rectangle<float> track ((float)(meter.getX() + 36 * i + 11), (float)(meter.getY() + 22), 14.0f,
                                            (float)std::max (meter.getHeight() - 46, 10));
        g.setColour (palette.field);
        g.fillRoundedRectangle (track, 4.0f);
        const auto fraction = (float)std::clamp (values[i] / fullScale[i], 0.0, 1.0);
        if (fraction > 0.0f)
        {
            g.setColour (palette.accent.withMultipliedAlpha (a));
            g.fillRoundedRectangle (track.withTop (track.getBottom() - fraction * track.getHeight()), 4.0f);
        }
        drawUiText (g, meterText (values[i]), { meter.getX() + 36 * i, meter.getBottom() - 19, 36, 16 }, 10.5f, palette.text, true,
                    juce::Justification::centred);
    }
}

void AirPlot::applyPosition (float x)
{
    // The two ranges overlap from 7000 to 8000 Hz, so the handles may meet or cross there.
    const double lo = draggingHigh ? 7000.0 : 2500.0, hi = draggingHigh ? 16000.0 : 8000.0;
    const double hz = std::clamp (frequencyAtX (x), lo, hi);
    // Rounding after the clamp cannot leave the range, because the limits are multiples of 10.
    // 4473.2 Hz becomes 4470.
    const double rounded = 10.0 * std::round (hz / 10.0); // std::round goes half away from zero
    if (onFrequencyDrag)
        onFrequencyDrag (draggingHigh, rounded);
}

// Picks the nearer handle by horizontal distance and keeps it for the whole drag, even past the
// other one. The press itself already moves that handle to the pointer.
void AirPlot::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! graph.contains (e.getPosition()))
    {
        dragging = false;
        return;
    }
    dragging = true;
    const float x = e.position.x;
    // A tie within rounding of the handle positions goes to the mid handle.
    draggingHigh = std::abs (x - xOfFrequency (state.highFrequencyHz)) + 0.001f < std::abs (x - xOfFrequency (state.midFrequencyHz));
    // Comes before applyPosition so the owner can note the old state before the first change.
    if (onDragStart)
        onDragStart();
    applyPosition (x);
}

void AirPlot::mouseDrag (const juce::MouseEvent& e)
{
    // No check against the graph: a drag that leaves it goes on, held by the clamp.
    if (dragging)
        applyPosition (e.position.x);
}

void AirPlot::mouseUp (const juce::MouseEvent&) { dragging = false; }
} // namespace rvl
