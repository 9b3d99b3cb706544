#pragma once

#include "platform/AudioDeviceTypes.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>

namespace rvl
{
/** Makes the platform type of one backend (0, 1, 2), or null when there is none. Tests
    pass their own to provoke what real drivers rarely do. */
using DeviceTypeFactory = std::function<std::unique_ptr<juce::AudioIODeviceType> (int backend)>;

/** A platform device type behind a wrapper that swallows its device-list notifications:
    they only raise the shared flag, so the device manager never rescans, closes or
    switches a device by itself. Every call is forwarded on the calling thread. */
class ExplicitDeviceType final : public juce::AudioIODeviceType,
                                 public platform::DeviceDescriptions,
                                 private juce::AudioIODeviceType::Listener
{
public:
    ExplicitDeviceType (std::unique_ptr<juce::AudioIODeviceType> wrapped, std::shared_ptr<std::atomic<bool>> listChanged);
    ~ExplicitDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;
    /** The wrapped type's descriptions, or its names where it gives none. */
    juce::StringArray getDeviceDescriptions (bool wantInputNames) const override;

private:
    void audioDeviceListChanged() override;

    std::unique_ptr<juce::AudioIODeviceType> inner;
    std::shared_ptr<std::atomic<bool>> deviceListChanged;
};

/** The engine's device manager: exactly the three backends, each wrapped explicitly, in
    backend order; a type the platform lacks is missing. */
class SharedDeviceManager final : public juce::AudioDeviceManager
{
public:
    explicit SharedDeviceManager (DeviceTypeFactory factory = {});
    ~SharedDeviceManager() override;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    /** Set by any wrapped type when the system's device list changed; taken (exchanged
        with false) only by the engine's connection check. [any thread] */
    std::shared_ptr<std::atomic<bool>> deviceListChanged;

private:
    DeviceTypeFactory factory;
};
} // namespace rvl
