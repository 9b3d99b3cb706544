/*
 * Opens JACK clients through functions looked up in the library at run time: one reads the
 * server's frame time, the other counts its own process cycles. Each constructor returns at the
 * first step that fails, and the null or false members left behind tell the accessors and the
 * destructor how far it came. Clients close before the library is unloaded, because the close
 * function lives in it.
 */
#include "tests/support/JackFrameClock.h"

#include <dlfcn.h>

namespace rvl::test
{
namespace
{
using OpenFunction = void* (*)(const char*, int, int*, ...);
// With this flag the open fails when no server runs, where the library could otherwise launch one.
constexpr int noStartServer = 0x01; // JackNoStartServer
}

JackFrameClock::JackFrameClock()
{
    // Loaded as the framework loads it, so the tests need no link to the library.
    library = ::dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;
    const auto open = reinterpret_cast<OpenFunction> (::dlsym (library, "jack_client_open"));
    frameTime = reinterpret_cast<std::uint32_t (*) (void*)> (::dlsym (library, "jack_last_frame_time"));
    closeClient = reinterpret_cast<int (*) (void*)> (::dlsym (library, "jack_client_close"));
    if (open == nullptr || frameTime == nullptr || closeClient == nullptr)
        return;
    int status = 0;
    client = open ("rvl-test-clock", noStartServer, &status);
}

JackFrameClock::~JackFrameClock()
{
    if (client != nullptr)
        closeClient (client);
    if (library != nullptr)
        ::dlclose (library);
}

std::optional<std::uint32_t> JackFrameClock::frames() const
{
    if (client == nullptr)
        return std::nullopt;
    // The 32-bit count wraps after about 24.8 hours at 48000 Hz; unsigned subtraction still gives
    // the distance across one wrap: 100 - 4294967200 is 196.
    return frameTime (client);
}

JackIdleClient::JackIdleClient()
{
    library = ::dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;
    const auto open = reinterpret_cast<OpenFunction> (::dlsym (library, "jack_client_open"));
    const auto setProcess = reinterpret_cast<int (*) (void*, int (*) (std::uint32_t, void*), void*)> (::dlsym (library, "jack_set_process_callback"));
    const auto activate = reinterpret_cast<int (*) (void*)> (::dlsym (library, "jack_activate"));
    deactivate = reinterpret_cast<int (*) (void*)> (::dlsym (library, "jack_deactivate"));
    closeClient = reinterpret_cast<int (*) (void*)> (::dlsym (library, "jack_client_close"));
    if (open == nullptr || setProcess == nullptr || activate == nullptr || deactivate == nullptr || closeClient == nullptr)
        return;
    int status = 0;
    client = open ("rvl-test-idle", noStartServer, &status);
    if (client == nullptr)
        return;
    // The callback has to be set before activation. If either call fails, the client stays open
    // but inactive, and the destructor closes it without deactivating.
    active = setProcess (client, &JackIdleClient::process, this) == 0 && activate (client) == 0;
}

JackIdleClient::~JackIdleClient()
{
    if (client != nullptr)
    {
        if (active)
            deactivate (client);
        closeClient (client);
    }
    if (library != nullptr)
        ::dlclose (library);
}

int JackIdleClient::process (std::uint32_t, void* self)
{
    // Runs on JACK's thread; the release pairs with the acquire in cycles().
    static_cast<JackIdleClient*> (self)->ran.fetch_add (1, std::memory_order_release);
    // A non-zero result would make JACK drop this client from its cycles.
    return 0;
}
} // namespace rvl::test
