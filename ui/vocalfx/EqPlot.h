#pragma once

#include "dsp/EqResponse.h"
#include "ui/look/Palette.h"
#include "ui/vocalfx/SpectrumFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace rvl
{
/** What the Tone / EQ plot draws, handed over whole by the page. */
struct EqPlotState
{
    std::array<fx2::EqBand, 6> bands = fx2::makeDefaultEqBands();
    bool lowCutOn = true; // the vocal low-cut stage, which runs band 1
    bool eqStageOn = true; // the tone / EQ stage, which runs bands 2..6 and the output
    bool active = true; // effects on and nothing in the temporary bypass
    double outputDb = 0.0; // 0 while the EQ is off
    double sampleRate = 48000.0; // already clamped to 8000..192000

    bool operator== (const EqPlotState& o) const
    {
        return fx2::sameEqBands (bands, o.bands) && lowCutOn == o.lowCutOn && eqStageOn == o.eqStageOn
               && active == o.active && outputDb == o.outputDb && sampleRate == o.sampleRate;
    }
};

/** The response in dB the plot shows at a frequency: the bands that run (each floored at
    -90 dB) plus the output while the EQ stage is on. Pure. [any thread] */
double eqPlotResponseDb (const EqPlotState& state, double frequencyHz);

/** The frequency response of the custom voice EQ over a log axis, with the live spectrum
    and, in Advanced view, one handle per band to drag, scroll, double-click or move with
    keys. It never writes the EQ words: changes go out through the callbacks. [message thread] */
class EqPlot : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numPoints = 161;

    EqPlot();

    void setDisplayState (const EqPlotState& state);
    const EqPlotState& getDisplayState() const { return display; }
    /** Advanced: +-18 dB with handles; Simple: +-9 dB and no handles. Drops the cache and rebuilds. */
    void setAdvanced (bool on);
    bool isAdvanced() const { return advanced; }
    void setSpectrumShown (bool on);
    bool isSpectrumShown() const { return spectrumShown; }
    void setSpectrum (const SpectrumState* state) { spectrum = state; }
    /** Repaints when the selection changed; an index outside 0..5 is ignored. */
    void selectBand (int band);
    int getSelectedBand() const { return selected; }
    int getDraggedBand() const { return dragged; }

    /** Recomputes the curve and fill paths from the display state and the size. */
    void rebuildCurve();
    /** The grid image for a display scale. */
    juce::Image renderBackground (float scale);
    void discardBackground();

    /** Half the vertical span in dB. */
    double rangeDb() const { return advanced ? 18.0 : 9.0; }
    double topFrequency() const { return std::min (0.45 * display.sampleRate, 20000.0); }
    float xForFrequency (double frequencyHz) const;
    float yForDb (double db) const;
    /** Where band i's handle sits. */
    juce::Point<float> handleCentre (int band) const;

    const juce::Path& getCurvePath() const { return curvePath; }
    const juce::Path& getFillPath() const { return fillPath; }
    /** The dB value behind each curve point, output included. */
    const std::array<double, numPoints>& getCurveDb() const { return curveDb; }
    /** How often the grid image was rendered. */
    int staticLayerDraws = 0;

    std::function<void (int)> onBandSelected;
    std::function<void()> onGesture;
    std::function<void (int, const fx2::EqBand&)> onBandChanged;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    bool takesInput() const { return advanced && isEnabled(); }
    bool isBandLive (int band) const;
    void changeBand (int band, const fx2::EqBand& value);
    void drawSpectrum (juce::Graphics&, const Palette&);
    void drawHandles (juce::Graphics&, const Palette&);

    EqPlotState display;
    bool advanced = false, spectrumShown = true;
    int selected = 3, dragged = -1;
    juce::Point<float> grab;
    const SpectrumState* spectrum = nullptr;
    juce::Path curvePath, fillPath;
    std::array<double, numPoints> curveDb {};
    juce::Image background;
    float backgroundScale = 0.0f;
    Palette backgroundPalette {};
};
} // namespace rvl
