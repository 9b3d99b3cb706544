/*  Fuzz target over the running instance's side of the hand-off socket: the bytes go to a
    real instance socket, are read from the message loop as any later start's are, and meet
    the receiver the program installs (UTF-8 check, then the one split of the command line and
    the lookups that a running instance and a start make on it).

    Invariants beyond "no crash": the receiver sees exactly the bytes that were sent, at most
    once; it takes them exactly when they are strict UTF-8 without NUL and within the size
    limit, and only then is the sender answered.
*/

#include "app/CommandLine.h"
#include "app/ProbeArguments.h"
#include "app/SuiteTable.h"
#include "platform/NoFollowFiles.h"
#include "platform/SingleInstance.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void check (bool holds)
{
    if (! holds)
        std::abort();
}

struct Received
{
    int calls = 0;
    std::string bytes;
    bool taken = false;
};
Received received;

/** What the program's receiver does with a taken line, without the box. */
void readLikeTheProgram (const rvl::CommandLine& line)
{
    const auto& tokens = line.tokens;
    check (line.has ("--import-legacy-data") == tokens.contains ("--import-legacy-data"));
    rvl::runsBesideRunningInstance (line);
    rvl::findSuiteRow (tokens);
    rvl::hasDashedToken (tokens);
    rvl::parseStartRequest (tokens);
    for (const auto& token : tokens)
    {
        check (token.isNotEmpty());
        rvl::getOptionValue (tokens, token);
        rvl::tokensAfter (tokens, token);
        rvl::fileFromArgument (token);
        token.toStdString();
    }
}

/** The instance's private folder, removed when the process ends. */
struct ScratchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("rvl-handover-fuzz-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { rvl::platform::removeTreeNoFollow (folder); } // the socket too
};

/** The instance and its message loop, for the life of the process: shutting JUCE down from
    a static destructor would run after the statics it needs are gone. */
struct Instance
{
    juce::ScopedJuceInitialiser_GUI* gui = new juce::ScopedJuceInitialiser_GUI();
    rvl::platform::SingleInstance* instance = nullptr;

    Instance()
    {
        static const ScratchFolder scratch;
        instance = new rvl::platform::SingleInstance (scratch.folder, "Fuzz");
        const auto outcome = instance->claimOrHandOver ({}, [] (const void* data, size_t numBytes)
                                                        {
                                                            ++received.calls;
                                                            received.bytes.assign (static_cast<const char*> (data), numBytes);
                                                            const auto text = rvl::decodeCommandLineText (data, numBytes);
                                                            received.taken = text.has_value();
                                                            if (text.has_value())
                                                                readLikeTheProgram (rvl::CommandLine::fromText (*text));
                                                            return received.taken;
                                                        });
        check (outcome == rvl::platform::SingleInstance::Outcome::first);
    }
};

Instance& instance()
{
    static Instance* volatile one = new Instance();
    return *one;
}

int connectToInstance()
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, instance().instance->getSocketFile().getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    check (fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0);
    return fd;
}

/** Runs what the message loop has ready, without waiting. */
void pump()
{
    for (int i = 0; i < 64 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    instance();
    received = {};
    const int fd = connectToInstance();

    // The loop runs while the bytes go out, as the instance reads a large line in pieces;
    // a peer it dropped (too long) sees its sends fail.
    size_t sent = 0;
    while (sent < size)
    {
        const auto written = ::send (fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0)
            sent += (size_t)written;
        else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        pump();
    }
    ::shutdown (fd, SHUT_WR);

    std::string answer;
    for (int spins = 0; spins < 10000; ++spins)
    {
        pump();
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 1) <= 0)
            continue;
        char buffer[32];
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got <= 0)
            break;
        answer.append (buffer, (size_t)got);
    }
    ::close (fd);

    const bool fits = size <= (size_t)rvl::platform::SingleInstance::maxCommandLineBytes;
    const bool text = rvl::decodeCommandLineText (data, size).has_value();
    check (received.calls == (fits ? 1 : 0));
    if (fits)
    {
        check (received.bytes.size() == size && (size == 0 || std::memcmp (received.bytes.data(), data, size) == 0));
        check (received.taken == text);
    }
    check (answer == (fits && text ? std::string (rvl::platform::SingleInstance::answer) : std::string()));
    return 0;
}
