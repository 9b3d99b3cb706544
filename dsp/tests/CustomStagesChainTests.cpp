/*
 * Drives the whole vocal processor with its custom stages switched on and checks stability,
 * allocations, neutral settings, meter readouts and the listen mode. A test encodes effect states
 * into words, publishes them to the processor's controls, installs the built-in mode and then
 * feeds mono blocks, getting back interleaved stereo for the monitor and the stream. The processor
 * keeps its state from one render to the next, so the order of renders within a test matters.
 * Where two renders must start alike, a new processor is made and set up again.
 */
#include "dsp/tests/ProcessorFixture.h"

#include "dsp/VoiceFxCodecs.h"
#include "dsp/tests/StageSignals.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <limits>

namespace
{
using namespace rvl;
using namespace rvl::test;

/** The custom noise reducer, warmth, air, delay and reverb on, at demanding settings, with
    the custom EQ, compressor and de-esser too and both sends up. */
VoiceFxParameters everyCustomStage()
{
    // Any state field not set below keeps its struct's default. The delay at 95 % repeats feeds
    // fully into a 10 s reverb with 200 ms of pre-delay, which makes for a very long tail; the
    // silence at the end of the stability test has to outlast it.
    auto fx = makeDefaultVoiceFx();
    using P = VoiceFxParameters;

    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[5].gainDb = 6.0;
    eq.enabled = true;
    const auto eqWords = encodeEqWords (eq);
    std::copy (eqWords.begin(), eqWords.end(), fx.words.begin() + P::voiceEq);

    fx2::CompState comp;
    comp.enabled = true;
    const auto compWords = encodeCompWords (comp);
    std::copy (compWords.begin(), compWords.end(), fx.words.begin() + P::voiceComp);

    fx2::DeEssState deEss;
    deEss.enabled = true;
    fx.words[P::voiceDeEss] = encodeDeEssWord (deEss);

    fx2::DenoiseState denoise;
    denoise.amountDb = 30.0;
    denoise.enabled = true;
    const auto denoiseWords = encodeDenoiseWords (denoise);
    std::copy (denoiseWords.begin(), denoiseWords.end(), fx.words.begin() + P::voiceDenoise);

    fx2::WarmthState warmth;
    warmth.warmthPercent = 100.0;
    warmth.bodyPercent = 100.0;
    warmth.enabled = true;
    fx.words[P::voiceWarmth] = encodeWarmthWord (warmth);

    fx2::AirState air;
    air.midAirPercent = air.highAirPercent = air.sparklePercent = 100.0;
    air.enabled = true;
    fx.words[P::voiceAir] = encodeAirWord (air);

    fx2::ReverbState reverb;
    reverb.type = fx2::ReverbType::space;
    reverb.decaySeconds = 10.0;
    reverb.sizePercent = 150.0;
    reverb.preDelayMs = 200.0;
    reverb.motionPercent = 100.0;
    reverb.enabled = true;
    const auto reverbWords = encodeReverbWords (reverb);
    std::copy (reverbWords.begin(), reverbWords.end(), fx.words.begin() + P::voiceReverb);

    fx2::DelayState delay;
    delay.type = fx2::DelayType::tape;
    delay.stereo = 1;
    delay.characterPercent = 100.0;
    delay.repeatsPercent = 95.0;
    delay.timeMs = 100.0;
    delay.wobblePercent = 100.0;
    delay.intoReverbPercent = 100.0;
    delay.enabled = true;
    const auto delayWords = encodeDelayWords (delay);
    std::copy (delayWords.begin(), delayWords.end(), fx.words.begin() + P::voiceDelay);
    return fx;
}

class CustomStagesChain : public ProcessorTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the edit below works on its settings. Tests that
        // want a single stage narrow the mask afterwards with onlyStages.
        ProcessorTest::SetUp();
        editSettings ([] (VocalSettings& s)
                      {
                          s.effectsOn = true;
                          s.stageMask = allVocalStages;
                          s.reverbSendA = s.reverbSendB = 60;
                          s.echoLevel = 60;
                      });
    }

    /** Renders in 256-frame blocks and keeps only what the checks need. */
    struct Summary
    {
        bool finite = true;
        double peak = 0.0;
        double lastSecondPeak = 0.0;
    };

    // Feeds the input through the current processor without resetting it, so tails of earlier runs
    // are still sounding. Keeping a summary instead of the samples matters for length: 90 s of
    // stereo floats would take about 35 MB for each output.
    Summary run (const std::vector<float>& in)
    {
        Summary s;
        std::vector<float> gain (256, 1.0f), monitor (512), stream (512);
        const int total = (int)in.size();
        for (int pos = 0; pos < total; pos += 256)
        {
            const int n = std::min (256, total - pos);
            processor->process (in.data() + pos, gain.data(), n, false, monitor.data(), stream.data(), nullptr, nullptr, nullptr);
            for (int k = 0; k < 2 * n; ++k)
            {
                const double v = std::max (std::abs ((double)monitor[(size_t)k]), std::abs ((double)stream[(size_t)k]));
                // Finiteness needs its own flag because std::max compares with less-than, which is
                // false for NaN: a NaN sample would leave the peak untouched and go unnoticed.
                s.finite = s.finite && std::isfinite (monitor[(size_t)k]) && std::isfinite (stream[(size_t)k]);
                s.peak = std::max (s.peak, v);
                // Decided by the start of the block. For 90 s of input the limit is frame 4272000,
                // which is not a multiple of 256, so counting begins with the block at 4272128. An
                // input of a second or less counts completely.
                if (pos >= total - 48000)
                    s.lastSecondPeak = std::max (s.lastSecondPeak, v);
            }
        }
        return s;
    }
};

