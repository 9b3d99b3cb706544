#pragma once

#include "selfcheck/FixtureAudioDevice.h"

namespace rvl
{
class AudioEngine;

/** The offline fixture device of the self-test suites: "Preset UI offline fixture", 48000 Hz,
    256 samples, with the latencies a suite sets. */
class PresetUiDevice final : public FixtureAudioDevice
{
public:
    PresetUiDevice();

    /** Latencies the device reports; a suite may set them around one attach and must
        set them back to 0. */
    static int inputLatencySamples;
    static int outputLatencySamples;

    int getOutputLatencyInSamples() override { return outputLatencySamples; }
    int getInputLatencyInSamples() override { return inputLatencySamples; }
};

/** Installs the fixture into a stopped engine: prepares every stage for 48000 Hz and 256
    samples on the calling thread and leaves the engine running, held by the safety hold,
    with its Stream tap ready, the Voice chain held and the host serviced once. False when
    preparation was refused or the status word changed meanwhile (the engine then stays
    stopped). [message thread] */
bool attachPresetUiDevice (AudioEngine& engine);

/** Renders one block of 256 samples into left and right (256 floats each) by calling the
    engine's callback on the calling thread, with one null input channel. */
void renderFixtureBlock (AudioEngine& engine, float* left, float* right);
} // namespace rvl
