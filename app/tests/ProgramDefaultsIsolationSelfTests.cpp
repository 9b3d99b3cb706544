/*
 * Runs the program's defaults-isolation self-test and checks that the saved vocal and stream
 * defaults keep their bytes through a long list of actions. The first test holds three kinds of
 * evidence against each other: the checks and observations in the result file, one line per check
 * in progress.jsonl, and the copied XML files. Its second run into the same folder comes last,
 * since it replaces the result file and adds to the progress lines. The other tests cover an early
 * stop, which still writes the full set of keys, and a refused report folder, which writes
 * nothing.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--defaults-isolation-selftest" of the real program under the test's own X server, each
    run with a fresh report folder below the build folder and the verdict read from the
    result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed",
                                     "count",
                                     "checks",
                                     "vocalBeforeSha256",
                                     "streamBeforeSha256",
                                     "vocalAfterExclusiveSha256",
                                     "streamAfterExclusiveSha256",
                                     "vocalBeforeBytes",
                                     "streamBeforeBytes",
                                     "observations",
                                     "physicalAudioOpened",
                                     "nativeAcceptance",
                                     "obsRun" };
// The number of keys is compared for each observation, and the first test reads all six fields by
// name, so together they fix the set of keys without fixing their order.
const juce::StringArray observationKeys { "action", "vocalSha256", "streamSha256", "vocalBytes", "streamBytes", "unchanged" };
// Position matters: observation i must carry actions[i]. Each entry is also the start of a check
// name, so "Add" has to appear once as "Add: Legacy bytes/SHA unchanged".
const juce::StringArray actions { "New default startup and VST3 switch",
                                  "New exclusive Built-in",
                                  "Preset switch",
                                  "Add",
                                  "Bypass",
                                  "Enable",
                                  "Reorder",
                                  "Explicit Save Chain",
                                  "Remove",
                                  "Load VST Chain",
                                  "Retry Missing",
                                  "Editor open/close",
                                  "Close Vocal Rack",
                                  "Stream mutation",
                                  "Close Stream Rack",
                                  "API/rejected lifecycle",
                                  "Save Vocal Preset",
                                  "Save Project",
                                  "Project write error",
                                  "Preset Save error",
                                  "V3 reopen",
                                  "Application shutdown",
                                  "Abnormal session shutdown",
                                  "Legacy startup before edits" };
constexpr int runLimitMs = 120000;

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

// The same ordered keys are expected from a run that stops at its first check, so a failed result
// can be read like a full one.
juce::var readResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("defaults-isolation-results.json"), resultKeys);
}

/** The lines of "progress.jsonl" parsed, each a record with "name" and "passed". */
juce::Array<juce::var> progressRecords (const juce::File& folder)
{
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("progress.jsonl").loadFileAsString());
    // The text "a" followed by a newline splits into "a" and an empty string. Without this step,
    // that rest would be parsed into a void record and the count would be one too high.
    lines.removeEmptyStrings();
    juce::Array<juce::var> records;
    for (const auto& line : lines)
        records.add (juce::JSON::parse (line));
    return records;
}
} // namespace

