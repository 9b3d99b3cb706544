#include "dsp/DelayRing.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
void DelayRing::allocate (std::uint32_t minimumSize, std::uint32_t minimumPow2)
{
    std::uint32_t n = std::max<std::uint32_t> (minimumPow2, 1);
    while (n < minimumSize)
        n <<= 1;
    storage.reset (new float[n]);
    data = storage.get();
    mask = n - 1;
    clear();
}

void DelayRing::release() noexcept
{
    storage.reset();
    fallback = 0.0f;
    data = &fallback;
    mask = 0;
    write = 0;
}

void DelayRing::clear() noexcept
{
    std::fill (data, data + size(), 0.0f);
    write = 0;
}

float DelayRing::readCubic (double d) const noexcept
{
    d = std::clamp (d, 1.0, (double) size() - 4.0);
    const auto n = (std::uint32_t) d;
    const auto f = (float) (d - (double) n);
    const float y0 = data[(write - n) & mask];
    const float y1 = data[(write - n - 1) & mask];
    const float y2 = data[(write - n - 2) & mask];
    const float y3 = data[(write - n - 3) & mask];
    return y1 + f * (0.5f * (y2 - y0) + f * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + f * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}
} // namespace rvl
