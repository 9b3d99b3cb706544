#pragma once

#include "media/MediaLibrary.h"
#include "media/PadSample.h"

namespace rvl
{
/** A validated library with its decoded pads, made by MediaEngine::loadLibrary and moved
    into the engine by commitLibrary. */
struct PreparedMediaLibrary
{
    MediaLibrary library;
    PadSamples samples;
    PadTexts padStatus;
    juce::String soundStatus; // the three pad texts joined, no separator
    std::uint64_t sampleBytes = 0;
};

/** The pad texts joined in pad order without separator. */
inline juce::String joinPadTexts (const PadTexts& texts) { return texts[0] + texts[1] + texts[2]; }
} // namespace rvl
