/*
 * Renders a real engine block by block with no audio hardware and checks the offline device and
 * its helpers. Attaching prepares the engine for the device's rate and opens its callback gate;
 * after that renderOfflineBlock carries input to output on the calling thread. The tests cover the
 * status word around an attach, the splitting of blocks into chunks, the capture lane fed by hand
 * and the absence of allocations. Plugins and payloads are set up before the attach, while the
 * engine is stopped.
 */
#include "selfcheck/OfflineDevice.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "plugins/VstChain.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/VocalProcessingPayload.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace rvl
{
namespace
{
struct OfflineDeviceTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine> (false, false, "", folder.path(), false);
    // Sized for 1024 frames, the longest block rendered here; a longer one would run past the
    // buffers.
    std::vector<float> input = std::vector<float> (1024), left = std::vector<float> (1024), right = std::vector<float> (1024);

    // Renders one block of the current input and returns the largest magnitude over both channels.
    // It moves the engine on by that many frames, so successive calls hear successive audio.
    float renderPeak (int frames)
    {
        renderOfflineBlock (*engine, input.data(), left.data(), right.data(), frames);
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i)
            peak = std::max ({ peak, std::abs (left[(size_t)i]), std::abs (right[(size_t)i]) });
        return peak;
    }
};

/** An offline device that lets something happen to the engine while it prepares, between
    the attach's reading of the status word and its swap. */
class InterferingDevice final : public FixtureAudioDevice
{
public:
    explicit InterferingDevice (std::function<void()> meanwhile)
        : FixtureAudioDevice ("Offline fixture", 48000.0)
        , action (std::move (meanwhile))
    {
    }
    // The attach asks for the latency while it prepares the engine, which makes this query the
    // moment to interfere.
    int getInputLatencyInSamples() override
    {
        // The action is taken out of the member before it is called, so it happens once however
        // often the latency is asked for.
        if (action)
            std::exchange (action, {})();
        return 0;
    }

private:
    std::function<void()> action;
};
} // namespace

TEST_F (OfflineDeviceTest, theDeviceNamesItselfAndAnswersAtItsRate)
{
    OfflineDevice device (44100.0);
    EXPECT_EQ (device.getName(), "Offline fixture");
    EXPECT_EQ (device.getTypeName(), "Fixture");
    EXPECT_EQ (device.getAvailableSampleRates(), juce::Array<double> { 44100.0 });
    EXPECT_EQ (device.getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device.getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (device.getOutputLatencyInSamples(), 0);
}

TEST_F (OfflineDeviceTest, aFreshEngineAttachesAtTheGivenRateAndRendersAnyBlockLength)
{
    ASSERT_TRUE (attachOfflineDevice (*engine, 44100.0, true));
    EXPECT_EQ (engine->getSampleRate(), 44100u) << "prepared for the device's rate";
    // The safety hold is bit 0, so 0x11 would be the same epoch with the microphone still held.
    EXPECT_EQ (engine->getStatus(), 0x10u) << "epoch 1 and no hold: the microphone is live";
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr) << "nothing opened";
    EXPECT_FALSE (isGateClosed (engine->getCallbackGate()));
    EXPECT_EQ (engine->getStreamTap().getState() & 1, 1u);

    // A sine of 440 Hz at the device's own 44100 Hz, with a peak of 0.1.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.1f * (float)std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double)i / 44100.0);
    float peak = 0.0f;
    // The peak is taken over 40 blocks, because the first ones may still be silent while the voice
    // comes up.
    for (int i = 0; i < 40; ++i)
        peak = std::max (peak, renderPeak (256));
    EXPECT_GT (peak, 0.01f) << "the input reaches the headphones once live";
    // Lengths on both sides of the 256-frame chunk, down to a single frame, follow each other
    // without a restart.
    for (const int frames : { 1, 63, 257, 1024 })
        EXPECT_GT (renderPeak (frames), 0.001f) << frames << " frames";

    engine->stopAudio();
    EXPECT_EQ (renderPeak (1024), 0.0f) << "a stopped engine renders silence";
    EXPECT_EQ (engine->getStageTimer().snapshot().rejectedCallbacks, 0u) << "counted only while timing is on";
}

TEST_F (OfflineDeviceTest, theSafetyHoldStaysWhenAskedAndAUsersMuteIsKept)
{
    struct Case
    {
        const char* name;
        bool mutedBefore, clearSafetyHold;
        std::uint64_t word;
        int microphone;
    };
    // The words differ in two bits: 1 is the safety hold and 4 the user's mute. Clearing the hold
    // turns 0x15 into 0x14 and leaves the mute alone. With both set the microphone state reads 1,
    // so the mute takes precedence over the hold's 2.
    const Case cases[] = {
        { "held", false, false, 0x11, 2 },
        { "cleared", false, true, 0x10, 0 },
        { "muted and held", true, false, 0x15, 1 },
        { "muted, hold cleared", true, true, 0x14, 1 },
    };
    for (const auto& c : cases)
    {
        // Each case needs a fresh status word, since a mute or an advanced epoch would carry over.
        engine = std::make_unique<AudioEngine> (false, false, "", folder.path(), false);
        if (c.mutedBefore)
            engine->setUserMuted();
        ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, c.clearSafetyHold)) << c.name;
        EXPECT_EQ (engine->getStatus(), c.word) << c.name;
        EXPECT_EQ (engine->getMicrophoneState(), c.microphone) << c.name;
    }
}

