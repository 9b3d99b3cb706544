#pragma once

#include "storage/AudioConfigurationRequest.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace rvl
{
/** The start request of the probes and smoke runs from "--backend" ("asio" 2, "low" 1,
    else 0), "--buffer", "--rate" and "--timer-1ms"; channels 0, no device names. */
AudioConfigurationRequest parseStartRequest (const juce::StringArray& tokens);

/** Device names from a probe's settings file: the root's "microphone" and "headphones"
    attributes of any XML file. The file is read as the settings file is (a regular file
    within the settings file's size limit, strict UTF-8 and the strict XML gate); nothing
    when it fails any of those, at once, whatever sits at the path. */
struct ProbeDevices
{
    juce::String microphone, headphones;
};
std::optional<ProbeDevices> readProbeSettings (const juce::File& settingsFile);

/** The gate and the attributes alone, on text already read. */
std::optional<ProbeDevices> parseProbeSettings (const juce::String& text);

/** Copies the names into the request; for backend 2 both become "--asio-device". */
void applyProbeDevices (AudioConfigurationRequest& request, const ProbeDevices& devices, const juce::StringArray& tokens);

/** A file named by a command-line value (unquoted). Relative names are taken from the
    working folder. */
juce::File fileFromArgument (const juce::String& value);

/** The arguments of a smoke run, as the start-up reads them before the run is armed. */
struct SmokeArguments
{
    enum class Outcome
    {
        notSmoke, // no smoke switch
        missingValues, // fewer than three values: exit code 2, no report
        invalid, // "Invalid smoke-test arguments/settings."
        durationRequired, // "Duration required."
        ready
    };

    Outcome outcome = Outcome::notSmoke;
    juce::String modeSwitch; // the switch whose values were read
    bool dspSmoke = false, controlsSmoke = false, stabilityRun = false, latencyBench = false, obsSmoke = false;
    juce::File settingsFile, reportFile;
    int musicProcessId = 0;
    std::optional<ProbeDevices> devices; // the parsed settings
    int durationSeconds = 1800;
};

/** Reads "--routing-smoke", "--obs-smoke", "--dsp-smoke", "--controls-smoke",
    "--stability-run" and "--latency-bench" with their positional values. */
SmokeArguments parseSmokeArguments (const juce::StringArray& tokens);

/** How long a run may take before "Routing smoke timed out." ends it, in milliseconds. */
int smokeTimeoutMs (const SmokeArguments& smoke);

/** The failure text of an outcome that ends the run before it starts, else empty. */
juce::String describeSmokeOutcome (SmokeArguments::Outcome outcome);
} // namespace rvl
