/*
 * Swaps a whole project into a stopped engine and, separately, lists the plug-ins a project needs
 * so the host can open their modules early. A prepared document is either a plain project or an
 * exclusive one, and both are read through the same base reference for their shared fields. A
 * restore builds voice controls, DSP state, chains and preset as locals, lets the caller's hook
 * refuse, and then moves them into the host, the voice processor, the Return lanes and the switch
 * coordinator.
 */
#include "engine/ProjectRestore.h"
#include "dsp/ThreadRole.h"

#include "dsp/PublishedVoiceFx.h"
#include "dsp/VocalProcessor.h"
#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/PreparedVstProject.h"
#include "storage/AppInsertChecks.h"
#include "storage/ChainTextChecks.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectVstChain.h"

#include <exception>
#include <memory>

/*  Implementation notes

    A restore runs only on a stopped engine: the callback gate is closed and drained, so
    the DSP state, the chains and the Return lanes can be swapped without the audio
    thread. Everything that can fail (validation, chain reading, every plug-in load, the
    caller's hook) happens before the first swap; after it nothing fails. The engine mutex
    is held throughout, so no device can open in between.
*/

namespace rvl
{
namespace
{
const juce::String preconditionText ("Project restore requires stopped audio, closed callbacks and locked microphone safety");
const juce::String failedText ("Project restore failed; audio remains stopped/muted");

/** Reads an embedded chain; an empty text is an empty chain, not a broken one. */
juce::Result readProjectChain (const juce::String& text, Vst3Payload& rows)
{
    if (text.isEmpty())
    {
        // Clears the rows explicitly, so a caller that reuses its payload does not keep effects
        // from an earlier read.
        rows = Vst3Payload {};
        return juce::Result::ok();
    }
    return readLegacyVstChain (text, rows);
}

/** Runs a document check as if every empty Vocal or Stream chain text were the text of an
    empty chain: the chain readers refuse an empty text, but a restore takes it as no effects. */
template <typename Document, typename Check>
juce::Result withEmptyChainsFilled (const Document& document, Check&& check)
{
    if (document.vocalChainXml.isNotEmpty() && document.streamChainXml.isNotEmpty())
        return check (document);

    // Document is deduced as the exact type passed in, so an exclusive document keeps its preset
    // and inactive payload in the copy. The caller's document stays as it was, and empty Return
    // chains are not filled here.
    auto filled = document;
    const auto empty = writeVstChainXml (Vst3Payload {});
    for (auto* text : { &filled.vocalChainXml, &filled.streamChainXml })
        if (text->isEmpty())
            *text = empty;
    return check (filled);
}

// Replaces the voice words already loaded from the document's own fields, so it must run after
// that first load.
void applyBuiltIn (VocalControls& block, const BuiltInPayload& payload) noexcept
{
    loadVoiceWords (block, payload.settings, payload.details, payload.fx);
}

const ProjectDocument& baseOf (const PreparedProjectDocument& prepared)
{
    if (const auto* exclusive = std::get_if<ExclusiveProjectDocument> (&prepared.document))
        return *exclusive;
    return std::get<ProjectDocument> (prepared.document);
}

void addRows (std::vector<StagedEffect>& effects, const Vst3Payload& payload)
{
    for (const auto& row : payload.rows)
        effects.push_back ({ row.description, row.state });
}

// A chain that is empty or cannot be read is skipped silently, as there is no result to return
// here; restoreProject does its own reading and reports failures.
void addChainText (std::vector<StagedEffect>& effects, const juce::String& text)
{
    Vst3Payload rows;
    if (text.isNotEmpty() && readLegacyVstChain (text, rows).wasOk())
        addRows (effects, rows);
}

} // namespace

const char* getVocalWorkflowName (int workflow) noexcept
{
    return getVocalModeName (workflow);
}

void loadVoiceWords (VocalControls& block, std::uint64_t settings, std::uint64_t details, const VoiceFxParameters& fx) noexcept
{
    // Decoding and encoding again keeps just what the decoder understood, so the stored word is
    // canonical whatever bits the document carried.
    block.vocalSettings.store (encodeVocalSettings (decodeVocalSettings (settings)));
    block.vocalDetailSettings.store (encodeVocalDetailSettings (decodeVocalDetailSettings (details)));
    publishVoiceFx (block.published, fx);
}

juce::Result AudioEngine::restoreProject (const PreparedProjectDocument& prepared, const RestoreCommitHook& hook)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    // Tries the lock instead of waiting, so a caller that finds another thread in the engine gets
    // the precondition text at once. The mutex is recursive, so a thread that already holds it can
    // still enter.
    std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock() || vocalSwitch->isBusy() || ! isStoppedForActivation())
        return juce::Result::fail (preconditionText);

    try
    {
        const auto* exclusive = std::get_if<ExclusiveProjectDocument> (&prepared.document);
        const auto& document = baseOf (prepared);

        if (exclusive != nullptr)
        {
            // The writer runs every check of the family; its text is thrown away.
            const auto anchor = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("validation.rvlp");
            const auto written = withEmptyChainsFilled (*exclusive, [&anchor] (const ExclusiveProjectDocument& d)
                                                        {
                                                            juce::String text;
                                                            return writeExclusiveProjectXml (anchor, d, text);
                                                        });
            if (written.failed())
                return written;
        }
        else if (const auto valid = withEmptyChainsFilled (document, [] (const ProjectDocument& d)
                                                           {
                                                               return validateProject (d);
                                                           });
                 valid.failed())
        {
            return valid;
        }

        // A scratch block: the document's voice settings collect here and reach the running
        // processor only through installState, after the last step that can refuse.
        auto block = std::make_unique<VocalControls>();
        loadVoiceWords (*block, document.vocalSettings, document.vocalDetailSettings, document.voiceFx);

        Vst3Payload streamRows;
        if (const auto read = readProjectChain (document.streamChainXml, streamRows); read.failed())
            return read;

        // These defaults describe a plain project: combined workflow, no bypass, and rows read
        // from the document's vocal chain text. An exclusive project replaces them from its
        // payloads.
        std::uint32_t workflow = (std::uint32_t)VocalMode::legacyCombined;
        Vst3Payload vocalRows;
        bool bypassed = false;
        if (exclusive != nullptr)
        {
            const auto& active = exclusive->preset.payload;
            const auto& inactive = exclusive->inactivePayload;
            workflow = (std::uint32_t) (active.isVst3() ? VocalMode::vst3 : VocalMode::builtIn);

            // The active payload wins and the inactive one only fills the other kind. With VST3
            // active and built-in inactive, the workflow is vst3, the rows come from the active
            // payload and the voice words from the inactive one. If neither is built-in, the words
            // loaded from the document remain.
            const BuiltInPayload* builtIn = active.isBuiltIn()                              ? &active.builtIn()
                                            : inactive.has_value() && inactive->isBuiltIn() ? &inactive->builtIn()
                                                                                            : nullptr;
            const Vst3Payload* hosted = active.isVst3()                              ? &active.vst3()
                                        : inactive.has_value() && inactive->isVst3() ? &inactive->vst3()
                                                                                     : nullptr;
            if (builtIn != nullptr)
                applyBuiltIn (*block, *builtIn);
            if (hosted != nullptr)
            {
                vocalRows = *hosted;
                bypassed = hosted->bypassed;
            }
        }
        else if (const auto read = readProjectChain (document.vocalChainXml, vocalRows); read.failed())
        {
            return read;
        }

        auto state = vocalProcessor.createState ((double)sampleRate.load(), *block);

        VstHost::ReturnChainTexts returnChains;
        // Stops at the shorter of the two lists; a Return slot with no entry in the document keeps
        // its default text.
        for (size_t index = 0; index < returnChains.size() && index < document.sharedReturns.size(); ++index)
            returnChains[index] = document.sharedReturns[index].chainXml;
        VstHost::LaneTexts laneIdentities, laneNames;
        for (size_t lane = 0; lane < laneIdentities.size(); ++lane)
        {
            laneIdentities[lane] = document.musicApps[lane].path;
            laneNames[lane] = document.musicApps[lane].name;
        }

        PreparedVstProject chains;
        if (const auto built = vstHost.prepareProjectRestore (chains, vocalRows, streamRows, exclusive != nullptr, returnChains,
                                                              document.appInsertOwners, laneIdentities, laneNames);
            built.failed())
            return built;

        // Stays null for a plain project. The copy allocates and may throw, so it is made before
        // the commit.
        std::shared_ptr<const UnifiedVocalPreset> preset;
        if (exclusive != nullptr)
            preset = std::make_shared<const UnifiedVocalPreset> (exclusive->preset);

        // Called last among the steps that can refuse, so the caller's own work runs only once the
        // document is valid and the chains are prepared. A null hook is skipped.
        if (hook != nullptr)
            if (const auto hooked = hook(); hooked.failed())
                return hooked;

        // Nothing below can refuse: the project goes in as a whole.
        vstHost.setLegacyDefaultsEnabled (workflow == (std::uint32_t)VocalMode::legacyCombined);
        vstHost.commitProjectRestore (chains);
        vocalBypass.store (bypassed);
        vocalProcessor.installState (state, *block, workflow, bypassed);

        // Slots beyond the document's list get these settings and are marked absent, so levels of
        // the former project do not linger in them.
        const SharedReturnSettings defaults;
        const auto rate = (double)sampleRate.load();
        for (size_t index = 0; index < returns.size(); ++index)
        {
            const bool present = index < document.sharedReturns.size();
            const auto& settings = present ? document.sharedReturns[index] : defaults;
            auto& lane = returns[index];
            // Must be set before prepare, which derives idle from it: present 1 gives idle 0,
            // present 0 gives idle 1.
            lane.present.store (present ? 1 : 0);
            lane.suspended.store (0);
            lane.enabled.store (settings.enabled ? 1 : 0);
            lane.vocalSend.setLevel (settings.vocal);
            lane.vocalSend.setMuted (! settings.vocalOn);
            lane.streamLevel.setLevel (settings.stream);
            lane.streamLevel.setMuted (false);
            lane.headphonesLevel.setLevel (settings.headphones);
            lane.headphonesLevel.setMuted (false);
            lane.musicSend.setLevel (settings.bgm);
            lane.musicSend.setMuted (! settings.bgmOn);
            lane.padsSend.setLevel (settings.sounds);
            lane.padsSend.setMuted (! settings.soundsOn);
            // Also ahead of prepare, which starts the return gain directly at this level instead
            // of gliding to it.
            lane.returnLevel.setLevel (settings.mix);
            for (auto& send : lane.appSend)
            {
                // Application sends start at zero after a restore; no value for them is taken from
                // the document here.
                send.setLevel (0.0f);
                send.setMuted (false);
            }
            // Ramps of 20 ms, glides, the last wet frame, route guard and meters from scratch;
            // idle exactly when absent.
            lane.prepare (rate);
        }

        vocalSwitch->adoptActivePreset (std::move (preset));
        return juce::Result::ok();
    }
    catch (const std::exception& e)
    {
        // Exceptions end here as a failed result and do not reach the caller. The exception's own
        // text is appended to the message when it has any.
        markStatusStopped (getStatusWord());
        const juce::String what (e.what());
        return juce::Result::fail (what.isEmpty() ? failedText : failedText + ": " + what);
    }
    catch (...)
    {
        markStatusStopped (getStatusWord());
        return juce::Result::fail (failedText);
    }
}

