#pragma once

#include "dsp/VoiceFxRecords.h"
#include "ui/vocalfx/PageParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** The Reverb page's plot: how long the middle, the bass and the highs ring (straight
    decay lines from the pre-delay down to -60 dB), the early reflections of the rooms that
    have them, and live Wet and Duck meters. Dragging sets the decay. Grid, legend and
    lines are cached per size, scale and state; the meters paint over them.
    [message thread] */
class ReverbPlot : public juce::Component
{
public:
    ReverbPlot();

    /** Copies the state and the active flag; true (cache dropped, repaint) when either changed. */
    bool show (const fx2::ReverbState& state, bool active);
    void setLegends (const juce::String& middle, const juce::String& bass, const juce::String& highs);
    /** One tick of the meters: the wet level falls 1.6 dB a tick; true (and a repaint of
        the meter column) past 0.2 dB. */
    bool updateMeters (double rawWet, double duckDb);
    void discardCache();

    /** The first of 1, 2, 3, 4, 6 and 8 s longer than pre-delay + 1.15 x decay, else 12. */
    static double timeSpanFor (const fx2::ReverbState& state);
    /** Where the line of a frequency reaches -60 dB, in seconds from the direct sound. */
    double lineEndSeconds (double hz) const;
    /** Where a reflection's bar stands, in seconds. */
    double reflectionSeconds (int index) const;
    /** Whether the shown space draws early-reflection bars. */
    bool showsEarlyReflections() const;

    float xOfTime (double seconds) const;
    float yOfDb (double db) const;

    std::function<void()> onDragStart;
    std::function<void (double)> onDecayDrag;

    const fx2::ReverbState& getState() const { return state; }
    bool isActive() const { return active; }
    bool isDragging() const { return dragging; }
    double getSpan() const { return span; }
    float getWetDb() const { return meterValues.wetDb; }
    float getDuckDb() const { return meterValues.duckDb; }
    juce::Rectangle<int> getCurveArea() const { return curves; }
    juce::Rectangle<int> getMeterColumn() const { return meters; }
    int getBackgroundRenders() const { return backgroundRenders; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void renderBackground (float scale);
    void drawCurves (juce::Graphics&);
    void drawLegend (juce::Graphics&);
    void applyPosition (float x);

    fx2::ReverbState state;
    bool active = true, dragging = false;
    juce::String legends[4];
    juce::Image background;
    float backgroundScale = 0.0f;
    fxui::WetDuckMeters meterValues;
    double span = 3.0;
    juce::Rectangle<int> curves, meters;
    int backgroundRenders = 0;
};
} // namespace rvl
