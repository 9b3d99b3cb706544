/*
 * Gathers the engine's timing, latency, music, level, limiter and device figures into one JSON
 * object. The report is made in two steps: the request and the device's figures are first copied
 * into a LifecycleFigures under the engine mutex, then the object is filled from that copy and
 * from published values. If the mutex is not obtained, the keys that depend on the copy are left
 * out and the rest are still written. The two latency getters choose their figure by the current
 * vocal mode, and the report uses the plug-in one.
 */
#include "dsp/ThreadRole.h"
#include "engine/AudioEngine.h"

#include "dsp/VocalSettings.h"
#include "engine/CaptureLanes.h"
#include "engine/PerformanceReportParts.h"
#include "platform/MessageThreadWait.h"

#include <algorithm>
#include <limits>

/*  Implementation notes
    The report reads what the audio thread publishes (atomic counters, published meter and
    gain words, the capture totals that finishCaptureLanes stores) and never the audio
    thread's own working state, so it can be taken while callbacks run. The device object
    and the current request belong to lifecycle operations, which hold the engine mutex
    while they open, close or change them; they are copied under that mutex, released
    before the JSON is built, so the mutex is held for a few reads only. */

namespace rvl
{
namespace
{
// These texts go into the report beside the figures they qualify, so that a reader does not take a
// reported or derived latency for a measured one. A change in the behaviour they describe needs a
// change here too.
const char* const vstLatencySemantics = "plugin-reported samples; actual PCM delay may disagree; no PDC";
const char* const bgmResampler = "centred Blackman sinc96, rate-scaled, 512 interpolated phases; exact equal-rate bypass; decode worker";
const char* const bgmDelaySemantics =
    "centred file lookahead is resolved by the decode worker; no inserted output frames or mic delay; FIFO depth is not hardware latency";
const char* const soundPadResampler = "prepared sinc64 cache at output rate; equal-rate original; explicit linear fallback on budget/preparation limit";
const char* const latencySemantics =
    "driver-reported samples; buffer duration is derived; callback processing time is measured software execution, not ADC-to-DAC; physical loopback pending";
const char* const levelType = "stereo RMS and sample peak; not LUFS/true peak";
const char* const exclusiveVocalActivation = "stopped/closed lifecycle only; no live switching";
const char* const streamProtection = "sample-peak, stereo-linked, -1 dBFS; not true-peak";

// 18 MiB (18 * 1024 * 1024), reported next to the sample payload size so the two can be compared.
// Nothing in this function enforces it.
constexpr juce::int64 soundSampleBudgetBytes = 18874368;
// Whole milliseconds, with any fraction dropped. The frames are multiplied by 1000 before the
// division, because dividing first in integers would give 0 for any prefill shorter than a second.
constexpr int captureNominalPrefillMs = (int)(CaptureResampler::prefillFrames * 1000 / (int)CaptureResampler::captureRate);
constexpr int levelWindowMs = 20;

/** What the report needs of the device and the request, copied under the engine mutex. */
struct LifecycleFigures
{
    AudioConfigurationRequest request;
    bool device = false;
    juce::String typeName, deviceName, inputMask, outputMask;
    double rate = 0.0;
    // An xruns of -1 means "not known": it stays so without an open device, and JUCE devices
    // return it when they cannot count. The zeros are what the report shows when no device is
    // open.
    int buffer = 0, inputLatency = 0, outputLatency = 0, xruns = -1;
};

// Saturates instead of wrapping. juce::var holds signed 64-bit integers, and a plain cast would
// turn a counter above their maximum negative: 2^63 is reported as 2^63 - 1, while 42 stays 42.
juce::int64 asInt64 (std::uint64_t value) noexcept
{
    return (juce::int64)std::min<std::uint64_t> (value, (std::uint64_t)std::numeric_limits<juce::int64>::max());
}
} // namespace

// Gives 0 in the Built-in mode and in the VST3 mode with its flag set, whatever latency the chain
// still publishes; in other cases it is the published word of chain 0.
int AudioEngine::getPluginLatencySamples() const noexcept
{
    const auto mode = vocalProcessor.getModeStatus();
    if (mode.mode == (std::int32_t)VocalMode::builtIn || (mode.mode == (std::int32_t)VocalMode::vst3 && mode.flag))
        return 0;
    return (int)vstHost.getChainWord (0);
}

// Differs from getPluginLatencySamples in one case only: in the VST3 mode with the flag clear it
// gives the host's headphone latency instead of the word of chain 0.
int AudioEngine::getVocalLatencySamples() const noexcept
{
    const auto mode = vocalProcessor.getModeStatus();
    if (mode.mode == (std::int32_t)VocalMode::vst3 && ! mode.flag)
        return (int)vstHost.getHeadphoneLatency();
    return getPluginLatencySamples();
}

// With waitForLifecycle the call blocks until a running lifecycle operation releases the engine
// mutex; without it the call goes on at once and returns a shorter report. The mutex is recursive,
// so a caller that already holds it, as getStatusSnapshot does, still gets the device figures.
juce::var AudioEngine::getPerformanceReport (bool waitForLifecycle) const
{
    LifecycleFigures life;
    bool lifecycleKnown = false;
    {
        RVL_ASSERT_NOT_AUDIO_THREAD();
        std::unique_lock<std::recursive_mutex> lock (engineMutex, std::defer_lock);
        if (! lock.try_lock() && waitForLifecycle)
        {
            // The mark is made only when the first try failed and the thread is really about to
            // block, and it lasts until the lock has been obtained.
            const platform::MessageThreadWaitMark mark;
            lock.lock();
        }
        lifecycleKnown = lock.owns_lock();
        if (lifecycleKnown)
        {
            life.request = currentRequest;
            auto& manager = const_cast<SharedDeviceManager&> (deviceManager);
            // A device object that exists while deviceOpen is false counts as no device: its
            // figures are not read, and the type name comes from the requested backend instead.
            if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && deviceOpen.load())
            {
                life.device = true;
                life.typeName = device->getTypeName();
                life.deviceName = device->getName();
                life.rate = device->getCurrentSampleRate();
                life.buffer = device->getCurrentBufferSizeSamples();
                life.inputLatency = device->getInputLatencyInSamples();
                life.outputLatency = device->getOutputLatencyInSamples();
                life.xruns = device->getXRunCount();
                // Base 2 text with the highest channel on the left: channels 0 and 1 active give
                // "11", channels 2 and 3 give "1100".
                life.inputMask = device->getActiveInputChannels().toString (2);
                life.outputMask = device->getActiveOutputChannels().toString (2);
            }
            else
            {
                life.typeName = backendTypeName (life.request.backend);
            }
        }
    }

