#include "platform/JackMessages.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

/*  Implementation notes: libjack calls its message functions on any of its threads, the
    process callback's among them, so a message is copied into a fixed slot of a ring: no
    lock, no allocation. A slot's sequence number is odd while it is written; a reader keeps
    only copies taken while it stayed the same even number. */

namespace rvl::platform
{
namespace
{
constexpr size_t numSlots = 32;
constexpr size_t slotBytes = 240;

struct Slot
{
    std::atomic<unsigned> sequence { 0 };
    std::array<std::atomic<char>, slotBytes> text {};
};

std::array<Slot, numSlots> slots;
std::atomic<unsigned> nextSlot { 0 };

void keepMessage (const char* message) noexcept
{
    if (message == nullptr)
        return;
    auto& slot = slots[nextSlot.fetch_add (1, std::memory_order_relaxed) % numSlots];
    slot.sequence.fetch_add (1, std::memory_order_acq_rel); // odd: being written
    size_t i = 0;
    // ASCII only: a message cut at the slot's end must still be whole text.
    for (; i + 1 < slotBytes && message[i] != 0; ++i)
        slot.text[i].store ((message[i] & 0x80) != 0 ? '?' : message[i], std::memory_order_relaxed);
    slot.text[i].store (0, std::memory_order_relaxed);
    slot.sequence.fetch_add (1, std::memory_order_release);
}

extern "C" void keepJackError (const char* message)
{
    keepMessage (message);
}

extern "C" void keepJackInfo (const char* message)
{
    keepMessage (message);
}
} // namespace

void quietJackClientLibrary()
{
    static std::once_flag once;
    std::call_once (once, []
                    {
                        // Read by the library at every client open; a server it started would
                        // outlive the probe that started it.
                        ::setenv ("JACK_NO_START_SERVER", "1", 1);
                        // Kept open: the framework and ALSA's jack plug-in open the same library,
                        // whose message functions are process-wide.
                        void* library = dlopen ("libjack.so.0", RTLD_LAZY);
                        if (library == nullptr)
                            return;
                        using SetFunction = void (*) (void (*) (const char*));
                        if (auto set = reinterpret_cast<SetFunction> (dlsym (library, "jack_set_error_function")))
                            set (keepJackError);
                        if (auto set = reinterpret_cast<SetFunction> (dlsym (library, "jack_set_info_function")))
                            set (keepJackInfo);
                    });
}

juce::StringArray recentJackMessages()
{
    juce::StringArray messages;
    const auto end = nextSlot.load (std::memory_order_acquire);
    const auto begin = end > numSlots ? end - (unsigned)numSlots : 0u;
    for (auto n = begin; n < end; ++n)
    {
        auto& slot = slots[n % numSlots];
        const auto before = slot.sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        char copy[slotBytes];
        for (size_t i = 0; i < slotBytes; ++i)
            copy[i] = slot.text[i].load (std::memory_order_relaxed);
        copy[slotBytes - 1] = 0;
        std::atomic_thread_fence (std::memory_order_acquire);
        if (slot.sequence.load (std::memory_order_relaxed) == before && before != 0)
            messages.add (juce::String::fromUTF8 (copy).trimEnd());
    }
    return messages;
}
} // namespace rvl::platform
