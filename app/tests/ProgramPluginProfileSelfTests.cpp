/*
 * Runs the program's profiler self-test and checks its exit code, the form of its result file and
 * the cost it measured for the profiler. Each run gets its own report folder, and
 * readProfileResults turns the file there into the value that the tests examine. The cost depends
 * on how busy the machine is, so its one check is set apart by name: the main test repeats a run
 * that failed on it alone, and the ten-run test merely prints its figures. Other failed checks are
 * not excused. Exit code 2 means refused arguments, 6 a run with a failed check.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

/*  "--plugin-profile-selftest" of the real program under the test's own X server, each run
    in a fresh report folder below the build folder, the verdict read from its result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "error", "count", "checks", "measurements", "overhead", "physicalAudio", "vendorPluginsMeasured",
                                     "scope" };
// Compared in this order with the keys of the overhead object, so moving a key in the program's
// output fails the test too.
const juce::StringArray overheadKeys { "trials",
                                       "callbacksPerModePerTrial",
                                       "batches",
                                       "offMedianBatchMeanUs",
                                       "c8StageOnlyMedianBatchMeanUs",
                                       "fullProfileMedianBatchMeanUs",
                                       "addedVsC8MedianUs",
                                       "addedVsC8P95Us",
                                       "fullVsOffMedianUs",
                                       "fullVsOffP95Us",
                                       "acceptanceBudgetUs",
                                       "accepted",
                                       "scope" };
// Must equal the program's check name letter for letter. The tests take it out of the failed list
// by whole-string match; after a change of wording nothing would be removed, and a busy machine
// would count as a real failure.
const char* const overheadCheck = "Measured p95 batch-mean instrumentation delta stays below 1 percent of callback budget";
// Four minutes for each run, so the three tries may take up to 12 minutes and the ten-run test up
// to 40.
constexpr int runLimitMs = 240000;

// The overhead budget is judged on the Release build: instrumented code makes every atomic
// operation of the profiler many times dearer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool budgetJudged = false;
#else
// A constant and not a macro, so that the code behind it is compiled in both kinds of build. When
// it is false, the main test makes a single try and ignores the overhead check, and the ten-run
// test is skipped.
constexpr bool budgetJudged = true;
#endif

juce::var readProfileResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("plugin-profile-results.json"), resultKeys);
}

// A missing key reads as a void var, which also converts to false. Asking for a bool first keeps
// an absent field from passing as a false one.
bool isFalse (const juce::var& v) { return v.isBool() && ! (bool)v; }

juce::StringArray profileArguments (const test::BuildReportFolder& folder)
{
    return { "--plugin-profile-selftest", "--report-dir", folder.path(), "--plugin", test::testEffectBundle().getFullPathName() };
}

/** The overhead object's form and its p95 figures against the budget. */
void expectOverheadObject (const juce::var& overhead)
{
    // A fatal failure leaves this helper alone; the calling test goes on after it.
    ASSERT_TRUE (overhead.isObject());
    EXPECT_EQ (test::keysOf (overhead), overheadKeys);
    EXPECT_EQ ((int)overhead["trials"], 12);
    EXPECT_EQ ((int)overhead["callbacksPerModePerTrial"], 256);
    ASSERT_TRUE (overhead["batches"].isArray());
    EXPECT_EQ (overhead["batches"].getArray()->size(), 12);
    EXPECT_EQ ((double)overhead["acceptanceBudgetUs"], 53.33333333333333) << "the shortest text of the double reads back as it";
    // Works out the verdict again from the two figures and compares it with the program's. Both
    // must lie strictly below the budget: 10.2 and 60.0 give false, and accepted must then be
    // false as well. A refused trial is therefore no failure here.
    const bool below = (double)overhead["addedVsC8P95Us"] < 53.33333333333333 && (double)overhead["fullVsOffP95Us"] < 53.33333333333333;
    EXPECT_EQ ((bool)overhead["accepted"], below);
}
} // namespace

TEST (ProgramPluginProfileSelfTest, anUnusableReportFolderOrAMissingPluginEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--plugin-profile-selftest", { "--plugin", test::testEffectBundle().getFullPathName() });
    // Both runs share this folder, which works because neither may write to it. The first has no
    // --plugin at all, the second names a file that does not exist.
    const auto empty = box.child ("work/empty");
    ASSERT_TRUE (empty.createDirectory());
    for (const auto& arguments : { juce::StringArray { "--plugin-profile-selftest", "--report-dir", empty.getFullPathName() },
                                   juce::StringArray { "--plugin-profile-selftest", "--report-dir", empty.getFullPathName(), "--plugin",
                                                       box.child ("work/gone.vst3").getFullPathName() } })
    {
        const auto run = box.run (arguments);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ") << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (empty), juce::StringArray()) << "something was written";
    }
}

