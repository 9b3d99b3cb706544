/*
 * Checks the ring that carries stereo frames from one thread to another, the taps that feed such a
 * ring, and the live-stream tap that adds starting and stopping to it. Frames carry their own
 * number or generation as sample values, so lost, repeated, reordered or stale frames can be told
 * from the data alone. The ring is tested on one thread first and then with a producer racing a
 * slower consumer. The tap tests show that frames enter only while a consumer is attached, and the
 * live tap ends with a reader racing 500 stops and restarts.
 */
#include "dsp/FrameTap.h"
#include "dsp/StereoFrameRing.h"
#include "engine/StreamTapRing.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace rvl;

// Left and right hold k and minus k, so a frame put together from two others would show. A float
// holds whole numbers exactly up to 16777216, far above the 400000 used here.
StereoFrame numbered (std::uint64_t k) { return { (float)k, -(float)k }; }

TEST (StereoFrameRing, aFullRingRefusesTheNextFrameCountsOneDropAndKeepsItsOrder)
{
    auto ring = makeStereoFrameRing<streamTapFrames>();
    ASSERT_NE (ring, nullptr);
    for (std::uint64_t k = 0; k < streamTapFrames; ++k)
        ASSERT_TRUE (ring->push (numbered (k)));
    // A refused push must not touch what is stored: the loop below still has to find frame 0 first
    // and each later one in its place.
    EXPECT_FALSE (ring->push (numbered (999999)));
    EXPECT_EQ (ring->getDropped(), 1u);
    EXPECT_EQ (ring->available(), streamTapFrames);

    StereoFrame f;
    for (std::uint64_t k = 0; k < streamTapFrames; ++k)
    {
        ASSERT_TRUE (ring->pop (f));
        ASSERT_EQ (f.left, (float)k);
        ASSERT_EQ (f.right, -(float)k);
    }
    EXPECT_FALSE (ring->pop (f));
}

TEST (StereoFrameRing, skipToNeverMovesBackwardsOrPastTheWriter)
{
    StereoFrameRing<16> ring;
    for (int k = 0; k < 10; ++k)
        ring.push (numbered ((std::uint64_t)k));
    ring.skipTo (4);
    EXPECT_EQ (ring.getRead(), 4u);
    // The read position is already 4, so a target behind it is ignored instead of replaying frames
    // 2 and 3.
    ring.skipTo (2);
    EXPECT_EQ (ring.getRead(), 4u);
    // Only ten frames were written, so a target of 100 is held at the write position 10, which
    // leaves the ring empty.
    ring.skipTo (100);
    EXPECT_EQ (ring.getRead(), 10u);
    EXPECT_EQ (ring.pop (nullptr, 4), 0u);
}

