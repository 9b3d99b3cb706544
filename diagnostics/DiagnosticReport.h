#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** Writes a report object as multi-line JSON (at most 15 decimals, CR LF, UTF-8 without a
    byte-order mark), replacing the file whole; anything but a regular file or a new one is
    refused, so a report never takes the place of a folder, a link or a device node. */
bool writeDiagnosticReport (const juce::File& file, const juce::var& report);
} // namespace rvl
