/*
 * Draws the EQ response over a logarithmic frequency axis and turns mouse and key input into
 * proposed band changes. A new display state or size rebuilds the curve paths, while the grid sits
 * in a cached image that paint copies beneath the spectrum, curve and handles. Input edits a copy
 * of a band from the display state and sends it through the callbacks; the picture changes only
 * when the owner hands back a new state. The selection likewise moves only through selectBand.
 * Dragging and painting share the same mapping between pixels, Hz and dB, so the two directions
 * must stay exact inverses.
 */
#include "ui/vocalfx/EqPlot.h"

#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
namespace
{
bool carriesGain (const fx2::EqBand& b) { return fx2::isGainShaped (b.type); }

double roundTo (double value, double step) { return std::round (value / step) * step; }

/** Q one wheel notch or Control+arrow up or down: x 1.1 or / 1.1, to 0.01, within 0.1..10. */
double stepQ (double q, bool up)
{
    // Rounding comes before the limits: 1.41 steps up to 1.55, and 0.1 stepped down gives 0.09 and
    // is held at 0.1.
    return std::clamp (std::round (100.0 * (up ? q * 1.1 : q / 1.1)) / 100.0, 0.1, 10.0);
}

// The integer division suits the whole-kHz grid lines drawn here: 2000 becomes "2k".
juce::String frequencyLabel (int hz) { return hz < 1000 ? juce::String (hz) : juce::String (hz / 1000) + "k"; }
} // namespace

double eqPlotResponseDb (const EqPlotState& s, double f)
{
    double r = 0.0;
    for (size_t b = 0; b < s.bands.size(); ++b)
    {
        const auto& band = s.bands[b];
        // Band 1 follows the low-cut stage alone and ignores its own enabled flag; the others need
        // both the EQ stage and their flag.
        const bool runs = b == 0 ? s.lowCutOn : s.eqStageOn && band.enabled;
        if (! runs || (carriesGain (band) && band.gainDb == 0.0))
            continue;
        // The band's answer is a power ratio, hence 10 times the logarithm. The floor keeps a
        // power of zero, as at a notch's centre, from becoming minus infinity.
        r += 10.0 * std::log10 (std::max (eqBandPowerAt (band, f, s.sampleRate), 1e-9));
    }
    return s.eqStageOn ? r + s.outputDb : r;
}

EqPlot::EqPlot()
{
    // An opaque component must cover its whole area, since JUCE does not paint what lies behind
    // it; the grid image does that.
    setOpaque (true);
    setTitle ("EQ curve");
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
}

void EqPlot::setDisplayState (const EqPlotState& s)
{
    display = s;
    rebuildCurve();
    repaint();
}

void EqPlot::setAdvanced (bool on)
{
    if (on == advanced)
        return;
    advanced = on;
    // A drag cannot go on across the switch, because the dB scale changes and the handles come or
    // go.
    dragged = -1;
    discardBackground();
    rebuildCurve();
}

void EqPlot::setSpectrumShown (bool on)
{
    if (on == spectrumShown)
        return;
    spectrumShown = on;
    repaint();
}

void EqPlot::selectBand (int band)
{
    // Does not fire onBandSelected, so the owner can call this from that callback without a loop.
    if (band < 0 || band > 5 || band == selected)
        return;
    selected = band;
    repaint();
}

void EqPlot::discardBackground()
{
    // An empty image is not valid, which makes the next paint render the grid again.
    background = {};
    repaint();
}

float EqPlot::xForFrequency (double f) const
{
    // With a top of 20000 Hz the axis spans three decades: 200 Hz lies at one third of the width
    // and 2000 Hz at two thirds. Values below 20 Hz sit on the left edge.
    return (float)(getWidth() * std::log (std::max (f, 20.0) / 20.0) / std::log (topFrequency() / 20.0));
}

// 0 dB is the middle and positive values go up: in Advanced view +9 dB lies a quarter of the way
// down.
float EqPlot::yForDb (double db) const { return (float)((0.5 - db / (2.0 * rangeDb())) * getHeight()); }

