#include "dsp/ThreadRole.h"
#include "engine/AudioEngine.h"
#include "engine/CallbackCodeLock.h"

/*  Implementation notes
    JUCE calls audioDeviceAboutToStart with its callback lock held, on the thread that
    starts the device. The preparation never waits for the engine mutex: a start on
    another thread while a lifecycle operation runs is refused, and a start that openDevice
    did not arm (the device-opening flag was clear) is prepared but leaves the engine
    stopped and held; the next connection check closes it. */

namespace rvl
{
void AudioEngine::refusePreparation (bool locked) noexcept
{
    closeGate (callbackGate);
    preparationCounter.fetch_add (1);
    mediaPath.halt();
    invalidateCaptureLanes();
    streamTap.markStopped();
    streamMixer.setListenToStream (false);
    outputsPresent.store (false);
    stopMarking();
    if (locked)
        engineMutex.unlock();
}

bool AudioEngine::prepareStages (juce::AudioIODevice& device)
{
    const auto rate = device.getCurrentSampleRate();
    const auto buffer = device.getCurrentBufferSizeSamples();

    microphone.prepare (rate);
    tonePhase = 0; // the test tone starts over with the stages it feeds, so a start renders alike every time
    vocalFade.reset (rate);
    try
    {
        vocalProcessor.prepare (rate);
    }
    catch (...)
    {
        return false;
    }
    vstHost.setVoiceHold (true);
    if (! vstHost.prepareToPlay (rate, buffer))
        return false;
    try
    {
        if (! mediaPath.prepare (rate))
            return false;
    }
    catch (...)
    {
        return false;
    }

    headphoneProtection.prepare (rate);
    statistics.reset (rate);
    stageTimer.reset (rate);
    vstHost.resetProfiler (rate);
    for (auto& meter : rmsMeters)
        meter.prepare (rate);
    for (int k = 0; k < (int)peakMeters.size(); ++k)
        peakMeters[(size_t)k].reset (k == headphoneOutputPeak && headphoneOutputMono);
    streamMixer.prepare (rate);
    streamMixer.getLimiter().prepare (rate);
    streamVoiceLine.prepare (rate);
    recorderTap.setSampleRate ((int)rate);
    callFeedTap.setSampleRate ((int)rate);
    alignment.setDeviceLatencySamples (validDeviceLatency (device.getInputLatencyInSamples(), device.getOutputLatencyInSamples(), rate));
    alignment.resetDelays();
    streamVoiceLineGain = 1.0f;
    callFeedGain = 0.0f;
    for (auto& gate : laneGates)
        openGate (gate);
    for (auto& lane : returns)
        lane.prepare (rate);
    prepareCaptureLanes (rate);
    sampleRate.store ((std::uint32_t)rate);
    return true;
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    closeGate (callbackGate);
    lockCallbackCodeOnce();
    streamMixer.setListenToStream (false);
    outputsPresent.store (false);
    const auto G = preparationCounter.fetch_add (1) + 1;

    RVL_ASSERT_NOT_AUDIO_THREAD();
    if (! engineMutex.try_lock())
    {
        refusePreparation (false);
        return;
    }
    if (! isGateDrained (callbackGate.load()) || device == nullptr)
    {
        refusePreparation (true);
        return;
    }
    const auto rate = device->getCurrentSampleRate();
    if (! std::isfinite (rate) || rate < minimumDeviceRate || rate > maximumDeviceRate)
    {
        refusePreparation (true);
        return;
    }

    getStatusWord().fetch_or (statusSafetyHold);
    if (! prepareStages (*device))
    {
        refusePreparation (true);
        return;
    }

    if (deviceOpening.exchange (false))
    {
        preparedCounter.store (G);
        stopped.store (false);
    }
    else
    {
        stopMarking();
        mediaPath.halt();
    }
    engineMutex.unlock();
}
} // namespace rvl
