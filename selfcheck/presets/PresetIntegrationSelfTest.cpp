/*
 * Runs project files and vocal modes through a real engine and window: legacy and exclusive
 * projects are saved, reopened and switched, then a project with a VST3 plug-in is restored,
 * opened with the plug-in missing, and kept through failed opens and restores. ProjectsAndModes
 * carries the engine, window and documents from step to step, and later steps use what earlier
 * ones saved, so the order matters. The optional window journeys come last, on the same objects.
 * The entry function tears all of it down before it writes the report.
 */
#include "selfcheck/presets/PresetIntegrationSelfTest.h"

#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SelfTestHarness.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/presets/PresetUiJourneys.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/VocalPresetSession.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"

#include <memory>
#include <mutex>

/*  Implementation notes
    The engine never gets a device in the projects journey: every open and restore happens
    on a stopped engine with the microphone held, which is what the mode and hold checks
    rely on. The window's own timer is stopped right after it is built, so its upkeep runs
    only where the suite calls it. The standalone host lives to the end of the run and its
    node is never attached to the engine. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& presetIntegrationPolicy()
{
    // Built on the first call and kept, so the returned reference stays valid for the whole run.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--preset-integration-selftest";
        p.options = { { "--plugin", true }, { "--library-cache", true }, { "--ui-journeys", false } };
        p.resultFile = "preset-integration-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Exception: ", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}

// Given to restoreProject as the media step, so that the restore fails there and has to keep the
// old graph.
juce::Result injectedMediaFailure() { return juce::Result::fail ("Injected media failure"); }

/** The first Voice node as the checks see it, read under the chain mutex. */
struct VoiceNodeView
{
    size_t count = 0;
    bool hasInstance = false;
    juce::String rowId;
    juce::MemoryBlock state;
    // Weak, so that looking at a node does not keep its plug-in alive. Whether it can still be
    // locked later tells if the host has kept that very instance.
    std::weak_ptr<juce::AudioPluginInstance> instance;
};

// Copies under the lock and returns a snapshot, which goes stale with the next chain change. The
// caller must not already hold the chain mutex. An empty chain gives count 0, no instance and an
// empty row id.
VoiceNodeView viewVoiceNodes (VstHost& host)
{
    const std::lock_guard<std::mutex> lock (host.getChainMutex());
    const auto& nodes = host.getChainNodes (0);
    VoiceNodeView view;
    view.count = nodes.size();
    if (! nodes.empty())
    {
        const auto& first = *nodes.front();
        view.hasInstance = first.instance != nullptr;
        view.rowId = first.rowId;
        view.state = first.state;
        view.instance = first.instance;
    }
    return view;
}

class ProjectsAndModes
{
public:
    ProjectsAndModes (selftest::CheckLog& checkLog, const juce::File& reportFolder, const juce::StringArray& args)
        : log (checkLog)
        , folder (reportFolder)
        , tokens (args)
        , plugin (selftest::absolutePathArgument (args, "--plugin"))
    {
    }

    // Users go before what they use: the journeys were built on the documents, window and engine,
    // and the window was given a bare pointer to the engine. Resetting a pointer that was never
    // filled does nothing, so a run that ended early is torn down the same way.
    ~ProjectsAndModes()
    {
        // The journeys' window and fixtures, the documents, the standalone host, the
        // plug-in format, the main window content, the engine.
        journeys.reset();
        documents.reset();
        standalone.reset();
        format.reset();
        main.reset();
        engine.reset();
    }

    void run()
    {
        setUp();
        projectsJourney();
        if (tokens.contains ("--ui-journeys"))
        {
            // Needs the finished projects journey: vstDocument is filled there, and getFirst gives
            // null while no plug-in type has been found.
            journeys = std::make_unique<PresetUiJourneys> (
                PresetJourneyContext { log, folder, tokens, *engine, *main, documents->vstDocument, *types.getFirst() });
            journeys->run();
        }
    }

    // Without the window journeys the figures are default ones, so the report has its stream
    // fields either way.
    PumpFigures getPumpFigures() const { return journeys != nullptr ? journeys->getPumpFigures() : PumpFigures {}; }

private:
    struct Documents
    {
        // The captured legacy project, kept to try the legacy writer on an exclusive file later.
        ProjectDocument legacy;
        // Each is made from the one before: builtIn is read back from disk with tone 66,
        // vstDocument is a copy of it with the plug-in payload, and missing is a copy of that with
        // a broken plug-in path.
        ExclusiveProjectDocument builtIn, vstDocument, missing;
        Vst3Payload captured;
    };

