/*
 * Builds engines that touch no real sound system and drives them by hand. A suite makes an engine,
 * attaches a fixture device to bring it into the running state, and then renders blocks by calling
 * the audio callback on its own thread. Access to the engine's internals goes through
 * EngineFixtureAccess, so the functions here stay thin and hold no state.
 */
#include "selfcheck/OfflineDevice.h"

#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "plugins/VstHostNode.h"

namespace rvl
{
std::unique_ptr<AudioEngine> makeSuiteEngine (bool syntheticMicrophone, const juce::File& vstFolder, bool captureThreads)
{
    const DeviceTypeFactory noDeviceTypes = [] (int)
    {
        // An empty pointer for any index, so the engine gets no device type to open.
        return std::unique_ptr<juce::AudioIODeviceType>();
    };
    // No application capture either: it would connect to whatever sound server runs. The
    // suites feed their captured music into the lanes themselves.
    const platform::ApplicationCaptureFactory noCapture = [] (platform::ApplicationCaptureSink&, bool)
    {
        return std::unique_ptr<platform::ApplicationCapture>();
    };
    return std::make_unique<AudioEngine> (false, syntheticMicrophone, std::string {}, vstFolder.getFullPathName(), captureThreads,
                                          noDeviceTypes, noCapture);
}

OfflineDevice::OfflineDevice (double sampleRate)
    : FixtureAudioDevice ("Offline fixture", sampleRate)
{
}

bool attachOfflineDevice (AudioEngine& engine, double sampleRate, bool clearSafetyHold)
{
    // The device is local and gone when this returns, so nothing may rely on it after the attach.
    OfflineDevice device (sampleRate);
    return attachOfflineDevice (engine, device, clearSafetyHold);
}

bool attachOfflineDevice (AudioEngine& engine, juce::AudioIODevice& device, bool clearSafetyHold)
{
    EngineFixtureAccess::AttachOptions options;
    options.clearSafetyHold = clearSafetyHold;
    // Set for every suite device, so both overloads treat the hold bits alike.
    options.voiceHoldFromStatus = true;
    return EngineFixtureAccess::attach (engine, device, options);
}

bool setCaptureLaneCapturing (AudioEngine& engine, int lane, bool capturing)
{
    return EngineFixtureAccess::exchangeLaneCapturing (engine, lane, capturing);
}

float lastStreamVoiceSample (const AudioEngine& engine) { return EngineFixtureAccess::streamVoiceLeft (engine, AudioEngine::chunkFrames - 1); }

void renderOfflineBlock (AudioEngine& engine, const float* input, float* left, float* right, int numSamples)
{
    const float* inputs[1] = { input };
    float* outputs[2] = { left, right };
    // Runs synchronously, so the outputs are filled on return. The stream tap is not emptied here.
    engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, numSamples, juce::AudioIODeviceCallbackContext {});
}

std::uint64_t chainProcessCallCount (VstHost& host, int chain)
{
    // Checked before the host is asked, so a wrong number never reaches getChainNodes.
    if (chain < 0 || chain >= numVstChains)
        return 0;
    std::uint64_t calls = 0;
    for (const auto& node : host.getChainNodes (chain))
        calls += node->processCount.load();
    return calls;
}
} // namespace rvl
