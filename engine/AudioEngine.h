#pragma once

#include "dsp/FrameTap.h"
#include "dsp/GateWord.h"
#include "dsp/PeakMeter.h"
#include "dsp/VocalProcessor.h"
#include "engine/AlignmentDelayLine.h"
#include "engine/AudioConfigurationCapabilities.h"
#include "engine/AudioConfigurationHost.h"
#include "engine/CaptureLaneControl.h"
#include "engine/CaptureSource.h"
#include "engine/DeviceLayer.h"
#include "engine/EngineMediaPath.h"
#include "engine/EngineStatusWord.h"
#include "engine/HeadphoneProtection.h"
#include "engine/MicrophoneStage.h"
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
class LaneGateEntry;
struct AppCaptureLane;
struct CaptureLanes;
struct MusicAppSelection;
class VocalProcessingPayload;
class VocalSwitchCoordinator;
struct PreparedProjectDocument;
struct UnifiedVocalPreset;

/** The program's one audio callback and everything it touches: the device manager, the
    microphone stage, the vocal processor with the Voice chain, the Stream mixer and
    limiter, headphone protection, the taps towards the OBS publisher, the recorder and the
    call feed, the meters and statistics, the status word and the gates. Every buffer is
    allocated at construction. Lifecycle operations take the engine mutex; the callback
    never locks, allocates or waits.

    Captured applications come in through four capture lanes, each driven through the
    platform's application capture. Not yet here: the media engine has no library to
    play; its outputs and sends stay silent. */
class AudioEngine final : public juce::AudioIODeviceCallback
{
public:
    static constexpr int chunkFrames = 256;

