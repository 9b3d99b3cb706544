#pragma once

#include "engine/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace rvl::test
{
/** 60 s of synthetic speech at 48 kHz, made by scripts/make-speech; empty when it cannot be made. */
inline std::vector<float> loadSpeech()
{
    const std::string source = __FILE__;
    const auto root = source.substr (0, source.rfind ("/ui/vocalfx/tests/"));
    const auto file = juce::File::createTempFile ("rvl-fxed-speech.f32");
    const std::string command = "'" + root + "/scripts/make-speech' '" + file.getFullPathName().toStdString() + "' >/dev/null 2>&1";
    std::vector<float> speech;
    if (std::system (command.c_str()) == 0)
    {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        speech.resize (48000 * 60);
        in.read (reinterpret_cast<char*> (speech.data()), (std::streamsize) (speech.size() * sizeof (float)));
        speech.resize ((size_t)in.gcount() / sizeof (float));
    }
    file.deleteFile();
    return speech;
}

/** The component as a person sees it, into build/screenshots. */
inline void savePng (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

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
