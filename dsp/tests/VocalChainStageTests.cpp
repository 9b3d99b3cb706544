/*
 * Plays known signals through the processor and measures what each vocal stage does to them on the
 * Stream and monitor outputs. A test leaves on just the stages it is about, writes its settings
 * into the processor's controls as a packed word or through the published voice effects block, and
 * then renders with run or gainDb. Settings must be in place before the render that should use
 * them. Several tests render more than once on the same processor, so levels, fades and gain
 * reduction carry over from one render to the next. The suite runs once in each built-in mode.
 */
#include "dsp/tests/ProcessorFixture.h"

#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"

#include <cmath>

namespace
{
using namespace rvl;
using namespace rvl::test;

// Returns without writing to either buffer, so a difference between input and output comes from
// the built-in stages and not from the hosted chain.
void identityChain (void*, float*, float*, int, bool) { }

/** The stage tests run in both built-in modes: "Built-in" and "Legacy Combined" with a
    hosted chain that leaves the voice alone. */
class ChainStageTest : public ProcessorTest, public ::testing::WithParamInterface<std::uint32_t>
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        install (GetParam());
    }

    // Parameter 0 is the legacy mode and needs a chain to call. Parameter 1 passes nullptr, as no
    // hosted chain takes part.
    Rendered run (const std::vector<float>& in, int block = 256)
    {
        return render (in, block, false, GetParam() == 0 ? &identityChain : nullptr);
    }

    // Renders one second of sine and compares the RMS of output and input over the second half
    // only. The first half second gives filters and fades time to settle, so a gain read here is
    // the steady state.
    double gainDb (double frequency, float amplitude = 0.1f)
    {
        const int total = 48000;
        const auto in = sine (frequency, 48000.0, total, amplitude);
        const auto out = run (in).streamLeftChannel();
        return toDb (rms (out.data() + total / 2, total / 2) / rms (in.data() + total / 2, total / 2));
    }

    // Correlates the signal with a sine and a cosine at f, which gives the amplitude whatever the
    // phase. The range should hold whole cycles of each tone present: 24000 samples hold 125
    // cycles of 250 Hz and 3500 of 7000 Hz, so neither tone leaks into the reading of the other.
    static double amplitudeAt (const std::vector<float>& x, double f, int from, int to)
    {
        double s = 0.0, c = 0.0;
        for (int k = from; k < to; ++k)
        {
            s += (double)x[(size_t)k] * std::sin (2.0 * pi * f * k / 48000.0);
            c += (double)x[(size_t)k] * std::cos (2.0 * pi * f * k / 48000.0);
        }
        return 2.0 * std::sqrt (s * s + c * c) / (to - from);
    }

    // Replaces the whole detail word, override bits included, so nothing from an earlier call is
    // kept. A test therefore sets a value and its override bit in the same record.
    void setDetail (const VocalDetailSettings& d)
    {
        processor->controls.vocalDetailSettings.store (encodeVocalDetailSettings (d));
    }
};

TEST_P (ChainStageTest, theSimpleLowCutIsASecondOrderHighPassAtNinetyHertz)
{
    onlyStages (StageLowCut);
    EXPECT_NEAR (gainDb (90.0), -3.01, 0.1);
    // One octave below the corner a second-order Butterworth response has power (1/16) / (1 +
    // 1/16) = 1/17, which is -12.3 dB.
    EXPECT_NEAR (gainDb (45.0), -12.3, 0.3);
    EXPECT_NEAR (gainDb (1000.0), 0.0, 0.02);
}

TEST_P (ChainStageTest, theLowCutOverrideMovesTheCornerTo240Hz)
{
    onlyStages (StageLowCut);
    VocalDetailSettings d;
    d.lowCutHz = 240;
    d.overrides = OverrideLowCut;
    setDetail (d);
    EXPECT_NEAR (gainDb (240.0), -3.01, 0.1);
    // With the corner at 240 Hz, 90 Hz lies at a ratio of 0.375, which works out to about -17.1
    // dB. At the simple 90 Hz corner it would read -3 dB.
    EXPECT_NEAR (gainDb (90.0), -17.0, 0.5);
}

