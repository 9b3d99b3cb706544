#pragma once

#include "platform/PulseContext.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace rvl::platform
{
/** Where a monitor stream delivers. Called inside PulseContext::iterate on the context's
    thread. */
class PulseFrameReceiver
{
public:
    virtual ~PulseFrameReceiver() = default;
    /** 48 kHz interleaved stereo float frames; null data stands for silence of that length. */
    virtual void pulseFrames (std::uint32_t sinkInput, const float* interleaved, int numFrames) noexcept = 0;
    /** The server dropped data of this stream: what follows does not continue what came before. */
    virtual void pulseDiscontinuity (std::uint32_t sinkInput) noexcept = 0;
};

/** A record stream of what one sink input plays (the server's monitor of that stream
    alone, not of the whole sink), as 48 kHz stereo float. The server ends it when the sink
    input goes away or moves to another sink; isEnded() then says so. */
class PulseMonitorStream
{
public:
    PulseMonitorStream (PulseContext& context, std::uint32_t sinkInput, PulseFrameReceiver& receiver);
    ~PulseMonitorStream();

    /** Connects to the monitor source of the sink the input plays on and waits until data
        can flow, at most timeoutMs or until cancel turns true. 0, ECANCELED when cancelled,
        else the library's error code. */
    int open (const juce::String& monitorSource, int fragmentFrames, int timeoutMs, const std::atomic<bool>* cancel);

    bool isEnded() const;
    /** Frames delivered since open(). */
    std::uint64_t getFramesReceived() const noexcept { return framesReceived; }
    std::uint32_t getSinkInput() const noexcept { return sinkInput; }

    PulseMonitorStream (const PulseMonitorStream&) = delete;
    PulseMonitorStream& operator= (const PulseMonitorStream&) = delete;

    struct Native;
    void deliver (const void* data, int numFrames) noexcept; // [inside iterate]
    void deliverDiscontinuity() noexcept;

private:
    void close();

    PulseContext& context;
    std::uint32_t sinkInput;
    PulseFrameReceiver& receiver;
    std::unique_ptr<Native> native;
    std::uint64_t framesReceived = 0;
};
} // namespace rvl::platform
