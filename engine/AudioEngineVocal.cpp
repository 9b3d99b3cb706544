/*
 * Installs a built-in or hosted vocal chain into an engine whose device is closed, and reads vocal
 * settings back into a payload for saving. activateVocalPreset wraps activateVocalWhileStopped,
 * which builds the new state and chain off to the side and installs them only once nothing more
 * can be refused. The two capture methods mirror each other: one reads the bank in use, the other
 * the bank kept in reserve. A busy engine mutex or a pending live switch gives a failed Result
 * instead of a wait.
 */
#include "dsp/ThreadRole.h"
#include "engine/AudioEngine.h"

#include "dsp/PublishedVoiceFx.h"
#include "engine/ProjectRestore.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/VocalCandidate.h"
#include "storage/PayloadCodec.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/VocalPresetFile.h"

#include <memory>

/*  Implementation notes

    Vocal activation while stopped: no device, no callback in flight and the microphone
    held, so the new DSP state and Voice chain are installed directly, without the fade
    handshake of a live switch. Plug-in loading can take seconds, so the status word and
    the callback gate are checked again before anything is installed.
*/

namespace rvl
{
namespace
{
const juce::String lifecycleBusyText ("Audio lifecycle is busy; activation refused");
const juce::String switchPendingText ("Wait for the vocal switch before saving");

BuiltInPayload currentBuiltIn (VocalControls& controls)
{
    BuiltInPayload payload;
    payload.settings = controls.vocalSettings.load();
    payload.details = controls.vocalDetailSettings.load();
    readPublishedVoiceFx (controls.published, payload.fx);
    return payload;
}
} // namespace

// Every condition must hold at once: no device open, opening or still owned by the device manager,
// the gate closed and drained, and the status both held and stopped.
bool AudioEngine::isStoppedForActivation() const noexcept
{
    // Gate and status are each read once, so the tests on either word judge one and the same
    // value.
    const auto gate = callbackGate.load();
    const auto status = getStatus();
    return ! deviceOpen.load() && ! deviceOpening.load()
           && const_cast<SharedDeviceManager&> (deviceManager).getCurrentAudioDevice() == nullptr && isGateClosed (gate)
           && isGateDrained (gate) && isStatusHeld (status) && (status & statusStopped) != 0;
}

// A null payload changes the workflow alone and keeps the current built-in settings. Each refusal
// returns before the install steps at the end, so the running configuration is then unchanged.
juce::Result AudioEngine::activateVocalWhileStopped (std::uint32_t workflow, const VocalProcessingPayload* payload)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    // The mutex is recursive because activateVocalPreset already holds it when it calls here.
    std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return juce::Result::fail (lifecycleBusyText);
    if (vocalSwitch->isBusy())
        return juce::Result::fail ("Live Vocal request pending; use its coordinator");
    if (! isStoppedForActivation())
        return juce::Result::fail ("Vocal activation requires a closed device, drained callbacks and locked microphone safety");
    // The workflow arrives as a raw number, so the range is checked before it is compared with or
    // used as a mode: 0, 1 and 2 pass, 3 is refused.
    if (workflow >= 3)
        return juce::Result::fail ("Invalid vocal workflow");
    // Only the two exclusive modes demand a matching payload kind: builtIn with a VST3 payload
    // fails here, while legacyCombined gets past this test with either kind.
    if (payload != nullptr
        && ((workflow == (std::uint32_t)VocalMode::builtIn && ! payload->isBuiltIn())
            || (workflow == (std::uint32_t)VocalMode::vst3 && ! payload->isVst3())))
        return juce::Result::fail ("Snapshot does not match the requested exclusive workflow");

    // Taken before the slow work; the whole word is compared again before the install.
    const auto status = getStatus();
    if (payload != nullptr)
        if (const auto valid = validateProcessingPayload (*payload); valid.failed())
            return valid;

    // The new block starts from the current built-in settings, so a null or hosted payload carries
    // them over. A built-in payload then overwrites them.
    auto block = std::make_unique<VocalControls>();
    const auto own = currentBuiltIn (vocalProcessor.controls);
    loadVoiceWords (*block, own.settings, own.details, own.fx);
    if (payload != nullptr && payload->isBuiltIn())
        loadVoiceWords (*block, payload->builtIn().settings, payload->builtIn().details, payload->builtIn().fx);
    auto state = vocalProcessor.createState ((double)sampleRate.load(), *block);

