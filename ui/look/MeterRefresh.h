#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace rvl
{
/** The display-rate clock of the meters: its callback gets the time in seconds, from the
    display's vertical blank at most once every 13 ms, or from its timer. [message thread] */
class MeterRefresh : public juce::Timer
{
public:
    explicit MeterRefresh (std::function<void (double)> callback);
    ~MeterRefresh() override;

    /** Drives the clock from the vertical blank of the display showing the component. */
    void attachTo (juce::Component& component);

    /** One vertical-blank tick: runs the callback unless the last one is less than 13 ms old. */
    void onVBlank (double nowSeconds);

    void timerCallback() override;

    /** Stops the clock for good: no timer and no vertical-blank attachment any more, so
        the meters move only when someone calls the callback's target. */
    void stop();

    static double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

private:
    std::function<void (double)> callback;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    double lastCall = 0.0;
};
} // namespace rvl
