#include "dsp/RealtimeDelete.h"
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "engine/VocalSwitchCoordinator.h"
#include "engine/tests/VocalSwitchTestSupport.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

/*  A live switch on the real JACK callback thread, and the click a switch leaves in the
    final Stream compared with the same Stream without one. */

namespace rvl
{
namespace
{
std::vector<int> statesOf (VocalSwitchCoordinator& coordinator, std::uint64_t id)
{
    std::vector<int> states;
    for (const auto& e : coordinator.getHistory())
        if (e.requestId == id)
            states.push_back (e.state);
    return states;
}

bool ended (const VocalSwitchStatus& s, std::uint64_t id) { return s.requestId == id && s.state >= 7 && s.state != 8; }

/** The largest sample-to-sample step of the Stream's left channel over the frames read. */
struct StepMeter
{
    float previous = 0.0f, largest = 0.0f, lowestFadeGain = 1.0f;
    std::int64_t frames = 0;

    void take (StreamTapRing& tap)
    {
        StereoFrame buffer[1024];
        for (int n; (n = tap.read (buffer, 1024)) > 0;)
            for (int i = 0; i < n; ++i)
            {
                if (frames > 0)
                    largest = std::max (largest, std::abs (buffer[i].left - previous));
                previous = buffer[i].left;
                ++frames;
            }
    }
};
} // namespace

TEST (VocalSwitchOnJack, switchesModesOnTheDeviceThreadWithoutAnAudioThreadDestruction)
{
    RVL_REQUIRE_JACKD();
    juce::ScopedJuceInitialiser_GUI gui;
    test::JackServer server;
    ASSERT_TRUE (server.start()) << "jackd did not start";
    test::EngineFolder folder;
    auto engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
    auto controller = createAudioConfigurationController (*engine);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! controller->getStatus().busy;
                                  },
                                  5000));

    AudioConfigurationRequest request;
    request.backend = 2;
    request.inputDeviceName = request.outputDeviceName = "system";
    request.inputChannel = request.outputChannel = 0;
    controller->configure (request, AudioConfigurationController::startAudio);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! controller->getStatus().busy;
                                  },
                                  8000));
    ASSERT_EQ (controller->getStatus().text, "Connected.");
    ASSERT_TRUE (test::goLiveWhenFree (*engine));

    auto& coordinator = engine->getVocalSwitchCoordinator();
    coordinator.setMemoryProbe ([]
                                {
                                    return true;
                                });
    const auto destructions = realtimeDestructionCount();
    const auto stateOperations = realtimeStateOperationCount();

    // First with bypassed rows (loaded and prepared but never called, since hosted plug-in
    // calls allocate on their own), to count what the switch itself allocates inside the
    // callback on the JACK thread; then with the plug-ins playing.
    const auto builtIn = test::builtInPreset (2);
    for (const bool rowsBypassed : { true, false })
    {
        SCOPED_TRACE (rowsBypassed ? "bypassed rows" : "playing rows");
        const auto chainA = test::vst3Preset ({ "RvlGain", "RvlParams" }, rowsBypassed);
        const auto chainB = test::vst3Preset ({ "RvlGain" }, rowsBypassed);
        const auto before = coordinator.getStatus();
        test::countAudioCallbackAllocations (rowsBypassed);
        const auto faults = test::audioCallbackRealtimeFaults();
        for (const auto* preset : { &chainA, &chainB, &builtIn, &chainB })
        {
            // The configuration worker's runtime report takes the engine mutex for a moment
            // every 100 ms; a switch that meets it waits in preparation, it does not fail.
            std::uint64_t id = 0;
            ASSERT_TRUE (coordinator.requestSwitch (*preset, id).wasOk());
            // A main-window tick at about 30 Hz would be slower; every 5 ms is the same steps.
            ASSERT_TRUE (test::pumpUntil ([&]
                                          {
                                              coordinator.advance();
                                              return ended (coordinator.getStatus(), id);
                                          },
                                          8000));
            const auto s = coordinator.getStatus();
            EXPECT_EQ (s.state, 7) << s.message;
            EXPECT_EQ (statesOf (coordinator, id), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7 }));
            EXPECT_EQ (s.activePresetId, preset->id);
            EXPECT_EQ (engine->getVocalProcessor().getModeStatus().mode, preset->payload.isVst3() ? 2 : 1);
            EXPECT_EQ (engine->getMicrophoneState(), 0);
        }
        test::countAudioCallbackAllocations (false);
        const auto s = coordinator.getStatus();
        EXPECT_TRUE (s.reusedRetainedChain) << "back to the unchanged chain B";
        EXPECT_EQ (s.preparedCandidates - before.preparedCandidates, 2u);
        // The second pass also retires the first pass's chain B.
        EXPECT_EQ (s.retiredGraphs - before.retiredGraphs, rowsBypassed ? 1u : 2u);
        if (rowsBypassed)
        {
            EXPECT_EQ (test::audioCallbackRealtimeFaults(), faults) << "allocations, frees and locks inside the engine's callback on the JACK thread";
        }
    }
    EXPECT_EQ (realtimeDestructionCount(), destructions);
    EXPECT_EQ (realtimeStateOperationCount(), stateOperations);

    // Stopped in the middle of a switch: cancelled, and the microphone held.
    std::uint64_t id = 0;
    ASSERT_TRUE (coordinator.requestSwitch (builtIn, id).wasOk());
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      coordinator.advance();
                                      return coordinator.getStatus().state != 2; // past the worker's report
                                  },
                                  2000));
    EXPECT_EQ (coordinator.getStatus().state, 3);
    engine->stopAudio();
    coordinator.advance();
    EXPECT_EQ (coordinator.getStatus().state, 9);
    EXPECT_EQ (coordinator.getStatus().message, "Device epoch changed before commit; prior graph retained");
    EXPECT_EQ (engine->getMicrophoneState(), 2);

    controller.reset();
    engine.reset();
    server.stop();
}

