/*
 * Prepares an engine from a device that needs no hardware and runs its audio callback by hand on
 * the calling thread.
 */
#include "selfcheck/PresetUiDevice.h"

#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"

namespace rvl
{
int PresetUiDevice::inputLatencySamples = 0;
int PresetUiDevice::outputLatencySamples = 0;

PresetUiDevice::PresetUiDevice()
    : FixtureAudioDevice ("Preset UI offline fixture", 48000.0)
{
}

bool attachPresetUiDevice (AudioEngine& engine)
{
    // The latencies come from static members, so a suite has to set them before this call for the
    // attach to see them.
    PresetUiDevice device;
    EngineFixtureAccess::AttachOptions options;
    options.tellCaptureSources = true;
    return EngineFixtureAccess::attach (engine, device, options);
}

void renderFixtureBlock (AudioEngine& engine, float* left, float* right)
{
    const float* inputs[1] = { nullptr };
    float* outputs[2] = { left, right };
    engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, juce::AudioIODeviceCallbackContext {});
}
} // namespace rvl
