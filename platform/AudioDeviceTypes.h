#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace rvl::platform
{
/** Largest buffer the low-latency backend offers, in frames. */
constexpr int lowLatencyMaximumBuffer = 256;

/** The platform device type behind one backend, named with that backend's type name:
    0 "Windows Audio" is ALSA over the sound server's PCMs, 1 "Windows Audio (Low Latency
    Mode)" the same offering buffers of at most 256 frames, 2 "ASIO" a JACK server whose
    clients ("system") are the devices. Null when the platform lacks it. [message thread
    or the configuration worker] */
std::unique_ptr<juce::AudioIODeviceType> createBackendDeviceType (int backend);

/** The same wrapper around a given platform type (owned from here on; null gives null):
    what createBackendDeviceType uses, and tests pass their own. */
std::unique_ptr<juce::AudioIODeviceType> wrapBackendDeviceType (juce::AudioIODeviceType* type, int backend);
} // namespace rvl::platform
