#pragma once

#include <string>

namespace rvl
{
/** One device choice: which backend, devices, channels, rate and buffer, and the 1 ms
    timer wish. A plain value compared field by field; projects store all but the timer. */
struct AudioConfigurationRequest
{
    int backend = 0; // 0 "Windows Audio", 1 low latency, 2 "ASIO"
    std::string inputDeviceName; // UTF-8; for ASIO the driver name
    std::string outputDeviceName; // UTF-8
    double sampleRate = 0.0; // Hz, 0 = device default
    int bufferSize = 0; // samples, 0 = device default
    int inputChannel = 0; // microphone channel, -1 = not chosen
    int outputChannel = 0; // first channel of the headphone pair, -1 = not chosen
    bool timer1ms = false;

    /** Exact comparison; a NaN rate is never equal. */
    bool operator== (const AudioConfigurationRequest& other) const noexcept;
    bool operator!= (const AudioConfigurationRequest& other) const noexcept { return ! operator== (other); }
};
} // namespace rvl
