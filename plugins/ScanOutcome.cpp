/*
 * Translates scan outcomes to and from text through one shared table, so both directions agree,
 * and sorts a scanner's exit code into an outcome.
 */
#include "plugins/ScanOutcome.h"

#include <array>

namespace rvl
{
namespace
{
constexpr std::array<std::pair<ScanOutcome, const char*>, 8> texts { {
    { ScanOutcome::success, "Success" },
    { ScanOutcome::unsupported, "Unsupported" },
    { ScanOutcome::timeout, "Timeout" },
    { ScanOutcome::crash, "Crash" },
    { ScanOutcome::missingDependency, "Missing Dependency" },
    { ScanOutcome::otherFailure, "Other Failure" },
    { ScanOutcome::cancelled, "Cancelled" },
    { ScanOutcome::skipped, "Skipped" },
} };
} // namespace

const char* getScanOutcomeText (ScanOutcome outcome) noexcept
{
    for (const auto& [value, text] : texts)
        if (value == outcome)
            return text;
    // Reached only by a value the table lacks, so callers get a text and never null.
    return "Other Failure";
}

std::optional<ScanOutcome> parseScanOutcome (const juce::String& text) noexcept
{
    // The comparison is case-sensitive: "Timeout" is found, "timeout" gives nothing.
    for (const auto& [value, name] : texts)
        if (text == name)
            return value;
    return std::nullopt;
}

ScanOutcome classifyScannerExitCode (std::uint32_t code) noexcept
{
    // No code yields success here, not even 0, so a successful scan has to be established from
    // something other than the exit code.
    switch (code)
    {
        case 0xC0000005u:
        case 0xC0000006u:
        case 0xC000001Du:
        case 0xC0000094u:
        case 0xC00000FDu:
        case 0xC0000409u:
        case 0xC0000602u:
            return ScanOutcome::crash;
        case 0xC0000135u:
            return ScanOutcome::missingDependency;
        default:
            return ScanOutcome::otherFailure;
    }
}
} // namespace rvl