TEST_P (ChainStageTest, theToneKnobShapesTheVoice)
{
    onlyStages (StageEq);
    processor->controls.storeVocalSettingsKnob (VocalControls::toneKnob, 0);
    // Tone 0: +2 dB low shelf, -3 dB at 4500 Hz, -2 dB high shelf.
    EXPECT_NEAR (gainDb (40.0), 2.0, 0.15);
    // Only an upper bound, because the high shelf also reaches down to 4500 Hz and pulls the
    // reading below the band's own gain.
    EXPECT_LT (gainDb (4500.0), -2.5);
    processor->controls.storeVocalSettingsKnob (VocalControls::toneKnob, 50);
    EXPECT_NEAR (gainDb (4500.0), 0.0, 0.01);
}

TEST_P (ChainStageTest, savedBandGainsReplaceTheKnobGains)
{
    onlyStages (StageEq);
    VocalDetailSettings d;
    // The values are half decibels, so -24 is -12 dB at the low end and 24 is +12 dB near 4500 Hz.
    // The tolerances below leave room for the skirts of the neighbouring bands.
    d.toneBandHalfDb = { -24, 0, 24, 10 };
    d.overrides = OverrideToneBands;
    setDetail (d);
    EXPECT_NEAR (gainDb (30.0), -12.0, 0.5);
    EXPECT_NEAR (gainDb (4500.0), 12.0, 0.6);
}

TEST_P (ChainStageTest, theStudioEqTakesOverFromTheToneFilter)
{
    onlyStages (StageEq);
    auto fx = makeDefaultVoiceFx();
    fx.words[1] = encodeEqBandWord ({ 2000.0, 2.0, 9.0 });
    // The top bit of word 0 switches the studio EQ on. It is combined with OR so that the band
    // held in the rest of that word is kept.
    fx.words[0] |= std::uint64_t { 1 } << 63;
    ASSERT_TRUE (publishVoiceFx (processor->controls.published, fx));
    EXPECT_NEAR (gainDb (2000.0), 9.0, 0.05);
}

TEST_P (ChainStageTest, theCustomEqReplacesTheSimplePathAfterItsFade)
{
    onlyStages (StageLowCut | StageEq);
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[3].gainDb = -9.0; // 3200 Hz bell, Q 0.8
    eq.bands[0].frequencyHz = 200.0;
    eq.enabled = true;
    processor->controls.published.publishEq (eq);
    EXPECT_NEAR (gainDb (3200.0), -9.0, 0.1);
    // The simple 90 Hz low cut, if still in series, would take another 0.17 dB at 200 Hz. That is
    // more than the tolerance, so this line also shows that the simple path is out.
    EXPECT_NEAR (gainDb (200.0), -3.01, 0.15); // band 0: 12 dB/octave low cut at 200 Hz
}

TEST_P (ChainStageTest, theVoiceColorStripPlaysTheColourCurve)
{
    onlyStages (StageEq);
    processor->controls.published.setVoiceColorPoint (0, 1000); // y = 1: +3 dB at 4500 Hz, +1.5 dB at 12 kHz
    processor->controls.published.setVoiceColorEnabled (true);
    const auto curve = designVoiceColorEq (processor->controls.published.words[PublishedVoiceFx::voiceColorPosition].load());
    EXPECT_NEAR (decodeEqBandWord (curve.words[2]).gainDb, 3.0, 1e-9);
    // The designed band is exactly 3 dB, but the rendered gain also contains the overlap of its
    // neighbours, hence the wider tolerance.
    EXPECT_NEAR (gainDb (4500.0), 3.0, 0.4);
}

TEST_P (ChainStageTest, theSimpleCompressorReducesLoudPassagesByTheKnob)
{
    onlyStages (StageCompressor);
    processor->controls.storeVocalSettingsKnob (VocalControls::compressionKnob, 100);
    // Storing the compression knob switches on the de-esser stage as well, so the mask is narrowed
    // to the compressor again before rendering.
    editSettings ([] (VocalSettings& s)
                  {
                      s.stageMask = StageCompressor;
                  });
    const auto loud = sine (300.0, 48000.0, 48000, 0.7f);
    run (loud);
    EXPECT_GT (processor->compressorReduction.load(), 8.0f);

    processor->controls.storeVocalSettingsKnob (VocalControls::compressionKnob, 0);
    editSettings ([] (VocalSettings& s)
                  {
                      s.stageMask = StageCompressor;
                  });
    // A second of silence lets the gain reduction of the loud render release before the
    // transparent one is compared sample by sample.
    run (std::vector<float> (48000, 0.0f));
    const auto out = run (loud);
    // The step of 17 shares no factor with the 160-sample period of 300 Hz, so the checks reach
    // every phase of the wave.
    for (int k = 24000; k < 48000; k += 17)
        ASSERT_FLOAT_EQ (out.streamLeft (k), loud[(size_t)k]); // at amount 0 the compressor is transparent
    EXPECT_EQ (processor->compressorReduction.load(), 0.0f);
}

