#pragma once

#include "engine/AudioConfigurationCapabilities.h"

#include <cstdint>
#include <functional>
#include <string>

namespace rvl
{
/** What a go-live request expects to be unchanged: the vocal mode generation and the
    plug-in host's generation, as read when the request was made. */
struct VocalModeRevision
{
    std::uint64_t modeGeneration = 0;
    std::uint64_t hostGeneration = 0;
};

/** The runtime figures the configuration worker takes on every idle cycle. */
struct AudioRuntimeReport
{
    bool deviceOpen = false;
    bool micHeld = true;
    bool p99LowerBound = false;
    bool xrunsAvailable = false;
    std::int64_t callbackCount = 0;
    double sampleRate = 0.0;
    double reportedInputMs = 0.0;
    double reportedOutputMs = 0.0;
    double p99Us = 0.0;
    int actualBuffer = 0;
    int xrunCount = 0;
    std::string engineStatus;
    std::string routingText;
    std::string musicStatus;
    std::string activeInputMask;
    std::string activeOutputMask;
    std::string captureDiagnostic;
};

/** How device configuration reaches an engine: the configuration controller drives one,
    the engine's own implementation lives beside the engine, tests supply fakes. Every
    operation runs on the controller's worker except holdAudio. */
class AudioConfigurationHost
{
public:
    virtual ~AudioConfigurationHost() = default;

    /** First thing the worker does; false is remembered, not reported. [worker] */
    virtual bool beginWorkerThread() = 0;
    virtual void endWorkerThread() = 0;

    /** Holds the microphone and stops the Stream tap at once, without the engine mutex
        and without stopping the device. [any thread, under the controller mutex; never blocks] */
    virtual void holdAudio() = 0;

    virtual AudioDeviceNames listDevices (int backend) = 0;
    virtual AudioConfigurationRequest getDefaultRequest (int backend) = 0;
    virtual DeviceCapabilities probeCapabilities (const AudioConfigurationRequest&) = 0;

    /** Selects (start false) or opens (start true) a configuration; the error text, empty
        on success. stillCurrent may be empty. [worker] */
    virtual std::string applyConfiguration (const AudioConfigurationRequest&, bool start,
                                            std::function<bool()> stillCurrent) = 0;

    virtual void stopAudio() = 0;
    virtual AudioConfigurationRequest getCurrentRequest() = 0;

    /** Services the worker's own events, checks the device connection, then reports. [worker] */
    virtual AudioRuntimeReport reportRuntime() = 0;

    virtual bool showDriverPanel() = 0;

    /** The microphone goes live unless anything changed since `expected`. Only try-locks.
        [worker, under the controller mutex] */
    virtual bool goLive (const VocalModeRevision& expected) = 0;
};
} // namespace rvl
