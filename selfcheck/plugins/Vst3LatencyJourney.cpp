/*
 * Measures at which sample an impulse leaves the production audio stages when the described
 * plug-in delays sound, or merely reports a delay, in either chain. One host with the plug-in
 * loaded in both chains serves all measurements; each sets the plug-in's switches, prepares the
 * host again and builds new DSP objects. Measured positions and the host's reported latencies are
 * compared with sums worked out from the same switches. Each measurement leaves a record in the
 * caller's array and a check in its log, and none is taken unless both chains loaded and accepted
 * the delay parameter.
 */
#include "dsp/VocalProcessor.h"
#include "engine/HeadphoneProtection.h"
#include "engine/StreamMixer.h"
#include "plugins/VstChain.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "selfcheck/plugins/Vst3SelfTest.h"

#include <array>
#include <cmath>

/*  Implementation notes
    One impulse, after 16 silent blocks, through the production stages called by hand in the
    engine's order: the vocal processor with the Voice chain, the Stream mixer in the
    engine's form, the Stream chain, media joined after it, the limiter and the headphone
    protection. The engine does not compensate plug-in latency, so where an impulse arrives
    depends only on what the plug-ins really delay, never on what they report. The mixer's
    Listen choice is on, so the preview is the final Stream once its selector has glided
    there. */

namespace rvl
{
namespace
{
// Must hold the latest arrival whole, since just the last block is searched: 48 + 8 + 8 = 64
// samples, well inside 256.
constexpr int block = 256;
constexpr int blocks = 17;
constexpr float impulse = 0.1f;
// One ten-thousandth of the impulse; anything at or below it counts as silence.
constexpr float arrivalThreshold = 1.0e-5f;
constexpr int lookAhead = 48; // the Stream limiter's at 48000 Hz

enum Source
{
    voiceSource = 0,
    capturedMusicSource,
    musicFilesSource,
    padsSource
};

// Indexed by Source, so the order must follow the enum.
const char* const sourceNames[] = { "voice", "captured-music-at-mixer", "BGM-at-post-VST-sum", "SE-at-post-VST-sum" };

// Looks at magnitude, so an inverted impulse counts too. Gives -1 when nothing arrives, which
// fails each comparison because expected positions start at 0.
int firstArrival (const std::array<float, block>& samples)
{
    for (int i = 0; i < block; ++i)
        if (std::abs (samples[(size_t)i]) > arrivalThreshold)
            return i;
    return -1;
}

class LatencyJourney
{
public:
    // The record array is held by reference and must outlive this object.
    LatencyJourney (const juce::File& reportFolder, juce::Array<juce::var>& records)
        : host (reportFolder.getChildFile ("latency-host").getFullPathName())
        , measurements (records)
    {
    }

    VstHost host;

