/*
 * Pins down the engine's performance report: which keys it has and in what order, and where the
 * figures come from. ReportTest renders blocks by hand without a device manager, so rendering,
 * lanes, meters and vocal workflow can be stepped exactly; ReportDeviceTest opens a steerable
 * device through applyConfiguration to fill the device part. The last tests take reports against a
 * second thread, one holding the engine mutex and one rendering. In the hand-rendered tests a
 * preparation through attachPresetUiDevice has to come before render, because blocks are refused
 * while the engine is stopped.
 */
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "engine/tests/EngineTestAccess.h"
#include "engine/tests/ProvokingDeviceType.h"
#include "engine/tests/ScriptedEngineTest.h"
#include "plugins/tests/FixturePlugins.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace rvl
{
namespace
{
using test::keysOf;

// Every key of the "performance" object, in report order.
const juce::StringArray reportKeys {
    "callbackCount", "meanUs", "p50Us", "p95Us", "p99Us", "maxUs", "callbackIntervalP50Us", "callbackIntervalP99Us",
    "processingPercent", "deadlineMisses", "p50LowerBound", "p95LowerBound", "p99LowerBound", "intervalP99LowerBound",
    "durationHistogramOverflows", "intervalHistogramOverflows", "durationHistogramLimitUs", "timingQuantiles", "vocalCustomEq",
    "vocalCustomCompressor", "vocalVstLatencySamples", "retainedVocalVstLatencySamples", "streamVstLatencySamples",
    "pluginLatencyCompensation", "vstLatencySemantics", "musicUnderruns", "musicResyncs", "musicDriftCorrection",
    "bgmUnderrunFrames", "bgmResampler", "bgmLastPreparedSourceRate", "bgmLastPreparedOutputRate", "bgmFilterTaps",
    "bgmCoefficientBytes", "bgmKernelReservedBytes", "bgmBufferedFrames", "bgmDelaySemantics", "soundPadResampler",
    "soundCachedPads", "soundFallbackPads", "soundSamplePayloadBytes", "soundSampleBudgetBytes", "headphoneProtection",
    "latencySemantics", "captureNominalPrefillMs", "captureFilterTaps", "captureClockCorrectionLimitPpm", "levels",
    "levelWindowMs", "levelType", "xrunsAvailable", "xrunCount", "musicFifoFrames", "musicPrefillFrames", "streamFifoFrames",
    "physicalLatencyVerified", "requestedBuffer", "requestedRate", "preciseTimerRequested", "preciseTimerAcquired",
    "vocalWorkflowConfigured", "vocalWorkflowGeneration", "vocalWorkflowLastRendered", "vocalWorkflowLastRenderedGeneration",
    "vocalWorkflowRendering", "vocalWorkflowAudioStopped", "vocalWorkflowMicMuted", "vocalWorkflowAudioFaulted",
    "exclusiveVocalActivation", "vocalPreset", "vocalAlgorithmicLatencySamples", "streamLimiterLatencySamples", "streamProtection",
    "compressorReductionDb", "deEsserReductionDb", "streamLimiterReductionDb", "inputChannelIndex", "outputPairFirstIndex",
    "activeInputMask", "activeOutputMask", "backend", "device", "sampleRate", "actualBuffer", "bufferDurationEstimateMs",
    "reportedInputSamples", "reportedOutputSamples", "reportedInputMs", "reportedOutputMs"
};

// The keys that need the device or the current request.
const juce::StringArray lifecycleKeys {
    "xrunsAvailable", "xrunCount", "requestedBuffer", "requestedRate", "preciseTimerRequested", "preciseTimerAcquired",
    "inputChannelIndex", "outputPairFirstIndex", "activeInputMask", "activeOutputMask", "backend", "device", "sampleRate",
    "actualBuffer", "bufferDurationEstimateMs", "reportedInputSamples", "reportedOutputSamples", "reportedInputMs", "reportedOutputMs"
};

// Takes the keys by value, so the shared constant lists stay whole. The remaining keys keep their
// order, which the comparisons depend on, and a name that is not in the list is ignored without an
// error.
juce::StringArray without (juce::StringArray keys, const juce::StringArray& removed)
{
    for (const auto& key : removed)
        keys.removeString (key);
    return keys;
}

// The display name is the part after the last slash: "/usr/bin/player" gives "player". A path
// without a slash would be used whole.
MusicApplication app (const juce::String& path)
{
    MusicApplication a;
    a.executablePath = path;
    a.displayName = path.fromLastOccurrenceOf ("/", false, false);
    return a;
}

// Arguments for activateVocalWhileStopped. The report names them "Legacy Combined" and "Built-in".
constexpr std::uint32_t legacyCombined = 0, builtInMode = 1;

// The base class supplies the engine, the scripted captures and render(). No device is opened
// through the device manager, so the expected key lists here leave out both channel masks.
struct ReportTest : test::ScriptedEngineTest
{
    // Uses the form that does not wait for the engine mutex. Each call takes a new report, so a
    // test that compares several figures with each other should keep one result.
    juce::var report() { return engine->getPerformanceReport(); }
};
} // namespace

// Keys are compared as ordered lists, so a key that is added, renamed or moved fails here even if
// its value is right. A change to the report's layout has to be made in reportKeys as well.
TEST_F (ReportTest, theFixtureEngineReportsEveryKeyInOrderAndTheSnapshotEmbedsTheSameObject)
{
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    render (5);

    // The fixture renders without the device manager: no device, so no channel masks.
    const auto expected = without (reportKeys, { "activeInputMask", "activeOutputMask" });
    const auto r = report();
    EXPECT_EQ (keysOf (r), expected);
    EXPECT_EQ (keysOf (engine->getStatusSnapshot()["performance"]), expected);
    EXPECT_EQ (keysOf (r["headphoneProtection"]),
               juce::StringArray ({ "enabled", "stagePeak", "sumPeak", "outputPeak", "reductionDb", "overloadFrames", "legacyWouldClipFrames",
                                    "hardClipFrames", "hardClippedChannelSamples", "counterSemantics", "algorithmicDelaySamples" }));
    EXPECT_EQ (keysOf (r["levels"]), juce::StringArray ({ "input", "capture", "monitorBus", "stream" }));
    EXPECT_EQ (keysOf (r["levels"]["stream"]), juce::StringArray ({ "peak", "rms", "clip" }));

    // The fixed figures and the texts that say what a figure measures.
    const std::vector<std::pair<const char*, juce::var>> fixed {
        { "durationHistogramLimitUs", 18432 },
        { "timingQuantiles", "live histogram estimates: 1us through2048us, then64us through18432us; >= when censored" },
        { "pluginLatencyCompensation", false },
        { "vstLatencySemantics", "plugin-reported samples; actual PCM delay may disagree; no PDC" },
        { "bgmResampler", "centred Blackman sinc96, rate-scaled, 512 interpolated phases; exact equal-rate bypass; decode worker" },
        { "bgmDelaySemantics", "centred file lookahead is resolved by the decode worker; no inserted output frames or mic delay; FIFO depth is not hardware latency" },
        { "soundPadResampler", "prepared sinc64 cache at output rate; equal-rate original; explicit linear fallback on budget/preparation limit" },
        { "soundSampleBudgetBytes", (juce::int64)18874368 },
        { "latencySemantics", "driver-reported samples; buffer duration is derived; callback processing time is measured software execution, not ADC-to-DAC; physical loopback pending" },
        { "captureNominalPrefillMs", 32 },
        { "captureFilterTaps", 32 },
        { "captureClockCorrectionLimitPpm", 5000 },
        { "levelWindowMs", 20 },
        { "levelType", "stereo RMS and sample peak; not LUFS/true peak" },
        { "musicPrefillFrames", 1536 },
        { "physicalLatencyVerified", false },
        { "exclusiveVocalActivation", "stopped/closed lifecycle only; no live switching" },
        { "vocalAlgorithmicLatencySamples", 0 },
        { "streamProtection", "sample-peak, stereo-linked, -1 dBFS; not true-peak" },
    };
    // Compared as juce::var values and not as text; the key is printed because the loop would
    // otherwise not tell which row failed.
    for (const auto& [key, value] : fixed)
        EXPECT_EQ (r[key], value) << key;
    EXPECT_EQ (r["headphoneProtection"]["algorithmicDelaySamples"], juce::var (0));
    EXPECT_EQ (r["headphoneProtection"]["counterSemantics"].toString(),
               "Legacy clipping contribution during mode fade included; frames and per-channel samples counted once per time index");

    // The media engine has an empty source: nothing decoded, prepared or queued.
    for (const auto* key : { "bgmUnderrunFrames", "bgmLastPreparedSourceRate", "bgmLastPreparedOutputRate", "bgmFilterTaps",
                             "bgmCoefficientBytes", "bgmKernelReservedBytes", "bgmBufferedFrames", "soundCachedPads",
                             "soundFallbackPads", "soundSamplePayloadBytes" })
        EXPECT_EQ ((double)r[key], 0.0) << key;

    // Without a device the device part is empty and names the requested backend.
    EXPECT_EQ (r["backend"].toString(), "Windows Audio");
    EXPECT_EQ (r["device"].toString(), "");
    EXPECT_EQ ((double)r["sampleRate"], 0.0);
    // The duration divides by the sample rate, which is 0 here, so the report has to give 0
    // instead of infinity or NaN.
    EXPECT_EQ ((double)r["bufferDurationEstimateMs"], 0.0) << "no division by a missing rate";
    EXPECT_FALSE ((bool)r["xrunsAvailable"]);
    EXPECT_EQ ((double)r["streamLimiterReductionDb"], 0.0) << "silence leaves the limiter at unity";
    // Compared with the limiter's own published lookahead and not with a literal, so the test
    // survives a change of that length.
    EXPECT_EQ ((int)r["streamLimiterLatencySamples"], engine->getStreamMixer().getLimiter().getPublishedLookahead());
    // Five blocks of 256 frames leave 1280 frames queued.
    EXPECT_EQ ((int)r["streamFifoFrames"], 5 * 256) << "five blocks in the Stream tap, nobody reading";
}

// Follows the callback counter through a whole cycle: 0 before the first block, 7 after seven,
// still 7 after three refused blocks, and 2 after a new preparation with two more.
TEST_F (ReportTest, callbacksAreCountedPerRenderedBlockAndStartAgainAtTheNextPreparation)
{
    EXPECT_EQ ((juce::int64)report()["callbackCount"], 0);
    EXPECT_EQ ((juce::int64)report()["p50Us"], 0);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    render (7);
    auto r = report();
    EXPECT_EQ ((juce::int64)r["callbackCount"], 7);
    EXPECT_GT ((double)r["meanUs"], 0.0);
    // These are relations and not fixed times, because the measured durations depend on the
    // machine. They hold for any set of samples: the maximum is not below the mean, and the 99th
    // percentile is not below the median.
    EXPECT_GE ((double)r["maxUs"], (double)r["meanUs"]);
    EXPECT_GE ((juce::int64)r["p99Us"], (juce::int64)r["p50Us"]);
    EXPECT_GE ((juce::int64)r["callbackIntervalP50Us"], 100) << "six intervals, each at least in the first 0.1 ms bucket";
    EXPECT_GT ((double)r["processingPercent"], 0.0);

    engine->stopAudio();
    render (3); // refused at the closed gate
    // Stopping keeps the figures of the last run readable. A count of 10 would mean that refused
    // blocks are measured too.
    EXPECT_EQ ((juce::int64)report()["callbackCount"], 7);

    ASSERT_TRUE (attachPresetUiDevice (*engine));
    render (2);
    EXPECT_EQ ((juce::int64)report()["callbackCount"], 2) << "a preparation starts the counters again";
}

// Steps two lanes through running dry and the music lane through an overfull queue. The feed sizes
// are chosen around the prefill of 1536 frames and the block of 256, so changing either figure
// means working them out again.
TEST_F (ReportTest, underrunsAndResyncsAreSummedOverTheLanesAndTheDriftIsTheMusicLanes)
{
    ASSERT_TRUE (engine->setMusicApplication (app ("/usr/bin/player")));
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    // Captures are listed in the order they were made, not by lane number: entry 0 belongs to the
    // music lane and entry 1, further down, to lane 2.
    auto& music = *captures.made.at (0);
    music.startStream();
    render (1); // the new stream is taken over

    music.feed (2000); // one prefill and a little more, then nothing
    // Ten blocks ask for about 2560 frames and 2000 were fed. Seven blocks take 1792, the eighth
    // finds about 208 and runs short, and the last two add no further underrun because the lane is
    // waiting by then.
    render (10);
    auto r = report();
    EXPECT_EQ ((juce::int64)r["musicUnderruns"], 1) << "the lane ran dry once and waits for a new prefill";
    EXPECT_EQ ((juce::int64)r["musicResyncs"], 0);
    EXPECT_EQ ((int)r["musicFifoFrames"], 0);

    ASSERT_TRUE (engine->setApplicationSource (2, app ("/usr/bin/other")));
    auto& other = *captures.made.at (1);
    other.startStream();
    render (1);
    // The music lane gets nothing meanwhile and is still waiting for its prefill, so the ten
    // blocks add one underrun from lane 2 and none from lane 0.
    other.feed (2000);
    render (10);
    EXPECT_EQ ((juce::int64)report()["musicUnderruns"], 2) << "lane 2's underrun adds to the music lane's";

    // Four prefills are 6144 frames, so 7000 is over the limit. Cut back to 1536 and with one
    // block of 256 taken, about 1280 remain, which is why the check below asks for more than 1000.
    music.feed (7000); // more than four prefills: cut back to one
    render (1);
    r = report();
    EXPECT_EQ ((juce::int64)r["musicResyncs"], 1);
    EXPECT_EQ ((int)r["musicFifoFrames"], (int)engine->getLaneSource (0)->getRing().available());
    EXPECT_GT ((int)r["musicFifoFrames"], 1000);

    // Kept above the prefill, the lane's clock correction moves away from 0.
    for (int b = 0; b < 20; ++b)
    {
        // Each pass feeds 300 frames and takes about 256, a surplus of some 44. Twenty passes add
        // roughly 880 to the 1280 left over, which puts the queue well above 1536 without coming
        // near the 6144 that would force another resync.
        music.feed (300);
        render (1);
    }
    r = report();
    const auto drift = (double)r["musicDriftCorrection"];
    EXPECT_GT (std::abs (drift), 0.0);
    // The bound of 0.005 is the 5000 ppm that the report gives as captureClockCorrectionLimitPpm.
    EXPECT_LE (std::abs (drift), 0.005);
    const auto routing = juce::StringArray::fromLines (engine->describeRouting());
    // The sixth line of the routing text shows the same ratio in ppm with one decimal: 0.0025
    // would read 2500.0 ppm. Inserting a line before it in describeRouting breaks this index.
    EXPECT_EQ (routing[5], "Clock correction: " + juce::String (drift * 1000000.0, 1) + " ppm") << "the same published figure";
}

// Drives the headphones path past its limit and checks two things: the protection figures agree
// with what the stage published, and reading a report leaves the meters as they were.
TEST_F (ReportTest, aLoudBlockShowsInHeadphoneProtectionAndTheLevelsWithoutTakingTheMeters)
{
    engine->getHeadphoneProtection().setEnabled (true);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    engine->getVstHost().serviceDeferredWork();
    // A start leaves the microphone muted, so the engine has to go live before the tone can reach
    // the headphones and the stream.
    ASSERT_TRUE (engine->goLive());
    // A peak of 4.0 is far above the 0.98 checked below, so the protection has to step in.
    engine->setSyntheticToneLevel (4.0f);
    render (4);

    const auto r = report();
    const auto protection = r["headphoneProtection"];
    // Nothing is rendered between the report and this read, so both must show the same block and
    // can be compared exactly.
    const auto published = engine->getHeadphoneProtection().getPublished();
    EXPECT_TRUE ((bool)protection["enabled"]);
    EXPECT_GT ((double)protection["sumPeak"], 0.98);
    EXPECT_LE ((double)protection["outputPeak"], 0.98 + 1.0e-6);
    EXPECT_GT ((juce::int64)protection["overloadFrames"], 0);
    EXPECT_EQ ((juce::int64)protection["overloadFrames"], (juce::int64)published.overloadFrames);
    EXPECT_GT ((double)protection["reductionDb"], 0.0);
    // The report turns the published gain into a positive number of decibels: a gain of 0.25 would
    // give about 12.04 dB, and a gain of 1 gives 0.
    EXPECT_NEAR ((double)protection["reductionDb"], -20.0 * std::log10 ((double)published.effectiveGain), 1.0e-9);
    EXPECT_EQ ((juce::int64)protection["hardClipFrames"], 0) << "protection on: nothing is hard-clipped";

    const auto levels = r["levels"];
    EXPECT_NEAR ((double)levels["input"]["peak"], 4.0, 1.0e-3) << "the raw tone";
    EXPECT_TRUE ((bool)levels["monitorBus"]["clip"]) << "an overloaded frame marks the headphones meter";
    EXPECT_GT ((double)levels["stream"]["rms"], 0.0);
    EXPECT_EQ ((double)levels["capture"]["peak"], 0.0) << "no application";

    EXPECT_TRUE ((bool)report()["levels"]["monitorBus"]["clip"]) << "a report takes nothing from the meter";
    // The clip mark has to outlast two reports and still be there for takeReading. If a report
    // used up the mark, whoever takes the reading next would miss the overload.
    EXPECT_TRUE (engine->getRmsMeter (AudioEngine::headphonesMeter).takeReading().clip);
}

// Walks the vocal workflow through legacy, Built-in and legacy again. At each step it separates
// what is configured, what was last rendered and what latency counts, since these change at
// different moments.
TEST_F (ReportTest, theVocalKeysFollowTheWorkflowItsLatencyAndTheVoiceControls)
{
    auto& host = engine->getVstHost();
    // One latency fixture goes into the Voice chain (0) and one into the Stream chain (1). Each
    // reports 64 samples, so the two chains' figures can be told apart from 0 but not from each
    // other.
    ASSERT_TRUE (host.addEffect (0, test::describeFixture ("RvlLatency"), {}).wasOk());
    ASSERT_TRUE (host.addEffect (1, test::describeFixture ("RvlLatency"), {}).wasOk());
    auto& controls = engine->getVocalProcessor().controls;
    controls.applyBuiltInVoicePreset (3);
    controls.published.setCustomEqEnabled (true);
    // Switched on so that the application delay can follow the vocal latency; the getAppDelay
    // checks further down read 0 or 64 from it.
    engine->getStreamAlignment().setStreamMusicTiming (true, 0.0f);

    auto r = report();
    EXPECT_EQ (r["vocalWorkflowConfigured"].toString(), "Legacy Combined");
    EXPECT_EQ (r["vocalWorkflowLastRendered"].toString(), "None") << "nothing rendered yet";
    EXPECT_EQ ((juce::int64)r["vocalWorkflowLastRenderedGeneration"], 0);
    EXPECT_TRUE ((bool)r["vocalWorkflowAudioStopped"]);
    EXPECT_TRUE ((bool)r["vocalWorkflowMicMuted"]);
    EXPECT_FALSE ((bool)r["vocalWorkflowRendering"]);
    EXPECT_FALSE ((bool)r["vocalWorkflowAudioFaulted"]);
    EXPECT_EQ (r["vocalPreset"].toString(), "Karaoke");
    EXPECT_TRUE ((bool)r["vocalCustomEq"]);
    EXPECT_FALSE ((bool)r["vocalCustomCompressor"]);
    EXPECT_EQ ((int)r["vocalVstLatencySamples"], 64);
    EXPECT_EQ ((int)r["retainedVocalVstLatencySamples"], 64);
    EXPECT_EQ ((int)r["streamVstLatencySamples"], 64);
    // Kept to show that activating another workflow raises the generation even though no block has
    // been rendered.
    const auto legacyGeneration = (juce::int64)r["vocalWorkflowGeneration"];

    // Activation is done with the audio stopped. Here the engine has not been started yet; the
    // second activation below needs stopAudio first.
    ASSERT_TRUE (engine->activateVocalWhileStopped (builtInMode, nullptr).wasOk());
    r = report();
    EXPECT_EQ (r["vocalWorkflowConfigured"].toString(), "Built-in");
    EXPECT_GT ((juce::int64)r["vocalWorkflowGeneration"], legacyGeneration);
    EXPECT_EQ ((int)r["vocalVstLatencySamples"], 0) << "Built-in does not render the Voice chain";
    EXPECT_EQ ((int)r["retainedVocalVstLatencySamples"], 64) << "it stays loaded";
    EXPECT_EQ (engine->getVocalLatencySamples(), 0);

    ASSERT_TRUE (attachPresetUiDevice (*engine));
    render (2);
    r = report();
    EXPECT_EQ (r["vocalWorkflowLastRendered"].toString(), "Built-in");
    // Equal generations mean that the callback has taken up the configured workflow. Comparing the
    // names alone could not show this after the same mode was activated twice.
    EXPECT_EQ ((juce::int64)r["vocalWorkflowLastRenderedGeneration"], (juce::int64)r["vocalWorkflowGeneration"]);
    EXPECT_TRUE ((bool)r["vocalWorkflowRendering"]);
    EXPECT_FALSE ((bool)r["vocalWorkflowAudioStopped"]);
    EXPECT_TRUE ((bool)r["vocalWorkflowMicMuted"]) << "the safety hold of every start";
    EXPECT_EQ (engine->getStreamAlignment().getAppDelay(), 0) << "no latency of an unrendered chain to align with";

    engine->stopAudio();
    ASSERT_TRUE (engine->activateVocalWhileStopped (legacyCombined, nullptr).wasOk());
    r = report();
    // The last rendered name stays "Built-in" while the configured workflow is already legacy
    // again. It changes once a block has run with the new generation.
    EXPECT_FALSE ((bool)r["vocalWorkflowRendering"]) << "stopped, and the new generation has not rendered";
    EXPECT_EQ (r["vocalWorkflowLastRendered"].toString(), "Built-in");
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    // One block is enough for the change to take effect: the Voice chain is rendered again, so its
    // 64 samples count as vocal latency and delay the captured music by the same amount.
    render (1);
    EXPECT_EQ (engine->getStreamAlignment().getAppDelay(), 64) << "captured music waits for the rendered Voice chain";
    EXPECT_EQ (engine->getVocalLatencySamples(), 64);
    EXPECT_TRUE ((bool)report()["vocalWorkflowRendering"]);
}

namespace
{
// Opens a device through the device manager, so the masks, latencies and xrun count have a source.
// The provocations are declared before the engine and so outlive it; tests may change them while
// the device is open.
struct ReportDeviceTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    test::Provocations provocations;
    std::unique_ptr<AudioEngine> engine;

    void SetUp() override
    {
        engine = test::makeProvokedEngine (folder.path(), provocations);
    }
};
} // namespace

