#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** The client end of a local Unix stream socket, as a Stream Deck plug-in holds one: a
    blocking connect, then reads that never wait. Sends never raise SIGPIPE. [one thread] */
class LocalSocketClient
{
public:
    LocalSocketClient();
    ~LocalSocketClient();

    /** Connects to the socket file (also one whose path is longer than a socket address
        holds); false when nobody of our user listens there. */
    bool connect (const juce::File& socketFile);
    bool isConnected() const noexcept { return fd >= 0; }

    /** Bytes that have arrived and are not read yet; -1 when not connected or it failed. */
    int bytesAvailable() const;

    /** Reads at most maxBytes of what has arrived, without waiting; -1 on failure. */
    int read (void* destination, int maxBytes);

    /** Sends the whole block; false when not all of it went out. */
    bool send (const void* data, size_t numBytes);
    bool send (const juce::String& text) { return send (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    void close();

    LocalSocketClient (const LocalSocketClient&) = delete;
    LocalSocketClient& operator= (const LocalSocketClient&) = delete;

private:
    int fd = -1;
};
} // namespace rvl::platform
