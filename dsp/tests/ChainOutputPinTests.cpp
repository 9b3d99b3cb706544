// Pins the stream output of the whole vocal chain on a voice-like fixture against a
// recorded render, so that work on speed cannot change the sound unseen. The recording is
// raw little-endian float32 stereo, one case after another, in data/; to record it again
// on purpose, run the test with RVL_RECORD_CHAIN_OUTPUT=1 in the environment.

#include "dsp/tests/ProcessorFixture.h"

#include "dsp/VoiceFxCodecs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{
using namespace rvl;
using namespace rvl::test;

constexpr int fixtureSamples = 72000; // 1.5 s at 48 kHz

// Ninja names sources relative to the build folder, where ctest runs the tests.
juce::File here()
{
    // The juce::File constructor wants an absolute path, but __FILE__ may be relative, so that
    // case is resolved against the working directory. Run from another folder, the test would look
    // for the recording in the wrong place.
    const juce::String source (__FILE__);
    return (juce::File::isAbsolutePath (source) ? juce::File (source)
                                                : juce::File::getCurrentWorkingDirectory().getChildFile (source))
        .getParentDirectory();
}

juce::File recordingFile() { return here().getChildFile ("data/chain-output.f32"); }

/** Syllables of a gliding buzz with formant-like weights, hiss bursts, a plosive, two gaps
    of silence (the idle rules) and a faint noise floor for the noise reducer to learn. */
std::vector<float> voiceFixture()
{
    std::vector<float> x ((size_t)fixtureSamples);
    const auto hiss = noise (fixtureSamples, 1.0f, 9001);
    // Phase counts cycles and is summed sample by sample, so the pitch glides between 90 and 190
    // Hz without jumps. The harmonics multiply this one phase; the highest reaches 12 * 190 = 2280
    // Hz, far below half the sample rate.
    double phase = 0.0;
    for (int k = 0; k < fixtureSamples; ++k)
    {
        const double t = k / 48000.0;
        phase += (140.0 + 50.0 * std::sin (2.0 * pi * 0.9 * t)) / 48000.0;
        double voiced = 0.0;
        for (int h = 1; h <= 12; ++h)
        {
            // The weights use a fixed 140 Hz base, not the gliding pitch, so they depend on the
            // harmonic number alone: h = 5 gives f = 700 and a weight of about 1.09, h = 12 gives
            // f = 1680 and about 0.62.
            const double f = h * 140.0;
            const double formant = 1.0 / (1.0 + std::pow ((f - 700.0) / 400.0, 2.0)) + 0.5 / (1.0 + std::pow ((f - 1800.0) / 500.0, 2.0));
            voiced += formant * std::sin (2.0 * pi * h * phase);
        }
        // The sine is clamped at zero before the power, since a negative base with exponent 0.7
        // would give NaN. Half of each 370 ms cycle is therefore unvoiced, and the plosive at 0.62
        // s falls into such a pause.
        const double syllable = std::pow (std::max (0.0, std::sin (2.0 * pi * 2.7 * t)), 0.7);
        const bool sibilant = (t > 0.30 && t < 0.40) || (t > 1.05 && t < 1.12);
        const bool plosive = t > 0.62 && t < 0.63;
        // A gap overrides everything, the noise floor included, so the processor gets exact zeros:
        // 100 ms from 0.45 s on, and the last 150 ms.
        const bool gap = (t > 0.45 && t < 0.55) || t > 1.35;
        double v = 0.3 * syllable * voiced + (sibilant ? 0.15 : 0.002) * (double)hiss[(size_t)k];
        if (plosive)
            v += 0.6 * std::exp (-(t - 0.62) * 400.0);
        x[(size_t)k] = gap ? 0.0f : (float)v;
    }
    return x;
}