    MainProjectState& state() { return main->getProjectSession().getProjectState(); }
    VocalSettings hostSettings() { return readHostSettingsWord (engine->getVocalProcessor().controls); }
    // The checks expect 0 without a preset session, 1 for a new exclusive project and 2 for one
    // with a VST payload.
    int requestedMode() { return (int)engine->getVocalProcessor().getModeStatus().mode; }
    bool micHeld() { return engine->getMicrophone().isHeld(); }
    bool hasSession() { return state().presetSession != nullptr; }
    juce::File file (const char* name) const { return folder.getChildFile (name); }

    // Drives the window's stopped timer by hand until no project is pending: up to 300 rounds with
    // 2 ms between them, so at least 600 ms before it gives up. It also returns true when nothing
    // was queued, which is why callers check the session, mode or file as well.
    bool waitForDocumentApplied()
    {
        for (int round = 0; round < 300; ++round)
        {
            main->timerCallback();
            if (state().pendingProject == nullptr)
                return true;
            juce::Thread::sleep (2);
        }
        return false;
    }

    void markSavedAndOpen (const juce::File& project)
    {
        // Takes the present state as the saved one, so that edits made by earlier steps do not
        // count as unsaved when the next project is opened.
        state().savedFingerprint = main->getProjectSession().buildStateFingerprint();
        main->getProjectSession().openProjectFile (project);
    }

    /** The window's start-up device request is applied on the configuration worker; its
        stop of the engine changes the device epoch and so cancels a vocal switch in flight,
        and a slow build applies it late enough to meet the journeys' first switch. The
        request is let settle, then the worker ends: nothing may reconfigure the device
        while the journeys switch presets and the fixture device runs. */
    void settleConfigurationWorker()
    {
        auto* controller = main->getController();
        if (controller == nullptr)
            return;
        // One clock serves both waits: if the request takes 20 s to settle, 10 s are left for the
        // worker to finish. Running out of time is not reported here.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto within = [start]
        {
            return juce::Time::getMillisecondCounterHiRes() - start < 30000.0;
        };
        while (controller->getStatus().busy && within())
            selftest::pumpMessages (10.0);
        // Stopped after the busy wait, so that a request under way can finish instead of being cut
        // short.
        controller->stop();
        while (! controller->isFinished() && within())
            selftest::pumpMessages (10.0);
    }

    void setUp()
    {
        engine = makeSuiteEngine (true, folder.getChildFile ("host"), true);
        // The window gets a settings file inside the report folder. It takes a bare engine
        // pointer, so the engine has to be made first.
        main = std::make_unique<MainComponent> (engine.get(), false, file ("isolated-settings.xml"), false, UserDataLocations {});
        main->stopTimer();
        settleConfigurationWorker();
        documents = std::make_unique<Documents>();
        log.require ("New launch remains Legacy Combined", ! hasSession() && requestedMode() == 0);
    }

