/*
 * Drives one Return lane block by block without an engine and checks its gains, ramps and buses.
 * The fixture adds the lane, opens its voice send and prepares it at 48 kHz; block() then feeds
 * the sends, renders the input, halves it as the chain and mixes to the monitor and stream
 * buffers. Expected values follow from that 0.5 gain and from ramps of 960 frames, 20 ms at this
 * rate. Tests that must look between these steps make the calls themselves.
 */
#include "engine/ReturnLane.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using namespace rvl;

// A Return with a voice send, driven block by block as the callback does it. The "chain"
// is a plain gain of 0.5 applied in place, standing in for the Return's VST3 effects.
struct Return : ::testing::Test
{
    std::unique_ptr<ReturnLane> lane = std::make_unique<ReturnLane>();
    ReturnLane::SafeFlags safe { true, true, true, true };
    std::array<StereoFrame, 4> apps {};
    // Interleaved stereo, 2 x 256 samples: frame i sits at 2 * i and 2 * i + 1. The stream bus has
    // one buffer per side instead.
    std::vector<float> monitor = std::vector<float> (512, 0.0f);
    std::vector<float> streamL = std::vector<float> (256, 0.0f), streamR = std::vector<float> (256, 0.0f);
    bool chainHasEffects = true;

    void SetUp() override
    {
        ASSERT_TRUE (lane->tryAdd (true));
        lane->enabled.store (1);
        lane->vocalSend.setLevel (1.0f);
        lane->prepare (48000.0);
    }

    bool block (float voice = 0.5f, int frames = 256)
    {
        // Clearing comes before the activity test, so an inactive lane leaves silence and not the
        // previous block's samples.
        std::fill (monitor.begin(), monitor.end(), 0.0f);
        std::fill (streamL.begin(), streamL.end(), 0.0f);
        std::fill (streamR.begin(), streamR.end(), 0.0f);
        if (! lane->isActive())
            return false;
        for (int i = 0; i < frames; ++i)
            lane->addSends (i, { voice, voice }, apps, safe);
        lane->renderInput (frames, nullptr, nullptr);
        bool processed = false;
        // With no input signal the chain is skipped too, and mixOutput is told that nothing was
        // processed.
        if (chainHasEffects && lane->hasInputSignal())
        {
            for (int i = 0; i < frames; ++i)
            {
                lane->getInputLeft()[i] *= 0.5f;
                lane->getInputRight()[i] *= 0.5f;
            }
            processed = true;
        }
        lane->mixOutput (frames, processed, safe, monitor.data(), streamL.data(), streamR.data());
        return true;
    }
};

TEST_F (Return, aSendReachesBothBusesThroughTheChainAfterTwentyMilliseconds)
{
    // Four blocks are 1024 frames, just past the 960-frame ramp, so the last frame has full gain:
    // 0.5 voice x 1.0 send x 0.5 chain = 0.25.
    for (int i = 0; i < 4; ++i)
        block();
    EXPECT_FLOAT_EQ (streamL[255], 0.25f);
    EXPECT_FLOAT_EQ (monitor[511], 0.25f);
    EXPECT_NEAR (lane->getStreamMeter().takeReading().left, 0.25f, 1e-6f);
}

TEST_F (Return, aReturnWhoseChainDoesNotRunLeavesBothBusesDry)
{
    chainHasEffects = false;
    // The scope covers all eight blocks, and its count is read before the sample checks begin.
    rvl::test::AllocationScope scope;
    for (int i = 0; i < 8; ++i)
        block();
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (streamL[(size_t)i], 0.0f);
        ASSERT_EQ (monitor[2 * (size_t)i], 0.0f);
    }
}

TEST_F (Return, switchingOffFadesTheSendsButTheWetTailKeepsPlaying)
{
    for (int i = 0; i < 4; ++i)
        block();
    lane->enabled.store (0);
    block();
    // One block into the ramp, 256 of 960 frames are done, which leaves about 0.733. The four
    // blocks after it bring the total to 1280 frames, past the end of the ramp.
    EXPECT_NEAR (lane->getSendEnable(), 1.0f - 256.0f / 960.0f, 1e-4f);
    for (int i = 0; i < 4; ++i)
        block();
    EXPECT_EQ (lane->getSendEnable(), 0.0f);
    EXPECT_EQ (lane->getCurrentStream(), 1.0f) << "the wet gain stays up for the tail";
    EXPECT_EQ (lane->idle.load(), 0);
}

TEST_F (Return, aRemovedReturnGoesIdleOnlyAfterSendsAndWetGainsReachZero)
{
    for (int i = 0; i < 4; ++i)
        block();
    lane->remove();
    int blocks = 0;
    // The limit of 20 blocks ends the loop if the lane never goes idle.
    while (lane->idle.load() == 0 && blocks < 20)
    {
        block();
        ++blocks;
        if (lane->idle.load() == 0)
        {
            // A lane that is not idle yet must still have a gain above zero, so going idle late
            // fails here; the block count below catches going idle early.
            EXPECT_TRUE (lane->getSendEnable() > 0.0f || lane->getCurrentStream() > 0.0f || lane->getCurrentHeadphones() > 0.0f);
        }
    }
    EXPECT_EQ (blocks, 4) << "960 frames of ramp in 256-frame blocks";
    EXPECT_FALSE (lane->isActive()) << "an absent idle lane costs one test";
    EXPECT_TRUE (lane->tryAdd (false)) << "and can be taken again";
}

