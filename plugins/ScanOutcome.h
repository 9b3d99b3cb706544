#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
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

/** A scanner child's exit code as ChildProcess reports it: the codes its terminating
    signals map to (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, other signals) are a crash, the
    loader's missing-library code a missing dependency, anything else (0 included: a child
    that ended without a usable report) another failure. */
ScanOutcome classifyScannerExitCode (std::uint32_t code) noexcept;
} // namespace rvl
