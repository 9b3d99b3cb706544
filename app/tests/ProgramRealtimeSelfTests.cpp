#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>

/*  "--realtime-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "error", "checks", "measurements", "physicalAudio", "physicalLatencyVerified", "timingScope" };
constexpr int runLimitMs = 120000;

juce::var readRealtimeResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("realtime-results.json"), resultKeys);
}

/** The lines of "progress.jsonl", each checked to end in CR LF. */
juce::StringArray progressLines (const juce::File& folder)
{
    const auto text = folder.getChildFile ("progress.jsonl").loadFileAsString();
    EXPECT_TRUE (text.isEmpty() || text.endsWith ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a progress line ends without CR";
    juce::StringArray lines;
    lines.addTokens (text.replace ("\r\n", "\n").trimEnd(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (ProgramRealtimeSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory());
    ASSERT_TRUE (users.getChildFile ("progress.jsonl").replaceWithText ("the user's own notes\n"));
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--mixer-window-selftest\n"));
    const auto plugin = test::fixtureBundle ("RvlGain").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        { "a folder holding a user's file", { "--realtime-selftest", "--report-dir", users.getFullPathName(), "--plugin", plugin } },
        { "another suite's folder", { "--realtime-selftest", "--report-dir", other.getFullPathName(), "--plugin", plugin } },
        { "no report folder", { "--realtime-selftest", "--plugin", plugin } },
        { "the switch as last token", { "--plugin", plugin, "--realtime-selftest", "--report-dir" } },
        { "the next switch as value", { "--realtime-selftest", "--report-dir", "--plugin", plugin } },
        { "a file", { "--realtime-selftest", "--report-dir", file.getFullPathName(), "--plugin", plugin } },
        { "a missing folder", { "--realtime-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName(), "--plugin", plugin } },
    };
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains (users.getFullPathName())) << "the refusal names the folder";
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

TEST (ProgramRealtimeSelfTest, withoutAPluginItEndsAtItsFirstRequireAndNeverPasses)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("realtime-no-plugin");
    const auto run = box.run ({ "--realtime-selftest", "--report-dir", folder.path() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 6) << run.errorText;

    const auto results = readRealtimeResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (results["error"].toString(), "Local VST3 fixture discovered");
    const auto& checks = *results["checks"].getArray();
    ASSERT_EQ (checks.size(), 6) << "the five stage-timing checks, then the failed require";
    EXPECT_EQ (checks.getLast()["name"].toString(), "Local VST3 fixture discovered");
    EXPECT_FALSE ((bool)checks.getLast()["passed"]);
    EXPECT_EQ (results["measurements"].getArray()->size(), 0);
    EXPECT_EQ (progressLines (folder.get()).size(), checks.size()) << "one progress line per check";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}
} // namespace rvl