    const bool hosted = payload != nullptr && payload->isVst3();
    VocalCandidate candidate;
    // The chain is built into the candidate, so a plug-in that fails to load leaves the current
    // chain in place.
    if (hosted)
        if (const auto built = vstHost.activateVocalPayload (payload->vst3(), candidate); built.failed())
            return built;

    const auto gate = callbackGate.load();
    // Any changed status bit aborts, not just the stopped or held ones. The candidate and the new
    // state are locals and are dropped on return.
    if (getStatus() != status || ! isGateClosed (gate) || ! isGateDrained (gate))
        return juce::Result::fail ("Audio lifecycle changed during preparation; prior graph retained");

    vstHost.setLegacyDefaultsEnabled (workflow == (std::uint32_t)VocalMode::legacyCombined);
    if (hosted)
    {
        vstHost.commitVocalCandidate (candidate);
        // Stored ahead of installState, which is handed the result of isVocalBypassed().
        vocalBypass.store (payload->vst3().bypassed);
        candidate.clear(); // the previous Voice chain, destroyed here on the message thread
    }
    vocalProcessor.installState (state, *block, workflow, isVocalBypassed());
    return juce::Result::ok();
}

// Validates before taking the lock, then activates and records the preset as one operation.
juce::Result AudioEngine::activateVocalPreset (const UnifiedVocalPreset& preset)
{
    if (const auto valid = validateVocalPreset (preset); valid.failed())
        return valid;

    RVL_ASSERT_NOT_AUDIO_THREAD();
    // Held over both the activation and the adoption, so no other holder of the mutex can activate
    // something else between them.
    std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return juce::Result::fail (lifecycleBusyText);

    // The coordinator gets this shared copy, so its record does not depend on the lifetime of the
    // caller's preset.
    const auto copy = std::make_shared<const UnifiedVocalPreset> (preset);
    const auto workflow = (std::uint32_t) (copy->payload.isVst3() ? VocalMode::vst3 : VocalMode::builtIn);
    const auto activated = activateVocalWhileStopped (workflow, &copy->payload);
    // A refused activation leaves the coordinator's record of the active preset as it was.
    if (activated.wasOk())
        vocalSwitch->adoptActivePreset (copy);
    return activated;
}

// Modes other than vst3, legacyCombined included, are captured as built-in settings. A busy switch
// or a failed host capture leaves out untouched; a validation failure is reported after out has
// been replaced.
juce::Result AudioEngine::captureActiveVocalPayload (VocalProcessingPayload& out)
{
    if (vocalSwitch->isBusy())
        return juce::Result::fail (switchPendingText);

    VocalProcessingPayload payload;
    if (vocalProcessor.getModeStatus().mode == (std::int32_t)VocalMode::vst3)
    {
        Vst3Payload hosted;
        if (const auto captured = vstHost.captureVocalPayload (hosted); captured.failed())
            return captured;
        // The bypass flag belongs to the engine, not to the host's captured state, so it is added
        // here.
        hosted.bypassed = isVocalBypassed();
        payload = VocalProcessingPayload (std::move (hosted));
    }
    else
    {
        payload = VocalProcessingPayload (currentBuiltIn (vocalProcessor.controls));
    }
    out = std::move (payload);
    return validateProcessingPayload (out);
}

// The counterpart of captureActiveVocalPayload: in builtIn mode it returns the retained hosted
// chain, otherwise the built-in settings. It holds the engine mutex throughout, so the mode cannot
// be changed by another holder between the test and the capture.
juce::Result AudioEngine::captureInactiveVocalPayload (VocalProcessingPayload& out)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return juce::Result::fail ("Audio lifecycle busy; inactive bank retained");
    if (vocalSwitch->isBusy())
        return juce::Result::fail (switchPendingText);

    VocalProcessingPayload payload;
    if (vocalProcessor.getModeStatus().mode == (std::int32_t)VocalMode::builtIn)
    {
        Vst3Payload retained;
        if (const auto captured = vstHost.captureInactiveVocalState (retained); captured.failed())
            return captured;
        retained.bypassed = isVocalBypassed();
        payload = VocalProcessingPayload (std::move (retained));
    }
    else
    {
        payload = VocalProcessingPayload (currentBuiltIn (vocalProcessor.controls));
    }
    out = std::move (payload);
    return validateProcessingPayload (out);
}
} // namespace rvl
