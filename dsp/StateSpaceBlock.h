#pragma once

#include "dsp/Biquad.h"
#include "dsp/FloatLanes.h"
#include "dsp/StateVariableSection.h"

namespace rvl
{
/** A two-state linear recursion, s' = A s + B x and y = C s + D x, stepped eight samples
    at a time: the eight outputs come from the state at the block's start and the eight
    inputs through matrices worked out once per design, and the state jumps eight samples
    in one step. Only that jump waits on the previous block, so a settled filter costs a
    few independent multiply-adds per sample instead of a chain of them. The outputs are
    what the per-sample recursion gives, to rounding in the last bits of a double.
    [audio thread] except design, which is pure arithmetic and may run there too. */
struct StateSpaceBlock
{
    static constexpr int length = 8;

    /** From the recursion's matrices (A row by row). */
    void design (double a11, double a12, double a21, double a22, double b1, double b2, double c1, double c2, double d) noexcept
    {
        // Impulse response h[0] = D, h[k] = C A^(k-1) B.
        double h[length] {};
        h[0] = d;
        double v1 = b1, v2 = b2;
        for (int k = 1; k < length; ++k)
        {
            h[k] = c1 * v1 + c2 * v2;
            const double n1 = a11 * v1 + a12 * v2;
            v2 = a21 * v1 + a22 * v2;
            v1 = n1;
        }
        // toeplitz[d + 3][i] = h[d + i], zero before the impulse.
        for (int dd = -3; dd <= 4; ++dd)
            for (int i = 0; i < 4; ++i)
                toeplitz[dd + 3][i] = dd + i >= 0 ? h[dd + i] : 0.0;

        // Rows of C A^i: what the start state gives output i.
        double r1 = c1, r2 = c2;
        for (int i = 0; i < length; ++i)
        {
            fromState1[i] = r1;
            fromState2[i] = r2;
            const double n1 = r1 * a11 + r2 * a21;
            r2 = r1 * a12 + r2 * a22;
            r1 = n1;
        }

        // Columns A^(7-j) B: what input j leaves in the state after the block.
        v1 = b1;
        v2 = b2;
        for (int j = length - 1; j >= 0; --j)
        {
            toState1[j] = v1;
            toState2[j] = v2;
            const double n1 = a11 * v1 + a12 * v2;
            v2 = a21 * v1 + a22 * v2;
            v1 = n1;
        }

        // A^8 by three squarings.
        double p11 = a11, p12 = a12, p21 = a21, p22 = a22;
        for (int s = 0; s < 3; ++s)
        {
            const double q11 = p11 * p11 + p12 * p21, q12 = p11 * p12 + p12 * p22;
            const double q21 = p21 * p11 + p22 * p21, q22 = p21 * p12 + p22 * p22;
            p11 = q11;
            p12 = q12;
            p21 = q21;
            p22 = q22;
        }
        jumpFrom1[0] = p11;
        jumpFrom1[1] = p21;
        jumpFrom2[0] = p12;
        jumpFrom2[1] = p22;
    }

    /** The trapezoidal state-variable section as such a recursion, state (z1, z2). */
    void design (const SvfCoefficients& c) noexcept
    {
        design (2.0 * c.a1 - 1.0, -2.0 * c.a2, 2.0 * c.a2, 1.0 - 2.0 * c.a3, 2.0 * c.a2, 2.0 * c.a3, c.m1 * c.a1 + c.m2 * c.a2,
                c.m2 * (1.0 - c.a3) - c.m1 * c.a2, c.m0 + c.m1 * c.a2 + c.m2 * c.a3);
    }

    /** The transposed direct form II biquad as such a recursion, state (s1, s2). */
    void design (const BiquadCoefficients& c) noexcept
    {
        design (-c.a1, 1.0, -c.a2, 0.0, c.b1 - c.a1 * c.b0, c.b2 - c.a2 * c.b0, 1.0, 0.0, c.b0);
    }

