/*
 * Runs the input self-test twice into the same report folder, then with arguments it must refuse.
 * The first run has to create the folder, pass its checks and leave its fixtures; the second has
 * to end with code 2 and leave the first result byte for byte as it was. The refusals are checked
 * against a description of the work folder, which also covers the files placed there beforehand.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--legacy-input-selftest" of the real program: a run that makes its report folder below
    the build folder, a second run into it that must leave the first result as it was, and
    the arguments it refuses. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "total", "experimentalVst2", "checks" };
constexpr int runLimitMs = 60000;

// A missing file gives an empty block. A second run that deleted the result would therefore differ
// from the first run's bytes and fail the comparison.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (ProgramLegacyInputSelfTest, makesItsFolderPassesEveryCheckAndNeverReplacesItsResult)
{
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder parent ("legacy-input");
    // Two levels below the parent, so the run has to make "new" as well as "reports".
    const auto folder = parent.get().getChildFile ("new/reports");
    const juce::StringArray arguments { "--legacy-input-selftest", "--report-dir", folder.getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("legacy input self-test wall time: %.0f ms\n", run.elapsedMs);
    const auto resultFile = folder.getChildFile ("legacy-input-results.json");
    const auto results = test::readSuiteResults (resultFile, resultKeys);
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    // The type is checked because a count also converts to a flag: 31 of 32 would read as true.
    // The next line then compares the two counts.
    EXPECT_TRUE (results["passed"].isInt()) << "a count, not a flag";
    EXPECT_EQ ((int)results["passed"], (int)results["total"]) << test::failedChecks (results);
    EXPECT_EQ ((int)results["total"], 32);
    EXPECT_EQ (test::checkNames (results).size(), 32);
    // A missing key would read as false too, so the value must first be shown to be a real flag.
    EXPECT_TRUE (results["experimentalVst2"].isBool() && ! (bool)results["experimentalVst2"]);
    EXPECT_EQ (test::checkNamesOf (results, true), juce::StringArray());

    // The work folder stays with its fixtures; the missing module was never made.
    const auto work = folder.findChildFiles (juce::File::findDirectories, false, "legacy-input-*");
    // Exactly one match is required, because the lines below look only at the first.
    ASSERT_EQ (work.size(), 1);
    // The tail differs from run to run as far as this test is concerned, so only its length is
    // checked: 13 characters of prefix and 32 more make 45.
    EXPECT_EQ (work[0].getFileName().length(), juce::String ("legacy-input-").length() + 32);
    for (const auto* name : { "legacy.rvlp", "invalid.rvlp", "modern.rvlp", "vocal.chain", "stream.chain", "invalid.chain" })
        EXPECT_TRUE (work[0].getChildFile (name).existsAsFile()) << name;
    EXPECT_TRUE (work[0].getChildFile ("vst-storage").isDirectory());
    EXPECT_FALSE (work[0].getChildFile ("missing.vst3").exists());
    EXPECT_EQ (home.changes(), "");
    EXPECT_FALSE (box.dataRoot().exists());

    // A second run cannot write its result over the first.
    const auto first = bytesOf (resultFile);
    const auto second = box.run (arguments, runLimitMs);
    EXPECT_EQ (second.exitCode, 2) << second.errorText;
    EXPECT_EQ (bytesOf (resultFile), first);
    EXPECT_EQ (home.changes(), "");
}

TEST (ProgramLegacyInputSelfTest, refusesAMissingFolderArgumentOrAUsersFolderAndWritesNothing)
{
    ProgramSandbox box;
    const auto users = box.child ("work/users");
    ASSERT_TRUE (users.createDirectory());
    // This file is what makes the folder a user's own: it must cause the refusal and also survive
    // it.
    ASSERT_TRUE (users.getChildFile ("notes.txt").replaceWithText ("the user's own notes\n"));
    const auto blocked = box.child ("work/file.txt");
    // A regular file cannot hold a folder, so "file.txt/reports" cannot be created.
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        { "no report folder", { "--legacy-input-selftest" } },
        { "the option without its value", { "--legacy-input-selftest", "--report-dir" } },
        { "a folder holding a user's file", { "--legacy-input-selftest", "--report-dir", users.getFullPathName() } },
        { "a folder below a regular file", { "--legacy-input-selftest", "--report-dir", blocked.getChildFile ("reports").getFullPathName() } },
    };
    // Described after both fixtures are in place, so a change to either of them shows as well as a
    // new file.
    const auto before = test::describeTree (box.child ("work"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << run.errorText;
        // The message has to name the switch, so that the exit with code 2 is explained to whoever
        // typed it.
        EXPECT_TRUE (run.errorText.contains ("--legacy-input-selftest")) << run.errorText;
        EXPECT_EQ (test::describeTree (box.child ("work")), before);
    }
    EXPECT_FALSE (box.dataRoot().exists());
}
} // namespace rvl
