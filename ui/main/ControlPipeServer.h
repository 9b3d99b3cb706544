// Remote control room: the control socket.

#pragma once

#include "platform/LocalSocketServer.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace rvl
{
/** The local control socket a Stream Deck plug-in talks to: one JSON command per line in,
    a one-line JSON status out at most every 250 ms. Served by poll() from the main window's
    tick; off until setEnabled (true). [message thread] */
class ControlPipeServer
{
public:
    static constexpr const char* programPipeName = "VelquistRavelinthorpe-Control-v1";
    static constexpr int maxWaitingBytes = 8192;
    static constexpr int maxReadBytes = 4096;
    static constexpr int maxInputBytes = 8192;
    static constexpr int maxLineBytes = 2048;
    static constexpr int maxLinesPerPoll = 4;
    static constexpr int maxStatusBytes = 4096;
    static constexpr double statusIntervalMs = 250.0;

    using CommandHandler = std::function<void (const juce::String& command, const juce::String& target)>;
    using Clock = std::function<double()>;

    /** The socket "pipeName" in the per-user runtime folder; clock in milliseconds (tests
        pass their own). */
    explicit ControlPipeServer (juce::String pipeName, Clock clock = {});
    ~ControlPipeServer();

    /** The folder for the socket in place of the runtime folder (a self-test's own below its
        report folder); made 0700 when missing, and like the runtime folder it must be ours
        and private. Takes effect at the next setEnabled (true). */
    void setSocketFolder (const juce::File& folder) { socketFolder = folder; }

    /** Closes, then with enable opens the socket; empty on success, else the text for the user. */
    juce::String setEnabled (bool enable);

    /** One non-blocking step: take a client, read, run at most four command lines, send the
        status when it is due. */
    void poll (const CommandHandler& handler, const juce::var& status);

    /** Drops the client and what it sent; the socket keeps listening. */
    void disconnectClient();

    bool isOpen() const noexcept { return socket.isOpen(); }
    bool isConnected() const noexcept { return connected; }
    const juce::File& getSocketFile() const noexcept { return socket.getSocketFile(); }

    enum class LineState
    {
        complete,
        incomplete, // no "\n" yet
        tooLong // the first line is longer than maxLineBytes
    };

    /** Moves the first complete line of the raw input, without its "\n", into line; leaves
        both untouched unless it is complete. */
    static LineState takeLine (juce::MemoryBlock& input, juce::MemoryBlock& line);

    /** The command and target of a valid command line, given as the bytes that came (no
        "\n"); false for any other line, one that is not strict UTF-8 included. */
    static bool parseCommandLine (const void* bytes, size_t numBytes, juce::String& command, juce::String& target);
    static bool parseCommandLine (const juce::String& line, juce::String& command, juce::String& target);

    /** The status object as one JSON line with its "\n". */
    static juce::String formatStatusLine (const juce::var& status);

private:
    bool readWaiting();
    bool runLines (const CommandHandler& handler);
    void sendStatusWhenDue (const juce::var& status);

    platform::LocalSocketServer socket;
    juce::String pipeName;
    juce::File socketFolder;
    Clock clock;
    bool connected = false;
    juce::MemoryBlock input; // raw bytes, decoded per complete line
    double lastStatusMs = 0.0;
};
} // namespace rvl
