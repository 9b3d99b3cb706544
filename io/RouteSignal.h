#pragma once

#include "io/WakeEvent.h"

#include <atomic>
#include <cstdint>

namespace rvl::io
{
/** A capture lane's route word: bits 0-1 the route class, bits 2-3 the hold state (the
    engine's alone), bits 4-63 a change counter that every change advances by 16. The word
    may live elsewhere (the engine's source owns it); the event is set whenever the route is
    marked unknown, and the route monitor waits on it. [any thread] */
class RouteSignal
{
public:
    static constexpr std::uint64_t oneChange = 16;
    static constexpr std::uint64_t classMask = 3;
    static constexpr std::uint64_t holdMask = 0xC;

    RouteSignal() noexcept
        : word (ownWord)
    {
    }
    explicit RouteSignal (std::atomic<std::uint64_t>* sharedWord) noexcept
        : word (sharedWord != nullptr ? *sharedWord : ownWord)
    {
    }

    std::atomic<std::uint64_t>& getWord() noexcept { return word; }
    std::atomic<std::uint64_t>& getAcknowledged() noexcept { return acknowledged; }
    WakeEvent& getEvent() noexcept { return event; }

    static int classOf (std::uint64_t w) noexcept { return (int)(w & classMask); }

    /** Route class 1 (a change is pending re-evaluation), hold bits kept; sets the event. */
    void markUnknown()
    {
        auto w = word.load();
        while (! word.compare_exchange_weak (w, ((w + oneChange) & ~std::uint64_t { 2 }) | 1))
        {
        }
        event.set();
    }

    /** Route class 0: nothing is captured. */
    void markUnavailable() noexcept
    {
        auto w = word.load();
        while (! word.compare_exchange_weak (w, (w + oneChange) & ~classMask))
        {
        }
    }

    /** One attempt to publish a class decided from the word `seen`; false (and the class
        dropped) when the word changed meanwhile. */
    bool publish (std::uint64_t seen, int routeClass) noexcept
    {
        if (classOf (seen) == (routeClass & 3))
            return word.compare_exchange_strong (seen, seen);
        auto expected = seen;
        return word.compare_exchange_strong (expected, ((seen + oneChange) & ~classMask) | (std::uint64_t) (routeClass & 3));
    }

private:
    std::atomic<std::uint64_t> ownWord { 0 };
    std::atomic<std::uint64_t>& word;
    std::atomic<std::uint64_t> acknowledged { ~std::uint64_t { 0 } };
    WakeEvent event;
};
} // namespace rvl::io
