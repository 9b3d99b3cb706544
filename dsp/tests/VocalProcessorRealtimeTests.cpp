/*
 * Renders a fully enabled voice chain and checks that the thread marked as the audio thread
 * neither allocates nor frees. The fixture's processor gets its settings through its published
 * controls, then countedRender runs it under two counting scopes and returns the allocations it
 * saw, which the tests expect to be zero. A second test proves that the counters do react to a
 * state being created and freed on that thread. The last one lets an editor thread publish changes
 * while the main thread renders, and checks that the output stays finite and bounded.
 */
#include "dsp/tests/ProcessorFixture.h"

#include "dsp/RealtimeThread.h"
#include "dsp/VoiceFxCodecs.h"
#include "tests/support/AllocationCounter.h"

#include <thread>

namespace
{
using namespace rvl;
using namespace rvl::test;

// Leaves both channels as they are and touches no memory, so a count above zero cannot come from
// the hosted chain callback.
void identityChain (void*, float*, float*, int, bool) { }

/** Every built-in effect on with its custom engine, plus the studio and colour strips. */
void enableEverything (VocalControls& c)
{
    auto fx = makeDefaultVoiceFx();
    // The top bit is OR-ed in, which keeps the default fields packed in the lower bits of these
    // words.
    fx.words[VoiceFxParameters::studioEq] |= std::uint64_t { 1 } << 63;
    fx.words[VoiceFxParameters::studioCompressor] |= std::uint64_t { 1 } << 63;
    fx.words[VoiceFxParameters::voiceNoise] = encodeVoiceNoiseWord ({}) | (std::uint64_t { 1 } << 63);

    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    // Two bands get non-zero gains, one up and one down, so that the EQ has more to do than pass a
    // flat curve.
    eq.bands[2].gainDb = 4.0;
    eq.bands[4].gainDb = -3.0;
    eq.enabled = true;
    fx.setGroup (VoiceFxParameters::voiceEq, encodeEqWords (eq));
    fx2::CompState comp;
    comp.enabled = true;
    fx.setGroup (VoiceFxParameters::voiceComp, encodeCompWords (comp));
    fx2::DeEssState deEss;
    deEss.enabled = true;
    fx.words[VoiceFxParameters::voiceDeEss] = encodeDeEssWord (deEss);
    fx2::DenoiseState denoise;
    denoise.enabled = true;
    fx.setGroup (VoiceFxParameters::voiceDenoise, encodeDenoiseWords (denoise));
    fx2::WarmthState warmth;
    warmth.enabled = true;
    fx.words[VoiceFxParameters::voiceWarmth] = encodeWarmthWord (warmth);
    fx2::AirState air;
    air.enabled = true;
    fx.words[VoiceFxParameters::voiceAir] = encodeAirWord (air);
    fx2::ReverbState reverb;
    reverb.enabled = true;
    fx.setGroup (VoiceFxParameters::voiceReverb, encodeReverbWords (reverb));
    fx2::DelayState delay;
    delay.enabled = true;
    delay.levelsLinked = false;
    delay.intoReverbPercent = 30.0;
    fx.setGroup (VoiceFxParameters::voiceDelay, encodeDelayWords (delay));
    // A fatal assertion returns from this helper only. If publishing fails, the settings edit
    // below is skipped and the calling test still carries on with its renders.
    ASSERT_TRUE (publishVoiceFx (c.published, fx));

    c.editVocalSettings ([] (VocalSettings& s)
                         {
                             s.effectsOn = true;
                             s.stageMask = allVocalStages;
                             s.reverbSendA = s.reverbSendB = 40;
                             s.echoLevel = 50;
                             s.echoFeedbackStep = 5;
                         });
}

class RealtimeTest : public ProcessorTest
{
protected:
    /** Renders with allocations counted on this thread, marked as the audio thread. */
    std::uint64_t countedRender (const std::vector<float>& in, bool held, std::uint32_t mode)
    {
        const int total = (int)in.size();
        // The output buffers must reach their size before the two scopes below open, because
        // growing a vector allocates and would be counted against the processor.
        monitor.resize ((size_t)(2 * total));
        stream.resize ((size_t)(2 * total));
        gain.assign ((size_t)total, 1.0f);
        const auto callback = mode == 1 ? nullptr : &identityChain;

        const auto realtimeBefore = realtimeAllocationCount.load() + realtimeFreeCount.load();
        AudioThreadScope audioThread;
        AllocationScope scope;
        // The sizes cover whole blocks, short ones and ones above 256. With 9600 samples, 256
        // gives 37 full blocks and a rest of 128, while 1000 gives 9 full blocks and a rest of
        // 600.
        for (const int block : { 256, 100, 1000 })
            for (int pos = 0; pos < total; pos += block)
            {
                const int n = std::min (block, total - pos);
                processor->process (in.data() + pos, gain.data() + pos, n, held, monitor.data() + 2 * pos,
                                    stream.data() + 2 * pos, callback, nullptr, &alternative);
            }
        // The sum covers frees as well as allocations, so a block that only releases memory also
        // fails here. The returned scope count covers allocations alone.
        EXPECT_EQ (realtimeAllocationCount.load() + realtimeFreeCount.load(), realtimeBefore);
        return scope.allocations();
    }

