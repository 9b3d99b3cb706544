#include "plugins/ScanOutcome.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

// The texts are what the scan journal and the library cache file hold: a changed
// character here would orphan every record an earlier version wrote.
TEST (ScanOutcome, everyOutcomeHasItsStoredTextAndReadsBack)
{
    const std::pair<ScanOutcome, const char*> table[] = {
        { ScanOutcome::success, "Success" },
        { ScanOutcome::unsupported, "Unsupported" },
        { ScanOutcome::timeout, "Timeout" },
        { ScanOutcome::crash, "Crash" },
        { ScanOutcome::missingDependency, "Missing Dependency" },
        { ScanOutcome::otherFailure, "Other Failure" },
        { ScanOutcome::cancelled, "Cancelled" },
        { ScanOutcome::skipped, "Skipped" },
    };
    for (const auto& [outcome, text] : table)
    {
        EXPECT_STREQ (getScanOutcomeText (outcome), text);
        EXPECT_EQ (parseScanOutcome (text), outcome) << text;
    }
}

TEST (ScanOutcome, aTextOfAnotherCaseOrVersionIsNoOutcome)
{
    for (const char* text : { "", "success", "Timeout ", "Other failure", "Crashed" })
        EXPECT_FALSE (parseScanOutcome (text).has_value()) << text;
}
} // namespace
