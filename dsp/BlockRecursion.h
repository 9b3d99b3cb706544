#pragma once

#include "dsp/FloatLanes.h"

namespace rvl
{
/** A linear recursion of up to four memories, one input and one or two outputs, stepped
    eight samples at a time in float. Over a block, the eight outputs and the memories after
    it are fixed linear functions of the memories before it and the block's eight inputs;
    design() finds those functions by running the recursion itself on unit memories and unit
    inputs. A block is then a few dozen multiply-adds across eight lanes, the inputs' part of
    them free of any wait on the block before, so a run goes at the processor's throughput
    instead of waiting on each sample's step. Valid while the recursion's coefficients hold;
    the outputs differ from the recursion's by float rounding. [audio thread], except
    design. */
template <int outputs>
struct BlockRecursion8
{
    static_assert (outputs == 1 || outputs == 2);
    static constexpr int length = 8;
    static constexpr int memories = 4;

    /** step (double* memories, double input, double* outputs) runs the recursion one sample. */
    template <typename Step>
    void design (Step&& step) noexcept
    {
        for (int i = 0; i < memories + length; ++i)
        {
            double m[memories] {};
            if (i < memories)
                m[i] = 1.0;
            for (int n = 0; n < length; ++n)
            {
                double y[outputs] {};
                step (m, n == i - memories ? 1.0 : 0.0, y);
                for (int o = 0; o < outputs; ++o)
                    (i < memories ? fromMemory[o][i] : fromInput[o][i - memories])[n] = (float)y[o];
            }
            for (int k = 0; k < memories; ++k)
                (i < memories ? memoryFromMemory[i] : memoryFromInput[i - memories])[k] = (float)m[k];
        }
    }

    /** blocks x 8 samples of x into y[0] (and y[1]), from and back into the memories, of
        which the recursion uses the first used. */
    template <int used = memories>
    [[gnu::always_inline]] void run (Float4& m, const float* x, float* const* y, int blocks) const noexcept
    {
        static_assert (used >= 1 && used <= memories);
        for (int b = 0; b < blocks; ++b)
        {
            const float* in = x + length * b;
            // The inputs' part first: it does not wait on the block before.
            Float4 next = load4 (memoryFromInput[0]) * in[0];
            Float8 out[outputs];
            for (int o = 0; o < outputs; ++o)
                out[o] = load8 (fromInput[o][0]) * in[0];
            for (int j = 1; j < length; ++j)
            {
                next += load4 (memoryFromInput[j]) * in[j];
                for (int o = 0; o < outputs; ++o)
                    out[o] += load8 (fromInput[o][j]) * in[j];
            }
            const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
            for (int o = 0; o < outputs; ++o)
            {
                Float8 fromFirst = load8 (fromMemory[o][0]) * m0;
                if constexpr (used > 1)
                    fromFirst += load8 (fromMemory[o][1]) * m1;
                if constexpr (used > 2)
                {
                    Float8 fromRest = load8 (fromMemory[o][2]) * m2;
                    if constexpr (used > 3)
                        fromRest += load8 (fromMemory[o][3]) * m3;
                    fromFirst += fromRest;
                }
                out[o] += fromFirst;
                storeFloat8 (y[o] + length * b, out[o]);
            }
            // Two short sums, so that the memories wait on two multiply-adds, not four.
            Float4 nextFirst = next + load4 (memoryFromMemory[0]) * m0;
            if constexpr (used > 1)
                nextFirst += load4 (memoryFromMemory[1]) * m1;
            if constexpr (used > 2)
            {
                Float4 nextRest = load4 (memoryFromMemory[2]) * m2;
                if constexpr (used > 3)
                    nextRest += load4 (memoryFromMemory[3]) * m3;
                nextFirst += nextRest;
            }
            m = nextFirst;
        }
    }

    /** The whole blocks of the first count samples of x into y[0] (and y[1]), from and back
        into the four memories; returns how many samples it ran, the rest being the caller's. */
    template <int used = memories>
    [[gnu::always_inline]] int runWhole (float* state, const float* x, float* const* y, int count) const noexcept
    {
        const int blocks = count / length;
        if (blocks > 0)
        {
            Float4 m;
            __builtin_memcpy (&m, state, sizeof (m));
            run<used> (m, x, y, blocks);
            __builtin_memcpy (state, &m, sizeof (m));
        }
        return blocks * length;
    }

    float fromInput[outputs][length][length]; // [output][input sample][output sample]
    float fromMemory[outputs][memories][length];
    float memoryFromInput[length][memories];
    float memoryFromMemory[memories][memories];

private:
    // Unaligned views of the tables' rows, read in place.
    using Row8 = float __attribute__ ((vector_size (32), aligned (4), may_alias));
    using Row4 = float __attribute__ ((vector_size (16), aligned (4), may_alias));
    static const Row8& load8 (const float* p) noexcept { return *reinterpret_cast<const Row8*> (p); }
    static const Row4& load4 (const float* p) noexcept { return *reinterpret_cast<const Row4*> (p); }
};
} // namespace rvl
