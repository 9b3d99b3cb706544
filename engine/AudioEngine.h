#pragma once

#include "dsp/VocalProcessor.h"
#include "engine/AlignmentDelayLine.h"
#include "engine/AudioConfigurationCapabilities.h"
#include "engine/AudioConfigurationHost.h"
#include "engine/DeviceLayer.h"
#include "engine/EngineMediaPath.h"
#include "engine/EngineStatusWord.h"
#include "engine/FrameTap.h"
#include "engine/GateWord.h"
#include "engine/HeadphoneProtection.h"
#include "engine/MicrophoneStage.h"
#include "engine/PeakMeter.h"
#include "engine/PerformanceHistogram.h"
#include "engine/ReturnLane.h"
#include "engine/RmsMeter.h"
#include "engine/StageTimer.h"
#include "engine/StreamAlignment.h"
#include "engine/StreamMixer.h"
#include "engine/StreamTapRing.h"
#include "engine/VocalFade.h"
#include "plugins/VstHost.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace rvl
{
class ObsAudioPublisher;
class AudioEngine;
bool attachPresetUiDevice (AudioEngine& engine);

/** The program's one audio callback and everything it touches: the device manager, the
    microphone stage, the vocal processor with the Voice chain, the Stream mixer and
    limiter, headphone protection, the taps towards the OBS publisher, the recorder and the
    call feed, the meters and statistics, the status word and the gates. Every buffer is
    allocated at construction. Lifecycle operations take the engine mutex; the callback
    never locks, allocates or waits.

    Not yet here: captured applications have no sources in this engine, and the media
    engine has no library to play; their lanes, sends and media outputs stay silent. */
class AudioEngine final : public juce::AudioIODeviceCallback
{
public:
    static constexpr int chunkFrames = 256;

    /** [message thread] No device is opened. deviceTypes replaces the platform's backends
        (tests). */
    AudioEngine (bool obsPublisher, bool syntheticMicrophone, std::string nameSuffix, const juce::String& vstSettingsFolder,
                 bool captureThreads, DeviceTypeFactory deviceTypes = {});
    ~AudioEngine() override;

    // Device callback ------------------------------------------------------------------
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;

    // Status word and go-live ----------------------------------------------------------
    /** 0 live, 1 muted by the user, 2 held. [any thread] */
    int getMicrophoneState() const noexcept;
    bool getLiveReadiness() const noexcept;
    bool isDeviceReady (std::uint64_t word) const noexcept;
    bool isVocalPathReady() const noexcept;
    bool tryGoLive (const VocalModeRevision* expected);
    /** The user's unmute. [message thread] */
    bool goLive() { return tryGoLive (nullptr); }
    /** The configuration worker's go-live after a device change. */
    bool goLiveChecked (const VocalModeRevision& expected) { return tryGoLive (&expected); }
    VocalModeRevision getVocalModeAndRevision() const noexcept;
    /** Stops audio under the engine mutex. [message thread or configuration worker] */
    void stopAudio();
    /** The user mutes (Mic toggle). [any thread] */
    void setUserMuted() noexcept { setStatusUserMuted (getStatusWord()); }
    /** The hold used by a posted device request: new epoch, Stream tap stopped, no mutex. [any thread] */
    void holdForReconfiguration() noexcept;

    // Devices --------------------------------------------------------------------------
    ExplicitDeviceType* getDeviceType (int backend);
    void refreshDeviceLists();
    juce::StringArray getDeviceNames (int backend, bool wantInputs);
    AudioConfigurationRequest getDefaultRequest (int backend);
    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest& request);
    std::string applyConfiguration (const AudioConfigurationRequest& request, bool start, std::function<bool()> stillCurrent);
    std::string applyWithFallback (const AudioConfigurationRequest& request, bool allowFallback, std::function<bool()> stillCurrent);
    std::string openDevice (const AudioConfigurationRequest& request, std::function<bool()> stillCurrent);
    std::string configureByNames (const juce::String& input, const juce::String& output);
    void checkDeviceConnection();
    bool showDriverPanel();

    // Small setters --------------------------------------------------------------------
    void setSyntheticToneLevel (float level) noexcept;
    float getSyntheticToneLevel() const noexcept { return toneAmplitude.load(); }
    void setCallFeedFullMix (bool fullMix) noexcept { callFeedFullMix.store (fullMix ? 1 : 0); }

    // Reading --------------------------------------------------------------------------
    EngineStatusWord& getStatusWord() noexcept { return microphone.getStatusWord(); }
    std::uint64_t getStatus() const noexcept { return const_cast<MicrophoneStage&> (microphone).getStatusWord().load(); }
    juce::String getStatusText() const;
    juce::String getLastDeviceError() const;
    AudioConfigurationRequest getCurrentRequest() const;
    AudioConfigurationRequest getLastWorkingRequest() const;
    bool isDeviceOpen() const noexcept { return deviceOpen.load(); }
    bool isStopped() const noexcept { return stopped.load(); }
    std::uint32_t getCallbackGate() const noexcept { return callbackGate.load(); }
    std::uint32_t getVocalGate() const noexcept { return const_cast<VocalFade&> (vocalFade).getGate().load(); }
    std::uint32_t getLaneGate (int lane) const noexcept { return laneGates[(size_t)(lane & 3)].load(); }
    std::uint32_t getSampleRate() const noexcept { return sampleRate.load(); }
    const juce::StringArray& getInputDeviceNames() const noexcept { return inputDeviceNames; }
    const juce::StringArray& getOutputDeviceNames() const noexcept { return outputDeviceNames; }
    int getObsStatus() const noexcept;
    /** The "performance" figures the configuration host reports; reads the open device, so
        only the configuration worker (which opens and closes it) may call it. */
    juce::var getPerformanceReport() const;

    MicrophoneStage& getMicrophone() noexcept { return microphone; }
    VocalProcessor& getVocalProcessor() noexcept { return vocalProcessor; }
    VstHost& getVstHost() noexcept { return vstHost; }
    StreamMixer& getStreamMixer() noexcept { return streamMixer; }
    HeadphoneProtection& getHeadphoneProtection() noexcept { return headphoneProtection; }
    StreamTapRing& getStreamTap() noexcept { return streamTap; }
    RecorderTap& getRecorderTap() noexcept { return recorderTap; }
    CallFeedTap& getCallFeedTap() noexcept { return callFeedTap; }
    StreamAlignment& getStreamAlignment() noexcept { return alignment; }
    ReturnLane& getReturnLane (int index) noexcept { return returns[(size_t)(index & 3)]; }
    MediaEngine& getMediaEngine() noexcept { return mediaPath.getMediaEngine(); }
    PerformanceHistogram& getCallbackStatistics() noexcept { return statistics; }
    StageTimer& getStageTimer() noexcept { return stageTimer; }
    SharedDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    enum MeterIndex
    {
        inputMeter = 0,
        capturedMusicMeter,
        headphonesMeter,
        streamMeter
    };
    enum PeakIndex
    {
        headphoneVoicePeak = 0,
        headphoneMusicPeak,
        streamMusicPeak,
        streamVoicePeak,
        streamOutputPeak,
        headphoneOutputPeak
    };
    RmsMeter& getRmsMeter (int index) noexcept { return rmsMeters[(size_t)(index & 3)]; }
    PeakMeter& getPeakMeter (int index) noexcept { return peakMeters[(size_t)juce::jlimit (0, 5, index)]; }

    /** The vocal gate and fade words of live vocal switches. */
    VocalFade& getVocalFade() noexcept { return vocalFade; }

    /** The Voice-chain fault callback handed to the plug-in host. [audio thread] */
    static void onVoiceEffectFault (std::uint64_t context) noexcept;

    AudioEngine (const AudioEngine&) = delete;
    AudioEngine& operator= (const AudioEngine&) = delete;

private:
    friend bool attachPresetUiDevice (AudioEngine&);
    friend class EngineTestAccess;

    void stopMarking() noexcept;
    void refusePreparation (bool locked) noexcept;
    bool prepareStages (juce::AudioIODevice& device);
    void runVocalStep (int n, bool held) noexcept;
    void processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int offset, int n, StageMarks* marks) noexcept;
    static void clearOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept;

    juce::StringArray inputDeviceNames, outputDeviceNames;
    MicrophoneStage microphone;
    VocalProcessor vocalProcessor;
    VstHost vstHost;
    std::array<ReturnLane, 4> returns;
    EngineMediaPath mediaPath;
    StreamMixer streamMixer;
    HeadphoneProtection headphoneProtection;
    StreamTapRing streamTap;
    RecorderTap recorderTap;
    CallFeedTap callFeedTap;
    std::atomic<std::uint8_t> callFeedFullMix { 0 };
    std::array<RmsMeter, 4> rmsMeters;
    std::array<PeakMeter, 6> peakMeters;
    bool headphoneOutputMono = false;
    std::atomic<std::uint32_t> sampleRate { 48000 };
    PerformanceHistogram statistics;
    StageTimer stageTimer;
    mutable std::recursive_mutex engineMutex;
    GateWord callbackGate { gateClosedBit };

    VocalFade vocalFade;

    std::atomic<std::uint64_t> preparationCounter { 0 };
    std::atomic<std::uint64_t> preparedCounter { 0 }, preparedEpoch { 0 };
    AudioConfigurationRequest currentRequest, lastWorkingRequest;
    bool hasLastWorkingRequest = false;
    bool timerPeriodActive = false;
    SharedDeviceManager deviceManager;

    std::array<float, chunkFrames> processedMic {}, toneBuffer {}, levelRamp {};
    std::array<float, 2 * chunkFrames> headphoneVoice {}, streamVoice {}, monitorBus {};
    std::array<float, chunkFrames> streamBusLeft {}, streamBusRight {}, selectorBuffer {}, masterBuffer {};
    AlignmentDelayLine streamVoiceLine;
    StreamAlignment alignment;
    float streamVoiceLineGain = 1.0f;
    float callFeedGain = 0.0f;
    float callFeedStep = 50.0f / 48000.0f;
    std::array<bool, 4> returnActive {};
    bool anyReturnActive = false;
    bool synthetic;
    bool captureThreads;
    std::uint64_t tonePhase = 0;
    std::atomic<float> toneAmplitude { 0.01f };
    std::array<GateWord, 4> laneGates { gateClosedBit, gateClosedBit, gateClosedBit, gateClosedBit };

    std::atomic<bool> outputsPresent { false }, stopped { true }, deviceOpening { false }, deviceOpen { false };
    juce::String inputDisplayName, outputDisplayName;
    juce::String statusText { "Select your microphone and headphones." };
    juce::String lastDeviceError;
    mutable std::mutex textMutex; // status texts are read by the message thread while the worker writes them
    std::unique_ptr<ObsAudioPublisher> obsPublisher;
};
} // namespace rvl
