#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace rvl::platform
{
class FileLock;

/** The per-user single-instance service: an exclusive lock on a file in the runtime folder
    marks the running instance, and a Unix socket beside it (0600, peers of another user
    refused) carries a later start's command line to it. The running instance answers a
    hand-off once it has taken it, so a later start never counts a command as delivered
    that nobody took. The kernel drops the lock of a killed instance, so its left-over
    socket never blocks the next start. [message thread] */
class SingleInstance
{
public:
    enum class Outcome
    {
        first, // this process holds the lock and listens for later starts
        handedOver, // another instance runs and has taken the command line
        notTaken, // another instance runs but did not answer the hand-off; see getError()
        unavailable // no lock could be taken or no instance reached; see getError()
    };

    /** Receives the bytes of every later start's command line on the message thread, exactly
        as they came (checking them is the receiver's), and tells whether it took them; only
        a taken command line is answered. */
    using Receiver = std::function<bool (const void* data, size_t numBytes)>;

    /** Lock and socket "NAME.lock" and "NAME.socket" in the given folder. */
    SingleInstance (juce::File folder, juce::String name);
    ~SingleInstance();

    /** Takes the lock and starts listening, or, when another process holds it, sends it
        commandLine (waiting at most timeoutMs for its socket to accept) and waits at most
        answerTimeoutMs for its answer. */
    Outcome claimOrHandOver (const juce::String& commandLine, Receiver receiver, int timeoutMs = 3000, int answerTimeoutMs = 5000);

    /** Stops listening, removes the socket and releases the lock. */
    void release();

    const juce::String& getError() const noexcept { return error; }
    juce::File getSocketFile() const { return folder.getChildFile (name + ".socket"); }
    juce::File getLockFile() const { return folder.getChildFile (name + ".lock"); }

    /** The longest command line a later start may hand over, in bytes. */
    static constexpr int maxCommandLineBytes = 65536;

    /** Peers served at once; a further one pushes out the one idle the longest. */
    static constexpr size_t maxPeers = 16;

    /** What the running instance answers once it has taken a command line. */
    static constexpr char answer[] = "taken\n";

    SingleInstance (const SingleInstance&) = delete;
    SingleInstance& operator= (const SingleInstance&) = delete;

private:
    enum class Delivery
    {
        unreachable, // nothing accepted the connection: worth another try
        notTaken,
        taken
    };

    bool listen();
    Delivery send (const juce::String& commandLine, int connectTimeoutMs, int answerTimeoutMs);
    void acceptPending (int listeningFd);
    void readPeer (int fd);
    void dropPeer (int fd);

    struct Peer
    {
        int fd = -1;
        juce::MemoryBlock bytes;
        juce::uint32 startedMs = 0, lastHeardMs = 0;
    };
    static constexpr juce::uint32 peerTimeoutMs = 10000;
    std::vector<Peer> peers;

    juce::File folder;
    juce::String name;
    std::unique_ptr<FileLock> heldLock;
    int listenFd = -1;
    Receiver receiver;
    juce::String error;
};

/** The per-user service of this program: "Ravelinthorpe" in the runtime folder. holder
    keeps the service while this process is the first; error explains "notTaken" and
    "unavailable". */
SingleInstance::Outcome claimProgramInstance (std::unique_ptr<SingleInstance>& holder, const juce::String& commandLine,
                                              SingleInstance::Receiver receiver, juce::String& error);
} // namespace rvl::platform
