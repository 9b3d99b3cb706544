#include "engine/AudioEngine.h"
#include "dsp/ThreadRole.h"

#include "dsp/ThreadPromotion.h"
#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxParameters.h"
#include "engine/CaptureLanes.h"
#include "engine/ObsPublisher.h"
#include "engine/VocalSwitchCoordinator.h"
#include "platform/MessageThreadWait.h"
#include "platform/ThreadName.h"

#include <sys/syscall.h>
#include <unistd.h>

/*  Implementation notes
    Construction ends with the status word at 0x13 (epoch 1, safety hold, stopped), the
    callback and vocal gates closed and the four lane gates open. The audio thread reads
    the status word, the gates and the level words only; every lifecycle change goes
    through the engine mutex, which the audio thread never touches. The status texts are
    juce::Strings written by the worker and read by the message thread, so they sit
    behind a small mutex of their own that neither the callback nor the device thread
    takes. */

namespace rvl
{
namespace
{
/** A driver's own audio thread (JACK's, made on the thread that opened its client) would
    carry the name of whichever thread made it; named at its first callback, it shows whose
    time it is. A process's main thread keeps its name. */
ThreadPromotion promoteAndNameAudioThread (int role) noexcept
{
    if (role == threadRoleCallback && (pid_t)::syscall (SYS_gettid) != ::getpid())
        platform::nameCurrentThread ("rvl-audio");
    return promoteAudioThread (role);
}
} // namespace

AudioEngine::AudioEngine (bool withObsPublisher, bool syntheticMicrophone, std::string nameSuffix,
                          const juce::String& vstSettingsFolder, bool withCaptureThreads, DeviceTypeFactory deviceTypes,
                          platform::ApplicationCaptureFactory captureFactory)
    : vstHost (vstSettingsFolder)
    , deviceManager (std::move (deviceTypes))
    , synthetic (syntheticMicrophone)
    , captureThreads (withCaptureThreads)
{
    createCaptureLanes (std::move (captureFactory));
    markStatusStopped (getStatusWord());

    setThreadPromotionHook (&promoteAndNameAudioThread);
    vstHost.setFaultCallback (&AudioEngine::onVoiceEffectFault, (std::uint64_t) reinterpret_cast<std::uintptr_t> (this));
    for (auto& gate : laneGates)
        openGate (gate);

    if (synthetic)
    {
        publishVoiceFx (vocalProcessor.controls.published, makeDefaultVoiceFx());
        vocalProcessor.controls.vocalDetailSettings.store (0x22081961861832ull);
        VocalSettings settings;
        settings.tone = 50;
        settings.compression = 0;
        settings.reverbSendA = 0;
        settings.echoLevel = 0;
        settings.reverbSendB = 0;
        settings.voicePreset = 0;
        settings.effectsOn = false;
        settings.reverbSendsLinked = true;
        settings.stageMask = 0;
        settings.noiseFloorDb = -54;
        settings.echoTimeMs = 180;
        settings.echoFeedbackStep = 2;
        vocalProcessor.controls.vocalSettings.store (encodeVocalSettings (settings));
    }

    deviceManager.addAudioCallback (this);
    refreshDeviceLists();

    if (withObsPublisher)
        obsPublisher = std::make_unique<ObsAudioPublisher> (streamTap, &sampleRate, std::move (nameSuffix));

    vocalSwitch = std::make_unique<VocalSwitchCoordinator> (*this);
}

AudioEngine::~AudioEngine()
{
    stopAudio();
    obsPublisher.reset();
    deviceManager.removeAudioCallback (this);
    vocalSwitch.reset();
}

void AudioEngine::onVoiceEffectFault (std::uint64_t context) noexcept
{
    auto* engine = reinterpret_cast<AudioEngine*> ((std::uintptr_t)context);
    if (engine == nullptr)
        return;
    if (engine->vocalProcessor.getModeStatus().mode != (std::int32_t)VocalMode::builtIn)
        setStatusFault (engine->getStatusWord());
}

int AudioEngine::getMicrophoneState() const noexcept
{
    const auto word = getStatus();
    if (! deviceOpen.load() || stopped.load() || isGateClosed (callbackGate.load()) || (word & statusStopped) != 0
        || vocalFade.getFaultWord() != 0 || (word & statusFault) != 0)
        return 2;
    if ((word & statusUserMuted) != 0)
        return 1;
    return (word & statusSafetyHold) != 0 ? 2 : 0;
}

bool AudioEngine::isDeviceReady (std::uint64_t word) const noexcept
{
    return deviceOpen.load() && ! stopped.load() && ! isGateClosed (callbackGate.load()) && (word & statusStopped) == 0
           && statusEpochOf (word) == preparedEpoch.load() && preparationCounter.load() == preparedCounter.load();
}

bool AudioEngine::isVocalPathReady() const noexcept
{
    if (vocalFade.getFaultWord() != 0 || isGateClosed (const_cast<VocalFade&> (vocalFade).getGate().load()))
        return false;
    if (vocalSwitch != nullptr && vocalSwitch->isBusy())
        return false;
    if (vocalProcessor.getModeStatus().mode == (std::int32_t)VocalMode::builtIn)
        return true;
    if (vstHost.hasFaultedVocalEffect())
        return false;
    // After a hold the Voice plug-ins stay silent until they have been reset and prepared.
    return vstHost.getPreparedEpoch() == vstHost.getHoldEpoch();
}

bool AudioEngine::getLiveReadiness() const noexcept { return isDeviceReady (getStatus()) && isVocalPathReady(); }

VocalModeRevision AudioEngine::getVocalModeAndRevision() const noexcept
{
    return { vocalProcessor.getModeStatus().generation, vstHost.getGeneration() };
}

namespace
{
/** Every effect that is not bypassed has an instance and has not failed. [chain mutex held] */
bool chainIsComplete (VstHost& host, int chain)
{
    for (const auto& node : host.getChainNodes (chain))
        if (const auto effect = host.describeEffect (*node); ! effect.bypassed && (! effect.loaded || effect.faulted))
            return false;
    return true;
}
} // namespace

bool AudioEngine::tryGoLive (const VocalModeRevision* expected)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    // Held to the end, so that no chain change begins between the checks and the swap;
    // released before the engine mutex.
    std::unique_lock<std::mutex> chainLock (vstHost.getChainMutex(), std::try_to_lock);
    if (! chainLock.owns_lock())
        return false;

