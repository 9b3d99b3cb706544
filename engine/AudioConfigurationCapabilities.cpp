/*
 * Turns backend numbers and device identifiers into names, and checks a request against what a
 * probe found. validateRequest stops at the first rule that fails, so the order of its checks
 * decides which sentence the user reads.
 */
#include "engine/AudioConfigurationCapabilities.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
const char* backendTypeName (int backend) noexcept
{
    switch (backend)
    {
        case 1:
            return "Windows Audio (Low Latency Mode)";
        case 2:
            return "ASIO";
        default:
            return "Windows Audio";
    }
}

const char* backendShownName (int backend) noexcept
{
    switch (backend)
    {
        case 1:
            return "ALSA (low latency)";
        case 2:
            return "JACK";
        default:
            return "Sound server (PipeWire / PulseAudio)";
    }
}

std::string shownDeviceName (const std::vector<std::string>& names, const std::vector<std::string>& descriptions,
                             const std::string& name)
{
    // Descriptions are matched by index, so lists of different length cannot be paired and the
    // name itself is shown.
    if (descriptions.size() != names.size())
        return name;
    // The first match decides when a name occurs twice.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return descriptions[i].empty() ? name : descriptions[i];
    return name;
}

std::string validateRequest (const AudioConfigurationRequest& request, const DeviceCapabilities& caps)
{
    const bool asio = request.backend == 2;

    if (request.inputDeviceName.empty() || request.outputDeviceName.empty())
        return "Choose an input and output device.";
    if (asio && request.inputDeviceName != request.outputDeviceName)
        return "ASIO input and output must use the same interface.";
    // NaN would pass the < 0 test, hence isfinite. Zero is accepted for rate and buffer and skips
    // the list checks below.
    if (! std::isfinite (request.sampleRate) || request.sampleRate < 0.0 || request.bufferSize < 0)
        return "Invalid sample rate or buffer size.";
    // Comes before the other capability fields, which may be only partly filled after a failed
    // probe.
    if (! caps.error.empty())
        return caps.error;
    if (caps.inputChannels < 1 || caps.outputChannels < 1)
        return "The device needs a microphone input and audio output.";
    if (asio && caps.outputChannels < 2)
        return "ASIO needs a stereo output pair on the selected interface.";
    // Channels count from 0, so -1 is refused here. For outputs, with 2 channels, channel 1 passes
    // on a shared backend but not on ASIO, as 1 + 1 >= 2.
    if (request.inputChannel < 0 || request.inputChannel >= caps.inputChannels)
        return "Choose an available microphone channel.";
    // The shared backends may open a "pair" on the last channel alone; ASIO needs both.
    if (request.outputChannel < 0 || request.outputChannel >= caps.outputChannels
        || (asio && request.outputChannel + 1 >= caps.outputChannels))
        return "Choose an available headphone output pair.";
    // Both lists must have entries even when the request leaves rate and buffer at 0.
    if (caps.rates.empty() || caps.buffers.empty())
        return "Device capabilities unavailable.";
    // Exact comparison: the rate must be one of the probed values, not merely close to it.
    if (request.sampleRate > 0.0
        && std::find (caps.rates.begin(), caps.rates.end(), request.sampleRate) == caps.rates.end())
        return "Sample rate is not advertised by this device.";
    if (request.bufferSize > 0
        && std::find (caps.buffers.begin(), caps.buffers.end(), request.bufferSize) == caps.buffers.end())
        return "Buffer size is not advertised by this device.";
    return {};
}
} // namespace rvl
