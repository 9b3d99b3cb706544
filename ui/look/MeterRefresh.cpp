#include "ui/look/MeterRefresh.h"

namespace rvl
{
MeterRefresh::MeterRefresh (std::function<void (double)> cb)
    : callback (std::move (cb))
{
}

MeterRefresh::~MeterRefresh()
{
    stopTimer();
    vblank.reset();
}

void MeterRefresh::attachTo (juce::Component& component)
{
    vblank = std::make_unique<juce::VBlankAttachment> (&component, [this] { onVBlank (now()); });
}

void MeterRefresh::onVBlank (double nowSeconds)
{
    if (nowSeconds - lastCall < 0.013)
        return;
    lastCall = nowSeconds;
    if (callback)
        callback (nowSeconds);
}

void MeterRefresh::timerCallback()
{
    if (callback)
        callback (now());
}
} // namespace rvl
