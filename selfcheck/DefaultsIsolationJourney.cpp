/*
 * Drives one engine and one main window through new project, preset switch, rack edits, saves,
 * failures and a reopen, and after nearly every step has the suite compare the legacy default
 * files with their baseline. Effects are read back from the plug-in host, the project state and
 * the written files, not from return values alone. The steps form one chain: each starts from the
 * chain contents, selection or file the previous one left, so moving one changes the counts and
 * positions later checks expect. It needs the payload and baselines made by seed() and leaves the
 * saved project document for legacyPhase().
 */
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/DefaultsIsolationSuite.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/VocalPresetStore.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/rack/VstRackPanel.h"

/*  The vocal-preset journey of the defaults isolation suite: one main window driven through
    a whole editing day, with the legacy default chain files compared after every action. */

namespace rvl::defaults
{
namespace
{
constexpr int voiceChain = 0, streamChain = 1;

/** Runs the click action of the rack's button of that name, as a press would. */
void click (VstRackPanel& rack, const juce::String& name)
{
    // An absent button or an empty action makes this a silent no-op, so callers find out only
    // through the check that follows.
    if (auto* button = rack.findActionButton (name); button != nullptr && button->action)
    {
        // The callback is copied before it runs, so it stays alive even if the rack replaces its
        // buttons during the call.
        const auto action = button->action;
        action();
    }
}

bool bypassedAt (VstHost& host, int chain, size_t position)
{
    const auto& nodes = host.getChainNodes (chain);
    // A position past the end gives false, the same answer as an enabled effect. A check for "not
    // bypassed" therefore also has to test the chain length, as the Enable step does.
    return position < nodes.size() && nodes[position]->bypassed;
}
} // namespace

void Suite::exclusiveJourney()
{
    auto engine = makeEngine();
    auto main = makeMain (*engine, file ("exclusive-settings.xml"), false);
    auto& host = engine->getVstHost();
    auto& state = main->getProjectSession().getProjectState();
    const auto voiceCount = [&host]
    {
        return host.getChainNodes (voiceChain).size();
    };
    VstLibrary::Entry entry;
    entry.description = fixture;

    // 1-3: start-up and a new Built-in project.
    require ("Production startup loads original Legacy defaults", voiceCount() == 2 && host.getChainNodes (streamChain).size() == 1
                                                                      && bypassedAt (host, voiceChain, 1));
    // Taking the current fingerprint as the saved one leaves no difference between them when the
    // project is replaced. The reopen near the end does the same.
    state.savedFingerprint = main->getProjectSession().buildStateFingerprint();
    main->getProjectSession().newVocalPresetProject();
    const bool created = waitProjectApplied (*main);
    // In these checks mode 1 goes with an exclusive Built-in voice and mode 2 with an exclusive
    // VST3 chain, while legacyPhase() expects 0.
    require ("Production new Built-in exclusive", created && state.presetSession != nullptr && engine->getVocalProcessingMode().mode == 1);
    snapshotLegacyDefaults ("New exclusive Built-in");

    // 4-7: the default save is refused; a user preset with the seeded VST3 chain is chosen.
    record ("Storage policy blocks Built-in default save", host.saveLegacyDefaultChains().failed());
    auto& store = *state.presetStore;
    UnifiedVocalPreset draft, presetN;
    draft.name = "Defaults isolation VST";
    // The payload is the Vocal chain captured in seed(): two effects, the second bypassed. After
    // the switch the chain again has two, which is why the Add step below expects three.
    draft.payload = VocalProcessingPayload (seededPayload);
    require ("Isolated user preset created", store.createPreset (draft, presetN).wasOk());
    // The preset was created directly in the store, so the library's listing is refreshed before
    // the preset is selected by its id.
    main->getVocalPresetLibrary().refreshVocalPresetList (true);
    // The window's and the new project's device requests each stop audio once applied, and a
    // stop cancels a preset switch still on its way: the switch waits until they are done.
    waitDeviceSettled (*main);
    main->getVocalPresetLibrary().selectVocalPreset (presetN.id, 2);
    waitDocumentIdle (*main, 1);
    // The wait above gives up quietly after its time limit, so a switch that is still pending is
    // caught here by the first condition.
    require ("Controller commits VST exclusive", ! main->getReturnsAndRack().isDocumentOperationPending() && state.presetSession != nullptr
                                                     && state.presetSession->working.id == presetN.id
                                                     && engine->getVocalProcessingMode().mode == 2);
    snapshotLegacyDefaults ("Preset switch");

    // 8-21: every action of the Vocal rack.
    main->getVoicePage().showVoiceEffects (-1);
    auto* embedded = main->getReturnsAndRack().getEmbeddedRack();
    auto* rack = embedded != nullptr ? embedded->getRack() : nullptr;
    // The lines below use rack without a null test, so this check has to stay ahead of them.
    require ("Production Vocal rack opened", rack != nullptr && rack->isVisible() && embedded->isRackShown());

    rack->addChosenEntry (entry);
    require ("Actual Add callback", voiceCount() == 3 && host.getChainNodes (voiceChain).back()->instance != nullptr);
    snapshotLegacyDefaults ("Add");

    // Row 2 is the effect just added at the end. The two Bypass clicks and Move Up act on this
    // selection, turning the bypass on, then off, then moving the effect to position 1.
    rack->getList().selectRow (2);
    click (*rack, "Bypass");
    record ("Actual Bypass callback", bypassedAt (host, voiceChain, 2));
    snapshotLegacyDefaults ("Bypass");

    click (*rack, "Bypass");
    record ("Actual Enable callback", voiceCount() == 3 && ! bypassedAt (host, voiceChain, 2));
    snapshotLegacyDefaults ("Enable");

    // The row's id is noted before the move because its position changes. With an unexpected chain
    // length it stays empty, and the isNotEmpty test keeps two empty ids from counting as a match.
    const auto movedRow = voiceCount() == 3 ? host.getChainNodes (voiceChain)[2]->rowId : juce::String();
    click (*rack, "Move Up");
    record ("Actual Reorder callback", voiceCount() == 3 && host.getChainNodes (voiceChain)[1]->rowId == movedRow && movedRow.isNotEmpty());
    snapshotLegacyDefaults ("Reorder");

    const auto explicitChain = file ("explicit-chain.xml");
    // With true the shown chain is written to the file, with false it is read from it. At this
    // point the order is first seeded effect, added effect, second seeded effect, so the file
    // holds three rows with the bypass at position 2.
    rack->applyChainFileToShownChain (true, explicitChain);
    require ("Explicit Save Chain writes its chosen file", explicitChain.existsAsFile());
    snapshotLegacyDefaults ("Explicit Save Chain");

    click (*rack, "Remove");
    // Going down to two effects gives the load below something to prove: only the file can bring
    // back the third and the bypass at position 2.
    record ("Actual Remove callback", voiceCount() == 2);
    snapshotLegacyDefaults ("Remove");

    rack->applyChainFileToShownChain (false, explicitChain);
    require ("Production chooser completion loads order/bypass", voiceCount() == 3 && bypassedAt (host, voiceChain, 2));
    snapshotLegacyDefaults ("Load VST Chain");

    const auto missingChain = file ("missing-chain.xml");
    {
        // Only the path of each plug-in is replaced, by one in the report folder where nothing is
        // installed. The saved state in the XML stays, so the load yields nodes that have state
        // but no instance.
        auto chainXml = juce::parseXML (explicitChain);
        const auto unavailable = file ("not-installed.vst3").getFullPathName();
        if (chainXml != nullptr)
            for (auto* effect : chainXml->getChildIterator())
                if (auto* plugin = effect->getChildByName ("PLUGIN"))
                    plugin->setAttribute ("file", unavailable);
        require ("Owned unavailable fixture written", chainXml != nullptr && chainXml->writeTo (missingChain));
    }
    rack->applyChainFileToShownChain (false, missingChain);
    {
        const auto& nodes = host.getChainNodes (voiceChain);
        require ("Missing node retains state", ! nodes.empty() && nodes.front()->instance == nullptr && nodes.front()->state.getSize() > 0);
    }
    click (*rack, "Retry Missing");
    // The path still leads nowhere, so a retry must leave the node without an instance rather than
    // fill it with something else.
    record ("Actual Retry keeps unavailable state explicit", voiceCount() > 0 && host.getChainNodes (voiceChain).front()->instance == nullptr);
    snapshotLegacyDefaults ("Retry Missing");

    // The intact chain is loaded again because the editor step needs a live instance in row 0.
    rack->applyChainFileToShownChain (false, explicitChain);
    rack->selectRow (0, true);
    rack->openSelectedEditor();
    require ("Production native editor object created", rack->getEditorWindowCount() >= 1);
    rack->closeEditorWindows();
    {
        const auto& nodes = host.getChainNodes (voiceChain);
        // A null active editor shows that the editor object is really gone, while the instance it
        // belonged to lives on.
        record ("Editor closes with instance retained",
                ! nodes.empty() && nodes.front()->instance != nullptr && nodes.front()->instance->getActiveEditor() == nullptr);
    }
    snapshotLegacyDefaults ("Editor open/close");

    main->getVoicePage().closeVoiceEffects();
    snapshotLegacyDefaults ("Close Vocal Rack");

    // 22-24: the Stream chain from a rack of its own.
    {
        auto streamRack = std::make_unique<VstRackPanel> (*engine, true, nullptr, VstRackPanel::Mode::streamWindow, nullptr, 0);
        streamRack->addChosenEntry (entry);
        require ("Actual Stream mutation remains separate", host.getChainNodes (streamChain).size() == 1);
        streamRack->selectRow (0, true);
        // This bypass becomes part of the project saved below, and the reopen check looks for it
        // at position 0 of the Stream chain.
        click (*streamRack, "Bypass");
        snapshotLegacyDefaults ("Stream mutation");
    }
    // The rack has been destroyed by now, so this second comparison would show a write made while
    // closing it.
    snapshotLegacyDefaults ("Close Stream Rack");

    // 25-27: every way of writing the protected files directly.
    record ("Direct saveDefault blocked by storage policy", host.saveLegacyDefaultChains().failed());
    {
        const bool vocalRefused = host.saveChainToFile (voiceChain, legacyDefaults.getChildFile ("vocal.xml")).failed();
        // STREAM.XML differs from stream.xml in case only, so the refusal must not depend on the
        // exact spelling. It is tried only once the Vocal target has been refused.
        const bool streamRefused = vocalRefused && host.saveChainToFile (streamChain, legacyDefaults.getChildFile ("STREAM.XML")).failed();
        record ("Generic save cannot bypass protected targets", vocalRefused && streamRefused);
    }
    {
        const VocalProcessingPayload mismatched (seededPayload);
        // Mode 1 is asked for with a VST3 payload, so activation has to fail. The save right after
        // it shows that the failed attempt did not lift the protection of the default files.
        const bool activationFailed = engine->activateVocalWhileStopped (1, &mismatched).failed();
        const bool saveFailed = activationFailed && host.saveLegacyDefaultChains().failed();
        record ("Rejected lifecycle retains exclusive protection", activationFailed && saveFailed);
    }
    snapshotLegacyDefaults ("API/rejected lifecycle");

    // 28-35: saving the preset and the project, and their failures.
    require ("Explicit Save Vocal Preset succeeds", main->getVocalPresetLibrary().saveActiveVocalPreset().wasOk());
    UnifiedVocalPreset loaded;
    // The preset is read back from the store by id, so the checks below judge what was stored, not
    // the session's working copy.
    const bool presetLoaded = state.presetSession != nullptr && store.loadUserPreset (state.presetSession->working.id, loaded).wasOk();
    {
        const bool vst3 = presetLoaded && loaded.payload.isVst3();
        const auto& rows = loaded.payload.vst3().rows; // throws for a Built-in payload: the run ends there
        require ("Preset persists real order/state/bypass", vst3 && rows.size() == 3 && rows[2].bypassed);
    }
    VocalProcessingPayload captured;
    // The captured payload is the reference for two files: the preset here and the project's
    // embedded copy further down.
    require ("Preset matches actual complete hosted state",
             engine->captureActiveVocalPayload (captured).wasOk() && payloadsMatch (captured, loaded.payload));
    snapshotLegacyDefaults ("Save Vocal Preset");

    const auto projectFile = file ("exclusive.rvlp");
    ExclusiveProjectDocument x;
    require ("Explicit Save v3 succeeds", main->getProjectSession().saveProjectTo (projectFile, false, false).wasOk() && loadExclusiveProjectFile (projectFile, x).wasOk());
    // Kept in the suite because legacyPhase() builds its Legacy project files from this document.
    exclusiveProject = x;
    require ("Project embeds actual complete hosted state", payloadsMatch (captured, x.preset.payload));
    snapshotLegacyDefaults ("Save Project");

    const auto current = state.currentProjectFile;
    // The target's parent folder does not exist, so the write cannot succeed, and the project must
    // keep the path noted just before.
    record ("Project write error retains current path",
            main->getProjectSession().saveProjectTo (file ("absent-parent").getChildFile ("failed.rvlp"), false, false).failed() && state.currentProjectFile == current);
    snapshotLegacyDefaults ("Project write error");

    // The id is copied because the session is replaced on reopening, and the later check compares
    // against it.
    const auto presetId = state.presetSession != nullptr ? state.presetSession->working.id : juce::String();
    // With the preset gone from the store, the save below has to fail, and the later reopen can
    // take the voice only from the project file.
    require ("Owned preset removed for negative Save",
             state.presetSession != nullptr && store.deletePreset (presetId, state.presetSession->working.revision).wasOk());
    record ("Preset Save error is reported", main->getVocalPresetLibrary().saveActiveVocalPreset().failed());
    snapshotLegacyDefaults ("Preset Save error");

    // 36-39: the project reopens from itself alone, then the window closes.
    state.savedFingerprint = main->getProjectSession().buildStateFingerprint();
    main->getProjectSession().openProjectFile (projectFile);
    const bool reopened = waitProjectApplied (*main);
    require ("V3 reopen independent of library with order/bypass preserved",
             reopened && state.presetSession != nullptr && state.presetSession->working.id == presetId && voiceCount() == 3
                 && bypassedAt (host, voiceChain, 2) && bypassedAt (host, streamChain, 0) && isStatusHeld (engine->getStatus())
                 && ! engine->isDeviceOpen());
    VocalProcessingPayload again;
    require ("V3 reopen restores complete hosted state byte for byte",
             engine->captureActiveVocalPayload (again).wasOk() && payloadsMatch (again, x.preset.payload));
    juce::String streamText;
    // The Stream chain is not part of the vocal payload, so it is compared separately, as exported
    // XML text.
    require ("V3 reopen restores complete Stream chain state", host.exportChainXml (streamChain, streamText).wasOk() && streamText == x.streamChainXml);
    snapshotLegacyDefaults ("V3 reopen");

    // The window was built on a pointer to the engine, so it must go first. The final comparison
    // follows both destructions and so covers anything written on the way out.
    destroyMain (main);
    engine.reset();
    snapshotLegacyDefaults ("Application shutdown");
}
} // namespace rvl::defaults
