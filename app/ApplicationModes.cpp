#include "app/Application.h"

#include "app/CommandLine.h"
#include "app/ProbeReports.h"
#include "app/SuiteTable.h"
#include "engine/AudioEngine.h"

#include <cstdio>

/*  The probes and the smoke runs' argument intake. The probes run inline and end the
    process; a smoke run is armed here and driven by the application timer. */

namespace rvl
{
bool Application::runModes (const juce::StringArray& tokens)
{
    if (tokens.contains ("--automatic-configuration-smoke", false))
    {
        const auto values = tokensAfter (tokens, "--automatic-configuration-smoke");
        if (values.size() < 2 || ! readProbeSettings (fileFromArgument (values[0])).has_value())
        {
            finishWith (2);
            return true;
        }
        std::fprintf (stderr, "--automatic-configuration-smoke is not built in this version.\n");
        finishWith (suiteNotBuiltExitCode);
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
    startTimer (40);
}

void Application::timerCallback()
{
    // The runs' timelines come with the smoke runs themselves; until then a run that was
    // armed fails at its first tick rather than report anything it did not measure.
    if (smoke.outcome == SmokeArguments::Outcome::ready)
    {
        const auto text = smoke.modeSwitch + " is not built in this version.";
        std::fprintf (stderr, "%s\n", text.toRawUTF8());
        finishSmokeRun (false, text);
        setApplicationReturnValue (suiteNotBuiltExitCode);
    }
}

void Application::finishSmokeRun (bool passed, const juce::String& reason)
{
    stopTimer();
    auto* object = new juce::DynamicObject();
    juce::var report (object);
    object->setProperty ("passed", passed);
    object->setProperty ("reason", reason);
    object->setProperty ("sourcePid", smoke.musicProcessId);
    object->setProperty ("audioOpened", engine != nullptr && engine->isDeviceOpen());
    object->setProperty ("sampleRate", engine != nullptr ? (int)engine->getSampleRate() : 0);
    object->setProperty ("obsSmoke", smoke.obsSmoke);
    object->setProperty ("syntheticMicrophone", syntheticMicrophone);
    object->setProperty ("dspSmoke", smoke.dspSmoke);
    object->setProperty ("controlsSmoke", smoke.controlsSmoke);
    object->setProperty ("endurance", smoke.stabilityRun);
    if (engine != nullptr)
    {
        object->setProperty ("finalDiagnostics", engine->describeRouting());
        object->setProperty ("performance", engine->getPerformanceReport (true));
        engine->stopAudio();
    }
    const bool written = writeJsonReport (smoke.reportFile, report);
    finishWith (passed && written ? 0 : 6);
}
} // namespace rvl
