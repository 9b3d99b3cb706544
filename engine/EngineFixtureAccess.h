#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

#include <mutex>

namespace rvl
{
class AudioEngine;

/** The one way the self-test fixture devices reach the engine's start state: a device start
    stood in for by the calling thread, with nothing opened through the device manager and
    no audio thread. Only the fixture devices use it. */
class EngineFixtureAccess
{
public:
    struct AttachOptions
    {
        bool clearSafetyHold = false; // then the microphone is live unless the user muted it
        bool voiceHoldFromStatus = false; // hold the Voice chain only while a hold bit is set
        bool tellCaptureSources = false; // tell the capture lanes that audio runs
    };

    /** Prepares a stopped engine for the device through its own audioDeviceAboutToStart and,
        when the status word is then as it was but for the user's mute, leaves it running
        with the safety hold set, its callback gate open and its Stream tap active. False
        when the preparation was refused or failed, or the word changed meanwhile (the
        engine is then prepared but stopped). [the thread that owns the engine's lifecycle] */
    static bool attach (AudioEngine& engine, juce::AudioIODevice& device, const AttachOptions& options);

    /** Tries to take the engine's lifecycle mutex as a lifecycle operation of another thread
        would; the lock owns it only when it was free. [any thread but the audio thread] */
    static std::unique_lock<std::recursive_mutex> tryHoldLifecycle (AudioEngine& engine);

    /** Counts the calling thread into the engine's callback gate as a callback does on entry;
        false (and nothing counted) while the gate is closed. Each true is answered by one
        leaveCallbackGate. [any thread] */
    static bool enterCallbackGate (AudioEngine& engine) noexcept;
    static void leaveCallbackGate (AudioEngine& engine) noexcept;

    /** The same for capture lane 0..3's gate, which a lane selection closes and drains
        before it changes the lane: a pass held here makes the selection give up. [any thread] */
    static bool enterLaneGate (AudioEngine& engine, int lane) noexcept;
    static void leaveLaneGate (AudioEngine& engine, int lane) noexcept;

    /** Whether the engine stands prepared by a device start it asked for: true from such a
        preparation until the next stop, refused or failed preparation or a start the engine
        did not arm; false before its first start. [any thread] */
    static bool isPreparedForDevice (const AudioEngine& engine) noexcept;

    /** Sets the capturing flag of capture lane 0..3 as a running capture stream does, without
        starting a new stream generation, so that the engine takes the lane's ring as captured
        audio; the caller is then the ring's producer. The flag as it was; false for a lane
        without a source. [any thread] */
    static bool exchangeLaneCapturing (AudioEngine& engine, int lane, bool capturing);

    /** The left sample of frame 0..255 of the Stream voice the last chunk left: the vocal
        processor's second output before the Stream voice level. [the thread that renders] */
    static float streamVoiceLeft (const AudioEngine& engine, int frame);

    /** The Stream voice and the headphone voice of the last chunk the callback rendered,
        each 256 interleaved stereo frames (512 floats), as the mix read them. [the thread
        that renders, between callbacks] */
    static void copyVoiceBlocks (const AudioEngine& engine, float* streamVoice, float* headphoneVoice);

    /** The process calls of the Stream chain's first effect, read inside the engine's
        callback gate and the host's render gate as a callback reads the chain, so that a
        chain change never runs under it; false (calls untouched) while either is closed,
        the chain is paused for a change, or it holds no effect. [the thread that renders] */
    static bool readFirstStreamEffectCalls (AudioEngine& engine, std::uint64_t& calls) noexcept;

    /** A format the engine's plug-in host asks before its own for the descriptions it claims
        (same format name, and fileMightContainThisPluginType), and owns from then on: a
        suite's in-process fixture effects come through the host's own instantiation.
        [message thread, before the format's effects are added] */
    static void addPluginFormat (AudioEngine& engine, std::unique_ptr<juce::AudioPluginFormat> format);

    /** Faults the first Voice effect as its render would when the plug-in threw: its flag
        set by an exchange, then the host's fault report. A held Voice chain renders nothing,
        so without the report a suite's planted flag would go unnoticed while the microphone
        stays held. False when the chain holds no effect. [message thread, chains not changing] */
    static bool faultFirstVoiceEffect (AudioEngine& engine) noexcept;
};
} // namespace rvl
