#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace rvl
{
/** What the self-test fixture devices have in common: type "Fixture", input "Mic",
    outputs "L" and "R", one rate, 256 samples, 32 bits, always open and playing. It opens
    nothing, starts no thread and never calls a callback; suites render blocks themselves.
    The answers are the same before and after open, start, stop and close. */
class FixtureAudioDevice : public juce::AudioIODevice
{
public:
    FixtureAudioDevice (const juce::String& deviceName, double sampleRate);

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "Mic" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override { }
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override { }
    void stop() override { }
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (3); }
    juce::BigInteger getActiveInputChannels() const override { return juce::BigInteger (1); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double rate;
};
} // namespace rvl