    auto* o = new juce::DynamicObject();
    // The var takes a counted reference to the new object, so the object is released properly on
    // both return paths; o remains a plain pointer for filling it.
    juce::var report (o);
    auto& lanes = *captureLanes;
    auto& media = const_cast<EngineMediaPath&> (mediaPath).getMediaEngine();
    auto& limiter = const_cast<StreamMixer&> (streamMixer).getLimiter();
    auto& fx = vocalProcessor.controls.published;

    describeCallbackTiming (*o, statistics.summarise());

    o->setProperty ("vocalCustomEq", fx.isEqEnabled());
    o->setProperty ("vocalCustomCompressor", fx.isCompEnabled());
    o->setProperty ("vocalVstLatencySamples", getPluginLatencySamples());
    // The raw word of chain 0, without the mode test. It can be above 0 while
    // vocalVstLatencySamples is 0, for example when plug-ins stay loaded in the Built-in mode.
    o->setProperty ("retainedVocalVstLatencySamples", (int)vstHost.getChainWord (0));
    o->setProperty ("streamVstLatencySamples", (int)vstHost.getChainWord (1));
    o->setProperty ("pluginLatencyCompensation", false);
    o->setProperty ("vstLatencySemantics", vstLatencySemantics);

    o->setProperty ("musicUnderruns", asInt64 (lanes.underrunTotal.load()));
    o->setProperty ("musicResyncs", asInt64 (lanes.resyncTotal.load()));
    o->setProperty ("musicDriftCorrection", (double)lanes.musicDrift.load());

