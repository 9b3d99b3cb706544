// Project session room: the project queue and the staged load.

#include "ui/main/ProjectSession.h"

#include "engine/AudioEngine.h"
#include "engine/ProjectRestore.h"
#include "engine/VocalSwitchCoordinator.h"
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/Translation.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"

// A project becomes live in two steps: openProjectDocument queues it and stops audio, and
// the 30 Hz tick applies it once the device is closed and the staged plug-in load is done.

namespace rvl
{
namespace
{
// Queues an opened project, stops audio and later swaps the project in from the tick.
// openProjectDocument checks the document, asks about unsaved changes and fills the pending fields
// of the shared project state; applyPendingProject returns early tick after tick until audio has
// stopped and stepStagedProjectLoad reports the effects done. The engine restore comes first, and
// only its success lets the levels, voice session, devices and saved fingerprint follow. A set
// pendingProject means a project is waiting, so that field and services.projectPending must change
// together. The end of the file reports an effect held off after a crash.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Gives the common part of either kind of document as a reference into prepared, which must
// outlive the result.
const ProjectDocument& baseDocument (const PreparedProjectDocument& prepared)
{
    if (const auto* exclusive = std::get_if<ExclusiveProjectDocument> (&prepared.document))
        return *exclusive;
    return std::get<ProjectDocument> (prepared.document);
}
} // namespace

// Everything that can refuse the project comes before the first change to the pending fields, so a
// refusal leaves the current project and its audio running. The steps are busy checks, validation,
// the save prompt, the media load and then the queue.
void ProjectSession::openProjectDocument (PreparedProjectDocument document, juce::File file, bool skipPrompt, bool startup)
{
    if (engine == nullptr || controller == nullptr)
        return;
    auto* capturedApps = services.actions.getCapturedApps();
    // One busy slot is enough to refuse, since applying the project would later replace the
    // selections of all slots.
    if (capturedApps != nullptr)
        for (int slot = 0; slot < CapturedAppsSection::numSlots; ++slot)
            if (capturedApps->isBusy (slot))
            {
                setStatusMessage ("Wait for the music app selection to finish.");
                return;
            }
    // Only one project can wait at a time. Accepting a second one here would overwrite the pending
    // fields of the first.
    if (project.pendingProject != nullptr || project.openDialog != nullptr || engine->getVocalSwitchCoordinator().isBusy())
    {
        setStatusMessage ("Finish the pending project, preset dialog or vocal switch first.");
        return;
    }

    auto* exclusive = std::get_if<ExclusiveProjectDocument> (&document.document);
    if (exclusive != nullptr)
    {
        // Older simple built-in payloads gain their detailed effect words.
        completeBuiltInPayload (&exclusive->preset.payload);
        if (exclusive->inactivePayload.has_value())
            completeBuiltInPayload (&*exclusive->inactivePayload);
        juce::String text;
        const auto anchor = file != juce::File() ? file : getDefaultSaveFile();
        // Writing the document as XML serves as its validation; the text itself is not used
        // afterwards. A document without a file borrows the default save location as its anchor.
        if (const auto valid = writeExclusiveProjectXml (anchor, *exclusive, text); valid.failed())
        {
            setStatusMessage (valid.getErrorMessage());
            return;
        }
    }
    else if (const auto valid = validateProject (std::get<ProjectDocument> (document.document)); valid.failed())
    {
        setStatusMessage (valid.getErrorMessage());
        return;
    }

    if (! skipPrompt && hasUnsavedChanges())
    {
        // The dialog answers after this method has returned, so the document moves into shared
        // storage that both callbacks can hold. The local document must not be used after this
        // line.
        auto copy = std::make_shared<PreparedProjectDocument> (std::move (document));
        ConfirmRequest request { "Save changes?",
                                 "Your project has changes that are not saved yet. Save them before opening another project?",
                                 "Save", "Don't save", "Cancel" };
        showConfirmDialog (services.window, request,
                           [safe = juce::WeakReference<ProjectSession> (this), copy, file] (int result)
                           {
                               if (safe == nullptr)
                                   return;
                               // Enters the method again from the top with skipPrompt set. The
                               // busy checks and the validation run a second time, because the
                               // state may have changed while the dialog was open.
                               auto openNow = [safe, copy, file]
                               {
                                   if (safe != nullptr)
                                       safe->openProjectDocument (*copy, file, true, false);
                               };
                               // Saving hands openNow over as the follow-up, so the new project is
                               // not opened directly from here. A result other than 1 or 2 leaves
                               // everything as it was.
                               if (result == 1)
                                   safe->saveProject (false, openNow);
                               else if (result == 2)
                                   openNow();
                           });
        return;
    }

    // The media is loaded into its own library first and committed only inside the engine restore.
    // A failed load can therefore return here with nothing queued or stopped.
    auto media = std::make_unique<PreparedMediaLibrary>();
    if (const auto loaded = engine->getMediaEngine().loadLibrary (baseDocument (document).media, *media); loaded.failed())
    {
        setStatusMessage (loaded.getErrorMessage() + ". Current project unchanged.");
        return;
    }

    const auto current = controller->getStatus();
    if (! startup)
    {
        // A restore of the start-up still waiting may no longer start audio by itself.
        controller->markClosing();
        // Remembers whether audio should come back after the restore. The old value is kept by the
        // or: a wish noted earlier survives even if audio is already off now. A device that is
        // open with a stopped engine does not count as running.
        project.resumeAudioAfterRestore = project.resumeAudioAfterRestore || current.audioRequested
                                          || (current.runtime.deviceOpen && ! engine->isStopped());
    }
    else
    {
        project.resumeAudioAfterRestore = true;
    }

    // pendingExclusive tells which kind of project is waiting, while pendingProject below is
    // filled for both kinds with the common part. The reset keeps an older exclusive document from
    // being taken for this one.
    if (exclusive != nullptr)
        project.pendingExclusive = *exclusive;
    else
        project.pendingExclusive.reset();
    project.pendingProject = std::make_unique<ProjectDocument> (baseDocument (document));
    project.pendingMedia = std::move (media);
    project.pendingProjectFile = file;
    services.projectPending = true;

    // Sets the hold bit without touching the other status bits, and does so before the device is
    // asked to stop.
    engine->getStatusWord().fetch_or (statusSafetyHold);

    // Looks at the current document as well as the four live lanes, since either may show a Return
    // in use.
    bool anyReturn = ! project.currentDocument.sharedReturns.empty();
    for (int i = 0; i < 4; ++i)
        anyReturn = anyReturn || engine->getReturnLane (i).present.load() != 0;
    if (! engine->isStopped() && anyReturn)
    {
        // The Returns fade out on held lanes before the device stops.
        setReturnLanesHeld (true);
        // The stop is left to applyPendingProject at least 40 ms later. Queued at 1000 ms, the
        // deadline is 1040: a tick at 1010 returns, and one at 1043 sends the stop.
        project.deferredStopAt = nowMs() + 40.0;
    }
    else
    {
        const auto sequence = controller->configure (controller->getRequestedConfiguration(),
                                                     AudioConfigurationController::stopAudioRun);
        // Keeps the sequence number of this stop request. When the project is applied, it shows
        // whether the controller is still at that request.
        if (startup)
            project.startupResumeTicket = { sequence, true };
    }

    setStatusMessage ("Opening project. Audio stops; microphone stays muted.");
    project.stagedLoadText = {};
    // Set even for a project without effects: progress of 0 of 0 passes at once in
    // stepStagedProjectLoad, and the end of applyPendingProject clears the flag.
    project.stagedLoadActive = true;
    PreparedProjectDocument queued;
    if (project.pendingExclusive.has_value())
        queued.document = *project.pendingExclusive;
    else
        queued.document = *project.pendingProject;
    collectProjectPluginFiles (*engine, queued);
}

// Writes all four lanes, whether or not a Return is present. The hold set while queueing is lifted
// in applyPendingProject just before the restore.
void ProjectSession::setReturnLanesHeld (bool held)
{
    for (int i = 0; i < 4; ++i)
        engine->getReturnLane (i).suspended.exchange (held ? 1 : 0);
}

// Clears the waiting documents and media together with the flag other parts read. It does not
// touch the staged load or the wish to resume audio, so callers settle those themselves.
// References into the pending documents are invalid afterwards.
void ProjectSession::dropPendingProject()
{
    project.pendingProject.reset();
    project.pendingExclusive.reset();
    project.pendingMedia.reset();
    services.projectPending = false;
}

// Returns true when nothing is left to load, and false when the caller should come back on the
// next tick. It does one small piece of work per call.
bool ProjectSession::stepStagedProjectLoad()
{
    if (! project.stagedLoadActive)
        return true;
    auto& host = engine->getVstHost();
    const auto progress = host.getStagedLoadProgress();
    if (progress.done >= progress.total && ! progress.preopenRunning)
        return true;

    // The enabled state doubles as the marker for the first waiting tick, so the window is locked
    // and its voice and shortcut windows closed once rather than on each tick.
    // cancelStagedProjectLoad unlocks it.
    if (services.window.isEnabled())
    {
        services.window.setEnabled (false);
        services.actions.closeVoiceWindowsForProject();
        services.actions.closeShortcutsWindow();
    }

    juce::String text;
    if (progress.preopenRunning)
    {
        // The running time is cut to whole seconds and the recorded one is rounded: 2600 ms shows
        // as 2 s elapsed, but as 3 s for the last time.
        text = "Opening " + progress.currentName + "... " + juce::String ((int)(progress.preopenElapsedMs / 1000.0)) + " s";
        if (progress.recordedLoadMs > 0.0)
            text << " (last time " << juce::roundToInt (progress.recordedLoadMs / 1000.0) << " s)";
    }
    else
    {
        text = "Loading effect " + juce::String (progress.done + 1) + " of " + juce::String (progress.total) + ": "
               + progress.currentName;
    }

    // A tick either shows a new text or loads one effect, so the window keeps painting.
    if (text != project.stagedLoadText)
    {
        project.stagedLoadText = text;
        setStatusMessage (text);
    }
    else if (! progress.preopenRunning)
    {
        // Reached when the text for this effect was already set on an earlier tick. With three
        // effects, one tick shows "Loading effect 1 of 3" and the next loads it. While a pre-open
        // is running, nothing is loaded here.
        host.loadNextStagedEffect();
    }
    return false;
}

// Also the normal end of a load: applyPendingProject calls it after success and failure alike,
// because it is what enables the window again.
void ProjectSession::cancelStagedProjectLoad()
{
    project.stagedLoadActive = false;
    engine->getVstHost().cancelStagedLoad();
    services.window.setEnabled (true);
}

// Entry 0 of the saved levels is the microphone and the eight mixer slots take entries 1 to 8, so
// the order of getMixerLevelSlots must match the saved order.
void ProjectSession::applyProjectLevels (const ProjectDocument& document)
{
    auto apply = [] (MixLevelControl& control, const MixerLevel& level)
    {
        // Gain and mute share one word. The mute bit is set or cleared after the gain is stored,
        // so it ends up as saved in either case.
        storeGain (control.getWord(), level.gain);
        if (level.mute)
            control.getWord().fetch_or (gainWordMuteBit);
        else
            control.getWord().fetch_and (~gainWordMuteBit);
    };
    apply (engine->getMicrophone().getLevelControl(), document.levels[0]);
    const auto slots = getMixerLevelSlots();
    for (size_t i = 0; i < slots.size(); ++i)
        apply (*slots[i], document.levels[i + 1]);
}

// Leaves the work to the application section when there is one; without it the saved levels go
// straight to the engine's lanes.
void ProjectSession::applyProjectMusicApps (const ProjectDocument& document)
{
    auto* capturedApps = services.actions.getCapturedApps();
    if (capturedApps != nullptr)
    {
        capturedApps->applyProjectApps (document);
        return;
    }
    // The application section follows the selections; the lanes take their saved levels.
    for (int i = 0; i < ProjectDocument::numMusicApps; ++i)
    {
        const auto& app = document.musicApps[(size_t)i];
        engine->getLaneControl (i).applySavedLevels (app.input, app.stream, app.headphones, app.mute);
    }
}

// A null document means a project without vocal presets. The old view and session are dropped
// first in both cases, and only an exclusive document builds new ones.
void ProjectSession::activateProjectVocalSession (const ExclusiveProjectDocument* document)
{
    services.actions.dropVoiceEffectsView();
    services.actions.releaseVocalPresetSession();
    services.vocalPresetProject = document != nullptr;
    services.controls.voiceEffects.setVisible (document == nullptr);
    services.controls.protection.setVisible (document == nullptr);
    if (document == nullptr)
    {
        services.actions.refreshVocalPresetList (false);
        services.actions.layOut();
        return;
    }
    services.actions.createVocalPresetStore();

    auto session = std::make_unique<VocalPresetSession> (document->preset, document->edited);
    if (document->inactivePayload.has_value())
    {
        // The saved payload goes in as it is, then a copy is completed and stored again only if
        // completeBuiltInPayload returns true.
        session->storeInactivePayload (*document->inactivePayload);
        auto completed = session->inactivePayload;
        if (completeBuiltInPayload (&completed))
            session->storeInactivePayload (completed);
    }
    project.presetSession = std::move (session);
    // Store and session must both exist by now, since the switch is built from them. That fixes
    // the order: createVocalPresetStore, then the session, then this.
    project.presetSwitch = std::make_unique<VocalPresetSwitch> (engine->getVocalSwitchCoordinator(), *project.presetStore,
                                                                *project.presetSession);
    services.actions.rememberVocalBaseline();
    services.actions.refreshVocalPresetList (true);
    services.actions.rebuildVoiceEffectsView();
    services.actions.layOut();
}

// Also empty without an engine, with the built-in voice, or when the chain snapshot cannot be had,
// so an empty text does not prove that the chain was inspected.
juce::String ProjectSession::describeUnavailableVocalPlugins() const
{
    if (engine == nullptr || engine->getVocalProcessingMode().mode == (std::int32_t)VocalMode::builtIn)
        return {};
    ChainSnapshot snapshot;
    if (! engine->getVstHost().getChainSnapshot (0, snapshot))
        return {};
    juce::StringArray names;
    for (const auto& queuedEffect : snapshot.effects)
        if (! queuedEffect.loaded && ! queuedEffect.bypassed)
            names.add (queuedEffect.name);
    return names.joinIntoString (", ");
}

// Called on each tick and returns early until its conditions hold. Once past the staged load it
// runs to the end in one go, and the project is either applied or dropped.
void ProjectSession::applyPendingProject()
{
    if (engine == nullptr || controller == nullptr)
        return;
    if (project.deferredStopAt > 0.0)
    {
        if (nowMs() < project.deferredStopAt)
            return;
        project.deferredStopAt = 0.0;
        controller->configure (controller->getRequestedConfiguration(), AudioConfigurationController::stopAudioRun);
        // The stop has only been requested here, so the controller's status is looked at on a
        // later tick.
        return;
    }
    if (project.pendingProject == nullptr)
        return;
    const auto current = controller->getStatus();
    // Waits for the stop to finish. An open device passes as long as the engine is stopped and the
    // controller is neither busy nor asked for audio.
    if (current.busy || current.audioRequested || (current.runtime.deviceOpen && ! engine->isStopped()))
        return;
    if (! stepStagedProjectLoad())
        return;

    // Copied before it is cleared, so that the ticket serves this one attempt and cannot reach a
    // later project.
    const auto ticket = project.startupResumeTicket;
    project.startupResumeTicket.set = false;
    setReturnLanesHeld (false);
    services.actions.closeVoiceWindowsForProject();
    services.actions.closeShortcutsWindow();

    // For exceptions, which may leave the restore half done: audio is stopped explicitly. Clearing
    // the resume wish matters because openProjectDocument would otherwise carry it into the next
    // project.
    auto failWith = [this] (const juce::String& text)
    {
        project.resumeAudioAfterRestore = false;
        engine->stopAudio();
        dropPendingProject();
        setStatusMessage (text);
    };

    try
    {
        engine->getStatusWord().fetch_or (statusSafetyHold);
        engine->getMediaEngine().haltTransport();

        PreparedProjectDocument prepared;
        if (project.pendingExclusive.has_value())
            prepared.document = *project.pendingExclusive;
        else
            prepared.document = *project.pendingProject;
        auto* media = project.pendingMedia.get();
        if (beforeProjectRestore)
            beforeProjectRestore();
        // The media commit is passed in as a callback, so the engine decides at which point of its
        // restore the new library takes over.
        const auto restored = engine->restoreProject (prepared, [this, media]
                                                      {
                                                          return engine->getMediaEngine().commitLibrary (*media);
                                                      });
        if (restored.failed())
        {
            project.resumeAudioAfterRestore = false;
            dropPendingProject();
            setStatusMessage (restored.getErrorMessage() + ". Project not applied; audio remains stopped/muted.");
        }
        else
        {
            const auto& document = *project.pendingProject;
            const auto* exclusive = project.pendingExclusive.has_value() ? &*project.pendingExclusive : nullptr;
            auto& alignment = engine->getStreamAlignment();
            // A project without vocal presets gets offset 0 and no automatic alignment, so the
            // values of the previous project do not stay behind.
            alignment.setStreamMusicTiming (true, exclusive != nullptr ? (float)exclusive->streamOffsetMs : 0.0f);
            alignment.setStreamAuto (exclusive != nullptr && exclusive->streamAuto);
            // A gain that is not a finite number leaves the microphone as it is. Others are
            // limited to the range from -24 to 12 dB, so 20 becomes 12.
            if (std::isfinite (document.micGainDb))
                engine->getMicrophone().setInputGainDb (juce::jlimit (-24.0f, 12.0f, document.micGainDb));
            applyProjectLevels (document);
            services.actions.setShortcuts (document.shortcuts);

            project.lastProject = project.pendingProjectFile.getFullPathName();
            project.currentProjectFile = project.pendingProjectFile;
            project.currentDocument = document;
            projectName = project.currentProjectFile != juce::File() ? project.currentProjectFile.getFileNameWithoutExtension()
                                                                     : document.name;
            activateProjectVocalSession (exclusive);
            // A copy, because document and exclusive point into the pending fields that are
            // dropped two lines below. From there on the code reads project.currentDocument
            // instead.
            const auto device = document.device;
            const auto resume = project.resumeAudioAfterRestore;
            dropPendingProject();
            ++projectEditCount;
            applyProjectMusicApps (project.currentDocument);
            services.actions.applySharedReturns (project.currentDocument);
            services.actions.resetEmbeddedRack();

            if (! ticket.set)
            {
                if (resume)
                    controller->restore (device);
                else
                    controller->configure (device, AudioConfigurationController::stopAudioRun);
            }
            else
            {
                // The start-up project asks for its device only if its own stop request is still
                // the controller's latest and succeeded. After a newer request the device is left
                // alone.
                const auto now = controller->getStatus();
                if (now.sequence == ticket.sequence && now.succeeded)
                    controller->restoreAndWait (device, engine->getVocalModeAndRevision(), ticket.sequence);
            }
            project.resumeAudioAfterRestore = false;

            // Taken after levels, voice session, music apps and Returns are in place, so the
            // project as applied becomes the saved state. Taken earlier, the later steps could
            // show up as unsaved changes.
            project.savedFingerprint = buildStateFingerprint();
            if (project.currentProjectFile != juce::File())
                rememberRecentProject (project.recentProjects, project.currentProjectFile);
            services.actions.refreshSettingsPage();
            const auto missing = describeUnavailableVocalPlugins();
            // The plug-ins' names sit inside the first sentence, which the sentence rule cannot
            // translate at display: the whole message is translated here.
            setStatusMessage (missing.isNotEmpty()
                                  ? trWith ("Project restored without {names}. Its settings are kept; the mic stays held until you bypass it or use VST Chain > Retry.",
                                            { { "names", missing } })
                                  : "Project restored. " + engine->getMediaEngine().getStatusText());
            services.window.repaint();
        }
    }
    catch (const std::exception& e)
    {
        failWith ("Project restore could not finish. Audio stopped/muted; reopen the project. " + juce::String (e.what()));
    }
    catch (...)
    {
        failWith ("Project restore could not finish. Audio stopped/muted; reopen the project.");
    }

    // Stands after the try block so that success, a failed restore and an exception all reach it.
    // Skipping it would leave the main window disabled.
    if (project.stagedLoadActive)
        cancelStagedProjectLoad();
}

namespace
{
/** Where the user finds the chain, in English. */
juce::String crashChainName (int chain)
{
    if (chain == voiceChain)
        return "Vocal VST3 inserts";
    if (chain == streamChain)
        return "Stream Effects";
    // Numbers count from 1: the chain two places after sharedReturn1 is "Shared FX Return 3".
    // Chains that match none of the tests are named as application inserts.
    if (isReturnChain (chain))
        return "Shared FX Return " + juce::String (chain - sharedReturn1 + 1);
    return "Application Insert FX " + juce::String (chain - appInsert1 + 1);
}
} // namespace

// While a project is pending or a dialog is open it returns without setting crashNoticeShown, so
// the notice is only put off and a later tick tries again.
void ProjectSession::noticeCrashHeldEffect()
{
    if (crashNoticeShown || services.projectPending || project.openDialog != nullptr)
        return;
    const auto held = engine->getVstHost().findCrashHeldEffect();
    if (! held.has_value())
        return;
    crashNoticeShown = true;
    showCrashHeldNotice (held->name, held->chain);
}

void ProjectSession::showCrashHeldNotice (const juce::String& name, int chain)
{
    // The placeholders stay in the message so that its translation is looked up by a fixed text.
    // The chain name is translated separately, and the effect's name goes in unchanged.
    const juce::String message ("{name} crashed while loading in {chain}. It stays off until you turn it on again.");
    const auto where = crashChainName (chain);
    // Also for a start from a terminal, in English whatever the interface speaks.
    juce::Logger::writeToLog (message.replace ("{name}", name).replace ("{chain}", where));
    const auto text = trWith (message, { { "name", name }, { "chain", tr (where) } });
    setStatusMessage (text);
    showConfirmDialog (services.window, { "A plugin crashed while loading", text, "OK", {}, {} }, [] (int) {});
}
} // namespace rvl
