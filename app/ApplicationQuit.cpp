#include "app/Application.h"

#include "app/StartWindow.h"
#include "diagnostics/AutomaticConfigurationSmoke.h"
#include "diagnostics/RealtimeDiagnostics.h"
#include "diagnostics/UiProbe.h"
#include "engine/AudioEngine.h"
#include "platform/DisplayQueueWake.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"

#include <cstdio>
#include <cstdlib>

/*  Implementation notes: a mode without a window decides its exit code before it closes
    the device and quits. From then on the sound server's client library (whose close can
    deadlock itself while other clients come and go) and the framework's teardown run, and
    neither may keep the process alive or replace the code; so the code is final from the
    decision, and a process still running a grace period later is ended with it. */

namespace rvl
{
void Application::decideExitCode (int exitCode)
{
    setApplicationReturnValue (exitCode);
    int undecided = -1;
    decidedExitCode.compare_exchange_strong (undecided, exitCode);
    // A decided run is never given the watchdog's time-out report on top.
    smokeWatchdog.claim();
    if (headless)
        boundedExit.arm (exitCode, exitGrace, [root = diagnosticDataRoot] (int code)
                         {
                             endProcess (root, code);
                         });
}

void Application::endProcess (const juce::File& diagnosticRoot, int exitCode)
{
    if (diagnosticRoot != juce::File())
        diagnosticRoot.deleteRecursively (false);
    std::fflush (nullptr);
    std::_Exit (exitCode);
}

bool Application::canShowBoxes()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void Application::systemRequestedQuit()
{
    quitWithWindow (true);
}

void Application::quitWithWindow (bool askUser)
{
    if (quitting)
        return;

    AudioConfigurationController* controller = nullptr;
    if (mainWindow != nullptr)
    {
        if (! mainWindow->requestClose (askUser))
            return;
        quitting = true;
        stopTimer();
        controller = mainWindow->beginShutdown();
    }
    else
    {
        quitting = true;
        stopTimer();
        if (automaticSmoke != nullptr)
            controller = &automaticSmoke->getController(); // its worker settles before the quit
    }

    if (controller == nullptr)
    {
        quit();
        return;
    }
    quitTimer.begin (*controller, []
                     {
                         juce::JUCEApplicationBase::quit();
                     });
}

void Application::shutdown()
{
    stopTimer();
    displayWake.reset();
    uiProbe.reset();
    mainWindow.reset();
    realtimeDiagnostics.reset();
    automaticSmoke.reset();
    engine.reset();
    // Only a look-and-feel of ours is taken back: the call reaches the desktop, which a mode
    // that never made one (a scanner child) must not start on its way out.
    if (lookAndFeel != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    if (diagnosticDataRoot != juce::File())
        diagnosticDataRoot.deleteRecursively (false);
    instance.reset();
    smokeWatchdog.stop();
    quitSignals.reset(); // last: a signal during the steps above must not cut them short
}
} // namespace rvl
