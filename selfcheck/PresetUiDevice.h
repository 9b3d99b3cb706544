#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace rvl
{
class AudioEngine;

/** The offline fixture device of the self-test suites: "Fixture" type, input "Mic",
    outputs "L" and "R", 48000 Hz, 256 samples. It opens nothing, starts no thread and
    never calls a callback; suites render blocks themselves. */
class PresetUiDevice final : public juce::AudioIODevice
{
public:
    PresetUiDevice();

    /** Latencies the device reports; a suite may set them around one attach and must
        set them back to 0. */
    static int inputLatencySamples;
    static int outputLatencySamples;

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "Mic" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (3); }
    juce::BigInteger getActiveInputChannels() const override { return juce::BigInteger (1); }
    int getOutputLatencyInSamples() override { return outputLatencySamples; }
    int getInputLatencyInSamples() override { return inputLatencySamples; }
};

/** Installs the fixture into a stopped engine: prepares every stage for 48000 Hz and 256
    samples on the calling thread and leaves the engine running, held by the safety hold,
    with its Stream tap ready. False when preparation was refused or the status word
    changed meanwhile (the engine then stays stopped). [message thread] */
bool attachPresetUiDevice (AudioEngine& engine);

/** Renders one block of 256 samples into left and right (256 floats each) by calling the
    engine's callback on the calling thread, with one null input channel. */
void renderFixtureBlock (AudioEngine& engine, float* left, float* right);
} // namespace rvl
