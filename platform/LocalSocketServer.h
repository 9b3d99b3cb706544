#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace rvl::platform
{
class UnixSocketPath;

/** A listening Unix stream socket in the file system that serves one client at a time and
    never blocks: the socket file is created 0600, a peer that runs as another user is
    closed as soon as it is accepted, and sends never raise SIGPIPE. The caller picks a
    folder that is private to the user (the runtime folder). A path longer than a socket
    address holds is reached through a descriptor of its folder. [one thread] */
class LocalSocketServer
{
public:
    enum class OpenOutcome
    {
        listening,
        owned, // a live process answers on that name
        failed // see getError()
    };

    LocalSocketServer();
    ~LocalSocketServer();

    /** Closes first, then binds and listens. A socket file already at the path is removed
        only when connecting to it is refused, so a live owner keeps its name. */
    OpenOutcome open (const juce::File& socketFile);

    /** Drops the client, stops listening and removes the socket file. */
    void close();

    bool isOpen() const noexcept { return listenFd >= 0; }
    bool hasClient() const noexcept { return clientFd >= 0; }

    /** Takes the first waiting peer of our user; the others ahead of it are closed. True when a
        client is connected afterwards. */
    bool acceptClient();

    /** While a client is served, closes every peer waiting behind it without a byte, as a
        busy pipe refuses a second client, so that it can tell and try again; returns how
        many. Nothing happens without a client. */
    int refuseWaiting();

    /** Bytes the client has sent and we have not read; -1 when it has gone or the socket failed. */
    int bytesWaiting();

    /** Reads at most maxBytes that are waiting; -1 on failure or when the client has gone. */
    int read (void* destination, int maxBytes);

    /** One send of the whole block; false (and nothing retried) when fewer bytes went out. */
    bool send (const void* data, size_t numBytes);

    /** Closes the client's connection; the socket keeps listening. */
    void disconnectClient();

    const juce::String& getError() const noexcept { return error; }
    const juce::File& getSocketFile() const noexcept { return socketFile; }

    LocalSocketServer (const LocalSocketServer&) = delete;
    LocalSocketServer& operator= (const LocalSocketServer&) = delete;

private:
    bool bindAndListen (int fd);

    int listenFd = -1, clientFd = -1;
    juce::File socketFile;
    std::unique_ptr<UnixSocketPath> path; // held while listening: it names the file to remove
    juce::String error;
};
} // namespace rvl::platform