juce::Point<float> EqPlot::handleCentre (int band) const
{
    const auto& b = display.bands[(size_t)band];
    double db = -3.0; // the cuts' corner
    if (carriesGain (b))
        db = b.gainDb;
    else if (b.type == fx2::EqBandType::notch)
        db = -rangeDb() / 2.0;
    return { xForFrequency (b.frequencyHz), yForDb (db) };
}

bool EqPlot::isBandLive (int band) const
{
    return band == 0 ? display.lowCutOn : display.eqStageOn && display.bands[(size_t)band].enabled;
}

void EqPlot::rebuildCurve()
{
    curvePath.clear();
    fillPath.clear();
    const float w = (float)getWidth(), h = (float)getHeight();
    // Too small to draw: the paths stay empty and curveDb keeps its earlier values.
    if (w < 2.0f || h < 2.0f)
        return;
    const double top = topFrequency(), range = rangeDb();
    for (int j = 0; j < numPoints; ++j)
    {
        // Equal steps in the exponent give equal steps in x, so point j can be placed without
        // xForFrequency.
        const double f = 20.0 * std::pow (top / 20.0, j / (double)(numPoints - 1));
        const double v = eqPlotResponseDb (display, f);
        curveDb[(size_t)j] = v;
        // The drawn line may leave the plot by 3 dB, so a deep cut runs off the edge instead of
        // along it. curveDb keeps the unlimited value.
        const juce::Point<float> p (j * w / (numPoints - 1), yForDb (std::clamp (v, -(range + 3.0), range + 3.0)));
        if (j == 0)
        {
            curvePath.startNewSubPath (p);
            fillPath.startNewSubPath (p);
        }
        else
        {
            curvePath.lineTo (p);
            fillPath.lineTo (p);
        }
    }
    // Closing along the 0 dB line shades boosts above it and cuts below it.
    fillPath.lineTo (w, h / 2.0f);
    fillPath.lineTo (0.0f, h / 2.0f);
    fillPath.closeSubPath();
}

void EqPlot::resized()
{
    discardBackground();
    rebuildCurve();
}

juce::Image EqPlot::renderBackground (float scale)
{
    ++staticLayerDraws;
    const auto& palette = paletteOf (*this);
    // The image has the display's physical pixel size, and the transform below lets the drawing
    // use component coordinates. At least 1 by 1 keeps the image valid for an empty component.
    juce::Image image (juce::Image::RGB, std::max (1, juce::roundToInt (getWidth() * scale)),
                       std::max (1, juce::roundToInt (getHeight() * scale)), false);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (palette.window);
    const float w = (float)getWidth(), h = (float)getHeight();

    const bool narrow = getWidth() <= 300;
    for (const int hz : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const float x = xForFrequency (hz);
        g.setColour (palette.outline.withMultipliedAlpha (0.8f));
        g.fillRect (x, 0.0f, 1.0f, h);
        // A narrow plot keeps every grid line but labels only 100, 1k and 10k, so the texts do not
        // collide.
        if (! narrow || hz == 100 || hz == 1000 || hz == 10000)
            drawUiText (g, frequencyLabel (hz), { juce::roundToInt (x) + 3, getHeight() - 16, 40, 14 }, 10.5f,
                        palette.mutedText, false, juce::Justification::centredLeft);
    }
    for (const int db : { -12, -6, 0, 6, 12 })
    {
        // Simple view spans 9 dB each way, so its lines at 12 dB are left out.
        if (std::abs (db) >= rangeDb())
            continue;
        const float y = yForDb (db);
        const float thickness = db == 0 ? 1.6f : 1.0f;
        g.setColour (palette.outline.withMultipliedAlpha (db == 0 ? 1.0f : 0.7f));
        g.fillRect (0.0f, y - thickness / 2.0f, w, thickness);
        drawUiText (g, (db > 0 ? "+" : "") + juce::String (db), { 4, juce::roundToInt (y) - 14, 32, 13 }, 10.5f,
                    palette.mutedText, false, juce::Justification::centredLeft);
    }
    return image;
}

