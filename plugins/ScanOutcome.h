#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace rvl
{
/** How one module's scan ended. The texts are what the journal, the cache file and the
    library's status lines carry; the code compares these values, never the texts. */
enum class ScanOutcome
{
    success,
    unsupported,
    timeout,
    crash,
    missingDependency,
    otherFailure,
    cancelled,
    skipped
};

/** "Success", "Unsupported", "Timeout", "Crash", "Missing Dependency", "Other Failure",
    "Cancelled", "Skipped". */
const char* getScanOutcomeText (ScanOutcome) noexcept;

/** The outcome a text names exactly, else nothing (a cache written by another version may
    hold a text this one does not know). */
std::optional<ScanOutcome> parseScanOutcome (const juce::String& text) noexcept;
} // namespace rvl
