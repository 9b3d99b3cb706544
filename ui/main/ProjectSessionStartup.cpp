// Project session room: the vocal preset session every start opens.

#include "ui/main/ProjectSession.h"

#include "dsp/VocalControls.h"
#include "engine/AudioEngine.h"
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/UnifiedVocalPreset.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"

// Every start opens a vocal preset session over the voice the engine already runs: the
// preset is the factory one of the live voice preset, its payload the live words, so the
// start changes nothing the user hears.

namespace rvl
{
namespace
{
const juce::String failurePrefix ("Could not initialize the Vocal Preset mixer. ");
} // namespace

bool ProjectSession::initialiseVocalPresetMixer()
{
    if (engine == nullptr)
        return false;

    VocalProcessingPayload captured;
    if (const auto read = engine->captureActiveVocalPayload (captured); read.failed())
    {
        setStatusMessage (failurePrefix + read.getErrorMessage());
        return false;
    }
    if (! captured.isBuiltIn())
    {
        setStatusMessage (failurePrefix + "The active voice is not the built-in one; it is kept as it is.");
        return false;
    }

    const auto index = juce::jlimit (0, numBuiltInVoicePresets - 1,
                                     readHostSettingsWord (engine->getVocalProcessor().controls).voicePreset);
    ExclusiveProjectDocument document = makeNewVocalPresetDocument ({});
    document.preset = makeFactoryPresets().at ((size_t)index);
    completeBuiltInPayload (&document.preset.payload);
    completeBuiltInPayload (&captured);

    auto livePreset = document.preset;
    livePreset.payload = captured;
    if (const auto activated = engine->activateVocalPreset (livePreset); activated.failed())
    {
        setStatusMessage (failurePrefix + activated.getErrorMessage());
        return false;
    }

    activateProjectVocalSession (&document);
    if (auto* session = project.presetSession.get())
        session->setPayload (captured);
    project.currentDocument.exclusive = 1;

    ChainSnapshot vocalChain;
    if (engine->getVstHost().getChainSnapshot (0, vocalChain) && ! vocalChain.effects.empty())
    {
        project.inactiveCapturePending = true;
        setStatusMessage ("Built-in voice is active. Choose VST3 to use your saved Vocal chain.");
    }
    return true;
}
} // namespace rvl
