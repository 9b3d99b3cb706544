#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--update-selftest" of the real program: a run into a fresh folder below the build
    folder, the same run inside a network namespace of its own with no interface up where
    the machine allows one, and the folders it must refuse. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray checkOrder { "Running version is 1.0.1",
                                     "Update site is https and ends in a slash",
                                     "Version order",
                                     "Suffixes ignored, junk refused",
                                     "Release read",
                                     "Newer release is offered",
                                     "Same or older release is not",
                                     "Draft and pre-release ignored",
                                     "Links outside the download site refused",
                                     "Broken JSON fails quietly",
                                     "First launch is due",
                                     "Not again within a day",
                                     "A clock set back still allows a check",
                                     "Off means never automatic",
                                     "Choices are saved",
                                     "Odd saved values fall back",
                                     "Available is worth telling",
                                     "Skipped version stays quiet unless asked",
                                     "Service keeps the switch" };
constexpr int runLimitMs = 30000;

/** The verdict of a finished run: its files, the two keys, every check in order passed and
    recorded as a name and a flag only. */
void expectPassingUpdateResults (const juce::File& folder)
{
    const auto results = test::readSuiteResults (folder.getChildFile ("update-results.json"), { "passed", "checks" });
    ASSERT_TRUE (results.isObject()) << "no results";
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (test::checkNames (results), checkOrder);
    if (auto* checks = results["checks"].getArray())
    {
        for (const auto& c : *checks)
        {
            EXPECT_EQ (c.getDynamicObject()->getProperties().size(), 2) << c["name"].toString();
        }
    }
    // The service's state file keeps the switch off and the skipped version.
    const auto service = juce::parseXML (folder.getChildFile ("service.xml"));
    ASSERT_NE (service, nullptr);
    EXPECT_EQ (service->getStringAttribute ("automatic"), "0");
    EXPECT_EQ (service->getStringAttribute ("skipped"), "1.0.1");
    EXPECT_TRUE (folder.getChildFile ("update-check.xml").existsAsFile());
}

/** Whether this machine lets an unprivileged process make a network namespace of its own. */
bool canUnshareNetwork()
{
    juce::ChildProcess probe;
    if (! juce::File ("/usr/bin/unshare").existsAsFile()
        || ! probe.start (juce::StringArray { "/usr/bin/unshare", "-rn", "/bin/cat", "/proc/self/net/route" }))
        return false;
    const auto routes = probe.readAllProcessOutput();
    return probe.waitForProcessToFinish (10000) && probe.getExitCode() == 0 && routes.trim().indexOfChar ('\n') < 0;
}
} // namespace

TEST (ProgramUpdateSelfTest, passesEveryCheckWithoutTouchingTheUsersFoldersAndRefusesASecondRun)
{
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("update");
    const juce::StringArray arguments { "--update-selftest", "--report-dir", folder.path() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("update self-test wall time: %.0f ms\n", run.elapsedMs);
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    expectPassingUpdateResults (folder.get());
    EXPECT_EQ (home.changes(), "");
    EXPECT_FALSE (box.dataRoot().exists());

    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}

TEST (ProgramUpdateSelfTest, passesInANetworkNamespaceWithNoInterfaceUp)
{
    if (! canUnshareNetwork())
        GTEST_SKIP() << "this machine gives no private network namespace";
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("update-offline");
    const auto run = test::runThroughWrapper (box, { "/usr/bin/unshare", "-rn" }, { "--update-selftest", "--report-dir", folder.path() },
                                              runLimitMs);
    std::printf ("update self-test wall time without a network: %.0f ms\n", run.elapsedMs);
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    expectPassingUpdateResults (folder.get());
    EXPECT_EQ (home.changes(), "");
}

TEST (ProgramUpdateSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--update-selftest", {});
}
} // namespace rvl