TEST_F (OfflineDeviceTest, aChangeOfTheStatusWordDuringThePreparationFailsTheAttachWithTheGateClosed)
{
    struct Case
    {
        const char* name;
        std::function<void (AudioEngine&)> meanwhile;
        bool attaches;
    };
    // A mute is the user's own choice and does not stop the attach. A stop or a fault during the
    // preparation does, because the state the attach set out from no longer holds.
    const Case cases[] = {
        { "nothing", [] (AudioEngine&) {}, true },
        { "the user mutes", [] (AudioEngine& e)
          {
              e.setUserMuted();
          },
          true },
        { "a stop steps the epoch", [] (AudioEngine& e)
          {
              markStatusStopped (e.getStatusWord());
          },
          false },
        { "a fault", [] (AudioEngine& e)
          {
              setStatusFault (e.getStatusWord());
          },
          false },
    };
    for (const auto& c : cases)
    {
        engine = std::make_unique<AudioEngine> (false, false, "", folder.path(), false);
        auto& e = *engine;
        InterferingDevice device ([&]
                                  {
                                      c.meanwhile (e);
                                  });
        EngineFixtureAccess::AttachOptions options;
        options.clearSafetyHold = true;
        options.voiceHoldFromStatus = true;
        // The device acts in the middle of this call, after the status word was read and before it
        // is swapped.
        EXPECT_EQ (EngineFixtureAccess::attach (e, device, options), c.attaches) << c.name;
        EXPECT_EQ (isGateClosed (e.getCallbackGate()), ! c.attaches) << c.name;
        EXPECT_EQ (e.isDeviceOpen(), c.attaches) << c.name << ": the running flag";
        if (! c.attaches)
        {
            // The hold was asked to be cleared, but a failed attach must leave it on, and with the
            // gate closed the block stays silent.
            EXPECT_TRUE (isStatusHeld (e.getStatus())) << c.name;
            EXPECT_EQ (renderPeak (256), 0.0f) << c.name;
        }
    }
}

TEST_F (OfflineDeviceTest, chainProcessCallsCountEveryNodeOfOneChainPerChunk)
{
    auto& host = engine->getVstHost();
    ASSERT_TRUE (host.addEffect (streamChain, test::describeFixture ("RvlGain"), {}).wasOk());
    ASSERT_TRUE (host.addEffect (streamChain, test::describeFixture ("RvlGain"), {}).wasOk());
    // The microphone stays held; the Stream chain has to run all the same.
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, false));

    const auto before = chainProcessCallCount (host, streamChain);
    renderOfflineBlock (*engine, input.data(), left.data(), right.data(), 1024);
    renderOfflineBlock (*engine, input.data(), left.data(), right.data(), 1);
    // 1024 frames make four chunks of 256 and the single frame makes one more: five chunks through
    // two nodes are ten calls.
    EXPECT_EQ (chainProcessCallCount (host, streamChain) - before, 2u * (4u + 1u)) << "two nodes, five chunks";
    EXPECT_EQ (chainProcessCallCount (host, voiceChain), 0u);
    // An index outside the chains, below or above, counts as no calls.
    EXPECT_EQ (chainProcessCallCount (host, -1), 0u);
    EXPECT_EQ (chainProcessCallCount (host, numVstChains), 0u);
}

