#pragma once

#include "engine/AudioEngine.h"
#include "ui/vocalfx/tests/ScreenshotSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace rvl::test
{
/** Runs microphone samples through the engine's callback in device buffers of `block` frames. */
inline void renderMicrophone (AudioEngine& engine, const float* input, int count, int block = 256)
{
    std::vector<float> left ((size_t)block), right ((size_t)block);
    float* outputs[2] = { left.data(), right.data() };
    for (int pos = 0; pos + block <= count; pos += block)
    {
        const float* inputs[1] = { input + pos };
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, block, {});
    }
}

/** Deterministic white noise with an RMS level in dBFS. */
inline std::vector<float> whiteNoise (int count, double rmsDb, std::uint32_t seed = 4711)
{
    std::vector<float> out ((size_t)count);
    const float a = (float)(std::pow (10.0, rmsDb / 20.0) * std::sqrt (3.0));
    for (auto& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = a * ((float)(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}
} // namespace rvl::test
