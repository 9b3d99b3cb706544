#pragma once

#include "dsp/NoiseReducer.h"
#include "plugins/VstHost.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace rvl
{
/** A second instance of a Voice effect that runs in the headphone-only path and follows
    its source's state and parameters. The twin node is never in any chain. */
struct HeadphoneTwin
{
    std::uint64_t sourceSerial = 0;
    std::uint64_t sourceChangeCount = 0; // the source's state-change count at the last sync
    bool stateDiffers = false; // after that sync the saved states still differed
    std::unique_ptr<VstHost::Node> twin;
};

/** The headphone path of a Voice chain with a stream-only effect: the copy point, the
    twins of the later effects and the noise reducers. The message thread owns it; the
    audio thread renders it through a plain pointer inside the headphone gate and writes
    only the fade, the warm-up, quiet, the applied amount, the reducers and the twins'
    processing state. */
struct HeadphoneTwinSet
{
    std::uint64_t firstStreamOnlySerial = 0;
    bool copyPointIsChainStart = false; // the copy is the mono input on both sides
    std::vector<HeadphoneTwin> twins; // in Voice-chain order
    std::atomic<bool> active { true }; // the audio side fades toward the path
    std::atomic<bool> quiet { true }; // inactive and faded out, or just prepared
    float fadeGain = 0.0f;
    std::int32_t warmupRemaining = 0;
    std::int32_t appliedNoiseAmount = -1; // -1 forces an update on the next block
    std::array<NoiseReducer, 2> noiseReducers;
};

/** The noise reducers' settings on the headphone path: the amount, then fixed values. */
fx2::DenoiseState headphoneNoiseSettings (int amount) noexcept;
} // namespace rvl
