#pragma once

#include "storage/AudioConfigurationRequest.h"

#include <string>
#include <vector>

namespace rvl
{
/** What a probed device offers; filled by AudioEngine::probeCapabilities. When `error` is
    set the other fields stay as they were when the failure was found. */
struct DeviceCapabilities
{
    std::vector<double> rates; // available rates within 8000..192000 Hz, device order
    std::vector<int> buffers; // available buffer sizes, device order
    std::vector<std::string> inputChannelNames;
    std::vector<std::string> outputChannelNames;
    int inputChannels = 0;
    int outputChannels = 0;
    int defaultBuffer = 0;
    bool driverPanel = false;
    std::string error; // empty, or the sentence that explains the failure
};

/** The device names of one backend, and the "ASIO" type's drivers whatever was asked. */
struct AudioDeviceNames
{
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::string> asioDrivers;
    // What the window shows for inputs and outputs, one each, where the type names its
    // devices by identifiers (the sound server's); empty where the names are what it shows.
    std::vector<std::string> inputDescriptions;
    std::vector<std::string> outputDescriptions;
};

/** The text shown for one of the names, by its place in names. */
std::string shownDeviceName (const std::vector<std::string>& names, const std::vector<std::string>& descriptions,
                             const std::string& name);

/** The type name of a backend number; anything but 1 and 2 is backend 0. */
const char* backendTypeName (int backend) noexcept;

/** What a person reads for a backend number: the Linux backend it stands for. The type
    name stays the one files and comparisons use. */
const char* backendShownName (int backend) noexcept;

/** Lowest and highest sample rate a probe offers, in Hz. */
constexpr double minimumDeviceRate = 8000.0;
constexpr double maximumDeviceRate = 192000.0;

/** The first problem of a request against a probe, as one sentence for the user; empty
    when the request can be opened. Pure. */
std::string validateRequest (const AudioConfigurationRequest& request, const DeviceCapabilities& capabilities);
} // namespace rvl
