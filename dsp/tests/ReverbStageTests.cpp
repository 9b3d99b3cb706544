/*
 * Feeds noise, impulses, square waves and silence through the reverb stage and measures what comes
 * back: decay time, ducking, early reflections, delay lengths, size glides and the idle state. A
 * test prepares a stage from a neutral preset, changes the few settings it is about, then runs the
 * signal in blocks. The stage keeps its tail between calls, so consecutive renders on one stage
 * form one continuous signal. Expected delays are computed as milliseconds times the size factor
 * times 48 samples per millisecond.
 */
#include "dsp/ReverbStage.h"
#include "dsp/tests/StageSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace rvl
{
namespace
{
using namespace rvl::test;

// Builds a neutral preset: size and bass at 100 %, no pre-delay, motion or ducking, so nominal
// delays and decay times apply unscaled. Types 0 to 3 are room, plate, hall and space.
fx2::ReverbState space (int type, double decaySeconds)
{
    fx2::ReverbState s;
    s.type = (fx2::ReverbType)type;
    s.decaySeconds = decaySeconds;
    s.sizePercent = 100.0;
    s.preDelayMs = 0.0;
    s.dampingHz = 16000.0;
    s.bassPercent = 100.0;
    s.lowCutHz = 20.0;
    s.highCutHz = 18000.0;
    s.motionPercent = 0.0;
    s.widthPercent = 100.0;
    s.clearWordsPercent = 0.0;
    s.enabled = true;
    return s;
}

struct Returns
{
    std::vector<float> left, right;
};

// Runs the send through the stage in blocks, the last one shorter if needed: 600 samples go as
// 256, 256 and 88. Without a key the ducking input is silence. A given key must be at least as
// long as the send. The outputs start at zero because an idle stage leaves its buffers untouched.
Returns render (ReverbStage& r, const std::vector<float>& send, const std::vector<float>* key = nullptr, int block = 256)
{
    Returns out { std::vector<float> (send.size(), 0.0f), std::vector<float> (send.size(), 0.0f) };
    const std::vector<float> silentKey (send.size(), 0.0f);
    const auto& k = key != nullptr ? *key : silentKey;
    for (int pos = 0; pos < (int)send.size(); pos += block)
    {
        const int n = std::min (block, (int)send.size() - pos);
        r.process (send.data() + pos, k.data() + pos, out.left.data() + pos, out.right.data() + pos, n);
    }
    return out;
}

/** RT60 from the Schroeder curve of the 1 kHz band, fitted between -5 and -25 dB. */
double measureRt60At1k (const std::vector<float>& y, double fs)
{
    // Two equal band-passes in series give steeper skirts than one, so less of the faster or
    // slower decay at other frequencies leaks into the reading.
    SvfSection a, b;
    a.c = SvfCoefficients::bandPass (1000.0, fs, 0.5);
    b.c = a.c;
    std::vector<double> e (y.size());
    for (size_t k = 0; k < y.size(); ++k)
    {
        const double v = b.process (a.process ((double)y[k]));
        e[k] = v * v;
    }
    // Summing backwards turns each entry into the energy from that sample to the end, a curve that
    // never rises, so each level is crossed just once. The signal must not be empty.
    for (size_t k = e.size() - 1; k > 0; --k)
        e[k - 1] += e[k];
    const double total = e[0];
    int t5 = -1, t25 = -1;
    for (size_t k = 0; k < e.size(); ++k)
    {
        const double db = 10.0 * std::log10 (e[k] / total);
        if (t5 < 0 && db <= -5.0)
            t5 = (int)k;
        if (t25 < 0 && db <= -25.0)
        {
            t25 = (int)k;
            break;
        }
    }
    // The two crossings lie 20 dB apart, so three times their distance is the time for 60 dB:
    // 16000 samples at 48 kHz give 1.0 s. If -25 dB is never reached, t25 stays -1 and the result
    // cannot come near a real decay time.
    return (t25 - t5) / fs * 3.0;
}

// Sum of squares over count samples from the given start, kept in double so that long sums do not
// lose small tail values. The caller keeps the range inside the vector.
double energy (const std::vector<float>& x, int from, int count)
{
    double s = 0.0;
    for (int k = from; k < from + count; ++k)
        s += (double)x[(size_t)k] * (double)x[(size_t)k];
    return s;
}
} // namespace

TEST (ReverbStage, TheTailDecaysBySixtyDecibelsInTheDecayTimeTimesTheSpaceScale)
{
    struct Case
    {
        const char* name;
        int type;
        double decay, scale;
        double fs;
    };
    constexpr Case cases[] = {
        { "Room 1 s", 0, 1.0, 1.0, 48000.0 },
        { "Plate 3 s", 1, 3.0, 0.87, 48000.0 },
        { "Hall 2 s", 2, 2.0, 1.0, 48000.0 },
        { "Space 4 s", 3, 4.0, 0.97, 48000.0 },
        { "Hall 2 s at 44.1 kHz", 2, 2.0, 1.0, 44100.0 },
    };
    for (const auto& c : cases)
    {
        auto r = std::make_unique<ReverbStage>();
        r->prepare (c.fs, space (c.type, c.decay));
        // The render lasts 1.6 decay times plus half a second, far beyond the -25 dB point, so
        // cutting the tail off there hardly bends the backward sum.
        std::vector<float> send ((size_t)(c.fs * (c.decay * 1.6 + 0.5)), 0.0f);
        const auto burst = noise ((int)(0.01 * c.fs), 0.5f);
        std::copy (burst.begin(), burst.end(), send.begin());
        const auto out = render (*r, send);
        const double rt60 = measureRt60At1k (out.left, c.fs);
        // The loop all-passes make the delay at any one frequency wander around the nominal
        // loop length, which lengthens the slowest modes (most in "Plate"): 15 %.
        EXPECT_NEAR (rt60, c.decay * c.scale, 0.15 * c.decay * c.scale) << c.name;
    }
}

TEST (ReverbStage, TheLongestDecayStaysBoundedAndItsTailEnds)
{
    constexpr double fs = 48000.0;
    auto s = space (3, 10.0);
    s.sizePercent = 150.0;
    s.bassPercent = 140.0;
    s.preDelayMs = 200.0;
    s.motionPercent = 100.0;
    ReverbStage r;
    r.prepare (fs, s);
    for (int k = 0; k < ReverbStage::numLines; ++k)
    {
        EXPECT_LE (r.getLoopGain (k), 0.9997f);
        // Both this product and the plain loop gain must stay below one, or the energy fed back
        // would not shrink with each pass.
        EXPECT_LE ((1.0f - r.getBassFactor (k)) * r.getLoopGain (k), 0.99951f);
    }

    std::vector<float> send ((size_t)(3 * fs));
    // A full-scale square wave that flips every 60 samples, 400 Hz at 48 kHz, drives the loops
    // hard for three seconds.
    for (size_t k = 0; k < send.size(); ++k)
        send[k] = (k / 60) % 2 == 0 ? 1.0f : -1.0f;
    auto loud = render (r, send);
    EXPECT_TRUE (allFinite (loud.left.data(), (int)loud.left.size()));
    const double loudPeak = peakAbs (loud.left.data(), (int)loud.left.size());
    EXPECT_LT (loudPeak, 4.0);

    std::vector<float> silence ((size_t)(50 * fs), 0.0f);
    // The same stage carries on from the loud render, so this output is the tail of that signal.
    const auto tail = render (r, silence);
    EXPECT_TRUE (allFinite (tail.left.data(), (int)tail.left.size()));
    double previous = energy (tail.left, 0, (int)fs);
    // Compares one-second windows starting at 0, 5, 10, 15 and 20 s. A 10 s decay nominally loses
    // 30 dB in 5 s, so the 10 dB limit leaves room for slower modes.
    for (int second = 5; second < 25; second += 5)
    {
        const double now = energy (tail.left, (int)(second * fs), (int)fs);
        EXPECT_LT (now, previous * 0.1) << second << " s into the tail"; // at least 10 dB per 5 s
        previous = now;
    }
    EXPECT_TRUE (r.isIdle());
}

TEST (ReverbStage, ClearWordsDucksTheReverbByFourteenDecibelsUnderALoudVoice)
{
    struct Case
    {
        const char* name;
        double percent;
        float keyDb;
        double expectedDb;
    };
    constexpr Case cases[] = {
        { "-22 dBFS ducks fully", 100.0, -22.0f, -14.0 },
        { "quiet voice does not duck", 100.0, -50.0f, 0.0 },
        { "half amount", 50.0, -10.0f, -7.0 },
    };
    constexpr double fs = 48000.0;
    const int total = (int)(2 * fs), from = (int)fs;
    const auto send = noise (total, 0.2f);
    for (const auto& c : cases)
    {
        auto s = space (2, 2.0);
        s.clearWordsPercent = c.percent;
        // Both stages get the same settings and the same send; only the key differs, so the ratio
        // of their outputs is the ducking alone.
        ReverbStage plain, ducked;
        plain.prepare (fs, s);
        ducked.prepare (fs, s);
        const std::vector<float> key ((size_t)total, std::pow (10.0f, c.keyDb / 20.0f));
        const auto reference = render (plain, send);
        const auto out = render (ducked, send, &key);
        // Only the second half is measured, after the ducking has settled. The square root turns
        // the energy ratio into an amplitude ratio before the conversion to dB.
        const double gainDb = toDb (std::sqrt (energy (out.left, from, total - from) / energy (reference.left, from, total - from)));
        EXPECT_NEAR (gainDb, c.expectedDb, 0.1) << c.name;
        // The stage reports ducking as a positive amount, hence the changed sign.
        EXPECT_NEAR (ducked.getDuckingDb(), -c.expectedDb, 0.05) << c.name;
    }
}

TEST (ReverbStage, EarlyReflectionsComeOnlyFromRoomAndHallAndRoomIsTheStrongest)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        int type;
        double firstLineMs;
    };
    constexpr Case cases[] = { { 0, 17.3 }, { 1, 11.9 }, { 2, 37.3 }, { 3, 61.3 } };
    double earlyEnergy[4] {};
    for (const auto& c : cases)
    {
        ReverbStage r;
        r.prepare (fs, space (c.type, 2.0));
        std::vector<float> send ((size_t)(0.1 * fs), 0.0f);
        send[0] = 1.0f;
        const auto out = render (r, send);
        // Before the first line returns, only the early taps can reach the output.
        const int window = (int)(0.95 * c.firstLineMs * 0.001 * fs);
        EXPECT_TRUE (allFinite (out.left.data(), window));
        // Room and Hall compared in Room's window, which holds four taps of each.
        const int common = (int)(0.95 * 17.3 * 0.001 * fs);
        // Filled for all four types, but only room and hall are compared later. For type 1 the 788
        // samples of this window run past its own 542, so its entry may include the first line's
        // return.
        earlyEnergy[c.type] = energy (out.left, 0, common) + energy (out.right, 0, common);
        if (c.type == 1 || c.type == 3)
        {
            EXPECT_EQ (energy (out.left, 0, window) + energy (out.right, 0, window), 0.0) << c.type;
        }
    }
    // Checked before the ratio, which would mean nothing with a zero below the line.
    EXPECT_GT (earlyEnergy[2], 0.0) << "Hall";
    // Room's taps are weighted 2.5 times Hall's, so 6.25 times the energy.
    EXPECT_NEAR (earlyEnergy[0] / earlyEnergy[2], 6.25, 0.5);
}