TEST_F (ReportDeviceTest, theDevicePartComesFromTheOpenDeviceAndTheRequestAndReachesTheRuntimeReport)
{
    // Set before the configuration is applied, because the device is opened with them. The output
    // pair starting at index 2 needs at least four channels.
    provocations.outputChannelCount = 8;
    provocations.inputLatency = 96;
    provocations.outputLatency = 144;
    provocations.xruns = 3;
    AudioConfigurationRequest request;
    request.inputDeviceName = "Mic";
    request.outputDeviceName = "Phones";
    request.outputChannel = 2;
    request.sampleRate = 44100.0;
    request.bufferSize = 128;
    request.timer1ms = true;
    ASSERT_EQ (engine->applyConfiguration (request, true, {}), "");

    auto r = engine->getPerformanceReport();
    // With a device open nothing is left out, so this is compared with the complete list, both
    // masks included.
    EXPECT_EQ (keysOf (r), reportKeys);
    EXPECT_EQ (r["backend"].toString(), "Windows Audio");
    EXPECT_EQ (r["device"].toString(), "Phones");
    EXPECT_EQ ((double)r["sampleRate"], 44100.0);
    EXPECT_EQ ((int)r["actualBuffer"], 128);
    // Durations are samples * 1000 / rate: 128 samples at 44100 Hz are about 2.90 ms, and the
    // latencies of 96 and 144 samples about 2.18 ms and 3.27 ms.
    EXPECT_DOUBLE_EQ ((double)r["bufferDurationEstimateMs"], 128 * 1000.0 / 44100.0);
    EXPECT_EQ ((int)r["reportedInputSamples"], 96);
    EXPECT_EQ ((int)r["reportedOutputSamples"], 144);
    EXPECT_DOUBLE_EQ ((double)r["reportedInputMs"], 96 * 1000.0 / 44100.0);
    EXPECT_DOUBLE_EQ ((double)r["reportedOutputMs"], 144 * 1000.0 / 44100.0);
    EXPECT_TRUE ((bool)r["xrunsAvailable"]);
    EXPECT_EQ ((int)r["xrunCount"], 3);
    EXPECT_EQ (r["activeInputMask"].toString(), "1");
    // The mask is written in binary with the highest channel first, so a pair at indexes 2 and 3
    // reads "1100". The single input at index 0 reads "1".
    EXPECT_EQ (r["activeOutputMask"].toString(), "1100") << "outputs 3 and 4";
    EXPECT_EQ ((int)r["inputChannelIndex"], 0);
    EXPECT_EQ ((int)r["outputPairFirstIndex"], 2);
    EXPECT_EQ ((int)r["requestedBuffer"], 128);
    EXPECT_EQ ((double)r["requestedRate"], 44100.0);
    EXPECT_TRUE ((bool)r["preciseTimerRequested"]);
    EXPECT_FALSE ((bool)r["preciseTimerAcquired"]) << "there is no system timer period to hold here";

    // The configuration host passes on the same device figures and the engine's own texts, so they
    // are checked against the values above and against the engine's getters.
    const auto runtime = createEngineConfigurationHost (*engine)->reportRuntime();
    EXPECT_TRUE (runtime.deviceOpen);
    EXPECT_EQ (runtime.sampleRate, 44100.0);
    EXPECT_EQ (runtime.actualBuffer, 128);
    EXPECT_DOUBLE_EQ (runtime.reportedOutputMs, 144 * 1000.0 / 44100.0);
    EXPECT_TRUE (runtime.xrunsAvailable);
    EXPECT_EQ (runtime.xrunCount, 3);
    EXPECT_EQ (runtime.activeOutputMask, "1100");
    EXPECT_EQ (runtime.engineStatus, engine->getStatusText().toStdString());
    EXPECT_EQ (runtime.routingText, engine->describeRouting().toStdString());
    EXPECT_FALSE (runtime.routingText.empty());
    EXPECT_EQ (runtime.musicStatus, engine->getMusicStatusText().toStdString());
    EXPECT_FALSE (runtime.musicStatus.empty());
    EXPECT_EQ (runtime.captureDiagnostic, engine->getLaneSource (0)->getDiagnosticText().toStdString());

    // Changed while the device stays open: the count is fetched for each report and not kept from
    // the opening. A negative count means "not available" and is reported as 0, so a reader never
    // sees -1.
    provocations.xruns = -1;
    r = engine->getPerformanceReport();
    EXPECT_FALSE ((bool)r["xrunsAvailable"]) << "a driver that does not count";
    EXPECT_EQ ((int)r["xrunCount"], 0);

    engine->stopAudio();
    r = engine->getPerformanceReport();
    EXPECT_EQ (keysOf (r), without (reportKeys, { "activeInputMask", "activeOutputMask" }));
    EXPECT_EQ (r["device"].toString(), "");
    EXPECT_EQ ((double)r["sampleRate"], 0.0);
    // Stopping empties the part that comes from the device, but keys taken from the request keep
    // their values.
    EXPECT_EQ ((int)r["outputPairFirstIndex"], 2) << "the request stays";
}

