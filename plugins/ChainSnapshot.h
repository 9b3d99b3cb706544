#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace rvl
{
/** What a caller last saw of one chain; a change carrying a stale token is refused. */
struct ChainToken
{
    std::int32_t chain = 0;
    std::int64_t appOwner = 0; // the lane's owner generation for app chains, else 0
    std::uint64_t revision = 0;
};

/** What a caller last saw of one effect: its chain's token, its position and its node. */
struct EffectToken
{
    std::int32_t chain = 0;
    std::int64_t appOwner = 0;
    std::uint64_t revision = 0;
    std::int32_t index = 0;
    std::uint64_t nodeSerial = 0;
};

/** One effect as the user interface sees it. */
struct EffectSnapshot
{
    std::uint64_t nodeSerial = 0;
    juce::String rowId, name, formatName, category, manufacturer, file, statusText;
    std::int32_t latency = 0;
    bool loaded = false, faulted = false, bypassed = false, streamOnly = false;
    bool heldAfterCrash = false; // off until the user turns it on: its load killed an earlier run

    /** 0 heard as in the Stream, 1 waits for a headphone twin, 2 twin runs, 3 skipped. */
    std::int32_t headphoneState = 0;
};

/** One chain as the user interface sees it. */
struct ChainSnapshot
{
    ChainToken token;
    juce::String appIdentity; // the lane owner's executable path for app chains
    std::int32_t latency = 0;
    std::vector<EffectSnapshot> effects;
};
} // namespace rvl
