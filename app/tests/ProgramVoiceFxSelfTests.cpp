#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--voice-fx-selftest" of the real program: the result file is an absolute path in a fresh
    folder, its work folder a sibling; the verdict comes from the file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "maxEqTransitionStep", "warm60HzDb",
                                     "bright16kHzDb", "clear4500HzDb", "soft4500HzDb", "dualAppRouteEvidence" };
constexpr int runLimitMs = 120000;

juce::Array<juce::File> workFoldersIn (const juce::File& folder)
{
    juce::Array<juce::File> found;
    for (const auto& f : folder.findChildFiles (juce::File::findDirectories, false, "voice-fx-*"))
        found.add (f);
    return found;
}
} // namespace

TEST (ProgramVoiceFxSelfTest, aMissingRelativeOrExistingOutputEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto existingFile = work.getChildFile ("results.json");
    ASSERT_TRUE (existingFile.replaceWithText ("the user's own results\n"));
    const auto userText = existingFile.loadFileAsString();
    const auto existingFolder = work.getChildFile ("folder.json");
    ASSERT_TRUE (existingFolder.createDirectory());

    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        { "no path", { "--voice-fx-selftest" } },
        { "a relative path", { "--voice-fx-selftest", "voice-fx-results.json" } },
        { "a relative path with a folder", { "--voice-fx-selftest", "work/voice-fx-results.json" } },
        { "an existing file", { "--voice-fx-selftest", existingFile.getFullPathName() } },
        { "an existing file, quoted", { "--voice-fx-selftest", "\"" + existingFile.getFullPathName() + "\"" } },
        { "an existing folder", { "--voice-fx-selftest", existingFolder.getFullPathName() } },
        { "a missing parent folder", { "--voice-fx-selftest", work.getChildFile ("gone/results.json").getFullPathName() } },
    };
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
    EXPECT_EQ (existingFile.loadFileAsString(), userText);
}

TEST (ProgramVoiceFxSelfTest, measuresColorAndExpanderOnRealPcmAndWritesOnlyBesideItsOutput)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("voice-fx");
    const auto output = folder.get().getChildFile ("voice-fx-results.json");

    const auto run = box.run ({ "--voice-fx-selftest", output.getFullPathName() }, runLimitMs);
    std::printf ("voice-fx suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (output, resultKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);

    const auto names = test::checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size());
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));
    // The measurements, then presets, projects and Details, then the impulse, in this order.
    const juce::StringArray leading { "Warm and Bright produce opposite frequency tilts in VocalProcessor",
                                      "Clear and Soft produce opposite presence gains in VocalProcessor",
                                      "Neutral Color is sample-exact with Low Cut bypassed",
                                      "Low Cut remains independent and active at Color center",
                                      "Color coordinates are clamped",
                                      "Drag, reversals and mode switches smooth consecutive samples",
                                      "Custom settings remain after Color is switched off",
                                      "EQ bypass is transparent and retains Color",
                                      "Expander range limits real PCM attenuation",
                                      "Reduction meter matches measured PCM",
                                      "Opening above threshold returns unity",
                                      "Hold retains unity below threshold initially",
                                      "Expander closes gradually after Hold",
                                      "Stage bypass restores dry and clears the meter",
                                      "Mic mute with Expander enabled remains silent",
                                      "Attack changes actual recovery of voice gain",
                                      "Release changes actual reduction timing",
                                      "Hold directly delays attenuation",
                                      "RVLVP round-trips Color, Expander and saved custom bank",
                                      "Unsupported extension is rejected without replacing output",
                                      "Legacy Color keeps its original mapping and version 1 word",
                                      "Space preset stores a separate XY bank in extension version 3",
                                      "Changing to Voice Color keeps both independent points and Strong",
                                      "Returning to Space restores the saved mode and XY",
                                      "Original RVLVP shape stays extension-free and loads with Legacy defaults",
                                      "Same UUID saves in both modes; live session retains both banks",
                                      "Space Save/Load retains the existing preset UUID and inactive VST3",
                                      "Legacy project v1 and v2 use the old shape and load without new FX",
                                      "Legacy upgrade requires Save As and leaves the existing v2 file byte-exact",
                                      "Legacy project with new FX uses v4, reads and converts without losing the new bank",
                                      "Original exclusive project v3 shape stays readable",
                                      "Project v3 restores inactive Built-in extension and exact active VST3 blob",
                                      "Project v3 restores an inactive Space bank and active VST3 state",
                                      "Details has a single updated Voice Color pad for a new selection",
                                      "Details switching preserves Color and Custom gain without touching mic mute",
                                      "Explicit EQ update preserves pad position, saved Custom and microphone safety",
                                      "Updated Voice Color preserves its packed state and the same saved UUID",
                                      "Noise Details applies both profiles and exposes five actual parameters",
                                      "Stale Details cannot edit the inactive Built-in bank in VST3 mode",
                                      "VST3 exclusive PCM ignores retained Space and leaves actual microphone muted",
                                      "Color and Expander do not move the first impulse sample" };
    ASSERT_GE (names.size(), leading.size());
    for (int i = 0; i < leading.size(); ++i)
        EXPECT_EQ (names[i], leading[i]) << i;

    const double step = results["maxEqTransitionStep"];
    std::printf ("voice-fx: maxEqTransitionStep %.6f (below 0.008), warm60HzDb %.3f (above 1.8), bright16kHzDb %.3f "
                 "(above 1.8), clear4500HzDb %.3f (above 2.5), soft4500HzDb %.3f (below -2.5)\n",
                 step, (double)results["warm60HzDb"], (double)results["bright16kHzDb"], (double)results["clear4500HzDb"],
                 (double)results["soft4500HzDb"]);
    EXPECT_GT (step, 0.0) << "the transitions moved nothing";
    EXPECT_LT (step, 0.008);
    EXPECT_GT ((double)results["warm60HzDb"], 1.8);
    EXPECT_LT ((double)results["soft4500HzDb"], -2.5);

    const auto work = workFoldersIn (folder.get());
    ASSERT_EQ (work.size(), 1);
    EXPECT_TRUE (work[0].getFileName().matchesWildcard ("voice-fx-????????????????????????????????", false)) << work[0].getFileName();
    EXPECT_TRUE (work[0].getFileName().substring (9).containsOnly ("0123456789abcdef")) << work[0].getFileName();
    EXPECT_EQ (home.changes(), "");
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";

    const auto again = box.run ({ "--voice-fx-selftest", output.getFullPathName() });
    EXPECT_EQ (again.exitCode, 2) << "a second run over the same result file";
}
} // namespace rvl