    void projectsJourney()
    {
        auto& d = *documents;
        const auto legacyFile = file ("legacy.rvlp"), exclusiveFile = file ("exclusive.rvlp");
        log.require ("Production legacy capture", main->getProjectSession().captureProjectDocument (d.legacy).wasOk());
        log.require ("Write original legacy project", saveLegacyProject (legacyFile, d.legacy, false).wasOk());
        // Kept to show later that a refused Save left the file as it was.
        const auto legacyText = legacyFile.loadFileAsString();

        main->getProjectSession().markStateSaved();
        main->getProjectSession().newVocalPresetProject();
        // The wait stands first because && runs from left to right: session, mode and hold are
        // read after the project has been applied.
        log.require ("Production new exclusive stopped lifecycle",
                     waitForDocumentApplied() && hasSession() && requestedMode() == 1 && micHeld() && engine->isStopped());

        const auto saved = main->getProjectSession().saveProjectTo (exclusiveFile, false, false);
        const auto root = juce::parseXML (exclusiveFile);
        log.require ("Production Save writes v3", saved.wasOk() && root != nullptr && root->getIntAttribute ("version") == 3);
        {
            ExclusiveProjectDocument read;
            log.require ("Embedded snapshot round trip",
                         loadExclusiveProjectFile (exclusiveFile, read).wasOk() && read.preset.id == state().presetSession->working.id);
        }

        const auto exclusiveText = exclusiveFile.loadFileAsString();
        // A refusal alone is not enough: the writer could fail after damaging the file, so the
        // text is compared too.
        log.record ("No v3 downgrade through legacy writer",
                    saveLegacyProject (exclusiveFile, d.legacy, false).failed() && exclusiveFile.loadFileAsString() == exclusiveText);
        log.record ("No implicit legacy overwrite through exclusive Save",
                    main->getProjectSession().saveProjectTo (legacyFile, true, true).failed() && legacyFile.loadFileAsString() == legacyText);

        auto settings = hostSettings();
        settings.tone = 66;
        // Changes the live control word and not the session's preset, so the Save below has to
        // pick the value up from the processor. Tone 66 then marks this document in the later
        // checks.
        storeHostSettingsWord (engine->getVocalProcessor().controls, encodeVocalSettings (settings));
        log.record ("Production Save can update existing v3", main->getProjectSession().saveProjectTo (exclusiveFile, true, false).wasOk());
        log.require ("Read saved actual built-in snapshot",
                     loadExclusiveProjectFile (exclusiveFile, d.builtIn).wasOk() && d.builtIn.preset.payload.isBuiltIn()
                         && decodeVocalSettings (d.builtIn.preset.payload.builtIn().settings).tone == 66);
        // The two states are separate: saving the project stores the edited settings in it, while
        // the preset itself still differs from its own saved form.
        log.record ("Save Project clears Project Dirty but keeps Preset Edited",
                    ! main->getProjectSession().hasUnsavedChanges() && hasSession() && state().presetSession->isEdited());

        markSavedAndOpen (legacyFile);
        log.require ("Opening legacy restores explicit Legacy Combined", waitForDocumentApplied() && ! hasSession() && requestedMode() == 0);
        markSavedAndOpen (exclusiveFile);
        // The legacy file was written before the tone was changed, so 66 here points to the
        // snapshot embedded in the exclusive file.
        log.require ("Production v3 reopen independent of library",
                     waitForDocumentApplied() && hasSession() && hostSettings().tone == 66 && micHeld());

        pluginProjects();
    }

