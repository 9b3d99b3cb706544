#include "platform/AudioDeviceTypes.h"

/*  Implementation notes
    JUCE's own ALSA and JACK types do the work; the wrappers only give them the backend's
    name and, for the low-latency backend, hide the buffer sizes above 256 frames. The
    wrappers pass device-list notifications on, so whoever listens to them still hears
    of a changed list. */

namespace rvl::platform
{
namespace
{
/** A device whose buffer sizes are limited; everything else is the wrapped device's. */
class BufferLimitedDevice final : public juce::AudioIODevice
{
public:
    BufferLimitedDevice (juce::AudioIODevice* wrapped, const juce::String& wrapperTypeName, int maximum)
        : juce::AudioIODevice (wrapped->getName(), wrapperTypeName), inner (wrapped), maximumBuffer (maximum)
    {
    }

    juce::StringArray getOutputChannelNames() override { return inner->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return inner->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return inner->getAvailableSampleRates(); }

    juce::Array<int> getAvailableBufferSizes() override
    {
        juce::Array<int> sizes;
        for (auto size : inner->getAvailableBufferSizes())
            if (size <= maximumBuffer)
                sizes.add (size);
        return sizes;
    }

    int getDefaultBufferSize() override
    {
        const auto sizes = getAvailableBufferSizes();
        const auto preferred = inner->getDefaultBufferSize();
        if (preferred <= maximumBuffer || sizes.isEmpty())
            return juce::jmin (preferred, maximumBuffer);
        return sizes.getLast();
    }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int buffer) override
    {
        return inner->open (inputs, outputs, rate, buffer > 0 ? juce::jmin (buffer, maximumBuffer) : getDefaultBufferSize());
    }

    void close() override { inner->close(); }
    bool isOpen() override { return inner->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override { inner->start (callback); }
    void stop() override { inner->stop(); }
    bool isPlaying() override { return inner->isPlaying(); }
    juce::String getLastError() override { return inner->getLastError(); }
    int getCurrentBufferSizeSamples() override { return inner->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return inner->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return inner->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return inner->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return inner->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return inner->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return inner->getInputLatencyInSamples(); }
    int getXRunCount() const noexcept override { return inner->getXRunCount(); }

private:
    std::unique_ptr<juce::AudioIODevice> inner;
    int maximumBuffer;
};

/** A platform type under the backend's name. */
class NamedDeviceType final : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    NamedDeviceType (juce::AudioIODeviceType* wrapped, const juce::String& name, int maximumBuffer)
        : juce::AudioIODeviceType (name), inner (wrapped), bufferLimit (maximumBuffer)
    {
        inner->addListener (this);
    }

    ~NamedDeviceType() override { inner->removeListener (this); }

    void scanForDevices() override { inner->scanForDevices(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return inner->getDeviceNames (wantInputNames); }
    int getDefaultDeviceIndex (bool forInput) const override { return inner->getDefaultDeviceIndex (forInput); }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (device == nullptr)
            return -1;
        return getDeviceNames (asInput).indexOf (device->getName());
    }

    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        auto* device = inner->createDevice (outputName, inputName);
        if (device == nullptr)
            return nullptr;
        return new BufferLimitedDevice (device, getTypeName(), bufferLimit);
    }

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> inner;
    int bufferLimit;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> createBackendDeviceType (int backend)
{
    juce::AudioIODeviceType* type = backend == 2 ? juce::AudioIODeviceType::createAudioIODeviceType_JACK()
                                                 : juce::AudioIODeviceType::createAudioIODeviceType_ALSA();
    if (type == nullptr)
        return nullptr;

    const char* name = backend == 2 ? "ASIO" : backend == 1 ? "Windows Audio (Low Latency Mode)" : "Windows Audio";
    const int limit = backend == 1 ? lowLatencyMaximumBuffer : std::numeric_limits<int>::max();
    return std::make_unique<NamedDeviceType> (type, name, limit);
}
} // namespace rvl::platform