TEST (VocalSwitchClick, theLargestStepInTheStreamAcrossALiveSwitchStaysThatOfTheSameStreamWithoutOne)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    AudioEngine engine (false, true, "", folder.path(), false);
    ASSERT_TRUE (attachPresetUiDevice (engine));
    ASSERT_TRUE (engine.goLive());
    engine.setSyntheticToneLevel (0.5f);
    auto& coordinator = engine.getVocalSwitchCoordinator();
    coordinator.setMemoryProbe ([]
                                {
                                    return true;
                                });
    auto& tap = engine.getStreamTap();
    std::vector<float> left (256), right (256);

    // Two presets that sound the same: only the switch itself can add a step.
    const auto first = test::vst3Preset ({ "RvlGain" });
    const auto second = test::vst3Preset ({ "RvlGain" });
    const auto run = [&] (const UnifiedVocalPreset* target, int blocks)
    {
        StepMeter meter;
        std::uint64_t id = 0;
        if (target != nullptr)
        {
            EXPECT_TRUE (coordinator.requestSwitch (*target, id).wasOk());
        }
        for (int block = 0; block < blocks; ++block)
        {
            coordinator.advance();
            renderFixtureBlock (engine, left.data(), right.data());
            meter.take (tap);
            meter.lowestFadeGain = std::min (meter.lowestFadeGain, engine.getVocalFade().getPublishedGain());
        }
        if (target != nullptr)
        {
            EXPECT_EQ (coordinator.getStatus().state, 7) << coordinator.getStatus().message;
        }
        return meter;
    };

    run (&first, 40);
    run (nullptr, 40); // settle
    const auto without = run (nullptr, 40);
    const auto across = run (&second, 40);

    std::cout << "Largest Stream step without a switch: " << without.largest << ", across a live switch: " << across.largest
              << " (" << across.frames << " frames each)" << std::endl;
    ASSERT_GT (without.largest, 0.0f) << "the voice reaches the Stream";
    EXPECT_EQ (across.frames, without.frames);
    EXPECT_EQ (across.lowestFadeGain, 0.0f) << "the voice was faded out and back in";
    EXPECT_EQ (without.lowestFadeGain, 1.0f);
    // The 15 ms ramps add at most one fade step's worth of the signal to any step.
    EXPECT_LE (across.largest, without.largest * 1.05f + 1.0f / 720.0f);
}
/*  The same comparison with a slow tone on the microphone input: a 100 Hz sine moves by
    little from one sample to the next, so a voice cut or reopened without the 15 ms ramps
    (or a jump at the pointer swap) would be many times the tone's own largest step. */
