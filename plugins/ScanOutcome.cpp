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
    return "Other Failure";
}

std::optional<ScanOutcome> parseScanOutcome (const juce::String& text) noexcept
{
    for (const auto& [value, name] : texts)
        if (text == name)
            return value;
    return std::nullopt;
}
} // namespace rvl
