#pragma once

#include <cstdint>

namespace rvl
{
/** The hosted Voice chain as the vocal processor calls it: processes the two work buffers
    in place; count is never above 256; held is true while any microphone hold bit is set.
    The plug-in host's renderVocalChainCallback has this type. [audio thread] */
using HostedChainCallback = void (*) (void* context, float* left, float* right, int count, bool held);

/** The leading fields of the plug-in host that the vocal processor reads in the "VST3"
    mode: an alternative monitor signal and its per-sample weight. The processor clears
    active at the start of every block; the hosted chain sets it when it has filled the
    arrays (count values each) for that block. [audio thread] */
struct MonitorAlternative
{
    float* left = nullptr;
    float* right = nullptr;
    float* weight = nullptr;
    std::uint8_t active = 0;
};
} // namespace rvl
