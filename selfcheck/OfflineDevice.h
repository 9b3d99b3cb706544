#pragma once

#include "selfcheck/FixtureAudioDevice.h"

#include <cstdint>
#include <memory>

namespace rvl
{
class AudioEngine;
class VstHost;

/** An engine for a suite: no OBS publisher, an empty name suffix, its plug-in settings in
    vstFolder, no device type and no application capture at all, so it never scans, opens or
    connects to a sound system; audio comes only from a fixture device and what the suite
    feeds into its lanes. [message thread] */
std::unique_ptr<AudioEngine> makeSuiteEngine (bool syntheticMicrophone, const juce::File& vstFolder, bool captureThreads);

/** The fixture device of the exclusive-voice and live-voice suites: "Offline fixture" at the
    rate it is made with, 256 samples, no latency. */
class OfflineDevice final : public FixtureAudioDevice
{
public:
    explicit OfflineDevice (double sampleRate);
};

/** Puts a stopped engine into the running state on an OfflineDevice of that rate through the
    engine's own preparation, opening nothing. With clearSafetyHold the microphone is then
    live (unless the user muted it or a stop came in between); the Voice chain is held while
    any hold bit is set. False when the preparation was refused or failed, or the status
    word changed in any bit but the user's mute meanwhile (the engine is then prepared but
    stopped). [the thread that owns the engine's lifecycle] */
bool attachOfflineDevice (AudioEngine& engine, double sampleRate, bool clearSafetyHold);

/** The same steps on a fixture device of a suite's own (one that answers as OfflineDevice
    does under another name). */
bool attachOfflineDevice (AudioEngine& engine, juce::AudioIODevice& device, bool clearSafetyHold);

/** Marks capture lane 0..3 as capturing (or not) without a new capture stream, so that the
    engine takes what the suite pushes into the lane's ring as the captured application; the
    suite is then the ring's only producer. The flag as it was. [any thread] */
bool setCaptureLaneCapturing (AudioEngine& engine, int lane, bool capturing);

/** The left sample of the last frame of the Stream voice the last block left (the vocal
    processor's second output, before the Stream voice level). [the thread that renders] */
float lastStreamVoiceSample (const AudioEngine& engine);

/** Renders one block of numSamples (1 and up; the engine splits it into chunks of at most
    256) by calling the engine's callback on the calling thread with input as the microphone
    channel; left and right receive the headphone mix. */
void renderOfflineBlock (AudioEngine& engine, const float* input, float* left, float* right, int numSamples);

/** The processBlock calls of every node of one chain of the host (0 Voice, 1 Stream, 2-5
    Returns, 6-9 application lanes) added up; 0 for another number. [message thread, chains
    not changing] */
std::uint64_t chainProcessCallCount (VstHost& host, int chain);
} // namespace rvl
