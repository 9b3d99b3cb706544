/*
 * Feeds a fade object constant audio and checks its gain, gate, acknowledgements and fault word.
 * The render callback writes 1.0 to the phones and 0.5 to the stream, so a sample read after a
 * chunk shows directly the gain applied to it. Fade requests carry an id, and a fade has ended
 * once the matching acknowledgement returns that id. Time passes only through the frames given to
 * chunk().
 */
#include "engine/VocalFade.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace rvl;

struct Fade : ::testing::Test
{
    VocalFade fade;
    // Interleaved stereo, so 512 floats hold 256 frames; chunk() must not be given more.
    std::vector<float> phones = std::vector<float> (512), stream = std::vector<float> (512);
    int renders = 0;
    bool vstFaulted = false;

    void SetUp() override { fade.reset (48000.0); }

    void chunk (int frames = 256)
    {
        fade.processChunk (frames, phones.data(), stream.data(), [this, frames]
                           {
                               ++renders;
                               std::fill (phones.begin(), phones.begin() + 2 * frames, 1.0f);
                               std::fill (stream.begin(), stream.begin() + 2 * frames, 0.5f);
                               return vstFaulted;
                           });
    }
};

TEST_F (Fade, aFadeOutTakesFifteenMillisecondsAndIsAcknowledgedOnceTheGateIsClosed)
{
    ASSERT_EQ (fade.getFadeFrames(), 720);
    fade.requestFadeOut (7);
    int frames = 0;
    rvl::test::AllocationScope scope;
    while (fade.getFadeOutAck() != 7 && frames < 2000)
    {
        // Single-frame chunks let the loop measure the ramp to the exact frame: 48000 * 0.015 =
        // 720.
        chunk (1);
        frames += 1;
        if (fade.getPublishedGain() > 0.0f)
        {
            EXPECT_EQ (fade.getFadeOutAck(), 0u);
        }
    }
    EXPECT_EQ (scope.realtimeFaults(), 0u);
    EXPECT_GE (frames, 720);
    EXPECT_LE (frames, 721) << "one ulp of float stepping may cost one more frame";
    EXPECT_TRUE (isGateClosed (fade.getGate().load()));

    // Once closed the processor no longer runs and the voice is silence.
    const int before = renders;
    chunk();
    EXPECT_EQ (renders, before);
    EXPECT_EQ (phones[0], 0.0f);
    EXPECT_EQ (stream[511], 0.0f);
}

TEST_F (Fade, theFadeOutAcknowledgementWaitsForEveryPassToLeaveTheGate)
{
    ASSERT_TRUE (tryEnterGate (fade.getGate())); // a second user still inside
    fade.requestFadeOut (3);
    // 4 * 256 = 1024 frames outlast the 720-frame ramp, so it is the held gate entry that keeps
    // the acknowledgement at 0.
    for (int i = 0; i < 4; ++i)
        chunk();
    EXPECT_EQ (fade.getPublishedGain(), 0.0f);
    EXPECT_EQ (fade.getFadeOutAck(), 0u);
    leaveGate (fade.getGate());
    chunk();
    EXPECT_EQ (fade.getFadeOutAck(), 3u);
}

TEST_F (Fade, aFadeInReopensTheGateAndIsAcknowledgedAtFullGain)
{
    fade.requestFadeOut (1);
    for (int i = 0; i < 4; ++i)
        chunk();
    fade.requestFadeIn (2);
    chunk();
    // Index 511 is the right sample of the 256th frame, so the gain there is about 256 / 720 =
    // 0.356.
    EXPECT_NEAR (phones[511], 256.0f / 720.0f, 1e-3f);
    EXPECT_EQ (fade.getFadeInAck(), 0u);
    for (int i = 0; i < 3; ++i)
        chunk();
    EXPECT_EQ (fade.getPublishedGain(), 1.0f);
    EXPECT_EQ (fade.getFadeInAck(), 2u);
    EXPECT_EQ (stream[511], 0.5f);
}

TEST_F (Fade, aFaultedVoicePluginSilencesAtOnceAndBlocksTheFadeIn)
{
    fade.setCommittedRequestId (9);
    vstFaulted = true;
    chunk();
    EXPECT_EQ (fade.getFaultWord(), 9u);
    EXPECT_EQ (phones[0], 0.0f);
    EXPECT_TRUE (isGateClosed (fade.getGate().load()));

    vstFaulted = false;
    fade.requestFadeIn (10);
    // 2048 frames, well past one ramp, so the acknowledgement is not merely late.
    for (int i = 0; i < 8; ++i)
        chunk();
    EXPECT_EQ (fade.getFadeInAck(), 0u) << "never acknowledged while the fault word is set";
    EXPECT_TRUE (isGateClosed (fade.getGate().load()));

    fade.reset (48000.0);
    EXPECT_EQ (fade.getFaultWord(), 0u);
    EXPECT_FALSE (isGateClosed (fade.getGate().load()));
}

TEST_F (Fade, aFaultWithoutACommittedSwitchIsNotLatched)
{
    // No id was committed after the reset, so the fault word stays 0 and the chunk keeps its full
    // gain.
    vstFaulted = true;
    chunk();
    EXPECT_EQ (fade.getFaultWord(), 0u);
    EXPECT_EQ (phones[0], 1.0f);
}
} // namespace
