#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--stage4-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

constexpr int runLimitMs = 60000;

juce::var readStage4Results (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("stage4-results.json"),
                                   { "passed", "checks", "physicalAudioDeviceOpened", "obsRun", "streamDeckHardware", "formats" });
}

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

/** The checks that need the effect, which a run without one does not record. */
const juce::StringArray pluginChecks { "Real BGM feeds a VST3 Return with BGM Headphones muted",
                                       "BGM Stream mute prevents its send and leaves the other source available",
                                       "Real sound pad feeds the same VST3 Return independently of BGM",
                                       "Project fixture VST3 loaded",
                                       "Real VST state serialized in project",
                                       "Project restores real VST chain",
                                       "Restored project VST state changes actual audio",
                                       "Project missing VST retained without parsing activation",
                                       "Project missing VST retains binary state",
                                       "Project VST recovers when reference returns" };
} // namespace

TEST (ProgramStage4SelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--stage4-selftest", { "--plugin", testEffect().getFullPathName() });
}

TEST (ProgramStage4SelfTest, passesEveryCheckOnTheTestEffectWithItsSocketBelowTheReportFolderAndRefusesASecondRun)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("stage4");
    const juce::StringArray arguments { "--stage4-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("stage 4 suite wall time: %.0f ms\n", run.elapsedMs);

    const auto results = readStage4Results (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_TRUE (results["physicalAudioDeviceOpened"].isBool() && ! (bool)results["physicalAudioDeviceOpened"]);
    EXPECT_TRUE (results["obsRun"].isBool() && ! (bool)results["obsRun"]);
    EXPECT_EQ (results["streamDeckHardware"].toString(), "PENDING");
    EXPECT_TRUE (results["formats"].toString().contains ("WAV")) << results["formats"].toString();
    for (const auto& name : pluginChecks)
        EXPECT_TRUE ((bool)test::checkNamed (results, name)["passed"]) << name;
    EXPECT_EQ (results["checks"].getArray()->size(), 90);
    const auto text = folder.get().getChildFile ("stage4-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n")) << "multi-line, CR LF";

    // The socket went into a private folder of the run and was removed with the server.
    const auto socketFolder = folder.get().getChildFile ("control-socket");
    EXPECT_TRUE (socketFolder.isDirectory());
    EXPECT_EQ (socketFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // The framework's settings look-up and the capture threads' sound-server client leave
    // their own folders in the runtime folder; no socket of ours may be there.
    EXPECT_EQ (box.runtimeFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*Ravelinthorpe*").size(), 0)
        << test::describeTree (box.runtimeFolder()).joinIntoString (", ");
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // The fixtures are the first run's: a second run into the folder is refused.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}

TEST (ProgramStage4SelfTest, withoutAPluginOnlyTheDiscoveryCheckFailsAndTheRunEndsWithOne)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("stage4-no-plugin");
    const auto run = box.run ({ "--stage4-selftest", "--report-dir", folder.path() }, runLimitMs);
    std::printf ("stage 4 suite without the effect: %.0f ms\n", run.elapsedMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;

    const auto results = readStage4Results (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (test::failedCheckNames (results), juce::StringArray { "Project fixture VST3 discovered" });
    for (const auto& name : pluginChecks)
        EXPECT_TRUE (test::checkNamed (results, name).isVoid()) << name << " was recorded without the effect";
    EXPECT_TRUE ((bool)test::checkNamed (results, "Optional control disables cleanly")["passed"]) << "the later phases ran";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}
} // namespace rvl