TEST (ReverbStage, TheLargestSpaceFitsItsRingsAndDiffusersNeverGrow)
{
    constexpr double fs = 48000.0;
    auto s = space (3, 3.0);
    s.sizePercent = 150.0;
    s.preDelayMs = 200.0;
    ReverbStage r;
    r.prepare (fs, s);
    // 129.1 ms at 150 % is 9295.2 samples. With the extra 57.6 it comes to 9352.8, below the limit
    // of 9696.
    EXPECT_NEAR (r.getLineDelaySamples (7), 129.1 * 1.5 * 48.0, 0.5);
    // Size stretches the tap but not the pre-delay: 64.7 * 1.5 + 200 = 297.05 ms, or about 14258
    // samples against a limit of 15120.
    EXPECT_NEAR (r.getEarlyTapSamples (9), (64.7 * 1.5 + 200.0) * 48.0, 0.5);
    EXPECT_LT ((double)r.getLineDelaySamples (7) + 0.0012 * fs, 0.202 * fs);
    EXPECT_LT (r.getEarlyTapSamples (9), (int)(0.315 * fs));
    // The diffuser ignores size: 17.3 ms stays at 830 samples, where a scaled one would need about
    // 1246.
    EXPECT_EQ (r.getDiffuserDelaySamples (3), (int)std::lround (17.3 * 48.0));

    auto send = noise ((int)(2 * fs), 0.5f);
    const auto out = render (r, send);
    EXPECT_TRUE (allFinite (out.left.data(), (int)out.left.size()));
    // Guards the other checks, since a silent output would also be finite and below the peak
    // limit.
    EXPECT_GT (rms (out.left.data() + (int)fs, (int)fs), 0.001);
    EXPECT_LT (peakAbs (out.left.data(), (int)out.left.size()), 4.0);
}