    bool measure (Source source, bool delayVoice, bool delayStream, bool reportVoice, bool reportStream);

private:
    juce::Array<juce::var>& measurements;
};

// Runs all blocks through the stages and returns whether positions and reported latencies match.
// The delay switches move the expected positions; the report switches change the expected chain
// words and nothing else.
bool LatencyJourney::measure (Source source, bool delayVoice, bool delayStream, bool reportVoice, bool reportStream)
{
    const auto onOff = [] (bool on)
    {
        return on ? 1.0f : 0.0f;
    };
    // All four switches are written each time, because the host and its plug-ins keep their
    // settings from the previous measurement.
    selftest::setEffectParameter (host, voiceChain, 0, "Delay PCM 8 samples", onOff (delayVoice));
    selftest::setEffectParameter (host, voiceChain, 0, "Report 8 samples", onOff (reportVoice));
    selftest::setEffectParameter (host, streamChain, 0, "Delay PCM 8 samples", onOff (delayStream));
    selftest::setEffectParameter (host, streamChain, 0, "Report 8 samples", onOff (reportStream));

    host.prepareToPlay (48000.0, block);
    host.setVoiceHold (false);
    host.serviceDeferredWork();
    // Read after the parameters are set, the host prepared and its deferred work serviced, so the
    // words belong to this measurement's switches.
    const auto reportedVoice = host.getChainWord (voiceChain);
    const auto reportedStream = host.getChainWord (streamChain);

    // New for each measurement, so no tail, glide or limiter history from an earlier impulse can
    // reach this one.
    auto processor = std::make_unique<VocalProcessor>();
    processor->controls.applyBuiltInVoicePreset (0);
    processor->prepare (48000.0);
    StreamMixer mixer;
    mixer.prepare (48000.0);
    for (int level = 0; level < 4; ++level)
        mixer.getLevelControl (level).setLevel (1.0f);
    mixer.setListenToStream (true);
    HeadphoneProtection phones;
    phones.prepare (48000.0);

    std::array<float, block> microphone {}, gains {}, streamLeft {}, streamRight {};
    std::array<float, 2 * block> monitorVoice {}, streamVoice {};
    // Keeps each mixed frame between the two loops: the Stream chain works on a whole block, while
    // the limiter and headphones after it still need that frame's master, monitor and selector.
    std::array<MixFrame, block> mixes {};
    std::array<float, block> monitorOut {}, voiceBusOut {}, finalOut {}, previewOut {};
    gains.fill (1.0f);

    for (int b = 0; b < blocks; ++b)
    {
        const bool last = b == blocks - 1;
        microphone.fill (0.0f);
        if (last && source == voiceSource)
            microphone[0] = impulse;
        // The Voice chain runs inside this call, through the callback with the host as its
        // context. Both outputs are interleaved, left at 2 * i and right at 2 * i + 1.
        processor->process (microphone.data(), gains.data(), block, false, monitorVoice.data(), streamVoice.data(),
                            &VstHost::renderVocalChainCallback, &host, nullptr);

        mixer.refreshTargets (true);
        mixer.setSelectorTarget (mixer.getListenToStream() ? 1.0f : -1.0f);
        for (int i = 0; i < block; ++i)
        {
            const float music = last && i == 0 && source == capturedMusicSource ? impulse : 0.0f;
            const StereoFrame monitor { monitorVoice[(size_t)(2 * i)], monitorVoice[(size_t)(2 * i + 1)] };
            const StereoFrame voice { streamVoice[(size_t)(2 * i)], streamVoice[(size_t)(2 * i + 1)] };
            // With the sixth argument true the Stream comes back before master gain and limiter,
            // which the second loop applies after the chain and the media.
            mixes[(size_t)i] = mixer.mixFrame (monitor, voice, { music, music }, true, { music, music }, true, true);
            streamLeft[(size_t)i] = mixes[(size_t)i].stream.left;
            streamRight[(size_t)i] = mixes[(size_t)i].stream.right;
        }

        host.processChain (streamChain, streamLeft.data(), streamRight.data(), block);

        phones.beginCallback();
        for (int i = 0; i < block; ++i)
        {
            const auto& mix = mixes[(size_t)i];
            // Music files and pads share this entry point, behind the Stream chain, so its delay
            // must not move them.
            const float media = last && i == 0 && (source == musicFilesSource || source == padsSource) ? impulse : 0.0f;
            const auto final = mixer.getLimiter().processFrame ({ (streamLeft[(size_t)i] + media) * mix.master,
                                                                  (streamRight[(size_t)i] + media) * mix.master });
            const auto headphones = phones.processFrame (mix.monitor, { media, media });
            const float s = mix.selector;
            // The selector runs from -1 (headphones) to 1 (final Stream). In between, the nearer
            // side is scaled by its distance from 0, so 0.5 gives half the final sample and 0
            // gives silence.
            const float preview = s == -1.0f  ? headphones.left
                                  : s == 1.0f ? final.left
                                              : std::abs (s) * (s > 0.0f ? final.left : headphones.left);
            monitorOut[(size_t)i] = headphones.left;
            voiceBusOut[(size_t)i] = streamVoice[(size_t)(2 * i)];
            finalOut[(size_t)i] = final.left;
            previewOut[(size_t)i] = preview;
        }
    }

    const bool voiced = source == voiceSource;
    const bool beforeStreamChain = voiced || source == capturedMusicSource;
    const int expectedMonitor = voiced && delayVoice ? 8 : 0;
    // Voice with both delays: 48 + 8 + 8 = 64. Captured music skips the Voice chain: 48 + 8 = 56.
    // Music files and pads: 48.
    const int expectedFinal = lookAhead + (voiced && delayVoice ? 8 : 0) + (beforeStreamChain && delayStream ? 8 : 0);
    const int monitorArrival = firstArrival (monitorOut), finalArrival = firstArrival (finalOut), previewArrival = firstArrival (previewOut);
    const bool passed = monitorArrival == expectedMonitor && finalArrival == expectedFinal && previewArrival == expectedFinal
                        && reportedVoice == (reportVoice ? 8 : 0) && reportedStream == (reportStream ? 8 : 0);

    // The var added to the array takes shared ownership of this object.
    auto* record = new juce::DynamicObject();
    record->setProperty ("source", sourceNames[source]);
    record->setProperty ("actualVocalSamples", delayVoice ? 8 : 0);
    record->setProperty ("actualStreamSamples", delayStream ? 8 : 0);
    record->setProperty ("reportedVocalSamples", (int)reportedVoice);
    record->setProperty ("reportedStreamSamples", (int)reportedStream);
    record->setProperty ("normalMonitorArrival", monitorArrival);
    record->setProperty ("vocalStreamBusArrival", firstArrival (voiceBusOut));
    record->setProperty ("finalStreamArrival", finalArrival);
    record->setProperty ("previewArrival", previewArrival);
    record->setProperty ("rate", 48000);
    record->setProperty ("hardwareMeasured", false);
    record->setProperty ("passed", passed);
    measurements.add (juce::var (record));
    return passed;
}
} // namespace

void runVst3LatencyJourney (const juce::PluginDescription& description, const juce::File& reportFolder,
                            juce::Array<juce::var>& measurements, selftest::CheckLog& log)
{
    LatencyJourney journey (reportFolder, measurements);
    auto& host = journey.host;
    const bool loaded = host.addEffect (voiceChain, description, {}).wasOk() && host.addEffect (streamChain, description, {}).wasOk();
    if (! loaded)
    {
        log.record ("Latency fixture loads both production VST chains", false);
        return;
    }
    const bool delays = selftest::setEffectParameter (host, voiceChain, 0, "Delay PCM 8 samples", 1.0f)
                        && selftest::setEffectParameter (host, streamChain, 0, "Delay PCM 8 samples", 1.0f);
    // Without a working delay switch in both chains the expected positions would mean nothing, so
    // the journey stops here.
    log.record ("Fixture exposes independent actual PCM delay", delays);
    if (! delays)
        return;

    for (const auto source : { voiceSource, capturedMusicSource, musicFilesSource, padsSource })
        log.record ("Actual impulse arrival through production voice/music/media paths", journey.measure (source, true, true, true, true));
    // Both chains delay but report 0: the impulse must still arrive at 64 and both chain words
    // must read 0.
    log.record ("PCM delay remains8 when plugins report zero", journey.measure (voiceSource, true, true, false, false));
    // The Voice chain reports 8 without delaying: the monitor must stay at 0 and the final Stream
    // at 48 + 8 = 56.
    log.record ("Reported8 does not invent actual Vocal PCM delay", journey.measure (voiceSource, false, true, true, true));
}
} // namespace rvl