    std::vector<float> monitor, stream, gain;
    std::vector<float> altLeft = std::vector<float> (256), altRight = std::vector<float> (256), weight = std::vector<float> (256, 0.5f);
    // Holds raw pointers into the three vectors above, so it has to be declared after them:
    // members are initialised in declaration order.
    MonitorAlternative alternative { altLeft.data(), altRight.data(), weight.data(), 0 };
};

TEST_F (RealtimeTest, processingNeverAllocatesInAnyModeWithEveryStageOn)
{
    // A spoken-like signal: noise bursts with a sibilant tone, loud enough to drive every stage.
    auto in = noise (9600, 0.4f);
    const auto s = sine (7000.0, 48000.0, 9600, 0.2f);
    // Switches between sound and silence every 2400 samples (50 ms at 48 kHz): 0 to 2399 and 4800
    // to 7199 carry the signal, the rest is zero. Stages therefore see onsets and decays too.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 2400) % 2 == 0 ? in[i] + s[i] : 0.0f;

    for (const std::uint32_t mode : { 1u, 0u, 2u })
    {
        install (mode);
        EXPECT_EQ (countedRender (in, false, mode), 0u) << "simple chain, mode " << mode;

        enableEverything (processor->controls);
        // The first render after the edit covers the switch to the new settings, the second the
        // steady run that follows. Either could allocate on its own.
        EXPECT_EQ (countedRender (in, false, mode), 0u) << "custom engines switched on, mode " << mode;
        EXPECT_EQ (countedRender (in, false, mode), 0u) << "custom engines running, mode " << mode;

        // Six listen values times seven tap values give 42 renders per mode. The tap list ends
        // with 0, which also turns the level tap off (0 % 2), and the listen list ends with -1, so
        // later renders start from those values.
        for (const int listen : { 0, 3, 5, 100, 101, -1 })
        {
            processor->listenMode.store (listen);
            for (const int tap : { 1, 2, 3, 4, 5, 6, 0 })
            {
                processor->tapMode.store (tap);
                processor->levelTapEnabled.store ((std::uint8_t) (tap % 2));
                EXPECT_EQ (countedRender (in, false, mode), 0u) << "listen " << listen << " tap " << tap << " mode " << mode;
            }
        }

        processor->compareGain.store (0.7f);
        processor->bypassMask.store (0x1ff);
        EXPECT_EQ (countedRender (in, false, mode), 0u) << "bypassed for compare, mode " << mode;
        processor->bypassMask.store (0);

        // Switching custom effects off again, holding, effects off: the idle paths.
        processor->controls.applyBuiltInVoicePreset (3);
        EXPECT_EQ (countedRender (in, false, mode), 0u) << "preset applied, mode " << mode;
        EXPECT_EQ (countedRender (in, true, mode), 0u) << "held, mode " << mode;
        processor->controls.editVocalSettings ([] (VocalSettings& v)
                                               {
                                                   v.effectsOn = false;
                                               });
        EXPECT_EQ (countedRender (in, false, mode), 0u) << "effects off, mode " << mode;
        processor->controls.applyBuiltInVoicePreset (1);
    }
}

// Checks the counters themselves: without this, a counter that never moved would let the zero
// counts above pass. Creating a state adds exactly one allocation and freeing it exactly one free.
// The free also nulls the caller's pointer, and a null argument adds nothing.
TEST_F (RealtimeTest, createAndFreeOnTheAudioThreadAreCounted)
{
    const auto allocations = realtimeAllocationCount.load();
    const auto frees = realtimeFreeCount.load();
    {
        AudioThreadScope audioThread;
        auto state = processor->createState (48000.0, processor->controls);
        destroyDspState (&state);
        EXPECT_EQ (state, nullptr);
        destroyDspState (nullptr);
    }
    EXPECT_EQ (realtimeAllocationCount.load(), allocations + 1);
    EXPECT_EQ (realtimeFreeCount.load(), frees + 1);

    // The same pair outside the AudioThreadScope leaves both counts alone, so only work on a
    // marked thread is counted.
    auto offThread = processor->createState (48000.0, processor->controls);
    destroyDspState (&offThread);
    EXPECT_EQ (realtimeAllocationCount.load(), allocations + 1);
    EXPECT_EQ (realtimeFreeCount.load(), frees + 1);
}
} // namespace

