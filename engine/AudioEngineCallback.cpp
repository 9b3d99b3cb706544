/*
 * Turns one device callback into finished headphone, stream, recording and call-feed audio. The
 * callback makes its decisions once, up front (delays, lane gates, preview permission, which
 * returns are active, fade step), and keeps several of them in members that each chunk then reads.
 * Every chunk refills the same scratch buffers from index 0: microphone and vocal step first,
 * because the mix, the sends and the call feed all read the voice they produce, then buses, chains
 * and returns, then limiter, protection, taps and device channels. Meters are published per chunk,
 * timing and statistics once after the last one.
 */
#include "engine/AudioEngine.h"

#include "dsp/RealtimeThread.h"
#include "dsp/ThreadPromotion.h"
#include "engine/CaptureLanes.h"
#include "engine/LaneGateEntry.h"

#include <cmath>

/*  Implementation notes
    The callback is the engine's only real-time entry. It enters the callback gate, works
    in chunks of at most 256 frames through the microphone stage, the vocal gate and
    processor (with the Voice chain as its plug-in stage), the per-frame mix, the Stream
    chain, the media engine, the Shared FX Returns and the output stage, and ends with the
    meters and statistics. Nothing here locks, allocates or waits. The capture lanes run
    between the vocal step and the mix (AudioEngineLaneRender.cpp). The media engine has no
    library yet: its contribution is silence. */

namespace rvl
{
namespace
{
// The finite test has to come first, because a NaN fails both comparisons of a limit and would
// pass through it. So 20 becomes 16, while NaN and infinity become 0 and cannot stick in a meter's
// running sum.
float clampedSample (float x) noexcept { return std::isfinite (x) ? juce::jlimit (-16.0f, 16.0f, x) : 0.0f; }

} // namespace

// Both early exits of the callback use this, so that the device does not play whatever its buffers
// held before. The array and each single channel pointer may be null.
void AudioEngine::clearOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    if (outputs == nullptr)
        return;
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
}

