#pragma once

#include "engine/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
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

/** The component as a PNG in build/screenshots (the working folder of the tests). */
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

/** Speech from one second to another through the engine's callback, one 256-frame block at
    a time, with the message loop running every sixth block so timers read the engine; stops
    early once `enough` says so. */
inline void speakThroughEngine (AudioEngine& engine, const std::vector<float>& speech, double fromSeconds, double toSeconds,
                                const std::function<bool()>& enough = {})
{
    const float* inputs[1] = { nullptr };
    std::vector<float> left (256), right (256);
    float* outputs[2] = { left.data(), right.data() };
    const auto end = std::min (speech.size(), (size_t)(48000 * toSeconds));
    for (size_t offset = (size_t)(48000 * fromSeconds); offset + 256 <= end; offset += 256)
    {
        inputs[0] = speech.data() + offset;
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
        if ((offset / 256) % 6 == 0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (enough && enough())
                return;
        }
    }
}
} // namespace rvl::test
