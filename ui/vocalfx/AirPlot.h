#pragma once

#include "dsp/VoiceFxRecords.h"
#include "ui/vocalfx/SpectrumFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** The Air page's plot: the live voice spectrum above 900 Hz, the boost the settings ask
    for, the boost the stage applies now, two draggable frequency handles and two boost
    meters. The background is cached per size, scale, rate and palette. [message thread] */
class AirPlot : public juce::Component
{
public:
    static constexpr int numCurvePoints = 81;

    AirPlot();

    /** Copies the state, live flag and rate; true (and a repaint) when any changed. A new
        rate drops the background. */
    bool show (const fx2::AirState& state, bool live, double sampleRate);
    /** The stage's current boosts; true (and a repaint) past 0.1 dB or when forced. */
    bool setLiveBoost (float midDb, float highDb, bool force);
    void discardCache();

    /** The boost curve of a bell at midFreq and a shelf at highFreq (both Q 0.6), in plot
        coordinates: 81 points from 1 kHz to the axis top. */
    juce::Path buildBoostCurve (double midGainDb, double highGainDb) const;
    /** The curve's level in dB at f, from the stage's prototype magnitudes. */
    static double boostDb (const fx2::AirState& state, double midGainDb, double highGainDb, double hz, double sampleRate);
    /** Curve point i (0..80) in Hz. */
    static double curveFrequency (int index, double sampleRate);
    /** The top of the frequency axis: min (0.45 rate, 20 kHz). */
    static double topFrequency (double sampleRate);

    double frequencyAtX (float x) const;
    float xOfFrequency (double hz) const;
    float yOfDb (double db) const;

    SpectrumState spectrum;
    std::function<void()> onDragStart;
    /** (true for the high handle, frequency in Hz), already clamped and rounded to 10 Hz. */
    std::function<void (bool, double)> onFrequencyDrag;

    const fx2::AirState& getState() const { return state; }
    bool isLive() const { return live; }
    float getLiveMidDb() const { return liveMid; }
    float getLiveHighDb() const { return liveHigh; }
    juce::Rectangle<int> getGraphArea() const { return graph; }
    juce::Rectangle<int> getMeterArea() const { return meter; }
    int getBackgroundRenders() const { return backgroundRenders; }

    /** "0.0" below 0.05, else "+" and one decimal. */
    static juce::String meterText (float db);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void renderBackground (float scale);
    void applyPosition (float x);

    fx2::AirState state;
    juce::Image background;
    float backgroundScale = 0.0f;
    float liveMid = 0.0f, liveHigh = 0.0f;
    double sampleRate = 48000.0;
    bool live = true, dragging = false, draggingHigh = false;
    juce::Rectangle<int> graph, meter;
    int backgroundRenders = 0;
};
} // namespace rvl
