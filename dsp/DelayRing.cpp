/*
 * Sizes, wipes and frees the ring's storage; mask stays size minus one, which is how indices wrap.
 */
#include "dsp/DelayRing.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
void DelayRing::allocate (std::uint32_t minimumSize, std::uint32_t minimumPow2)
{
    std::uint32_t n = std::max<std::uint32_t> (minimumPow2, 1);
    // Doubling gives a power of two only if minimumPow2 is one: from 4, a minimum of 1000 gives
    // 1024.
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

} // namespace rvl