// Starts from the default words and enables eight engines. The de-esser gets the same word in both
// variants, and the EQ has bands 2 and 3 moved in both, so the undemanding variant does not run
// the EQ at plain defaults.
VoiceFxParameters everyCustomEngine (bool demanding)
{
    auto fx = makeDefaultVoiceFx();
    using P = VoiceFxParameters;
    // For encoders that return several words, laid out from this offset on. The de-esser, warmth
    // and air fit in one word and are assigned directly.
    auto put = [&fx] (std::size_t at, const auto& words)
    {
        std::copy (words.begin(), words.end(), fx.words.begin() + (std::ptrdiff_t)at);
    };

    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[2].gainDb = -2.0;
    eq.bands[3].gainDb = demanding ? 6.0 : 3.0;
    eq.enabled = true;
    put (P::voiceEq, encodeEqWords (eq));
    fx2::CompState comp;
    comp.enabled = true;
    if (demanding)
        comp.thresholdDb = -30.0;
    put (P::voiceComp, encodeCompWords (comp));
    fx2::DeEssState deEss;
    deEss.enabled = true;
    fx.words[P::voiceDeEss] = encodeDeEssWord (deEss);
    fx2::DenoiseState denoise;
    denoise.enabled = true;
    if (demanding)
        denoise.amountDb = 30.0;
    put (P::voiceDenoise, encodeDenoiseWords (denoise));
    fx2::WarmthState warmth;
    warmth.enabled = true;
    if (demanding)
        warmth.warmthPercent = warmth.bodyPercent = 100.0;
    fx.words[P::voiceWarmth] = encodeWarmthWord (warmth);
    fx2::AirState air;
    air.enabled = true;
    if (demanding)
        air.midAirPercent = air.highAirPercent = air.sparklePercent = 100.0;
    fx.words[P::voiceAir] = encodeAirWord (air);
    fx2::ReverbState reverb;
    reverb.enabled = true;
    if (demanding)
    {
        reverb.type = fx2::ReverbType::space;
        reverb.sizePercent = 150.0;
        reverb.motionPercent = 100.0;
        reverb.preDelayMs = 40.0;
    }
    put (P::voiceReverb, encodeReverbWords (reverb));
    fx2::DelayState delay;
    delay.enabled = true;
    if (demanding)
    {
        delay.type = fx2::DelayType::tape;
        delay.stereo = 1;
        delay.characterPercent = 100.0;
        delay.wobblePercent = 100.0;
        delay.timeMs = 120.0;
        delay.intoReverbPercent = 60.0;
    }
    put (P::voiceDelay, encodeDelayWords (delay));
    return fx;
}

/** Halfway through, controls of every kind move: glides, a size crossfade, a new delay
    time, an EQ band, the compressor's threshold and the warmth and air amounts. */
VoiceFxParameters movedHalfway()
{
    // The noise reducer and de-esser words carry over unchanged. The other engines are encoded
    // from fresh states, so a field not set here, such as the warmth's body or the reverb's
    // motion, returns to its default instead of keeping the demanding value.
    auto fx = everyCustomEngine (true);
    using P = VoiceFxParameters;
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[1].gainDb = 4.0;
    eq.bands[4].gainDb = -5.0;
    eq.enabled = true;
    const auto eqWords = encodeEqWords (eq);
    std::copy (eqWords.begin(), eqWords.end(), fx.words.begin() + P::voiceEq);
    fx2::CompState comp;
    comp.enabled = true;
    comp.thresholdDb = -18.0;
    comp.ratio = 6.0;
    const auto compWords = encodeCompWords (comp);
    std::copy (compWords.begin(), compWords.end(), fx.words.begin() + P::voiceComp);
    fx2::WarmthState warmth;
    warmth.enabled = true;
    warmth.warmthPercent = 40.0;
    fx.words[P::voiceWarmth] = encodeWarmthWord (warmth);
    fx2::AirState air;
    air.enabled = true;
    air.midAirPercent = 30.0;
    fx.words[P::voiceAir] = encodeAirWord (air);
    fx2::ReverbState reverb;
    reverb.enabled = true;
    reverb.type = fx2::ReverbType::hall;
    reverb.sizePercent = 80.0;
    reverb.decaySeconds = 4.0;
    reverb.dampingHz = 3000.0;
    reverb.highCutHz = 6000.0;
    const auto reverbWords = encodeReverbWords (reverb);
    std::copy (reverbWords.begin(), reverbWords.end(), fx.words.begin() + P::voiceReverb);
    fx2::DelayState delay;
    delay.enabled = true;
    delay.type = fx2::DelayType::tape;
    delay.stereo = 1;
    delay.timeMs = 200.0;
    delay.wobblePercent = 60.0;
    const auto delayWords = encodeDelayWords (delay);
    std::copy (delayWords.begin(), delayWords.end(), fx.words.begin() + P::voiceDelay);
    return fx;
}

enum class Chain
{
    normal, // the "Normal" preset on the simple stages
    everyDefault, // every custom engine at its defaults, as the benchmark runs it
    everyMoving // every custom engine at demanding settings, moved halfway
};

struct PinCase
{
    const char* name;
    Chain chain;
};

// The order is part of the recording's format: case i is read at i * 144000 floats, and the file
// holds no names. Inserting or reordering cases calls for a new recording.
constexpr PinCase pinCases[] = {
    { "Normal", Chain::normal },
    { "every custom engine", Chain::everyDefault },
    { "every custom engine, demanding and moved", Chain::everyMoving },
};