TEST (ProgramDefaultsIsolationSelfTest, theLegacyDefaultsKeepEveryByteThroughTheWholeVocalPresetWorkflow)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("defaults-isolation");
    const juce::StringArray arguments { "--defaults-isolation-selftest", "--report-dir", folder.path(), "--plugin",
                                        testEffect().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("defaults-isolation suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);

    const auto names = test::checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size());
    EXPECT_EQ (names[0], "Local fixture discovered");
    EXPECT_EQ (names.getReference (names.size() - 1), "Directory write failure is reported");
    if (auto* checks = results["checks"].getArray())
    {
        for (const auto& c : *checks)
            EXPECT_EQ (c.getDynamicObject()->getProperties().size(), 2) << c["name"].toString();
    }

    // One observation per action, each unchanged, with the baseline's digests and sizes.
    const auto before = results["vocalBeforeSha256"].toString(), streamBefore = results["streamBeforeSha256"].toString();
    // A SHA-256 digest is 32 bytes, hence 64 hex digits. The length needs its own check, as
    // containsOnly is also true for an empty string.
    EXPECT_EQ (before.length(), 64);
    EXPECT_TRUE (before.containsOnly ("0123456789abcdef"));
    // The two digests must differ, or a mix-up of vocal and stream values would go unnoticed in
    // the comparisons that follow.
    EXPECT_NE (before, streamBefore);
    EXPECT_EQ (results["vocalAfterExclusiveSha256"].toString(), before);
    EXPECT_EQ (results["streamAfterExclusiveSha256"].toString(), streamBefore);
    const auto* observations = results["observations"].getArray();
    ASSERT_NE (observations, nullptr);
    // Equal sizes are asserted before the loop, which uses one index for both lists.
    ASSERT_EQ (observations->size(), actions.size());
    for (int i = 0; i < observations->size(); ++i)
    {
        const auto& o = observations->getReference (i);
        EXPECT_EQ (o.getDynamicObject()->getProperties().size(), observationKeys.size());
        EXPECT_EQ (o["action"].toString(), actions[i]);
        EXPECT_TRUE ((bool)o["unchanged"]) << actions[i];
        EXPECT_EQ (o["vocalSha256"].toString(), before) << actions[i];
        EXPECT_EQ (o["streamSha256"].toString(), streamBefore) << actions[i];
        EXPECT_EQ ((juce::int64)o["vocalBytes"], (juce::int64)results["vocalBeforeBytes"]) << actions[i];
        EXPECT_EQ ((juce::int64)o["streamBytes"], (juce::int64)results["streamBeforeBytes"]) << actions[i];
        EXPECT_EQ (test::countChecksNamed (results, actions[i] + ": Legacy bytes/SHA unchanged"), 1) << actions[i];
    }
    EXPECT_TRUE (results["physicalAudioOpened"].isBool() && ! (bool)results["physicalAudioOpened"]);
    EXPECT_TRUE (results["obsRun"].isBool() && ! (bool)results["obsRun"]);
    EXPECT_EQ (results["nativeAcceptance"].toString(), "NOT_RUN; component/editor objects and callbacks only");

    // The evidence files: the baseline and the state after the exclusive phases are equal,
    // and the Legacy workflow then saved the file again.
    const auto r = folder.get();
    EXPECT_EQ (r.getChildFile ("before-vocal.xml").loadFileAsString(), r.getChildFile ("after-exclusive-vocal.xml").loadFileAsString());
    EXPECT_EQ (r.getChildFile ("before-stream.xml").loadFileAsString(), r.getChildFile ("after-exclusive-stream.xml").loadFileAsString());
    EXPECT_NE (r.getChildFile ("before-vocal.xml").loadFileAsString(), r.getChildFile ("legacy-defaults/vocal.xml").loadFileAsString());
    for (const char* never : { "not-installed.vst3", "absent-parent", "legacy-defaults/STREAM.XML" })
        EXPECT_FALSE (r.getChildFile (never).exists()) << never;
    // The text has to come through the run unchanged, so a step that replaced or extended the file
    // would show here.
    EXPECT_EQ (r.getChildFile ("owned-file-not-directory").loadFileAsString(), "owned sentinel");

    const auto progress = progressRecords (r);
    // Also keeps the index into names in range below. The loop then shows that the lines were
    // written in the order of the checks.
    ASSERT_EQ (progress.size(), names.size()) << "one progress line per check";
    for (int i = 0; i < progress.size(); ++i)
        EXPECT_EQ (progress[i]["name"].toString(), names[i]);
    // Looked at before the second run, so it speaks for the first one.
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // A second run into the same folder runs and fails, and appends its lines.
    const auto second = box.run (arguments, runLimitMs);
    // Code 1 and not 2: the used folder is accepted and the suite starts, but its checks no longer
    // all pass once the folder holds the files of an earlier run.
    EXPECT_EQ (second.exitCode, 1) << second.errorText;
    // progress still holds the records read after the first run, so a larger number now means that
    // lines were added.
    EXPECT_GT (progressRecords (r).size(), progress.size());
    const auto again = readResults (r);
    EXPECT_FALSE ((bool)again["passed"]);
    const auto failed = test::failedCheckNames (again);
    EXPECT_TRUE (failed.contains ("Normal startup and shutdown leave the saved preset library intact")) << failed.joinIntoString ("; ");
    EXPECT_TRUE (failed.contains ("Explicit Save v3 succeeds")) << failed.joinIntoString ("; ");
}

TEST (ProgramDefaultsIsolationSelfTest, aPluginPathWithoutAModuleEndsAtTheFirstCheckWithTwoRecords)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto notAPlugin = box.child ("not-a-plugin.vst3");
    ASSERT_TRUE (notAPlugin.replaceWithText ("not a module"));
    test::BuildReportFolder folder ("defaults-isolation-no-vst3");
    const auto run = box.run ({ "--defaults-isolation-selftest", "--report-dir", folder.path(), "--plugin", notAPlugin.getFullPathName() },
                              runLimitMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    const auto results = readResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    // The failed check is recorded twice, once as itself and once as the exception that ends the
    // run, and progress.jsonl has two lines as well.
    EXPECT_EQ (test::checkNames (results), (juce::StringArray { "Local fixture discovered", "Exception: Local fixture discovered" }));
    // The fields for later results are present but blank, since the run ended before any action
    // was observed.
    EXPECT_EQ (results["observations"].getArray()->size(), 0);
    EXPECT_EQ (results["vocalBeforeSha256"].toString(), "");
    EXPECT_EQ ((juce::int64)results["vocalBeforeBytes"], 0);
    EXPECT_EQ (progressRecords (folder.get()).size(), 2);
}

// No display is required here, unlike in the two tests above, because the run has to end while it
// is still checking its arguments.
TEST (ProgramDefaultsIsolationSelfTest, aMissingReportFolderEndsWithTwoAndWritesNothing)
{
    ProgramSandbox box;
    const auto work = box.child ("work");
    ASSERT_TRUE (work.createDirectory());
    // Taken once and compared after each of the two runs, so neither may create the missing folder
    // or put anything else into work.
    const auto before = test::describeTree (work);
    for (const auto& arguments : { juce::StringArray { "--defaults-isolation-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName() },
                                   juce::StringArray { "--defaults-isolation-selftest" } })
    {
        const auto run = box.run (arguments);
        EXPECT_EQ (run.exitCode, 2) << run.errorText;
        EXPECT_EQ (test::describeTree (work), before);
    }
}
} // namespace rvl
