#include "dsp/SimpleEcho.h"
#include "dsp/SimpleReverb.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

struct EchoRun
{
    std::vector<float> left, right;
};

EchoRun runEcho (SimpleEcho& echo, int total, bool impulseOnBothSends = true)
{
    std::vector<float> sl ((size_t)total, 0.0f), sr ((size_t)total, 0.0f);
    // 0.5 on both sends makes a unit impulse into the left line, below the soft limit.
    sl[0] = 0.5f;
    if (impulseOnBothSends)
        sr[0] = 0.5f;
    EchoRun out { std::vector<float> ((size_t)total), std::vector<float> ((size_t)total) };
    for (int pos = 0; pos < total; pos += 256)
    {
        const int n = std::min (256, total - pos);
        echo.process (sl.data() + pos, sr.data() + pos, out.left.data() + pos, out.right.data() + pos, n);
    }
    return out;
}

int peakIndex (const std::vector<float>& x, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t)i]) > std::abs (x[(size_t)best]))
            best = i;
    return best;
}

TEST (SimpleEcho, ringsHoldSixTenthsOfASecondAndTheTimeIsClamped)
{
    SimpleEcho echo;
    echo.prepare (48000.0);
    EXPECT_EQ (echo.ringSize(), 32768);
    echo.setDelaySeconds (0.5);
    EXPECT_EQ (echo.getDelayTarget(), 24000.0f);
    echo.setDelaySeconds (10.0);
    EXPECT_EQ (echo.getDelayTarget(), 32760.0f);
    echo.setDelaySeconds (0.0);
    EXPECT_EQ (echo.getDelayTarget(), 1.0f);
}

TEST (SimpleEcho, echoesArriveAtTheEchoTimeAndRepeatsBounceBetweenChannels)
{
    SimpleEcho echo;
    echo.prepare (48000.0);
    echo.setDelaySeconds (0.18);
    echo.setFeedbackTarget (0.5f);
    echo.setBandLimitTarget (0.0f);
    echo.setPingPongTarget (1.0f);
    echo.reset();
    const auto out = runEcho (echo, 48000);
    const int d = 8640;
    // First echo on the left at the echo time; the right line carries it one echo later.
    EXPECT_NEAR (peakIndex (out.left, 1, d + 100), d, 1);
    EXPECT_NEAR (out.left[(size_t)d], 0.5f, 0.01f);
    EXPECT_NEAR (peakIndex (out.right, 1, 2 * d + 100), 2 * d, 2);
    EXPECT_NEAR (out.right[(size_t)(2 * d)], 0.25f, 0.01f);
    // Each round trip through both lines multiplies by the feedback twice. Guards the tail
    // being cut off when the quiet gaps between repeats were added up into an idle count.
    EXPECT_NEAR (std::abs (out.left[(size_t)(3 * d)]) / std::abs (out.left[(size_t)d]), 0.25f, 0.02f);
}

TEST (SimpleEcho, withPingPongOffBothReturnsCarryTheLeftLine)
{
    SimpleEcho echo;
    echo.prepare (48000.0);
    echo.setDelaySeconds (0.1);
    echo.setFeedbackTarget (0.4f);
    echo.setPingPongTarget (0.0f);
    echo.reset();
    const auto out = runEcho (echo, 20000);
    EXPECT_EQ (out.left, out.right);
    EXPECT_NEAR (out.left[4800], 0.5f, 0.01f);
    EXPECT_NEAR (out.left[9600], 0.2f, 0.01f);
}

TEST (SimpleEcho, aTimeChangeGlidesOverFiftyMilliseconds)
{
    SimpleEcho echo;
    echo.prepare (48000.0);
    echo.setDelaySeconds (0.1);
    echo.setFeedbackTarget (0.0f);
    echo.setPingPongTarget (0.0f);
    echo.reset();
    SimpleEcho reference;
    reference.prepare (48000.0);
    reference.setDelaySeconds (0.2);
    reference.setFeedbackTarget (0.0f);
    reference.setPingPongTarget (0.0f);
    reference.reset();
    // A steady tone for 0.25 s at 100 ms, then the change to 200 ms.
    const int total = 36000, change = 12032;
    auto s = sine (205.0, 48000.0, total, 0.5f); // the two taps are half a period apart
    std::vector<float> rl (total), rr (total), ql (total), qr (total);
    for (int pos = 0; pos < total; pos += 256)
    {
        const int n = std::min (256, total - pos);
        if (pos == change)
            echo.setDelaySeconds (0.2);
        echo.process (s.data() + pos, s.data() + pos, rl.data() + pos, rr.data() + pos, n);
        reference.process (s.data() + pos, s.data() + pos, ql.data() + pos, qr.data() + pos, n);
    }
    // 2400 samples after the change the glide is over and the tap matches a 200 ms echo.
    for (int k = change + 2401; k < total; k += 97)
        EXPECT_NEAR (rl[(size_t)k], ql[(size_t)k], 1e-5f) << k;
    // Halfway through the glide the two taps are blended half and half.
    const int mid = change + 1200;
    EXPECT_GT (std::abs (rl[(size_t)mid] - ql[(size_t)mid]), 0.01f);
    // No sample jumps by more than a 200 Hz tone can move in one sample.
    for (int k = 1; k < total; ++k)
        ASSERT_LT (std::abs (rl[(size_t)k] - rl[(size_t)k - 1]), 0.02f) << k;
}

