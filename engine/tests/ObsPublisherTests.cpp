/*
 * Runs an ObsAudioPublisher against a test consumer that maps the same shared memory section and
 * reads its header words by offset. A Feeder thread plays the audio callback by pushing frames
 * into the tap; the publisher moves them into slots while the consumer's heartbeat is live. As the
 * tests use them, 0x40 is the write sequence, 0x80 the consumer's read sequence, 0xA0 the
 * generation, 0xA8 the streaming flag and 0xD0 the drop count. Statuses run from 0 without a
 * consumer through 1 connected, 2 receiving, 3 heartbeat out of range and 4 incompatible to 5
 * section in use. A test calls start() first, then beats the consumer, usually inside its polling
 * loops.
 */
#include "engine/ObsPublisher.h"
#include "io/ObsBridgeSection.h"

#include "tests/support/ObsConsumer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace rvl
{
namespace
{
using Clock = std::chrono::steady_clock;

// Polls every 2 ms and returns as soon as the predicate holds. The predicate may have side
// effects, which the tests use to keep the heartbeat fresh while they wait.
template <typename Predicate>
bool waitFor (Predicate p, int timeoutMs = 3000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (Clock::now() < deadline)
    {
        if (p())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // One last try after the deadline, so a thread that was descheduled past it does not report a
    // timeout for a condition that has since come true.
    return p();
}

/** The audio side of the tap: pushes a ramp at the given rate in 5 ms pieces. */
class Feeder
{
public:
    Feeder (StreamTapRing& t, int r)
        : tap (t)
        , rate (r)
    {
        // Started in the constructor body, when the tap reference, the rate and the stop flag that
        // the thread reads are already initialised.
        thread = std::thread ([this]
                              {
                                  auto next = Clock::now();
                                  while (! stop.load())
                                  {
                                      // 5 ms is 1/200 of a second: 240 frames at 48 kHz, 480 at 96
                                      // kHz. The values are constant, so a slot's first sample can
                                      // be checked without knowing where in the stream it was cut.
                                      for (int i = 0; i < rate / 200; ++i)
                                          tap.pushFrame ({ 0.25f, -0.25f });
                                      // Advancing an absolute time keeps the average rate right:
                                      // after a late wake-up the next pieces follow without a
                                      // pause until the feeder has caught up.
                                      next += std::chrono::milliseconds (5);
                                      std::this_thread::sleep_until (next);
                                  }
                              });
    }
    ~Feeder()
    {
        // The flag must be set before the join, or the loop would never end. A Feeder declared in
        // a test body is gone before the fixture's tap.
        stop.store (true);
        thread.join();
    }

private:
    StreamTapRing& tap;
    int rate;
    std::atomic<bool> stop { false };
    std::thread thread;
};

struct PublisherTest : ::testing::Test
{
    // A random suffix gives each test a section name of its own, so runs side by side do not meet
    // in one section.
    std::string suffix = ".test.p" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();
    // The tap and the rate are declared before the publisher that is handed both, so they outlive
    // it.
    StreamTapRing tap;
    std::atomic<std::uint32_t> rate { 48000 };
    std::unique_ptr<ObsAudioPublisher> publisher;
    test::ObsConsumer consumer;

    void start()
    {
        tap.activate (tap.getState());
        publisher = std::make_unique<ObsAudioPublisher> (tap, &rate, suffix);
        // A non-zero word 0x88 tells that the publisher has opened the section, so header words
        // read after start() belong to a running publisher.
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return consumer.open (suffix) && consumer.word (0x88) != 0;
                              }));
    }

    void TearDown() override
    {
        // The publisher goes first, so that the name is removed when it no longer uses the
        // section.
        publisher.reset();
        platform::SharedMemorySection::unlink (test::ObsConsumer::sectionName (suffix));
    }
};
} // namespace

TEST_F (PublisherTest, withoutAConsumerNothingIsDeliveredAndTheStatusIsNotConnected)
{
    start();
    Feeder feeder (tap, 48000);
    // Time for about twelve pieces from the feeder, so the zeros below are not merely a matter of
    // reading too early.
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    EXPECT_EQ (publisher->getStatus(), 0);
    EXPECT_EQ (tap.getFill(), 0u); // the callback writes nothing while nobody streams
    EXPECT_EQ (consumer.word (0x40), 0u);
    EXPECT_EQ (consumer.word (0xA8), 0u);
}