    o->setProperty ("bgmUnderrunFrames", asInt64 (media.getMusicUnderrunFrames()));
    o->setProperty ("bgmResampler", bgmResampler);
    o->setProperty ("bgmLastPreparedSourceRate", media.getMusicSourceRate());
    o->setProperty ("bgmLastPreparedOutputRate", media.getMusicOutputRate());
    o->setProperty ("bgmFilterTaps", media.getMusicFilterTaps());
    o->setProperty ("bgmCoefficientBytes", media.getMusicCoefficientBytes());
    o->setProperty ("bgmKernelReservedBytes", media.getMusicKernelReservedBytes());
    // The fill level is read while the music is running, so it is held to what the ring can
    // contain: a negative reading becomes 0, one above musicRingFrames becomes musicRingFrames.
    o->setProperty ("bgmBufferedFrames", juce::jlimit (0, (int)musicRingFrames, media.getBufferedMusicFrames()));
    o->setProperty ("bgmDelaySemantics", bgmDelaySemantics);
    o->setProperty ("soundPadResampler", soundPadResampler);
    o->setProperty ("soundCachedPads", media.getCachedPads());
    o->setProperty ("soundFallbackPads", media.getFallbackPads());
    o->setProperty ("soundSamplePayloadBytes", asInt64 (media.getSampleBytes()));
    o->setProperty ("soundSampleBudgetBytes", soundSampleBudgetBytes);

    o->setProperty ("headphoneProtection", describeHeadphoneProtection (headphoneProtection.getPublished()));
    o->setProperty ("latencySemantics", latencySemantics);
    o->setProperty ("captureNominalPrefillMs", captureNominalPrefillMs);
    o->setProperty ("captureFilterTaps", CaptureResampler::numTaps);
    // The drift limit is a ratio, shown in parts per million: 0.001 would give 1000. Rounding
    // avoids losing one to a product that lands just below a whole number.
    o->setProperty ("captureClockCorrectionLimitPpm", juce::roundToInt (CaptureResampler::maxDrift * 1.0e6));

    auto* levels = new juce::DynamicObject();
    describePeakReading (*levels, "input", rmsMeters[inputMeter].peekReading());
    describePeakReading (*levels, "capture", rmsMeters[capturedMusicMeter].peekReading());
    describePeakReading (*levels, "monitorBus", rmsMeters[headphonesMeter].peekReading());
    describePeakReading (*levels, "stream", rmsMeters[streamMeter].peekReading());
    o->setProperty ("levels", juce::var (levels));
    o->setProperty ("levelWindowMs", levelWindowMs);
    o->setProperty ("levelType", levelType);

    if (lifecycleKnown)
    {
        // A negative count becomes xrunsAvailable false with a count of 0, so that "cannot be
        // counted" is distinct from "none so far", which is true with 0.
        o->setProperty ("xrunsAvailable", life.xruns >= 0);
        o->setProperty ("xrunCount", juce::jmax (0, life.xruns));
    }
    auto& music = musicLane();
    o->setProperty ("musicFifoFrames", (int)const_cast<AppCaptureLane&> (music).source.getRing().available());
    o->setProperty ("musicPrefillFrames", CaptureResampler::prefillFrames);
    o->setProperty ("streamFifoFrames", (int)const_cast<StreamTapRing&> (streamTap).getFill());
    o->setProperty ("physicalLatencyVerified", false);
    if (lifecycleKnown)
    {
        o->setProperty ("requestedBuffer", life.request.bufferSize);
        o->setProperty ("requestedRate", life.request.sampleRate);
        o->setProperty ("preciseTimerRequested", life.request.timer1ms);
        // There is no system timer period to hold on this platform: the flag is only recorded.
        o->setProperty ("preciseTimerAcquired", false);
    }

