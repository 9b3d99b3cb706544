#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace rvl::test
{
/** The default JACK server's own frame counter, read through a client of this process that
    takes part in no cycle. The counter moves a period per cycle the server ran, so a test
    can judge a callback count against the cycles the server really ran, whatever the
    machine's load did to the dummy driver's pace. */
class JackFrameClock
{
public:
    JackFrameClock();
    ~JackFrameClock();

    bool isOpen() const noexcept { return client != nullptr; }

    /** The frame time at the start of the server's latest cycle; nothing when the client did not open. */
    std::optional<std::uint32_t> frames() const;

    JackFrameClock (const JackFrameClock&) = delete;
    JackFrameClock& operator= (const JackFrameClock&) = delete;

private:
    void* library = nullptr;
    void* client = nullptr;
    std::uint32_t (*frameTime) (void*) = nullptr;
    int (*closeClient) (void*) = nullptr;
};

/** A client of the default JACK server, in this process, whose cycle does nothing but count:
    what the machine's load lets any client take, beside a client under test in the same
    seconds. Without the server's real-time scheduling a busy machine wakes every client's
    thread late at times, and a client woken after its next cycle began loses that cycle. */
class JackIdleClient
{
public:
    JackIdleClient();
    ~JackIdleClient();

    /** Whether it opened and takes part in the server's cycles. */
    bool isActive() const noexcept { return active; }

    /** The cycles it ran so far. */
    std::uint64_t cycles() const noexcept { return ran.load (std::memory_order_acquire); }

    JackIdleClient (const JackIdleClient&) = delete;
    JackIdleClient& operator= (const JackIdleClient&) = delete;

private:
    static int process (std::uint32_t, void*);
    void* library = nullptr;
    void* client = nullptr;
    bool active = false;
    std::atomic<std::uint64_t> ran { 0 };
    int (*closeClient) (void*) = nullptr;
    int (*deactivate) (void*) = nullptr;
};
} // namespace rvl::test
