/*
 * Checks the atomic word that carries a gain and its mute flag together, and the thread flag that
 * decides whether allocations and frees are counted. Writers of gain and mute share one word, so
 * each must leave the other's part alone.
 */
#include "dsp/GainWord.h"
#include "dsp/RealtimeThread.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
using namespace rvl;

TEST (GainWord, storeGainClampsAndKeepsTheMuteFlag)
{
    struct Case
    {
        const char* name;
        float in;
        float expected;
    };
    constexpr Case cases[] = {
        { "above one clamps to one", 1.5f, 1.0f },
        { "below zero clamps to zero", -0.25f, 0.0f },
        { "in range is kept", 0.375f, 0.375f },
    };
    for (const auto& c : cases)
    {
        GainWord word { 0 };
        // Muted first, so the store has to preserve the flag.
        setGainMuted (word, true);
        storeGain (word, c.in);
        const auto w = word.load();
        EXPECT_EQ (gainOf (w), c.expected) << c.name;
        EXPECT_TRUE (isGainMuted (w)) << c.name;
        EXPECT_EQ (w >> 33, 0u) << c.name;
        // gainOf still returns the stored gain while muted; only the effective gain drops to 0.
        EXPECT_EQ (effectiveGain (w), 0.0f) << c.name;
    }
}

TEST (GainWord, nonFiniteGainLeavesTheWordUnchanged)
{
    GainWord word { makeGainWord (0.5f) | gainWordMuteBit };
    const auto before = word.load();
    storeGain (word, std::numeric_limits<float>::quiet_NaN());
    storeGain (word, std::numeric_limits<float>::infinity());
    EXPECT_EQ (word.load(), before);

    // A word made from a non-finite gain is silence, never NaN bits that a reader multiplies by.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (makeGainWord (bad), 0u) << bad;
        EXPECT_EQ (effectiveGain (makeGainWord (bad)), 0.0f) << bad;
    }
}

TEST (GainWord, storeGainClearsStrayUpperBits)
{
    // Sets bits 33 to 63 and leaves the mute bit clear, so the result must equal a freshly made
    // word.
    GainWord word { 0xffff'fffe'0000'0000ull };
    storeGain (word, 0.5f);
    EXPECT_EQ (word.load(), makeGainWord (0.5f));
}

// A plain load followed by a store could overwrite the other thread's change; both updates have to
// be atomic on the whole word.
TEST (GainWord, muteAndGainWrittenFromTwoThreadsAreBothKept)
{
    GainWord word { makeGainWord (0.0f) };
    std::thread gains ([&]
                       {
                           for (int i = 0; i < 20000; ++i)
                               storeGain (word, (float)(i % 100) / 100.0f);
                           storeGain (word, 0.25f);
                       });
    for (int i = 0; i < 20000; ++i)
        setGainMuted (word, i % 2 == 0);
    // Each thread ends with a known write, so the final word is the same however the loops
    // interleave.
    setGainMuted (word, true);
    gains.join();
    EXPECT_TRUE (isGainMuted (word.load()));
    EXPECT_EQ (gainOf (word.load()), 0.25f);
}

TEST (AudioThreadScope, setsTheFlagAndRestoresItWhenNested)
{
    EXPECT_FALSE (onAudioThread);
    {
        AudioThreadScope outer;
        EXPECT_TRUE (onAudioThread);
        {
            AudioThreadScope inner;
            EXPECT_TRUE (onAudioThread);
        }
        // Leaving the inner scope must restore the earlier value, not simply clear the flag.
        EXPECT_TRUE (onAudioThread);
    }
    EXPECT_FALSE (onAudioThread);
}

TEST (AudioThreadScope, countsRealtimeWorkOnlyOnTheAudioThread)
{
    // The counters are global, so the test compares against their starting values.
    const auto allocations = realtimeAllocationCount.load();
    const auto frees = realtimeFreeCount.load();
    noteRealtimeAllocation();
    noteRealtimeFree();
    EXPECT_EQ (realtimeAllocationCount.load(), allocations);
    {
        AudioThreadScope scope;
        noteRealtimeAllocation();
        noteRealtimeFree();
    }
    EXPECT_EQ (realtimeAllocationCount.load(), allocations + 1);
    EXPECT_EQ (realtimeFreeCount.load(), frees + 1);
}
} // namespace
