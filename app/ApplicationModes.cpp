#include "app/Application.h"

#include "app/CommandLine.h"
#include "app/ProbeReports.h"
#include "app/SuiteTable.h"
#include "diagnostics/AutomaticConfigurationSmoke.h"
#include "diagnostics/RealtimeDiagnostics.h"
#include "engine/AudioEngine.h"
#include "platform/BrokenDisplay.h"

#include <cstdio>

/*  The probes and the smoke runs' argument intake. The probes run inline and end the
    process; a smoke run is armed here and driven by the application timer. */

namespace rvl
{
namespace
{
// A probe ends in seconds; a loaded machine or a sanitizer build may take ten times as long,
// but a sound server's client library that never returns must not keep it for ever.
constexpr std::chrono::seconds probeTimeout { 90 };
} // namespace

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

bool Application::armProbeWatchdog (const juce::StringArray& tokens)
{
    // The dispatch order of runModes: the automatic smoke has its own timeline, and the
    // device report runs only when no other probe or smoke switch applies.
    if (tokens.contains ("--automatic-configuration-smoke", false))
        return false;
    const bool configurationSmoke = tokens.contains ("--configuration-smoke", false);
    int timeoutCode = 6; // a probe report not written, or a configuration smoke failed
    std::function<void()> writeReport = [] {};
    if (configurationSmoke || tokens.contains ("--audio-capabilities", false))
    {
        const auto values = tokensAfter (tokens, configurationSmoke ? "--configuration-smoke" : "--audio-capabilities");
        if (values.size() < 2)
            return false;
        if (configurationSmoke)
            writeReport = [file = fileFromArgument (values[1])]
            {
                writeJsonReport (file, makeTimedOutConfigurationSmokeReport());
            };
    }
    else if (tokens.contains ("--device-report", false) && smoke.modeSwitch.isEmpty())
    {
        timeoutCode = 5; // the device report not written
    }
    else
    {
        return false;
    }

    SmokeWatchdog::Actions actions;
    actions.writeTimeoutReport = std::move (writeReport);
    actions.endProcess = [this] (int code)
    {
        endProcess (diagnosticDataRoot, code);
    };
    actions.decidedExitCode = [this]
    {
        return decidedExitCode.load();
    };
    actions.timeoutExitCode = timeoutCode;
    smokeWatchdog.start (probeTimeout, exitGrace, std::move (actions));
    return true;
}

void Application::runCapabilitiesOrConfigurationSmoke (const juce::StringArray& tokens)
{
    const bool configurationSmoke = tokens.contains ("--configuration-smoke", false);
    const juce::String probeSwitch = configurationSmoke ? "--configuration-smoke" : "--audio-capabilities";
    const auto values = tokensAfter (tokens, probeSwitch);
    const auto devices = values.size() < 2 ? std::nullopt : readProbeSettings (fileFromArgument (values[0]));
    if (! devices.has_value())
    {
        // One line, whatever the path holds.
        const auto reason = values.size() < 2 ? probeSwitch + " needs a settings file and a report file."
                                              : probeSwitch + ": the settings file " + fileFromArgument (values[0]).getFullPathName()
                                                    + " cannot be read as XML.";
        std::fprintf (stderr, "%s\n", reason.replaceCharacters ("\r\n", "  ").toRawUTF8());
        std::fflush (stderr);
        finishWith (2);
        return;
    }
    applyProbeDevices (startRequest, *devices, tokens);
    const auto reportFile = fileFromArgument (values[1]);

    if (configurationSmoke)
    {
        bool passed = false;
        const auto report = runConfigurationSmoke (*engine, startRequest, passed);
        if (! smokeWatchdog.claim())
            return; // too late: the watchdog has written the time-out report and ends the process
        finishWith (writeJsonReport (reportFile, report) && passed ? 0 : 6);
        return;
    }

    const auto capabilities = engine->probeCapabilities (startRequest);
    const auto report = makeCapabilitiesReport (startRequest, capabilities, engine->getDeviceNames (startRequest.backend, true),
                                                engine->getDeviceNames (startRequest.backend, false));
    if (! smokeWatchdog.claim())
        return;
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
    if (! smokeWatchdog.claim())
        return;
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
