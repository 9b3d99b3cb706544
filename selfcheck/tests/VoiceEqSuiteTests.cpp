/*
 * Checks the suite's layout and timing rules with small tables placed at their limits, and its
 * signal writers with processors whose rings are never read here. With no reader, a ring fills at
 * exactly its size, which makes the drop counts predictable. The layout and timing rules are plain
 * calls with no processor involved.
 */
#include "dsp/VocalProcessor.h"
#include "selfcheck/VoiceEqSuite.h"

#include <gtest/gtest.h>

#include <numeric>

/*  The voice-eq suite's own rules, apart from its run: how much room a button text has,
    when two controls overlap, which samples are the median and the p95, and the signals it
    writes into the processor's rings in place of the audio thread. */

namespace rvl
{
using namespace voiceeq;

TEST (VoiceEqSuiteRules, aButtonTextFitsWithinItsRoomAndOneSixthMore)
{
    struct Case
    {
        int width;
        bool compact;
        int need;
        bool fits;
    };
    // The room is the width less 6 when compact and less 20 otherwise, so a width of 26 leaves 20
    // or 6. Most rows come in pairs, the largest need that fits and the next one up.
    const Case cases[] = {
        { 26, true, 23, true }, // 20 px of room and 20 / 6 = 3 more
        { 26, true, 24, false },
        { 26, false, 7, true }, // 6 px of room and 6 / 6 = 1 more
        { 26, false, 8, false },
        { 15, false, 0, false }, // -5 px: the allowance truncates toward zero, -5 + 0
        { 15, false, -5, true },
        { 100, false, 93, true }, // 80 + 13
        { 100, false, 94, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFitsButton (c.need, availableTextWidth (c.width, c.compact)), c.fits)
            << c.width << " px, compact " << c.compact << ", need " << c.need;
    EXPECT_EQ (availableTextWidth (15, false), -5);
}

TEST (VoiceEqSuiteRules, controlsOverlapOnlyWhenBothHaveAnAreaAndCrossOnBothAxes)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        R a, b;
        bool overlap;
    };
    // A rectangle's right and bottom edges lie outside it: x from 0 to 9 and x from 10 to 19 share
    // no pixel, while a start at 9 shares one.
    const Case cases[] = {
        { { 0, 0, 10, 10 }, { 10, 0, 10, 10 }, false }, // a shared edge
        { { 0, 0, 10, 10 }, { 0, 10, 10, 10 }, false },
        { { 0, 0, 10, 10 }, { 9, 9, 10, 10 }, true },
        { { 0, 0, 10, 10 }, { 5, 5, 0, 10 }, false }, // no width
        { { 0, 0, 10, 10 }, { 2, 2, 3, 3 }, true }, // inside
        { { 0, 0, 10, 10 }, { 20, 0, 5, 5 }, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (slotsOverlap (c.a, c.b), c.overlap) << c.a.toString() << " and " << c.b.toString();
        EXPECT_EQ (slotsOverlap (c.b, c.a), c.overlap) << "either order";
    }
}

TEST (VoiceEqSuiteRules, theMedianIsTheUpperMiddleAndTheP95TheFloorOf95PerCent)
{
    // The indices are count / 2 and count * 0.95 rounded down. For 159 samples that is 79 and 151
    // (from 151.05); for 200 it is 100 and 190, with no averaging of the two middle samples; a
    // single sample serves as both.
    for (const auto& [count, medianIndex, p95Index] : { std::tuple { 159, 79, 151 }, std::tuple { 200, 100, 190 }, std::tuple { 1, 0, 0 } })
    {
        std::vector<double> samples ((size_t)count);
        // Filling from the back puts 0 last, so once sorted each value equals its index and the
        // expected index doubles as the expected time.
        std::iota (samples.rbegin(), samples.rend(), 0.0); // descending: the summary sorts
        const auto summary = summariseTimings (samples);
        EXPECT_EQ (summary.medianMs, (double)medianIndex) << count << " samples";
        EXPECT_EQ (summary.p95Ms, (double)p95Index) << count << " samples";
    }
    const auto record = timingRecord ("Plot", { 1.5, 2.25 });
    auto* object = record.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& properties = object->getProperties();
    // The exact count also catches an added field, and it must hold before the names are read by
    // position.
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "name");
    EXPECT_EQ (properties.getName (1).toString(), "medianMs");
    EXPECT_EQ (properties.getName (2).toString(), "p95Ms");
    EXPECT_EQ (scaleText (1.0), "100");
    EXPECT_EQ (scaleText (1.25), "125");
    EXPECT_EQ (scaleText (1.5), "150");
}

