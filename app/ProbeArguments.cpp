/*
 * Turns command-line tokens into the audio request and the arguments of a smoke run.
 * parseSmokeArguments picks one mode switch, reads the values after it by position and loads the
 * device names from the settings file they name. Its outcome tells whether the run can start, and
 * describeSmokeOutcome and smokeTimeoutMs work from that result. applyProbeDevices needs a request
 * whose backend is already set.
 */
#include "app/ProbeArguments.h"

#include "app/CommandLine.h"
#include "storage/SettingsFile.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"

namespace rvl
{
AudioConfigurationRequest parseStartRequest (const juce::StringArray& tokens)
{
    AudioConfigurationRequest request;
    const auto backend = getOptionValue (tokens, "--backend");
    // The match is exact, so an absent or unknown backend falls to 0.
    request.backend = backend == "asio" ? 2 : backend == "low" ? 1
                                                               : 0;
    request.bufferSize = getOptionValue (tokens, "--buffer").getIntValue();
    request.sampleRate = readNumberValue (getOptionValue (tokens, "--rate"));
    request.timer1ms = tokens.contains ("--timer-1ms", false);
    return request;
}

std::optional<ProbeDevices> readProbeSettings (const juce::File& settingsFile)
{
    juce::String text;
    if (readStateFile (settingsFile, settingsFileLimit, text).failed())
        return std::nullopt;
    return parseProbeSettings (text);
}

std::optional<ProbeDevices> parseProbeSettings (const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> xml;
    // A parse that succeeds without a root element is refused too. A missing attribute is not: it
    // gives an empty name.
    if (parseStrictXml (text, (std::uint64_t)settingsFileLimit, xml).failed() || xml == nullptr)
        return std::nullopt;
    return ProbeDevices { xml->getStringAttribute ("microphone"), xml->getStringAttribute ("headphones") };
}

void applyProbeDevices (AudioConfigurationRequest& request, const ProbeDevices& devices, const juce::StringArray& tokens)
{
    auto input = devices.microphone, output = devices.headphones;
    // Backend 2 uses one device for both directions, so the names from the settings are dropped.
    if (request.backend == 2)
        input = output = getOptionValue (tokens, "--asio-device");
    request.inputDeviceName = input.toStdString();
    request.outputDeviceName = output.toStdString();
}

juce::File fileFromArgument (const juce::String& value)
{
    const auto text = unquoteValue (value);
    // An empty name would otherwise resolve to the working folder itself. parseSmokeArguments
    // tests for this empty File.
    if (text.isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

SmokeArguments parseSmokeArguments (const juce::StringArray& tokens)
{
    SmokeArguments smoke;
    smoke.dspSmoke = tokens.contains ("--dsp-smoke", false);
    smoke.controlsSmoke = tokens.contains ("--controls-smoke", false);
    smoke.latencyBench = tokens.contains ("--latency-bench", false);
    // A latency bench also counts as a stability run, which gives it the timeout based on
    // duration.
    smoke.stabilityRun = tokens.contains ("--stability-run", false) || smoke.latencyBench;
    smoke.obsSmoke = tokens.contains ("--obs-smoke", false);

    // The order of this list decides, not the order on the command line: with "--obs-smoke" and
    // "--dsp-smoke" both present, the values after "--dsp-smoke" are read.
    for (const auto* name : { "--dsp-smoke", "--controls-smoke", "--latency-bench", "--stability-run", "--obs-smoke", "--routing-smoke" })
        if (tokens.contains (name, false))
        {
            smoke.modeSwitch = name;
            break;
        }
    if (smoke.modeSwitch.isEmpty())
        return smoke;

    const auto values = tokensAfter (tokens, smoke.modeSwitch);
    if (values.size() < 3)
    {
        smoke.outcome = SmokeArguments::Outcome::missingValues;
        return smoke;
    }

    smoke.settingsFile = fileFromArgument (values[0]);
    smoke.musicProcessId = values[1].getIntValue();
    // Set before the checks below, so an invalid outcome still carries the report path.
    smoke.reportFile = fileFromArgument (values[2]);
    smoke.devices = smoke.settingsFile == juce::File() ? std::nullopt : readProbeSettings (smoke.settingsFile);

    // Text that is not a number reads as 0, so it is refused here as a process id.
    if (! smoke.devices.has_value() || smoke.musicProcessId == 0)
    {
        smoke.outcome = SmokeArguments::Outcome::invalid;
        return smoke;
    }

    const bool needsDuration = smoke.modeSwitch == "--stability-run" || smoke.modeSwitch == "--latency-bench";
    if (needsDuration)
    {
        if (values.size() < 4)
        {
            smoke.outcome = SmokeArguments::Outcome::durationRequired;
            return smoke;
        }
        // 5 becomes 10 and 7200 becomes 3600; text without a number reads as 0 and also becomes
        // 10.
        smoke.durationSeconds = juce::jlimit (10, 3600, values[3].getIntValue());
    }
    smoke.outcome = SmokeArguments::Outcome::ready;
    return smoke;
}

juce::String describeSmokeOutcome (SmokeArguments::Outcome outcome)
{
    // No default case, so a compiler can warn when a new outcome is not handled.
    switch (outcome)
    {
        case SmokeArguments::Outcome::invalid:
            return "Invalid smoke-test arguments/settings.";
        case SmokeArguments::Outcome::durationRequired:
            return "Duration required.";
        case SmokeArguments::Outcome::notSmoke:
        case SmokeArguments::Outcome::missingValues:
        case SmokeArguments::Outcome::ready:
            break;
    }
    return {};
}
int smokeTimeoutMs (const SmokeArguments& smoke)
{
    if (smoke.dspSmoke)
        return 50000;
    if (smoke.controlsSmoke)
        return 85000;
    // Adds 20 seconds to the run's own length: 1800 gives 1820000 ms. The upper limit of 3600
    // keeps the product well inside an int.
    if (smoke.stabilityRun)
        return (smoke.durationSeconds + 20) * 1000;
    if (smoke.obsSmoke)
        return 40000;
    // Reached by "--routing-smoke", which sets no flag of its own.
    return 9000;
}
} // namespace rvl
