#pragma once

#include "engine/AudioConfigurationCapabilities.h"

#include <juce_core/juce_core.h>

namespace rvl
{
class AudioEngine;

/** Writes a report object as multi-line JSON (at most 15 decimals, CR LF, UTF-8 without a
    byte-order mark), replacing the file whole; anything but a regular file or a new one is
    refused. */
bool writeJsonReport (const juce::File& file, const juce::var& report);

/** "ASIO" for 2, "Windows Audio (Low Latency Mode)" for 1, "Windows Audio" otherwise. */
juce::String backendDisplayName (int backend);

/** The "--device-report" object: "inputCount", "outputCount", "audioOpened", "micMuted",
    "backend". */
juce::var makeDeviceReport (int inputCount, int outputCount, bool audioOpened, bool micMuted);

/** The "--audio-capabilities" object, keys in report order. */
juce::var makeCapabilitiesReport (const AudioConfigurationRequest& request, const DeviceCapabilities& capabilities,
                                  const juce::StringArray& inputs, const juce::StringArray& outputs);

/** Runs the configuration smoke over the engine (its microphone synthetic) and returns
    the report object; passed tells whether every step held. [message thread] */
juce::var runConfigurationSmoke (AudioEngine& engine, const AudioConfigurationRequest& startRequest, bool& passed);

/** The configuration smoke's report of a run that did not end within its time-out: the
    same keys, every result false and no performance figures. */
juce::var makeTimedOutConfigurationSmokeReport();
} // namespace rvl
