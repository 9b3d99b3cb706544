/*
 * Pins the bit layout of the engine's status word, the tick conversion of the performance clock
 * and the counting of deletions on the audio thread.
 */
#include "dsp/PerformanceClock.h"
#include "dsp/RealtimeDelete.h"
#include "engine/EngineStatusWord.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace rvl;

// The low four bits hold flags and the epoch counts above them in steps of 0x10. From 1, a stop
// gives 0x10 + 0x3 = 0x13; clearing the holds leaves 0x10; user mute adds 0x4, and the next stop
// gives 0x20 + 0x4 + 0x3 = 0x27.
TEST (EngineStatusWord, stopMarkingAdvancesTheEpochAndSetsHoldAndStopped)
{
    EngineStatusWord word { 1 };
    markStatusStopped (word);
    EXPECT_EQ (word.load(), statusAfterConstruction);
    EXPECT_EQ (word.load(), 0x13u);

    ASSERT_TRUE (clearStatusHolds (word, 0x13));
    EXPECT_EQ (word.load(), 0x10u);
    setStatusUserMuted (word);
    markStatusStopped (word);
    EXPECT_EQ (word.load(), 0x27u) << "epoch 2, user mute kept, hold and stopped set";
    EXPECT_EQ (statusEpochOf (word.load()), 0x20u);
}

// The caller passes the word it last saw. The fault adds 0x8, turning 0x15 into 0x1d, so the clear
// is refused and the new fault is not lost.
TEST (EngineStatusWord, clearingFailsWhenABitWasSetMeanwhile)
{
    EngineStatusWord word { 0x15 };
    const auto seen = word.load();
    setStatusFault (word);
    EXPECT_FALSE (clearStatusHolds (word, seen));
    EXPECT_EQ (word.load(), 0x1du);
}

TEST (PerformanceClock, conversionDoesNotOverflowForLargeCounts)
{
    // 10 MHz counter after about 58 years: ticks x 1e9 alone would overflow 64 bits.
    constexpr std::uint64_t frequency = 10000000;
    // The result, about 1.8e18, still fits into 64 bits.
    constexpr std::uint64_t ticks = 18446744073709ull * 1000;
    EXPECT_EQ (counterTicksToNanoseconds (ticks, frequency), ticks * 100);
    EXPECT_EQ (counterTicksToNanoseconds (3, 3000000), 1000u);
    // A frequency of zero gives 0 instead of a division by zero.
    EXPECT_EQ (counterTicksToNanoseconds (5, 0), 0u);

    const auto a = getPerformanceCounterNanoseconds();
    const auto b = getPerformanceCounterNanoseconds();
    EXPECT_LE (a, b);
}

struct Dsp
{
    int value = 0;
};

TEST (RealtimeDelete, onlyDestructionsOnTheAudioThreadAreCounted)
{
    // The count runs on for the whole process, so the test compares with its starting value.
    const auto before = realtimeDestructionCount();
    std::thread other ([]
                       {
                           RealtimeSafePtr<Dsp> p (new Dsp());
                       });
    other.join();
    {
        RealtimeSafePtr<Dsp> empty;
    }
    EXPECT_EQ (realtimeDestructionCount(), before);

    {
        AudioThreadScope scope;
        RealtimeSafePtr<Dsp> p (new Dsp());
        // The reset destroys the object; the pointer is empty when it goes out of scope and adds
        // nothing, hence exactly one.
        p.reset();
    }
    EXPECT_EQ (realtimeDestructionCount(), before + 1);
}
} // namespace
