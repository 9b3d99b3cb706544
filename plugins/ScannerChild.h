#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** The scanner child mode: lists VST3 module candidates ("--vst3-list") or validates one
    module ("--vst3-scan") and writes its report next to a progress file. Takes the
    process's arguments (with or without the executable first) and returns the exit code
    the process must end with. It may load plug-in code, so it runs only in a child process
    of our own. [the child's main thread, before any message loop] */
int runScannerChild (const juce::StringArray& arguments);

/** The value of a scanner switch: the argument after it with one pair of surrounding
    double or single quotes removed; empty when the switch is last or absent. */
juce::String scannerSwitchValue (const juce::StringArray& arguments, const juce::String& name);

/** Exit codes of a scanner child, as the process ends with them on Linux. A missing shared
    library ends a process with 127, which the parent maps as 0xC0000135. */
namespace scannerExit
{
constexpr int written = 0;
constexpr int noResultPath = 2;
constexpr int notAModule = 3;
constexpr int notWritten = 4;
constexpr int otherFixture = 7;
constexpr int missingLibrary = 127;
} // namespace scannerExit
} // namespace rvl
