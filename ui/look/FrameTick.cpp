#include "ui/look/FrameTick.h"

namespace rvl
{
namespace
{
// A frame this close to a tick's time takes it: waiting for the next one would make that
// tick a whole frame late.
constexpr double earlySeconds = 0.005;
} // namespace

FrameTick::FrameTick (double ratePerSecond) noexcept
    : period (1.0 / ratePerSecond)
{
}

bool FrameTick::onFrame (double nowSeconds) noexcept
{
    if (started && nowSeconds + earlySeconds < due)
        return false;
    due = (! started || nowSeconds - due >= period) ? nowSeconds + period : due + period;
    started = true;
    return true;
}
} // namespace rvl
