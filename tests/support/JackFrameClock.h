#pragma once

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
} // namespace rvl::test
