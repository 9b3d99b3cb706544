#include "app/Application.h"

#include "app/CommandLine.h"
#include "app/ProgramSwitches.h"
#include "app/StartWindow.h"
#include "app/SuiteTable.h"
#include "app/UserDataBox.h"
#include "diagnostics/AutomaticConfigurationSmoke.h"
#include "diagnostics/DesignPreviews.h"
#include "diagnostics/DiagnosticSession.h"
#include "diagnostics/RealtimeDiagnostics.h"
#include "diagnostics/UiProbe.h"
#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "platform/BackgroundQos.h"
#include "platform/CurrentProcess.h"
#include "platform/DisplayQueueWake.h"
#include "platform/DisplayReach.h"
#include "platform/FileSystem.h"
#include "platform/LocalPathText.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "storage/LegacyDataImport.h"
#include "ui/look/Translation.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/main/SettingsAndUpdate.h"

#include <cstdio>
#include <stdexcept>

/*  Implementation notes: initialise runs the start-up steps in their fixed order and every
    mode that ends the process sets its exit code and calls quit() before returning, so the
    framework never enters the message loop for it unless a box or a timer still has to
    run. Nothing below the suite dispatch runs for a suite, so suites see no engine and no
    user-data folder. */

namespace rvl
{
namespace
{
void printLine (const juce::String& text)
{
    std::fprintf (stderr, "%s\n", text.toRawUTF8());
    std::fflush (stderr);
}

/** The look-and-feel of the process. */
std::unique_ptr<juce::LookAndFeel> createLookAndFeel()
{
    return std::make_unique<VelquistLookAndFeel>();
}

bool isDiagnosticRun (const juce::StringArray& tokens, const SmokeArguments& flags)
{
    if (flags.dspSmoke || flags.controlsSmoke || flags.stabilityRun)
        return true;
    for (const auto* name : { "--routing-smoke", "--obs-smoke", "--device-report", "--audio-capabilities", "--configuration-smoke",
                              "--automatic-configuration-smoke", "--ui-configuration-smoke" })
        if (tokens.contains (name, false))
            return true;
    return false;
}

/** A fresh private folder for a diagnostic run's data, never one another user could have
    planted: the shared parent and the run's own folder are both 0700 and ours. */
juce::Result makeDiagnosticDataRoot (juce::File& root)
{
    root = makeDiagnosticsVstFolder().getParentDirectory();
    if (auto r = platform::ensurePrivateFolder (root.getParentDirectory()); r.failed())
        return r;
    return platform::ensurePrivateFolder (root);
}
} // namespace

Application::Application() = default;
Application::~Application() = default;

void Application::finishWith (int exitCode)
{
    decideExitCode (exitCode);
    quit();
}

bool Application::claimInstance (const CommandLine& commandLine)
{
    if (runsBesideRunningInstance (commandLine))
        return true;

    juce::String error;
    const auto outcome = platform::claimProgramInstance (
        instance, commandLine.text, [this] (const void* data, size_t numBytes)
        {
            return takeHandOver (data, numBytes);
        },
        error);
    if (outcome == platform::SingleInstance::Outcome::handedOver)
    {
        finishWith (0);
        return false;
    }
    if (outcome == platform::SingleInstance::Outcome::notTaken)
    {
        printLine ("The running Ravelinthorpe did not take this command line (" + error + "); nothing was done.");
        finishWith (2);
        return false;
    }
    if (outcome == platform::SingleInstance::Outcome::unavailable)
        printLine ("Ravelinthorpe runs without its single-instance check: " + error);
    return true;
}

bool Application::takeHandOver (const void* data, size_t numBytes)
{
    const auto text = decodeCommandLineText (data, numBytes);
    if (! text.has_value())
    {
        printLine ("A later start's command line was dropped: it is not UTF-8 text.");
        return false;
    }
    anotherInstanceStarted (*text);
    return true;
}

void Application::quitOnSignal()
{
    // A run cut short has not passed, whatever the exit code says so far.
    if ((smoke.outcome == SmokeArguments::Outcome::ready && isTimerRunning()) || (automaticSmoke != nullptr && ! quitting))
        setApplicationReturnValue (6);
    // A logout's signal is followed by SIGKILL: a question would lose the quit.
    quitWithWindow (false);
}

void Application::initialise (const juce::String& commandLineText)
{
    // The entry has checked every argument as UTF-8 text; this is the line's one split.
    const auto commandLine = CommandLine::fromText (commandLineText);
    const auto& tokens = commandLine.tokens;
    const auto* row = findSuiteRow (tokens);

    // Decided before any hand-off: a running instance is never given a line it cannot use.
    if (asksForHelp (tokens))
    {
        std::fputs (describeProgramSwitches().toRawUTF8(), stdout);
        std::fflush (stdout);
        finishWith (0);
        return;
    }
    if (const auto unknown = findUnknownSwitch (tokens))
    {
        printLine ("Unknown switch " + *unknown + "; Ravelinthorpe did not start (Ravelinthorpe --help lists the switches).");
        finishWith (2);
        return;
    }
    if (opensMixerWindow (tokens) && ! platform::canReachDisplay())
    {
        printLine ("Ravelinthorpe needs a display, and none can be reached (DISPLAY is not set or its X server does not answer).");
        finishWith (2);
        return;
    }

    // Every mode that returns to the message loop ends on these signals as on a close; a
    // suite or the previews run inside this call and keep the signals' plain effect.
    if (row == nullptr && ! commandLine.has ("--render-previews"))
        quitSignals = std::make_unique<platform::QuitSignals> ([this] (int)
                                                               {
                                                                   quitOnSignal();
                                                               });

    // The framework opens the X client libraries with its first window and closes them at
    // its shutdown. Held, they stay for the process: what Xlib keeps for the process never
    // outlives its code (the leak checker of a sanitizer build names it by its module). A
    // scanner child holds them only where it scans.
    if (row == nullptr || ! row->scannerChild)
        platform::keepDisplayClientLibrariesLoaded();

    if (! claimInstance (commandLine))
        return;

    // A scanner child shows nothing: the effects it examines must find no display, and it
    // builds no look-and-feel, whose set-up reaches the desktop and starts gsettings in
    // every child of a scan.
    if (row != nullptr && row->scannerChild)
    {
        platform::detachFromDisplays();
        finishWith (runSuiteRow (*row, tokens, getCommandLineParameterArray()));
        return;
    }

    lookAndFeel = createLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    if (row != nullptr)
    {
        finishWith (runSuiteRow (*row, tokens, getCommandLineParameterArray()));
        return;
    }

    if (const int at = tokens.indexOf ("--render-previews"); at >= 0)
    {
        juce::StringArray folder;
        folder.addArray (tokens, at + 1);
        finishWith (renderDesignPreviews (folder));
        return;
    }

    smoke = parseSmokeArguments (tokens);
    if (! armProbeWatchdog (tokens) && smoke.outcome == SmokeArguments::Outcome::ready)
        armSmokeWatchdog();

    std::string sessionName;
    if (tokens.contains ("--diagnostic-session", false))
    {
        try
        {
            sessionName = makeDiagnosticSessionName (getOptionValue (tokens, "--diagnostic-session"));
        }
        catch (const std::invalid_argument& e)
        {
            printLine (e.what());
            finishWith (2);
            return;
        }
    }

    const bool diagnosticRun = isDiagnosticRun (tokens, smoke);
    if (! prepareUserData (tokens, diagnosticRun))
        return;

    if (! diagnosticRun)
        applyBackgroundQos();

    syntheticMicrophone = smoke.dspSmoke || smoke.controlsSmoke || smoke.stabilityRun
                          || tokens.contains ("--configuration-smoke", false)
                          || tokens.contains ("--automatic-configuration-smoke", false)
                          || tokens.contains ("--ui-configuration-smoke", false);
    engine = std::make_unique<AudioEngine> (! tokens.contains ("--routing-smoke", false), syntheticMicrophone, sessionName,
                                            locations.dataRoot.getChildFile ("Vst").getFullPathName(), true);

    if (const auto preset = getOptionValue (tokens, "--vocal-preset"); preset.isNotEmpty())
    {
        bool matched = false;
        for (int i = 0; i < numBuiltInVoicePresets; ++i)
            if (preset == getBuiltInVoicePresetName (i))
            {
                engine->getVocalProcessor().controls.applyBuiltInVoicePreset (i);
                matched = true;
            }
        if (! matched)
        {
            printLine ("Unknown vocal preset: " + preset);
            finishWith (2);
            return;
        }
    }

    startRequest = parseStartRequest (tokens);

    if (! runModes (tokens))
        startNormally (tokens);
}

bool Application::prepareUserData (const juce::StringArray& tokens, bool diagnosticRun)
{
    const auto located = locateUserData (locations);

    if (tokens.contains ("--import-legacy-data", false))
    {
        runLegacyImport (tokens, located);
        return false;
    }

    auto result = located;
    if (result.wasOk() && diagnosticRun)
    {
        result = makeDiagnosticDataRoot (locations.dataRoot);
        if (result.wasOk())
            diagnosticDataRoot = locations.dataRoot;
    }
    if (result.wasOk())
        result = ensureUserDataFolder (locations);
    if (result.failed())
    {
        showUserDataAlert (result, {});
        return false;
    }
    return true;
}

void Application::runLegacyImport (const juce::StringArray& tokens, const juce::Result& located)
{
    if (located.failed())
    {
        showUserDataAlert (located, {});
        return;
    }

    useInstalledLanguage (locations);
    const auto folder = getOptionValue (tokens, "--import-legacy-data");
    if (! isAbsoluteLocalPath (folder))
    {
        showUserDataAlert (juce::Result::fail ("Provide the full path to the previous Ravelinthorpe folder."), {});
        return;
    }

    LegacyImportReport summary;
    const auto imported = importLegacyUserData (juce::File (folder), locations, &summary);
    if (imported.wasOk())
        useInstalledLanguage (locations); // a first import brings the settings, and their language, along
    showUserDataAlert (imported, shownImportSummary (summary));
}

void Application::startNormally (const juce::StringArray& tokens)
{
    if (tokens.contains ("--rt-diagnostics", false) && ! startRealtimeDiagnostics (tokens))
        return;

    mainWindow = createMainWindow (*engine, locations, syntheticMicrophone);
    // A close request read into Xlib's queue behind a reply would otherwise wait there.
    displayWake = std::make_unique<platform::DisplayQueueWake> ((unsigned long)(juce::pointer_sized_uint)mainWindow->getWindowHandle(), 200);
    if (! hasDashedToken (tokens))
        mainWindow->getMainComponent().getSettingsAndUpdate().scheduleAutomaticUpdateCheck();

    if (const auto probeFolder = getOptionValue (tokens, "--ui-probe"); isAbsoluteLocalPath (probeFolder))
        uiProbe = std::make_unique<UiProbe> (mainWindow->getMainComponent(), juce::File (probeFolder));
}

void Application::anotherInstanceStarted (const juce::String& commandLine)
{
    if (! CommandLine::fromText (commandLine).has ("--import-legacy-data"))
        return;
    if (! canShowBoxes())
    {
        printLine ("Save your project and close Ravelinthorpe, then run the import command again.");
        return;
    }
    showUserDataBox (tr ("Save your project and close Ravelinthorpe, then run the import command again."), false, nullptr);
}

void Application::showUserDataAlert (const juce::Result& result, const juce::String& message)
{
    setApplicationReturnValue (result.wasOk() ? 0 : 2);
    if (result.failed())
        printLine (result.getErrorMessage());
    if (! canShowBoxes())
    {
        // Without a display the framework cannot place a box: the text stays on standard error.
        if (result.wasOk())
            printLine (message);
        finishWith (result.wasOk() ? 0 : 2);
        return;
    }
    showUserDataBox (result.wasOk() ? message : shownUserDataFailure (result.getErrorMessage()), result.failed(), []
                     {
                         juce::JUCEApplicationBase::quit();
                     });
}
} // namespace rvl