// Compares both forms of the report while another thread holds the engine mutex: the default form
// has to return at once without the device part, and the waiting form has to return complete.
TEST_F (ReportTest, aBusyEngineMutexLeavesOutOnlyTheDevicePartUnlessTheCallerMayWait)
{
    std::atomic<bool> held { false }, release { false }, released { false };
    std::thread lifecycle ([&]
                           {
                               // The mutex is recursive, so locking it on the test's own thread
                               // would not block the report. It has to be held by a second thread.
                               std::unique_lock<std::recursive_mutex> lock (EngineTestAccess::engineMutex (*engine));
                               held = true;
                               while (! release)
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                               // Holds the mutex for a while after the release signal, so that the
                               // waiting report below most likely arrives while it is still
                               // locked.
                               std::this_thread::sleep_for (std::chrono::milliseconds (50));
                               // Set before the unlock. Set afterwards, the waiting report could
                               // return first and the check would fail now and then.
                               released = true;
                               lock.unlock();
                           });
    // Without this wait the report could be taken before the other thread has the mutex, and the
    // device part would be there.
    while (! held)
        std::this_thread::yield();

    // Release is signalled after this call, so a report that waited for the mutex here would hang
    // the test instead of failing it.
    const auto busy = engine->getPerformanceReport();
    EXPECT_EQ (keysOf (busy), without (reportKeys, lifecycleKeys)) << "nothing is read from a device that may be changing";
    release = true;
    const auto waited = engine->getPerformanceReport (true);
    EXPECT_TRUE (released.load()) << "the waiting form returned only after the lifecycle operation";
    lifecycle.join();
    EXPECT_EQ (keysOf (waited), without (reportKeys, { "activeInputMask", "activeOutputMask" }));
}

