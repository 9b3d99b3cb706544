/*
 * Feeds constant-valued blocks to a MicrophoneStage and checks chosen samples of the voice and
 * level ramp it writes. The fixture owns the stage and its 256-frame buffers, prepares the stage
 * at 48 kHz and drops the status holds before a test body begins. Gain, hold and level move as
 * ramps that carry on across calls, so a test that needs a steady state first renders four blocks,
 * 1024 frames, well past the 480-frame fade. Peaks and clip state also last between calls, which
 * makes the order of the runs within a test matter.
 */
#include "engine/MicrophoneStage.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace rvl;

struct Mic : ::testing::Test
{
    MicrophoneStage stage;
    std::vector<float> input = std::vector<float> (256, 0.0f);
    std::vector<float> processed = std::vector<float> (256, 0.0f);
    std::vector<float> ramp = std::vector<float> (256, 0.0f);

    void SetUp() override
    {
        stage.prepare (48000.0);
        // A held stage renders silence, so the holds go here and the first block of a test starts
        // the fade-in. The word is passed together with the value just read from it.
        clearStatusHolds (stage.getStatusWord(), stage.getStatusWord().load());
    }

    // The whole input buffer takes the value, but the stage sees just the first frames of it. The
    // count must stay within 256, the size of all three buffers; shorter counts let a test stop
    // halfway through a ramp.
    void run (float value, int frames = 256)
    {
        std::fill (input.begin(), input.end(), value);
        const float* in[] = { input.data() };
        stage.process (in, 1, nullptr, 0, frames, processed.data(), ramp.data());
    }
};