class ChainOutputPin : public ProcessorTest
{
protected:
    // Renders the fixture through the current processor and returns the interleaved stereo stream.
    // The caller supplies a new processor for each case, because a tail or a learnt noise floor
    // left from the previous one would change the samples.
    std::vector<float> renderCase (Chain chain)
    {
        processor->controls.applyBuiltInVoicePreset (1);
        if (chain != Chain::normal)
        {
            publishVoiceFx (processor->controls.published, everyCustomEngine (chain == Chain::everyMoving));
            editSettings ([] (VocalSettings& s)
                          {
                              s.effectsOn = true;
                              s.stageMask = allVocalStages;
                              s.reverbSendA = s.reverbSendB = 30;
                              s.echoLevel = 30;
                          });
        }
        install ((std::uint32_t)VocalMode::builtIn);

        const auto in = voiceFixture();
        // The monitor buffer holds one block of 256 stereo frames and is overwritten each time,
        // because the stream alone is pinned.
        std::vector<float> gain (256, 1.0f), monitor (512), out ((size_t)(2 * fixtureSamples));
        for (int pos = 0; pos < fixtureSamples; pos += 256)
        {
            // The equality works because pos moves in steps of 256 and so meets 35840 exactly
            // once. That is 0.747 s, just as the third syllable begins, so the controls move under
            // a sounding voice. Another block size must still land on this position.
            if (chain == Chain::everyMoving && pos == 140 * 256)
                publishVoiceFx (processor->controls.published, movedHalfway());
            const int n = std::min (256, fixtureSamples - pos);
            processor->process (in.data() + pos, gain.data(), n, false, monitor.data(), out.data() + 2 * pos, nullptr, nullptr, nullptr);
        }
        return out;
    }
};
} // namespace

TEST_F (ChainOutputPin, theStreamOutputStaysWithinMinus60DbOfTheRecordedRender)
{
    std::vector<std::vector<float>> renders;
    for (const auto& c : pinCases)
    {
        processor = std::make_unique<VocalProcessor>();
        renders.push_back (renderCase (c.chain));
    }

    const size_t perCase = (size_t)(2 * fixtureSamples);
    // Only the presence of the variable counts, so a value of 0 records as well. The skip at the
    // end leaves the test before the comparison, which would otherwise match the renders against
    // themselves.
    if (std::getenv ("RVL_RECORD_CHAIN_OUTPUT") != nullptr)
    {
        recordingFile().getParentDirectory().createDirectory();
        std::ofstream file (recordingFile().getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        for (const auto& r : renders)
            file.write (reinterpret_cast<const char*> (r.data()), (std::streamsize) (perCase * sizeof (float)));
        ASSERT_TRUE (file.good());
        GTEST_SKIP() << "recorded " << recordingFile().getFullPathName();
    }

    std::vector<float> recorded (perCase * std::size (pinCases));
    std::ifstream file (recordingFile().getFullPathName().toStdString(), std::ios::binary);
    file.read (reinterpret_cast<char*> (recorded.data()), (std::streamsize) (recorded.size() * sizeof (float)));
    // A missing or short recording stops the test here; three cases of 144000 four-byte floats
    // need 1728000 bytes.
    ASSERT_EQ (file.gcount(), (std::streamsize) (recorded.size() * sizeof (float))) << recordingFile().getFullPathName();

    for (size_t i = 0; i < std::size (pinCases); ++i)
    {
        SCOPED_TRACE (pinCases[i].name);
        const float* want = recorded.data() + i * perCase;
        const auto& got = renders[i];
        // Both checks divide by the level of the whole recorded case, not of the single window, so
        // silent stretches do not blow up the ratio. The assert below rules out a nearly silent
        // recording as the reference.
        const double outputRms = rms (want, (int)perCase);
        ASSERT_GT (outputRms, 0.01);

        // Over the whole render, and in every 50 ms window so a local click cannot hide in
        // the average.
        constexpr int window = 2 * 2400;
        double worstWindowDb = -300.0, sum = 0.0;
        for (size_t start = 0; start < perCase; start += window)
        {
            double windowSum = 0.0;
            const size_t end = std::min (perCase, start + window);
            for (size_t k = start; k < end; ++k)
            {
                const double d = (double)got[k] - (double)want[k];
                windowSum += d * d;
            }
            sum += windowSum;
            worstWindowDb = std::max (worstWindowDb, toDb (std::sqrt (windowSum / (double)(end - start)) / outputRms));
        }
        const double differenceDb = toDb (std::sqrt (sum / (double)perCase) / outputRms);
        std::printf ("%s: difference %.1f dB below the output, worst 50 ms window %.1f dB\n", pinCases[i].name, -differenceDb, -worstWindowDb);
        EXPECT_LE (differenceDb, -60.0);
        // Catches what the average lets through: with all of the error in one of the 30 windows at
        // -48 dB, the whole render would come out about 15 dB lower, near -63 dB, and pass the
        // check above.
        EXPECT_LE (worstWindowDb, -50.0);
    }
}
