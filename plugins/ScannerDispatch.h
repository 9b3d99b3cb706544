#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace rvl
{
/** True when the split command line holds "--vst3-scan" or "--vst3-list" (exact, case
    significant): such a start is a scanner child, exempt from the single-instance rule. */
bool isScannerCommandLine (const juce::StringArray& arguments);

/** What the start-up runs before the user-data folders, the engine or any window exist:
    a scanner command line runs the scanner child to its end and gives the exit code the
    process must end with; any other command line gives none. [message thread] */
std::optional<int> dispatchScannerSwitches (const juce::StringArray& arguments);

/** The executable a scan of the given program starts as its scanner child: the small
    scanner built beside it ("NAME-scanner" next to "NAME"), which loads only what a scan
    needs, when it is there and executable; otherwise the program itself, which answers the
    same scanner switches. [any thread] */
juce::File scannerExecutableFor (const juce::File& program);
} // namespace rvl