    /** [message thread] No device is opened. deviceTypes replaces the platform's backends
        (tests). */
    AudioEngine (bool obsPublisher, bool syntheticMicrophone, std::string nameSuffix, const juce::String& vstSettingsFolder,
                 bool captureThreads, DeviceTypeFactory deviceTypes = {},
                 platform::ApplicationCaptureFactory captureFactory = {});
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
    /** What the window shows for each name of the backend's last scan (the names themselves
        where the type gives no descriptions). */
    juce::StringArray getDeviceDescriptions (int backend, bool wantInputs);
    AudioConfigurationRequest getDefaultRequest (int backend);
    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest& request);
    std::string applyConfiguration (const AudioConfigurationRequest& request, bool start, std::function<bool()> stillCurrent);
    std::string applyWithFallback (const AudioConfigurationRequest& request, bool allowFallback, std::function<bool()> stillCurrent);
    std::string openDevice (const AudioConfigurationRequest& request, std::function<bool()> stillCurrent);
    std::string configureByNames (const juce::String& input, const juce::String& output);
    void checkDeviceConnection();
    bool showDriverPanel();

    // Vocal workflow and project restore while stopped ----------------------------------
    /** Runs after every plug-in of a restore is built and before anything is swapped in;
        a failure cancels the restore. */
    using RestoreCommitHook = std::function<juce::Result()>;
    VocalModeStatus getVocalProcessingMode() const noexcept { return vocalProcessor.getModeStatus(); }
    /** Closed device, no device, gate closed and drained, stopped and held. [any thread] */
    bool isStoppedForActivation() const noexcept;
    /** Changes the vocal workflow (and, with a payload, the voice) of a stopped engine.
        payload may be null. [message thread] */
    juce::Result activateVocalWhileStopped (std::uint32_t workflow, const VocalProcessingPayload* payload);
    juce::Result activateVocalPreset (const UnifiedVocalPreset& preset);
    /** Restores a read project into a stopped engine: voice, all ten chains, Returns and
        the active preset, all or nothing. [message thread] */
    juce::Result restoreProject (const PreparedProjectDocument& document, const RestoreCommitHook& hook = {});
    juce::Result captureActiveVocalPayload (VocalProcessingPayload& out);
    juce::Result captureInactiveVocalPayload (VocalProcessingPayload& out);
    /** The bypass flag of the last VST3 payload installed. [any thread] */
    bool isVocalBypassed() const noexcept { return vocalBypass.load(); }

    // Small setters --------------------------------------------------------------------
    void setSyntheticToneLevel (float level) noexcept;
    float getSyntheticToneLevel() const noexcept { return toneAmplitude.load(); }
    void setCallFeedFullMix (bool fullMix) noexcept { callFeedFullMix.store (fullMix ? 1 : 0); }
    bool getCallFeedFullMix() const noexcept { return callFeedFullMix.load() != 0; }

    // Captured-application lanes (AudioEngineLanes.cpp) ---------------------------------
    static constexpr int numCaptureLanes = 4;
    /** Selects the application of lane 0..3 with the lane's gate closed; false leaves the
        lane as it was. Waits for the engine mutex. [message thread] */
    bool setApplicationSource (int lane, const MusicApplication& application, const MusicAppSelection* levels = nullptr);
    bool setMusicApplication (const MusicApplication& application) { return setApplicationSource (0, application); }
    CaptureLaneControl& getLaneControl (int lane) noexcept;
    /** The lane's capture status with usable replaced by the monitoring rule. [any thread] */
    CaptureStatus getLaneRouteState (int lane) const;
    bool isLaneCapturing (int lane) const noexcept;
    bool hasApplicationSource() const noexcept;
    bool isLaneBlocked (int lane) const noexcept;
    /** Whether the captured music may reach the headphones. [any thread] */
    bool getMusicMonitorState() const;
    /** Whether the headphones may switch to the Stream mix. [any thread] */
    bool canListenToStream() const;
    void setListenToStream (bool wanted);
    /** Holds the music: the user hears the application directly. Returns the route word seen before. */
    std::uint64_t setMusicMonitorDirect() noexcept;
    void setMusicMonitorAutomatic() noexcept;
    /** The user's manual Monitor override of an unverified route: music may reach the
        headphones, Listen never. 0 done; 2 the application plays directly; 3 stopped, not
        capturing or no route; 4 the route changed meanwhile. [message thread] */
    int setMusicMonitorOverride() noexcept;
    /** Every lane's route counter moves and no lane counts as heard any more. [any thread] */
    void invalidateCaptureLanes() noexcept;
    /** Tells every lane's source whether audio runs and on which output device. */
    void setCaptureTargets (bool running);
    std::unique_ptr<AppCaptureLane> createLaneSource (CaptureSource& musicSource, bool captureThreads);
    /** The lane's source, null for a lane without one. [message thread] */
    CaptureSource* getLaneSource (int lane) noexcept;
    MusicApplication getLaneApplication (int lane) const;
    /** The four lanes' applications when the engine mutex is free now; false, with nothing
        read, while another thread holds it (a lane or device change, which may be waiting for
        the message thread). [message thread] */
    bool tryCopyLaneApplications (std::array<MusicApplication, numCaptureLanes>& applications) const;
    /** Moves with every selection of any lane's application. [any thread] */
    std::uint64_t getLaneSelectionCount() const noexcept;

    // Explaining itself (EngineStatusSnapshot.cpp) ----------------------------------------
    /** The JSON status snapshot; one key only while a lifecycle operation runs. [any thread] */
    juce::var getStatusSnapshot() const;
    juce::String describeRouting() const;
    juce::String getMusicStatusText() const;

    // Reading --------------------------------------------------------------------------
    EngineStatusWord& getStatusWord() noexcept { return microphone.getStatusWord(); }
    std::uint64_t getStatus() const noexcept { return const_cast<MicrophoneStage&> (microphone).getStatusWord().load(); }
    juce::String getStatusText() const;
    juce::String getLastDeviceError() const;
    AudioConfigurationRequest getCurrentRequest() const;
    AudioConfigurationRequest getLastWorkingRequest() const;
    bool isDeviceOpen() const noexcept { return deviceOpen.load(); }
    /** Whether the microphone is the built-in test tone (smoke runs, UI tests). */
    bool isSyntheticMicrophone() const noexcept { return synthetic; }
    bool isStopped() const noexcept { return stopped.load(); }
    std::uint32_t getCallbackGate() const noexcept { return callbackGate.load(); }
    std::uint32_t getVocalGate() const noexcept { return const_cast<VocalFade&> (vocalFade).getGate().load(); }
    std::uint32_t getLaneGate (int lane) const noexcept { return laneGates[(size_t)(lane & 3)].load(); }
    std::uint32_t getSampleRate() const noexcept { return sampleRate.load(); }
    const juce::StringArray& getInputDeviceNames() const noexcept { return inputDeviceNames; }
    const juce::StringArray& getOutputDeviceNames() const noexcept { return outputDeviceNames; }
    int getObsStatus() const noexcept;
    /** The "performance" object (EnginePerformanceReport.cpp). The device and the current
        request are read only under the engine mutex: without waitForLifecycle a busy mutex
        leaves their keys out; the configuration worker, which may wait, passes true.
        [any thread but the audio thread] */
    juce::var getPerformanceReport (bool waitForLifecycle = false) const;
    /** The Voice chain's reported latency; 0 in Built-in mode and in VST3 mode with the
        bypass flag. [any thread, real-time safe] */
    int getPluginLatencySamples() const noexcept;
    /** How late the voice reaches the headphones. [any thread, real-time safe] */
    int getVocalLatencySamples() const noexcept;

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

    /** The engine's one coordinator of live vocal preset switches. */
    VocalSwitchCoordinator& getVocalSwitchCoordinator() noexcept { return *vocalSwitch; }

    /** The Voice-chain fault callback handed to the plug-in host. [audio thread] */
    static void onVoiceEffectFault (std::uint64_t context) noexcept;

    AudioEngine (const AudioEngine&) = delete;
    AudioEngine& operator= (const AudioEngine&) = delete;

