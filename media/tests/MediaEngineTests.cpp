/*
 * Checks MediaEngine's contract with its audio host while no media is loaded: which sample rates
 * it accepts, what halting resets, which block sizes it renders and when it acknowledges a new
 * music generation. An engine counts as running from a successful prepareToPlay until
 * haltTransport. Blocks are interleaved stereo, so a buffer needs two floats for each frame.
 */
#include "media/MediaEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace rvl;

TEST (MediaEngine, preparationAcceptsOnlyFiniteRatesFrom8000To192000Hz)
{
    struct Case
    {
        double rate;
        bool accepted;
    };
    // Both limits are accepted, and 1 Hz beyond either is refused.
    const Case cases[] = { { 48000.0, true }, { 8000.0, true }, { 192000.0, true }, { 7999.0, false }, { 192001.0, false }, { 0.0, false }, { std::numeric_limits<double>::quiet_NaN(), false }, { std::numeric_limits<double>::infinity(), false } };
    for (const auto& c : cases)
    {
        MediaEngine media;
        EXPECT_EQ (media.prepareToPlay (c.rate), c.accepted) << c.rate;
        EXPECT_EQ (media.isRunning(), c.accepted) << c.rate;
        // After a refused rate the engine reports 48000, not the rate it was offered.
        EXPECT_EQ (media.getDeviceRate(), c.accepted ? c.rate : 48000.0) << c.rate;
    }
}

TEST (MediaEngine, haltStopsTheEngineAndStartsNewGenerations)
{
    MediaEngine media;
    ASSERT_TRUE (media.prepareToPlay (44100.0));
    // Read after the preparation, because preparing starts new generations too.
    const auto music = media.getMusicGeneration(), track = media.getTrackGeneration(), pads = media.getPadGeneration();
    EXPECT_EQ (media.haltTransport(), 0);
    EXPECT_FALSE (media.isRunning());
    EXPECT_EQ (media.getTransport(), 0);
    EXPECT_EQ (media.getMusicPosition(), 0.0);
    EXPECT_EQ (media.getMusicGeneration(), music + 1);
    EXPECT_EQ (media.getTrackGeneration(), track + 1);
    EXPECT_EQ (media.getPadGeneration(), pads + 1);
    // A preparation restarts them too.
    ASSERT_TRUE (media.prepareToPlay (48000.0));
    // One step came from the halt and one from this preparation.
    EXPECT_EQ (media.getMusicGeneration(), music + 2);
}

TEST (MediaEngine, aBlockOutsideOneTo256FramesWritesNothingAndAnyOtherIsSilence)
{
    MediaEngine media;
    // Room for the largest count tried, 257 stereo frames, so a wrongly accepted block would show
    // as changed values instead of running past the buffers.
    constexpr int size = 2 * 257;
    for (const bool prepared : { false, true })
    {
        if (prepared)
        {
            ASSERT_TRUE (media.prepareToPlay (48000.0));
        }
        for (const int frames : { 0, 257, -1, 1, 256 })
        {
            std::vector<float> phones (size, 9.0f), stream (size, 9.0f), music (size, 9.0f), pads (size, 9.0f);
            media.renderBlock (phones.data(), stream.data(), frames, music.data(), pads.data());
            const bool writes = frames >= 1 && frames <= 256;
            for (int i = 0; i < size; ++i)
            {
                // The 9 marks untouched samples. With 256 frames, samples 0 to 511 become zero and
                // 512 and 513 stay 9; a refused count leaves all 514. The same holds before and
                // after preparation.
                const float expected = writes && i < 2 * frames ? 0.0f : 9.0f;
                ASSERT_EQ (phones[(size_t)i], expected) << frames << " " << i;
                ASSERT_EQ (stream[(size_t)i], expected) << frames << " " << i;
                ASSERT_EQ (music[(size_t)i], expected) << frames << " " << i;
                ASSERT_EQ (pads[(size_t)i], expected) << frames << " " << i;
            }
        }
    }
    // Without taps only the two outputs are written.
    std::vector<float> phones (2, 9.0f), stream (2, 9.0f);
    media.renderBlock (phones.data(), stream.data(), 1, nullptr, nullptr);
    EXPECT_EQ (phones[0], 0.0f);
    EXPECT_EQ (stream[1], 0.0f);
}

TEST (MediaEngine, aRunningEngineAcknowledgesANewMusicGenerationOnItsNextBlock)
{
    MediaEngine media;
    std::vector<float> phones (512), stream (512);
    media.renderBlock (phones.data(), stream.data(), 256, nullptr, nullptr);
    EXPECT_EQ (media.getAcknowledgedGeneration(), 0u); // not running: nothing is flushed

    ASSERT_TRUE (media.prepareToPlay (48000.0));
    media.renderBlock (phones.data(), stream.data(), 256, nullptr, nullptr);
    // The generation is taken over by the block, so it is compared after rendering.
    EXPECT_EQ (media.getAcknowledgedGeneration(), media.getMusicGeneration());
}
} // namespace
