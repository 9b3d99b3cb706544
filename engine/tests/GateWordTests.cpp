/*
 * Tests the gate that keeps audio passes and changes apart. One word holds a closed bit and the
 * number of passes inside: a pass enters only while the bit is clear, and a writer sets the bit
 * and then waits for the number to reach zero. GatePass and GateClosure do this by scope, and
 * LaneGateEntry does it for several lanes at once.
 */
#include "dsp/GateWord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace
{
using namespace rvl;
using Clock = std::chrono::steady_clock;

// Closing keeps the count: with two passes inside, the word is the closed bit plus 2, and both can
// still leave. Drained and closed are separate questions, and a change needs both to be true.
TEST (GateWord, aClosedGateRefusesAPassAndLeavesTheCountUnchanged)
{
    GateWord gate { gateClosedBit };
    EXPECT_FALSE (tryEnterGate (gate));
    EXPECT_EQ (gate.load(), gateClosedBit);

    openGate (gate);
    EXPECT_TRUE (tryEnterGate (gate));
    EXPECT_TRUE (tryEnterGate (gate));
    EXPECT_EQ (gate.load(), 2u);

    closeGate (gate);
    EXPECT_EQ (gate.load(), gateClosedBit | 2u);
    leaveGate (gate);
    leaveGate (gate);
    EXPECT_TRUE (isGateDrained (gate.load()));
    EXPECT_TRUE (isGateClosed (gate.load()));
}

// Unwinding runs the pass's destructor, which takes the count from 1 back to 0. A pass left behind
// by an exception would make later closures time out.
TEST (GateWord, aPassLeavesTheGateWhenTheStageThrows)
{
    GateWord gate { 0 };
    try
    {
        GatePass pass (gate);
        ASSERT_TRUE (pass.entered());
        EXPECT_EQ (gate.load(), 1u);
        throw std::runtime_error ("stage failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ (gate.load(), 0u);
}

TEST (GateWord, closureWaitsForAPassOnAnotherThreadToLeave)
{
    GateWord gate { 0 };
    std::atomic<bool> inside { false }, leaving { false };
    std::thread audio ([&]
                       {
                           GatePass pass (gate);
                           inside = true;
                           std::this_thread::sleep_for (std::chrono::milliseconds (30));
                           leaving = true; // the pass leaves right after
                       });
    // The closure must start with the pass already inside, or it would find an empty gate and
    // prove nothing.
    while (! inside)
        std::this_thread::yield();

    {
        GateClosure closure (gate);
        EXPECT_TRUE (closure.drained());
        // Judged by the pass itself, not by a time this thread may have slept through.
        EXPECT_TRUE (leaving.load()) << "the closure returned while the pass was still inside";
        EXPECT_EQ (gate.load(), gateClosedBit);
        EXPECT_FALSE (tryEnterGate (gate));
    }
    // The end of the closure's scope has opened the gate again.
    EXPECT_EQ (gate.load(), 0u);
    audio.join();
}

TEST (GateWord, aPassThatNeverLeavesRefusesTheChangeAfterAboutOneHundredMilliseconds)
{
    GateWord gate { 0 };
    ASSERT_TRUE (tryEnterGate (gate)); // a stuck pass

    const auto start = Clock::now();
    GateClosure closure (gate);
    const auto waited = Clock::now() - start;

    EXPECT_FALSE (closure.drained());
    EXPECT_GE (waited, std::chrono::milliseconds (100));
    // The upper limit is generous, to allow for a loaded machine.
    EXPECT_LT (waited, std::chrono::milliseconds (400));
    EXPECT_EQ (gate.load(), 1u) << "the gate is open again after the refusal";
    leaveGate (gate);
}

// The bit was set before this closure came, so neither its timeout after 5 ms nor its destructor
// may clear it. In the test above, the closure had set the bit itself and did clear it.
TEST (GateWord, aTimedOutWriterDoesNotReopenAGateSomeoneElseClosed)
{
    GateWord gate { 0 };
    ASSERT_TRUE (tryEnterGate (gate));
    closeGate (gate); // another writer holds it closed
    {
        GateClosure late (gate, 5);
        EXPECT_FALSE (late.drained());
    }
    EXPECT_TRUE (isGateClosed (gate.load()));
    leaveGate (gate);
}

// Each side checks for the other: the audio thread looks at changing while inside a pass, and the
// writer looks at usersInside once the gate has drained.
TEST (GateWord, manyPassesAndAWriterNeverOverlap)
{
    GateWord gate { 0 };
    std::atomic<int> usersInside { 0 };
    std::atomic<bool> changing { false };
    std::atomic<bool> overlap { false };
    std::atomic<bool> stop { false };

    std::thread audio ([&]
                       {
                           while (! stop)
                           {
                               GatePass pass (gate);
                               if (! pass)
                                   continue;
                               if (changing)
                                   overlap = true;
                               usersInside.fetch_add (1);
                               usersInside.fetch_sub (1);
                           }
                       });

    int changes = 0;
    for (int i = 0; i < 200; ++i)
    {
        GateClosure closure (gate);
        if (! closure.drained())
            continue;
        changing = true;
        if (usersInside.load() != 0)
            overlap = true;
        // Must come before the closure's scope ends. Once the gate is open, a new pass could see
        // the flag still set and report an overlap that never happened.
        changing = false;
        ++changes;
    }
    stop = true;
    audio.join();

    EXPECT_FALSE (overlap.load());
    EXPECT_EQ (changes, 200);
    EXPECT_EQ (gate.load(), 0u);
}
} // namespace

#include "engine/LaneGateEntry.h"

namespace
{
// The entry remembers which lanes let it in, and an index past the last lane counts as not
// entered. Lane 1 is opened in the meantime, yet its count must stay 0: leaving it would take away
// a pass that was never added.
TEST (LaneGateEntry, leavesExactlyTheLanesItEntered)
{
    std::array<rvl::GateWord, 4> gates {};
    gates[1].store (rvl::gateClosedBit);
    gates[3].store (rvl::gateClosedBit);
    {
        rvl::LaneGateEntry entry (gates);
        EXPECT_TRUE (entry.entered (0));
        EXPECT_FALSE (entry.entered (1));
        EXPECT_TRUE (entry.entered (2));
        EXPECT_FALSE (entry.entered (3));
        EXPECT_FALSE (entry.entered (4));

        // Opening a lane while the pass runs must not make the exit leave it.
        rvl::openGate (gates[1]);
        EXPECT_EQ (gates[0].load(), 1u);
        EXPECT_EQ (gates[1].load(), 0u);
    }
    EXPECT_EQ (gates[0].load(), 0u);
    EXPECT_EQ (gates[1].load(), 0u);
    EXPECT_EQ (gates[2].load(), 0u);
    EXPECT_EQ (gates[3].load(), rvl::gateClosedBit);
}
} // namespace
