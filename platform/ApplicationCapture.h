#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace rvl::platform
{
/** One application to capture, identified by its process and executable; an empty path
    means none. */
struct CaptureTarget
{
    std::uint32_t processId = 0;
    std::uint64_t startTime = 0;
    juce::String executablePath;
    juce::String displayName;
    /** What the sound server names the application of its stream, where that says more
        than the executable's name; only shown, never compared. */
    juce::String streamName;

    bool isEmpty() const noexcept { return executablePath.isEmpty(); }
};

/** Status codes a capture reports. */
enum CaptureStatusCode : int
{
    captureIdle = 0,
    captureActivating = 1,
    captureRunning = 2,
    captureTargetNotFound = 3,
    captureError = 4,
    captureSystemTooOld = 5,
    captureCouldNotStart = 6
};

/** Route classes of the route monitor: where the captured application plays. */
enum CaptureRouteClass : int
{
    routeUnavailable = 0,
    routeUnverified = 1,
    routeDirectPlayback = 2,
    routeSeparateEndpoint = 3
};

/** Why the route monitor left a route unverified (class 1), so that the user can be told. */
enum CaptureRouteDoubt : int
{
    doubtNone = 0, // decided, or being decided again
    doubtJack = 1, // the JACK backend: where its ports are heard cannot be seen
    doubtOutputUnknown = 2, // the engine's output is none of the sound server's devices
    doubtOutputAmbiguous = 3, // several devices carry the output's name, or the engine plays on several
    doubtOutputVirtual = 4, // the engine's output is a virtual cable or mixer
    doubtApplicationUnclear = 5 // the application plays muted, silent, on a virtual device or unobserved
};

/** What a capture reports into. The capture service's own threads call it; it never
    calls back into the capture. */
class ApplicationCaptureSink
{
public:
    virtual ~ApplicationCaptureSink() = default;

    /** A new capture stream starts; frames from an earlier stream must not be mixed with it. */
    virtual void captureStreamStarted() noexcept = 0;
    /** 48 kHz interleaved stereo frames of the running stream. [capture thread, real-time safe] */
    virtual void captureFrames (const float* interleaved, int numFrames) noexcept = 0;
    /** The stream ended: the application went away or capturing was stopped. */
    virtual void captureStreamStopped() noexcept = 0;
    /** The capture's status code with the platform's error code (errno or library code). */
    virtual void captureStatusChanged (int statusCode, std::int32_t errorCode) = 0;
    /** The route monitor's verdict and the text that explains it. */
    virtual void routeClassified (int routeClass, const juce::String& diagnostic) = 0;
};

/** Per-application audio capture: the playback streams of one process tree, with a route
    monitor that tells whether the application plays on the engine's output device or on a
    separate one. [message thread for both calls] */
class ApplicationCapture
{
public:
    virtual ~ApplicationCapture() = default;

    /** Starts capturing the target (or stops for an empty one). */
    virtual void setTarget (const CaptureTarget& target) = 0;

    /** Whether the engine runs, its output device and whether the ASIO backend is in use;
        the route is classified again against it. */
    virtual void setRouteContext (bool engineRunning, const juce::String& outputDeviceName, bool isAsio) = 0;
};

using ApplicationCaptureFactory = std::function<std::unique_ptr<ApplicationCapture> (ApplicationCaptureSink&, bool captureThreads)>;

} // namespace rvl::platform
