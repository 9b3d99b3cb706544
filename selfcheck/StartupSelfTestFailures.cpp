// The startup phases of the startup failures, the saved projects, broken settings and the preview layout.

#include "selfcheck/StartupSuite.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"

namespace rvl::startupsuite
{
// Starts a main component on the fixture host from a saved state that is broken, missing or hard
// to restore, and checks whether audio opens, whether the microphone stays held and whether the
// saved files survive. The phases share one pattern: write the settings and set the host's
// switches, build the main component, let it settle, then compare the engine, the request and the
// host's counters. savedLegacyProject has to run before exclusiveProject, because it fills the
// legacyFixture member the other builds on. The remaining phases stand alone, with a profile and
// an engine of their own.
void StartupSuite::startupFailures()
{
    for (int index = 0; index < 4; ++index)
        startupFailure (index);
}

// Runs one failure from start to recovery. Index 0 saves a microphone name that the fixture lacks,
// 1 sets failOpen, 2 sets disconnectOnReport, and 3 pairs a blank request with noDefaults. The
// first half expects a stopped, muted engine that keeps the failed request; the second half
// removes the cause and restarts through the Settings window.
void StartupSuite::startupFailure (int index)
{
    const auto name = "failure-" + juce::String (index);
    auto request = base;
    if (index == 0)
        request.inputDeviceName = "Missing saved microphone";
    // The request has to drop base's saved names here. With them the start would need no default
    // lookup, as savedMappings shows, and noDefaults would have nothing to act on.
    if (index == 3)
        request = AudioConfigurationRequest {};

    Phase phase;
    phase.engine = makePhaseEngine (name);
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    // The switches go in before makePhaseMain, since the component starts audio by itself once it
    // is built. Each comparison sets one switch at most, and index 0 sets none because its fault
    // lies in the request.
    host->failOpen.exchange (index == 1);
    host->disconnectOnReport.exchange (index == 2);
    host->noDefaults.exchange (index == 3);
    const auto settings = folder.getChildFile (name).getChildFile ("settings.xml");
    log.require ("Write failure fixture", writeSettingsFixture (settings, request, {}));
    // The host's ownership moves to the component's factory here, so the local pointer is null
    // afterwards and phase.host is the way to reach the fixture.
    makePhaseMain (phase, name, settings, std::move (host));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& fixture = *phase.host;
    log.require ("Startup failure settles without retry loop", settle (main));

    log.record (name + ": stopped/muted and no mandatory check",
                ! isRunning (engine) && isHeld (engine) && ! main.getStatusBar().isMicCheckActive() && ! main.getStatusBar().isRecoveryPending());
    log.record (name + ": actionable nonmodal status and unrelated controls available",
                main.getStatusText().contains ("Audio Settings") && isEnabled (control (main, "open")) && isEnabled (control (main, "save"))
                    && isEnabled (control (main, "settings")) && isEnabled (control (main, "Stream master"))
                    && isEnabled (main.getMediaPanels().getMusicPanel()),
                main.getStatusText());
    // The comparison is with the request as written, so index 0 must still name the missing
    // microphone and index 3 must still be blank.
    log.record (name + ": failed selection retained instead of silently switching devices",
                sameRequest (statusOf (main).requested, request), describeRequest (statusOf (main).requested));
    if (index == 1)
        log.require ("Startup failure status screenshot",
                     selftest::writeComponentSnapshotUnlessBlank (main, folder.getChildFile ("startup-failure.png")));

    // The count is compared with itself across 250 ms of pumping, not with a fixed number, because
    // the cases may differ in how many opens came before the failure. Index 0, for one, must have
    // none.
    const auto opens = fixture.openCount.load();
    pump (250);
    log.record (name + ": no automatic retry storm", fixture.openCount.load() == opens);

    if (index == 0)
    {
        main.getController()->refresh();
        log.require ("Refresh after missing startup device settles", settle (main));
        log.record ("Refresh retains missing saved endpoint instead of erasing it", sameRequest (statusOf (main).requested, request),
                    describeRequest (statusOf (main).requested));
        // The file is parsed straight after this call with no pump between, so the save has to be
        // complete when it returns.
        main.getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
        const auto saved = parseSettings (settings);
        log.record ("Missing saved endpoint survives settings persistence",
                    saved != nullptr && saved->getStringAttribute ("microphone") == "Missing saved microphone");
        // Both counters run from the start of the phase, so this covers the first start as well as
        // the refresh above.
        log.record ("Missing explicit saved device never queries Windows defaults or opens fallback",
                    fixture.defaultLookups.load() == 0 && fixture.openCount.load() == 0);
    }

    // All three switches are cleared whatever the index, so nothing left over can fail the
    // recovery below. That removes the cause for indexes 1 to 3; index 0 needs a different device
    // as well.
    fixture.failOpen.exchange (false);
    fixture.disconnectOnReport.exchange (false);
    fixture.noDefaults.exchange (false);

    if (index == 0)
    {
        // Starting from the current request changes the microphone name alone and keeps the
        // output, rate, buffer and channels. The restart itself is left to the Settings button
        // below, which all four cases share.
        auto replacement = statusOf (main).requested;
        replacement.inputDeviceName = "Mic A";
        main.getController()->configure (replacement, AudioConfigurationController::stopAudioRun);
        log.require ("Explicit replacement selection settles", settle (main));
    }

    auto* settingsButton = dynamic_cast<juce::Button*> (control (main, "settings"));
    if (settingsButton == nullptr)
        throw std::runtime_error ("The main window has no Settings button");
    settingsButton->onClick(); // an empty handler throws, which ends the run like any exception
    // The content is passed as a function because the window may not exist yet: settingsContent
    // gives null until it does, and clickButton asks again until the button is showing and
    // enabled.
    clickButton ([&]
                 {
                     return settingsContent (main);
                 },
                 "Restart audio");
    log.require ("Recovery from startup failure settles", settle (main));
    log.record (name + ": explicit settings recovery starts muted", isRunning (engine) && isHeld (engine));
}

// Starts from settings that name a legacy project and proves that its mix was in the engine before
// the device opened, then reloads it while audio runs unmuted. The legacy project leaves
// presetSession null, which sets it apart from the exclusive one.
void StartupSuite::savedLegacyProject()
{
    legacyFixture = makeLegacyFixture (base);
    const auto project = folder.getChildFile ("restore/project.rvlp");
    log.require ("Write compatible legacy project",
                 project.getParentDirectory().createDirectory().wasOk() && saveLegacyProject (project, legacyFixture, false).wasOk());
    // Kept to show later that loading the project at startup did not write to it.
    const auto projectText = project.loadFileAsString();
    const auto settings = folder.getChildFile ("restore/settings.xml");
    log.require ("Write startup project reference", writeSettingsFixture (settings, base, project));

    Phase phase;
    phase.engine = makePhaseEngine ("project");
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    // Read on the worker at every open, before the fixture is attached, from values the
    // message thread's restore wrote before the open was posted.
    auto restoredBeforeOpen = std::make_shared<std::atomic<bool>> (false);
    // The hook is set while this method still owns the host. The flag is shared because the hook
    // keeps it inside the host while this method reads it after the settle.
    host->onOpen = [engine = phase.engine.get(), restoredBeforeOpen]
    {
        const auto master = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).load();
        auto& lane = engine->getReturnLane (0);
        // The tolerances absorb float rounding: a restored gain of -7 dB gives about 0 after
        // adding 7 and passes, while an untouched 0 dB gives 7 and fails.
        const bool restored = std::abs (engine->getMicrophone().getInputGainDb() + 7.0f) < 0.001f
                              && std::abs (master.level - 0.31f) < 0.001f && master.muted
                              && engine->getVocalProcessor().getModeStatus().mode == 0 && lane.present.load() != 0
                              && std::abs (lane.vocalSend.load().level - 0.25f) < 0.001f
                              && std::abs (lane.returnLevel.load().level - 0.42f) < 0.001f;
        // A later open would overwrite the flag, so the check below also demands that exactly one
        // open took place.
        restoredBeforeOpen->store (restored);
    };
    makePhaseMain (phase, "project", settings, std::move (host));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& fixture = *phase.host;
    log.require ("Saved project restore and auto-start settle", settle (main));