private:
    friend class EngineFixtureAccess;
    friend class EngineTestAccess;
    friend class VocalSwitchCoordinator;

    void stopMarking() noexcept;
    void refusePreparation (bool locked) noexcept;
    bool prepareStages (juce::AudioIODevice& device);
    void runVocalStep (int n, bool held) noexcept;
    void processChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int offset, int n, StageMarks* marks) noexcept;
    static void clearOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept;

    struct LaneSetup
    {
        bool anyApp = false, anyAudible = false, previewAllowed = false, routeChanged = false;
    };
    bool captureAutoAppsAllowed() const noexcept;
    LaneSetup setupCaptureLanes (const LaneGateEntry& gates, bool outputsPresent, int appDelay) noexcept;
    void prepareLaneSends (int numSamples) noexcept;
    void renderCaptureLanes (int n) noexcept;
    /** Gates and sums a chunk of every active lane, lane by lane, into the lanes' interleaved
        Stream and headphone music; with a Return active, fills the four lanes' sends. */
    void mixCaptureBlock (int n) noexcept;
    void publishCaptureLaneMeters() noexcept;
    void finishCaptureLanes() noexcept;
    void prepareCaptureLanes (double rate) noexcept;
    void createCaptureLanes (platform::ApplicationCaptureFactory factory);
    AppCaptureLane& musicLane() const noexcept;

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
    // The open device's output count for the routing text, under engineMutex: asked again
    // only after another preparation, as a JACK device lists the server's ports on every ask.
    mutable const void* routingDevice = nullptr;
    mutable std::uint64_t routingPreparation = 0;
    mutable int routingOutputs = 0;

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
    std::array<float, 2 * chunkFrames> limitedStream {}, protectedPhones {};
    std::array<bool, chunkFrames> phonesOverloaded {};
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
    std::unique_ptr<CaptureLanes> captureLanes;
    std::unique_ptr<ObsAudioPublisher> obsPublisher;
    std::atomic<bool> vocalBypass { false };
    std::unique_ptr<VocalSwitchCoordinator> vocalSwitch;
};
} // namespace rvl
