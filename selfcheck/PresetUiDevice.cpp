#include "selfcheck/PresetUiDevice.h"

#include "engine/AudioEngine.h"

namespace rvl
{
int PresetUiDevice::inputLatencySamples = 0;
int PresetUiDevice::outputLatencySamples = 0;

PresetUiDevice::PresetUiDevice()
    : juce::AudioIODevice ("Preset UI offline fixture", "Fixture")
{
}

bool attachPresetUiDevice (AudioEngine& engine)
{
    auto& word = engine.getStatusWord();
    const auto snapshot = word.load();
    PresetUiDevice device;

    engine.deviceOpening.exchange (true);
    engine.audioDeviceAboutToStart (&device);
    if (engine.stopped.load())
        return false;

    for (auto current = word.load();;)
    {
        if ((current & ~statusUserMuted) != (snapshot & ~statusUserMuted))
            return false;
        if (word.compare_exchange_strong (current, (current & ~statusStopped) | statusSafetyHold))
            break;
    }

    // Recorded as a real open records it, so that a later go-live accepts this start.
    engine.preparedEpoch.exchange (statusEpochOf (snapshot));
    engine.deviceOpen.exchange (true);
    openGate (engine.callbackGate);

    auto& tap = engine.streamTap;
    tap.attach();
    tap.activate (tap.getState() & ~std::uint64_t { 1 });
    tap.resync();

    engine.vstHost.setVoiceHold (true);
    engine.setCaptureTargets (true);
    return true;
}

void renderFixtureBlock (AudioEngine& engine, float* left, float* right)
{
    const float* inputs[1] = { nullptr };
    float* outputs[2] = { left, right };
    engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, juce::AudioIODeviceCallbackContext {});
}
} // namespace rvl
