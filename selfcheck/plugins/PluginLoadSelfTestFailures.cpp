// The plug-in load phases of a missing plug-in, an interrupted load and the main window.

#include "selfcheck/plugins/PluginLoadSuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"

namespace rvl::pluginload
{
void PluginLoadSuite::missingPlugin()
{
    auto engine = makeHostEngine (report, "host-missing");
    auto& host = engine->getVstHost();
    auto project = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("Gone", "precious") });
    const auto gone = fixtureModuleFile (pluginsFolder, "Gone");

    collectProjectPluginFiles (*engine, *project);
    runStagedLoad (host);
    const auto restored = engine->restoreProject (*project);
    require ("A project with a missing plugin opens: " + restored.getErrorMessage(), restored.wasOk());
    auto voice = selftest::viewChain (host, voiceChain);
    check ("The missing row keeps its place and state",
           voice.size() == 2 && voice[0].instance != nullptr && voice[1].instance == nullptr
               && voice[1].state == makeFixtureState ("precious") && voice[1].node->statusText.contains ("Missing"));

    VocalProcessingPayload captured;
    require ("Capture", engine->captureActiveVocalPayload (captured).wasOk());
    check ("Saving keeps the missing state",
           captured.isVst3() && captured.vst3().rows.size() == 2 && captured.vst3().rows[1].state == makeFixtureState ("precious"));

    // The attach records the completed device opening: its epoch is the status word's.
    require ("Offline start", attachPresetUiDevice (*engine));
    check ("The microphone cannot open through a missing plugin", ! engine->goLive() && isStatusHeld (engine->getStatus()));
    require ("Bypass the missing plugin", host.setEffectBypassed (voiceChain, 1, true).wasOk());
    check ("Bypassing it releases the microphone", engine->goLive() && ! isStatusHeld (engine->getStatus()));

    engine->getStatusWord().fetch_or (statusSafetyHold);
    writeFixtureModule (pluginsFolder, "Gone");
    require ("Retry", host.retryUnavailableEffects (voiceChain).wasOk());
    voice = selftest::viewChain (host, voiceChain);
    check ("Retry restores the plugin with its state", voice.size() == 2 && hasFixtureState (voice[1], "precious"));

    engine->audioDeviceStopped();
    gone.deleteFile();
    project.reset();
    engine.reset();
}

void PluginLoadSuite::interruptedLoad()
{
    auto engine = makeHostEngine (report, "host-crash");
    auto& host = engine->getVstHost();
    const auto marker = host.getDataFolder().getChildFile ("loading-plugin.txt");
    if (! host.getDataFolder().createDirectory().wasOk() || ! marker.replaceWithText (pathOf ("B"), false, false, nullptr))
        throw std::runtime_error ("Cannot write loading-plugin.txt");

    auto project = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("B", "two"), makeFixtureRow ("C", "three") });
    loadEffectsCreated = 0;
    collectProjectPluginFiles (*engine, *project);
    check ("Nothing is preloaded after an interrupted load", host.getStagedLoadProgress().total == 0);
    require ("Project opens after an interrupted load", engine->restoreProject (*project).wasOk());
    // The host holds a module whose load killed a run off, unloaded, until the user turns
    // its row on; Retry passes over it.
    auto voice = selftest::viewChain (host, voiceChain);
    check ("Only the interrupted plugin is skipped",
           voice.size() == 3 && voice[0].instance != nullptr && voice[1].instance == nullptr && voice[2].instance != nullptr
               && voice[1].bypassed && voice[1].node->heldAfterCrash && voice[1].node->statusText == heldAfterCrashText
               && ! voice[0].bypassed && ! voice[2].bypassed && loadEffectsCreated == 2);
    require ("Retry after an interrupted load", host.retryUnavailableEffects (voiceChain).wasOk());
    // The request the hold names: turning the row on.
    const bool turnedOn = host.setEffectBypassed (voiceChain, 1, false).wasOk();
    voice = selftest::viewChain (host, voiceChain);
    check ("Retry loads it on request", turnedOn && voice.size() == 3 && voice[1].instance != nullptr && ! voice[1].bypassed
                                            && ! voice[1].node->heldAfterCrash && loadEffectsCreated == 3 && ! marker.exists());
    project.reset();
    engine.reset();
}