TEST (ProgramPluginProfileSelfTest, aModuleWithoutAPluginClassEndsTheNativeStageWithSixAndKeepsTheControlledReports)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // The file exists, so the run gets past the argument check that ends with 2 and fails later,
    // when no plug-in is found in it.
    const auto notAPlugin = box.child ("not-a-plugin.vst3");
    ASSERT_TRUE (notAPlugin.replaceWithText ("not a module"));
    test::BuildReportFolder folder ("plugin-profile-no-class");
    const auto run = box.run ({ "--plugin-profile-selftest", "--report-dir", folder.path(), "--plugin", notAPlugin.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 6) << run.errorText;
    const auto results = readProfileResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (results["error"].toString(), "Local native VST3 fixture discovered");
    EXPECT_EQ (test::checkNamesOf (results, true), juce::StringArray { "Local native VST3 fixture discovered" }) << "the handler records nothing more";
    EXPECT_EQ ((int)results["count"], test::checkNamesOf (results).size());
    EXPECT_EQ (results["measurements"].getArray()->size(), 2) << "the controlled host's two reports";
    // No overhead is measured once the native stage has ended; a null in the JSON reads as void.
    EXPECT_TRUE (results["overhead"].isVoid());
}

TEST (ProgramPluginProfileSelfTest, profilesWithoutChangingThePcmAndCostsLessThanOnePercentOfTheCallbackBudget)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (test::testEffectBundle().isDirectory()) << test::testEffectBundle().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    // The overhead trial's p95 of twelve batch means is nearly their largest, and one
    // preemption in one batch decides it: the trial has three tries and must be accepted in
    // one of them, while every other check must pass in each. A profiler that really costs
    // more than the budget is refused three times.
    std::unique_ptr<test::BuildReportFolder> kept;
    // Declared outside the loop, like the folder, because the checks below examine the last try.
    // Taking over a new folder destroys the one before it.
    ProgramSandbox::Run run;
    juce::var results;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        auto folder = std::make_unique<test::BuildReportFolder> ("plugin-profile");
        run = box.run (profileArguments (*folder), runLimitMs);
        results = readProfileResults (folder->get());
        kept = std::move (folder);
        ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
        std::printf ("plugin-profile suite try %d: wall time %.0f ms, addedVsC8P95Us %.3f, fullVsOffP95Us %.3f\n", attempt, run.elapsedMs,
                     (double)results["overhead"]["addedVsC8P95Us"], (double)results["overhead"]["fullVsOffP95Us"]);
        // Three things end the tries: a build whose budget is not judged, an accepted trial, or
        // any other failed check, which a further try must not hide. Only a run that failed on the
        // overhead alone is repeated, and after the third refusal the check is still in the failed
        // list below.
        auto others = test::failedCheckNames (results);
        others.removeString (overheadCheck);
        if (! budgetJudged || (bool)results["overhead"]["accepted"] || ! others.isEmpty())
            break;
    }
    const auto& folder = *kept;
    auto failed = test::failedCheckNames (results);
    const bool overheadAccepted = results["overhead"].isObject() && (bool)results["overhead"]["accepted"];
    if (! budgetJudged)
        failed.removeString (overheadCheck);
    EXPECT_EQ (failed, juce::StringArray()) << test::failedChecks (results) << results["error"].toString();
    // Where the budget is judged, 0 is the one right answer. Elsewhere a refused trial still makes
    // the program end with 6, although the test itself forgives it.
    EXPECT_EQ (run.exitCode, (budgetJudged || overheadAccepted) ? 0 : 6) << run.errorText;
    EXPECT_EQ (results["error"].toString(), "");
    EXPECT_EQ ((int)results["count"], test::checkNamesOf (results).size());
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));
    const auto names = test::checkNamesOf (results);
    EXPECT_EQ (names[0], "Default profiler OFF does not allocate its queue");
    EXPECT_TRUE (names.contains ("Full per-plugin diagnostics preserves bit-identical native PCM"));
    EXPECT_EQ (names[names.size() - 1], "Stopping capture disables both clocks and never changes explicit mic state");

    const auto& overhead = results["overhead"];
    expectOverheadObject (overhead);
    // The raw text is read again because parsing loses how a number was written. The comma in the
    // pattern also shows that another key follows.
    const auto text = folder.get().getChildFile ("plugin-profile-results.json").loadFileAsString();
    EXPECT_TRUE (text.contains ("\"acceptanceBudgetUs\": 53.33333333333333,")) << "written as its shortest text";
    EXPECT_TRUE (text.endsWith ("}")) << "no line end after the last brace";
    if (budgetJudged)
    {
        EXPECT_TRUE ((bool)overhead["accepted"]);
    }
    std::printf ("overhead: addedVsC8P95Us %.3f fullVsOffP95Us %.3f (budget 53.333)\n", (double)overhead["addedVsC8P95Us"],
                 (double)overhead["fullVsOffP95Us"]);
    EXPECT_EQ (results["measurements"].getArray()->size(), 5);
    EXPECT_TRUE (isFalse (results["physicalAudio"]));
    EXPECT_TRUE (isFalse (results["vendorPluginsMeasured"]));
    EXPECT_TRUE (results["scope"].toString().contains ("Scarlett ASIO"));

    // If the file is missing, parse gives a void value, whose schema reads as 0 and fails the next
    // line.
    const auto realtime = juce::JSON::parse (folder.get().getChildFile ("capture/realtime.json"));
    EXPECT_EQ ((int)realtime["schema"], 2);
    for (const auto* name : { "native-off", "native-on", "native-bypass", "native-overhead", "capture-integration" })
        EXPECT_TRUE (folder.get().getChildFile (name).isDirectory()) << "the engines' host folders lie below the report folder: " << name;
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    EXPECT_EQ (test::scannerChildrenLeft (box), juce::StringArray());
}

