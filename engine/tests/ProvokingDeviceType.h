#pragma once

#include "engine/AudioConfigurationCapabilities.h"
#include "engine/AudioEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace rvl::test
{
/** What the provoking device does that real drivers rarely do. */
struct Provocations
{
    juce::Array<double> rates { 44100.0, 48000.0 };
    juce::Array<int> buffers { 128, 256 };
    double openedRate = 0.0; // >0: the rate the driver really runs at
    bool refuseSecondOutput = false; // opens only the first output channel
    bool errorDuringStart = false; // reports an error right after preparation
    bool errorBetweenChecks = false; // reports an error while the engine checks channels
    bool controlPanel = false;
    int panelsShown = 0;
    juce::AudioIODevice* openDevice = nullptr;
    int outputChannelCount = 4; // channels the device offers
    int outputListings = 0; // how often the output names were asked for
    int inputLatency = 0, outputLatency = 0; // reported, in frames
    int xruns = -1; // -1: the driver does not count them
    juce::StringArray unplugged; // device names no longer listed
};

/** A device that prepares its callback synchronously in start() and never renders. */
class ProvokingDevice final : public juce::AudioIODevice
{
public:
    ProvokingDevice (const juce::String& deviceName, const juce::String& type, Provocations& p)
        : juce::AudioIODevice (deviceName, type)
        , provocations (p)
    {
    }
    ~ProvokingDevice() override
    {
        if (provocations.openDevice == this)
            provocations.openDevice = nullptr;
    }

    juce::StringArray getOutputChannelNames() override
    {
        ++provocations.outputListings;
        juce::StringArray names;
        for (int c = 1; c <= provocations.outputChannelCount; ++c)
            names.add ("Out " + juce::String (c));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return provocations.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return provocations.buffers; }
    int getDefaultBufferSize() override { return provocations.buffers.getLast(); }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double sampleRate, int buffer) override
    {
        inputs = ins;
        outputs = outs;
        if (provocations.refuseSecondOutput && outputs.countNumberOfSetBits() > 1)
            outputs.setBit (outputs.getHighestBit(), false);
        rate = provocations.openedRate > 0.0 ? provocations.openedRate : sampleRate;
        bufferSize = buffer;
        opened = true;
        provocations.openDevice = this;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* c) override
    {
        if (c == nullptr)
            return;
        c->audioDeviceAboutToStart (this);
        callback = c;
        if (provocations.errorDuringStart)
            callback->audioDeviceError ("driver failed");
    }
    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override
    {
        // JUCE's manager never asks; the engine asks right after the start, before its checks.
        armedForCheckError = callback != nullptr;
        return callback != nullptr;
    }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override
    {
        if (provocations.errorBetweenChecks && armedForCheckError && callback != nullptr)
            callback->audioDeviceError ("driver failed");
        return inputs;
    }
    int getOutputLatencyInSamples() override { return provocations.outputLatency; }
    int getInputLatencyInSamples() override { return provocations.inputLatency; }
    int getXRunCount() const noexcept override { return provocations.xruns; }
    bool hasControlPanel() const override { return provocations.controlPanel; }
    bool showControlPanel() override
    {
        ++provocations.panelsShown;
        return true;
    }

    /** The driver restarts the stream on its own, outside any open. */
    void restartOnItsOwn()
    {
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }

private:
    Provocations& provocations;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger inputs, outputs;
    double rate = 48000.0;
    int bufferSize = 256;
    bool opened = false;
    mutable bool armedForCheckError = false;
};

/** Backend 0 lists "Mic" and "Phones"; backend 2 the driver "Box"; backend 1 is missing. */
class ProvokingDeviceType final : public juce::AudioIODeviceType
{
public:
    ProvokingDeviceType (int backend, Provocations& p)
        : juce::AudioIODeviceType (backendTypeName (backend))
        , asio (backend == 2)
        , provocations (p)
    {
    }

    void scanForDevices() override { }
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        auto names = asio ? juce::StringArray { "Box" } : wantInputs ? juce::StringArray { "Mic", "Line" }
                                                                     : juce::StringArray { "Phones", "Speakers" };
        for (const auto& name : provocations.unplugged)
            names.removeString (name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return d == nullptr ? -1 : getDeviceNames (asInput).indexOf (d->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return ! asio; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String& in) override
    {
        if (! getDeviceNames (false).contains (out) || ! getDeviceNames (true).contains (in))
            return nullptr;
        return new ProvokingDevice (out, getTypeName(), provocations);
    }

    void announceListChange() { callDeviceChangeListeners(); }

private:
    bool asio;
    Provocations& provocations;
};

/** An engine with the synthetic microphone whose backends are provoking device types; with
    backendOneMissing, backend 1 has no device type at all. */
inline std::unique_ptr<AudioEngine> makeProvokedEngine (const juce::String& folder, Provocations& provocations, bool backendOneMissing = false)
{
    return std::make_unique<AudioEngine> (false, true, "", folder, false, [&provocations, backendOneMissing] (int backend) -> std::unique_ptr<juce::AudioIODeviceType>
                                          {
                                              if (backendOneMissing && backend == 1)
                                                  return nullptr;
                                              return std::make_unique<ProvokingDeviceType> (backend, provocations);
                                          });
}
} // namespace rvl::test