// Everything settled before the chunk loop holds for the whole callback; only what a chunk reloads
// itself, such as the status word, can change between chunks.
void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                    int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    if (numSamples < 1)
        return;

    // The pass is a local of the whole function, so it covers the tail as well as the chunks.
    // openDevice opens this gate only after its last check, so callbacks that arrive while a
    // device is still starting end here in silence.
    GatePass pass (callbackGate);
    if (! pass)
    {
        if (stageTimer.isEnabled())
            stageTimer.noteRejectedCallback();
        clearOutputs (outputs, numOutputs, numSamples);
        return;
    }

    AudioThreadScope audioThread;
    // A stopped engine is counted apart from a refused gate, so the two causes of silence can be
    // told apart in the timing figures.
    if (stopped.load (std::memory_order_acquire))
    {
        if (stageTimer.isEnabled())
            stageTimer.noteFaultSilencedCallback();
        clearOutputs (outputs, numOutputs, numSamples);
        return;
    }

    juce::ScopedNoDenormals denormals; // FTZ and DAZ for the block, restored on exit
    ensureThreadPromoted (threadRoleCallback);

    // Setup ------------------------------------------------------------------------
    const auto rate = (int)sampleRate.load (std::memory_order_relaxed);
    // The Stream voice waits for nothing but the latency of the Voice chain it renders.
    const auto delays = alignment.computeDelays (rate, juce::jmax (0, getPluginLatencySamples()), captureAutoAppsAllowed());
    // The delays are computed anew on each callback, so a change of plug-in latency is followed
    // while audio runs. The third one, for the apps, goes to the capture lanes below.
    streamVoiceLine.setTargetDelay (delays.voiceDelay);
    mediaPath.setTargetDelay (delays.mediaDelay);

    LaneGateEntry lanes (laneGates);

    auto& profiler = vstHost.getProfiler();
    profiler.reset(); // recording follows the profiler's enabled flag for this callback
    const bool profiling = profiler.isRecording();

    // Taken even when stage timing is off, since the statistics in the tail need it.
    const auto callbackStart = StageMarks::nowNs();
    const bool timing = stageTimer.isEnabled();
    StageMarks marks;
    if (timing)
        marks.begin (callbackStart);

    const auto word = getStatusWord().load();
    vstHost.setVoiceHold (isStatusHeld (word));

    // One buffer among the first two channels is enough: two outputs with a null left and a valid
    // right count as present. Later channels do not count, as they only ever receive zeros.
    const bool present = numOutputs >= 1 && outputs != nullptr && (outputs[0] != nullptr || (numOutputs > 1 && outputs[1] != nullptr));
    outputsPresent.store (present, std::memory_order_relaxed);
    // The meter is reset only when the device changes between one channel and any other count, so
    // its readings survive ordinary callbacks.
    if ((numOutputs == 1) != headphoneOutputMono)
    {
        headphoneOutputMono = numOutputs == 1;
        peakMeters[headphoneOutputPeak].reset (headphoneOutputMono);
    }

    const auto apps = setupCaptureLanes (lanes, present, delays.appDelay);
    if (apps.routeChanged || ! apps.previewAllowed)
        streamMixer.disallowPreview();
    // False only when there are app lanes and none of them is audible; with no app lane at all it
    // is true.
    const bool phonesMusic = ! apps.anyApp || apps.anyAudible;
    streamMixer.refreshTargets (phonesMusic);
    // 1 selects the stream and -1 the headphones. The output loop of processChunk reads the values
    // in between as a fade.
    streamMixer.setSelectorTarget (phonesMusic && apps.previewAllowed && streamMixer.getListenToStream() ? 1.0f : -1.0f);
    headphoneProtection.beginCallback();
    // The old value is saved before the loop below rebuilds it, because the send lines are cleared
    // only on the change from no active return to at least one.
    const bool returnsWereActive = anyReturnActive;
    anyReturnActive = false;
    // Activity is sampled once, so the sends, the media render and the return render agree in
    // every chunk even if a return changes state meanwhile.
    for (size_t k = 0; k < returns.size(); ++k)
    {
        returnActive[k] = returns[k].isActive();
        anyReturnActive = anyReturnActive || returnActive[k];
    }
    if (anyReturnActive && ! returnsWereActive)
        mediaPath.clearSendLines(); // no stale media from an earlier activity reaches the sends
    prepareLaneSends (numSamples);
    // A full fade takes 1/50 second: at 48000 Hz the step is about 0.00104 and the fade lasts 960
    // frames, or 20 ms. The lower bound of 1 avoids a division by zero.
    callFeedStep = 50.0f / (float)juce::jmax (1, rate);
    if (timing)
        marks.mark (Stage::setup);

    // A callback of 600 frames runs as 256, 256 and 88. The offset matters only for the device's
    // own buffers.
    for (int offset = 0; offset < numSamples; offset += chunkFrames)
        processChunk (inputs, numInputs, outputs, numOutputs, offset, juce::jmin (chunkFrames, numSamples - offset),
                      timing ? &marks : nullptr);

    // Tail ---------------------------------------------------------------------------
    finishCaptureLanes();
    headphoneProtection.publish();
    if (timing)
    {
        marks.mark (Stage::tail);
        stageTimer.accumulate (marks.getDurations(), numSamples);
    }
    // Read after the lanes are finished and the protection has published, so the recorded duration
    // includes the tail.
    const auto end = StageMarks::nowNs();
    statistics.recordCallback (callbackStart, end - callbackStart, numSamples);
    if (profiling)
        profiler.recordCallback (callbackStart, end - callbackStart, numSamples);
}

