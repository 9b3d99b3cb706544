/*
 * Feeds a ring with known frames and reads it back through the resampler, checking the filter, the
 * start and stop behaviour and the drift correction. The usual cycle is push, then updateDrift
 * once per callback, then one readFrame per output frame. updateDrift watches the ring's fill,
 * trims the reading speed and discards a backlog; readFrame waits for the prefill, fades in and
 * decays when the ring runs dry. Time is simulated by counting frames, so minutes of audio need no
 * real clock, and the last test runs the same cycle with the producer on its own thread.
 */
#include "dsp/CaptureResampler.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace rvl;

struct Capture : ::testing::Test
{
    std::unique_ptr<CaptureRing> ring = makeStereoFrameRing<captureRingFrames>();
    std::unique_ptr<CaptureResampler> resampler = std::make_unique<CaptureResampler>();
    // Running index of the frames offered to the ring. It carries on over separate pushes, so a
    // signal computed from it has no phase jump between blocks.
    std::uint64_t produced = 0;

    // The right channel gets the negated value, so swapped or mixed channels would show in the
    // output.
    void push (int frames, float value)
    {
        for (int i = 0; i < frames; ++i, ++produced)
            ring->push ({ value, -value });
    }

    template <typename Signal>
    void pushSignal (int frames, Signal&& signal)
    {
        for (int i = 0; i < frames; ++i, ++produced)
        {
            const float s = signal (produced);
            ring->push ({ s, s });
        }
    }
};

TEST_F (Capture, theFilterHasUnityGainAtDcInEveryPhaseAndIsCentredOnTapFifteen)
{
    resampler->prepare (44100.0);
    for (int p = 0; p < CaptureResampler::numPhases; ++p)
    {
        const float* row = resampler->getTapRow (p);
        double sum = 0.0;
        int peak = 0;
        for (int k = 0; k < CaptureResampler::numTaps; ++k)
        {
            sum += (double)row[k];
            // The strict comparison keeps the earlier tap when two are equal.
            if (row[k] > row[peak])
                peak = k;
        }
        ASSERT_NEAR (sum, 1.0, 1e-6) << p;
        // The phase moves the filter's centre from tap 15 toward tap 16, so from phase 128 on the
        // larger tap may be the later one.
        ASSERT_TRUE (peak == 15 || (p >= 128 && peak == 16)) << p;
    }
}

