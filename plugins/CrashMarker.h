#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** The crash markers "loading-plugin.txt" and "opening-plugin-module.txt" are read only
    below 32,768 bytes. */
constexpr std::int64_t maxCrashMarkerBytes = 32767;

/** True when a marker (a regular file itself, no link, FIFO or device) is at path. [any thread] */
bool isCrashMarkerPresent (const juce::File& marker);

/** The trimmed module path in a marker; empty when there is no marker, or it is oversized or
    no UTF-8 text. Never blocks on a special file. [any thread] */
juce::String readCrashMarker (const juce::File& marker);

/** The module paths in a "loading-plugin.txt" marker, one a line, each trimmed: the module
    whose load is running or killed the process first, then those an earlier crash holds
    back. Empty when readCrashMarker gives nothing. [any thread] */
juce::StringArray readCrashMarkerModules (const juce::File& marker);

/** Creates the marker's folder when missing and writes the text whole through a temporary
    sibling; false when either fails. [any thread] */
bool writeCrashMarker (const juce::File& marker, const juce::String& modulePath);
} // namespace rvl