// Renders on a second thread while this one keeps taking reports. The callback count must not go
// backwards during the run and must be exact once the thread has ended.
TEST_F (ReportTest, reportsTakenWhileTheCallbackRunsOnAnotherThreadSeeTheCountsGrow)
{
    ASSERT_TRUE (engine->setMusicApplication (app ("/usr/bin/player")));
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    auto& music = *captures.made.at (0);
    music.startStream();
    engine->getHeadphoneProtection().setEnabled (true);

    constexpr int blocks = 400;
    std::atomic<bool> done { false }, readerRunning { false };
    std::thread audio ([&]
                       {
                           // On a loaded machine the blocks could all be done before the
                           // reader's first report.
                           while (! readerRunning)
                               std::this_thread::yield();
                           std::array<float, 256> l {}, r {};
                           for (int b = 0; b < blocks; ++b)
                           {
                               // Ten blocks ask for about 2560 frames and get 2000, so each feed
                               // ends in one underrun, and the next one is large enough to fill
                               // the prefill of 1536 again.
                               if (b % 10 == 0)
                                   music.feed (2000); // runs dry before the next feed
                               renderFixtureBlock (*engine, l.data(), r.data());
                           }
                           done = true;
                       });

    juce::int64 last = 0;
    int reports = 0;
    while (! done)
    {
        const auto r = engine->getPerformanceReport();
        const auto count = (juce::int64)r["callbackCount"];
        // No preparation happens during the run, so nothing resets the counter and a smaller value
        // than before would be a wrong read.
        EXPECT_GE (count, last);
        last = count;
        ++reports;
        // Set after a complete report. The audio thread waits for it before its first block, so
        // done cannot be true before this loop has run once, and reports is at least 1.
        readerRunning = true;
    }
    // Joined before the final report, so all 400 blocks are finished and the count can be compared
    // exactly.
    audio.join();
    EXPECT_GT (reports, 0);
    const auto r = engine->getPerformanceReport();
    EXPECT_EQ ((juce::int64)r["callbackCount"], blocks);
    // 400 blocks with a feed every ten make 40 feeds. The bound of 39 leaves one to spare, since
    // the first feed comes before any block has taken over the new stream.
    EXPECT_GE ((juce::int64)r["musicUnderruns"], blocks / 10 - 1);
}
} // namespace rvl
