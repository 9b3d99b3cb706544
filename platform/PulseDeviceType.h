#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace rvl::platform
{
/** The sound server's sources (microphones, monitors left out) and sinks as one device
    type under the given type name. Device names are the server's stable names; their
    descriptions, what the desktop's sound settings show, come through DeviceDescriptions.
    The server's defaults are listed first. A device records from its source and plays to
    its sink on a thread of its own that runs the connection's loop; a source or sink
    that goes away, or a server that stops, ends the device's callbacks (isPlaying() turns
    false, getLastError() says why). Nothing is auto-spawned: without a running server the
    lists are empty. */
std::unique_ptr<juce::AudioIODeviceType> createPulseDeviceType (const juce::String& typeName);
} // namespace rvl::platform