TEST (ReverbStage, ASizeChangeGlidesOverSixtyMillisecondsOneChangeAtATime)
{
    constexpr double fs = 48000.0;
    auto s = space (2, 2.0);
    ReverbStage r;
    r.prepare (fs, s);
    auto send = noise ((int)(0.3 * fs), 0.2f);
    std::vector<float> key (send.size(), 0.0f), left (send.size(), 0.0f), right (send.size(), 0.0f);
    const float at100 = r.getLineDelaySamples (0);

    // The position lives inside the lambda and carries over between calls, so each call continues
    // where the last one stopped. The ends are multiples of 16, which makes every run stop exactly
    // on them.
    auto runTo = [&, pos = 0] (int end) mutable
    {
        for (; pos < end; pos += 16)
            r.process (send.data() + pos, key.data() + pos, left.data() + pos, right.data() + pos, 16);
    };
    runTo (4800);
    s.sizePercent = 120.0;
    r.setTargets (s);
    runTo (4800 + 1440); // 30 ms in: still blending from the old delays
    // The getter keeps reporting the old delay until a glide has finished, so it reads 37.3 * 48 =
    // 1790.4 samples here.
    EXPECT_EQ (r.getLineDelaySamples (0), at100);
    // Set halfway through the first glide. Each glide takes 2880 samples, so the first ends near
    // 7680 and the second near 10560; the checks come a few blocks after each.
    s.sizePercent = 80.0;
    r.setTargets (s);
    runTo (4800 + 2880 + 32); // the first change has landed; the second waits for it
    EXPECT_NEAR (r.getLineDelaySamples (0), 37.3 * 1.2 * 48.0, 0.5);
    runTo (4800 + 5760 + 64);
    EXPECT_NEAR (r.getLineDelaySamples (0), 37.3 * 0.8 * 48.0, 0.5);
    EXPECT_TRUE (allFinite (left.data(), (int)left.size()));
}