TEST (ProgramPluginProfileSelfTest, tenRunsInARowSayHowOftenTheHostsLoadDecidesTheOverheadTrial)
{
    RVL_REQUIRE_DISPLAY();
    if (! budgetJudged)
        GTEST_SKIP() << "the overhead figures of an instrumented build say nothing about the program";
    // The one-minute load average as each run starts: the figures say little without it.
    const auto loadAverage = []
    {
        // The first field of the line: "0.52 0.58 0.59 1/467 12345" gives "0.52".
        const auto text = juce::File ("/proc/loadavg").loadFileAsString();
        return text.upToFirstOccurrenceOf (" ", false, false);
    };
    ProgramSandbox box;
    std::vector<double> added, full;
    int accepted = 0;
    for (int i = 0; i < 10; ++i)
    {
        const auto load = loadAverage();
        test::BuildReportFolder folder ("plugin-profile-repeat");
        const auto run = box.run (profileArguments (folder), runLimitMs);
        const auto results = readProfileResults (folder.get());
        ASSERT_TRUE (results.isObject()) << "run " << i << ": no results file: " << run.errorText;
        expectOverheadObject (results["overhead"]);
        // Only the overhead trial may depend on the host's load; every other check must pass.
        auto failed = test::failedCheckNames (results);
        failed.removeString (overheadCheck);
        EXPECT_EQ (failed, juce::StringArray()) << "run " << i;
        // A refused overhead trial makes passed false, so 6 is a legitimate end here; the code and
        // the file just have to agree.
        EXPECT_EQ (run.exitCode, (bool)results["passed"] ? 0 : 6) << "run " << i;
        accepted += (bool)results["overhead"]["accepted"] ? 1 : 0;
        added.push_back ((double)results["overhead"]["addedVsC8P95Us"]);
        full.push_back ((double)results["overhead"]["fullVsOffP95Us"]);
        std::printf ("run %d (load average %s): addedVsC8P95Us %.3f fullVsOffP95Us %.3f accepted %s\n", i + 1, load.toRawUTF8(), added.back(),
                     full.back(), (bool)results["overhead"]["accepted"] ? "true" : "false");
    }
    // The median and the maximum below are taken by index, which needs sorted values. The order of
    // the runs is lost here, but each run has already been printed.
    std::sort (added.begin(), added.end());
    std::sort (full.begin(), full.end());
    // With ten values the median is the mean of the fifth and sixth, at indices 4 and 5, and the
    // largest is at 9. All ten are present, because a run without results has already ended the
    // test. Changing the number of runs means changing these indices.
    std::printf ("overhead trial of ten runs (load average %s at the end): addedVsC8P95Us median %.3f max %.3f, fullVsOffP95Us median %.3f max %.3f, "
                 "budget 53.333 us; %d of 10 accepted\n",
                 loadAverage().toRawUTF8(), (added[4] + added[5]) / 2.0, added[9], (full[4] + full[5]) / 2.0, full[9], accepted);
}
} // namespace rvl
