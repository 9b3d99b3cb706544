/*
 * Publishes settings to a running processor and checks that the chain takes them over as the right
 * targets, fades and gains. A test changes the settings or the published words, renders audio so
 * that the processor picks the change up, and then reads state() or the rendered output; the
 * render has to come before the check. Where a switch must be smooth, the number of samples
 * rendered decides which moment of the 20 ms fade is looked at.
 */
#include "dsp/tests/ProcessorFixture.h"

#include "dsp/VoiceFxCodecs.h"

#include <cmath>

namespace
{
using namespace rvl;
using namespace rvl::test;

class ParameterTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        install (1);
    }

    const VocalProcessorState& state() const { return processor->getState(); }

    // Renders n samples of a small constant signal so that published changes take effect. Fades
    // advance by these samples too, so n also sets how far a 20 ms fade, 960 samples at 48 kHz,
    // has got.
    void block (int n = 256) { render (std::vector<float> ((size_t)n, 0.01f)); }
};

TEST_F (ParameterTest, simpleWordsSetTheSendAndEchoTargets)
{
    struct Case
    {
        const char* name;
        int reverbA, reverbB, echo, feedbackStep;
        float a, b, c, feedback;
    };
    // The sends are linear in the knobs: 0.0045 per reverb step, so 10 gives 0.045, and 0.0035 per
    // echo step, so 100 gives 0.35.
    const Case cases[] = {
        { "Normal", 10, 10, 0, 2, 0.045f, 0.045f, 0.0f, 0.16f },
        { "full knobs", 100, 100, 100, 7, 0.45f, 0.45f, 0.35f, 0.56f },
        { "silent", 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        editSettings ([&] (VocalSettings& s)
                      {
                          s.reverbSendsLinked = false;
                          s.reverbSendA = c.reverbA;
                          s.reverbSendB = c.reverbB;
                          s.echoLevel = c.echo;
                          s.echoFeedbackStep = c.feedbackStep;
                      });
        block();
        EXPECT_FLOAT_EQ (state().sendA.target, c.a) << c.name;
        EXPECT_FLOAT_EQ (state().sendB.target, c.b) << c.name;
        EXPECT_FLOAT_EQ (state().sendC.target, c.c) << c.name;
        EXPECT_FLOAT_EQ (state().sendD.target, c.c) << c.name; // linked to the echo level without a custom delay
    }
}

TEST_F (ParameterTest, theCustomDelaySeparatesTheHeadphoneEchoAndFeedsTheReverbOnlyWhileOn)
{
    editSettings ([] (VocalSettings& s)
                  {
                      s.echoLevel = 20;
                  });
    fx2::DelayState d;
    d.enabled = true;
    d.levelsLinked = false;
    d.headphonesPercent = 40.0;
    d.intoReverbPercent = 50.0;
    processor->controls.published.publishDelay (d);
    block();
    // The headphone level of 40 at 0.0035 per percent gives 0.14, whatever the echo level of 20
    // says. Linking the levels below brings the echo level back: 0.0035 * 20 = 0.07.
    EXPECT_FLOAT_EQ (state().sendD.target, 0.14f);
    EXPECT_FLOAT_EQ (state().sendE.target, 0.5f);

    d.levelsLinked = true;
    processor->controls.published.publishDelay (d);
    block();
    EXPECT_FLOAT_EQ (state().sendD.target, 0.0035f * 20.0f);

    d.enabled = false;
    // Raised to 100 % so that a send that ignored the switch would show as 1.
    d.intoReverbPercent = 100.0;
    processor->controls.published.publishDelay (d);
    block();
    EXPECT_FLOAT_EQ (state().sendE.target, 0.0f);
}

TEST_F (ParameterTest, stageFadesFollowTheMaskAndTheEditorsBypass)
{
    editSettings ([] (VocalSettings& s)
                  {
                      s.stageMask = StageLowCut | StageEq | StageReverb;
                  });
    // Bit 2 bypasses the EQ, which the mask has on; the low cut at index 0 and the reverb at index
    // 5 stay.
    processor->bypassMask.store (1u << 2);
    block();
    const bool expected[7] = { true, false, false, false, false, true, false };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (state().stageFades[i].target, expected[i] ? 1.0f : 0.0f) << i;
    // The fades last 5 ms: after one 256-sample block every switched fade has arrived.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (state().stageFades[i].value, state().stageFades[i].target) << i;
}

TEST_F (ParameterTest, aCustomEqSwitchedOnWhileFadingOutGlidesInsteadOfRestarting)
{
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[2].gainDb = 6.0;
    eq.enabled = true;
    processor->controls.published.publishEq (eq);
    block (2048);
    EXPECT_EQ (state().customEqFade.value, 1.0f);

    processor->controls.published.setCustomEqEnabled (false);
    block (480); // half of the 20 ms fade
    const float halfway = state().customEqFade.value;
    EXPECT_NEAR (halfway, 0.5f, 0.01f);
    // Band 2 keeps its designed gain: a fresh start would have reset it.
    processor->controls.published.setCustomEqEnabled (true);
    block (16);
    EXPECT_GT (state().customEqFade.value, halfway);
    EXPECT_DOUBLE_EQ (const_cast<VocalProcessorState&> (state()).customEq.band (2).getActive().gainDb, 6.0);
}

TEST_F (ParameterTest, switchingToTheCustomEqCrossfadesSmoothlyInBothSlots)
{
    // Simple low cut at 90 Hz against custom band 0 at 400 Hz: a 100 Hz tone ends 24 dB down.
    // The drop must be a smooth 20 ms fade, including the chunk in which the fade ends.
    editSettings ([] (VocalSettings& s)
                  {
                      s.stageMask = StageLowCut | StageEq;
                  });
    const auto tone = sine (100.0, 48000.0, 48000, 0.5f);
    render (tone);
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[0].frequencyHz = 400.0;
    eq.enabled = true;
    processor->controls.published.publishEq (eq);
    const auto out = render (tone).streamLeftChannel();
    float largestStep = 0.0f;
    for (int k = 1; k < 4800; ++k)
        largestStep = std::max (largestStep, std::abs (out[(size_t)k] - out[(size_t)k - 1]));
    // The steepest step of a sine is amplitude * 2 pi f / fs, here 0.5 * 2 pi * 100 / 48000, about
    // 0.0065. A gain that moves smoothly adds little to that, hence the 5 %, while a jump from one
    // filter's output to the other's would stand out.
    const float toneStep = 0.5f * 2.0f * (float)pi * 100.0f / 48000.0f;
    EXPECT_LT (largestStep, toneStep * 1.05f);
    // The tone lies two octaves under the 400 Hz cut, where a second-order slope leaves (100 /
    // 400)^2 = 1/16, or -24.1 dB. Only the second half is measured, long after the fade.
    EXPECT_NEAR (toDb (rms (out.data() + 24000, 24000) / rms (tone.data() + 24000, 24000)), -24.1, 0.2);
    // After the fade both slots run the mono custom path.
    const auto stereo = render (tone);
    for (int k = 0; k < 48000; k += 7)
        ASSERT_EQ (stereo.streamLeft (k), stereo.streamRight (k));
}

TEST_F (ParameterTest, switchingTheCustomDeEsserOffFromFullyOnClearsTheSimpleOne)
{
    // Drive the simple de-esser into a cut, then switch the custom one on and back off.
    editSettings ([] (VocalSettings& s)
                  {
                      s.compression = 100;
                      s.stageMask = StageDeEsser;
                  });
    render (sine (7000.0, 48000.0, 9600, 0.4f));
    EXPECT_GT (state().simpleDeEsser.getReadout(), 1.0f);

    fx2::DeEssState d;
    d.enabled = true;
    processor->controls.published.publishDeEss (d);
    // 100 ms of silence is ample for the custom stage to fade in fully, the state the switch back
    // has to start from.
    render (std::vector<float> (4800, 0.0f));
    ASSERT_EQ (state().customDeEssFade.value, 1.0f);
    d.enabled = false;
    processor->controls.published.publishDeEss (d);
    // One sample lets the switch take effect and the fade take its first step down, with next to
    // no time for anything else to move the readout.
    render (std::vector<float> (1, 0.0f));
    EXPECT_EQ (state().simpleDeEsser.getReadout(), 0.0f); // cleared at the switch
    EXPECT_LT (state().customDeEssFade.value, 1.0f);
}

TEST_F (ParameterTest, theNoiseWordSetsTheExpanderTimes)
{
    struct Case
    {
        const char* name;
        std::uint64_t word;
        double attackMs, releaseMs;
        int holdSamples;
        float rangeDb;
    };
    const Case cases[] = {
        { "word 0: the simple expander", 0, 2.0, 80.0, 2400, 60.0f },
        { "enable bit only: the defaults", std::uint64_t { 1 } << 63, 2.0, 160.0, 3840, 12.0f },
        { "custom fields", encodeVoiceNoiseWord ({ 10, 200, 500, 30 }) | (std::uint64_t { 1 } << 63), 10.0, 500.0, 9600, 30.0f },
    };
    for (const auto& c : cases)
    {
        // Stored directly: an enable bit alone is not canonical, so publishVoiceFx refuses it,
        // yet the chain must still read it as the defaults.
        processor->controls.published.words[PublishedVoiceFx::voiceNoisePosition].store (c.word);
        block (16);
        const auto& n = state().noiseStage;
        // There are 48 samples per ms at 48 kHz: a 2 ms attack has a time constant of 96 samples,
        // and a hold of 200 ms is 9600 samples.
        EXPECT_NEAR (n.attackCoefficient, std::exp (-1.0 / (c.attackMs * 48.0)), 1e-6) << c.name;
        EXPECT_NEAR (n.releaseCoefficient, std::exp (-1.0 / (c.releaseMs * 48.0)), 1e-6) << c.name;
        EXPECT_EQ (n.holdSamples, c.holdSamples) << c.name;
        EXPECT_EQ (n.rangeDb, c.rangeDb) << c.name;
    }
}

TEST_F (ParameterTest, changingOneStudioBandRetargetsOnlyThatBand)
{
    editSettings ([] (VocalSettings& s)
                  {
                      s.stageMask = StageEq;
                  });
    auto fx = makeDefaultVoiceFx();
    fx.words[0] = encodeEqBandWord ({ 180.0, 0.71, 6.0 }) | (std::uint64_t { 1 } << 63);
    ASSERT_TRUE (publishVoiceFx (processor->controls.published, fx));
    EXPECT_NEAR (streamGainDb (30.0), 6.0, 0.3);
    // fx still carries word 0, so the second publish sends it again unchanged. The new band is
    // measured at its centre of 4500 Hz, and 30 Hz is measured once more to show that band 0 kept
    // its 6 dB.
    fx.words[2] = encodeEqBandWord ({ 4500.0, 0.8, -6.0 });
    ASSERT_TRUE (publishVoiceFx (processor->controls.published, fx));
    EXPECT_NEAR (streamGainDb (4500.0), -6.0, 0.1);
    EXPECT_NEAR (streamGainDb (30.0), 6.0, 0.3);
}

TEST_F (ParameterTest, aVoiceColorOnPointBWithPositiveYAddsAmbienceToBothOutputs)
{
    editSettings ([] (VocalSettings& s)
                  {
                      s.stageMask = StageEq;
                  });
    processor->controls.published.setVoiceColorPointB (0, 1000);
    processor->controls.published.setVoiceColorEnabled (true);
    auto& word = processor->controls.published.words[PublishedVoiceFx::voiceColorPosition];
    // Or-ing the bit into the loaded word keeps the point and the enable flag that the two setters
    // above have stored.
    word.store (word.load() | (std::uint64_t { 1 } << 50)); // follow point B
    const auto in = sine (1000.0, 48000.0, 48000, 0.2f);
    const auto out = render (in);
    // Ambience target 0.105 r^2 with r = 1: a side signal appears, so left and right differ.
    double side = 0.0;
    // The first half second is skipped to let the ambience level glide to its target; the sum is
    // then averaged over the 24000 samples that remain.
    for (int k = 24000; k < 48000; ++k)
        side += (double)std::abs (out.streamLeft (k) - out.streamRight (k));
    EXPECT_GT (side / 24000.0, 1e-3);
    EXPECT_NEAR (state().ambience.level.value, 0.105f, 1e-4f);
}
} // namespace