TEST_F (PublisherTest, aLiveConsumerReceives10MsSlotsWithContinuousTimestamps)
{
    start();
    Feeder feeder (tap, 48000);
    consumer.beat();
    ASSERT_TRUE (waitFor ([&]
                          {
                              return publisher->getStatus() == 2;
                          }));
    EXPECT_EQ (consumer.word (0xA8), 1u);

    // 45 slots, however long a loaded machine takes to feed them (600 ms when quiet).
    std::uint64_t read = consumer.word (0x40), slots = 0, breaks = 0, lastTime = 0, lastGeneration = 0;
    const auto until = Clock::now() + std::chrono::seconds (20);
    while (slots < 45 && Clock::now() < until)
    {
        consumer.beat();
        const auto written = consumer.word (0x40);
        for (; read < written; ++read)
        {
            const auto s = consumer.slot (read);
            EXPECT_EQ (s.frames, 480u);
            EXPECT_EQ (s.rate, 48000u);
            EXPECT_FLOAT_EQ (s.firstLeft, 0.25f);
            // A slot of 480 frames at 48 kHz lasts 10 ms, so the next timestamp must be exactly
            // 10000000 ns later and the generation the same. The first slot has nothing to be
            // compared with.
            if (slots > 0 && (s.generation != lastGeneration || s.timestamp != lastTime + 10000000ull))
                ++breaks;
            lastGeneration = s.generation;
            lastTime = s.timestamp;
            ++slots;
        }
        // Hands the slots back once they have been read; without this the producer would stop
        // after 32 unread slots and count drops.
        consumer.setWord (0x80, read);
        std::this_thread::sleep_for (std::chrono::milliseconds (4));
    }
    EXPECT_GE (slots, 45u);
    EXPECT_LE (breaks, 1u);
    EXPECT_EQ (consumer.word (0xD0), 0u);
}

TEST_F (PublisherTest, heartbeatsTooFarAheadOrBehindCountAsNoConsumer)
{
    start();
    struct Case
    {
        const char* name;
        std::int64_t offsetNs;
        int expected;
    };
    const Case cases[] = {
        { "10 ms ahead is live", 10000000, 1 },
        // Well past the 20 ms limit: on a loaded machine the producer may read a beat late.
        { "80 ms ahead is not live", 80000000, 3 },
        { "2 s behind is not live", -2000000000LL, 3 },
    };
    for (const auto& c : cases)
    {
        // Without a running tap, a live consumer is "connected" but not receiving.
        tap.markStopped();
        const auto deadline = Clock::now() + std::chrono::milliseconds (100);
        // 100 ms of beats at the same offset lets the status settle on this case instead of the
        // one before.
        while (Clock::now() < deadline)
        {
            consumer.beat (c.offsetNs);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        EXPECT_EQ (publisher->getStatus(), c.expected) << c.name;
    }
}

TEST_F (PublisherTest, anIncompatibleConsumerGetsNoAudio)
{
    start();
    Feeder feeder (tap, 48000);
    // The second argument turns this into a consumer the publisher refuses: status 4, however
    // fresh the beat is.
    consumer.beat (0, 2);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return publisher->getStatus() == 4;
                          }));
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (consumer.word (0xA8), 0u);
    EXPECT_EQ (consumer.word (0x40), 0u);
}

TEST_F (PublisherTest, aStalledConsumerMakesTheProducerCountDropsInsteadOfOverwriting)
{
    start();
    Feeder feeder (tap, 48000);
    consumer.beat();
    ASSERT_TRUE (waitFor ([&]
                          {
                              // The beat goes on but the read sequence is left alone: the consumer
                              // is alive, just not reading.
                              consumer.beat();
                              return consumer.word (0x40) >= 32;
                          },
                          3000));
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              return consumer.word (0xD0) >= 3;
                          },
                          3000));
    EXPECT_EQ (consumer.word (0x40), 32u); // read sequence is 0: nothing beyond 32 slots
}

