/*
 * Turns the voice chain's settings into a fixed response plot. New inputs or a new size lead to
 * rebuildCurve(), which multiplies the responses of a low cut and four tone filters at 97
 * frequencies and keeps both a path and clamped dB levels. paint() only strokes that kept path
 * between its labels, so a plain repaint runs no filter maths.
 */
#include "ui/vocalfx/VoiceEqCurve.h"

#include "dsp/FilterDesign.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
VoiceEqCurve::VoiceEqCurve() { setInterceptsMouseClicks (false, false); }

bool VoiceEqCurve::setInputs (const Inputs& next)
{
    if (next == inputs)
        return false;
    inputs = next;
    rebuildCurve();
    return true;
}

void VoiceEqCurve::setPalette (const Palette* p)
{
    // The palette is not copied, so it must outlive its use here. The path holds no colours, hence
    // a repaint without a rebuild.
    palette = p;
    repaint();
}

const Palette& VoiceEqCurve::colours() const { return palette != nullptr ? *palette : paletteOf (*this); }

void VoiceEqCurve::rebuildCurve()
{
    curve.clear();
    levelsDb.fill (0.0);
    // The plot keeps 8 px free at each side and 20 px above and below. With under 1 px left, the
    // path stays empty and the levels stay 0.
    const float w = (float)std::max (getWidth() - 16, 0), h = (float)std::max (getHeight() - 40, 0);
    if (w < 1.0f || h < 1.0f)
    {
        repaint();
        return;
    }

    const double fs = inputs.sampleRate;
    std::array<BiquadCoefficients, 5> sections {};
    if (inputs.effectsOn)
    {
        if (inputs.lowCutHz > 0)
            sections[0] = designCookbookHighPass (inputs.lowCutHz, std::sqrt (2.0), fs); // Butterworth
        if (inputs.eqEnabled)
            for (int k = 0; k < 4; ++k)
            {
                const auto& b = inputs.bands[(size_t)k];
                sections[(size_t)k + 1] = designToneBiquad (k, b.frequencyHz, b.q, b.gainDb, fs);
            }
    }

    const double top = topFrequency();
    const double range = inputs.rangeDb;
    for (int i = 0; i < numPoints; ++i)
    {
        // Log spacing: at 48 kHz the top is 20 kHz, so the middle point, i = 48, lies at 20 *
        // sqrt(1000), about 632 Hz.
        const double f = 20.0 * std::pow (top / 20.0, i / (double)(numPoints - 1));
        double power = 1.0;
        for (const auto& s : sections)
            power *= s.magnitudeSquaredAt (f, fs);
        // The 1e-8 floor keeps log10 away from zero. rangeDb must be above 0, as the next step
        // divides by it.
        const double level = std::clamp (20.0 * std::log10 (std::max (std::sqrt (power), 1e-8)), -range, range);
        levelsDb[(size_t)i] = level;
        // 0 dB lies at mid-height: with h = 100 and a 24 dB range, +12 dB gives y = 70 - 25 = 45.
        const juce::Point<float> p (8.0f + i * w / (numPoints - 1), 20.0f + h / 2.0f - (float)(level / (2.0 * range)) * h);
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    repaint();
}

juce::String VoiceEqCurve::getTitleText() const
{
    if (! inputs.effectsOn)
        return "EQ target (Built-in bypassed)";
    if (! inputs.eqEnabled)
        return "EQ target (EQ bypassed)";
    return "EQ target (+/-" + juce::String (juce::roundToInt (inputs.rangeDb)) + " dB)";
}

juce::String VoiceEqCurve::getTopLabel() const { return juce::String (topFrequency() / 1000.0, 1) + " kHz"; }

void VoiceEqCurve::paint (juce::Graphics& g)
{
    const auto& p = colours();
    const int w = getWidth(), h = getHeight();
    g.setColour (p.window);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    drawUiText (g, getTitleText(), { 7, 0, w - 14, 20 }, 11.0f, p.mutedText, false, juce::Justification::centredLeft);

    // These margins must equal those in rebuildCurve(), or the zero line leaves the curve's 0 dB.
    const float plotW = (float)std::max (w - 16, 0), plotH = (float)std::max (h - 40, 0);
    const float zero = 20.0f + plotH / 2.0f;
    g.setColour (p.accent.withMultipliedAlpha (0.4f));
    g.drawLine (8.0f, zero, 8.0f + plotW, zero, 1.0f);
    g.setColour (p.accent);
    g.strokePath (curve, juce::PathStrokeType (1.6f));

    drawUiText (g, "20 Hz", { 7, h - 18, 52, 16 }, 10.0f, p.mutedText, false, juce::Justification::centredLeft);
    drawUiText (g, getTopLabel(), { w - 68, h - 18, 61, 16 }, 10.0f, p.mutedText, false, juce::Justification::centredRight);
}
} // namespace rvl