// Hands the vocal processing to the fade as a function that fills both voice buffers and reports a
// fault. processedMic and levelRamp must already hold n frames from the microphone stage.
void AudioEngine::runVocalStep (int n, bool held) noexcept
{
    vocalFade.processChunk (n, headphoneVoice.data(), streamVoice.data(), [this, n, held]
                            {
                                // With no effect in the Voice chain the processor gets null for
                                // both callback and context, and so runs without a plug-in stage.
                                const bool hostedChain = vstHost.getVoiceEffectCount() > 0;
                                vstHost.setHeadphonePathEnabled (vocalProcessor.getModeStatus().mode == (std::int32_t)VocalMode::vst3);
                                vocalProcessor.process (processedMic.data(), levelRamp.data(), n, held, headphoneVoice.data(), streamVoice.data(),
                                                        hostedChain ? &VstHost::renderVocalChainCallback : nullptr, hostedChain ? &vstHost : nullptr,
                                                        &vstHost.getHeadphoneView());
                                // The mode is read again after the render. Outside vst3 mode a
                                // faulted Voice chain is not reported, since the voice does not
                                // depend on it there.
                                const bool faulted = vocalProcessor.getModeStatus().mode == (std::int32_t)VocalMode::vst3 && vstHost.isVoiceFaulted();
                                // A fault can reach this summary with no render having met it (a chain change
                                // published it while the render was paused or held); the fade then closes the
                                // gate and no later render meets it either, so the hold is set here too.
                                if (faulted)
                                    setStatusFault (getStatusWord());
                                return faulted;
                            });
}