    /** Eight samples, inputs x[0..3] in low and x[4..7] in high, outputs in place; s1 and s2
        the state before and after. */
    [[gnu::always_inline]] inline void step (Double4& low, Double4& high, double& s1, double& s2) const noexcept
    {
        const Double4 first { s1, s1, s1, s1 }, second { s2, s2, s2, s2 };
        Double4 yLow, yHigh, m1, m2;
        load (m1, fromState1);
        load (m2, fromState2);
        yLow = m1 * first + m2 * second;
        load (m1, fromState1 + 4);
        load (m2, fromState2 + 4);
        yHigh = m1 * first + m2 * second;
        accumulate<0> (low, high, yLow, yHigh);
        accumulate<1> (low, high, yLow, yHigh);
        accumulate<2> (low, high, yLow, yHigh);
        accumulate<3> (low, high, yLow, yHigh);

        Double4 k1, k2, k3, k4;
        load (k1, toState1);
        load (k2, toState1 + 4);
        load (k3, toState2);
        load (k4, toState2 + 4);
        const Double4 u1 = k1 * low + k2 * high;
        const Double4 u2 = k3 * low + k4 * high;
        // Both dot products' pairs at once: (u[0] + u[1]) + (u[2] + u[3]) for each.
        const Double4 pairs = __builtin_shufflevector (u1, u2, 0, 4, 2, 6) + __builtin_shufflevector (u1, u2, 1, 5, 3, 7);
        const Double2 in = __builtin_shufflevector (pairs, pairs, 0, 1) + __builtin_shufflevector (pairs, pairs, 2, 3);
        Double2 j1, j2;
        __builtin_memcpy (&j1, jumpFrom1, sizeof (j1));
        __builtin_memcpy (&j2, jumpFrom2, sizeof (j2));
        const Double2 next = j1 * s1 + j2 * s2 + in;
        s1 = next[0];
        s2 = next[1];
        low = yLow;
        high = yHigh;
    }

    double toeplitz[8][4] {};
    double fromState1[length] {}, fromState2[length] {};
    double toState1[length] {}, toState2[length] {};
    double jumpFrom1[2] {}, jumpFrom2[2] {}; // the columns of A^8

private:
    // Input j of each half: its own lane in every lane, times the impulse response at the
    // outputs' distances from it.
    template <int j>
    [[gnu::always_inline]] inline void accumulate (const Double4& low, const Double4& high, Double4& yLow, Double4& yHigh) const noexcept
    {
        Double4 m;
        const Double4 x = __builtin_shufflevector (low, low, j, j, j, j);
        load (m, toeplitz[3 - j]);
        yLow += m * x;
        load (m, toeplitz[7 - j]);
        yHigh += m * x;
        load (m, toeplitz[3 - j]);
        yHigh += m * __builtin_shufflevector (high, high, j, j, j, j);
    }

    // By reference: a vector returned by value would change the calling convention with AVX.
    [[gnu::always_inline]] static inline void load (Double4& v, const double* p) noexcept { __builtin_memcpy (&v, p, sizeof (v)); }
};

/** The whole blocks of a float run in place, count a multiple of the block length, through n
    block forms in series with their states (s1, s2) each: double precision from the float
    input to the float output. [audio thread] */
template <int n>
[[gnu::always_inline]] inline void runStateSpaceBlocks (const StateSpaceBlock* forms, double (*states)[2], float* samples, int count) noexcept
{
    double s[n][2];
    for (int i = 0; i < n; ++i)
    {
        s[i][0] = states[i][0];
        s[i][1] = states[i][1];
    }
    for (int k = 0; k < count; k += StateSpaceBlock::length)
    {
        Float8 in;
        loadFloat8 (in, samples + k);
        Double4 low = __builtin_convertvector(__builtin_shufflevector (in, in, 0, 1, 2, 3), Double4);
        Double4 high = __builtin_convertvector(__builtin_shufflevector (in, in, 4, 5, 6, 7), Double4);
        for (int i = 0; i < n; ++i)
            forms[i].step (low, high, s[i][0], s[i][1]);
        const Float4 outLow = __builtin_convertvector(low, Float4), outHigh = __builtin_convertvector(high, Float4);
        storeFloat8 (samples + k, __builtin_shufflevector (outLow, outHigh, 0, 1, 2, 3, 4, 5, 6, 7));
    }
    for (int i = 0; i < n; ++i)
    {
        states[i][0] = s[i][0];
        states[i][1] = s[i][1];
    }
}
} // namespace rvl
