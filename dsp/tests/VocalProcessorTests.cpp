/*
 * Drives a vocal processor block by block and checks what reaches its monitor and stream outputs,
 * its counters and its status. Most tests install a mode first (0 classic, 1 built-in, 2 VST3),
 * render noise, sines or constants, and compare the result with the input or with a known gain.
 * Installing a state starts a 5 ms output fade, 240 samples at 48 kHz, so exact comparisons begin
 * after it or follow a render that has used it up. Settings and tap switches are changed between
 * renders, and their own fades are allowed for in the same way.
 */
#include "dsp/tests/ProcessorFixture.h"

#include "dsp/RealtimeThread.h"
#include "dsp/VoiceFxCodecs.h"

#include <cmath>
#include <limits>

namespace
{
using namespace rvl;
using namespace rvl::test;

// The context must point to an int, which counts the calls. The gain of 0.5 is exact in floating
// point, so tests can compare the output with half the input.
void halveChain (void* context, float* left, float* right, int count, bool)
{
    ++*static_cast<int*> (context);
    for (int k = 0; k < count; ++k)
    {
        left[k] *= 0.5f;
        right[k] *= 0.5f;
    }
}

// A hosted chain that makes its two sides different: half on the left, a negative quarter
// on the right.
void splitChain (void* context, float* left, float* right, int count, bool)
{
    ++*static_cast<int*> (context);
    for (int k = 0; k < count; ++k)
    {
        left[k] *= 0.5f;
        right[k] *= -0.25f;
    }
}

TEST (VocalProcessor, beforePrepareItWritesSilenceAndReportsNothingRendered)
{
    VocalProcessor p;
    // Both outputs start at 1.0, so finding zeros afterwards proves that they were written and not
    // just left alone.
    std::vector<float> in (256, 0.5f), monitor (512, 1.0f), stream (512, 1.0f), gain (256, 1.0f);
    p.process (in.data(), gain.data(), 256, false, monitor.data(), stream.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ (monitor, std::vector<float> (512, 0.0f));
    EXPECT_EQ (stream, std::vector<float> (512, 0.0f));
    const auto status = p.getModeStatus();
    EXPECT_EQ (status.mode, 0);
    EXPECT_EQ (status.generation, 0u);
    EXPECT_FALSE (status.hasRendered);
    EXPECT_EQ (p.getCounters().samples, 0u);
}

TEST_F (ProcessorTest, installStateCountsGenerationsAndIsAcknowledgedByTheFirstBlock)
{
    for (int i = 0; i < 3; ++i)
        install (1, true);
    // Mode 1, flag 1, generation 3.
    EXPECT_EQ (processor->getModeStatus().generation, 3u);
    // A fourth install moves the generation from 3 to 4, although the mode and not only the count
    // changes this time.
    install (2, true);
    const auto status = processor->getModeStatus();
    EXPECT_EQ (status.mode, 2);
    EXPECT_TRUE (status.flag);
    EXPECT_EQ (status.generation, 4u);
    // Installing alone must not count as rendered: the new generation is acknowledged only once a
    // block has been processed with it, as the render below shows.
    EXPECT_FALSE (status.renderedGeneration == 4u && status.hasRendered);

    render (std::vector<float> (64, 0.0f));
    const auto after = processor->getModeStatus();
    EXPECT_TRUE (after.hasRendered);
    EXPECT_EQ (after.renderedMode, 2);
    EXPECT_EQ (after.renderedGeneration, 4u);
    EXPECT_STREQ (getVocalModeName (after.renderedMode), "VST3");
    EXPECT_STREQ (getVocalModeName (3), "Invalid");
}

TEST_F (ProcessorTest, installStateTakesTheCandidatesWordsReEncodedAndClearsTheReadouts)
{
    install (1);
    // A loud tone makes the compressor reduce, so that the readout is above zero before the swap.
    // Otherwise finding zero afterwards would prove nothing.
    render (sine (300.0, 48000.0, 4800, 0.9f));
    EXPECT_GT (processor->compressorReduction.load(), 0.0f);

    VocalControls next;
    next.applyBuiltInVoicePreset (2);
    // OR-ing 7 into a three-bit field gives 7 whatever preset 2 had stored there. The decoder
    // limits it to 4, the last preset, and the re-encoded word is what the processor must publish.
    next.vocalSettings.store (next.vocalSettings.load() | (std::uint64_t { 7 } << 35)); // preset field 7: not canonical
    auto candidate = processor->createState (48000.0, next);
    processor->installState (candidate, next, 1, false);
    EXPECT_EQ (candidate, nullptr); // the displaced state is freed
    EXPECT_EQ (processor->compressorReduction.load(), 0.0f);
    EXPECT_EQ (decodeVocalSettings (processor->controls.vocalSettings.load()).voicePreset, 4);
    EXPECT_EQ (processor->controls.vocalSettings.load(), encodeVocalSettings (decodeVocalSettings (next.vocalSettings.load())));
}

TEST_F (ProcessorTest, anInvalidCandidateBlockLeavesThePublishedWordsButStillSwaps)
{
    install (1);
    VoiceFxParameters before;
    readPublishedVoiceFx (processor->controls.published, before);
    VocalControls next;
    next.published.words[1].store (10); // studio band 1 at 10 Hz: not a valid block
    auto candidate = processor->createState (48000.0, next);
    // Only the effect words are refused. The state swap goes ahead, so the mode becomes 2 and the
    // generation goes from 1 to 2.
    processor->installState (candidate, next, 2, false);
    VoiceFxParameters after;
    readPublishedVoiceFx (processor->controls.published, after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (processor->getModeStatus().mode, 2);
    EXPECT_EQ (processor->getModeStatus().generation, 2u);
}

TEST_F (ProcessorTest, emptyOrNullCallsChangeNothing)
{
    install (1);
    std::vector<float> in (16, 0.1f), out (32);
    // The first call has a count of zero, the second a null monitor with 16 real samples. Both
    // must return before the sample counter or the rendered status changes.
    processor->process (in.data(), nullptr, 0, false, out.data(), out.data(), nullptr, nullptr, nullptr);
    processor->process (in.data(), nullptr, 16, false, nullptr, out.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ (processor->getCounters().samples, 0u);
    EXPECT_FALSE (processor->getModeStatus().hasRendered);
}

TEST_F (ProcessorTest, prepareFallsBackToFortyEightKilohertz)
{
    // Rates outside the range are replaced, not clamped: 192001 gives 48000 and not 192000. 7999
    // and 192001 lie one step beyond the limits, and NaN needs care because every ordered
    // comparison with it is false.
    for (const double rate : { 0.0, std::numeric_limits<double>::quiet_NaN(), 384000.0, 4000.0, 7999.0, 192001.0 })
    {
        processor->prepare (rate);
        EXPECT_EQ (processor->getState().getSampleRate(), 48000.0) << rate;
    }
    // The limits 8000 and 192000 themselves are accepted unchanged.
    for (const double rate : { 44100.0, 8000.0, 192000.0 })
    {
        processor->prepare (rate);
        EXPECT_EQ (processor->getState().getSampleRate(), rate);
    }
}

TEST_F (ProcessorTest, longBlocksRunInPiecesOfAtMost256)
{
    install (1);
    onlyStages (StageLowCut);
    std::vector<float> in (600, 0.1f), gain (600, 1.0f), out (1200);
    // 600 samples split into 256 + 256 + 88, so the low cut runs three times. Monitor and stream
    // share one buffer here, as only the counters are checked.
    processor->process (in.data(), gain.data(), 600, false, out.data(), out.data(), nullptr, nullptr, nullptr);
    const auto c = processor->getCounters();
    EXPECT_EQ (c.lowCutBlocks, 3u);
    EXPECT_EQ (c.samples, 600u);
}

TEST_F (ProcessorTest, builtInModeNeverCallsTheHostedChain)
{
    install (1);
    int calls = 0;
    // A callback is passed on purpose: the mode, not a missing pointer, must be what keeps it from
    // being called.
    render (noise (4096), 256, false, &halveChain, &calls);
    EXPECT_EQ (calls, 0);
    const auto c = processor->getCounters();
    EXPECT_EQ (c.pluginCallbacks, 0u);
    EXPECT_GT (c.lowCutBlocks, 0u);
    EXPECT_GT (c.compressorBlocks, 0u);
    EXPECT_GT (c.reverbBlocks, 0u);
}

TEST_F (ProcessorTest, vst3ModeRunsOnlyTheHostedChain)
{
    install (2);
    int calls = 0;
    const auto in = noise (4800);
    const auto out = render (in, 256, false, &halveChain, &calls);
    const auto c = processor->getCounters();
    // 4800 samples make 18 full blocks of 256 (4608 samples) and a last one of 192, hence 19
    // calls.
    EXPECT_EQ (calls, 19);
    EXPECT_EQ (c.pluginCallbacks, 19u);
    EXPECT_EQ (c.lowCutBlocks + c.eqBlocks + c.compressorBlocks + c.deEsserBlocks + c.reverbBlocks + c.delayBlocks, 0u);
    // After the 5 ms fade-in the voice is exactly what the chain made of it.
    for (int k = 240; k < 4800; k += 13)
    {
        ASSERT_FLOAT_EQ (out.streamLeft (k), 0.5f * in[(size_t)k]) << k;
        ASSERT_FLOAT_EQ (out.monitorRight (k), 0.5f * in[(size_t)k]) << k;
    }
}

TEST_F (ProcessorTest, theStreamKeepsItsLeftAndRightApartInEveryMode)
{
    struct Case
    {
        const char* name;
        std::uint32_t mode;
        bool effectsOn;
        HostedChainCallback chain;
    };
    const Case cases[] = {
        { "VST3 voice", 2, true, &splitChain },
        { "classic voice with its chain", 0, true, &splitChain },
        { "classic voice with effects off", 0, false, &splitChain },
        { "built-in voice with its reverb", 1, true, nullptr },
    };
    // Each case reinstalls its mode, and the lambda passed to editSettings sets effectsOn both
    // ways, so nothing carries over from the case before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        install (c.mode);
        editSettings ([&c] (VocalSettings& s)
                      {
                          s.effectsOn = c.effectsOn;
                      });
        int calls = 0;
        const auto in = noise (48000);
        const auto out = render (in, 256, false, c.chain, &calls);
        double difference = 0.0, level = 0.0;
        // Only the second half is measured, which leaves half a second for fades and for the
        // reverb to build up.
        for (int k = 24000; k < 48000; ++k)
        {
            difference = std::max (difference, (double)std::fabs (out.streamLeft (k) - out.streamRight (k)));
            level = std::max (level, (double)std::fabs (out.streamRight (k)));
        }
        // Both checks are needed. A silent right side would also differ from the left, so the
        // level check rules that case out first.
        EXPECT_GT (level, 0.01) << "the right side carries the voice";
        EXPECT_GT (difference, 1.0e-4) << "the right side is not a copy of the left";
        // In VST3 mode no built-in stage adds to the chain, so its two gains must show up exactly.
        // The negative one also reveals swapped sides.
        if (c.mode == 2)
            for (int k = 24000; k < 48000; k += 11)
            {
                ASSERT_FLOAT_EQ (out.streamLeft (k), 0.5f * in[(size_t)k]) << k;
                ASSERT_FLOAT_EQ (out.streamRight (k), -0.25f * in[(size_t)k]) << k;
            }
    }
}

TEST_F (ProcessorTest, vst3ModeWithTheBypassFlagPassesTheVoiceDry)
{
    install (2, true);
    int calls = 0;
    const auto in = noise (2400);
    // While the output fades in, sample k has the gain (k + 1) / 240, so sample 119 stands at 120
    // / 240 = 0.5. From sample 239 on the gain is 1 and the dry voice must match.
    const auto out = render (in, 256, false, &halveChain, &calls);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (processor->getCounters().samples, 2400u);
    // The output fade rises linearly over 5 ms (240 samples).
    EXPECT_NEAR (out.streamLeft (119), in[119] * 120.0f / 240.0f, 1e-6f);
    for (int k = 240; k < 2400; k += 7)
        ASSERT_FLOAT_EQ (out.streamLeft (k), in[(size_t)k]);
}

TEST_F (ProcessorTest, vst3ModeWhileHeldStopsCallingTheChainOnceFadedOut)
{
    install (2);
    int calls = 0;
    render (noise (2560), 256, false, &halveChain, &calls);
    calls = 0;
    // The 240-sample fade fits into the first block of 256, which still needs the chain's output.
    // The other nine blocks are silent, so the chain is not called for them.
    const auto out = render (noise (2560), 256, true, &halveChain, &calls);
    EXPECT_EQ (calls, 1); // the block that fades out; then silent and not called
    for (int k = 256; k < 2560; ++k)
        ASSERT_EQ (out.streamLeft (k), 0.0f);
}

TEST_F (ProcessorTest, vst3ModeMixesTheMonitorAlternativeByItsWeight)
{
    install (2, true);
    // 512 samples of silence use up the 240-sample fade after the install, so the values checked
    // below are at full gain.
    render (std::vector<float> (512, 0.0f));
    std::vector<float> altL (256, 1.0f), altR (256, -1.0f), weight (256, 0.25f);
    struct Context
    {
        MonitorAlternative* alternative;
    };
    MonitorAlternative alternative { altL.data(), altR.data(), weight.data(), 1 };
    // Set before the block: the processor clears it, so nothing changes.
    const auto in = std::vector<float> (256, 0.5f);
    const auto cleared = render (in, 256, false, nullptr, nullptr, nullptr, &alternative);
    EXPECT_EQ (alternative.active, 0);
    EXPECT_FLOAT_EQ (cleared.monitorLeft (10), 0.5f);

    install (2, false);
    render (std::vector<float> (512, 0.0f));
    // Sets the flag from inside the chain, which runs after the processor has cleared it for the
    // block. This is the point at which an alternative can take effect.
    auto activate = [] (void* ctx, float*, float*, int, bool)
    {
        static_cast<MonitorAlternative*> (ctx)->active = 1;
    };
    const auto mixed = render (in, 256, false, activate, &alternative, nullptr, &alternative);
    // The monitor moves from the voice towards the alternative by the weight. Left gives 0.5 +
    // 0.25 * 0.5 = 0.625, right gives 0.5 + 0.25 * -1.5 = 0.125, and the stream keeps 0.5.
    EXPECT_FLOAT_EQ (mixed.monitorLeft (10), 0.5f + 0.25f * (1.0f - 0.5f));
    EXPECT_FLOAT_EQ (mixed.monitorRight (10), 0.5f + 0.25f * (-1.0f - 0.5f));
    EXPECT_FLOAT_EQ (mixed.streamLeft (10), 0.5f);
}

TEST_F (ProcessorTest, inputIsConditionedAndTheMonitorGainApplied)
{
    install (2, true);
    render (std::vector<float> (512, 0.0f));
    // Finite samples are limited to 16 either way and non-finite ones become 0. The gain applies
    // after that limit and to the monitor alone: -100 becomes -16 on the stream and -16 * 0.5 = -8
    // on the monitor.
    std::vector<float> in { 100.0f, -100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f, 0.5f };
    std::vector<float> gain { 1.0f, 0.5f, 1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f };
    const auto out = render (in, 256, false, nullptr, nullptr, gain.data());
    EXPECT_EQ (out.streamLeft (0), 16.0f);
    EXPECT_EQ (out.streamLeft (1), -16.0f);
    EXPECT_EQ (out.monitorLeft (1), -8.0f);
    EXPECT_EQ (out.streamLeft (2), 0.0f);
    EXPECT_EQ (out.streamLeft (3), 0.0f);
    EXPECT_EQ (out.monitorLeft (4), 0.0f); // a non-finite gain silences the monitor
    EXPECT_EQ (out.monitorLeft (5), 0.5f); // gains are clamped to 1

    // A missing gain array silences the monitor output only.
    std::vector<float> monitor (2), stream (2);
    // Starts at the fifth sample, 0.5, so a stream value of 0.5 shows that only the monitor
    // depends on the gain array.
    processor->process (in.data() + 4, nullptr, 1, false, monitor.data(), stream.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ (monitor[0], 0.0f);
    EXPECT_EQ (stream[0], 0.5f);
}

TEST_F (ProcessorTest, holdingFadesBothOutputsOutOverFiveMillisecondsThenGivesExactZeros)
{
    install (1);
    const auto in = sine (440.0, 48000.0, 4800, 0.3f);
    // Runs the voice past its fade-in first, so the held render starts fading from full level.
    render (in);
    const auto out = render (in, 256, true);
    // Linear 5 ms fade: 240 samples.
    EXPECT_NEAR (std::abs (out.streamLeft (239)), 0.0f, 0.01f);
    // The start of the held render still has to carry signal. A hard cut to zero would pass the
    // other checks but fail this one.
    EXPECT_GT (rms (out.stream.data(), 200), 0.01);
    for (int k = 240; k < 4800; ++k)
    {
        ASSERT_EQ (out.streamLeft (k), 0.0f) << k;
        ASSERT_EQ (out.monitorRight (k), 0.0f) << k;
    }
}

TEST_F (ProcessorTest, effectsOffPassesTheDryVoiceAfterTenMilliseconds)
{
    install (1);
    const auto in = noise (9600);
    render (in);
    editSettings ([] (VocalSettings& s)
                  {
                      s.effectsOn = false;
                  });
    const auto out = render (in);
    // 480 samples are the 10 ms crossfade to the dry voice, and 256 more allow one block of
    // margin.
    for (int k = 480 + 256; k < 9600; k += 3)
    {
        ASSERT_FLOAT_EQ (out.streamLeft (k), in[(size_t)k]) << k;
        ASSERT_FLOAT_EQ (out.streamRight (k), in[(size_t)k]) << k;
        ASSERT_FLOAT_EQ (out.monitorLeft (k), in[(size_t)k]) << k;
    }
    // The counters are compared across a further render because the previous one still ran the
    // stages while it faded.
    const auto before = processor->getCounters();
    render (in);
    const auto after = processor->getCounters();
    EXPECT_EQ (after.lowCutBlocks, before.lowCutBlocks); // no stage runs while idle
    EXPECT_EQ (after.reverbBlocks, before.reverbBlocks);
}

TEST_F (ProcessorTest, effectsOffInLegacyModeLeavesOnlyTheHostedChain)
{
    install (0);
    int calls = 0;
    const auto in = noise (9600);
    render (in, 256, false, &halveChain, &calls);
    editSettings ([] (VocalSettings& s)
                  {
                      s.effectsOn = false;
                  });
    // This render takes up the change to effects off and is not checked. The next one is then
    // compared from its very first sample.
    render (in, 256, false, &halveChain, &calls);
    const auto out = render (in, 256, false, &halveChain, &calls);
    for (int k = 0; k < 9600; k += 5)
        ASSERT_FLOAT_EQ (out.streamLeft (k), 0.5f * in[(size_t)k]) << k;
}

TEST_F (ProcessorTest, anEqBypassFadesTheSlotAndRampsTheCompareGain)
{
    install (1);
    onlyStages (StageEq);
    processor->controls.vocalDetailSettings.store (encodeVocalDetailSettings ([]
                                                                              {
                                                                                  VocalDetailSettings d;
                                                                                  d.toneBandHalfDb = { 0, 12, 0, 0 }; // +6 dB at 1200 Hz
                                                                                  d.overrides = OverrideToneBands;
                                                                                  return d;
                                                                              }()));
    // 12 half-decibel steps make 6 dB, measured at the centre of the band.
    EXPECT_NEAR (streamGainDb (1200.0), 6.0, 0.2);
    processor->compareGain.store (0.5f);
    // Bit 2 stands for the EQ slot. With the EQ out of the path only the compare gain is left, and
    // 20 * log10 (0.5) is -6.02 dB.
    processor->bypassMask.store (1u << 2);
    // EQ faded out over 5 ms, compare gain at 0.5 after 10 ms: -6 dB.
    EXPECT_NEAR (streamGainDb (1200.0), -6.02, 0.1);
    // The compare gain still holds 0.5, yet the level returns to +6 dB: it applies only while
    // something is bypassed.
    processor->bypassMask.store (0);
    EXPECT_NEAR (streamGainDb (1200.0), 6.0, 0.2);
}

TEST_F (ProcessorTest, theLevelRingTakesOneEntryPer256SamplesMeasured)
{
    install (1);
    processor->levelTapEnabled.store (1);
    const auto in = sine (300.0, 48000.0, 900, 0.5f);
    // Blocks of 100 do not divide 256, so a measurement has to span several calls and ends with
    // the block that reaches its length.
    render (in, 100);
    // 900 samples in blocks of 100: entries after 300, 600 and 900 samples.
    EXPECT_EQ (processor->levelRingWrite.load(), 3u);
    EXPECT_NEAR (processor->levelRing[0].peak, 0.5f, 0.05f);
    EXPECT_GT (processor->preCompressorPower.load(), 0.0f);
}

TEST_F (ProcessorTest, aFullTapRingDropsAndCounts)
{
    install (1);
    processor->tapMode.store (1);
    // Nothing reads the ring here, so it fills up at 8192 entries. The remaining 8400 - 8192 = 208
    // samples are dropped and counted, and the write position stops.
    render (noise (8400), 100);
    EXPECT_EQ (processor->tapRingWrite.load(), 8192u);
    EXPECT_EQ (processor->tapRingDropped.load(), 208u);
}

TEST_F (ProcessorTest, anEqBandListenWithoutACustomEqKeepsTheNormalVoice)
{
    install (1);
    onlyStages (0);
    // With no stage on and no custom EQ published there is no band to solo. The monitor must then
    // keep the voice instead of falling silent.
    processor->listenMode.store (2);
    const auto in = noise (4800);
    const auto out = render (in);
    for (int k = 480; k < 4800; k += 11)
        ASSERT_FLOAT_EQ (out.monitorLeft (k), in[(size_t)k]);
}

TEST_F (ProcessorTest, anEqBandListenSolosTheBandOnTheMonitorOnly)
{
    install (1);
    onlyStages (StageEq);
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.enabled = true;
    processor->controls.published.publishEq (eq);
    processor->listenMode.store (3); // 3200 Hz bell, Q 0.8
    // 200 Hz lies four octaves below the 3200 Hz band, so soloing that band must nearly remove the
    // tone from the monitor.
    const auto low = sine (200.0, 48000.0, 9600, 0.2f);
    const auto out = render (low);
    const auto monitor = [&]
    {
        std::vector<float> m (9600);
        for (int k = 0; k < 9600; ++k)
            m[(size_t)k] = out.monitorLeft (k);
        return m;
    }();
    // Levels are taken from the second half, after the filters have settled. The monitor has to
    // drop by more than 20 dB while the stream, with the EQ bands at their defaults, stays within
    // 0.3 dB of the input.
    EXPECT_LT (toDb (rms (monitor.data() + 4800, 4800) / rms (low.data() + 4800, 4800)), -20.0);
    EXPECT_NEAR (toDb (rms (out.streamLeftChannel().data() + 4800, 4800) / rms (low.data() + 4800, 4800)), 0.0, 0.3);
}
} // namespace