TEST (SimpleEcho, dcOnTheSendDoesNotAccumulate)
{
    SimpleEcho echo;
    echo.prepare (48000.0);
    echo.setDelaySeconds (0.05);
    echo.setFeedbackTarget (0.56f);
    echo.setPingPongTarget (1.0f);
    echo.reset();
    std::vector<float> dc (96000, 0.5f), rl (96000), rr (96000);
    for (int pos = 0; pos < 96000; pos += 256)
        echo.process (dc.data() + pos, dc.data() + pos, rl.data() + pos, rr.data() + pos, 256);
    EXPECT_LT (std::abs (rl.back()), 0.01f);
    EXPECT_LT (std::abs (rr.back()), 0.01f);
}

TEST (SimpleEcho, goesIdleAfterItsTailAndThenOutputsSilence)
{
    SimpleEcho echo;
    echo.prepare (48000.0);
    echo.setDelaySeconds (0.05);
    echo.setFeedbackTarget (0.3f);
    echo.reset();
    runEcho (echo, 48000);
    EXPECT_TRUE (echo.isIdle());
}

/** Level of the reverb's response to a 1 kHz burst in 100 ms windows, in dB. */
std::vector<double> reverbDecayDb (double fs, int seconds)
{
    SimpleReverb reverb;
    reverb.prepare (fs);
    const int total = (int)fs * seconds;
    std::vector<float> send ((size_t)total, 0.0f), l ((size_t)total, 0.0f), r ((size_t)total, 0.0f);
    // A 1 kHz burst so the decay is measured where the line gains are tuned.
    const auto burst = sine (1000.0, fs, (int)(0.05 * fs), 0.5f);
    std::copy (burst.begin(), burst.end(), send.begin());
    for (int pos = 0; pos < total; pos += 256)
        reverb.process (send.data() + pos, l.data() + pos, r.data() + pos, std::min (256, total - pos));
    std::vector<double> windows;
    const int w = (int)(0.1 * fs);
    for (int pos = 0; pos + w <= total; pos += w)
        windows.push_back (toDb (rms (l.data() + pos, w) + rms (r.data() + pos, w)));
    return windows;
}

TEST (SimpleReverb, decaysBySixtyDbInAboutTwoPointEightSeconds)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        const auto db = reverbDecayDb (fs, 4);
        // Least-squares slope from 0.3 s to 3.5 s, in dB per second.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (size_t i = 3; i < 35; ++i, ++n)
        {
            const double t = 0.1 * (double)i;
            sx += t;
            sy += db[i];
            sxx += t * t;
            sxy += t * db[i];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        EXPECT_NEAR (-60.0 / slope, 2.8, 0.2) << fs;
    }
}

TEST (SimpleReverb, addsIntoTheReturnsAndGoesIdleAfterItsTail)
{
    SimpleReverb reverb;
    reverb.prepare (48000.0);
    std::vector<float> send (256, 0.0f), l (256, 0.25f), r (256, -0.25f);
    // Idle and silent: nothing is added.
    reverb.process (send.data(), l.data(), r.data(), 256);
    EXPECT_EQ (l, std::vector<float> (256, 0.25f));
    EXPECT_TRUE (reverb.isIdle());

    send[0] = 1.0f;
    reverb.process (send.data(), l.data(), r.data(), 256);
    EXPECT_FALSE (reverb.isIdle());
    send[0] = 0.0f;
    std::fill (l.begin(), l.end(), 0.0f);
    for (int i = 0; i < 48000 * 30 / 256 && ! reverb.isIdle(); ++i)
        reverb.process (send.data(), l.data(), r.data(), 256);
    EXPECT_TRUE (reverb.isIdle());
}
} // namespace