    // The mode and the status word are each read once here, so the keys derived from one of them
    // below agree with each other even if the engine changes state meanwhile.
    const auto mode = vocalProcessor.getModeStatus();
    const auto word = getStatus();
    const bool running = deviceOpen.load() && ! stopped.load();
    // Either source is enough: the fault bit of the status word or a nonzero fault word in the
    // vocal fade.
    const bool faulted = (word & statusFault) != 0 || vocalFade.getFaultWord() != 0;
    const bool vocalPathOpen = ! isGateClosed (getVocalGate());
    o->setProperty ("vocalWorkflowConfigured", getVocalModeName (mode.mode));
    o->setProperty ("vocalWorkflowGeneration", asInt64 (mode.generation));
    o->setProperty ("vocalWorkflowLastRendered", mode.hasRendered ? getVocalModeName (mode.renderedMode) : "None");
    o->setProperty ("vocalWorkflowLastRenderedGeneration", mode.hasRendered ? asInt64 (mode.renderedGeneration) : 0);
    // True only when the configured setup is the one last rendered. After a change from generation
    // 4 to 5 it is false until a render of generation 5 is published, and a stopped engine, a
    // fault or a closed vocal gate makes it false as well.
    o->setProperty ("vocalWorkflowRendering",
                    running && ! faulted && vocalPathOpen && mode.hasRendered && mode.renderedGeneration == mode.generation);
    o->setProperty ("vocalWorkflowAudioStopped", ! running);
    // Any of the four hold bits counts, not just the user's mute: a new engine's word, 0x13, has
    // the safety hold and stopped bits set and so reads as muted.
    o->setProperty ("vocalWorkflowMicMuted", isStatusHeld (word));
    o->setProperty ("vocalWorkflowAudioFaulted", faulted);
    o->setProperty ("exclusiveVocalActivation", exclusiveVocalActivation);
    o->setProperty ("vocalPreset", getBuiltInVoicePresetName (decodeVocalSettings (vocalProcessor.controls.vocalSettings.load()).voicePreset));
    o->setProperty ("vocalAlgorithmicLatencySamples", 0);
    o->setProperty ("streamLimiterLatencySamples", limiter.getPublishedLookahead());
    o->setProperty ("streamProtection", streamProtection);
    o->setProperty ("compressorReductionDb", (double)vocalProcessor.compressorReduction.load());
    o->setProperty ("deEsserReductionDb", (double)vocalProcessor.deEssReduction.load());
    o->setProperty ("streamLimiterReductionDb", gainReductionDb ((double)limiter.getPublishedGain()));

    // The keys below are missing, rather than zero or empty, when the mutex was not obtained. A
    // reader can thus tell a busy engine from one without an open device.
    if (! lifecycleKnown)
        return report;
    o->setProperty ("inputChannelIndex", life.request.inputChannel);
    o->setProperty ("outputPairFirstIndex", life.request.outputChannel);
    if (life.device)
    {
        o->setProperty ("activeInputMask", life.inputMask);
        o->setProperty ("activeOutputMask", life.outputMask);
    }
    o->setProperty ("backend", life.typeName);
    o->setProperty ("device", life.deviceName);
    o->setProperty ("sampleRate", life.rate);
    o->setProperty ("actualBuffer", life.buffer);
    // A rate of 0 means no open device, and the guard then makes every duration below 0 instead of
    // dividing by zero. At 48000 Hz a buffer of 480 frames gives 10 ms.
    const auto msPerFrame = life.rate > 0.0 ? 1000.0 / life.rate : 0.0;
    o->setProperty ("bufferDurationEstimateMs", life.buffer * msPerFrame);
    o->setProperty ("reportedInputSamples", life.inputLatency);
    o->setProperty ("reportedOutputSamples", life.outputLatency);
    o->setProperty ("reportedInputMs", life.inputLatency * msPerFrame);
    o->setProperty ("reportedOutputMs", life.outputLatency * msPerFrame);
    return report;
}
} // namespace rvl