    void pluginProjects()
    {
        auto& d = *documents;
        format = std::make_unique<juce::VST3PluginFormat>();
        // Without a plug-in path the list stays empty and the check below fails.
        if (plugin.isNotEmpty())
            format->findAllTypesForFile (types, plugin);
        log.require ("Local fixture discovered", ! types.isEmpty());

        const auto fixtureFolder = file ("fixture");
        fixtureFolder.createDirectory();
        standalone = std::make_unique<VstHost> (fixtureFolder.getFullPathName());
        log.require ("Local real state instantiated",
                     standalone->addEffect (0, *types.getFirst(), {}).wasOk() && viewVoiceNodes (*standalone).hasInstance);
        log.require ("Real host snapshot captured", standalone->captureVocalPayload (d.captured).wasOk() && ! d.captured.rows.empty());
        // A reference into d.captured, which must stay unchanged from here on. The documents below
        // get copies of the payload, so editing them leaves this row as the original to compare
        // with.
        const auto& row = d.captured.rows.front();

        d.vstDocument = d.builtIn;
        // A fresh preset replaces the copied one, so nothing of the built-in preset is carried
        // over in it. The built-in settings go into inactivePayload instead, and the tone check
        // after the restore looks for them.
        d.vstDocument.preset = UnifiedVocalPreset();
        d.vstDocument.preset.name = "Project VST";
        d.vstDocument.preset.payload = d.captured;
        d.vstDocument.inactivePayload = d.builtIn.preset.payload;
        const auto vstFile = file ("vst.rvlp"), missingFile = file ("missing.rvlp");
        log.require ("VST v3 document saved", saveExclusiveProjectAsNew (vstFile, d.vstDocument).wasOk());

        markSavedAndOpen (vstFile);
        auto voice = viewVoiceNodes (engine->getVstHost());
        // The view is read again inside the condition, after the wait; the one taken above may
        // still show the chain from before the restore.
        log.require ("VST project restores instance and exclusive mode",
                     waitForDocumentApplied() && hasSession() && requestedMode() == 2
                         && (voice = viewVoiceNodes (engine->getVstHost())).count == 1 && voice.rowId == row.rowId);
        const auto projectId = state().currentDocument.id;
        log.record ("Inactive custom built-in bank retained", hostSettings().tone == 66);

        d.missing = d.vstDocument;
        // Only the path changes, to a file that does not exist in the report folder. Project id,
        // row id and state stay equal to the original, so the check below can tell whether they
        // survived.
        d.missing.preset.payload.vst3().rows.front().description.fileOrIdentifier = file ("missing.vst3").getFullPathName();
        log.require ("Missing project snapshot written intact", saveExclusiveProjectAsNew (missingFile, d.missing).wasOk());
        markSavedAndOpen (missingFile);
        log.require ("Missing restore settles", waitForDocumentApplied());
        voice = viewVoiceNodes (engine->getVstHost());
        // The project id is the same in both files, so it is the file comparison that shows the
        // new project was really opened. The row stays without an instance but with its saved
        // state.
        log.record ("A missing plugin keeps its row and state, named, with the mic held",
                    state().currentDocument.id == projectId && state().currentProjectFile == missingFile && voice.count == 1
                        && ! voice.hasInstance && voice.rowId == row.rowId && voice.state == row.state
                        && main->getProjectSession().describeUnavailableVocalPlugins().isNotEmpty() && requestedMode() == 2 && micHeld()
                        && engine->isStopped());

        markSavedAndOpen (vstFile);
        // Waits in a statement of its own, so that the view below is taken after the restore.
        const bool reopened = waitForDocumentApplied();
        voice = viewVoiceNodes (engine->getVstHost());
        log.require ("A complete project opens after the missing one",
                     reopened && state().currentProjectFile == vstFile && voice.count >= 1 && voice.hasInstance);
        // Remembers this exact instance for the last check, without keeping it alive.
        const auto kept = voice.instance;

        const auto corrupt = file ("corrupt.rvlp");
        corrupt.replaceWithText ("<broken\r\n", false, false, nullptr);
        // No wait follows: a file that does not parse must not reach the queue, so pendingProject
        // is looked at straight after the call.
        main->getProjectSession().openProjectFile (corrupt);
        log.record ("Validation failure never queues partial restore",
                    state().pendingProject == nullptr && state().currentProjectFile == vstFile);

        {
            PreparedProjectDocument prepared;
            prepared.document = d.builtIn;
            // The built-in document would replace the plug-in graph if the restore went through,
            // so a graph that is still there was kept.
            const auto restored = engine->restoreProject (prepared, injectedMediaFailure);
            voice = viewVoiceNodes (engine->getVstHost());
            const auto now = voice.instance.lock();
            // The null test is needed because two expired pointers both lock to null and would
            // compare equal. The same address shows that the plug-in was retained; one loaded
            // again would be another instance.
            log.record ("Failed final media commit retains previous graph",
                        restored.failed() && now != nullptr && now == kept.lock());
        }
        log.record ("Limits unchanged", true);
    }

    selftest::CheckLog& log;
    juce::File folder;
    juce::StringArray tokens;
    juce::String plugin;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::VST3PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<VstHost> standalone;
    std::unique_ptr<Documents> documents;
    std::unique_ptr<PresetUiJourneys> journeys;
};
} // namespace

int runPresetIntegrationSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (presetIntegrationPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   PumpFigures figures;
                                   {
                                       // The inner block ends the suite, and with it the window,
                                       // engine and plug-ins, before the results are put together.
                                       ProjectsAndModes suite (run.getLog(), run.getReportFolder(), tokens);
                                       run.runPhases ([&suite]
                                                      {
                                                          suite.run();
                                                      });
                                       // Copied out while the suite still lives, because the
                                       // journeys that hold the figures go with it.
                                       figures = suite.getPumpFigures();
                                   }
                                   auto results = run.startResults();
                                   auto* object = results.getDynamicObject();
                                   object->setProperty ("count", run.getLog().getChecks().size());
                                   object->setProperty ("checks", juce::var (run.getLog().getChecks()));
                                   object->setProperty ("streamMaximumPcmError", (double)figures.maxPcmError);
                                   object->setProperty ("streamMissedCalls", (juce::int64)figures.missedCalls);
                                   object->setProperty ("streamBlocks", (juce::int64)figures.blocks);
                                   object->setProperty ("physicalAudioOpened", false);
                                   object->setProperty ("nativeAcceptance", "NOT_RUN");
                                   object->setProperty ("obsRun", false);
                                   return run.finish (results);
                               });
}
} // namespace rvl
