#include "app/Application.h"

#include "app/CommandLine.h"
#include "app/ProbeReports.h"
#include "app/SuiteTable.h"
#include "diagnostics/AutomaticConfigurationSmoke.h"
#include "diagnostics/RealtimeDiagnostics.h"
#include "engine/AudioEngine.h"
#include "platform/BrokenDisplay.h"

/*  The probes and the smoke runs' argument intake. The probes run inline and end the
    process; a smoke run is armed here and driven by the application timer. */

namespace rvl
{
bool Application::runsWithoutWindow (const juce::StringArray& tokens)
{
    // Exactly the switches of which runModes runs one.
    for (const auto* name : { "--automatic-configuration-smoke", "--audio-capabilities", "--configuration-smoke", "--routing-smoke",
                              "--obs-smoke", "--dsp-smoke", "--controls-smoke", "--stability-run", "--latency-bench", "--device-report" })
        if (tokens.contains (name, false))
            return true;
    return false;
}

bool Application::runModes (const juce::StringArray& tokens)
{
    headless = runsWithoutWindow (tokens);
    // A display that goes away must not end such a run before its report, nor with code 1.
    if (headless)
        platform::outliveBrokenDisplay();

    if (tokens.contains ("--automatic-configuration-smoke", false))
    {
        startAutomaticConfigurationSmoke (tokens);
        return true;
    }

    if (tokens.contains ("--audio-capabilities", false) || tokens.contains ("--configuration-smoke", false))
    {
        runCapabilitiesOrConfigurationSmoke (tokens);
        return true;
    }

    if (smoke.modeSwitch.isNotEmpty())
    {
        armSmokeRun (tokens);
        return true;
    }

    if (tokens.contains ("--device-report", false))
    {
        runDeviceReport (tokens);
        return true;
    }
    return false;
}

void Application::runCapabilitiesOrConfigurationSmoke (const juce::StringArray& tokens)
{
    const bool configurationSmoke = tokens.contains ("--configuration-smoke", false);
    const auto values = tokensAfter (tokens, configurationSmoke ? "--configuration-smoke" : "--audio-capabilities");
    const auto devices = values.size() < 2 ? std::nullopt : readProbeSettings (fileFromArgument (values[0]));
    if (! devices.has_value())
    {
        finishWith (2);
        return;
    }
    applyProbeDevices (startRequest, *devices, tokens);
    const auto reportFile = fileFromArgument (values[1]);

    if (configurationSmoke)
    {
        bool passed = false;
        const auto report = runConfigurationSmoke (*engine, startRequest, passed);
        finishWith (writeJsonReport (reportFile, report) && passed ? 0 : 6);
        return;
    }

    const auto capabilities = engine->probeCapabilities (startRequest);
    const auto report = makeCapabilitiesReport (startRequest, capabilities, engine->getDeviceNames (startRequest.backend, true),
                                                engine->getDeviceNames (startRequest.backend, false));
    finishWith (writeJsonReport (reportFile, report) ? 0 : 6);
}

void Application::startAutomaticConfigurationSmoke (const juce::StringArray& tokens)
{
    const auto values = tokensAfter (tokens, "--automatic-configuration-smoke");
    const auto devices = values.size() < 2 ? std::nullopt : readProbeSettings (fileFromArgument (values[0]));
    if (! devices.has_value())
    {
        finishWith (2);
        return;
    }
    auto request = startRequest;
    applyProbeDevices (request, *devices, tokens);
    automaticSmoke = std::make_unique<AutomaticConfigurationSmoke> (
        *engine, request, fileFromArgument (values[1]), tokens.contains ("--require-obs", false),
        getOptionValue (tokens, "--music-pid").getIntValue(), [this] (bool passed)
        {
            decideExitCode (passed ? 0 : 6);
            systemRequestedQuit();
        });
}

void Application::runDeviceReport (const juce::StringArray& tokens)
{
    const auto values = tokensAfter (tokens, "--device-report");
    if (values.isEmpty())
    {
        finishWith (2);
        return;
    }
    const auto report = makeDeviceReport (engine->getInputDeviceNames().size(), engine->getOutputDeviceNames().size(),
                                          engine->isDeviceOpen(), isStatusHeld (engine->getStatus()));
    finishWith (writeJsonReport (fileFromArgument (values[0]), report) ? 0 : 5);
}

void Application::armSmokeRun (const juce::StringArray& tokens)
{
    switch (smoke.outcome)
    {
        case SmokeArguments::Outcome::missingValues:
            finishWith (2);
            return;
        case SmokeArguments::Outcome::invalid:
        case SmokeArguments::Outcome::durationRequired:
            finishSmokeRun (false, describeSmokeOutcome (smoke.outcome));
            return;
        case SmokeArguments::Outcome::notSmoke:
        case SmokeArguments::Outcome::ready:
            break;
    }
    applyProbeDevices (startRequest, *smoke.devices, tokens);
    smokeStartMs = juce::Time::getMillisecondCounterHiRes();
    // The run's own clock starts here; so does the watchdog's, close behind it.
    smokeWatchdog.restartDeadline (smokeWatchdogDeadline());
    startTimer (40);
}

void Application::timerCallback()
{
    if (realtimeDiagnostics != nullptr)
    {
        if (! realtimeDiagnostics->sample())
            stopTimer();
        return;
    }

    if (smoke.outcome == SmokeArguments::Outcome::ready && engine != nullptr)
        stepSmokeRun();
}
} // namespace rvl
