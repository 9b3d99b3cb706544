#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectVstChain.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

/*  "--monitor-lane-selftest" of the real program under the test's own X server: a full run
    into a fresh folder below the build folder, and one with "--vendor-project" on a
    stand-in project whose first effect delays its audio by 480 samples. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "failure", "checks", "numbers" };
// Compared in order with the keys the report holds, so the sequence here has to follow the one in
// which the program writes them.
const juce::StringArray laneNumbers { "largestStepOn", "headphoneNoiseDb", "returnFinalLevel", "returnRiseSamples" };
// Appended to the four lane figures for the run with a project, which makes 24 keys in all. None
// of these may appear in a run without one.
const juce::StringArray vendorNumbers { "vendorChainLoadMs", "vendorChainMiB", "vendorTap", "vendorLatencyBoth", "vendorTwins",
                                        "vendorSkipped", "vendorTwinBuildMs", "vendorLongestTickMs", "vendorTwinsMiB",
                                        "vendorLatencyHeadphones", "vendorLatencyStream", "vendorParametersCompared",
                                        "vendorParametersDifferent", "vendorTwinDifferenceDb", "vendorTwinPeakDifference",
                                        "vendorMovedParameters", "vendorBlockUsWithTwins", "vendorBlockUsWithTwinsP99",
                                        "vendorBlockUsShared", "vendorBlockUsSharedP99" };
// Three minutes for each run, not for a whole test: the full-run test starts the program several
// times.
constexpr int runLimitMs = 180000;

juce::var readLaneResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("monitor-lane-results.json"), resultKeys);
}

// Keeps the order of the JSON object. If "numbers" is missing or is no object the list stays
// empty, and the caller's comparison fails instead of the test crashing.
juce::StringArray numberKeys (const juce::var& results)
{
    juce::StringArray keys;
    if (auto* object = results["numbers"].getDynamicObject())
        for (const auto& p : object->getProperties())
            keys.add (p.name.toString());
    return keys;
}

/** What every passing run shows: no failure, checks of name and verdict only, and the four
    figures of the audio phases within their bounds. */
void expectPassingLaneRun (const ProgramSandbox::Run& run, const juce::var& results)
{
    // ASSERT_TRUE leaves this helper alone; the calling test carries on with its own expectations.
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (results["failure"].toString(), "");
    // Exactly two properties per check, so an extra detail field in the report fails here.
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (check.getDynamicObject()->getProperties().size(), 2) << check["name"].toString();
    const auto& numbers = results["numbers"];
    // A missing figure converts to 0, so the lower bound demands that a step was really measured.
    // The upper bound is strict: 0.0012 passes, 0.0013 does not.
    EXPECT_GT ((double)numbers["largestStepOn"], 0.0);
    EXPECT_LT ((double)numbers["largestStepOn"], 0.0013);
    // A missing value would read as 0 dB and fail this bound too.
    EXPECT_LT ((double)numbers["headphoneNoiseDb"], -8.0);
    // Accepts a final level from 0.196 to 0.204.
    EXPECT_NEAR ((double)numbers["returnFinalLevel"], 0.2, 0.004);
    EXPECT_LE ((int)numbers["returnRiseSamples"], 63);
    std::printf ("twin fade step %.6f, headphone noise %.2f dB, Return rise %d samples\n", (double)numbers["largestStepOn"],
                 (double)numbers["headphoneNoiseDb"], (int)numbers["returnRiseSamples"]);
}

/** A vocal-preset project in VST3 mode whose voice is the 480-sample delay, then a gain and
    the several-parameter fixture: the last two get headphone twins once the delay is heard
    on Stream only. Written new by the project codec. */
juce::Result writeStandInProject (const juce::File& file)
{
    // The rows are added in the order of the chain, with the delay first. That leaves two effects
    // after it, the number of twins the vendor test expects.
    Vst3Payload voice;
    for (const auto* name : { "RvlLatencyDelay", "RvlGain", "RvlParams" })
    {
        PluginRow row;
        row.description = test::describeFixture (name);
        voice.rows.push_back (row);
    }
    ExclusiveProjectDocument d;
    d.exclusive = 1;
    d.name = "Monitor lane stand-in";
    d.preset.name = "Delayed voice";
    d.preset.payload = VocalProcessingPayload (voice);
    // The stream chain is written as an empty VST3 payload, so the three fixtures of the voice are
    // the project's only plug-ins.
    d.streamChainXml = writeVstChainXml (Vst3Payload {});
    for (auto& level : d.levels)
        level = { 0.8f, false };
    // The result goes back to the caller, which has to stop on a failure, as the run would
    // otherwise get a project that is not there.
    return saveExclusiveProjectAsNew (file, d);
}
} // namespace

TEST (ProgramMonitorLaneSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectUnusableReportFoldersRefused (box, "--monitor-lane-selftest");
}