// A producer thread and a consumer thread that is sometimes slower: every frame that is
// not dropped arrives exactly once and in order, and the gaps add up to the drop count.
TEST (StereoFrameRing, overflowUnderTwoThreadsLosesOnlyTheCountedFrames)
{
    auto ring = makeStereoFrameRing<1024>();
    constexpr std::uint64_t total = 400000;
    std::atomic<bool> done { false };
    std::uint64_t producerAllocations = 0;

    std::thread producer ([&]
                          {
                              rvl::test::AllocationScope scope;
                              // Numbering starts at 1 so that last = 0 can mean nothing received
                              // yet; a first frame of 1 then gives a gap of 1 - 0 - 1 = 0.
                              for (std::uint64_t k = 1; k <= total; ++k)
                                  ring->push (numbered (k));
                              producerAllocations = scope.allocations();
                              done = true;
                          });

    std::uint64_t received = 0, gaps = 0, last = 0;
    bool ordered = true;
    StereoFrame block[64];
    int round = 0;
    for (;;)
    {
        // The flag has to be read before the pop. Once it reads true no push can follow, so an
        // empty pop proves the ring is drained. Read after the pop, it could hide frames pushed in
        // between.
        const bool finished = done.load();
        const auto n = ring->pop (block, 64);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto k = (std::uint64_t)block[i].left;
            if (k <= last || block[i].right != -block[i].left)
                ordered = false;
            // Counts the numbers skipped since the previous frame: after 10, a frame 14 adds 14 -
            // 10 - 1 = 3 for the lost 11, 12 and 13.
            gaps += k - last - 1;
            last = k;
            ++received;
        }
        if (n == 0 && finished)
            break;
        // A pause in one round of eight lets the producer overrun the 1024 slots; without drops
        // the sums below would prove little.
        if (++round % 8 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    producer.join();

    EXPECT_TRUE (ordered);
    EXPECT_GT (ring->getDropped(), 0u) << "the slow consumer should have forced drops";
    EXPECT_EQ (received + ring->getDropped(), total);
    // Drops after the last received frame leave no gap to see, so total - last adds them: with
    // last = 399990 that is ten more.
    EXPECT_EQ (gaps + (total - last), ring->getDropped());
    EXPECT_EQ (producerAllocations, 0u);
}

TEST (FrameTap, pushesWithoutAConsumerLeaveTheRingUntouchedAndCountNoDrops)
{
    RecorderTap tap;
    ASSERT_NE (tap.getRing(), nullptr);
    for (int i = 0; i < 1000; ++i)
        tap.pushFrame ({ 1.0f, 1.0f });
    // Nothing has attached yet, so the 1000 frames count neither as written nor as dropped.
    EXPECT_EQ (tap.getRing()->getWritten(), 0u);
    EXPECT_EQ (tap.getRing()->getDropped(), 0u);

    tap.attach();
    tap.pushFrame ({ 0.5f, 0.25f });
    EXPECT_EQ (tap.getRing()->available(), 1u);
}

TEST (FrameTap, eachRateChangeMovesTheEpochEvenForTheSameRate)
{
    CallFeedTap tap;
    EXPECT_EQ (tap.getSampleRate(), 48000);
    tap.setSampleRate (44100);
    tap.setSampleRate (44100);
    EXPECT_EQ (tap.getSampleRate(), 44100);
    // The second call sets the rate already in force and still counts, so the epoch shows a change
    // that the rate alone would not.
    EXPECT_EQ (tap.getFormatEpoch(), 2u);
}

TEST (FrameTap, aConsumerAttachingToBufferedFramesReceivesNoneOfThem)
{
    CallFeedTap tap;
    tap.attach();
    for (int i = 0; i < 100; ++i)
        tap.pushFrame ({ 1.0f, 1.0f });
    tap.detach();
    tap.attach();
    // The 100 frames were queued for the first consumer; the second attach has to start behind
    // them.
    EXPECT_EQ (tap.getRing()->available(), 0u);
}

struct LiveTap : ::testing::Test
{
    std::unique_ptr<StreamTapRing> tap = std::make_unique<StreamTapRing>();
    StereoFrame out[64];

    void SetUp() override
    {
        tap->attach();
        // Activation takes the state word seen earlier and fails if a stop has moved it since;
        // here nothing comes between.
        ASSERT_TRUE (tap->activate (tap->getState()));
        tap->resync();
    }
};

TEST_F (LiveTap, deliversFramesOnlyWhileActiveAndAttached)
{
    {
        rvl::test::AllocationScope scope;
        for (int i = 0; i < 10; ++i)
            tap->pushFrame ({ (float)i, 0.0f });
        EXPECT_EQ (scope.realtimeFaults(), 0u);
    }
    // Four of the ten frames are taken and six stay. Neither the null read nor the detached read
    // consumes any, which is why the fill is still 6 at the end.
    EXPECT_EQ (tap->read (out, 4), 4);
    EXPECT_EQ (out[0].left, 0.0f);
    EXPECT_EQ (tap->read (nullptr, 4), 0);

    tap->detach();
    EXPECT_EQ (tap->read (out, 64), 0);
    tap->pushFrame ({ 1.0f, 1.0f });
    EXPECT_EQ (tap->getFill(), 6u) << "a detached consumer gets nothing queued";
}

TEST_F (LiveTap, framesBufferedBeforeAStopAreNeverDelivered)
{
    for (int i = 0; i < 10; ++i)
        tap->pushFrame ({ 1.0f, 1.0f });
    // Taken before the stop, this word is stale by the time it is handed to activate.
    const auto atStart = tap->getState();
    tap->markStopped();
    EXPECT_FALSE (tap->activate (atStart)) << "a stop during the start makes the start fail";
    EXPECT_EQ (tap->read (out, 64), 0);
    EXPECT_EQ (tap->getFill(), 0u) << "the next read skipped the old stream";

    ASSERT_TRUE (tap->activate (tap->getState()));
    tap->pushFrame ({ 2.0f, 2.0f });
    ASSERT_EQ (tap->read (out, 64), 1);
    EXPECT_EQ (out[0].left, 2.0f);
}

// Frames carry the generation they were pushed in; a reader racing stops and restarts
// must only ever return frames of the generation it is synchronised to.
TEST_F (LiveTap, aReaderRacingStopsNeverReturnsFramesOfAStoppedStream)
{
    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           for (int cycle = 0; cycle < 500; ++cycle)
                           {
                               const auto s = tap->getState();
                               tap->activate (s);
                               // Dropping the lowest bit of the state word leaves the generation,
                               // which the samples then carry to the reader.
                               const auto generation = (float)(tap->getState() >> 1);
                               for (int i = 0; i < 50; ++i)
                               {
                                   tap->pushFrame ({ generation, generation });
                                   if (i % 10 == 0)
                                       std::this_thread::sleep_for (std::chrono::microseconds (5));
                               }
                               tap->markStopped();
                           }
                           stop = true;
                       });

    int wrong = 0, delivered = 0;
    while (! stop)
    {
        // Every frame of one read belongs to one generation, not older than the one
        // current before the read began and not newer than the one after it.
        const auto before = (float)(tap->getState() >> 1);
        const auto n = tap->read (out, 64);
        const auto after = (float)(tap->getState() >> 1);
        for (int i = 0; i < n; ++i)
            if (out[i].left != out[0].left || out[i].left < before || out[i].left > after)
                ++wrong;
        delivered += n;
    }
    audio.join();
    EXPECT_EQ (wrong, 0);
    // Guards against a pass in which the reader never saw a frame at all.
    EXPECT_GT (delivered, 0);
}
} // namespace