    log.record ("Project routing and voice restored before the only audio open",
                restoredBeforeOpen->load() && fixture.openCount.load() == 1 && main.getProjectSession().getProjectState().currentProjectFile == project
                    && main.getProjectSession().getProjectState().presetSession == nullptr,
                "opens=" + juce::String (fixture.openCount.load()));
    // Counts the visible children of the canvas apart from the add button. One Return strip gives
    // 1; a missing canvas leaves 0 and fails the check.
    int strips = 0;
    if (auto* canvas = control (main, "returnsCanvas"))
        for (auto* child : canvas->getChildren())
            strips += child->isVisible() && child->getComponentID() != "addReturn" ? 1 : 0;
    auto& lane = engine.getReturnLane (0);
    log.record ("Shared Return and sends restored before start without wet-only consent",
                strips == 1 && lane.present.load() != 0 && lane.enabled.load() != 0 && std::abs (lane.musicSend.load().level - 0.15f) < 0.001f,
                "strips=" + juce::String (strips));
    log.record ("Project startup preserves exact device mapping and keeps mic muted",
                sameRequest (statusOf (main).requested, base) && isRunning (engine) && isHeld (engine), describeRequest (statusOf (main).requested));
    log.record ("Startup load does not rewrite the saved project", project.loadFileAsString() == projectText);