TEST (ReverbStage, AfterSilenceTheReverbGoesIdleAndAddsNothing)
{
    constexpr double fs = 48000.0;
    ReverbStage r;
    r.prepare (fs, space (0, 0.5));
    auto burst = noise ((int)(0.2 * fs), 0.5f);
    render (r, burst);
    EXPECT_FALSE (r.isIdle());
    std::vector<float> zeros (256, 0.0f), left (256), right (256);
    int idleAfter = -1;
    for (int k = 0; k < (int)(5 * fs) && idleAfter < 0; k += 256)
    {
        r.process (zeros.data(), zeros.data(), left.data(), right.data(), 256);
        // Counts from the end of the burst to the end of the block that went idle. If that never
        // happens within 5 s, the value stays -1 and the assertion below fails.
        if (r.isIdle())
            idleAfter = k + 256;
    }
    // With a decay of 0.5 s, going idle before 0.4 s would cut off a tail that has fallen by less
    // than about 48 dB.
    ASSERT_GT (idleAfter, (int)(0.4 * fs));
    // A non-zero marker shows that an idle stage neither adds to the buffers nor clears them.
    std::fill (left.begin(), left.end(), 0.125f);
    r.process (zeros.data(), zeros.data(), left.data(), right.data(), 256);
    for (float v : left)
        ASSERT_EQ (v, 0.125f);
}

TEST (ReverbStage, ProcessingAndChangesAllocateNothing)
{
    ReverbStage r;
    auto s = space (0, 1.5);
    s.motionPercent = 60.0;
    s.clearWordsPercent = 40.0;
    r.prepare (48000.0, s);
    const auto send = noise (256, 0.2f);
    std::vector<float> key (256, 0.05f), left (256), right (256);
    // Preparation and buffers come before the scope, so only processing, the two changes and the
    // clear are measured.
    AllocationScope scope;
    for (int i = 0; i < 300; ++i)
    {
        // The change at block 100 has 25600 samples to run, well over the 2880 of a size glide,
        // before the type switch at block 200.
        if (i == 100)
        {
            s.sizePercent = 140.0;
            s.decaySeconds = 6.0;
            r.setTargets (s);
        }
        if (i == 200)
        {
            s.type = fx2::ReverbType::space;
            r.setState (s);
        }
        r.process (send.data(), key.data(), left.data(), right.data(), 256);
    }
    r.clear();
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl
