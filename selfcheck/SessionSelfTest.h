#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--session-selftest --report-dir FOLDER [--call-silence]": the two ways the Stream mix
    leaves the program besides the device and the streaming bridge. The recorder on a tap of
    its own (idle tap, refusals, a file readable while written, exact 24-bit content, a new
    file per take, a rate change, free-space limits, a disk-full stop, overflow, an unusable
    folder), the call-feed reader (clock drift, limiter, level), the engine's recorder and
    call taps on the offline fixture device, cable and call-application names, the call feed
    thread (and with "--call-silence" a real cable), then the main window's footer, its
    Recording and call panel and the settings the next window remembers. Writes
    "session-results.json"; returns 2 for an unusable report folder (nothing written), 0 when
    every check passed, else 1. [message thread] */
int runSessionSelfTest (const juce::StringArray& tokens);
} // namespace rvl