void EqPlot::paint (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The grid is rendered again after a discard or for another pixel scale or palette; other
    // paints only copy the image.
    if (! background.isValid() || scale != backgroundScale || palette != backgroundPalette)
    {
        background = renderBackground (scale);
        backgroundScale = scale;
        backgroundPalette = palette;
    }
    g.drawImage (background, getLocalBounds().toFloat());

    if (spectrumShown && spectrum != nullptr)
        drawSpectrum (g, palette);

    // Effects that are off or bypassed dim the curve and its fill; the spectrum and handles keep
    // their strength.
    const float a = display.active ? 1.0f : 0.35f;
    g.setColour (palette.accent.withMultipliedAlpha (0.14f * a));
    g.fillPath (fillPath);
    g.setColour (palette.accent.withMultipliedAlpha (a));
    g.strokePath (curvePath, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (advanced)
        drawHandles (g, palette);

    if (hasKeyboardFocus (false))
    {
        g.setColour (palette.accent);
        g.drawRect (getLocalBounds().toFloat(), 2.0f);
    }
}

void EqPlot::drawSpectrum (juce::Graphics& g, const Palette& palette)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    juce::Path area;
    area.startNewSubPath (0.0f, h);
    const auto& levels = spectrum->levelsDb;
    for (int i = 0; i < SpectrumState::numLevels; ++i)
    {
        // The 72 dB above the floor map to 0..1, and full level fills 92 percent of the height. A
        // level 36 dB above the floor reaches 46 percent.
        const float level = std::clamp ((levels[(size_t)i] - SpectrumState::floorDb) / 72.0f, 0.0f, 1.0f);
        area.lineTo (i * w / (SpectrumState::numLevels - 1), h - level * 0.92f * h);
    }
    area.lineTo (w, h);
    area.closeSubPath();
    g.setColour (palette.mutedText.withMultipliedAlpha (0.2f));
    g.fillPath (area);
}

void EqPlot::drawHandles (juce::Graphics& g, const Palette& palette)
{
    const bool focused = hasKeyboardFocus (false);
    for (int b = 0; b < 6; ++b)
    {
        // A band that is not running is drawn fainter but can still be grabbed and edited.
        const bool isSelected = b == selected, live = isBandLive (b);
        const float d = isSelected ? 22.0f : 18.0f;
        const auto c = handleCentre (b);
        const juce::Rectangle<float> r (c.x - d / 2.0f, c.y - d / 2.0f, d, d);
        g.setColour (isSelected ? palette.accent : palette.surface);
        g.fillEllipse (r);
        g.setColour (palette.accent.withMultipliedAlpha (live ? 1.0f : 0.4f));
        g.drawEllipse (r, 1.6f);
        if (isSelected && focused)
        {
            g.setColour (palette.text);
            g.drawEllipse (r.expanded (3.0f), 1.5f);
        }
        const auto text = (isSelected ? palette.accentText : palette.text).withMultipliedAlpha (live ? 1.0f : 0.5f);
        drawUiText (g, juce::String (b + 1), r.toNearestInt(), 11.0f, text, true, juce::Justification::centred);
    }
}

void EqPlot::changeBand (int band, const fx2::EqBand& value)
{
    if (onBandChanged)
        onBandChanged (band, value);
}

void EqPlot::mouseDown (const juce::MouseEvent& e)
{
    dragged = -1;
    if (! takesInput())
        return;
    int hit = -1;
    // The nearest handle closer than 18 pixels wins, which is more than its drawn radius of 9 or
    // 11. On an exact tie the lower band stays, as the test is strict.
    float best = 18.0f;
    for (int b = 0; b < 6; ++b)
    {
        const float d = handleCentre (b).getDistanceFrom (e.position);
        if (d < best)
        {
            best = d;
            hit = b;
        }
    }
    if (hit < 0)
        return;
    if (onBandSelected)
        onBandSelected (hit);
    // Announced once per press and before any change; the drag and the wheel then send their
    // changes without announcing again.
    if (onGesture)
        onGesture();
    dragged = hit;
    // Keeps the distance between pointer and handle, so the handle does not jump: a press 5 pixels
    // right of its centre stores -5.
    grab = handleCentre (hit) - e.position;
}