TEST_F (Return, aBusyLaneCannotBeTakenWhileAudioRuns)
{
    for (int i = 0; i < 4; ++i)
        block();
    lane->remove();
    // Only 256 of the 960 ramp frames have passed.
    block(); // still fading
    EXPECT_FALSE (lane->tryAdd (false));
    EXPECT_TRUE (lane->tryAdd (true)) << "a stopped engine may reuse it at once";
}

TEST_F (Return, anUnsafeApplicationSendKeepsTheWetOutputOutOfTheHeadphonesOnly)
{
    lane->appSend[1].setLevel (1.0f);
    safe[1] = false;
    apps[1] = { 0.4f, 0.4f };
    // The voice is silent, so application 1 is the sole source: 0.4 x 1.0 send x 0.5 chain = 0.2
    // on the stream, while its false safe flag must keep the monitor at exact zero.
    for (int i = 0; i < 6; ++i)
        block (0.0f);
    EXPECT_TRUE (lane->isRouteBlocked());
    EXPECT_FLOAT_EQ (streamL[255], 0.2f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (monitor[2 * (size_t)i], 0.0f);
}

TEST_F (Return, levelsAppliedAtTheNextBlockSkipTheGlideAndClearTheMeters)
{
    for (int i = 0; i < 4; ++i)
        block();
    EXPECT_GT (lane->getStreamMeter().takeReading().left, 0.0f);
    lane->vocalSend.setLevel (0.0f);
    lane->appSend[0].setLevel (0.25f);
    lane->headphonesLevel.setLevel (0.0f);
    lane->streamLevel.setLevel (0.5f);
    apps[0] = { 0.08f, 0.08f };

    block (0.5f, 1); // without the request the old levels still glide
    EXPECT_GT (lane->getCurrentHeadphones(), 0.9f);
    // Now 257 frames into the glide, the headphones gain is still above zero, so the zero expected
    // later can only come from the request.
    block();
    EXPECT_GT (lane->getCurrentHeadphones(), 0.0f);

    lane->applyLevelsAtNextBlock();
    rvl::test::AllocationScope scope;
    // The steps of block() are written out from here, because the meter has to be read after
    // isActive() and before the mix puts new samples into it.
    ASSERT_TRUE (lane->isActive());
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    EXPECT_EQ (lane->getStreamMeter().takeReading().left, 0.0f) << "no reading of the old levels is left";
    for (int i = 0; i < 256; ++i)
        lane->addSends (i, { 0.5f, 0.5f }, apps, safe);
    lane->renderInput (256, nullptr, nullptr);
    for (int i = 0; i < 256; ++i)
        lane->getInputLeft()[i] *= 0.5f;
    std::fill (monitor.begin(), monitor.end(), 0.0f);
    std::fill (streamL.begin(), streamL.end(), 0.0f);
    lane->mixOutput (256, true, safe, monitor.data(), streamL.data(), streamR.data());
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    // 0.08 x 0.25 through the 0.5 chain, times the Stream level 0.5, from the first frame.
    EXPECT_FLOAT_EQ (streamL[0], 0.005f);
    EXPECT_FLOAT_EQ (streamL[255], 0.005f);
    EXPECT_EQ (monitor[0], 0.0f);

    block (0.5f); // the request is used once: later changes glide again
    lane->streamLevel.setLevel (1.0f);
    // A single frame of glide moves the gain from 0.5 by about 0.001 at most; a jump would give
    // 1.0.
    block (0.5f, 1);
    EXPECT_LT (lane->getCurrentStream(), 0.51f);
}

TEST_F (Return, musicAndPadsSendsAreAddedAfterTheMediaEngine)
{
    lane->vocalSend.setLevel (0.0f);
    lane->musicSend.setLevel (1.0f);
    lane->padsSend.setLevel (0.5f);
    std::vector<float> music (512, 0.2f), pads (512, 0.4f);
    for (int b = 0; b < 4; ++b)
    {
        ASSERT_TRUE (lane->isActive());
        // The voice and application frames are silent, so what reaches the input comes from the
        // music and pads buffers given to renderInput, both interleaved stereo.
        for (int i = 0; i < 256; ++i)
            lane->addSends (i, {}, apps, safe);
        lane->renderInput (256, music.data(), pads.data());
    }
    // Read before any chain or mix: 0.2 x 1.0 + 0.4 x 0.5 = 0.4, once four blocks have carried the
    // send levels to their targets.
    EXPECT_FLOAT_EQ (lane->getInputLeft()[255], 0.2f + 0.5f * 0.4f);
    EXPECT_TRUE (lane->hasInputSignal());
}
} // namespace