TEST (VocalSwitchClick, aSlowToneShowsNoStepAtTheFadeOrTheCommit)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    AudioEngine engine (false, false, "", folder.path(), false);
    ASSERT_TRUE (attachPresetUiDevice (engine));
    ASSERT_TRUE (engine.goLive());
    auto& coordinator = engine.getVocalSwitchCoordinator();
    coordinator.setMemoryProbe ([]
                                {
                                    return true;
                                });
    auto& tap = engine.getStreamTap();
    std::vector<float> input (256), left (256), right (256);
    const double rate = (double)engine.getSampleRate();
    ASSERT_GT (rate, 0.0);
    std::int64_t phase = 0;

    struct Run
    {
        StepMeter meter;
        float peak = 0.0f;
        std::int64_t firstFadeFrame = -1, lastFadeFrame = -1;
    };

    const auto first = test::vst3Preset ({ "RvlGain" });
    const auto run = [&] (const UnifiedVocalPreset* target, int blocks)
    {
        Run r;
        std::uint64_t id = 0;
        if (target != nullptr)
        {
            EXPECT_TRUE (coordinator.requestSwitch (*target, id).wasOk());
        }
        for (int block = 0; block < blocks; ++block)
        {
            coordinator.advance();
            for (auto& x : input)
                x = 0.5f * (float)std::sin ((double)(phase++) * juce::MathConstants<double>::twoPi * 100.0 / rate);
            const float* inputs[1] = { input.data() };
            float* outputs[2] = { left.data(), right.data() };
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, juce::AudioIODeviceCallbackContext {});
            const auto before = r.meter.frames;
            StereoFrame buffer[1024];
            for (int n; (n = tap.read (buffer, 1024)) > 0;)
                for (int i = 0; i < n; ++i)
                {
                    if (r.meter.frames > 0)
                        r.meter.largest = std::max (r.meter.largest, std::abs (buffer[i].left - r.meter.previous));
                    r.meter.previous = buffer[i].left;
                    r.peak = std::max (r.peak, std::abs (buffer[i].left));
                    ++r.meter.frames;
                }
            const auto gain = engine.getVocalFade().getPublishedGain();
            r.meter.lowestFadeGain = std::min (r.meter.lowestFadeGain, gain);
            if (gain < 1.0f)
            {
                if (r.firstFadeFrame < 0)
                    r.firstFadeFrame = before;
                r.lastFadeFrame = r.meter.frames;
            }
        }
        if (target != nullptr)
        {
            EXPECT_EQ (coordinator.getStatus().state, 7) << coordinator.getStatus().message;
        }
        return r;
    };

    run (&first, 40);
    // The same chain again, and one whose 64 frames of latency move the Stream alignment.
    for (const std::vector<juce::String>& chain : { std::vector<juce::String> { "RvlGain" }, std::vector<juce::String> { "RvlGain", "RvlLatency" } })
    {
        SCOPED_TRACE (chain.back() + " x" + juce::String ((int)chain.size()));
        const auto second = test::vst3Preset (chain);
        run (nullptr, 40); // settle
        const auto without = run (nullptr, 40);
        const auto across = run (&second, 40);

        // What the tone alone allows: its own largest step, plus one 15 ms ramp step of its peak.
        const auto rampStep = without.peak / (float)(0.015 * rate);
        std::cout << "100 Hz tone, Stream peak " << without.peak << ": largest step without a switch " << without.meter.largest
                  << ", across a live switch " << across.meter.largest << " (fade frames " << across.firstFadeFrame << ".."
                  << across.lastFadeFrame << " of " << across.meter.frames << ", ramp step " << rampStep << ")" << std::endl;
        ASSERT_GT (without.peak, 0.05f) << "the tone reaches the Stream";
        EXPECT_LT (without.meter.largest, without.peak * 0.02f) << "a slow tone: small steps";
        EXPECT_EQ (across.meter.frames, without.meter.frames);
        EXPECT_EQ (across.meter.lowestFadeGain, 0.0f) << "the voice was faded out and back in inside the window";
        EXPECT_EQ (engine.getVocalFade().getFadeFrames(), (int)std::lround (0.015 * rate)) << "15 ms ramps";
        EXPECT_GT (across.firstFadeFrame, 0);
        EXPECT_LT (across.lastFadeFrame, across.meter.frames);
        EXPECT_LE (across.meter.largest, without.meter.largest + rampStep * 1.1f);
    }
}
} // namespace rvl