    auto& word = getStatusWord();
    const auto s = word.load();
    if (! isDeviceReady (s) || ! isVocalPathReady() || vstHost.isPaused())
        return false;

    const auto mode = vocalProcessor.getModeStatus();
    if (mode.mode != (std::int32_t)VocalMode::builtIn && ! mode.flag && ! chainIsComplete (vstHost, 0))
        return false;

    if (expected != nullptr)
    {
        if (expected->modeGeneration != mode.generation || expected->hostGeneration != vstHost.getGeneration())
            return false;
        if (! chainIsComplete (vstHost, 1))
            return false;
    }

    const std::uint64_t mask = expected != nullptr ? 0xE : 0x2;
    if (! isDeviceReady (s) || (s & mask) != 0)
        return false;

    return clearStatusHolds (word, s);
}

void AudioEngine::stopMarking() noexcept
{
    markStatusStopped (getStatusWord());
    stopped.store (true);
}

void AudioEngine::stopAudio()
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    closeGate (callbackGate);
    preparationCounter.fetch_add (1);
    mediaPath.halt();

    invalidateCaptureLanes();
    setCaptureTargets (false);
    streamMixer.setListenToStream (false);
    outputsPresent.store (false);
    streamTap.markStopped();

    deviceOpening.store (false);
    stopMarking();

    deviceManager.closeAudioDevice();
    timerPeriodActive = false; // the 1 ms timer has no meaning here; the flag is only recorded

    deviceOpen.exchange (false);
    std::lock_guard<std::mutex> textLock (textMutex);
    statusText = "Audio stopped. Your microphone is muted.";
}

void AudioEngine::audioDeviceStopped()
{
    closeGate (callbackGate);
    preparationCounter.fetch_add (1);
    mediaPath.halt();
    invalidateCaptureLanes();
    streamTap.markStopped();
    streamMixer.setListenToStream (false);
    outputsPresent.store (false);
    stopMarking();
}

void AudioEngine::audioDeviceError (const juce::String&)
{
    audioDeviceStopped();
    // The live context and the reports show a device that failed, not one stopped on purpose;
    // the hold goes with the other bits when a new open goes live.
    setStatusFault (getStatusWord());
}

void AudioEngine::holdForReconfiguration() noexcept
{
    markStatusStopped (getStatusWord());
    streamTap.markStopped();
    streamMixer.setListenToStream (false);
}

void AudioEngine::setSyntheticToneLevel (float level) noexcept
{
    if (! synthetic || ! std::isfinite (level))
        return;
    toneAmplitude.exchange (juce::jlimit (0.0f, 4.0f, level));
}

juce::String AudioEngine::getStatusText() const
{
    std::lock_guard<std::mutex> lock (textMutex);
    return statusText;
}

juce::String AudioEngine::getLastDeviceError() const
{
    std::lock_guard<std::mutex> lock (textMutex);
    return lastDeviceError;
}

AudioConfigurationRequest AudioEngine::getCurrentRequest() const
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    return currentRequest;
}

AudioConfigurationRequest AudioEngine::getLastWorkingRequest() const
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    return lastWorkingRequest;
}

int AudioEngine::getObsStatus() const noexcept { return obsPublisher != nullptr ? obsPublisher->getStatus() : 0; }
} // namespace rvl
