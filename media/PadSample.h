#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace rvl
{
/** Pad memory limits, in bytes of float frames. */
struct PadLimits
{
    static constexpr std::uint64_t padBytes = 6291456; // 6 MiB for one pad
    static constexpr std::uint64_t totalBytes = 18874368; // 18 MiB for all three
    static constexpr int maxFrames = 786432;
    static constexpr int quality = 64;
};

/** One decoded pad sound: the whole file as stereo floats, and optionally a copy already
    at the device rate. */
struct PadSample
{
    /** Result codes of a preparation. */
    enum Result
    {
        sourceAtDeviceRate = 0,
        resampled = 1,
        fallbackMemory = 2,
        fallbackQuality = 3
    };

    juce::AudioBuffer<float> source; // always 2 channels
    double sourceRate = 0.0;
    juce::AudioBuffer<float> prepared; // source at preparedRate, or empty
    double preparedRate = 0.0;
    int lastPrepareResult = sourceAtDeviceRate;

    /** (source frames x channels + prepared frames x channels) x 4. */
    std::uint64_t memoryBytes() const noexcept;
    std::uint64_t sourceBytes() const noexcept;
    bool isPreparedAt (double deviceRate) const noexcept { return preparedRate == deviceRate && prepared.getNumSamples() > 0; }
    void freePrepared();

    /** Makes `prepared` at the device rate within budget (source plus prepared bytes) and
        returns the result code, also kept in lastPrepareResult. [not the audio thread] */
    int resampleTo (double deviceRate, std::uint64_t budgetBytes, int quality);
};

using PadSamples = std::array<std::unique_ptr<PadSample>, 3>;
using PadTexts = std::array<juce::String, 3>;

/** The fallback text of a result code; empty for 0 and 1. */
juce::String padFallbackText (int result);

/** Checks the three pads and prepares them for the device rate within the 18 MiB budget,
    setting the fallback texts of pads that play from their source; totalBytes becomes the
    memory of all pads. Fails with "Invalid sound sample payload" or "Sound sample payload
    exceeds18 MiB". [not the audio thread] */
juce::Result preparePadSamples (PadSamples& samples, PadTexts& padStatus, std::uint64_t& totalBytes, double deviceRate);
} // namespace rvl
