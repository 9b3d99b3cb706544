#include "plugins/ScanOutcome.h"

#include "platform/ChildProcess.h"

#include <csignal>
#include <thread>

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

// A scanner child that dies by any fatal signal is a crash of the module, never a timeout or a
// plain failure: the user is told the effect crashed and it is not offered again.
TEST (ScanOutcome, everyFatalSignalOfAScannerChildIsACrash)
{
    const std::pair<const char*, int> signals[] = {
        { "SEGV", SIGSEGV },
        { "BUS", SIGBUS },
        { "ILL", SIGILL },
        { "FPE", SIGFPE },
        { "ABRT", SIGABRT },
        { "KILL", SIGKILL },
    };
    for (const auto& [name, number] : signals)
    {
        EXPECT_EQ (classifyScannerExitCode (platform::mapTerminatingSignal (number)), ScanOutcome::crash) << name;

        platform::ChildProcess child;
        ASSERT_TRUE (child.launch ({ "/bin/sh", "-c", juce::String ("kill -") + name + " $$" })) << name;
        for (int waited = 0; child.isRunning() && waited < 30000; waited += 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ASSERT_TRUE (child.hasExited()) << name;
        EXPECT_EQ (classifyScannerExitCode (child.exitCode()), ScanOutcome::crash) << name;
    }
    EXPECT_EQ (classifyScannerExitCode (0xC0000135u), ScanOutcome::missingDependency);
    for (const std::uint32_t plain : { 1u, 2u, 126u, 255u })
        EXPECT_EQ (classifyScannerExitCode (plain), ScanOutcome::otherFailure) << plain;
}
} // namespace