TEST_F (PublisherTest, at96kHzASlotCarriesTheMaximumOf512Frames)
{
    // Set before start(), so the publisher sees the rate from its first slot on.
    rate = 96000;
    start();
    Feeder feeder (tap, 96000);
    consumer.beat();
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              return consumer.word (0x40) >= 3;
                          }));
    // 10 ms at 96 kHz would be 960 frames; the cap of 512 makes a slot about 5.33 ms long.
    EXPECT_EQ (consumer.slot (1).frames, 512u);
    EXPECT_EQ (consumer.slot (1).rate, 96000u);
    EXPECT_EQ (consumer.word (0xB0), 96000u);
}

TEST_F (PublisherTest, aRestartOfTheTapBumpsTheGenerationBeforeTheNextSlot)
{
    start();
    Feeder feeder (tap, 48000);
    consumer.beat();
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              return consumer.word (0x40) >= 2;
                          }));
    const auto before = consumer.word (0xA0);
    tap.markStopped();
    tap.activate (tap.getState());
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              // Keeps the ring empty by declaring everything read, so that the
                              // wait cannot stall on 32 unread slots.
                              consumer.setWord (0x80, consumer.word (0x40));
                              return consumer.word (0xA0) > before;
                          }));
    const auto written = consumer.word (0x40);
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              consumer.setWord (0x80, consumer.word (0x40));
                              // Sequences count slots written, so the slot with index written + 1
                              // exists once the count is above written + 1.
                              return consumer.word (0x40) > written + 1;
                          }));
    EXPECT_GT (consumer.slot (written + 1).generation, before);
}

TEST_F (PublisherTest, stoppingLeavesTheHeaderStoppedWithANewGeneration)
{
    start();
    consumer.beat();
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              // No feeder runs here: an active tap and a live beat are enough for
                              // status 2, even without frames.
                              return publisher->getStatus() == 2;
                          }));
    const auto generation = consumer.word (0xA0);
    publisher.reset();
    // The consumer still has the section mapped, so it can read what the publisher left behind.
    EXPECT_EQ (consumer.word (0x88), 0u);
    EXPECT_EQ (consumer.word (0xA8), 0u);
    EXPECT_EQ (consumer.word (0xA0), generation + 1);
}
} // namespace rvl

namespace rvl
{
TEST_F (PublisherTest, aReadSequenceAheadOfTheWriterIsASignedDifferenceNotAFullRing)
{
    // An unsigned difference would read a consumer that is ahead as 2^64 - n unread slots.
    start();
    Feeder feeder (tap, 48000);
    consumer.beat();
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              return consumer.word (0x40) >= 1;
                          }));
    const auto written = consumer.word (0x40);
    // The difference is now about -1000. Taken as signed it is below the 32-slot limit, so writing
    // goes on and no drop is counted.
    consumer.setWord (0x80, written + 1000);
    ASSERT_TRUE (waitFor ([&]
                          {
                              consumer.beat();
                              return consumer.word (0x40) >= written + 5;
                          }));
    EXPECT_EQ (consumer.word (0xD0), 0u);
}
} // namespace rvl

namespace rvl
{
TEST_F (PublisherTest, aSecondPublisherOfTheSectionSaysItIsInUseAndTakesOverOnceTheFirstHasGone)
{
    start();
    const auto session = consumer.word (0x98);
    StreamTapRing otherTap;
    otherTap.activate (otherTap.getState());
    // Shares the suffix, and so the section, but has a tap of its own.
    ObsAudioPublisher second (otherTap, &rate, suffix);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return second.getStatus() == 5;
                          }));
    EXPECT_STREQ (obsBridgeStatusText (second.getStatus()), "One Ravelinthorpe source is already in use");
    EXPECT_EQ (consumer.word (0x98), session) << "the section is still the first one's";

    publisher.reset();
    ASSERT_TRUE (waitFor ([&]
                          {
                              return second.getStatus() != 5;
                          }));
    // Nobody has sent a beat in this test, so the new owner reports 0.
    EXPECT_EQ (second.getStatus(), 0);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return consumer.word (0x98) != session;
                          }))
        << "the second opened the section";
}
} // namespace rvl