namespace
{
using namespace rvl;
using namespace rvl::test;

TEST_F (ProcessorTest, editsPublishedDuringProcessingNeverBreakTheOutput)
{
    install (0);
    std::atomic<bool> stop { false };
    // The message thread's role: knob edits, effect publications and switches, nonstop.
    std::thread editor ([this, &stop]
                        {
                            int i = 0;
                            while (! stop.load())
                            {
                                auto& c = processor->controls;
                                // The knob index cycles through 0 to 4 and the value stays within
                                // 0 to 100: i = 3 gives knob 3 the value 111 % 101 = 10.
                                c.setSimpleKnob (i % 5, (double)(i * 37 % 101));
                                fx2::CompState comp;
                                // The switches use bits 0 to 3 of i, so 16 successive rounds go
                                // through every on/off combination of the four effects.
                                comp.enabled = (i & 1) != 0;
                                comp.ratio = 1.0 + (i % 19);
                                c.published.publishComp (comp);
                                fx2::EqState eq;
                                eq.bands = fx2::makeDefaultEqBands();
                                eq.bands[(size_t)(1 + i % 5)].gainDb = (double)(i % 25) - 12.0;
                                eq.enabled = (i & 2) != 0;
                                c.published.publishEq (eq);
                                c.published.setStudioToneEnabled ((i & 4) != 0);
                                c.published.setVoiceColorEnabled ((i & 8) != 0);
                                // 13 is odd, so over 512 rounds the mask takes each nine-bit value
                                // once.
                                processor->bypassMask.store ((std::uint32_t) (i * 13) & 0x1ff);
                                if (i % 50 == 0)
                                    c.applyBuiltInVoicePreset (i / 50 % 5);
                                ++i;
                            }
                        });
    const auto in = noise (48000, 0.5f);
    // The result is kept in a flag instead of asserted in the loop: returning early with the
    // editor thread still joinable would end the program through std::terminate.
    bool finite = true;
    for (int round = 0; round < 4 && finite; ++round)
    {
        const auto out = render (in, 128, false, [] (void*, float*, float*, int, bool) {});
        for (size_t k = 0; k < out.stream.size() && finite; ++k)
            finite = std::isfinite (out.stream[k]) && std::abs (out.stream[k]) < 64.0f && std::isfinite (out.monitor[k]);
    }
    // The thread uses the processor and the local stop flag, so it must be joined before either
    // goes away.
    stop.store (true);
    editor.join();
    EXPECT_TRUE (finite);
}
} // namespace
