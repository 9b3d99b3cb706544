#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

/** Bit-field helpers shared by the packed voice-effect codecs. Every codec rounds half
    away from zero and keeps NaN out of the integer fields in its own documented way, so
    the rules live here once. [any thread] */
namespace rvl::packed
{
/** Half away from zero to a 32-bit integer; NaN, infinities and values outside the
    32-bit range give 0. */
inline std::int32_t roundHalfAway (double x) noexcept
{
    const auto r = std::round (x);
    if (! (r >= (double)std::numeric_limits<std::int32_t>::min()
           && r <= (double)std::numeric_limits<std::int32_t>::max()))
        return 0;
    return (std::int32_t)r;
}

/** Clamp that lets NaN through unchanged, as the studio codecs need. */
constexpr double clampPassingNaN (double x, double lo, double hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

constexpr std::int32_t clampInt (std::int32_t x, std::int32_t lo, std::int32_t hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

constexpr std::uint64_t bit (int index) noexcept { return std::uint64_t { 1 } << index; }

constexpr std::uint64_t mask (int width) noexcept
{
    return width >= 64 ? ~std::uint64_t { 0 } : (bit (width) - 1);
}

constexpr std::uint64_t field (std::uint64_t word, int shift, int width) noexcept
{
    return (word >> shift) & mask (width);
}

constexpr std::uint64_t place (std::uint64_t value, int shift, int width) noexcept
{
    return (value & mask (width)) << shift;
}

constexpr bool flag (std::uint64_t word, int index) noexcept { return (word & bit (index)) != 0; }

constexpr std::uint64_t placeFlag (bool on, int index) noexcept { return on ? bit (index) : 0; }

/** The integer of an extended field: a non-finite value becomes the lower bound, then
    clamp, subtract the offset, scale and round. The ranges keep the result >= 0. */
inline std::uint64_t extendedField (double x, double lo, double hi, double offset, double scale) noexcept
{
    if (! std::isfinite (x))
        x = lo;
    const auto r = roundHalfAway ((clampPassingNaN (x, lo, hi) - offset) * scale);
    return r < 0 ? 0 : (std::uint64_t)r;
}

/** Sign-extends a 12-bit two's-complement field. */
constexpr int signed12 (std::uint64_t fieldValue) noexcept
{
    const auto v = (int)(fieldValue & 0xfff);
    return (v & 0x800) != 0 ? v - 0x1000 : v;
}
} // namespace rvl::packed