TEST_P (ChainStageTest, theStudioAndCustomCompressorsTakeOverAndReport)
{
    onlyStages (StageCompressor);
    auto fx = makeDefaultVoiceFx(); // studio compressor -18 dB, 3:1
    fx.words[4] |= std::uint64_t { 1 } << 63;
    ASSERT_TRUE (publishVoiceFx (processor->controls.published, fx));
    // The peaks lie 12 dB above the -18 dB threshold. At 3:1 a third of that remains, so the
    // reduction is 12 - 4 = 8 dB.
    const auto tone = sine (1000.0, 48000.0, 48000, 0.5012f); // -6 dBFS peaks: 8 dB
    const auto studio = run (tone).streamLeftChannel();
    EXPECT_NEAR (processor->compressorReduction.load(), 8.0f, 0.2f);
    EXPECT_NEAR (toDb (rms (studio.data() + 24000, 24000) / rms (tone.data() + 24000, 24000)), -8.0, 0.3);

    fx2::CompState comp;
    comp.thresholdDb = -40.0;
    comp.ratio = 10.0;
    comp.kneeDb = 0.0;
    comp.levelerPercent = 0.0;
    // A -6 dBFS peak is 34 dB over the -40 dB threshold, and 10:1 would ask for 30.6 dB of
    // reduction. The range limits it to 6 dB, and the studio compressor, whose enable bit is still
    // set, must add nothing.
    comp.rangeDb = 6.0;
    comp.detectorLowCutHz = 20.0;
    comp.enabled = true;
    processor->controls.published.publishComp (comp);
    const auto custom = run (tone).streamLeftChannel();
    EXPECT_NEAR (processor->compressorReduction.load(), 6.0f, 0.01f);
    EXPECT_NEAR (toDb (rms (custom.data() + 24000, 24000) / rms (tone.data() + 24000, 24000)), -6.0, 0.1);
}

TEST_P (ChainStageTest, theDeEssersReduceSibilanceAndLeaveTheBody)
{
    onlyStages (StageDeEsser);
    processor->controls.storeVocalSettingsKnob (VocalControls::compressionKnob, 100); // de-ess amount 0.65
    editSettings ([] (VocalSettings& s)
                  {
                      s.stageMask = StageDeEsser;
                  });
    // A quiet body tone and a loud sibilant tone are mixed, so one render shows both that 7000 Hz
    // falls and that 250 Hz stays within 0.3 dB.
    auto voice = sine (250.0, 48000.0, 48000, 0.05f);
    const auto s = sine (7000.0, 48000.0, 48000, 0.3f);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] += s[i];
    const auto simple = run (voice).streamLeftChannel();
    EXPECT_GT (processor->deEssReduction.load(), 3.0f);
    EXPECT_LT (toDb (amplitudeAt (simple, 7000.0, 24000, 48000) / 0.3), -3.0);
    EXPECT_NEAR (toDb (amplitudeAt (simple, 250.0, 24000, 48000) / 0.05), 0.0, 0.3);

    fx2::DeEssState d;
    d.frequencyHz = 6500.0;
    d.amountDb = 12.0;
    d.focused = true;
    d.enabled = true;
    processor->controls.published.publishDeEss (d);
    const auto custom = run (voice).streamLeftChannel();
    EXPECT_GT (processor->deEssReduction.load(), 8.0f);
    EXPECT_LT (toDb (amplitudeAt (custom, 7000.0, 24000, 48000) / 0.3), -6.0);
    EXPECT_NEAR (toDb (amplitudeAt (custom, 250.0, 24000, 48000) / 0.05), 0.0, 0.3);
}

