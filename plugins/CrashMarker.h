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

/** What "loading-plugin.txt" says. Its first line is the module whose load was running
    (empty when none was); a marker met outside a load is therefore one a crash left. The
    lines after it name the modules such crashes hold off until the user turns them on. */
struct CrashMarkerState
{
    bool present = false;
    bool readable = false; // present, in bounds and UTF-8 text
    juce::String interrupted;
    juce::StringArray held;

    /** An interrupted load: present, with a module on its first line or unreadable. */
    bool isInterrupted() const { return present && (! readable || interrupted.isNotEmpty()); }
    /** Every module to hold off: the interrupted one, then the held ones. */
    juce::StringArray crashedModules() const;
};

/** The status of an effect held off after a crash. */
inline constexpr const char* heldAfterCrashText = "Off: this plugin crashed while loading. Turn it on to load it again.";

/** Reads the marker; never blocks on a special file. [any thread] */
CrashMarkerState readCrashMarkerState (const juce::File& marker);

/** The marker text while modulePath loads (empty: none loads) with the held modules after
    it; a single path is written as it is, with no line end. */
juce::String makeCrashMarkerText (const juce::String& modulePath, const juce::StringArray& held);

/** Creates the marker's folder when missing and writes the text whole through a temporary
    sibling; false when either fails. [any thread] */
bool writeCrashMarker (const juce::File& marker, const juce::String& text);
} // namespace rvl