    // The microphone is unmuted first so that the mute found after the reload can only come from
    // the reload.
    main.getRemoteControl().performControlAction ("mic.toggle", {});
    log.require ("Explicit unmute before project reload", ! isHeld (engine));
    main.getProjectSession().markStateSaved();
    main.getProjectSession().openProjectFile (project);
    // Checked before the settle pumps messages, so the mute has to happen inside openProjectFile
    // and not in a later callback.
    log.record ("Manual project load synchronously mutes", isHeld (engine));
    log.require ("Running project reload resumes automatically", settle (main));
    // Two opens are expected in total: one from the startup and one from the reload.
    log.record ("Project reload resumes audio but never microphone permission",
                isRunning (engine) && isHeld (engine) && fixture.openCount.load() == 2, "opens=" + juce::String (fixture.openCount.load()));
    const auto saved = parseSettings (settings);
    log.require ("Last project reference remains persisted",
                 saved != nullptr && saved->getStringAttribute ("lastProject") == project.getFullPathName());
}

// Builds its project from the legacyFixture that savedLegacyProject stored. A non-null
// presetSession shows that the exclusive voice came back, and one open shows that audio was not
// started before the project and again after it.
void StartupSuite::exclusiveProject()
{
    const auto project = folder.getChildFile ("exclusive.rvlp");
    log.require ("Write exclusive project without schema change", saveExclusiveProjectAsNew (project, makeExclusiveFixture (legacyFixture)).wasOk());
    const auto settings = folder.getChildFile ("exclusive-settings.xml");
    log.require ("Persist exclusive project path", writeSettingsFixture (settings, base, project));

    Phase phase;
    startPhase (phase, "exclusive", settings);
    auto& main = *phase.main;
    log.require ("Exclusive startup project settles", settle (main));
    log.record ("Exclusive project restores before muted autostart",
                main.getProjectSession().getProjectState().presetSession != nullptr && main.getProjectSession().getProjectState().currentProjectFile == project
                    && phase.host->openCount.load() == 1 && isRunning (*phase.engine) && isHeld (*phase.engine),
                "opens=" + juce::String (phase.host->openCount.load()));
}

