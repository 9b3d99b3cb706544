#pragma once

#include "dsp/MixLevelControl.h"
#include "dsp/PeakMeter.h"
#include "engine/EngineStatusWord.h"

#include <atomic>
#include <cstdint>

namespace rvl
{
/** The first stage of every block: the selected microphone channel made safe, Mic Gain
    applied and metered, the voice ramped to silence while any hold bit of the engine
    status word is set, and the headphone voice level as a per-sample ramp.

    Ramps are rampFrames long (10 ms of the device rate): the hold and the level cross
    0..1 in one ramp, the input gain moves four times as fast (2.5 ms for 0..1). */
class MicrophoneStage
{
public:
    static constexpr float defaultVoiceLevel = 0.35f;
    static constexpr float minGainDb = -24.0f;
    static constexpr float maxGainDb = 12.0f;

    MicrophoneStage() noexcept = default;

    /** Restarts the ramps from 0 for the device rate (non-finite or not above 0: 48000)
        and clears peak hold, clip and the meter. [device preparation] */
    void prepare (double rate) noexcept;

    /** One chunk of 1..256 frames. Only inputs[0] is used, when numInputs >= 1 and it is
        given; outputs may hold null channels; processed and levelRamp are optional.
        [audio thread] */
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numFrames, float* processed, float* levelRamp) noexcept;

    /** Non-finite values are ignored; clamped to -24..+12 dB. [message thread] */
    void setInputGainDb (float db) noexcept;
    float getInputGainDb() const noexcept;

    /** The headphone voice level and its mute flag. [any thread] */
    MixLevel getLevelWord() const noexcept { return level.load(); }
    MixLevelControl& getLevelControl() noexcept { return level; }

    /** The engine status word (hold reasons and epoch). [any thread] */
    EngineStatusWord& getStatusWord() noexcept { return status; }

    /** Any of the four hold bits set. [any thread] */
    bool isHeld() const noexcept { return isStatusHeld (status.load()); }

    PeakMeter& getMeter() noexcept { return meter; }
    /** The largest gained microphone peak since the last take, raised even while the voice
        is held (the optional mic check runs muted); taking resets it to 0. [any thread] */
    float takeCheckPeak() noexcept { return checkPeak.exchange (0.0f); }
    float getPeakHold() const noexcept { return peakHold.load (std::memory_order_relaxed); }
    bool hasClipped() const noexcept { return clipped.load (std::memory_order_relaxed) != 0; }
    int getRampFrames() const noexcept { return rampFrames; }

private:
    PeakMeter meter { true };
    std::atomic<float> inputGain { 1.0f };
    std::atomic<float> peakHold { 0.0f };
    std::atomic<float> checkPeak { 0.0f };
    MixLevelControl level { defaultVoiceLevel };
    EngineStatusWord status { 1 };
    std::atomic<std::uint8_t> clipped { 0 };
    float currentGain = 0.0f;
    float currentLevel = 0.0f;
    float currentHold = 0.0f;
    int rampFrames = 480;
};
} // namespace rvl