void EqPlot::mouseDrag (const juce::MouseEvent& e)
{
    // Checked again on each move, as the plot can be disabled while the button is held.
    if (dragged < 0 || ! takesInput())
        return;
    const double top = topFrequency();
    auto band = display.bands[(size_t)dragged];
    // Inverse of xForFrequency: one third of the width gives 200 Hz when the top is 20000 Hz. The
    // divisor of at least 1 covers a plot without width.
    const double at = (double)(e.position.x + grab.x) / std::max (getWidth(), 1);
    band.frequencyHz = std::round (std::clamp (20.0 * std::pow (top / 20.0, at), 20.0, dragged == 0 ? 400.0 : top));
    if (carriesGain (band))
    {
        // Inverse of yForDb, rounded to 0.1 dB. Types without a gain skip this and move sideways
        // only.
        const double level = (0.5 - (double)(e.position.y + grab.y) / std::max (getHeight(), 1)) * 2.0 * rangeDb();
        band.gainDb = std::clamp (std::round (10.0 * level) / 10.0, -18.0, 18.0);
    }
    changeBand (dragged, band);
}

void EqPlot::mouseUp (const juce::MouseEvent&) { dragged = -1; }

// There is no hit test here: the selected band's gain goes to zero wherever the pointer is.
void EqPlot::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! takesInput())
        return;
    auto band = display.bands[(size_t)selected];
    if (! carriesGain (band))
        return;
    if (onGesture)
        onGesture();
    band.gainDb = 0.0;
    changeBand (selected, band);
}

void EqPlot::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel changes Q only while a handle is held, and not for the low cut. Otherwise it goes
    // to the base class, which passes it to the parent, so a surrounding view can still scroll.
    if (! takesInput() || dragged < 0 || selected < 1)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    auto band = display.bands[(size_t)selected];
    band.q = stepQ (band.q, wheel.deltaY > 0.0f);
    changeBand (selected, band);
}

bool EqPlot::keyPressed (const juce::KeyPress& key)
{
    if (! takesInput())
        return false;
    const int code = key.getKeyCode();
    if (code >= '1' && code <= '6' && ! key.getModifiers().isAnyModifierKeyDown())
    {
        if (onBandSelected)
            onBandSelected (code - '1');
        return true;
    }

    auto band = display.bands[(size_t)selected];
    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    const bool fine = key.getModifiers().isShiftDown();
    if ((up || down) && key.getModifiers().isCtrlDown())
    {
        if (selected == 0)
            return true; // the low cut's Q is fixed
        if (onGesture)
            onGesture();
        band.q = stepQ (band.q, up);
        changeBand (selected, band);
        return true;
    }

    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::leftKey)
    {
        const double factor = fine ? 1.01 : 1.06;
        const double f = band.frequencyHz;
        double next = code == juce::KeyPress::rightKey ? f * factor : f / factor;
        // The result is rounded to whole Hz, which would swallow small steps: a fine step from 20
        // Hz gives 20.2 and would round back. Moving at least 1 Hz gives 21.
        if (std::abs (next - f) < 1.0)
            next = code == juce::KeyPress::rightKey ? f + 1.0 : f - 1.0;
        band.frequencyHz = std::round (next);
    }
    else if (up || down)
    {
        // Returning false leaves the key to the parent when the band has no gain to change.
        if (! carriesGain (band))
            return false;
        const double step = fine ? 0.1 : 0.5;
        // Rounding to 0.1 dB keeps repeated steps from gathering floating-point error.
        band.gainDb = std::clamp (roundTo (band.gainDb + (up ? step : -step), 0.1), -18.0, 18.0);
    }
    else if (code == juce::KeyPress::homeKey)
    {
        if (! carriesGain (band))
            return false;
        band.gainDb = 0.0;
    }
    else
    {
        return false;
    }
    // One limit for all branches: a step left from 20 Hz gives 19 and returns to 20.
    band.frequencyHz = std::clamp (band.frequencyHz, 20.0, selected == 0 ? 400.0 : topFrequency());
    // Reached only by keys that were accepted, so each such key press is a gesture of its own.
    if (onGesture)
        onGesture();
    changeBand (selected, band);
    return true;
}
} // namespace rvl