// Renders n frames, at most chunkFrames, starting at offset in the device buffers; the member
// buffers are used from index 0. A null marks pointer means that stage timing is off.
void AudioEngine::processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                int offset, int n, StageMarks* marks) noexcept
{
    const auto rate = (float)juce::jmax (1u, sampleRate.load (std::memory_order_relaxed));

    // Input ------------------------------------------------------------------------
    const float* input = nullptr;
    if (synthetic)
    {
        const auto amplitude = toneAmplitude.load (std::memory_order_relaxed);
        // The phase counts frames and carries on across chunks and callbacks, so the 660 Hz tone
        // has no jump at a boundary.
        for (int i = 0; i < n; ++i)
            toneBuffer[(size_t)i] = amplitude * (float)std::sin ((double)(tonePhase++) * juce::MathConstants<double>::twoPi * 660.0 / (double)rate);
        input = toneBuffer.data();
    }
    else if (numInputs >= 1 && inputs != nullptr && inputs[0] != nullptr)
    {
        input = inputs[0] + offset;
    }
    const float* inputChannels[1] = { input };
    // An input channel without a buffer still counts as one and is passed as a null pointer. Zero
    // is passed only when the device reports no inputs and the tone is off.
    const int inputCount = (synthetic || numInputs >= 1) ? 1 : 0;
    microphone.process (inputChannels, inputCount, nullptr, 0, n, processedMic.data(), levelRamp.data());
    if (marks != nullptr)
        marks->mark (Stage::input);

    // Vocal ------------------------------------------------------------------------
    const auto word = getStatusWord().load();
    // Read again for each chunk, so a hold set during a long callback takes effect at the next
    // chunk.
    const bool held = isStatusHeld (word);
    runVocalStep (n, held);

    streamVoiceLine.processBlock (streamVoice.data(), n);
    // A delay line still holds voice from before a hold, so its output is faded as well. The step
    // of 200 / rate gives a 5 ms ramp, 240 frames at 48000 Hz.
    if (streamVoiceLine.getLargestDelay() >= 1)
    {
        const float step = 200.0f / rate;
        for (int i = 0; i < n; ++i)
        {
            streamVoiceLineGain = held ? juce::jmax (0.0f, streamVoiceLineGain - step) : juce::jmin (1.0f, streamVoiceLineGain + step);
            streamVoice[(size_t)(2 * i)] *= streamVoiceLineGain;
            streamVoice[(size_t)(2 * i + 1)] *= streamVoiceLineGain;
        }
        // The clamp above yields exactly 0, so the equality is reliable. Clearing only at full
        // silence avoids a click and keeps old voice from being heard when the hold ends.
        if (held && streamVoiceLineGain == 0.0f)
            streamVoiceLine.clear();
    }
    else
    {
        streamVoiceLineGain = 1.0f;
    }
    if (marks != nullptr)
        marks->mark (Stage::vocal);

    renderCaptureLanes (n);
    mixCaptureBlock (n);

    // Mix --------------------------------------------------------------------------
    const ReturnLane::SafeFlags& sendSafe = captureLanes->decision.sendSafe;
    // The sends read streamVoice directly and not the mixed stream bus, so hold and mute have to
    // be applied to them separately.
    const bool voiceSendMuted = held || streamMixer.getLevelControl (StreamMixer::streamVoiceLevel).load().muted;
    auto& inputMeterRef = rmsMeters[inputMeter];
    for (int i = 0; i < n; ++i)
    {
        // A missing input feeds zeros, so the meter still receives n frames and can fall.
        const float raw = input != nullptr ? clampedSample (input[i]) : 0.0f;
        inputMeterRef.addFrame (raw, raw, false);
    }
    // Needs the finished voice and lane buffers, and must come before the Stream chain and the
    // output loop, which work on the buses, the selector and the master gain.
    streamMixer.mixSums ({ headphoneVoice.data(), streamVoice.data(), captureLanes->streamMusic.data(), captureLanes->phonesMusic.data(),
                           monitorBus.data(), streamBusLeft.data(), streamBusRight.data(), selectorBuffer.data(), masterBuffer.data(),
                           &peakMeters[headphoneMusicPeak], &peakMeters[streamMusicPeak], &peakMeters[streamVoicePeak] },
                         n);
    if (anyReturnActive)
    {
        std::array<StereoFrame, ReturnLane::numApps> laneSends {};
        for (int i = 0; i < n; ++i)
        {
            const StereoFrame voiceSend = voiceSendMuted ? StereoFrame {} : StereoFrame { streamVoice[(size_t)(2 * i)], streamVoice[(size_t)(2 * i + 1)] };
            for (size_t k = 0; k < laneSends.size(); ++k)
                laneSends[k] = captureLanes->sends[k][(size_t)i];
            for (size_t k = 0; k < returns.size(); ++k)
                if (returnActive[k])
                    returns[k].addSends (i, voiceSend, laneSends, sendSafe);
        }
    }
    peakMeters[headphoneVoicePeak].addInterleaved (headphoneVoice.data(), n);
    if (marks != nullptr)
        marks->mark (Stage::appsAndMix);

    // Works in place on the stream bus. Media and the returns are added to the stream later, so
    // this chain does not process them.
    vstHost.processChain (1, streamBusLeft.data(), streamBusRight.data(), n);
    if (marks != nullptr)
        marks->mark (Stage::streamVst);

    // Must precede the returns, which read its music and pads taps, and the output step, which
    // reads its stream frames and headphone block.
    mediaPath.render (n, anyReturnActive);
    if (marks != nullptr)
        marks->mark (Stage::media);

    for (size_t k = 0; k < returns.size(); ++k)
    {
        if (! returnActive[k])
            continue;
        auto& lane = returns[k];
        lane.renderInput (n, mediaPath.getMusicTap(), mediaPath.getPadsTap());
        // The chain is rendered only when the return has an input signal. mixOutput runs either
        // way and learns from the flag whether a rendered result is there; return 0 uses chain 2.
        const bool processed = lane.hasInputSignal() && vstHost.renderChain (2 + (int)k, lane.getInputLeft(), lane.getInputRight(), n);
        lane.mixOutput (n, processed, sendSafe, monitorBus.data(), streamBusLeft.data(), streamBusRight.data());
    }
    if (marks != nullptr)
        marks->mark (Stage::returns);

    // Output -----------------------------------------------------------------------
    const bool fullMix = callFeedFullMix.load (std::memory_order_relaxed) != 0;
    const bool recording = recorderTap.isActive();
    const bool callFeed = callFeedTap.isActive();
    for (int i = 0; i < n; ++i)
    {
        const float master = masterBuffer[(size_t)i];
        const auto media = mediaPath.getStreamFrame (i);
        // Master gain is applied to bus and media together and ahead of the limiter, so the
        // limiter works on the level that goes out.
        limitedStream[(size_t)(2 * i)] = master * (streamBusLeft[(size_t)i] + media.left);
        limitedStream[(size_t)(2 * i + 1)] = master * (streamBusRight[(size_t)i] + media.right);
    }
    streamMixer.getLimiter().processBlock (limitedStream.data(), n);
    headphoneProtection.processBlock (monitorBus.data(), mediaPath.getHeadphoneBlock(), protectedPhones.data(), phonesOverloaded.data(), n);
    for (int i = 0; i < n; ++i)
    {
        const StereoFrame final { limitedStream[(size_t)(2 * i)], limitedStream[(size_t)(2 * i + 1)] };
        streamTap.pushFrame (final);
        if (recording)
            recorderTap.pushFrame (final);

        // The gain moves even while the call feed is inactive, so a feed that starts later finds
        // the fade already settled.
        callFeedGain = fullMix ? juce::jmin (1.0f, callFeedGain + callFeedStep) : juce::jmax (0.0f, callFeedGain - callFeedStep);
        const StereoFrame voice { streamVoice[(size_t)(2 * i)], streamVoice[(size_t)(2 * i + 1)] };
        // At either end the frame is passed on unchanged; between them it is a linear blend. With
        // a gain of 0.25, a voice of 0.4 and a final of 0.8 give 0.5.
        const StereoFrame call = callFeedGain <= 0.0f   ? voice
                                 : callFeedGain >= 1.0f ? final
                                                        : StereoFrame { voice.left + callFeedGain * (final.left - voice.left),
                                                                        voice.right + callFeedGain * (final.right - voice.right) };
        if (callFeed)
            callFeedTap.pushFrame (call);

        rmsMeters[streamMeter].addFrame (clampedSample (final.left), clampedSample (final.right), false);
        peakMeters[streamOutputPeak].addFrame (final.left, final.right);

        const StereoFrame phones { protectedPhones[(size_t)(2 * i)], protectedPhones[(size_t)(2 * i + 1)] };
        rmsMeters[headphonesMeter].addFrame (phones.left, phones.right, phonesOverloaded[(size_t)i]);

        // The sign picks the source and the magnitude is its gain, so a switch passes through
        // silence and never mixes the two: -0.25 is the headphones at a quarter, 0 is silence.
        const float s = selectorBuffer[(size_t)i];
        StereoFrame out = phones;
        if (s == 1.0f)
            out = final;
        else if (s != -1.0f)
        {
            const auto& source = s > 0.0f ? final : phones;
            out = { std::fabs (s) * source.left, std::fabs (s) * source.right };
        }

        if (outputs != nullptr)
        {
            if (numOutputs == 1)
            {
                // The average keeps a mono device within the range of the two channels: 0.6 and
                // 0.2 give 0.4. The output meter sees this value too.
                const float mono = (out.left + out.right) * 0.5f;
                if (outputs[0] != nullptr)
                    outputs[0][offset + i] = mono;
                peakMeters[headphoneOutputPeak].addFrame (mono, mono);
            }
            else
            {
                if (numOutputs > 0 && outputs[0] != nullptr)
                    outputs[0][offset + i] = out.left;
                if (numOutputs > 1 && outputs[1] != nullptr)
                    outputs[1][offset + i] = out.right;
                // Unused channels must still be written, or the device would play what their
                // buffers held.
                for (int c = 2; c < numOutputs; ++c)
                    if (outputs[c] != nullptr)
                        outputs[c][offset + i] = 0.0f;
                peakMeters[headphoneOutputPeak].addFrame (out.left, out.right);
            }
        }
    }
    for (auto& meter : peakMeters)
        meter.publish();
    publishCaptureLaneMeters();
    if (marks != nullptr)
        marks->mark (Stage::output);
}
} // namespace rvl