TEST_P (ChainStageTest, theEchoArrivesAtTheEchoTimeOnBothOutputsAtTheEchoLevel)
{
    onlyStages (StageEcho);
    editSettings ([] (VocalSettings& s)
                  {
                      s.echoLevel = 100; // return 0.35
                      s.echoTimeMs = 180;
                      s.echoFeedbackStep = 0;
                  });
    VocalDetailSettings detail;
    detail.echoMix = 0; // no band limit: the echo is the voice itself
    detail.overrides = OverrideEchoMix;
    setDetail (detail);
    run (std::vector<float> (4800, 0.0f));
    std::vector<float> in (24000, 0.0f);
    in[0] = 0.5f;
    const auto out = run (in);
    const int d = 8640; // 180 ms
    int peak = 1;
    // The search starts at 1 to skip the dry impulse at sample 0, which is louder than its echo.
    for (int k = 1; k < 20000; ++k)
        if (std::abs (out.streamLeft (k)) > std::abs (out.streamLeft (peak)))
            peak = k;
    EXPECT_NEAR (peak, d, 2);
    EXPECT_NEAR (out.streamLeft (d), 0.5f * 0.35f, 0.01f);
    EXPECT_NEAR (out.monitorLeft (d), 0.5f * 0.35f, 0.01f);
    // Ping-pong: the right line only carries repeats, and with feedback 0 there are none.
    EXPECT_NEAR (out.streamRight (d), 0.0f, 1e-4f);
}

TEST_P (ChainStageTest, theReverbSendsAreSeparateForStreamAndHeadphones)
{
    onlyStages (StageReverb);
    editSettings ([] (VocalSettings& s)
                  {
                      s.reverbSendsLinked = false;
                      s.reverbSendA = 100; // Stream return 0.45
                      s.reverbSendB = 0;
                  });
    run (std::vector<float> (24000, 0.0f)); // the send levels settle
    std::vector<float> in (96000, 0.0f);
    const auto burst = sine (1000.0, 48000.0, 2400, 0.5f);
    std::copy (burst.begin(), burst.end(), in.begin());
    const auto out = run (in);
    double streamTail = 0.0, monitorTail = 0.0;
    // The burst ends at sample 2400, so from 4800 on the Stream output holds reverb alone. With
    // send B at 0 the monitor sum must be exactly zero.
    for (int k = 4800; k < 48000; ++k)
    {
        streamTail += (double)out.streamLeft (k) * (double)out.streamLeft (k);
        monitorTail += (double)out.monitorLeft (k) * (double)out.monitorLeft (k);
    }
    EXPECT_GT (streamTail, 1e-3);
    EXPECT_EQ (monitorTail, 0.0);
    // The hall's first echo leaves after the 24 ms pre-delay plus its shortest line (31.1 ms),
    // sample 2645: until then Stream and monitor carry the same dry voice.
    for (int k = 0; k < 2645; ++k)
        ASSERT_EQ (out.streamLeft (k), out.monitorLeft (k)) << k;
    double early = 0.0;
    for (int k = 2645; k < 4800; ++k)
        early += (double)std::abs (out.streamLeft (k) - out.monitorLeft (k));
    // Subtracting the outputs cancels the dry voice they share, so what is left is the reverb on
    // the Stream side.
    EXPECT_GT (early, 0.01);
}

TEST_P (ChainStageTest, theDryPathIsUntouchedWithEveryStageOff)
{
    onlyStages (0);
    run (std::vector<float> (4800, 0.0f)); // stage fades and sends settle
    const auto in = noise (4800);
    const auto out = run (in);
    for (int k = 0; k < 4800; ++k)
    {
        // Compared exactly, without a tolerance: with the mask at 0 even a gain that is one
        // rounding step away from 1 would fail.
        ASSERT_EQ (out.streamLeft (k), in[(size_t)k]) << k;
        ASSERT_EQ (out.monitorRight (k), in[(size_t)k]) << k;
    }
}

// The generator names each run by its mode. The default suffix is the index in the list, which
// would label value 1 as 0 and value 0 as 1.
INSTANTIATE_TEST_SUITE_P (BothBuiltInModes, ChainStageTest, ::testing::Values (1u, 0u),
                          [] (const auto& param)
                          {
                              return param.param == 1u ? std::string ("BuiltIn") : std::string ("LegacyCombined");
                          });
} // namespace
