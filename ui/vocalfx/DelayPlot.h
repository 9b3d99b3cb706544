#pragma once

#include "dsp/VoiceFxRecords.h"
#include "ui/vocalfx/PageParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rvl
{
/** The Delay page's plot: the dry word and its echoes over time as bars (the left channel
    above the line, the right below), with live Wet and Duck meters. Dragging sets the time
    (left-right) and the repeats (up-down). Grid, labels and bars are cached per size,
    scale, state and labels; the meters paint over them. [message thread] */
class DelayPlot : public juce::Component
{
public:
    /** One echo bar: its time, the gains above (left) and below (right) the line, and
        whether it is the first echo. */
    struct Bar
    {
        double seconds = 0.0, upGain = 0.0, downGain = 0.0;
        bool first = false;
    };

    DelayPlot();

    /** Copies the state and the active flag; true (cache dropped, repaint) when either changed. */
    bool show (const fx2::DelayState& state, bool active);
    void setLabels (const juce::String& left, const juce::String& right);
    /** One tick of the meters; true (and a repaint of the meters) past 0.2 dB. */
    bool updateMeters (double rawWet, double duckDb);
    void discardCache();

    /** The echo time in ms the delay runs at for a record. */
    static double effectiveTimeMs (const fx2::DelayState& state);
    /** The first of 0.1, 0.25, 0.5, 1, 2, 3, 4 and 6 s longer than 4.2 echoes, else 9. */
    static double timeRangeSeconds (const fx2::DelayState& state);
    /** The echo bars of a record within a time range, as the plot draws them. */
    static std::vector<Bar> echoBars (const fx2::DelayState& state, double rangeSeconds);

    float xOfTime (double seconds) const;

    std::function<void()> onGestureStart;
    /** (time in ms, repeats in %), already clamped to 5..2000 and 0..95. */
    std::function<void (double, double)> onDrag;

    const fx2::DelayState& getState() const { return state; }
    bool isActive() const { return active; }
    double getRange() const { return range; }
    float getLevelDb() const { return meterValues.wetDb; }
    float getDuckDb() const { return meterValues.duckDb; }
    juce::Rectangle<int> getGraphArea() const { return graph; }
    juce::Rectangle<int> getMeterArea() const { return meters; }
    int getBackgroundRenders() const { return backgroundRenders; }
    int getPaints() const { return paints; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void renderBackground (float scale);
    void drawEchoBar (juce::Graphics&, double seconds, double up, double down, juce::Colour colour, float width, float baseline, float half);
    void applyDrag (const juce::MouseEvent&);

    fx2::DelayState state, dragStart;
    bool active = true, dragging = false;
    juce::String leftLabel, rightLabel;
    juce::Image background;
    float backgroundScale = 0.0f;
    fxui::WetDuckMeters meterValues;
    double range = 1.0;
    juce::Rectangle<int> graph, meters;
    int backgroundRenders = 0, paints = 0;
};
} // namespace rvl