TEST (VoiceEqSuiteSignals, aFullLevelRingDropsAndCountsThePair)
{
    VocalProcessor processor;
    // Nothing empties the ring, so every push up to its size must succeed, and the pair after that
    // is the first to be refused.
    for (std::size_t i = 0; i < VocalProcessor::levelRingSize; ++i)
        ASSERT_TRUE (pushLevelPair (processor, 0.3f, (float)i));
    EXPECT_FALSE (pushLevelPair (processor, 0.3f, 1.0f));
    EXPECT_EQ (processor.levelRingDropped.load(), 1u);
    // The write position is a running count that does not wrap to 0 at the end, and a dropped pair
    // leaves it where it was.
    EXPECT_EQ (processor.levelRingWrite.load(), VocalProcessor::levelRingSize);
    // The loop stored i as the reduction, so slot 5 must hold 5.
    EXPECT_EQ (processor.levelRing[5].reductionDb, 5.0f) << "pairs are written in order";
}

TEST (VoiceEqSuiteSignals, resonantNoiseIsTheSameAtEveryCallAndAFullTapRingCountsItsDrops)
{
    VocalProcessor first, second;
    // One call for 1600 samples is set against two calls for 800. If the source restarts per call,
    // both halves of the second ring repeat the first 800 samples of the long run.
    feedResonantNoise (first, 6400.0, 1600);
    feedResonantNoise (second, 6400.0, 800);
    feedResonantNoise (second, 6400.0, 800);
    EXPECT_EQ (first.tapRingWrite.load(), 1600u);
    // Silence would pass all the equality checks below, so at least one sample has to exceed 0.01.
    bool anyLoud = false;
    for (int i = 0; i < 800; ++i)
    {
        EXPECT_EQ (first.tapRing[i].before, first.tapRing[i].after) << "both channels alike";
        EXPECT_EQ (first.tapRing[i].before, second.tapRing[i].before) << "a call restarts its source";
        EXPECT_EQ (first.tapRing[i].before, second.tapRing[i + 800].before) << "a call restarts its source";
        anyLoud = anyLoud || std::abs (first.tapRing[i].before) > 0.01f;
    }
    EXPECT_TRUE (anyLoud);

    VocalProcessor full;
    // Ten samples more than the ring holds: the write count stops at the size and the other ten
    // are counted as dropped.
    feedResonantNoise (full, 5800.0, (int)VocalProcessor::tapRingSize + 10);
    EXPECT_EQ (full.tapRingWrite.load(), VocalProcessor::tapRingSize);
    EXPECT_EQ (full.tapRingDropped.load(), 10u);
}

TEST (VoiceEqSuiteRules, aHelpTextFitsWhenItsWrappedLinesStayWithinTheAreaAndFourPixels)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EXPECT_TRUE (helpTextFits ("Quiet", 80, 14));
    EXPECT_FALSE (helpTextFits ("How much the room is turned down while you sing and speak", 60, 14)) << "wraps to several lines";
    // Same text and width as the refused case; only the height grows from 14 to 120, so the height
    // alone decides.
    EXPECT_TRUE (helpTextFits ("How much the room is turned down while you sing and speak", 60, 120));
}
} // namespace rvl
