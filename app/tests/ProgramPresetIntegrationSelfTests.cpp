#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--preset-integration-selftest" of the real program in a fresh report folder below the
    build folder; the verdict comes from the result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed",      "count",         "checks",           "streamMaximumPcmError", "streamMissedCalls",
                                     "streamBlocks", "physicalAudioOpened", "nativeAcceptance", "obsRun" };
constexpr int runLimitMs = 180000;

const juce::StringArray projectChecks { "New launch remains Legacy Combined",
                                        "Production legacy capture",
                                        "Write original legacy project",
                                        "Production new exclusive stopped lifecycle",
                                        "Production Save writes v3",
                                        "Embedded snapshot round trip",
                                        "No v3 downgrade through legacy writer",
                                        "No implicit legacy overwrite through exclusive Save",
                                        "Production Save can update existing v3",
                                        "Read saved actual built-in snapshot",
                                        "Save Project clears Project Dirty but keeps Preset Edited",
                                        "Opening legacy restores explicit Legacy Combined",
                                        "Production v3 reopen independent of library",
                                        "Local fixture discovered",
                                        "Local real state instantiated",
                                        "Real host snapshot captured",
                                        "VST v3 document saved",
                                        "VST project restores instance and exclusive mode",
                                        "Inactive custom built-in bank retained",
                                        "Missing project snapshot written intact",
                                        "Missing restore settles",
                                        "A missing plugin keeps its row and state, named, with the mic held",
                                        "A complete project opens after the missing one",
                                        "Validation failure never queues partial restore",
                                        "Failed final media commit retains previous graph",
                                        "Limits unchanged" };

juce::var runSuite (ProgramSandbox& box, const test::BuildReportFolder& folder, const juce::StringArray& further, int expectedExit)
{
    juce::StringArray arguments { "--preset-integration-selftest", "--report-dir", folder.path() };
    arguments.addArray (further);
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("preset-integration suite wall time: %.0f ms\n", run.elapsedMs);
    auto results = test::readSuiteResults (folder.get().getChildFile ("preset-integration-results.json"), resultKeys);
    EXPECT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, expectedExit) << test::failedChecks (results) << run.errorText;
    return results;
}
} // namespace

TEST (ProgramPresetIntegrationSelfTest, anUnusableReportFolderEndsWithTwoAndMakesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--preset-integration-selftest", { "--plugin", test::testEffectBundle().getFullPathName() });
}

TEST (ProgramPresetIntegrationSelfTest, aPluginPathThatListsNoPluginEndsTheJourneyAtItsDiscovery)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("preset-integration-no-plugin");
    const auto results = runSuite (box, folder, { "--plugin", box.child ("nowhere.vst3").getFullPathName() }, 1);
    ASSERT_TRUE (results.isObject());
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (test::failedCheckNames (results), (juce::StringArray { "Local fixture discovered", "Exception: Local fixture discovered" }));
    const auto names = test::checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size()) << "the Exception record counts";
    EXPECT_EQ (names[names.size() - 1], "Exception: Local fixture discovered") << "nothing runs after the failed check";
    EXPECT_EQ (names.size(), projectChecks.indexOf ("Local fixture discovered") + 2) << names.joinIntoString (" | ");
    EXPECT_EQ ((int)results["streamBlocks"], 0);
    EXPECT_EQ ((int)results["streamMissedCalls"], 0);
}

TEST (ProgramPresetIntegrationSelfTest, projectsOfBothFamiliesComeBackInTheirOwnMode)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("preset-integration");
    const auto results = runSuite (box, folder, { "--plugin", test::testEffectBundle().getFullPathName() }, 0);
    ASSERT_TRUE (results.isObject());
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (test::checkNames (results), projectChecks);
    EXPECT_EQ ((int)results["count"], projectChecks.size());
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));
    EXPECT_EQ (results["nativeAcceptance"].toString(), "NOT_RUN");
    EXPECT_TRUE (results["physicalAudioOpened"].isBool() && ! (bool)results["physicalAudioOpened"]);
    EXPECT_TRUE (results["obsRun"].isBool() && ! (bool)results["obsRun"]);
    EXPECT_EQ ((double)results["streamMaximumPcmError"], 0.0) << "no live journey without --ui-journeys";
    EXPECT_EQ ((int)results["streamBlocks"], 0);

    for (const auto* name : { "legacy.rvlp", "exclusive.rvlp", "vst.rvlp", "missing.rvlp" })
        EXPECT_TRUE (folder.get().getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (folder.get().getChildFile ("corrupt.rvlp").loadFileAsString(), "<broken\r\n");
    EXPECT_FALSE (folder.get().getChildFile ("missing.vst3").exists()) << "only a path";
    EXPECT_TRUE (folder.get().getChildFile ("host").isDirectory());
    test::expectNothingLeft (folder, home);
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}
} // namespace rvl
