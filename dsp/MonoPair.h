#pragma once

#include "dsp/Biquad.h"

#include <cstring>

namespace rvl
{
/*  The voice enters the chain as one signal on both channels, and the stages before the
    sends keep it so. A stereo stage whose two channels hold the same samples and the same
    filter state gives the same result on both, so it may run one channel and copy it: the
    checks below are bit for bit, so the copy is exactly what the second run would give. */

inline bool isMonoPair (const float* left, const float* right, int count) noexcept
{
    return count > 0 && std::memcmp (left, right, sizeof (float) * (size_t)count) == 0;
}

inline bool isSameSection (const BiquadSection& a, const BiquadSection& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (BiquadSection)) == 0;
}
} // namespace rvl
