#pragma once

#include "platform/CurrentProcess.h"
#include "platform/NoFollowFiles.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace rvl::test
{
/** A fresh 0700 folder made the process's XDG_RUNTIME_DIR; the old value comes back. */
class PrivateRuntimeFolder
{
public:
    PrivateRuntimeFolder()
        : folder (juce::File ("/tmp").getChildFile ("rvl-run-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
        , previous (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))
    {
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
        platform::setEnvironmentVariable ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8());
    }
    ~PrivateRuntimeFolder()
    {
        platform::setEnvironmentVariable ("XDG_RUNTIME_DIR", previous.isEmpty() ? nullptr : previous.toRawUTF8());
        platform::removeTreeNoFollow (folder);
    }

    PrivateRuntimeFolder (const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator= (const PrivateRuntimeFolder&) = delete;

    const juce::File folder;

private:
    const juce::String previous;
};

/** A python process of our user that binds and listens at the path, as another running
    instance would; null when it did not come up. Kill it to leave its socket behind. */
inline std::unique_ptr<juce::ChildProcess> startSocketOwner (const juce::File& socketFile)
{
    auto owner = std::make_unique<juce::ChildProcess>();
    const juce::String script = "import socket,sys,time\ns=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\n"
                                "s.listen()\nprint('up',flush=True)\ntime.sleep(60)\n";
    if (! owner->start (juce::StringArray { "/usr/bin/python3", "-c", script, socketFile.getFullPathName() }))
        return nullptr;
    char up[3] = {};
    owner->readProcessOutput (up, 2);
    return juce::String (up) == "up" ? std::move (owner) : nullptr;
}

/** The client end of a Unix stream socket, as a Stream Deck plug-in would hold it. */
class LocalSocketClient
{
public:
    LocalSocketClient() = default;
    ~LocalSocketClient() { close(); }

    bool connect (const juce::File& socketFile)
    {
        close();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = socketFile.getFullPathName().toStdString();
        std::memcpy (address.sun_path, path.c_str(), juce::jmin (path.size(), sizeof (address.sun_path) - 1));
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            return true;
        close();
        return false;
    }

    bool write (const juce::String& text) { return writeBytes (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    bool writeBytes (const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);
        while (fd >= 0 && size > 0)
        {
            const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= (size_t)sent;
        }
        return fd >= 0;
    }

    /** Everything that arrives within waitMs (stops early at end of stream). */
    juce::String readFor (int waitMs)
    {
        juce::MemoryBlock got;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
        while (fd >= 0)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                break;
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, (int)(deadline - now)) <= 0)
                break;
            char buffer[8192];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
            {
                ended = true;
                break;
            }
            got.append (buffer, (size_t)n);
        }
        return juce::String::fromUTF8 (static_cast<const char*> (got.getData()), (int)got.getSize());
    }

    /** True once the server has closed our connection (reads without waiting). */
    bool hasEnded()
    {
        if (! ended && fd >= 0)
        {
            char byte;
            const auto n = ::recv (fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return ended;
    }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        ended = false;
    }

    int fd = -1;
    bool ended = false;
};
} // namespace rvl::test