// Covers the run without a project: its figures, its pictures and the reuse of its own report
// folder.
TEST (ProgramMonitorLaneSelfTest, aFullRunPassesWithItsFourFiguresAndASecondRunIntoItsFolderStartsAfresh)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("monitor-lane");
    const auto run = box.run ({ "--monitor-lane-selftest", "--report-dir", folder.path() }, runLimitMs);
    std::printf ("monitor-lane suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readLaneResults (folder.get());
    expectPassingLaneRun (run, results);
    EXPECT_EQ (numberKeys (results), laneNumbers) << "no vendor figure without a project";
    // checkNamed gives void for a name that is not in the report, so this line requires the check
    // to exist and the next requires the vendor check to be absent. That the first one passed is
    // already covered by expectPassingLaneRun.
    EXPECT_FALSE (test::checkNamed (results, "No plugin state or destruction ran on the audio thread").isVoid());
    EXPECT_TRUE (test::checkNamed (results, "Vendor project reads").isVoid());
    for (const auto* picture : { "rack-blocks-dark", "rack-list-light", "rack-blocks-stream-only", "latency-panel-stream-only",
                                 "latency-panel-dark-vi-1100", "latency-panel-light-en-1280", "mixer-latency-dark-1100", "latency-chip-running" })
    {
        // Decoding the picture tests more than its presence: a missing, empty or broken file gives
        // an invalid image.
        const auto file = folder.get().getChildFile (juce::String (picture) + ".png");
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << picture;
    }
    // Read before the further runs, so a change found here comes from the first one.
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // A second run removes the first run's files and runs as in a fresh folder; beside a
    // file the first run did not write it is refused.
    test::expectSecondRunBesideAUsersFileRefused (box, { "--monitor-lane-selftest", "--report-dir", folder.path() }, folder.get(), runLimitMs);
    const auto again = test::expectSecondRunStartsAfresh (box, { "--monitor-lane-selftest", "--report-dir", folder.path() }, folder.get(), runLimitMs);
    EXPECT_EQ (again.exitCode, 0) << again.errorText;
}

TEST (ProgramMonitorLaneSelfTest, aStandInProjectWithADelayingPluginAddsTheTwentyVendorFigures)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // The project gets a folder of its own, because a file the suite did not write makes it refuse
    // a report folder.
    test::BuildReportFolder projects ("monitor-lane-project");
    const auto project = projects.get().getChildFile ("stand-in.rvlp");
    ASSERT_TRUE (writeStandInProject (project).wasOk());
    test::BuildReportFolder folder ("monitor-lane-vendor");
    const auto run = box.run ({ "--monitor-lane-selftest", "--report-dir", folder.path(), "--vendor-project", project.getFullPathName() },
                              runLimitMs);
    std::printf ("monitor-lane suite with a project, wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readLaneResults (folder.get());
    expectPassingLaneRun (run, results);
    auto expected = laneNumbers;
    expected.addArray (vendorNumbers);
    EXPECT_EQ (numberKeys (results), expected);
    const auto& numbers = results["numbers"];
    // The delay is the tap: heard on both outputs it costs 480 samples, and once it is on Stream
    // only the headphones drop to 0. The other two of the three effects each get a twin, and none
    // is skipped.
    EXPECT_EQ (numbers["vendorTap"].toString(), "RvlLatencyDelay");
    EXPECT_EQ ((int)numbers["vendorLatencyBoth"], 480);
    EXPECT_EQ ((int)numbers["vendorLatencyHeadphones"], 0);
    EXPECT_EQ ((int)numbers["vendorTwins"], 2);
    EXPECT_EQ (numbers["vendorSkipped"].toString(), "");
    // Times and memory depend on the machine and its load, so they are printed and not bounded.
    // The plus sign in the format shows whether memory grew or shrank.
    std::printf ("stand-in block times: with twins median %.1f us, p99 %.1f us; shared median %.1f us, p99 %.1f us; "
                 "twins built in %.1f ms, private memory %+.2f MiB\n",
                 (double)numbers["vendorBlockUsWithTwins"], (double)numbers["vendorBlockUsWithTwinsP99"], (double)numbers["vendorBlockUsShared"],
                 (double)numbers["vendorBlockUsSharedP99"], (double)numbers["vendorTwinBuildMs"], (double)numbers["vendorTwinsMiB"]);
    // These comparison figures are printed as well; the test requires their keys through the list
    // above, but sets no limit on their values.
    std::printf ("stand-in twins: %d parameters compared, %d moved, Stream against headphones %.1f dB (peak %.2g)\n",
                 (int)numbers["vendorParametersCompared"], (int)numbers["vendorMovedParameters"], (double)numbers["vendorTwinDifferenceDb"],
                 (double)numbers["vendorTwinPeakDifference"]);
}
} // namespace rvl
