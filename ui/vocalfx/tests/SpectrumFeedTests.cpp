/*
 * Checks the path from the processor's tap ring to the levels of the spectrum display, with frames
 * pushed by hand instead of an audio device. Each pull takes the pending frames into a
 * SpectrumState, whose levels then ease towards the analysed targets. The ring's read position
 * belongs to the processor and the history to the state, so a test that wants two readings pushes
 * twice. The last test feeds made-up levels straight to the sibilance histogram.
 */
#include "dsp/VocalProcessor.h"
#include "ui/vocalfx/SpectrumFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace rvl
{
namespace
{
constexpr double rate = 48000.0;

// Writes the sine as the first value of each frame and half of it as the second, which is 6.02 dB
// lower. Passing the running frame count as start keeps the phase continuous across calls.
void pushSine (VocalProcessor& p, int count, double hz, float amplitude, int start = 0)
{
    for (int i = start; i < start + count; ++i)
    {
        const auto v = amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        p.pushTap (v, 0.5f * v);
    }
}

int loudestLevel (const SpectrumState& s)
{
    return (int)(std::max_element (s.levelsDb.begin(), s.levelsDb.end()) - s.levelsDb.begin());
}

// Compares logarithms of the frequency ratio, so distance is musical and not in Hz: 500 and 2000
// are equally far from 1000. On a tie the lower index stays.
int levelNearest (double hz)
{
    int best = 0;
    for (int j = 1; j < SpectrumState::numLevels; ++j)
        if (std::abs (std::log (spectrumLevelFrequency (j, rate) / hz)) < std::abs (std::log (spectrumLevelFrequency (best, rate) / hz)))
            best = j;
    return best;
}
} // namespace

TEST (SpectrumFeed, aSinePeaksAtTheLevelNearestItsFrequencyAtFullScaleLoudness)
{
    auto processor = std::make_unique<VocalProcessor>();
    SpectrumState s;
    for (const double hz : { 1000.0, 6000.0 })
    {
        SCOPED_TRACE (hz);
        // Clears what the previous frequency left in the history and the eased levels, which could
        // otherwise move the peak.
        resetSpectrumState (s);
        pushSine (*processor, 2048, hz, 1.0f);
        std::array<float, SpectrumState::numLevels> targets {};
        ASSERT_TRUE (pullSpectrumFromRing (s, *processor, false, rate));
        // The targets are the levels before easing, so the absolute loudness is checked on them
        // and not on levelsDb.
        analyseSpectrum (s, rate, targets);
        const int peak = (int)(std::max_element (targets.begin(), targets.end()) - targets.begin());
        EXPECT_EQ (peak, levelNearest (hz));
        EXPECT_EQ (loudestLevel (s), peak);
        if (hz == 1000.0)
        {
            EXPECT_NEAR (targets[(size_t)peak], 0.0, 1.5) << "a full-scale 1 kHz sine reads about 0 dB";
        }
    }
}

TEST (SpectrumFeed, theAfterSignalIsTheSecondValueOfEachFrame)
{
    auto processor = std::make_unique<VocalProcessor>();
    SpectrumState before, after;
    pushSine (*processor, 2048, 1000.0, 1.0f);
    pullSpectrumFromRing (before, *processor, false, rate);
    // The first pull emptied the ring, so the same sine is pushed again for the second state.
    pushSine (*processor, 2048, 1000.0, 1.0f);
    pullSpectrumFromRing (after, *processor, true, rate);
    const auto peak = (size_t)levelNearest (1000.0);
    // Both states start from the same level and move 0.6 of the way to their targets, so a 6.02 dB
    // gap between targets shows as about 3.61 dB.
    EXPECT_NEAR (before.levelsDb[peak] - after.levelsDb[peak], 6.02 * 0.6, 0.5) << "half the amplitude, eased by 0.6";
}

TEST (SpectrumFeed, aBacklogYieldsOnlyTheNewest2048Frames)
{
    auto processor = std::make_unique<VocalProcessor>();
    SpectrumState s;
    // Each frame carries its own index, which a float holds exactly here, so the history tells
    // which frames were kept: it must start at 2952.
    for (int i = 0; i < 5000; ++i)
        processor->pushTap ((float)i, 0.0f);
    pullSpectrumFromRing (s, *processor, false, rate);
    // The reader skips the dropped frames as well, so nothing old is left for the next pull.
    EXPECT_EQ (processor->tapRingRead.load(), 5000u);
    EXPECT_EQ (s.writePosition, 0);
    for (int j = 0; j < SpectrumState::size; ++j)
        ASSERT_EQ (s.history[(size_t)j], (float)(5000 - 2048 + j)) << j;
}

TEST (SpectrumFeed, silenceFallsAtMost2point4DbPerCallToTheFloorAndThenReportsNothing)
{
    auto processor = std::make_unique<VocalProcessor>();
    SpectrumState s;
    for (int i = 0; i < 20; ++i)
    {
        // Twenty pulls of 256 frames let the eased level climb close to its target; the start
        // offset avoids phase jumps that would spread the peak.
        pushSine (*processor, 256, 1000.0, 1.0f, 256 * i);
        pullSpectrumFromRing (s, *processor, false, rate);
    }
    const auto peak = (size_t)levelNearest (1000.0);
    float level = s.levelsDb[peak];
    ASSERT_GT (level, -10.0f);
    const float start = level;

    int calls = 0;
    for (; calls < 100; ++calls)
    {
        // A zero amplitude still pushes 256 frames, so a false result means the display has
        // settled and not that the ring was empty.
        pushSine (*processor, 256, 1000.0, 0.0f); // silent frames count as pending
        if (! pullSpectrumFromRing (s, *processor, false, rate))
            break;
        // The last step is cut off at the floor, so it may be shorter than 2.4 dB.
        EXPECT_NEAR (s.levelsDb[peak], std::max (level - 2.4f, -84.0f), 1e-4f);
        level = s.levelsDb[peak];
    }
    EXPECT_EQ (level, -84.0f);
    // The call that returns false breaks out before the count goes up. A start at 0 dB would take
    // 84 / 2.4 = 35 calls, well inside the limit of 100.
    EXPECT_NEAR (calls, (int)std::ceil ((start + 84.0f) / 2.4f), 1);
    EXPECT_FALSE (pullSpectrumFromRing (s, *processor, false, rate)) << "an empty ring over a settled display";
    for (const float l : s.levelsDb)
        EXPECT_EQ (l, -84.0f);
}
TEST (SpectrumFeed, sibilanceCountsOnlyWhereSClearlyStandsAboveTheVoice)
{
    // Builds a spectrum at the floor with the voice band at one level and a single peak. The peak
    // is written last, so it would win inside the voice band too.
    const auto frame = [] (double peakHz, float peakDb, float voiceDb)
    {
        std::array<float, SpectrumState::numLevels> levels;
        levels.fill (-84.0f);
        for (int j = 0; j < SpectrumState::numLevels; ++j)
        {
            const double hz = spectrumLevelFrequency (j, rate);
            if (hz > 300.0 && hz < 2000.0)
                levels[(size_t)j] = voiceDb;
        }
        levels[(size_t)levelNearest (peakHz)] = peakDb;
        return levels;
    };
    std::array<float, SpectrumState::numLevels> histogram {};

    accumulateSibilance (frame (6500.0, -30.0f, -70.0f), histogram, rate);
    const auto peak = (size_t)levelNearest (6500.0);
    EXPECT_NEAR (histogram[peak], 0.0625f, 1e-6f) << "the loudest S level adds 0.25 squared";
    float elsewhere = 0.0f;
    for (size_t i = 0; i < histogram.size(); ++i)
        if (i != peak)
            elsewhere += histogram[i];
    EXPECT_EQ (elsewhere, 0.0f) << "levels at the floor are far below the S peak";

    // The three rejected frames below share this histogram, so each is compared with the state
    // after the one accepted frame.
    const auto before = histogram;
    accumulateSibilance (frame (6500.0, -30.0f, -32.0f), histogram, rate);
    EXPECT_EQ (histogram, before) << "a voice as loud as the S adds nothing";
    // This peak stands 14 dB above the voice and still adds nothing, so a gap alone is not enough.
    accumulateSibilance (frame (6500.0, -70.0f, -84.0f), histogram, rate);
    EXPECT_EQ (histogram, before) << "a quiet S adds nothing";
    accumulateSibilance (frame (14000.0, -20.0f, -84.0f), histogram, rate);
    EXPECT_EQ (histogram, before) << "above 11.5 kHz is not an S";
}
} // namespace rvl
