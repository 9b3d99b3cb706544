/*
 * Puts each platform audio device type behind a wrapper before the device manager sees it. When
 * the manager asks for its types, the factory is tried for backends 0 to 2, and a type it returns
 * goes into a wrapper that listens to it. Calls go through the wrapper to the inner type, while a
 * list change stops there and raises an atomic flag shared by the manager and its wrappers.
 */
#include "engine/DeviceLayer.h"

#include "platform/AudioDeviceTypes.h"

namespace rvl
{
// The base class is initialised before the members, so the type name is read while wrapped still
// holds the type.
ExplicitDeviceType::ExplicitDeviceType (std::unique_ptr<juce::AudioIODeviceType> wrapped,
                                        std::shared_ptr<std::atomic<bool>> listChanged)
    : juce::AudioIODeviceType (wrapped->getTypeName())
    , inner (std::move (wrapped))
    , deviceListChanged (std::move (listChanged))
{
    inner->addListener (this);
}

ExplicitDeviceType::~ExplicitDeviceType()
{
    // Unregistered while the inner type still exists, so that it holds no pointer to this listener
    // when it is destroyed.
    inner->removeListener (this);
    deviceListChanged.reset();
    inner.reset();
}

void ExplicitDeviceType::scanForDevices() { inner->scanForDevices(); }

juce::StringArray ExplicitDeviceType::getDeviceNames (bool wantInputNames) const { return inner->getDeviceNames (wantInputNames); }

int ExplicitDeviceType::getDefaultDeviceIndex (bool forInput) const { return inner->getDefaultDeviceIndex (forInput); }

int ExplicitDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return inner->getIndexOfDevice (device, asInput);
}

bool ExplicitDeviceType::hasSeparateInputsAndOutputs() const { return inner->hasSeparateInputsAndOutputs(); }

juce::AudioIODevice* ExplicitDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    return inner->createDevice (outputDeviceName, inputDeviceName);
}

juce::StringArray ExplicitDeviceType::getDeviceDescriptions (bool wantInputNames) const
{
    return platform::describeDevices (*inner, wantInputNames);
}

void ExplicitDeviceType::audioDeviceListChanged()
{
    // Deliberately not passed to our own listeners (the device manager): the connection
    // check decides what a changed list means.
    if (deviceListChanged != nullptr)
        deviceListChanged->exchange (true);
}

SharedDeviceManager::SharedDeviceManager (DeviceTypeFactory f)
    : deviceListChanged (std::make_shared<std::atomic<bool>> (false))
    , factory (f ? std::move (f) : DeviceTypeFactory (&platform::createBackendDeviceType))
{
}

SharedDeviceManager::~SharedDeviceManager()
{
    // Closes the device before this class's own members go. The reset drops one reference only;
    // wrappers still alive in the base class keep the flag valid.
    closeAudioDevice();
    deviceListChanged.reset();
}

void SharedDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // A backend without a type leaves no gap, so an index in types is not a backend number: with
    // no type for backend 1, backend 2 stands at index 1.
    for (int backend = 0; backend < 3; ++backend)
        if (auto type = factory (backend))
            types.add (new ExplicitDeviceType (std::move (type), deviceListChanged));
}
} // namespace rvl
