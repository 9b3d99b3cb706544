#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--vst-fault-selftest --plugin MODULE --report-dir FOLDER [--diagnose-recovery-request]":
    how the plug-in host publishes, keeps and clears the fault of a Voice effect that threw,
    first on a bare host with an in-process fixture that throws on demand while a thread
    queries the fault without pause, then on an engine with the module in its Voice chain,
    driven by a callback pump, through the fault hold, a refused and an accepted recovery
    request and the explicit unmute. With "--diagnose-recovery-request" only the journey
    runs, up to its recovery request. Writes "vst-fault-results.json". Returns 2 for an
    unusable report folder or a missing "--plugin" module (nothing written), 0 when every
    check passed and the file was written, else 6. [message thread] */
int runVstFaultSelfTest (const juce::StringArray& args);
} // namespace rvl
