/*
 * Queues every stream in its own slot and adds the slots together frame by frame, with index 0 of
 * each used slot standing for the same moment. add and remove both end in emit, which decides how
 * many frames are ready, sends them out in chunks and shifts the rest of each queue to the front.
 */
#include "io/CaptureMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rvl::io
{
// The lag is at most half the queue, so a leading stream passes it before its slot is full.
CaptureMixer::CaptureMixer (int lagFrames, Output out)
    : lag (std::clamp (lagFrames, 1, fifoFrames / 2))
    , output (std::move (out))
{
    for (auto& slot : slots)
        slot.frames.assign (2 * fifoFrames, 0.0f);
}

float CaptureMixer::sanitise (float sample) noexcept
{
    if (! std::isfinite (sample))
        return 0.0f;
    return std::clamp (sample, -16.0f, 16.0f);
}

CaptureMixer::Slot* CaptureMixer::slotFor (std::uint32_t stream) noexcept
{
    Slot* free = nullptr;
    for (auto& slot : slots)
    {
        if (slot.used && slot.key == stream)
            return &slot;
        if (! slot.used && free == nullptr)
            free = &slot;
    }
    // A free slot is taken only after the whole scan, so a key already in use never gets a second
    // one.
    if (free != nullptr)
    {
        free->used = true;
        free->key = stream;
        free->fill = 0;
    }
    return free;
}

bool CaptureMixer::add (std::uint32_t stream, const float* data, int numFrames) noexcept
{
    auto* slot = slotFor (stream);
    if (slot == nullptr)
        return false;
    for (int i = 0; i < numFrames; ++i)
    {
        if (slot->fill == fifoFrames)
        {
            // This makes room: either every stream is within the lag and holds at least 4800
            // frames, or the catch-up rule in emit cuts the leader down.
            emit();
            if (slot->fill == fifoFrames)
            {
                dropped += (std::uint64_t) (numFrames - i);
                break;
            }
        }
        auto* frame = slot->frames.data() + 2 * slot->fill;
        frame[0] = data != nullptr ? sanitise (data[2 * i]) : 0.0f;
        frame[1] = data != nullptr ? sanitise (data[2 * i + 1]) : 0.0f;
        ++slot->fill;
    }
    emit();
    return true;
}

void CaptureMixer::remove (std::uint32_t stream) noexcept
{
    for (auto& slot : slots)
        if (slot.used && slot.key == stream)
        {
            slot.used = false;
            slot.fill = 0;
        }
    // The removed stream may have been the slowest, so the others' frames can now leave.
    emit();
}

void CaptureMixer::clear() noexcept
{
    for (auto& slot : slots)
    {
        slot.used = false;
        slot.fill = 0;
    }
}

int CaptureMixer::getNumStreams() const noexcept
{
    return (int)std::count_if (slots.begin(), slots.end(), [] (const Slot& s)
                               {
                                   return s.used;
                               });
}

void CaptureMixer::emit() noexcept
{
    int least = fifoFrames, most = 0, used = 0;
    for (const auto& slot : slots)
        if (slot.used)
        {
            least = std::min (least, slot.fill);
            most = std::max (most, slot.fill);
            ++used;
        }
    if (used == 0)
        return;
    int ready = least;
    if (most - least > lag)
        ready = most - lag / 2;
    if (ready <= 0)
        return;

    for (int done = 0; done < ready;)
    {
        const int n = std::min (outputChunk, ready - done);
        std::fill (chunk.begin(), chunk.begin() + 2 * n, 0.0f);
        for (const auto& slot : slots)
        {
            if (! slot.used)
                continue;
            // A slot that runs out adds only what it has: fill 1000, done 768 and n 256 give 232
            // frames, and the rest stays silent.
            const int have = std::clamp (slot.fill - done, 0, n);
            const auto* source = slot.frames.data() + 2 * done;
            for (int k = 0; k < 2 * have; ++k)
                chunk[(std::size_t)k] += source[k];
        }
        // One stream alone was already sanitised in add; only a sum can leave the range again.
        if (used > 1)
            for (int k = 0; k < 2 * n; ++k)
                chunk[(std::size_t)k] = sanitise (chunk[(std::size_t)k]);
        if (output)
            output (chunk.data(), n);
        done += n;
    }

    for (auto& slot : slots)
    {
        if (! slot.used)
            continue;
        // A stream that was behind is emptied, never negative, so its next frames line up with the
        // new front.
        const int consumed = std::min (slot.fill, ready);
        const int remaining = slot.fill - consumed;
        if (remaining > 0)
            std::memmove (slot.frames.data(), slot.frames.data() + 2 * consumed, sizeof (float) * (std::size_t) (2 * remaining));
        slot.fill = remaining;
    }
}
} // namespace rvl::io
