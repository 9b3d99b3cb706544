#include "selfcheck/StartupSelfTest.h"

#include "selfcheck/StartupSuite.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"

/*  Implementation notes
    Everything runs on the message thread but the configuration controller's worker, which
    calls the fixture host. The host never goes live: every open is the offline fixture
    attached with the microphone held, so a check that finds the microphone live can only
    have been unmuted by the suite's own click or shortcut. Counters and switches are
    atomics the worker writes and the suite reads after a settle has seen the controller
    idle twice, 120 ms apart. The Settings content the checks measure is the Settings
    window's content component (the view): it keeps its height when Advanced audio opens,
    and the taller page scrolls inside it.
    The phases live in StartupSelfTest*.cpp; this file holds the entry, the set-up of a phase,
    the first phases and the result. */

namespace rvl
{
namespace startupsuite
{
StartupSuite::StartupSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
    : run (suiteRun)
    , log (suiteRun.getLog())
    , folder (suiteRun.getReportFolder())
    , restartOnly (tokens.contains ("--restart-only"))
    , profileArgument (selftest::pathArgument (tokens, "--profile"))
{
    base.backend = 0;
    base.inputDeviceName = "Mic A";
    base.outputDeviceName = "Phones A";
    base.sampleRate = 48000.0;
    base.bufferSize = 256;
    base.inputChannel = 1;
    base.outputChannel = 0;
    base.timer1ms = false;
}

void StartupSuite::runPhases()
{
    if (restartOnly)
    {
        freshProcess();
        return;
    }
    isolatedProfile();
    firstLaunch();
    normalRestart();
    savedMappings();
    startupFailures();
    savedLegacyProject();
    exclusiveProject();
    unavailableProjects();
    corruptSettings();
    invalidRelativePath();
    designPreviewLayout();
}

int StartupSuite::finish()
{
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("error", run.getHandlerText());
    object->setProperty ("physicalAudio", false);
    object->setProperty ("windowsDevicesOpened", false);
    object->setProperty ("processId", (int)platform::currentProcessId());
    object->setProperty ("restartOnly", restartOnly);
    object->setProperty ("scope", startupScope);
    return run.finish (results);
}

std::unique_ptr<AudioEngine> StartupSuite::makePhaseEngine (const juce::String& name, bool synthetic) const
{
    return makeSuiteEngine (synthetic, folder.getChildFile (name).getChildFile ("vst"), false);
}

UserDataLocations StartupSuite::phaseLocations (const juce::String& name) const
{
    const auto root = folder.getChildFile (name).getChildFile ("user-data");
    return makeUserDataLocations (root.getChildFile ("Install"), root.getChildFile ("UserData"), root.getChildFile ("Documents"));
}

void StartupSuite::makePhaseMain (Phase& phase, const juce::String& name, const juce::File& settings, std::unique_ptr<StartupHost> host)
{
    phase.host = host.get();
    auto holder = std::make_shared<std::unique_ptr<StartupHost>> (std::move (host));
    const MainComponent::HostFactory factory = [holder]
    {
        return std::unique_ptr<AudioConfigurationHost> (std::move (*holder));
    };
    phase.main = std::make_unique<MainComponent> (phase.engine.get(), false, settings, true, phaseLocations (name), factory);
}

void StartupSuite::startPhase (Phase& phase, const juce::String& name, const juce::File& settings, const std::function<void (StartupHost&)>& adjustHost)
{
    phase.engine = makePhaseEngine (name);
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    if (adjustHost)
        adjustHost (*host);
    makePhaseMain (phase, name, settings, std::move (host));
}

bool StartupSuite::settle (MainComponent& main)
{
    selftest::SettleOptions options;
    options.limitMs = 5000.0;
    options.cycleMs = 5.0;
    options.pumpEachCycle = true;
    options.confirmMs = 120.0;
    return selftest::settleMainComponent (main, options, startupPolicy().pump).settled;
}

void StartupSuite::clickButton (juce::Component* component, const juce::String& text)
{
    clickButton ([component]
                 {
                     return component;
                 },
                 text);
}

void StartupSuite::clickButton (const std::function<juce::Component*()>& where, const juce::String& text)
{
    // A window's controls follow the controller at its next refresh, which a loaded machine delays.
    juce::Button* button = nullptr;
    const bool ready = run.pumpUntil (
        [&]
        {
            button = findButton (where(), text);
            return button != nullptr && button->isShowing() && button->isEnabled();
        },
        10000.0);
    log.require ("Visible enabled button: " + text, ready);
    button->triggerClick();
    pump (180);
}

juce::Component* StartupSuite::settingsContent (MainComponent& main)
{
    auto* window = main.getSettingsAndUpdate().getSettingsWindow();
    return window != nullptr ? window->getContentComponent() : nullptr;
}

void StartupSuite::freshProcess()
{
    // The earlier run's profile is read, never written: the run starts from a copy in its
    // own folder, so a settings save of this run stays below the report folder.
    const juce::File profile (profileArgument.isNotEmpty() && juce::File::isAbsolutePath (profileArgument)
                                  ? juce::File (profileArgument)
                                  : juce::File::getCurrentWorkingDirectory().getChildFile (profileArgument));
    const auto owner = folder.getParentDirectory();
    const auto status = platform::statNoFollow (profile);
    const bool owned = profileArgument.isNotEmpty() && profile.isAChildOf (owner) && status.exists && ! status.isSymlink
                       && ! status.isDirectory && profile.existsAsFile();
    juce::MemoryBlock bytes;
    const auto copy = folder.getChildFile ("fresh-process").getChildFile ("settings.xml");
    const bool copied = owned && profile.getSize() <= 1024 * 1024 && profile.loadFileAsData (bytes)
                        && copy.getParentDirectory().createDirectory().wasOk() && copy.replaceWithData (bytes.getData(), bytes.getSize());
    log.require ("Fresh-process restart reads only the owned test profile", owned && copied);

    Phase phase;
    startPhase (phase, "fresh-process", copy);
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    log.require ("Fresh-process saved-profile startup settles", settle (main));

    const auto requested = statusOf (main).requested;
    log.record ("Fresh process restores exact saved endpoints without consulting defaults",
                requested.inputDeviceName == "Mic B" && requested.outputDeviceName == "Phones B" && phase.host->defaultLookups.load() == 0,
                describeRequest (requested) + ", defaultLookups=" + juce::String (phase.host->defaultLookups.load()));
    log.record ("Fresh process starts audio exactly once, always muted",
                phase.host->openCount.load() == 1 && isRunning (engine) && isHeld (engine));
    log.record ("Fresh process preserves usable Mic Mute and no mandatory mic check",
                isEnabled (micMute (main)) && ! main.getStatusBar().isMicCheckActive() && ! main.getStatusBar().isRecoveryPending());
}

void StartupSuite::isolatedProfile()
{
    Phase phase;
    phase.engine = makePhaseEngine ("isolated", false);
    phase.main = std::make_unique<MainComponent> (phase.engine.get(), false, folder.getChildFile ("isolated/settings.xml"), false,
                                                  phaseLocations ("isolated"));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    log.require ("Isolated nonsynthetic profile settles without automatic startup", settle (main));
    log.record ("Isolated profile without injected host cannot request physical startup",
                ! main.isStartupRestore() && ! statusOf (main).audioRequested && ! isRunning (engine) && isHeld (engine));
}
} // namespace startupsuite

int runStartupSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (startupsuite::startupPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   startupsuite::StartupSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   return suite.finish();
                               });
}
} // namespace rvl
