#include "app/Application.h"

#include "app/StartWindow.h"
#include "diagnostics/AutomaticConfigurationSmoke.h"
#include "diagnostics/RealtimeDiagnostics.h"
#include "diagnostics/UiProbe.h"
#include "engine/AudioEngine.h"
#include "platform/DisplayQueueWake.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"

namespace rvl
{
void Application::systemRequestedQuit()
{
    if (quitting)
        return;

    AudioConfigurationController* controller = nullptr;
    if (mainWindow != nullptr)
    {
        if (! mainWindow->requestClose())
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
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    if (diagnosticDataRoot != juce::File())
        diagnosticDataRoot.deleteRecursively (false);
    instance.reset();
    smokeWatchdog.stop();
    quitSignals.reset(); // last: a signal during the steps above must not cut them short
}
} // namespace rvl