// Uses base, whose devices start normally in savedMappings, so the unusable project alone must
// hold audio back. No open may happen, the engine stays held, and the status message has to
// mention the saved project.
void StartupSuite::unavailableProjects()
{
    for (const juce::String name : { "missing-project", "corrupt-project" })
    {
        const auto project = folder.getChildFile (name + ".rvlp");
        // The missing case writes no file, so its settings point at a path that does not exist.
        // The corrupt case gets a file whose element is never closed.
        if (name == "corrupt-project")
            project.replaceWithText ("<broken>", false, false, nullptr);
        const auto settings = folder.getChildFile (name + "-settings.xml");
        log.require ("Write unavailable project reference", writeSettingsFixture (settings, base, project));

        Phase phase;
        startPhase (phase, name, settings);
        auto& main = *phase.main;
        log.require ("Unavailable startup project settles", settle (main));
        log.record (name + ": no partial-graph start or blocking prompt",
                    phase.host->openCount.load() == 0 && ! isRunning (*phase.engine) && isHeld (*phase.engine)
                        && isEnabled (control (main, "open")) && main.getHeldStatusMessage().contains ("Saved project"),
                    main.getHeldStatusMessage());
    }
}

void StartupSuite::corruptSettings()
{
    Phase phase;
    phase.engine = makePhaseEngine ("corrupt-settings");
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    const auto settings = folder.getChildFile ("corrupt-settings.xml");
    // The broken text has to be on disk before makePhaseMain builds the component that reads it.
    settings.replaceWithText ("<broken>", false, false, nullptr);
    makePhaseMain (phase, "corrupt-settings", settings, std::move (host));
    auto& main = *phase.main;
    log.require ("Corrupt settings startup settles", settle (main));
    // An explicit save is asked for because startup alone might not write the file; the text must
    // still be "<broken>" afterwards.
    main.getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
    log.record ("Corrupt settings kept intact; audio stopped/muted with controls usable",
                settings.loadFileAsString() == "<broken>" && phase.host->openCount.load() == 0 && isHeld (*phase.engine)
                    && isEnabled (control (main, "settings")));
}

void StartupSuite::invalidRelativePath()
{
    Phase phase;
    phase.engine = makePhaseEngine ("invalid-path");
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    const auto settings = folder.getChildFile ("invalid-path.xml");
    log.require ("Write settings for invalid relative project path", writeSettingsFixture (settings, base, {}));
    if (auto root = parseSettings (settings))
    {
        // The attribute is edited by hand because a juce::File holds an absolute path, so the
        // fixture writer's File argument cannot carry a relative one.
        root->setAttribute ("lastProject", "relative.rvlp");
        root->writeTo (settings);
    }
    // Taken after the edit, so the later comparison is with the text the component really loaded.
    const auto text = settings.loadFileAsString();

    makePhaseMain (phase, "invalid-path", settings, std::move (host));
    auto& main = *phase.main;
    log.require ("Invalid startup project path settles", settle (main));
    main.getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
    log.record ("Invalid relative project path cannot trigger partial startup or settings rewrite",
                phase.host->openCount.load() == 0 && isHeld (*phase.engine) && settings.loadFileAsString() == text
                    && isEnabled (control (main, "settings")));
}

// Builds a main component with no engine and no host. It is never put on the desktop, so the
// button is tested with isVisible; isShowing would be false here.
void StartupSuite::designPreviewLayout()
{
    MainComponent preview (nullptr, true, {}, false, phaseLocations ("design-preview"));
    auto* mic = micMute (preview);
    log.record ("Legacy/design-preview main layout also has no Start or Check Mic button",
                findsNone (&preview, { "Start audio", "Start", "Check Mic" }) && mic != nullptr && mic->isVisible());
}
} // namespace rvl::startupsuite
