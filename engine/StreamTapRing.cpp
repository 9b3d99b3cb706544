/*
 * Passes frames from a producer to a consumer through a ring gated by a state word, whose bit 0
 * means active and whose higher bits count stops. Frames enter only while the state is active and
 * a consumer is attached.
 */
#include "engine/StreamTapRing.h"

namespace rvl
{
void StreamTapRing::pushFrame (StereoFrame frame) noexcept
{
    if ((state.load (std::memory_order_acquire) & 1) != 0 && consumerActive.load (std::memory_order_acquire))
        ring.push (frame);
}

int StreamTapRing::read (StereoFrame* destination, int count) noexcept
{
    if (destination == nullptr || count <= 0)
        return 0;

    const auto before = state.load();
    // A new stop count means that the ring may hold frames of an earlier stream, so they are
    // skipped first.
    if ((before >> 1) != syncedGeneration)
    {
        ring.skip();
        syncedGeneration = before >> 1;
    }
    if ((before & 1) == 0 || ! consumerActive.load())
        return 0;

    const auto copied = ring.pop (destination, (std::size_t)count);

    // Frames taken across a stop belong to the old stream and must not be delivered.
    const auto after = state.load();
    return after == before && (after & 1) != 0 ? (int)copied : 0;
}

void StreamTapRing::resync() noexcept
{
    ring.skip();
    syncedGeneration = state.load() >> 1;
}

void StreamTapRing::attach() noexcept
{
    ring.skip();
    consumerActive.store (true);
}

void StreamTapRing::detach() noexcept { consumerActive.store (false); }

void StreamTapRing::markStopped() noexcept
{
    // State 5 becomes 7, then 6, so an activate that still holds 4 or 5 fails.
    state.fetch_add (2);
    state.fetch_and (~std::uint64_t { 1 });
}

bool StreamTapRing::activate (std::uint64_t stateAtStart) noexcept
{
    return state.compare_exchange_strong (stateAtStart, stateAtStart | 1);
}
} // namespace rvl
