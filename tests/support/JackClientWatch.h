#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rvl::test
{
/** Stands where a JACK server of a unique name takes its clients (the request socket
    "/dev/shm/jack_NAME_UID_0" that every client library connects to first) and counts who
    knocks, for a program that must never open a JACK client. It is no server: a knock is
    answered by closing the connection, so the client sees no server and gives up. It
    sets JACK_DEFAULT_SERVER for this process, so every child started after start() aims
    at it. It takes none of the machine's JACK registry slots or its JACK turn. */
class JackClientWatch
{
public:
    JackClientWatch();
    ~JackClientWatch();

    /** Listens for the clients of this process's user and of the given further user ids
        (a child run as another user); false, with a reason on standard error, when it cannot. */
    bool start (const std::vector<int>& furtherUserIds = {});

    /** Stops listening and removes its sockets. */
    void stop();

    /** How many connections came since start(). [any thread] */
    int knocks() const noexcept { return knockCount.load(); }

    const juce::String& getName() const noexcept { return name; }

    JackClientWatch (const JackClientWatch&) = delete;
    JackClientWatch& operator= (const JackClientWatch&) = delete;

private:
    void listen();

    juce::String name;
    std::vector<int> sockets;
    juce::StringArray socketPaths;
    int wakePipe[2] { -1, -1 };
    std::atomic<int> knockCount { 0 };
    std::thread listener;
};
} // namespace rvl::test
