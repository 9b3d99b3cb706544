#pragma once

#include "engine/StreamTapRing.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace rvl
{
/** Moves the final Stream from the engine's Stream tap into the OBS bridge section on its
    own thread: wakes every 3 ms, watches the consumer's heartbeat, sends up to 16 slots
    of 10 ms per wake, stamps each with the section generation and a capture time, and
    keeps a status code (texts: obsBridgeStatusText). The only reader of the tap. */
class ObsAudioPublisher
{
public:
    enum Status
    {
        notConnected = 0,
        sourceConnected = 1,
        receiving = 2,
        connectionLost = 3,
        incompatible = 4,
        alreadyInUse = 5 // another producer holds the section
    };

    /** Starts the thread; a failure to start it throws std::system_error. [message thread] */
    ObsAudioPublisher (StreamTapRing& tap, const std::atomic<std::uint32_t>* sampleRate, std::string nameSuffix);

    /** Stops and joins the thread; the header is left with streaming 0, heartbeat 0 and a
        new generation. [message thread] */
    ~ObsAudioPublisher();

    int getStatus() const noexcept { return (int)status.load(); }

    ObsAudioPublisher (const ObsAudioPublisher&) = delete;
    ObsAudioPublisher& operator= (const ObsAudioPublisher&) = delete;

private:
    void run();

    StreamTapRing& tap;
    const std::atomic<std::uint32_t>* sampleRate;
    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> status { notConnected };
    std::string nameSuffix;
    std::thread thread;
};
} // namespace rvl
