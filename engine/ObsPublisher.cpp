/*
 * Carries audio from the tap's ring into the slots of a section read by the consumer. One thread
 * owns the section and loops: open it, exchange heartbeats, attach or detach the tap,
 * resynchronise after a break, then copy whole slots. Audio is sent only while the consumer is
 * alive, the protocol state is 1 and the tap is active. Other threads learn the outcome through
 * the status code.
 */
#include "engine/ObsPublisher.h"

#include "dsp/PerformanceClock.h"
#include "io/ObsBridgeSection.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <optional>

/*  Implementation notes
    One pass per wake reads the clock once; every time stamp of the pass uses that one
    reading. Every break in continuity (a stop or restart of the tap, a new rate, a
    backlog cut, a ring the audio thread had to drop frames from) bumps the section
    generation, so the consumer can tell a gap from a click. The producer never waits for
    the consumer: a full ring of 32 unread slots counts a drop and ends the pass. */

namespace rvl
{
using namespace obsbridge;

ObsAudioPublisher::ObsAudioPublisher (StreamTapRing& t, const std::atomic<std::uint32_t>* rate, std::string suffix)
    : tap (t)
    , sampleRate (rate)
    , nameSuffix (std::move (suffix))
{
    thread = std::thread ([this]
                          {
                              platform::nameCurrentThread ("rvl-obs");
                              run();
                          });
}

ObsAudioPublisher::~ObsAudioPublisher()
{
    stop.store (true);
    // run uses the members, so it must have ended before they are destroyed.
    thread.join();
}

void ObsAudioPublisher::run()
{
    ObsBridgeSection section (nameSuffix);
    bool published = false, everConnected = false, lastActive = false, firstPass = true;
    std::uint64_t lastGeneration = ~std::uint64_t { 0 };
    std::optional<std::uint64_t> lastDropCount;
    std::uint32_t lastRate = 0;
    std::uint64_t anchor = 0;
    StereoFrame frames[slotFrames];
    auto& ring = tap.getRing();

    // An anchor of 0 makes the next slot take its time from the clock again, since audio was
    // skipped.
    const auto skipToNewest = [&]
    {
        tap.resync();
        section.increment (generationOffset);
        anchor = 0;
    };

    while (! stop.load())
    {
        if (! section.isOpen())
        {
            firstPass = true;
            // Opening is retried every 100 ms. firstPass makes a newly opened section start with a
            // new generation.
            if (! section.open())
            {
                status.store (section.isAnotherProducer() ? alreadyInUse : notConnected);
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                continue;
            }
        }

        const auto now = getPerformanceCounterNanoseconds();
        section.store (producerHeartbeatOffset, now);

        const auto heartbeat = section.load (consumerHeartbeatOffset);
        const auto protocol = section.load (protocolStateOffset);
        // The consumer counts as alive while its heartbeat is less than 1.5 s old. It may also lie
        // up to 20 ms ahead, as it can be written after now was read; comparing first keeps the
        // unsigned difference from wrapping.
        const bool alive = heartbeat != 0
                           && (heartbeat > now ? heartbeat - now < 20000000ull : now - heartbeat < 1500000000ull);
        // Bit 0 tells whether the tap is active, the rest is its generation: state 7 is active in
        // generation 3.
        const auto state = tap.getState();
        const bool tapActive = (state & 1) != 0;
        const auto rate = sampleRate != nullptr ? sampleRate->load() : 48000u;

        const bool streaming = alive && protocol == 1 && tapActive;
        if (streaming != published)
        {
            if (streaming)
                tap.attach();
            else
                tap.detach();
            published = streaming;
            anchor = 0;
        }

        const auto generation = state >> 1;
        if (firstPass || tapActive != lastActive || generation != lastGeneration || rate != lastRate)
        {
            skipToNewest();
            lastActive = tapActive;
            lastGeneration = generation;
            lastRate = rate;
            firstPass = false;
        }
        section.store (sampleRateOffset, rate);
        section.store (streamingOffset, streaming ? 1 : 0);

        if (alive)
        {
            everConnected = true;
            if (protocol == 1)
                status.store (streaming && section.load (consumerStatusOffset) == 2 ? receiving : sourceConnected);
            else
                status.store (incompatible);
        }
        else
        {
            status.store (everConnected ? connectionLost : notConnected);
        }

        if (streaming && rate > 0)
        {
            const auto drops = ring.getDropped();
            const auto backlog = std::min<std::uint64_t> (ring.getWritten() - ring.getRead(), streamTapFrames);
            // At 48000 more than 4000 waiting frames, about 83 ms, are skipped to limit the delay.
            // With no earlier drop count to compare, only the backlog decides.
            if ((lastDropCount.has_value() && *lastDropCount != drops) || backlog > rate / 12)
                skipToNewest();
            lastDropCount = drops;

            // 480 frames at 48000, or as many as a slot holds. A rate below 100 gives 0 and sends
            // nothing.
            const auto count = (int)std::min<std::uint32_t> (rate / 100, (std::uint32_t)slotFrames);
            for (int slot = 0; slot < 16 && count > 0; ++slot)
            {
                const auto waiting = std::min<std::uint64_t> (ring.getWritten() - ring.getRead(), streamTapFrames);
                if (waiting < (std::uint64_t)count)
                    break;
                if ((tap.getState() >> 1) != lastGeneration)
                {
                    skipToNewest();
                    break;
                }

                const auto copied = tap.read (frames, count);
                if (copied <= 0)
                    break;

                // The anchor estimates the capture time of the oldest waiting frame: with 960
                // waiting at 48000 it lies 20 ms before now. It then advances by the frames read,
                // which keeps the stamps even, and is set anew when it lags now by over 50 ms or
                // leads it by over 20 ms.
                if (anchor == 0 || now > anchor + 50000000ull || anchor > now + 20000000ull)
                    anchor = now - std::min<std::uint64_t> (waiting * 1000000000ull / rate, 150000000ull);
                const auto timestamp = anchor;
                anchor += (std::uint64_t)copied * 1000000000ull / rate;

                // Read again because the tap may have stopped or restarted during the copy; such
                // frames are not sent.
                const auto current = tap.getState();
                if ((current & 1) == 0 || (current >> 1) != lastGeneration)
                    break;

                const auto written = section.load (writeSequenceOffset);
                if ((std::int64_t) (written - section.load (readSequenceOffset)) >= slotCount)
                {
                    // The frames already read are lost, so the next slot needs a fresh time.
                    section.increment (dropCounterOffset);
                    anchor = 0;
                    break;
                }

                section.writeSlot (written, section.load (generationOffset), timestamp, rate, frames, (std::uint32_t)copied);
                // The sequence moves on only after the slot is filled, so a consumer that goes by
                // it is not pointed to an unfinished slot.
                section.store (writeSequenceOffset, written + 1);
                section.signalData();
            }
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }

    tap.detach();
    if (section.isOpen())
    {
        section.store (streamingOffset, 0);
        section.increment (generationOffset);
        section.store (producerHeartbeatOffset, 0);
        section.signalData();
    }
    section.close();
}
} // namespace rvl
