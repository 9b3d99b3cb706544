/*
 * Tests the delay stage by rendering impulses, bursts, tones and noise through it and finding the
 * echoes in its two return signals. The stage takes a mono input plus a key signal that controls
 * the ducking, and writes to separate left and right returns. Most tests start from one neutral
 * echo setting, change a few fields, prepare the stage and render in blocks. The delay lines and
 * the idle state persist between calls, so a second render continues the tail of the first. The
 * last tests cover when the stage goes idle and that it runs without allocating.
 */
#include "dsp/DelayStage.h"
#include "dsp/tests/StageSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace rvl
{
namespace
{
using namespace rvl::test;

// A clean, wide-open single echo: nothing colours or moves the tap.
fx2::DelayState cleanEcho (int stereo = 0)
{
    // The stereo value picks the layout: 0 is centred with equal returns, 1 is ping-pong and 2 is
    // wide, with a later right line. With repeatsPercent at 0 there is a single echo until a test
    // raises it.
    fx2::DelayState s;
    s.type = fx2::DelayType::clean;
    s.stereo = stereo;
    s.repeatsPercent = 0.0;
    s.lowCutHz = 20.0;
    s.highCutHz = 20000.0;
    s.wobblePercent = 0.0;
    s.widthPercent = 100.0;
    s.clearWordsPercent = 0.0;
    s.enabled = true;
    return s;
}

struct Returns
{
    std::vector<float> left, right;
};

Returns render (DelayStage& d, const std::vector<float>& input, const std::vector<float>* key = nullptr, int block = 256)
{
    // Both returns start at zero, so a block that an idle stage leaves untouched reads as silence.
    Returns r { std::vector<float> (input.size(), 0.0f), std::vector<float> (input.size(), 0.0f) };
    // Without a key the stage gets silence, which keeps the ducking out of the result.
    const std::vector<float> silentKey (input.size(), 0.0f);
    const auto& k = key != nullptr ? *key : silentKey;
    for (int pos = 0; pos < (int)input.size(); pos += block)
    {
        const int n = std::min (block, (int)input.size() - pos);
        d.process (input.data() + pos, k.data() + pos, r.left.data() + pos, r.right.data() + pos, n);
    }
    return r;
}

// Returns the index of the largest magnitude from the given start on, not the first local maximum.
// The strict comparison keeps the earliest of equal values.
int firstPeak (const std::vector<float>& x, int from = 0)
{
    int best = from;
    for (int k = from; k < (int)x.size(); ++k)
        if (std::abs (x[(size_t)k]) > std::abs (x[(size_t)best]))
            best = k;
    return best;
}
} // namespace

TEST (DelayStage, EchoTimesFollowTheTimeOrTheTempoAndNote)
{
    struct Case
    {
        const char* name;
        bool follow;
        double bpm;
        int note;
        double timeMs;
        int stereo;
        double leftMs, rightMs;
    };
    // A beat lasts 60000 / bpm ms. At 40 BPM a half note would be 3000 ms, too long for the line,
    // so it is halved to 1500. A sixteenth at 240 BPM is 250 / 4 = 62.5, a dotted eighth at 120
    // BPM is 500 x 0.75 = 375 and an eighth triplet at 100 BPM is 600 / 3 = 200. The rows that
    // don't follow the tempo use timeMs.
    constexpr Case cases[] = {
        { "40 BPM half note halves once", true, 40.0, 6, 320.0, 0, 1500.0, 1500.0 },
        { "240 BPM sixteenth", true, 240.0, 0, 320.0, 0, 62.5, 62.5 },
        { "120 BPM dotted eighth", true, 120.0, 3, 320.0, 1, 375.0, 375.0 },
        { "100 BPM eighth triplet", true, 100.0, 1, 320.0, 0, 200.0, 200.0 },
        { "a set time below 5 ms is raised", false, 100.0, 4, 2.0, 0, 5.0, 5.0 },
        { "wide adds 17 ms to the right line", false, 100.0, 4, 2000.0, 2, 2000.0, 2017.0 },
    };
    constexpr double fs = 48000.0;
    for (const auto& c : cases)
    {
        auto s = cleanEcho (c.stereo);
        s.followTempo = c.follow;
        s.tempoBpm = c.bpm;
        s.note = c.note;
        s.timeMs = c.timeMs;
        s.widthPercent = 100.0;

        auto d = std::make_unique<DelayStage>();
        d->prepare (fs, s);
        // 2.2 s leaves room for the longest case, 2017 ms on the right line.
        std::vector<float> impulse ((size_t)(2.2 * fs), 0.0f);
        impulse[0] = 0.5f;
        const auto r = render (*d, impulse);
        // Delayed by exactly d samples: the peak sits within the filters' group delay.
        EXPECT_NEAR (firstPeak (r.left), c.leftMs * 0.001 * fs, 2.0) << c.name;
        // The right side is checked only for the wide layout; in ping-pong its first echo comes
        // one delay later than the left one.
        if (c.stereo == 2)
        {
            EXPECT_NEAR (firstPeak (r.right), c.rightMs * 0.001 * fs, 2.0) << c.name;
        }
    }
}

TEST (DelayStage, TheRingsHoldTheLongestWideLineWithWobble)
{
    struct Case
    {
        double fs;
        int size;
    };
    constexpr Case cases[] = { { 8000.0, 16384 }, { 48000.0, 131072 }, { 192000.0, 524288 } };
    for (const auto& c : cases)
    {
        auto s = cleanEcho (2);
        s.timeMs = 2000.0;
        s.wobblePercent = 100.0;
        DelayStage d;
        d.prepare (c.fs, s);
        EXPECT_EQ (d.ringSize(), c.size);
        // The ring must hold the 2000 ms limit, the 17 ms wide offset, 2.64 ms for the wobble and
        // 4 more samples. At 8 kHz that is about 16161 samples, which only just fits into 16384;
        // at 48 kHz it is about 96947, so the next power of two is 131072.
        EXPECT_GT ((double)d.ringSize(), (2017.0 + 2.64) * 0.001 * c.fs + 4.0);
    }
}

TEST (DelayStage, CenterLeavesTheRightLineSilentAndBothReturnsEqual)
{
    auto s = cleanEcho (0);
    s.repeatsPercent = 60.0;
    s.type = fx2::DelayType::tape;
    s.wobblePercent = 40.0;
    DelayStage d;
    d.prepare (48000.0, s);
    const auto input = noise (48000, 0.3f);
    const auto r = render (d, input);
    // Makes sure there is an echo at all, since two silent returns would also be equal.
    EXPECT_GT (rms (r.left.data(), (int)r.left.size()), 0.01);
    for (size_t k = 0; k < r.left.size(); ++k)
        ASSERT_EQ (r.left[k], r.right[k]) << k;
}

TEST (DelayStage, PingPongAlternatesTheRepeatsBetweenTheSides)
{
    constexpr double fs = 48000.0;
    auto s = cleanEcho (1);
    s.timeMs = 100.0;
    s.repeatsPercent = 50.0;
    DelayStage d;
    d.prepare (fs, s);

    // A 10 ms windowed 1 kHz burst, echoed at 100 ms on the left and 200 ms on the right.
    const int burst = 480, delay = 4800;
    std::vector<float> input ((size_t)(0.35 * fs), 0.0f);
    // The squared-sine window starts and ends at zero, so the burst has no edges that would ring
    // in the filters and spill into the slots measured as silent.
    for (int k = 0; k < burst; ++k)
        input[(size_t)k] = (float)(0.5 * std::sin (2.0 * pi * 1000.0 * k / fs) * std::pow (std::sin (pi * k / burst), 2.0));
    const auto r = render (d, input);
    const double source = rms (input.data(), burst);
    EXPECT_NEAR (toDb (rms (r.left.data() + delay, burst) / source), 0.0, 0.1);
    EXPECT_LT (rms (r.right.data() + delay, burst), 1e-6);
    // The second echo has passed through the 50 % feedback once, so it is about 6 dB down.
    EXPECT_NEAR (toDb (rms (r.right.data() + 2 * delay, burst) / source), toDb (0.5), 0.1);
    EXPECT_LT (rms (r.left.data() + 2 * delay, burst), 1e-6);
}

TEST (DelayStage, AShortWordKeepsEveryRepeatUntilTheTailIsGone)
{
    // Regression: counting silent blocks between repeats cut the echo after two of them.
    constexpr double fs = 48000.0;
    for (int stereo : { 0, 1 })
    {
        auto s = cleanEcho (stereo);
        s.timeMs = 150.0;
        s.repeatsPercent = 50.0;
        DelayStage d;
        d.prepare (fs, s);
        const int burst = 480, delay = 7200;
        std::vector<float> input ((size_t)(1.6 * fs), 0.0f);
        for (int k = 0; k < burst; ++k)
            input[(size_t)k] = (float)(0.5 * std::sin (2.0 * pi * 1000.0 * k / fs) * std::pow (std::sin (pi * k / burst), 2.0));
        const auto r = render (d, input);
        const double source = rms (input.data(), burst);
        for (int repeat = 1; repeat <= 8; ++repeat)
        {
            // In ping-pong the odd repeats are on the left and the even ones on the right. Repeat
            // n has been through the feedback n - 1 times, so the eighth is expected at 0.5^7,
            // about -42 dB.
            const auto& side = (stereo == 1 && repeat % 2 == 0) ? r.right : r.left;
            const double expected = toDb (std::pow (0.5, repeat - 1));
            EXPECT_NEAR (toDb (rms (side.data() + repeat * delay, burst) / source), expected, 0.2) << stereo << " repeat " << repeat;
        }
        // At 1.6 s the tail is still far above the idle threshold, so the stage must not have
        // switched off.
        EXPECT_FALSE (d.isIdle());
    }
}

TEST (DelayStage, ClearWordsDucksTheEchoUnderALoudVoiceOnly)
{
    struct Case
    {
        const char* name;
        double percent;
        float keyDb;
        double expectedDb;
    };
    constexpr Case cases[] = {
        { "full ducking at -22 dBFS", 100.0, -22.0f, -18.0 },
        { "full ducking louder", 100.0, -6.0f, -18.0 },
        { "half amount", 50.0, -10.0f, -9.0 },
        { "no ducking below -46 dBFS", 100.0, -50.0f, 0.0 },
    };
    constexpr double fs = 48000.0;
    const int total = (int)(1.5 * fs), from = (int)fs;
    const auto input = sine (440.0, fs, total, 0.2f);
    for (const auto& c : cases)
    {
        auto s = cleanEcho (0);
        s.clearWordsPercent = c.percent;
        // Two identical stages get the same input and differ only in the key, so dividing their
        // levels cancels the echo's own gain and leaves the ducking.
        DelayStage quiet, ducked;
        quiet.prepare (fs, s);
        ducked.prepare (fs, s);
        const std::vector<float> key ((size_t)total, std::pow (10.0f, c.keyDb / 20.0f));
        const auto reference = render (quiet, input);
        const auto r = render (ducked, input, &key);
        const double gainDb = toDb (rms (r.left.data() + from, total - from) / rms (reference.left.data() + from, total - from));
        EXPECT_NEAR (gainDb, c.expectedDb, 0.1) << c.name;
        // The stage reports the ducking as a positive number of dB, hence the changed sign.
        EXPECT_NEAR (ducked.getDuckingDb(), -c.expectedDb, 0.05) << c.name;
    }
}

TEST (DelayStage, ATimeChangeBlendsTheTapsInsteadOfJumping)
{
    constexpr double fs = 48000.0;
    auto s = cleanEcho (0);
    s.timeMs = 300.0;
    DelayStage d;
    d.prepare (fs, s);
    const auto input = sine (200.0, fs, (int)fs, 0.5f);
    std::vector<float> key (input.size(), 0.0f), left (input.size(), 0.0f), right (input.size(), 0.0f);
    // The change is applied only if a block starts at this sample; 24000 is 375 x 64, so the block
    // size must keep dividing it.
    const int change = (int)(0.5 * fs);
    for (int pos = 0; pos < (int)input.size(); pos += 64)
    {
        if (pos == change)
        {
            s.timeMs = 301.25; // a quarter period of 200 Hz: a hard switch would step by 0.7
            d.setParameters (s);
        }
        d.process (input.data() + pos, key.data() + pos, left.data() + pos, right.data() + pos, 64);
    }
    double largestStep = 0.0;
    for (int k = change; k < change + (int)(0.1 * fs); ++k)
        largestStep = std::max (largestStep, (double)std::abs (left[(size_t)k] - left[(size_t)k - 1]));
    // The steepest step of the tone itself is 2 pi x 200 / 48000 x 0.5, about 0.013. The limit of
    // 1.5 times that leaves room for the blend but not for a jump.
    const double sineStep = 2.0 * pi * 200.0 / fs * 0.5;
    EXPECT_LT (largestStep, 1.5 * sineStep);
    EXPECT_NEAR (d.getCurrentDelaySamples (0), 301.25 * 0.001 * fs, 0.01);
}

TEST (DelayStage, MaximumFeedbackWithTapeStaysBoundedAndTheTailGoesIdle)
{
    constexpr double fs = 48000.0;
    auto s = cleanEcho (1);
    s.type = fx2::DelayType::tape;
    s.characterPercent = 100.0;
    s.repeatsPercent = 95.0;
    s.timeMs = 80.0;
    s.wobblePercent = 100.0;
    DelayStage d;
    d.prepare (fs, s);

    // A full-scale 200 Hz square wave, 120 samples per half period, for ten seconds: long enough
    // for 95 % feedback to build up to its limit.
    std::vector<float> square ((size_t)(10 * fs));
    for (size_t k = 0; k < square.size(); ++k)
        square[k] = (k / 120) % 2 == 0 ? 1.0f : -1.0f;
    const auto r = render (d, square);
    EXPECT_TRUE (allFinite (r.left.data(), (int)r.left.size()));
    EXPECT_LT (peakAbs (r.left.data(), (int)r.left.size()), 1.3);
    EXPECT_LT (peakAbs (r.right.data(), (int)r.right.size()), 1.3);

    // With feedback the tail lasts a while; once it is below 1e-6 the stage goes idle.
    std::vector<float> silence ((size_t)(30 * fs), 0.0f);
    const auto tail = render (d, silence);
    EXPECT_TRUE (d.isIdle());
    // The returns are pre-filled with 0.25 so that either a write or an addition by the idle stage
    // would show.
    std::vector<float> more (256, 0.0f), l (256, 0.25f), rr (256, 0.25f);
    d.process (more.data(), more.data(), l.data(), rr.data(), 256);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ (l[(size_t)k], 0.25f) << "an idle delay adds nothing";
}

TEST (DelayStage, WithoutFeedbackTheStageIdlesAfterTheDelayPlusTenMilliseconds)
{
    constexpr double fs = 48000.0;
    auto s = cleanEcho (0);
    s.timeMs = 200.0;
    DelayStage d;
    d.prepare (fs, s);
    auto burst = noise (4800, 0.3f);
    render (d, burst);
    int idleAfter = -1;
    std::vector<float> zeros (16, 0.0f), l (16), r (16);
    for (int k = 0; k < (int)fs && idleAfter < 0; k += 16)
    {
        d.process (zeros.data(), zeros.data(), l.data(), r.data(), 16);
        if (d.isIdle())
            idleAfter = k + 16;
    }
    // Without feedback the lines fall silent with the input; the last echo still has
    // 200 ms to play, so idle comes 200 ms + 10 ms after the input stops.
    EXPECT_NEAR (idleAfter, (int)(0.2 * fs) + (int)(0.01 * fs), 32);
}

TEST (DelayStage, ProcessingAndParameterChangesAllocateNothing)
{
    DelayStage d;
    auto s = cleanEcho (2);
    s.type = fx2::DelayType::radio;
    s.repeatsPercent = 50.0;
    d.prepare (48000.0, s);
    const auto input = noise (256, 0.2f);
    std::vector<float> key (256, 0.1f), left (256), right (256);
    // The scope opens after prepare and after the buffers exist, so their allocations aren't
    // counted.
    AllocationScope scope;
    for (int i = 0; i < 200; ++i)
    {
        // Changing the tempo mode and the stereo layout halfway through puts the transition itself
        // under the allocation check; clear and snapToTargets are covered too, as they run before
        // the count is read.
        if (i == 100)
        {
            s.followTempo = true;
            s.stereo = 1;
            d.setParameters (s);
        }
        d.process (input.data(), key.data(), left.data(), right.data(), 256);
    }
    d.clear();
    d.snapToTargets();
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl
