/*
 * Drives an AudioEngine by calling its device callback by hand, so each test decides the block
 * size, channel count and number of blocks. A test builds the engine with make(), usually attaches
 * a preset device, and calls goLive() when the voice should be heard. It then checks the rendered
 * samples against the engine's meters, gates, taps and status word. Input pointers are null
 * throughout, so the signal comes from the engine's synthetic tone.
 */
#include "engine/AudioEngine.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace rvl
{
namespace
{
// The engine pointer is empty until make() runs, so each test calls that first. Members are
// destroyed in reverse order: the engine goes before the folder whose path it was given and before
// the JUCE initialiser.
struct EngineTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;

    // A second call builds the new engine before the old one is destroyed, so for a moment both
    // exist on the same folder.
    void make (bool synthetic = true) { engine = std::make_unique<AudioEngine> (false, synthetic, "", folder.path(), false); }

    /** Renders one block with the given number of outputs, each pre-filled with 9. */
    std::vector<std::vector<float>> render (int numOutputs, int numSamples, int numInputs = 1)
    {
        // The 9 marks samples the callback never wrote, which a zero fill would hide behind
        // genuine silence.
        std::vector<std::vector<float>> channels ((size_t)numOutputs, std::vector<float> ((size_t)numSamples, 9.0f));
        std::vector<float*> outputs;
        for (auto& c : channels)
            outputs.push_back (c.data());
        // Holds a single null pointer, so numInputs must be 0 or 1.
        const float* inputs[1] = { nullptr };
        engine->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs.data(), numOutputs, numSamples, {});
        return channels;
    }
};
} // namespace

TEST_F (EngineTest, aNewEngineIsStoppedHeldAndClosed)
{
    make();
    // 0x13 is 16 + 3: the two low bits are set, and 16 is the size of one epoch step in the device
    // error test.
    EXPECT_EQ (engine->getStatus(), 0x13u);
    EXPECT_EQ (engine->getStatusText(), "Select your microphone and headphones.");
    EXPECT_TRUE (engine->isStopped());
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_TRUE (isGateClosed (engine->getCallbackGate()));
    EXPECT_TRUE (isGateClosed (engine->getVocalGate()));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FALSE (isGateClosed (engine->getLaneGate (lane)));
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    EXPECT_FALSE (engine->getLiveReadiness());
    EXPECT_FALSE (engine->goLive());
    // A refused goLive() must leave the status word exactly as it was.
    EXPECT_EQ (engine->getStatus(), 0x13u);
}

TEST_F (EngineTest, theSyntheticToneLevelIsClampedAndIgnoresNonFiniteValues)
{
    make();
    struct Case
    {
        float in, expected;
    };
    // The order matters because all cases share one engine. A non-finite value keeps the previous
    // level, so NaN expects the 0 left by -1, and infinity expects the 0.5 set just before it.
    const Case cases[] = { { 5.0f, 4.0f }, { -1.0f, 0.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 0.5f, 0.5f }, { std::numeric_limits<float>::infinity(), 0.5f } };
    for (const auto& c : cases)
    {
        engine->setSyntheticToneLevel (c.in);
        EXPECT_EQ (engine->getSyntheticToneLevel(), c.expected) << c.in;
    }

    // Without the synthetic option the setter has no effect: the level still reads 0.01 after 0.5
    // is passed in.
    make (false);
    engine->setSyntheticToneLevel (0.5f);
    EXPECT_EQ (engine->getSyntheticToneLevel(), 0.01f);
}

TEST_F (EngineTest, aClosedCallbackGateSilencesEveryChannelAndCountsARejectedBlock)
{
    make();
    engine->getStageTimer().setEnabled (true);
    const auto out = render (3, 128);
    for (const auto& channel : out)
        for (auto x : channel)
            ASSERT_EQ (x, 0.0f);
    EXPECT_EQ (engine->getStageTimer().snapshot().rejectedCallbacks, 1u);
    // Exact equality also catches any other bit that the rejected callback might leave set in the
    // gate word.
    EXPECT_EQ (engine->getCallbackGate(), gateClosedBit);
}

TEST_F (EngineTest, anEmptyBlockTouchesNothing)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    // Read after attaching, so the comparison holds whatever the count already is at that point.
    const auto callbacks = engine->getCallbackStatistics().getCallbacks();
    float sample = 9.0f;
    float* outputs[1] = { &sample };
    engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 1, 0, {});
    EXPECT_EQ (sample, 9.0f);
    EXPECT_EQ (engine->getCallbackStatistics().getCallbacks(), callbacks);
    EXPECT_EQ (engine->getCallbackGate(), 0u);
}

TEST_F (EngineTest, aLongBlockIsProcessedInChunksAndEveryFrameIsWritten)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    engine->getStageTimer().setEnabled (true);
    engine->setSyntheticToneLevel (0.5f);
    // These blocks let the voice settle after going live before the measured one is rendered.
    for (int i = 0; i < 20; ++i)
        render (2, 600);
    const auto out = render (2, 600);
    for (int c = 0; c < 2; ++c)
    {
        for (auto x : out[(size_t)c])
            ASSERT_NE (x, 9.0f);
        // The voice is in every chunk: the last 88 frames carry signal as the first 256 do.
        float lastPeak = 0.0f;
        for (int i = 512; i < 600; ++i)
            lastPeak = std::max (lastPeak, std::abs (out[(size_t)c][(size_t)i]));
        EXPECT_GT (lastPeak, 1.0e-4f);
    }
    const auto timings = engine->getStageTimer().snapshot();
    // 20 settling blocks plus the measured one make 21. A 600-frame block counts once with its
    // full length, not once for each of its chunks of 256, 256 and 88.
    EXPECT_EQ (timings.callbacks, 21u);
    EXPECT_EQ (timings.maximumFrames, 600);
    EXPECT_GT (timings.sums[(size_t)Stage::vocal], 0u);
}

TEST_F (EngineTest, extraOutputChannelsGetZerosAndASingleChannelGetsTheMonoSum)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    engine->setSyntheticToneLevel (0.5f);
    for (int i = 0; i < 20; ++i)
        render (2, 256);

    const auto four = render (4, 256);
    for (int c = 2; c < 4; ++c)
        for (auto x : four[(size_t)c])
            ASSERT_EQ (x, 0.0f);
    float stereoPeak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (auto x : four[(size_t)c])
            stereoPeak = std::max (stereoPeak, std::abs (x));
    EXPECT_GT (stereoPeak, 1.0e-4f);

    // This is a later block than the four-channel one, so the peaks are compared with a 25%
    // tolerance: a stereo peak of 0.4 would accept 0.3 to 0.5.
    const auto mono = render (1, 256);
    float monoPeak = 0.0f;
    for (auto x : mono[0])
        monoPeak = std::max (monoPeak, std::abs (x));
    // The voice is centred, so (left + right) / 2 keeps its level.
    EXPECT_NEAR (monoPeak, stereoPeak, 0.25f * stereoPeak);
    // Has to follow the single-channel render, since the earlier blocks had two or four outputs.
    EXPECT_TRUE (engine->getPeakMeter (AudioEngine::headphoneOutputPeak).isMono());
}

TEST_F (EngineTest, theSyntheticInputIsMeteredAsA660HzToneEvenWithoutDeviceInput)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    // goLive() is not called, so this also shows that the input is metered while the microphone is
    // held.
    for (int i = 0; i < 10; ++i)
        render (2, 256, 0);
    const auto reading = engine->getRmsMeter (AudioEngine::inputMeter).peekReading();
    EXPECT_NEAR (reading.peak, 0.01f, 0.0005f);
    // A sine's RMS is its peak divided by the square root of 2, here about 0.00707 for a peak of
    // 0.01.
    EXPECT_NEAR (reading.rms, 0.01f / std::sqrt (2.0f), 0.0005f);
}

TEST_F (EngineTest, aHeldMicrophoneKeepsTheVoiceOutOfEveryOutput)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    engine->setSyntheticToneLevel (1.0f);
    float peak = 0.0f;
    for (int i = 0; i < 30; ++i)
        for (const auto& channel : render (2, 256))
            for (auto x : channel)
                peak = std::max (peak, std::abs (x));
    EXPECT_EQ (peak, 0.0f);
    // 256 × 30 is 7680 frames. Nothing drains the tap here, so its fill equals everything rendered
    // since attaching.
    EXPECT_EQ (engine->getStreamTap().getFill(), 256u * 30u); // the Stream runs, silent
}

TEST_F (EngineTest, aDeviceErrorNeedsANewOpenBeforeTheMicrophoneMayGoLive)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    const auto before = engine->getStatus();
    engine->audioDeviceError ("gone");
    // One error advances the epoch by exactly one step of 16.
    EXPECT_EQ (statusEpochOf (engine->getStatus()), statusEpochOf (before) + 16);
    EXPECT_EQ (engine->getStatus() & 3, 3u);
    EXPECT_NE (engine->getStatus() & statusFault, 0u) << "a device error is a fault, not a stop";
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    EXPECT_TRUE (isGateClosed (engine->getCallbackGate()));
    EXPECT_EQ (engine->getStreamTap().getState() & 1, 0u);
    EXPECT_FALSE (engine->getLiveReadiness());
    // Attaching alone is enough for goLive() to succeed in other tests, so this refusal comes from
    // the error.
    EXPECT_FALSE (engine->goLive());
}

