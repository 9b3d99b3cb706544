// Meter display room: the six mixer meters, their clock and the window's visibility.

#pragma once

#include "ui/look/MeterRefresh.h"
#include "ui/main/MainServices.h"

#include <memory>

namespace rvl
{
/** The six mixer meters and their display clock, the Meters button, and whether the window
    is out of sight (then nothing is drawn) or shown but not yet painted on the screen.
    [message thread] */
class MeterDisplay
{
public:
    explicit MeterDisplay (MainServices& services);
    ~MeterDisplay();

    /** Names the meters and wires the Meters button; with an engine outside the design
        preview it starts the display clock on the window. */
    void setUpMeters();
    /** Part of the tick: the window's first paint on the screen, and whether the window is
        out of sight. */
    void tick();

    /** One display frame of the six mixer meters; the display clock calls it. */
    void refreshMeters (double nowSeconds);
    /** Whether the window is minimised or fully covered, from the server's answer. */
    void followWindowVisibility();
    /** Draws the whole window again when the server shows it and nothing was drawn since;
        part of every tick until a paint on the screen is seen. */
    void ensureShownWindowPainted();
    /** The window's own paint ran once more. */
    void notePaint() noexcept { ++paintCount; }
    /** How many times the window's own paint ran. */
    int getPaintCount() const noexcept { return paintCount; }
    /** L/R peaks (true) or the louder channel (false); redraws the meters at once. */
    void setMeterMode (bool stereo);
    bool getMetersStereo() const noexcept { return services.metersStereo; }
    /** The meters' display clock; null in the design preview. */
    MeterRefresh* getMeterRefresh() const noexcept { return meterRefresh.get(); }
    /** Stops the meters' display clock for good (a suite that reads the meters itself). */
    void stopMeterRefresh();
    /** The window is minimised or fully covered: the meters are not drawn (the tick asks). */
    bool isWindowHidden() const noexcept { return windowHidden; }

private:
    MainServices& services;
    std::unique_ptr<MeterRefresh> meterRefresh;
    bool windowHidden = false;
    // A paint since the server showed the window: until one is seen the tick asks again.
    int paintCount = 0, paintsWhenViewable = -1;
    bool paintOnScreenSeen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterDisplay)
};
} // namespace rvl
