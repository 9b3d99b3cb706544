#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

/*  "--installer-storage-selftest" of the real program under the test's own X server. Its
    two write-denial checks need an unprivileged user, so a test run as root starts the
    program as "nobody" on a result path that user may write. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "failures", "count", "checks" };
constexpr int runLimitMs = 120000;
constexpr const char* unprivilegedId = "65534";

/** The wrapper that runs the program as an unprivileged user; none when this test is one. */
juce::StringArray unprivileged()
{
    if (::geteuid() != 0)
        return {};
    return { "/usr/bin/setpriv", "--reuid", unprivilegedId, "--regid", unprivilegedId, "--clear-groups" };
}

/** A new folder for the result that the program's user may write into; the sandbox's
    runtime folder becomes that user's own, as the preset store's lock requires. */
juce::File openFolder (const ProgramSandbox& box)
{
    const auto folder = box.child ("results");
    EXPECT_TRUE (folder.createDirectory().wasOk());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    if (::geteuid() == 0)
    {
        const auto id = (uid_t)juce::String (unprivilegedId).getIntValue();
        EXPECT_EQ (::chown (box.runtimeFolder().getFullPathName().toRawUTF8(), id, (gid_t)id), 0);
    }
    return folder;
}

juce::Array<juce::File> fixtureFolders (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findDirectories, false, "installer-fixture-*");
}
} // namespace

TEST (ProgramInstallerStorageSelfTest, passesAllThirtyThreeChecksAsAnUnprivilegedUserAndLeavesItsFixture)
{
    RVL_REQUIRE_DISPLAY();
    if (::geteuid() == 0 && ! juce::File ("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "run as root without setpriv: nothing would be write-denied";
    ProgramSandbox box;
    const test::SentinelHome home (box);
    const auto folder = openFolder (box);
    const auto output = folder.getChildFile ("storage-results.json");
    const auto run = test::runThroughWrapper (box, unprivileged(), { "--installer-storage-selftest", output.getFullPathName() }, runLimitMs);
    std::printf ("installed storage self-test wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (output, resultKeys);
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (results["passed"].isBool() && (bool)results["passed"]) << test::failedChecks (results);
    EXPECT_EQ ((int)results["failures"], 0);
    EXPECT_EQ ((int)results["count"], 33);
    EXPECT_EQ (test::checkNames (results).size(), 33);

    // The project checks carry a detail even when they pass: the file name and a blank.
    juce::StringArray projectDetails;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (c["name"].toString() == "Existing project loads with relative media in original folder")
                projectDetails.add (c["detail"].toString());
    EXPECT_EQ (projectDetails, juce::StringArray ({ "legacy-v1.rvlp ", "legacy-v2.rvlp ", "legacy-v3.rvlp " }));

    const auto fixtures = fixtureFolders (folder);
    ASSERT_EQ (fixtures.size(), 1);
    EXPECT_EQ (fixtures[0].getFileName().length(), juce::String ("installer-fixture-").length() + 32);
    EXPECT_TRUE (fixtures[0].getChildFile ("LocalAppData/Ravelinthorpe/Ravelinthorpe-settings.xml").existsAsFile());
    EXPECT_EQ (fixtures[0].getChildFile ("Program Files/Ravelinthorpe").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (home.changes(), "");
    EXPECT_FALSE (box.dataRoot().exists());

    // A second run on the same path: the result file is never replaced.
    const auto first = output.loadFileAsString();
    const auto second = test::runThroughWrapper (box, unprivileged(), { "--installer-storage-selftest", output.getFullPathName() }, runLimitMs);
    EXPECT_EQ (second.exitCode, 2) << second.errorText;
    EXPECT_EQ (output.loadFileAsString(), first);
    EXPECT_EQ (fixtureFolders (folder).size(), 1);
}

TEST (ProgramInstallerStorageSelfTest, runAsRootItSaysAtOnceThatItNeedsAnOrdinaryUserAndLeavesNothing)
{
    RVL_REQUIRE_DISPLAY();
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged user ignores the folders' modes";
    ProgramSandbox box;
    const auto work = box.child ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto output = work.getChildFile ("storage-results.json");
    const auto run = box.run ({ "--installer-storage-selftest", output.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 2) << run.errorText;
    EXPECT_TRUE (run.errorText.contains ("needs an ordinary user")) << run.errorText;
    EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.errorText;
    EXPECT_EQ (test::describeTree (work), juce::StringArray()) << "no result and no fixture folder left";
}

TEST (ProgramInstallerStorageSelfTest, aRelativeMissingOrExistingPathEndsWithTwoAndMakesNoFixture)
{
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto existing = work.getChildFile ("existing.json");
    ASSERT_TRUE (existing.replaceWithText ("the user's own file"));
    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        { "no path", { "--installer-storage-selftest" } },
        { "a relative path", { "--installer-storage-selftest", "results.json" } },
        { "an existing file", { "--installer-storage-selftest", existing.getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = test::describeTree (work);
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << run.errorText;
        EXPECT_TRUE (run.errorText.contains ("--installer-storage-selftest")) << run.errorText;
        EXPECT_EQ (test::describeTree (work), before);
        EXPECT_EQ (existing.loadFileAsString(), "the user's own file");
    }
    EXPECT_FALSE (box.dataRoot().exists());
}
} // namespace rvl
