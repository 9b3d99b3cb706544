/*
 * Paces meter redraws by passing the current time to one callback, from vertical-blank ticks that
 * are thinned out or from timer ticks that are not.
 */
#include "ui/look/MeterRefresh.h"

#include "ui/look/UiTimingSink.h"

namespace rvl
{
MeterRefresh::MeterRefresh (std::function<void (double)> cb)
    : callback (std::move (cb))
{
}

MeterRefresh::~MeterRefresh()
{
    // Both sources call into this object, so they end before its members are destroyed.
    stopTimer();
    vblank.reset();
}

void MeterRefresh::attachTo (juce::Component& component)
{
    vblank = std::make_unique<juce::VBlankAttachment> (&component, [this]
                                                       {
                                                           onVBlank (now());
                                                       });
}

void MeterRefresh::stop()
{
    stopTimer();
    vblank.reset();
}

void MeterRefresh::onVBlank (double nowSeconds)
{
    if (nowSeconds - lastCall < 0.013)
        return;
    // Counted from the tick that ran: at 144 Hz (6.9 ms apart) every second tick passes, at 60 Hz
    // each one does.
    lastCall = nowSeconds;
    const UiTimingScope timing (1);
    if (callback)
        callback (nowSeconds);
}

void MeterRefresh::timerCallback()
{
    const UiTimingScope timing (1);
    if (callback)
        callback (now());
}
} // namespace rvl
