#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--legacy-conversion-selftest --report-dir DIR --plugin VST3": saved Legacy Combined
    projects converted through the main window's review into new vocal-preset projects, in
    either mode, by the production path: the copies keep every setting of the source, the
    open project, the engine's chains and every existing file keep their bytes, the copies
    sound like a Legacy project holding only the chosen branch, and bad sources and
    destinations are refused. DIR must exist (none is made) and the plug-in path must
    exist, else 2 with nothing written. Writes "legacy-conversion-results.json"; 2 when it
    cannot be written, 1 when a check failed, else 0. [message thread] */
int runLegacyConversionSelfTest (const juce::StringArray& tokens);
} // namespace rvl