TEST_F (Capture, aRingShortOfThePrefillGivesDecayingSilenceThenTheOutputFadesInOver200Frames)
{
    resampler->prepare (48000.0);
    // One frame short of the 1536-frame prefill. The reads must give zero and take nothing from
    // the ring, which is why 1535 frames are still available afterwards.
    push (1535, 0.5f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (resampler->readFrame (*ring).left, 0.0f);
    EXPECT_FALSE (resampler->isStarted());
    EXPECT_EQ (ring->available(), 1535u);

    push (1, 0.5f);
    for (int j = 0; j < 200; ++j)
    {
        const auto out = resampler->readFrame (*ring);
        ASSERT_TRUE (resampler->isStarted());
        // The fade gains 0.005 a frame: j = 0 gives 0.5 * 0.005 = 0.0025 and j = 199 gives the
        // full 0.5.
        ASSERT_NEAR (out.left, 0.5f * 0.005f * (float)(j + 1), 2e-6f) << j;
        ASSERT_NEAR (out.right, -out.left, 1e-7f);
    }
    EXPECT_NEAR (resampler->readFrame (*ring).left, 0.5f, 2e-6f);
    // Waiting for the first prefill is not an underrun, because the stream had not started.
    EXPECT_EQ (resampler->getUnderruns(), 0u);
}

TEST_F (Capture, atEqualRatesTheOutputIsTheInputDelayedByFifteenFrames)
{
    resampler->prepare (48000.0);
    ASSERT_EQ (resampler->getStep(), 1.0);
    auto sine = [] (std::uint64_t n)
    {
        return 0.8f * (float)std::sin (2.0 * M_PI * 1000.0 * (double)n / 48000.0);
    };
    pushSignal (4000, sine);

    // Opened after the ring is filled, so what it counts comes from the reading loop and not from
    // the test's own preparation.
    rvl::test::AllocationScope scope;
    for (int j = 0; j < 2000; ++j)
    {
        const auto out = resampler->readFrame (*ring);
        // With a step of exactly 1 the read position stays on whole frames, so phase 0 serves the
        // whole run.
        ASSERT_EQ (resampler->getPhase(), 0.0);
        if (j >= 200)
        {
            // The first output is centred on tap 15 of the history, so output j matches input j +
            // 15. The first 200 outputs are left out because the fade-in scales them.
            ASSERT_NEAR (out.left, sine ((std::uint64_t)j + 15), 2e-3f) << j;
        }
    }
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}

TEST_F (Capture, convertingToAnotherRateKeepsPitchAndLevel)
{
    for (double deviceRate : { 44100.0, 96000.0, 32000.0 })
    {
        resampler->prepare (deviceRate);
        // Drops what the previous rate left over, so that this rate begins with its own prefill.
        // The sine goes on from the running index.
        ring->skip();
        auto sine = [] (std::uint64_t n)
        {
            return 0.5f * (float)std::sin (2.0 * M_PI * 1000.0 * (double)n / 48000.0);
        };
        const int outFrames = (int)deviceRate; // one second
        int crossings = 0;
        float previous = 0.0f, peak = 0.0f;
        for (int j = 0; j < outFrames + 400; ++j)
        {
            // Topping up to 2048, above the prefill of 1536, keeps the ring from running dry.
            // updateDrift is not called here, so the fixed rate ratio is tested alone.
            while (ring->available() < 2048)
                pushSignal (256, sine);
            const auto out = resampler->readFrame (*ring);
            // The first 400 outputs cover the 200-frame fade-in and the filling of the filter,
            // which would spoil the peak and the count.
            if (j >= 400)
            {
                // Counts rising zero crossings, one per period: one second of 1000 Hz must give
                // about 1000 at whatever device rate. A wrong ratio would shift the count, for
                // example to about 1088 if 48000 were played at 44100 * 1.184.
                crossings += (previous < 0.0f && out.left >= 0.0f) ? 1 : 0;
                peak = std::max (peak, std::fabs (out.left));
            }
            previous = out.left;
        }
        EXPECT_NEAR (crossings, 1000, 2) << deviceRate;
        EXPECT_NEAR (peak, 0.5f, 0.005f) << deviceRate;
    }
}

TEST_F (Capture, anOverfullRingIsCutBackToOnePrefillAndCountsOneResync)
{
    // One frame over the limit of four prefills, 4 * 1536 = 6144. The cut keeps the newest
    // prefill's worth instead of emptying the ring, so reading can start again at once.
    push (6145, 0.1f);
    resampler->updateDrift (*ring);
    EXPECT_EQ (ring->available(), 1536u);
    EXPECT_EQ (resampler->getResyncs(), 1u);
    EXPECT_FALSE (resampler->isStarted());

    // Adds 4608 to the remaining 1536 and lands on 6144 exactly, which shows that the limit itself
    // does not trigger a cut.
    push (6144 - 1536, 0.1f);
    resampler->updateDrift (*ring);
    EXPECT_EQ (ring->available(), 6144u) << "exactly four prefills is still allowed";
    EXPECT_EQ (resampler->getResyncs(), 1u);
}

TEST_F (Capture, aProducerDropDiscardsEverythingBufferedAndCountsOneResync)
{
    push ((int)captureRingFrames, 0.1f);
    push (1, 0.1f); // full: dropped
    ASSERT_EQ (ring->getDropped(), 1u);
    // After a drop the buffered frames no longer join up with those that follow, so everything
    // goes, unlike the overfull case, which keeps 1536 frames.
    resampler->updateDrift (*ring);
    EXPECT_EQ (ring->available(), 0u);
    EXPECT_EQ (resampler->getResyncs(), 1u);
    // The ring's drop counter stays at 1, so the resampler has to remember the count it has dealt
    // with; otherwise each later callback would discard the ring again.
    resampler->updateDrift (*ring);
    EXPECT_EQ (resampler->getResyncs(), 1u) << "the same drop is counted once";
}

TEST_F (Capture, runningDryMidStreamCountsOneUnderrunAndDecaysFromTheLastFrame)
{
    // A prefill plus 300 frames: enough to start and to get past the 200-frame fade-in before the
    // ring runs out.
    push (1536 + 300, 0.5f);
    StereoFrame out;
    for (int j = 0; j < 300; ++j)
        out = resampler->readFrame (*ring);
    ASSERT_TRUE (resampler->isStarted());
    const float last = out.left;
    // The history took 32 frames, each output one more: 1,836 - 32 - 300 = 1,504 left.
    for (int j = 0; j < 1504; ++j)
        out = resampler->readFrame (*ring);
    const float beforeDry = out.left;
    // The ring is empty now, so this read is the underrun. The output falls by a factor of 0.97 a
    // frame from the last one heard, about 0.5, then 0.485, then 0.470, rather than jumping to
    // zero.
    out = resampler->readFrame (*ring);
    EXPECT_EQ (resampler->getUnderruns(), 1u);
    EXPECT_FALSE (resampler->isStarted());
    EXPECT_FLOAT_EQ (out.left, beforeDry * 0.97f);
    out = resampler->readFrame (*ring);
    EXPECT_FLOAT_EQ (out.left, beforeDry * 0.97f * 0.97f);
    EXPECT_GT (last, 0.0f);
}

// Keeps the fill seen by each callback at a fixed surplus over the prefill.
double driftForSurplus (CaptureResampler& resampler, CaptureRing& ring, int surplus, int callbacks)
{
    for (int c = 0; c < callbacks; ++c)
    {
        // Refilling before updateDrift makes it see the same fill at each callback, so the drift
        // settles at a steady value instead of following the 256 frames read in between. The
        // largest surplus used, 4000, gives 5536 frames, below the 6144 at which the ring would be
        // cut.
        while (ring.available() < (std::size_t) (CaptureResampler::prefillFrames + surplus))
            ring.push ({ 0.1f, 0.1f });
        resampler.updateDrift (ring);
        for (int i = 0; i < 256; ++i)
            resampler.readFrame (ring);
    }
    return resampler.getDrift();
}

TEST_F (Capture, aSustainedSurplusDrivesTheDriftTowardItsTargetAndSaturatesAtHalfAPercent)
{
    struct Case
    {
        int surplus;
        double expected;
    };
    // The target grows with the surplus: one prefill, 1536, gives 0.003 and half of it, 768, gives
    // 0.0015. A surplus of 4000 would give about 0.0078 and is held at the 0.005 limit.
    constexpr Case cases[] = { { 1536, 0.003 }, { 4000, 0.005 }, { 768, 0.0015 } };
    for (const auto& c : cases)
    {
        resampler->prepare (48000.0);
        ring->skip();
        const auto drift = driftForSurplus (*resampler, *ring, c.surplus, 2000);
        EXPECT_NEAR (drift, c.expected, 1e-5) << c.surplus;
    }
}

// The capture clock runs slightly fast or slow against the device. In simulated time the
// resampler must settle on the clock ratio, keep the fill bounded, and never resync or
// run dry once started. The loop settles within about 30 s, so one simulated minute shows
// the lock: longer runs only cost time, which the thread checker multiplies a hundredfold.
TEST_F (Capture, driftCorrectionLocksOntoACaptureClockAtADifferentRate)
{
    struct Case
    {
        double deviceRate;
        double captureOffsetPpm;
    };
    constexpr Case cases[] = { { 48000.0, 2000.0 }, { 48000.0, -1500.0 }, { 44100.0, 1000.0 }, { 96000.0, -1000.0 } };
    for (const auto& c : cases)
    {
        resampler->prepare (c.deviceRate);
        ring->skip();
        const double captureRate = 48000.0 * (1.0 + c.captureOffsetPpm * 1e-6);
        const int block = 256;
        double owed = 0.0;
        std::uint64_t resyncsAfterStart = 0, underrunsAfterStart = 0;
        std::size_t minFill = 1u << 20, maxFill = 0;
        const int callbacks = (int)(60.0 * c.deviceRate / block); // one minute
        for (int cb = 0; cb < callbacks; ++cb)
        {
            // Whole frames are pushed and the fraction is carried over, so the average rate is
            // exact. At 2000 ppm a block is worth 256.512 frames: the first callback pushes 256
            // and keeps 0.512, the second has 257.024 and pushes 257.
            owed += block * captureRate / c.deviceRate;
            const int frames = (int)owed;
            owed -= frames;
            push (frames, 0.25f);

            const auto resyncs = resampler->getResyncs();
            const auto underruns = resampler->getUnderruns();
            resampler->updateDrift (*ring);
            for (int i = 0; i < block; ++i)
                resampler->readFrame (*ring);
            // Only the second half counts, so the prefill wait and the settling of the loop do not
            // enter the figures. The fill is taken after the block was read, at its lowest point
            // in the callback.
            if (cb > callbacks / 2)
            {
                resyncsAfterStart += resampler->getResyncs() - resyncs;
                underrunsAfterStart += resampler->getUnderruns() - underruns;
                minFill = std::min (minFill, ring->available());
                maxFill = std::max (maxFill, ring->available());
            }
        }
        const double expected = c.captureOffsetPpm * 1e-6;
        // The drift is a fraction of the rate: 2000 ppm must read as 0.002, within 100 ppm.
        EXPECT_NEAR (resampler->getDrift(), expected, 0.0001) << c.deviceRate << " " << c.captureOffsetPpm;
        EXPECT_EQ (resyncsAfterStart, 0u);
        EXPECT_EQ (underrunsAfterStart, 0u);
        EXPECT_GT (minFill, 0u);
        EXPECT_LT (maxFill, (std::size_t)CaptureResampler::overfillFrames);
    }
}

TEST_F (Capture, aCaptureClockFasterThanTheCorrectionLimitEndsInResyncsNotInAnEndlessBacklog)
{
    resampler->prepare (48000.0);
    double owed = 0.0;
    for (int cb = 0; cb < 20000; ++cb)
    {
        // Each callback brings 258.56 frames while the fastest correction uses about 257.28. The
        // surplus of about 1.28 frames needs some 3600 callbacks to grow from 1536 to 6144, so
        // 20000 callbacks are enough for several resyncs.
        owed += 256 * 1.01; // 1 % fast: beyond the 0.5 % limit
        const int frames = (int)owed;
        owed -= frames;
        push (frames, 0.25f);
        resampler->updateDrift (*ring);
        for (int i = 0; i < 256; ++i)
            resampler->readFrame (*ring);
        ASSERT_LE (ring->available(), (std::size_t)CaptureResampler::overfillFrames + 300);
    }
    EXPECT_GT (resampler->getResyncs(), 0u);
    // A resync trims the ring but must leave the correction near its limit, as the clock is still
    // too fast.
    EXPECT_NEAR (resampler->getDrift(), 0.005, 0.0005);
}
} // namespace

