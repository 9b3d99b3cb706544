#pragma once

#include <cstdint>

namespace rvl
{
/** The ten insert chains of the plug-in host; the value is stored as a signed 32-bit
    integer in tokens and snapshots. */
enum VstChain : std::int32_t
{
    voiceChain = 0,
    streamChain = 1,
    sharedReturn1 = 2,
    sharedReturn4 = 5,
    appInsert1 = 6,
    appInsert4 = 9
};

constexpr int numVstChains = 10;
constexpr int numAppLanes = 4;
constexpr int maxEffectsPerChain = 12;

constexpr bool isValidChain (int chain) noexcept { return chain >= 0 && chain < numVstChains; }
constexpr bool isReturnChain (int chain) noexcept { return chain >= sharedReturn1 && chain <= sharedReturn4; }
constexpr bool isAppChain (int chain) noexcept { return chain >= appInsert1 && chain <= appInsert4; }

/** The lane mask of a change: the lane's bit for an app chain, 0 (the global pause) for
    any other chain. */
constexpr std::uint32_t laneMaskForChain (int chain) noexcept
{
    return isAppChain (chain) ? (1u << (chain - appInsert1)) : 0u;
}

/** The chain's name in the rack: "Voice", "Stream", "Shared FX" or "Application Insert FX". */
const char* chainDisplayName (int chain) noexcept;
} // namespace rvl