TEST_F (Mic, nonFiniteInputIsSilenceAndExtremeInputIsClampedToSixteen)
{
    for (int i = 0; i < 4; ++i)
        run (0.0f); // let the gain settle at 1
    // The non-finite blocks have to come before the loud one, because they expect the clip flag to
    // be still unset.
    run (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (processed[0], 0.0f);
    EXPECT_FALSE (stage.hasClipped());
    run (std::numeric_limits<float>::infinity());
    EXPECT_EQ (processed[255], 0.0f);
    EXPECT_FALSE (stage.hasClipped());

    run (20.0f);
    EXPECT_FLOAT_EQ (processed[255], 16.0f);
    EXPECT_TRUE (stage.hasClipped());
}

TEST_F (Mic, twelveDecibelsOfGainMakeThreeTenthsClipUnclamped)
{
    stage.setInputGainDb (12.0f);
    for (int i = 0; i < 4; ++i)
        run (0.0f);
    // Discards what the silent blocks left in the meter, so that the next reading covers the 0.3
    // block alone.
    stage.getMeter().takeReading();
    run (0.3f);
    // 12 dB is a factor of 10^(12/20) = 3.981, and 0.3 x 3.981 = 1.194: above full scale, yet
    // passed on without limiting.
    EXPECT_NEAR (processed[255], 0.3f * std::pow (10.0f, 0.6f), 1e-4f);
    EXPECT_GT (processed[255], 1.19f);
    EXPECT_TRUE (stage.hasClipped());
    const auto reading = stage.getMeter().takeReading();
    EXPECT_TRUE (reading.clipLeft);
    EXPECT_NEAR (reading.left, 1.194f, 1e-3f);
}

TEST_F (Mic, inputGainIsClampedAndNonFiniteValuesIgnored)
{
    struct Case
    {
        float in;
        float expectedDb;
    };
    // The order counts: the NaN case expects the -6 dB set by the case before it.
    constexpr Case cases[] = { { 20.0f, 12.0f }, { -40.0f, -24.0f }, { -6.0f, -6.0f }, { std::numeric_limits<float>::quiet_NaN(), -6.0f } };
    for (const auto& c : cases)
    {
        stage.setInputGainDb (c.in);
        EXPECT_NEAR (stage.getInputGainDb(), c.expectedDb, 1e-4f) << c.in;
    }
}

TEST_F (Mic, aHoldSilencesTheVoiceWithinTenMillisecondsButTheLevelRampContinues)
{
    for (int i = 0; i < 4; ++i)
        run (0.5f);
    ASSERT_FLOAT_EQ (processed[255], 0.5f);
    ASSERT_FLOAT_EQ (ramp[255], MicrophoneStage::defaultVoiceLevel);

    markStatusStopped (stage.getStatusWord());
    // 480 frames at 48 kHz: one linear ramp down to exact silence.
    run (0.5f, 240);
    // Halfway down the 480-frame ramp the factor is 0.5, so 0.5 x 0.5 = 0.25.
    EXPECT_NEAR (processed[239], 0.25f, 0.002f);
    run (0.5f, 240);
    EXPECT_GT (processed[238], 0.0f);
    EXPECT_EQ (processed[239], 0.0f);
    EXPECT_FLOAT_EQ (ramp[239], MicrophoneStage::defaultVoiceLevel);

    // Releasing fades the voice back in over the same length.
    clearStatusHolds (stage.getStatusWord(), stage.getStatusWord().load());
    run (0.5f, 240);
    EXPECT_NEAR (processed[239], 0.25f, 0.002f);
    run (0.5f, 240);
    EXPECT_FLOAT_EQ (processed[239], 0.5f);
}

TEST_F (Mic, aNewDeviceStartFadesTheVoiceInAgainLikeTheFirstStart)
{
    // The first start: the voice rises over 480 frames.
    run (0.5f, 240);
    const float firstHalfway = processed[239];
    EXPECT_NEAR (firstHalfway, 0.25f, 0.002f) << "the unmute ramp halfway";
    for (int i = 0; i < 4; ++i)
        run (0.5f);
    ASSERT_FLOAT_EQ (processed[255], 0.5f);

    // The device stopped while the voice was live; nothing ran meanwhile. A restart must
    // not begin at the old full level.
    stage.prepare (48000.0);
    run (0.5f, 240);
    // Same input and frame count as the first start, so the ramp must reach the same value again.
    EXPECT_FLOAT_EQ (processed[239], firstHalfway);
}

TEST_F (Mic, aMutedLevelRampsTheLevelToZeroButLeavesTheVoice)
{
    for (int i = 0; i < 4; ++i)
        run (0.5f);
    stage.getLevelControl().setMuted (true);
    run (0.5f, 100);
    // The level falls by 1/480 per frame, so 100 frames take off about 0.208.
    EXPECT_NEAR (ramp[99], MicrophoneStage::defaultVoiceLevel - 100.0f / 480.0f, 1e-5f);
    run (0.5f);
    EXPECT_EQ (ramp[255], 0.0f);
    EXPECT_FLOAT_EQ (processed[255], 0.5f);
}

TEST_F (Mic, theInputGainRisesFourTimesFasterThanTheLevel)
{
    MicrophoneStage fresh;
    fresh.prepare (48000.0);
    clearStatusHolds (fresh.getStatusWord(), fresh.getStatusWord().load());
    std::fill (input.begin(), input.end(), 1.0f);
    const float* in[] = { input.data() };
    float left[256], right[256];
    // A null entry among the output channels must be skipped while its neighbours still receive
    // the voice.
    float* out[] = { left, nullptr, right };
    fresh.process (in, 1, out, 3, 120, processed.data(), ramp.data());
    // gain after 120 frames: 120 x 4/480 = 1; hold after 120 frames: 0.25.
    EXPECT_NEAR (processed[119], 0.25f, 1e-5f);
    // After 60 frames the gain is 60 x 4/480 = 0.5 and the hold factor 60/480 = 0.125.
    EXPECT_NEAR (processed[59], 0.5f * 0.125f, 1e-5f);
    // The outputs carry the processed voice times the level, here 0.25 x 0.25 = 0.0625.
    EXPECT_NEAR (left[119], 0.25f * 120.0f / 480.0f, 1e-5f);
    EXPECT_EQ (left[119], right[119]);
}

TEST_F (Mic, theCheckPeakFollowsTheGainedMicrophoneWhileHeldAndATakeResetsIt)
{
    stage.setInputGainDb (6.0f);
    for (int i = 0; i < 4; ++i)
        run (0.0f);
    stage.getStatusWord().fetch_or (1); // the safety hold of a running mic check
    EXPECT_EQ (stage.takeCheckPeak(), 0.0f);
    {
        rvl::test::AllocationScope scope;
        run (0.25f);
        // Quieter than the block before it, so the expected peak stays at 0.25 x 10^0.3, about
        // 0.499.
        run (-0.1f);
        EXPECT_EQ (scope.realtimeFaults(), 0u);
    }
    EXPECT_NEAR (stage.takeCheckPeak(), 0.25f * std::pow (10.0f, 0.3f), 1e-4f) << "the largest block since the last take";
    EXPECT_EQ (stage.takeCheckPeak(), 0.0f);
    EXPECT_EQ (processed[255], 0.0f) << "the held voice is silent all the same";
    // Leaves a peak untaken on purpose, for prepare() to discard.
    run (0.05f);
    stage.prepare (48000.0);
    EXPECT_EQ (stage.takeCheckPeak(), 0.0f) << "a new device starts afresh";
}

TEST_F (Mic, withoutInputTheStageStillRampsAndAllocatesNothing)
{
    rvl::test::AllocationScope scope;
    stage.process (nullptr, 0, nullptr, 0, 256, processed.data(), ramp.data());
    // Covers a channel count of 1 without a channel array, along with absent result buffers; the
    // call after it adds a block of zero frames.
    stage.process (nullptr, 1, nullptr, 0, 256, nullptr, nullptr);
    stage.process (nullptr, 1, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    EXPECT_EQ (processed[0], 0.0f);
    EXPECT_GT (ramp[255], 0.0f);
}
} // namespace