/** A voice-like signal: a gliding buzz in syllables with a noise floor and hiss bursts. */
std::vector<float> speechLike (int seconds)
{
    const int total = seconds * 48000;
    std::vector<float> x ((size_t)total);
    const auto hiss = noise (total, 1.0f, 4242);
    double phase = 0.0;
    for (int k = 0; k < total; ++k)
    {
        const double t = k / 48000.0;
        // Summing the phase lets the pitch glide between 80 and 160 Hz without clicks. The six
        // harmonics weighted 1/h add up to at most 2.45, so after the factor of 0.25 the buzz
        // stays below 0.62.
        phase += (120.0 + 40.0 * std::sin (2.0 * pi * 0.7 * t)) / 48000.0;
        const double syllable = std::max (0.0, std::sin (2.0 * pi * 3.1 * t));
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (2.0 * pi * h * phase) / h;
        const bool sibilant = std::fmod (t, 1.7) < 0.12;
        x[(size_t)k] = (float)(0.25 * syllable * v + (sibilant ? 0.2 : 0.003) * (double)hiss[(size_t)k]);
    }
    return x;
}
} // namespace

TEST_F (CustomStagesChain, everyCustomStageStaysFiniteAndBoundedOnHostileInputAndFallsSilentAgain)
{
    // Asserted because, with the words refused, the test would go on without the demanding
    // settings and prove little.
    ASSERT_TRUE (publishVoiceFx (processor->controls.published, everyCustomStage()));
    install ((std::uint32_t)VocalMode::builtIn);

    auto speech = run (speechLike (60));
    EXPECT_TRUE (speech.finite);
    // Shows that sound came through at all; a silent chain would pass the other checks. The upper
    // limit of 8 leaves about 18 dB above full scale.
    EXPECT_GT (speech.peak, 0.01);
    EXPECT_LT (speech.peak, 8.0);

    std::vector<float> square (20 * 48000);
    // Flips sign every 55 samples, a full-scale square wave of about 436 Hz.
    for (size_t k = 0; k < square.size(); ++k)
        square[k] = (k / 55) % 2 == 0 ? 1.0f : -1.0f;
    const auto loud = run (square);
    EXPECT_TRUE (loud.finite);
    EXPECT_LT (loud.peak, 8.0);

    // 1e-38 lies below the smallest normal float, about 1.18e-38, so this noise consists of
    // denormal numbers.
    auto tiny = noise (5 * 48000, 1e-38f);
    const auto denormal = run (tiny);
    EXPECT_TRUE (denormal.finite);

    auto broken = speechLike (5);
    // 997 leaves a remainder of 1 when divided by 3, so successive hits cycle through NaN, plus
    // infinity and minus infinity: k = 0, 997, 1994. A single one kept in a filter or feedback
    // line would spoil the samples that follow, which the finite check would show.
    for (size_t k = 0; k < broken.size(); k += 997)
        broken[k] = k % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (k % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    const auto nonFinite = run (broken);
    EXPECT_TRUE (nonFinite.finite);
    EXPECT_LT (nonFinite.peak, 8.0);

    // The 10 s reverb and the 95 % delay take a while; then the chain is silent again.
    const auto silence = run (std::vector<float> (90 * 48000, 0.0f));
    EXPECT_TRUE (silence.finite);
    // Exact zero, not merely quiet: a tail that just fades keeps tiny non-zero values for very
    // long, so the stages have to stop their output. The idle checks below confirm this for the
    // delay and the reverb themselves.
    EXPECT_EQ (silence.lastSecondPeak, 0.0);
    EXPECT_TRUE (processor->getState().customDelay.isIdle());
    EXPECT_TRUE (processor->getState().customReverb.isIdle());
}

TEST_F (CustomStagesChain, switchingEveryCustomStageOnAndOffWhileSpeakingAllocatesNothingOnTheAudioThread)
{
    install ((std::uint32_t)VocalMode::builtIn);
    const auto on = everyCustomStage();
    const auto off = makeDefaultVoiceFx();
    const auto in = speechLike (1);
    std::vector<float> gain (256, 1.0f), monitor (512), stream (512);
    processor->tapMode.store (4);
    processor->denoiseRowsEnabled.store (1);

    // The words, the input and the buffers are built before the scope opens, so inside it there is
    // little but publishing and processing.
    AllocationScope scope;
    for (int round = 0; round < 6; ++round)
    {
        publishVoiceFx (processor->controls.published, round % 2 == 0 ? on : off);
        // The listen mode changes in the same round that publishes the stages as off, and stays on
        // for rounds 4 and 5, where they come on and go off once more.
        if (round == 3)
            processor->listenMode.store (101);
        // Full blocks only: 187 of them fit into 48000 samples, and the last 128 samples are not
        // used.
        for (int pos = 0; pos + 256 <= (int)in.size(); pos += 256)
            processor->process (in.data() + pos, gain.data(), 256, false, monitor.data(), stream.data(), nullptr, nullptr, nullptr);
    }
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}

TEST_F (CustomStagesChain, neutralWarmthAndAirLeaveTheChainOutputBitForBit)
{
    auto render = [this] (bool enabled)
    {
        // Both renders start from a new processor, so nothing learnt or still ringing differs
        // between them. SetUp has to run again to give the new processor the fixture's settings.
        // The enabled flag is then the one difference, with all amounts and output gains at zero.
        processor = std::make_unique<VocalProcessor>();
        SetUp();
        auto fx = makeDefaultVoiceFx();
        fx2::WarmthState warmth;
        warmth.warmthPercent = warmth.bodyPercent = warmth.outputDb = 0.0;
        warmth.enabled = enabled;
        fx2::AirState air;
        air.midAirPercent = air.highAirPercent = air.sparklePercent = air.outputDb = 0.0;
        air.enabled = enabled;
        fx.words[VoiceFxParameters::voiceWarmth] = encodeWarmthWord (warmth);
        fx.words[VoiceFxParameters::voiceAir] = encodeAirWord (air);
        publishVoiceFx (processor->controls.published, fx);
        install ((std::uint32_t)VocalMode::builtIn);
        // The qualifier is needed: inside this lambda the plain name would mean the variable being
        // declared.
        return ProcessorTest::render (speechLike (2)).stream;
    };
    const auto with = render (true);
    const auto without = render (false);
    ASSERT_EQ (with.size(), without.size());
    // Stops at the first sample that differs and prints its index.
    for (size_t k = 0; k < with.size(); ++k)
        ASSERT_EQ (with[k], without[k]) << k;
}

TEST_F (CustomStagesChain, theNoiseReducerReportsItsReductionAndPublishesItsBandRows)
{
    auto fx = makeDefaultVoiceFx();
    fx2::DenoiseState denoise;
    denoise.enabled = true;
    const auto words = encodeDenoiseWords (denoise);
    std::copy (words.begin(), words.end(), fx.words.begin() + VoiceFxParameters::voiceDenoise);
    publishVoiceFx (processor->controls.published, fx);
    // With the noise stage alone, the level change from input to output can be put down to the
    // reducer. The amount is left at its default, and the 20 dB expected below follow from it.
    onlyStages (StageNoise);
    install ((std::uint32_t)VocalMode::builtIn);
    processor->denoiseRowsEnabled.store (1);

    const auto hum = lowPassNoise (3 * 48000, 6000.0, 48000.0, -45.0);
    const auto out = ProcessorTest::render (hum).streamLeftChannel();
    EXPECT_NEAR (processor->denoiseReduction.load(), 20.0f, 0.5f);
    EXPECT_GT (processor->denoiseRowsGeneration.load(), 0u);
    EXPECT_NEAR (processor->denoiseRows[10].gainDb.load(), -20.0f, 0.01f);
    EXPECT_LT (processor->denoiseRows[10].floorDb.load(), -36.0f);
    // Measures the third second, after two seconds for learning the noise floor. Output minus
    // input level should then agree with the readout and the row's gain, about -20 dB.
    const int from = 2 * 48000;
    EXPECT_NEAR (toDb (rms (out.data() + from, 48000) / rms (hum.data() + from, 48000)), -20.0, 1.0);
}

TEST_F (CustomStagesChain, theDelayAndReverbReadoutsShowTheirDucking)
{
    auto fx = makeDefaultVoiceFx();
    fx2::DelayState delay;
    delay.clearWordsPercent = 100.0;
    delay.enabled = true;
    fx2::ReverbState reverb;
    reverb.clearWordsPercent = 100.0;
    reverb.enabled = true;
    const auto d = encodeDelayWords (delay);
    const auto r = encodeReverbWords (reverb);
    std::copy (d.begin(), d.end(), fx.words.begin() + VoiceFxParameters::voiceDelay);
    std::copy (r.begin(), r.end(), fx.words.begin() + VoiceFxParameters::voiceReverb);
    publishVoiceFx (processor->controls.published, fx);
    install ((std::uint32_t)VocalMode::builtIn);

    const auto voice = sine (300.0, 48000.0, 48000, 0.3f);
    // The tap mode holds one value at a time, so each readout gets its own render: 6 for the delay
    // here, 5 for the reverb below. The steady tone keeps the ducking at its full depth of 18 and
    // 14 dB.
    processor->tapMode.store (6);
    ProcessorTest::render (voice);
    EXPECT_NEAR (processor->delayReadout.load(), 18.0f, 0.01f);
    EXPECT_GT (processor->delayPeak.load(), 0.0f);
    processor->tapMode.store (5);
    ProcessorTest::render (voice);
    EXPECT_NEAR (processor->reverbReadout.load(), 14.0f, 0.01f);
    EXPECT_GT (processor->reverbPeak.load(), 0.0f);
}

TEST_F (CustomStagesChain, hearRemovedPlaysWhatTheNoiseReducerTakesOutOnTheMonitorOnly)
{
    auto fx = makeDefaultVoiceFx();
    fx2::DenoiseState denoise;
    denoise.enabled = true;
    const auto words = encodeDenoiseWords (denoise);
    std::copy (words.begin(), words.end(), fx.words.begin() + VoiceFxParameters::voiceDenoise);
    publishVoiceFx (processor->controls.published, fx);
    onlyStages (StageNoise);
    install ((std::uint32_t)VocalMode::builtIn);
    processor->listenMode.store (101);

    const auto hum = lowPassNoise (3 * 48000, 6000.0, 48000.0, -45.0);
    const auto out = ProcessorTest::render (hum);
    // Past the 20 ms listen fade: monitor = removed = input - processed voice (stream).
    double error = 0.0, level = 0.0;
    // Starts at 100 ms, well past the fade.
    for (int k = 4800; k < 3 * 48000; ++k)
    {
        // The sum is compared with the input at the same index, so a delay between input, stream
        // and monitor would show up as an error just as a wrong level would. The limit of 1e-8 on
        // energy means 80 dB below the input.
        const double e = (double)out.monitorLeft (k) + (double)out.streamLeft (k) - (double)hum[(size_t)k];
        error += e * e;
        level += (double)hum[(size_t)k] * (double)hum[(size_t)k];
    }
    EXPECT_LT (error / level, 1e-8);
    // Once the floors are learnt the stream keeps a tenth of the noise and the monitor the rest.
    EXPECT_LT (rms (out.streamLeftChannel().data() + 96000, 48000), 0.2 * rms (hum.data() + 96000, 48000));
}