void PluginLoadSuite::tick (MainComponent& main)
{
    main.timerCallback();
    juce::Thread::sleep (2);
}

bool PluginLoadSuite::anyContains (const juce::StringArray& texts, const juce::String& text)
{
    for (const auto& t : texts)
        if (t.contains (text))
            return true;
    return false;
}

void PluginLoadSuite::mainWindow()
{
    auto engine = makeHostEngine (report, "host-ui");
    auto& host = engine->getVstHost();
    auto main = std::make_unique<MainComponent> (engine.get(), false, file ("settings.xml"), false,
                                                 selftest::makeIsolatedUserDataLocations (report));
    main->stopTimer();
    main->setSize (1280, 800);
    for (int i = 0; i < 1500 && main->getStatusCopy().busy; ++i)
        tick (*main);
    require ("Idle", ! main->getStatusCopy().busy);

    auto one = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("B", "two") });
    auto& base = exclusiveOf (*one);
    if (auto* controller = main->getController())
        base.device = controller->getRequestedConfiguration();
    base.media = engine->getMediaEngine().getLibrary();
    base.shortcuts = main->getRemoteControl().getShortcuts();

    // The rest of the window's journey runs in a handler of its own: the alive count at
    // its end is read after the window, the projects and the engine are gone.
    std::unique_ptr<PreparedProjectDocument> two;
    const auto journey = [&]
    {
        loadEffectsCreated = 0;
        juce::StringArray seen;
        main->getProjectSession().openProjectDocument (*one, file ("ui.rvlp"), true, false);
        require ("Project is queued: " + main->getStatusText(), projectQueued (*main));

        bool seenDisabled = false;
        for (int i = 0; i < 1500; ++i)
        {
            seen.addIfNotAlreadyThere (main->getStatusText());
            seenDisabled = seenDisabled || ! main->isEnabled();
            if (! projectQueued (*main))
                break;
            tick (*main);
        }
        seen.addIfNotAlreadyThere (main->getStatusText());
        seenDisabled = seenDisabled || ! main->isEnabled();

        check ("Progress names each plugin",
               ! projectQueued (*main) && anyContains (seen, "Loading effect 1 of 2: A") && anyContains (seen, "Loading effect 2 of 2: B"));
        check ("Edits wait while it loads", seenDisabled && main->isEnabled());
        check ("The project arrives once", selftest::viewChain (host, voiceChain).size() == 2 && loadEffectsCreated == 2
                                               && host.getPreloadedNodes().empty());
        // The status line leads with the microphone's state ("Mic safety-held. "); the
        // notice is the message it shows after that.
        check ("Restored notice", main->getHeldStatusMessage().startsWith ("Project restored. ")
                                      && main->getStatusText().contains ("Project restored. "));

        two = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("Gone", "precious") });
        auto& second = exclusiveOf (*two);
        static_cast<ProjectDocument&> (second) = static_cast<const ProjectDocument&> (exclusiveOf (*one));
        main->getProjectSession().openProjectDocument (*two, file ("ui2.rvlp"), true, false);
        for (int i = 0; i < 1500 && projectQueued (*main); ++i)
            tick (*main);
        check ("A missing plugin is named", ! projectQueued (*main) && main->getStatusText().contains ("without Gone") && main->isEnabled());
        check ("It is listed as unavailable", main->getProjectSession().describeUnavailableVocalPlugins() == "Gone");
    };

    std::exception_ptr ended;
    try
    {
        journey();
    }
    catch (...)
    {
        ended = std::current_exception();
    }
    one.reset();
    two.reset();
    main.reset();
    engine.reset();
    if (ended != nullptr)
        std::rethrow_exception (ended);
    check ("No plugin is left behind", loadEffectsAlive == 0);
}
} // namespace rvl::pluginload