TEST_F (OfflineDeviceTest, theVoiceChainGetsEachBlockAsItComesAndLongerOnesInPiecesOf256)
{
    Vst3Payload chain;
    for (int i = 0; i < 2; ++i)
    {
        PluginRow row;
        row.description = test::describeFixture ("RvlGain");
        chain.rows.push_back (row);
    }
    const VocalProcessingPayload payload (chain);
    // Done before the attach, as this call is for a stopped engine; the payload brings the two
    // voice effects the factor 2 below stands for.
    ASSERT_TRUE (engine->activateVocalWhileStopped (2, &payload).wasOk());
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    auto& host = engine->getVstHost();
    // Lets the voice come up first, so that the samples checked below are not swallowed by a fade.
    for (int i = 0; i < 40; ++i)
        renderOfflineBlock (*engine, input.data(), left.data(), right.data(), 256);

    struct Case
    {
        int frames;
        std::uint64_t callsPerNode;
    };
    // The calls are the frames divided by 256, rounded up: 257 gives a full piece and one of a
    // single frame, hence 2, and 1024 gives 4.
    const Case cases[] = { { 1, 1 }, { 63, 1 }, { 255, 1 }, { 256, 1 }, { 257, 2 }, { 512, 2 }, { 1024, 4 } };
    for (const auto& c : cases)
    {
        // A block FIFO would hold a short block back and hand it on later in one of 256.
        std::fill (input.begin(), input.end(), 0.0f);
        // The last input sample is the only one that is not zero. If a short block were held back,
        // its output would come in a later block and this position would read 0.
        input[(size_t)c.frames - 1] = 0.5f;
        const auto before = chainProcessCallCount (host, voiceChain);
        renderOfflineBlock (*engine, input.data(), left.data(), right.data(), c.frames);
        EXPECT_EQ (chainProcessCallCount (host, voiceChain) - before, 2 * c.callsPerNode) << c.frames << " frames";
        EXPECT_NE (left[(size_t)c.frames - 1], 0.0f) << c.frames << " frames: the last sample comes out in its own block";
    }
}

TEST_F (OfflineDeviceTest, aSuitesOwnDeviceAttachesAtItsRate)
{
    FixtureAudioDevice device ("Offline live-switch fixture", 96000.0);
    ASSERT_TRUE (attachOfflineDevice (*engine, device, false));
    EXPECT_EQ (engine->getSampleRate(), 96000u);
    EXPECT_EQ (engine->getMicrophoneState(), 2) << "the safety hold stays when asked";
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
}

/*  The suite as the capture lane's producer: the frames it pushes reach the Stream once the
    lane is marked capturing, and only then; the Stream voice is read before its level. */
TEST_F (OfflineDeviceTest, aLaneMarkedCapturingPlaysWhatTheSuitePushesAndTheStreamVoiceIsReadBeforeItsLevel)
{
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    auto& source = *engine->getLaneSource (0);
    const auto generation = source.getGeneration();
    // All four levels go to 1, then level 2, the Stream voice, is muted, so that the music reaches
    // the tap at its own value and alone.
    for (int i = 0; i < 4; ++i)
        storeGain (engine->getStreamMixer().getLevelControl (i).getWord(), 1.0f);
    setGainMuted (engine->getStreamMixer().getLevelControl (2).getWord(), true);
    std::fill (input.begin(), input.end(), 0.1f);

    StereoFrame tap[256];
    // Keeps the ring filled, renders, and reads the tap after each block. It returns the last left
    // sample of the last block, 0 if the tap gave nothing, so fades at the start do not matter.
    const auto renderWithMusic = [&] (int blocks)
    {
        float last = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            // 2560 frames are ten blocks, so the ring cannot run dry during a render.
            while (source.getRing().available() < 2560)
                source.getRing().push ({ 0.08f, 0.08f });
            renderOfflineBlock (*engine, input.data(), left.data(), right.data(), 256);
            const auto n = engine->getStreamTap().read (tap, 256);
            last = n > 0 ? tap[n - 1].left : 0.0f;
        }
        return last;
    };

    EXPECT_EQ (renderWithMusic (40), 0.0f) << "not capturing: the ring is not the application's audio";
    // Returns the state before the call: false here, true when the lane is switched off again
    // below. A lane that does not exist also gives false.
    EXPECT_FALSE (setCaptureLaneCapturing (*engine, 0, true));
    EXPECT_NEAR (renderWithMusic (40), 0.08f, 1.0e-4f) << "the pushed frames are the Stream's music, the voice muted";
    EXPECT_TRUE (source.isCapturing());
    // Marking the lane must not look like a restarted capture, which would show as a new
    // generation.
    EXPECT_EQ (source.getGeneration(), generation) << "no new capture stream";
    // The voice is read ahead of its level, so it is there although the Stream itself carries none
    // of it.
    EXPECT_NE (lastStreamVoiceSample (*engine), 0.0f) << "the voice before the muted Stream voice level";
    EXPECT_TRUE (setCaptureLaneCapturing (*engine, 0, false));
    EXPECT_FALSE (setCaptureLaneCapturing (*engine, 4, true)) << "no such lane";
}

TEST_F (OfflineDeviceTest, renderingAllocatesNothing)
{
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    std::fill (input.begin(), input.end(), 0.05f);
    // Eight blocks run before counting starts, so that work done once at the beginning is not held
    // against steady rendering.
    for (int i = 0; i < 8; ++i)
        renderOfflineBlock (*engine, input.data(), left.data(), right.data(), 256);

    // Opened after the setup and closed by the end of the test; it covers 100 renders, 20 at each
    // of five lengths, including those split into several chunks.
    test::AllocationScope scope;
    for (const int frames : { 1, 255, 256, 257, 1024 })
        for (int i = 0; i < 20; ++i)
            renderOfflineBlock (*engine, input.data(), left.data(), right.data(), frames);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace rvl
