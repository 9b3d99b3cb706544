/*
 * Checks the sinc resampler's table and output, then the pad samples that are resampled in memory.
 * The resampler must be prepared with a rate pair before interpolate is called, and taps, cut-off
 * and table all follow from that pair and the quality. The pad tests cover one sample against a
 * byte budget, then three samples validated and prepared together under a shared total. Sizes are
 * worked out as two float channels, 8 bytes a frame.
 */
#include "media/PadSample.h"
#include "media/SincResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace
{
using namespace rvl;

// When the rate goes down, the filter grows by source / target and the cut-off shrinks by the
// inverse. For 48000 to 44100, 96 taps become 104.5, rounded up to the even number 106; for 96000
// to 48000, 64 become 128 and 0.94 becomes 0.47. When the rate goes up, the taps equal the limited
// quality.
TEST (SincResampler, tapsAndCutOffFollowTheRatePairAndQuality)
{
    struct Case
    {
        double source, target;
        int quality, taps;
        float cutoff;
    };
    const Case cases[] = {
        { 44100.0, 48000.0, 96, 96, 0.94f },
        { 48000.0, 44100.0, 96, 106, (float)(0.94 * 44100.0 / 48000.0) },
        { 44100.0, 48000.0, 64, 64, 0.94f },
        { 192000.0, 8000.0, 96, 2304, (float)(0.94 * 8000.0 / 192000.0) },
        { 44100.0, 48000.0, 10, 32, 0.94f }, // quality limited to 32..96
        { 44100.0, 48000.0, 200, 96, 0.94f },
        { 96000.0, 48000.0, 64, 128, 0.47f },
    };
    for (const auto& c : cases)
    {
        SincResampler r;
        r.prepare (c.source, c.target, c.quality);
        EXPECT_FALSE (r.isIdentity());
        EXPECT_EQ (r.getTaps(), c.taps) << c.source << " -> " << c.target << " q" << c.quality;
        EXPECT_FLOAT_EQ (r.getCutoff(), c.cutoff) << c.source << " -> " << c.target;
        // The table has rows 0 to 512, one more than the 512 steps between two source frames.
        EXPECT_EQ (r.getTable().size(), (size_t)(513 * c.taps));
    }
}

TEST (SincResampler, ratesOutsideTheRangeThrowAndLeaveThePreviousTable)
{
    SincResampler r;
    r.prepare (44100.0, 48000.0, 96);
    // The first two values lie just outside 8000 to 192000. NaN compares false with both limits,
    // so a plain check for below or above would let it through.
    for (const double bad : { 7999.0, 192001.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        try
        {
            r.prepare (bad, 48000.0, 96);
            ADD_FAILURE() << bad << " was accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Invalid file resampler rate");
        }
        EXPECT_THROW (r.prepare (48000.0, bad, 96), std::invalid_argument) << bad;
    }
    // Still the 96 taps of the first call: a refused prepare must not disturb a table that works.
    EXPECT_EQ (r.getTaps(), 96);
}

TEST (SincResampler, equalRatesPassFramesThroughBitForBitAndKeepTheReservedTable)
{
    SincResampler r;
    r.prepare (44100.0, 48000.0, 96);
    const auto reserved = r.getReservedBytes();
    r.prepare (48000.0, 48000.0, 96);
    EXPECT_TRUE (r.isIdentity());
    EXPECT_EQ (r.getTaps(), 1);
    EXPECT_TRUE (r.getTable().empty());
    // The table is empty but its memory is kept, so switching to equal rates gives nothing back.
    EXPECT_EQ (r.getReservedBytes(), reserved);

    const float left[] = { 0.123456789f }, right[] = { -1.0e-30f };
    float l = 0, rr = 0;
    // The fraction 0.7 must have no effect here: one tap means one input frame, which comes out
    // exactly, even a value as small as 1.0e-30.
    r.interpolate (left, right, 0.7, l, rr);
    EXPECT_EQ (l, left[0]);
    EXPECT_EQ (rr, right[0]);
}

TEST (SincResampler, everyRowSumsToOneAndRowZeroIsSymmetricAboutItsCentreTap)
{
    SincResampler r;
    r.prepare (48000.0, 44100.0, 96);
    const int taps = r.getTaps();
    const auto& table = r.getTable();
    for (int row = 0; row <= 512; ++row)
    {
        const auto* begin = table.data() + row * taps;
        const double sum = std::accumulate (begin, begin + taps, 0.0);
        ASSERT_NEAR (sum, 1.0, 1.0e-5) << row;
    }
    // With 106 taps the centre is tap 52. The pairs around it cover taps 0 to 104, which leaves
    // tap 105 without a partner; it must be zero, as checked after the loop.
    const int centre = taps / 2 - 1;
    EXPECT_GT (table[(size_t)centre], 0.0f);
    for (int j = 1; j <= centre; ++j)
        EXPECT_NEAR (table[(size_t)(centre - j)], table[(size_t)(centre + j)], 1.0e-7) << j;
    EXPECT_EQ (table[(size_t)(taps - 1)], 0.0f);
    // Row 512 is row 0 moved by one tap.
    for (int j = 0; j + 1 < taps; ++j)
        EXPECT_NEAR (table[(size_t)(512 * taps + j + 1)], table[(size_t)j], 1.0e-6) << j;
}

TEST (SincResampler, aToneKeepsItsFrequencyAndLevelThroughTheInterpolation)
{
    // 1 kHz at 44,100 Hz read at 48,000 positions per second of file.
    SincResampler r;
    r.prepare (44100.0, 48000.0, 96);
    const int n = 44100;
    std::vector<float> x ((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0);
    const int lead = r.getLeadFrames();
    double errorEnergy = 0.0;
    int count = 0;
    for (int k = 0; k < 48000; ++k)
    {
        // The position in source frames: k = 100 gives 91.875, so whole is 91 and the fraction
        // passed on is 0.875.
        const double p = k * 44100.0 / 48000.0;
        const auto whole = std::floor (p);
        const auto first = (int)whole - lead;
        // Positions whose taps would reach outside the signal are skipped. The 96 taps fit at
        // 44,005 starting frames, which is about 47,896 of the 48,000 positions, hence the count
        // asked for below.
        if (first < 0 || first + r.getTaps() > n)
            continue;
        float l = 0, rr = 0;
        r.interpolate (x.data() + first, x.data() + first, p - whole, l, rr);
        const auto expected = std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * k / 48000.0);
        errorEnergy += ((double)l - expected) * ((double)l - expected);
        ++count;
    }
    EXPECT_GT (count, 47000);
    // A sine of amplitude 1 has a mean square of 0.5, so dividing by it gives the error relative
    // to the tone.
    EXPECT_LT (10.0 * std::log10 (errorEnergy / count / 0.5), -70.0); // error at least 70 dB below the tone
}

TEST (PadSample, resamplingFollowsTheMemoryBudgetAndTheRates)
{
    const auto make = [] (double rate, int frames)
    {
        PadSample p;
        p.sourceRate = rate;
        p.source.setSize (2, frames);
        // setSize does not promise zeroed samples, so the buffer is cleared.
        p.source.clear();
        return p;
    };
    struct Case
    {
        const char* name;
        double rate;
        int frames;
        double device;
        // As the cases show, 1 means a resampled copy was made, 2 that it did not fit the budget,
        // 0 that none was needed, and 3 that the rate or the channels do not allow one.
        int result, preparedFrames;
    };
    // The budget counts source and copy together. Two seconds need 705,600 + 768,000 bytes and fit
    // in 6,291,456; ten seconds need 3,528,000 + 3,840,000 and do not.
    const Case cases[] = {
        { "2 s stereo at 44100 Hz", 44100.0, 88200, 48000.0, 1, 96000 },
        { "10 s stereo at 44100 Hz (over 6 MiB with its copy)", 44100.0, 441000, 48000.0, 2, 0 },
        { "at the device rate", 48000.0, 48000, 48000.0, 0, 0 },
        { "a device rate outside the range", 48000.0, 48000, 7000.0, 3, 0 },
    };
    for (const auto& c : cases)
    {
        auto p = make (c.rate, c.frames);
        EXPECT_EQ (p.resampleTo (c.device, 6291456, 64), c.result) << c.name;
        EXPECT_EQ (p.lastPrepareResult, c.result) << c.name;
        EXPECT_EQ (p.prepared.getNumSamples(), c.preparedFrames) << c.name;
        // The prepared rate is set only when a copy exists and is 0 otherwise.
        EXPECT_EQ (p.preparedRate, c.result == 1 ? c.device : 0.0) << c.name;
    }

    // A mono source cannot be prepared.
    PadSample mono;
    mono.sourceRate = 44100.0;
    mono.source.setSize (1, 100);
    EXPECT_EQ (mono.resampleTo (48000.0, 6291456, 64), 3);
}

TEST (PadSample, theThreePadsAreCheckedAndPreparedWithinTheTotalBudget)
{
    const auto make = [] (double rate, int frames, int channels = 2)
    {
        auto p = std::make_unique<PadSample>();
        p->sourceRate = rate;
        p->source.setSize (channels, frames);
        p->source.clear();
        return p;
    };
    struct Case
    {
        const char* name;
        // A function instead of a ready value, so the large buffers exist only while their own
        // case runs.
        std::function<PadSamples()> make;
        const char* expected;
    };
    const Case cases[] = {
        { "mono payload", [&]
          {
              PadSamples s;
              s[0] = make (48000.0, 100, 1);
              return s;
          },
          "Invalid sound sample payload" },
        { "over 10 s", [&]
          {
              PadSamples s;
              // 80,001 frames at 8 kHz is one frame over ten seconds but far below the frame
              // limit, so the duration rule alone refuses it.
              s[1] = make (8000.0, 80001);
              return s;
          },
          "Invalid sound sample payload" },
        { "over 786,432 frames", [&]
          {
              PadSamples s;
              // One frame over the limit, yet only 8.19 seconds long, so here the frame count
              // decides.
              s[1] = make (96000.0, 786433);
              return s;
          },
          "Invalid sound sample payload" },
        { "no frames", [&]
          {
              PadSamples s;
              s[2] = make (48000.0, 0);
              return s;
          },
          "Invalid sound sample payload" },
        { "a rate of 200 kHz", [&]
          {
              PadSamples s;
              s[2] = make (200000.0, 100);
              return s;
          },
          "Invalid sound sample payload" },
        { "three sources of 6,291,456 bytes: exactly 18 MiB", [&]
          {
              PadSamples s;
              // The sources alone use up the whole budget, leaving nothing for copies at 48 kHz.
              // That is still accepted, since a copy is optional.
              s[0] = make (96000.0, 786432);
              s[1] = make (96000.0, 786432);
              s[2] = make (96000.0, 786432);
              return s;
          },
          "" },
    };
    for (const auto& c : cases)
    {
        auto samples = c.make();
        PadTexts texts { "a", "b", "c" };
        std::uint64_t total = 99;
        EXPECT_EQ (preparePadSamples (samples, texts, total, 48000.0).getErrorMessage(), c.expected) << c.name;
    }

    // The budget left by the others decides: a third 44.1 kHz pad falls back once two are prepared.
    PadSamples samples;
    for (auto& s : samples)
        s = make (44100.0, 220500); // 5 s: 1.76 MB source, 1.92 MB prepared
    samples[0] = make (48000.0, 480000); // 10 s at the device rate: 3.84 MB
    samples[1] = make (48000.0, 480000);
    PadTexts texts { "Missing sound: x. ", "", "" };
    std::uint64_t total = 0;
    // Two pads at the device rate need no copy and take 3,840,000 bytes each. The third adds
    // 1,764,000 for its source and 1,920,000 for its copy, 11,364,000 in all, so it is prepared
    // within 18 MiB.
    ASSERT_TRUE (preparePadSamples (samples, texts, total, 48000.0).wasOk());
    EXPECT_EQ (samples[2]->lastPrepareResult, 1);
    // The earlier message about a missing sound is cleared once the pad holds a usable sample.
    EXPECT_EQ (texts[0], "");
    EXPECT_EQ (total, (480000u * 2u + 220500u + 240000u) * 8u);

    samples[0] = make (44100.0, 441000);
    samples[1] = make (44100.0, 441000);
    samples[2] = make (44100.0, 441000); // 3 x 3.53 MB sources, no room for copies
    // texts and total still hold the results of the previous call, so this also shows that both
    // are replaced and not added to.
    ASSERT_TRUE (preparePadSamples (samples, texts, total, 48000.0).wasOk());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (texts[(size_t)i], "Sound ready (linear fallback: sample memory limit). ") << i;
    // Only the sources count, 10,584,000 bytes, because no pad received a copy.
    EXPECT_EQ (total, 3u * 441000u * 8u);
}
} // namespace
