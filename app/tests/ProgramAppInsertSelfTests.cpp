/*
 * Runs the program's app-insert self-test as a separate process and judges it from outside, by
 * exit code, result file and what is left on disk. Three outcomes are covered: a refused report
 * folder, an early stop on a module that cannot be used, and a complete run. The last two go
 * through readAppInsertResults, which checks the form of the JSON before the tests look at its
 * values. The complete run is followed by a second one into the same folder.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--app-insert-selftest" of the real program under the test's own X server, each run in a
    fresh report folder below the build folder, the verdict read from its one-line result. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// Compared as an ordered list, so a key that is added, dropped or moved fails
// readAppInsertResults, for a failed run as well as a passed one.
const juce::StringArray resultKeys { "audioEngineObjectBytes",
                                     "engineFixturesHeapAllocated",
                                     "passed",
                                     "checks",
                                     "failure",
                                     "physicalAudioVerified",
                                     "obsTestRun",
                                     "testKind" };
// Checked in both directions: none of the four may exist after the early stop, and each must exist
// after the complete run.
const juce::StringArray projectFiles { "legacy-app-inserts.rvlp", "legacy-v9-new.rvlp", "exclusive-v8-before.rvlp",
                                       "exclusive-v10-new.rvlp" };
constexpr int runLimitMs = 120000;
// These two names recur in the check list, so the complete run counts them (30 and 4), while the
// names in its later loop must each turn up exactly once.
const char* const fullBlock = "Production callback publishes a full synthetic Stream block";
const char* const stateOperation = "Controlled state operation completes with concurrent callback";

/** The result as one line of JSON with its keys in order; void when there is none. */
juce::var readAppInsertResults (const juce::File& folder)
{
    const auto file = folder.getChildFile ("app-insert-results.json");
    if (! file.existsAsFile())
        return {};
    // The raw text is examined before parsing, since a JSON parser accepts line breaks between
    // tokens and would hide a multi-line file. Even a single newline after the closing brace
    // fails.
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_FALSE (text.startsWithChar ((juce::juce_wchar)0xfeff)) << "a byte-order mark";
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "not one line";
    EXPECT_TRUE (text.startsWith ("{") && text.endsWith ("}"));
    const auto results = juce::JSON::parse (text);
    EXPECT_EQ (test::keysOf (results), resultKeys);
    return results;
}

// A missing key reads as a void var, which converts to false. Asking for isBool() first makes an
// absent flag fail instead of passing as false.
bool isFalse (const juce::var& v) { return v.isBool() && ! (bool)v; }
} // namespace

TEST (ProgramAppInsertSelfTest, anUnusableReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--app-insert-selftest", { "--plugin", test::testEffectBundle().getFullPathName() });
}

TEST (ProgramAppInsertSelfTest, aModuleWithoutAPluginClassFailsItsSecondCheckAndNamesItAsTheFailure)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // A plain text file with the module's extension gets past the command line, so the run starts
    // and fails with 1, not with the 2 of a refused start.
    const auto notAPlugin = box.child ("not-a-plugin.vst3");
    ASSERT_TRUE (notAPlugin.replaceWithText ("not a module"));
    test::BuildReportFolder folder ("app-insert-no-class");
    const auto run = box.run ({ "--app-insert-selftest", "--report-dir", folder.path(), "--plugin", notAPlugin.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    const auto results = readAppInsertResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_TRUE (isFalse (results["passed"]));
    EXPECT_EQ (results["failure"].toString(), "Real VST3 fixture discovered");
    // Two checks give three records: the enum check passes, the discovery check fails, and the
    // exception that ends the run is recorded under its own name. The list of failed checks below
    // therefore has two entries.
    EXPECT_EQ (test::checkNamesOf (results), (juce::StringArray { "App and Return enums are disjoint", "Real VST3 fixture discovered",
                                                                  "Exception: Real VST3 fixture discovered" }));
    EXPECT_EQ (test::checkNamesOf (results, true),
               (juce::StringArray { "Real VST3 fixture discovered", "Exception: Real VST3 fixture discovered" }));
    for (const auto& name : projectFiles)
        EXPECT_FALSE (folder.get().getChildFile (name).exists()) << name;
}

TEST (ProgramAppInsertSelfTest, keepsEachApplicationsInsertsToItsOwnAudioAcrossRestartsAndInBothProjectFamilies)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (test::testEffectBundle().isDirectory()) << test::testEffectBundle().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("app-insert");
    const juce::StringArray arguments { "--app-insert-selftest", "--report-dir", folder.path(), "--plugin",
                                        test::testEffectBundle().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("app-insert suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readAppInsertResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << results["failure"].toString() << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_TRUE ((bool)results["passed"]);
    EXPECT_EQ (results["failure"].toString(), "");
    EXPECT_TRUE ((bool)results["engineFixturesHeapAllocated"]);
    EXPECT_GT ((juce::int64)results["audioEngineObjectBytes"], 0);
    EXPECT_TRUE (isFalse (results["physicalAudioVerified"]));
    EXPECT_TRUE (isFalse (results["obsTestRun"]));
    EXPECT_TRUE (results["testKind"].toString().startsWith ("Synthetic captured PCM through production AudioEngine callback"));
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));

    const auto names = test::checkNamesOf (results);
    // The first and last names pin both ends of the sequence; a run that stopped early would end
    // on another name.
    EXPECT_EQ (names[0], "App and Return enums are disjoint");
    EXPECT_EQ (names[names.size() - 1], "Host bank still preserves missing and offline app states");
    // One record per render and per state operation, beside the checks they serve.
    EXPECT_EQ (test::countChecksNamed (results, fullBlock), 30);
    EXPECT_EQ (test::countChecksNamed (results, stateOperation), 4);
    for (const auto* name : { "Unsafe plugin history prevents full Stream listening",
                              "Restarted app identity restores chain despite new PID and path case/slashes",
                              "Failed media commit retains every existing app graph",
                              "Adding app inserts requires fresh Save As and preserves original project",
                              "Exclusive app insert upgrade requires fresh Save As",
                              "Legacy app send keeps its pre-insert PCM semantics, with no dry duplication" })
        EXPECT_EQ (test::countChecksNamed (results, name), 1) << name;

    for (const auto& name : projectFiles)
        EXPECT_TRUE (folder.get().getChildFile (name).existsAsFile()) << name;
    EXPECT_TRUE (folder.get().getChildFile ("host").isDirectory());
    EXPECT_TRUE (folder.get().getChildFile ("restored-host").isDirectory());
    EXPECT_FALSE (folder.get().getChildFile ("Missing-App-Effect.vst3").exists());
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    EXPECT_EQ (test::scannerChildrenLeft (box), juce::StringArray());

    // Kept last: it starts the program again on the same folder, and the checks above describe
    // what the first run left there.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}
} // namespace rvl
