#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace rvl::platform
{
/** A device type whose device names are identifiers that people do not read: it gives,
    beside them, what the window shows. [any thread that may scan] */
class DeviceDescriptions
{
public:
    virtual ~DeviceDescriptions() = default;
    /** One text per name of getDeviceNames (wantInputNames), in the same order. */
    virtual juce::StringArray getDeviceDescriptions (bool wantInputNames) const = 0;
};

/** What the window shows for each of a type's device names: its descriptions where the
    type gives them, else the names themselves. */
juce::StringArray describeDevices (const juce::AudioIODeviceType& type, bool wantInputNames);

/** Largest buffer the low-latency backend offers, in frames. */
constexpr int lowLatencyMaximumBuffer = 256;

/** The platform device type behind one backend, named with that backend's type name:
    0 "Windows Audio" is the sound server's sources and sinks (libpulse), 1 "Windows Audio
    (Low Latency Mode)" ALSA offering buffers of at most 256 frames, 2 "ASIO" a JACK server
    whose clients ("system") are the devices. Null when the platform lacks it. [message thread
    or the configuration worker] */
std::unique_ptr<juce::AudioIODeviceType> createBackendDeviceType (int backend);

/** The same wrapper around a given platform type (owned from here on; null gives null):
    what createBackendDeviceType uses, and tests pass their own. */
std::unique_ptr<juce::AudioIODeviceType> wrapBackendDeviceType (juce::AudioIODeviceType* type, int backend);
} // namespace rvl::platform