#include <atomic>
#include <thread>

namespace
{
// The capture thread and the audio thread as two real threads. The capture clock runs
// 1,200 ppm fast against the device; the producer keeps its own clock in step with the
// consumer's callbacks (it only pushes, never waits on a lock), and the consumer waits
// before each callback until the capture side has delivered its share, so the test is
// exact about rates while the ring is used concurrently. The producer delivers nothing
// ahead of the callbacks it has seen: a share ahead would be in the ring or not at each
// callback as the threads happen to run, and the fill the drift follows would measure the
// machine's scheduling.
TEST_F (Capture, driftCorrectionAcrossTwoThreadsFollowsTheFasterCaptureClock)
{
    resampler->prepare (44100.0);
    constexpr int callbacks = 30000;
    constexpr int block = 256;
    // About 278.97 capture frames for each block of 256 at 44100.
    const double framesPerCallback = block * 48000.0 * (1.0 + 1200e-6) / 44100.0;
    // The consumer advances this count and the producer follows it; delivered goes the other way.
    // Apart from the stop flag these are the threads' only signals, and neither side takes a lock.
    std::atomic<int> callbacksDone { 0 };
    std::atomic<std::uint64_t> delivered { 0 };
    std::atomic<bool> stop { false };

    std::thread capture ([&]
                         {
                             double owed = 0.0;
                             int seen = 0;
                             while (! stop.load())
                             {
                                 const int done = callbacksDone.load();
                                 if (done == seen)
                                 {
                                     std::this_thread::yield();
                                     continue;
                                 }
                                 // The producer may have missed several callbacks while it was not
                                 // scheduled. It adds up the share of each one, so no frames are
                                 // lost.
                                 for (; seen < done; ++seen)
                                     owed += framesPerCallback;
                                 const int frames = (int)owed;
                                 owed -= frames;
                                 for (int i = 0; i < frames; ++i)
                                     ring->push ({ 0.25f, -0.25f });
                                 // Published after the pushes, so a consumer that sees the new
                                 // total also finds those frames in the ring.
                                 delivered.fetch_add ((std::uint64_t)frames);
                             }
                         });

    std::uint64_t underruns = 0, resyncs = 0;
    for (int cb = 0; cb < callbacks; ++cb)
    {
        callbacksDone.store (cb + 1);
        // The producer reaches its total by repeated addition and the consumer by one
        // multiplication, so rounding can make them differ by a frame. Without the one-frame
        // allowance the wait below could go on for ever.
        const auto wanted = (std::uint64_t) ((cb + 1) * framesPerCallback) - 1;
        while (delivered.load() < wanted)
            std::this_thread::yield();
        const auto u = resampler->getUnderruns(), r = resampler->getResyncs();
        resampler->updateDrift (*ring);
        for (int i = 0; i < block; ++i)
            resampler->readFrame (*ring);
        if (cb > callbacks / 2)
        {
            underruns += resampler->getUnderruns() - u;
            resyncs += resampler->getResyncs() - r;
        }
    }
    // The thread uses this function's locals, so it is stopped and joined before the checks. An
    // assertion that returned between its start and the join would destroy a joinable thread,
    // which ends the program.
    stop = true;
    capture.join();

    EXPECT_NEAR (resampler->getDrift(), 1200e-6, 100e-6);
    EXPECT_EQ (underruns, 0u);
    EXPECT_EQ (resyncs, 0u);
    EXPECT_EQ (ring->getDropped(), 0u);
}
} // namespace