void collectProjectPluginFiles (AudioEngine& engine, const PreparedProjectDocument& prepared)
{
    std::vector<StagedEffect> effects;
    const auto& document = baseOf (prepared);

    if (const auto* exclusive = std::get_if<ExclusiveProjectDocument> (&prepared.document))
    {
        // Same preference as the restore: the active payload if it is VST3, else the inactive one
        // if that is. The document's vocal chain text is not used for an exclusive project.
        if (exclusive->preset.payload.isVst3())
            addRows (effects, exclusive->preset.payload.vst3());
        else if (exclusive->inactivePayload.has_value() && exclusive->inactivePayload->isVst3())
            addRows (effects, exclusive->inactivePayload->vst3());
    }
    else
    {
        addChainText (effects, document.vocalChainXml);
    }

    addChainText (effects, document.streamChainXml);
    for (const auto& settings : document.sharedReturns)
        addChainText (effects, settings.chainXml);

    for (const auto& app : document.musicApps)
    {
        if (app.path.isEmpty())
            continue;
        // Goes by application, so an owner whose path matches no listed application adds nothing.
        // The first match ends the search, so a second owner with the same identity is ignored.
        for (const auto& owner : document.appInsertOwners)
            if (isSameAppInsertIdentity (owner.path, app.path))
            {
                addChainText (effects, owner.chainXml);
                break;
            }
    }

    engine.getVstHost().startModulePreopen (std::move (effects));
}
} // namespace rvl
