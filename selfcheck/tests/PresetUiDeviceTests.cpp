/*
 * Checks the offline device by itself, then an AudioEngine with that device attached. An engine is
 * made, attachPresetUiDevice connects it, goLive lifts the hold, and renderFixtureBlock pushes one
 * block through on the calling thread. The device never calls back by itself, so the engine's
 * audio state moves only when a test renders.
 */
#include "selfcheck/PresetUiDevice.h"

#include "engine/AudioEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rvl
{
namespace
{
struct FixtureDeviceTest : ::testing::Test
{
    // Members are destroyed in reverse order, so the engine goes first, then its folder, and
    // JUCE's message thread last. The order of these declarations matters.
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;
    // 256 samples a channel, the block size the device reports.
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);

    void make (bool synthetic) { engine = std::make_unique<AudioEngine> (false, synthetic, "", folder.path(), false); }
};
} // namespace

TEST_F (FixtureDeviceTest, theDeviceAnswersTheSameBeforeAndAfterItsOperationsAndNeverCallsBack)
{
    struct Counting : juce::AudioIODeviceCallback
    {
        int calls = 0;
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override { ++calls; }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++calls; }
        void audioDeviceStopped() override { ++calls; }
    } callback;

    PresetUiDevice device;
    // The second round asks the same questions after open was called with 96000 Hz, 64 samples and
    // three channels, and after a start, stop and close. None of that may change an answer.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ (device.getName(), "Preset UI offline fixture");
        EXPECT_EQ (device.getTypeName(), "Fixture");
        EXPECT_EQ (device.getInputChannelNames(), juce::StringArray ({ "Mic" }));
        EXPECT_EQ (device.getOutputChannelNames(), juce::StringArray ({ "L", "R" }));
        EXPECT_EQ (device.getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (device.getCurrentBufferSizeSamples(), 256);
        // Channel sets are bit masks: 3 has bits 0 and 1 set for the two outputs, 1 has bit 0 for
        // the microphone.
        EXPECT_EQ (device.getActiveOutputChannels(), juce::BigInteger (3));
        EXPECT_EQ (device.getActiveInputChannels(), juce::BigInteger (1));
        EXPECT_TRUE (device.isOpen());
        EXPECT_TRUE (device.isPlaying());
        EXPECT_EQ (device.getXRunCount(), -1);
        EXPECT_FALSE (device.hasControlPanel());
        // JUCE's open returns an error text, so an empty string means success.
        EXPECT_TRUE (device.open (juce::BigInteger (7), juce::BigInteger (7), 96000.0, 64).isEmpty());
        device.start (&callback);
        device.stop();
        device.close();
    }
    EXPECT_EQ (callback.calls, 0);
}

TEST_F (FixtureDeviceTest, aFreshEngineAttachesAndKeepsOnlyTheSafetyHold)
{
    make (false);
    // Flags sit in the low four bits and the epoch above them. 0x13 is epoch 1 with flags 0x1 and
    // 0x2, and the attach clears 0x2, leaving 0x11.
    ASSERT_EQ (engine->getStatus(), 0x13u);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    EXPECT_EQ (engine->getStatus(), 0x11u); // epoch 1, safety hold
    EXPECT_FALSE (engine->isStopped());
    EXPECT_FALSE (isGateClosed (engine->getCallbackGate()));
    EXPECT_EQ (engine->getStreamTap().getState() & 1, 1u);
    EXPECT_EQ (engine->getStreamTap().getFill(), 0u);
    EXPECT_EQ (engine->getSampleRate(), 48000u);
    EXPECT_EQ (engine->getMicrophoneState(), 2);
}

TEST_F (FixtureDeviceTest, theUsersMuteSurvivesTheAttachAndTheGoLiveClearsIt)
{
    make (false);
    engine->setUserMuted();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    // The mute adds 0x4 to the 0x11 of a plain attach. goLive then clears the mute and the hold
    // together, which leaves only the epoch, 0x10.
    EXPECT_EQ (engine->getStatus(), 0x15u);
    EXPECT_EQ (engine->getMicrophoneState(), 1);
    EXPECT_TRUE (engine->goLive());
    EXPECT_EQ (engine->getStatus(), 0x10u);
    EXPECT_EQ (engine->getMicrophoneState(), 0);
}

TEST_F (FixtureDeviceTest, aStopBeforeTheAttachStartsOverWithANewEpoch)
{
    make (false);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    engine->stopAudio();
    EXPECT_TRUE (isGateClosed (engine->getCallbackGate()));
    // The stop sets flag 0x2 again beside the hold. Only the low four bits are compared, because
    // the epoch may have moved on.
    EXPECT_EQ (engine->getStatus() & 0xf, 0x3u);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    EXPECT_EQ (engine->getStatus() & 0xf, 0x1u);
    // The epoch is compared in its place within the status, so a value above 0x10 is later than
    // the first epoch.
    EXPECT_GT (statusEpochOf (engine->getStatus()), 0x10u);
    EXPECT_TRUE (engine->goLive());
}

TEST_F (FixtureDeviceTest, renderedBlocksCarryTheSyntheticVoiceOnlyAfterGoLive)
{
    make (true);
    ASSERT_TRUE (attachPresetUiDevice (*engine));

    const auto blockPeak = [&]
    {
        renderFixtureBlock (*engine, left.data(), right.data());
        float peak = 0.0f;
        for (int i = 0; i < 256; ++i)
            peak = std::max ({ peak, std::abs (left[(size_t)i]), std::abs (right[(size_t)i]) });
        return peak;
    };

    float heldPeak = 0.0f;
    // 20 blocks of 256 samples are about 107 ms at 48 kHz. While the hold is on, the output must
    // be exactly zero and not just quiet.
    for (int i = 0; i < 20; ++i)
        heldPeak = std::max (heldPeak, blockPeak());
    EXPECT_EQ (heldPeak, 0.0f);

    ASSERT_TRUE (engine->goLive());
    float livePeak = 0.0f;
    for (int i = 0; i < 40; ++i)
        livePeak = std::max (livePeak, blockPeak());
    EXPECT_GT (livePeak, 1.0e-4f);

    // Audio only moves when the suite renders: the input meter saw the 0.01 tone.
    const auto reading = engine->getRmsMeter (AudioEngine::inputMeter).peekReading();
    EXPECT_NEAR (reading.peak, 0.01f, 0.001f);
    // A sine's RMS is its peak divided by the square root of two, here about 0.00707.
    EXPECT_NEAR (reading.rms, 0.01f / std::sqrt (2.0f), 0.001f);
}

TEST_F (FixtureDeviceTest, renderingABlockAllocatesNothing)
{
    make (true);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    // These blocks run before the scope opens, so work done only for the first ones after going
    // live is not counted.
    for (int i = 0; i < 8; ++i)
        renderFixtureBlock (*engine, left.data(), right.data());

    test::AllocationScope scope;
    for (int i = 0; i < 200; ++i)
        renderFixtureBlock (*engine, left.data(), right.data());
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl
