#pragma once

#include "ui/look/UiTimingSink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace rvl
{
/** Measures how responsive the main window is while the program runs normally: each
    paint of the probed component (its time and area), the main window's tick and meter
    refresh, and how long a message posted to the message thread waits. Once a second it
    writes one row to "ui-probe.csv" in a new folder. A folder that exists or cannot be
    made leaves the probe inactive. [message thread] */
class UiProbe final : private juce::Timer, private UiTimingSink
{
public:
    static constexpr const char* header = "utcMs,seconds,width,height,showing,paints,paintP50Ms,paintP95Ms,paintMaxMs,paintTotalMs,"
                                          "paintedMpx,mainTimerCalls,mainTimerTotalMs,mainTimerMaxMs,meterCalls,meterTotalMs,meterMaxMs,"
                                          "dispatchSamples,dispatchP50Ms,dispatchP99Ms,dispatchMaxMs";

    UiProbe (juce::Component& component, const juce::File& folder);
    ~UiProbe() override;

    bool isActive() const noexcept { return stream != nullptr; }

    /** Element floor(count x q) of the sorted values, clamped to the last; 0 when empty. */
    static float percentile (std::vector<float> values, double q);

    struct Shared
    {
        std::atomic<bool> pending { false };
        std::vector<float> dispatchLatencies; // message thread only
    };

    UiProbe (const UiProbe&) = delete;
    UiProbe& operator= (const UiProbe&) = delete;

private:
    class Paint;
    class Ticker;

    void timerCallback() override { writeRow(); }
    void addUiTiming (int list, float milliseconds) override;
    void writeRow();

    juce::Component& component;
    std::unique_ptr<juce::FileOutputStream> stream;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<Ticker> ticker;
    std::vector<float> durations[2];
    std::vector<float> paintDurations;
    double paintedArea = 0.0;
    double startMs = 0.0;
    bool hooked = false;
};
} // namespace rvl
