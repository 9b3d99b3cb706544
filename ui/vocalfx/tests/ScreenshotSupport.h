/*
 * Supplies the speech samples and the picture files for screenshot tests. Speech comes from a
 * shell script that fills a temporary file with raw floats, and pictures replace those of the
 * previous run.
 */
#pragma once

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
    // Cuts this header's compiled path at its folder, so /a/ui/vocalfx/tests/ScreenshotSupport.h
    // gives /a.
    const auto root = source.substr (0, source.rfind ("/ui/vocalfx/tests/"));
    const auto file = juce::File::createTempFile ("rvl-fxed-speech.f32");
    const std::string command = "'" + root + "/scripts/make-speech' '" + file.getFullPathName().toStdString() + "' >/dev/null 2>&1";
    std::vector<float> speech;
    if (std::system (command.c_str()) == 0)
    {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        speech.resize (48000 * 60);
        in.read (reinterpret_cast<char*> (speech.data()), (std::streamsize) (speech.size() * sizeof (float)));
        // gcount is in bytes, so a short file trims the vector to the whole floats read.
        speech.resize ((size_t)in.gcount() / sizeof (float));
    }
    file.deleteFile();
    return speech;
}

/** The component's snapshot at scale 1 as build/screenshots/NAME. */
inline void savePng (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so the old picture must go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace rvl::test