TEST_F (EngineTest, theCheckedGoLiveRefusesAUserMuteAndAStaleHostGeneration)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    // Taken before the mute and used again at the end, so muting and unmuting must not make the
    // record stale.
    const auto record = engine->getVocalModeAndRevision();

    engine->setUserMuted();
    const auto muted = engine->getStatus();
    EXPECT_FALSE (engine->goLiveChecked (record));
    EXPECT_EQ (engine->getStatus(), muted);

    auto stale = record;
    stale.hostGeneration += 1;
    EXPECT_TRUE (engine->goLive()); // the user's unmute clears the mute and the hold
    // Sets the hold again directly in the status word, because goLive() has just cleared it. The
    // stale record is tried first, since the valid one clears the hold.
    engine->getStatusWord().fetch_or (statusSafetyHold);
    EXPECT_FALSE (engine->goLiveChecked (stale));
    EXPECT_TRUE (engine->goLiveChecked (record));
    EXPECT_EQ (engine->getStatus() & 0xf, 0u);
}

TEST_F (EngineTest, aPostedRequestHoldsTheMicrophoneAtOnceWithoutStoppingTheDevice)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    EXPECT_EQ (engine->getMicrophoneState(), 0);
    // Unlike a device error, this leaves the device open and the callback gate open; only the
    // microphone changes from live (0) to held (2).
    engine->holdForReconfiguration();
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    EXPECT_TRUE (engine->isDeviceOpen());
    EXPECT_FALSE (isGateClosed (engine->getCallbackGate()));
    EXPECT_EQ (engine->getStreamTap().getState() & 1, 0u);
}

TEST_F (EngineTest, theCallbackAllocatesNothingWithTheToneLiveAndEveryTapTaking)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    engine->getRecorderTap().attach();
    engine->getCallFeedTap().attach();
    engine->setCallFeedFullMix (true);
    engine->getStageTimer().setEnabled (true);
    // The buffers are allocated up front and the callback is called directly, because render()
    // allocates vectors on each call.
    std::vector<float> l (600), r (600);
    float* outputs[2] = { l.data(), r.data() };
    // Runs before the counting scope opens, so one-time work in the first blocks is not counted.
    for (int i = 0; i < 10; ++i)
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 600, {});

    test::AllocationScope scope;
    for (int i = 0; i < 200; ++i)
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, i % 2 == 0 ? 600 : 64, {});
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl

namespace rvl
{
// The fixture sits in an unnamed namespace but is visible in this reopened rvl block, as both are
// in the same translation unit.
TEST_F (EngineTest, aHeldMicrophoneSendsNoVoiceIntoTheReturnsAndALiveOneDoes)
{
    make();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    auto& lane = engine->getReturnLane (0);
    ASSERT_TRUE (lane.tryAdd (false));
    lane.enabled.store (1);
    lane.vocalSend.setLevel (1.0f);
    engine->setSyntheticToneLevel (1.0f);

    // Each call renders ten more blocks and so moves the engine on. The lane's input is read after
    // every block, and at 256 frames a block fits in one chunk, so no part of it is overwritten
    // before the read.
    const auto sendPeak = [&]
    {
        float peak = 0.0f;
        for (int b = 0; b < 10; ++b)
        {
            render (2, 256);
            for (int i = 0; i < 256; ++i)
                peak = std::max ({ peak, std::abs (lane.getInputLeft()[i]), std::abs (lane.getInputRight()[i]) });
        }
        return peak;
    };
    // Must come before goLive(), while the microphone is still held; the send is already at full
    // level, so only the hold can silence it.
    EXPECT_EQ (sendPeak(), 0.0f);
    ASSERT_TRUE (engine->goLive());
    EXPECT_GT (sendPeak(), 1.0e-4f);
    engine->getStreamMixer().getLevelControl (StreamMixer::streamVoiceLevel).setMuted (true);
    // The peak is discarded because these 2560 frames may still contain the fading voice; the next
    // call must then read exactly zero.
    sendPeak(); // the send ramps out
    EXPECT_EQ (sendPeak(), 0.0f);
}
} // namespace rvl
