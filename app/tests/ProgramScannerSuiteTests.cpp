/*
 * Starts the real program with one suite switch per run and judges it from outside, by its exit
 * code, its error text and the files in the report folder. Each test builds its own sandbox and
 * folder, runs the program to its end, then reads the JSON results file and, for most suites,
 * holds the line-by-line progress file against it. The exit codes tell the endings apart: 0 for a
 * passed suite, 1 for one that ran with failed checks, 2 for refused arguments and 3 for a
 * benchmark folder already in use. The later namespace blocks use the helpers and the time limit
 * of the first, so the blocks depend on their order.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

/*  The scanner suites of the real program, "--scanner-reliability-selftest" and
    "--scanner-benchmark", on the build's test effect, each in a fresh report folder under
    the test's own X server. Their time bounds are the suites' own, so ctest runs the
    "SerialPluginSuites" tests one at a time. The "descendants" fixture's grandchild does not
    die with its parent by design: after every run the process table is swept for the run's
    folder, and a leftover fails the test and is ended by its id. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// Four minutes, passed to the runs that are expected to do real scanning. The refusal and
// host-only runs leave it out and take the default limit of the sandbox.
constexpr int runLimitMs = 240000;

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

/** A plug-in set naming the test effect's bundle, outside the report folder. */
juce::File writePluginSet (const ProgramSandbox& box, const juce::StringArray& modules)
{
    // The set is a JSON array of objects with one "path" each, for example [{"path": "/x.vst3"}].
    // An empty module list would give "[]", which the program refuses.
    juce::Array<juce::var> items;
    for (const auto& m : modules)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("path", m);
        // The var takes a counted reference to the raw object, so the array owns it from here and
        // nothing may delete it by hand.
        items.add (juce::var (o));
    }
    const auto file = box.child ("work/plugin-set.json");
    file.getParentDirectory().createDirectory();
    // The null line ending makes JUCE write the text as it is, without converting its line breaks.
    // A failed write is reported here but does not stop the caller, which gets the file either
    // way.
    EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (items)), false, false, nullptr));
    return file;
}

// Returns the records of a progress file and checks its line endings on the way. A file that does
// not exist loads as empty text and gives an empty list, so it is the caller's comparison of
// counts that reports it.
juce::StringArray progressLines (const juce::File& file)
{
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.isEmpty() || text.endsWith ("\r\n"));
    // With every CR LF pair taken out, a line feed that remains had no CR before it: "a\r\nb\n"
    // becomes "ab\n" and fails.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a progress line ends without CR";
    juce::StringArray lines;
    // The empty quote set matters: the lines are JSON, and with quote characters given, a break
    // between quotes would not split. Trimming the end first keeps the final line break from
    // adding an empty token.
    lines.addTokens (text.replace ("\r\n", "\n").trimEnd(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}

// Asks for a real boolean first, because a missing key reads as a void value that also converts to
// false. Without the type test, a results file that lost the key would pass.
bool isFalse (const juce::var& v) { return v.isBool() && ! (bool)v; }
bool isTrue (const juce::var& v) { return v.isBool() && (bool)v; }

const juce::StringArray reliabilityKeys { "passed", "checks", "syntheticFaults", "physicalAudio", "OBSRun" };
const juce::StringArray benchmarkKeys { "passed", "samples", "coldDefinition" };
// The order counts here: the benchmark test compares this list with each sample's keys as they
// come, so a sample with the same keys in another order fails.
const juce::StringArray sampleKeys { "repeat", "plugin", "mode", "elapsedMs", "workersObserved", "available",
                                     "finished", "message", "attempts", "validationLaunches", "cacheHits" };
} // namespace

// The results file is read before the exit code is judged, so that a failing run can name its
// failed checks in the message. The text after << is built only when an expectation fails.
TEST (ProgramSerialPluginSuites, theScannerReliabilitySuitePassesEveryCheckOnTheTestEffectAndLeavesNoProcess)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("scanner reliability");
    // The set lies in the sandbox's work folder rather than in the report folder, so the suite's
    // output is not mixed with its input.
    const auto set = writePluginSet (box, { testEffect().getFullPathName() });
    const auto run = box.run ({ "--scanner-reliability-selftest", "--plugin-set", set.getFullPathName(), "--report-dir", folder.path() }, runLimitMs);
    std::printf ("scanner reliability suite wall time: %.0f ms\n", run.elapsedMs);

    const auto results = test::readSuiteResults (folder.get().getChildFile ("scanner-reliability.json"), reliabilityKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (isTrue (results["passed"])) << test::failedChecks (results);
    EXPECT_TRUE (isTrue (results["syntheticFaults"]));
    EXPECT_TRUE (isFalse (results["physicalAudio"]));
    EXPECT_TRUE (isFalse (results["OBSRun"]));
    const auto names = test::checkNames (results);
    // The fixed count catches a check that is no longer recorded; the pass flag and an empty list
    // of failures could not show that. It has to change together with the suite's checks.
    EXPECT_EQ (names.size(), 59);
    EXPECT_EQ (test::failedCheckNames (results).joinIntoString ("; "), "") << test::failedChecks (results);
    // Every record carries its observation, the empty text included.
    if (auto* checks = results["checks"].getArray())
    {
        for (const auto& c : *checks)
            EXPECT_TRUE (c.getDynamicObject() != nullptr && c.getDynamicObject()->hasProperty ("observed")) << c["name"].toString();
    }
    // Unused
    EXPECT_EQ (test::checkNamed (results, "Synthetic teardown has evidenced classification")["observed"].toString(), "Crash");
    EXPECT_EQ (test::checkNamed (results, "Synthetic missing has evidenced classification")["observed"].toString(), "Missing Dependency");
    // The observation is text that starts with a number. Text without one reads as 0 and fails, so
    // this also proves that a number was recorded.
    EXPECT_GT (test::checkNamed (results, "Timeout terminates worker-owned descendant")["observed"].toString().getIntValue(), 0);
    // The suite records some checks several times under one name, so these are counted instead of
    // looked up.
    EXPECT_EQ (test::countChecksNamed (results, "Failed forced scan invalidates old success"), 7);
    EXPECT_EQ (test::countChecksNamed (results, "Selective action remains within browser bounds"), 2);

    const auto lines = progressLines (folder.get().getChildFile ("progress.jsonl"));
    // This has to stop the test on a mismatch, because the loop below pairs the two lists by
    // index: progress line i must name check i, in the order of the results file.
    ASSERT_EQ (lines.size(), names.size()) << "one progress line per check";
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (juce::JSON::parse (lines[i])["name"].toString(), names[i]) << "line " << i;
    // A missing or unreadable picture loads as an invalid image, whose width is 0, so this one
    // comparison covers both cases.
    EXPECT_NE (juce::ImageFileFormat::loadFrom (folder.get().getChildFile ("selective-rescan-browser.png")).getWidth(), 0);
    test::expectNothingLeft (folder, home);
}

// Runs the same arguments twice into one folder. The second run finds what the first one stored
// there, so its cold scan is answered without a validation, and the suite must report that as a
// failure.
TEST (ProgramSerialPluginSuites, aLeftoverCacheMakesTheColdScanAHitAndTheReliabilitySuiteFail)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("scanner reliability twice");
    const auto set = writePluginSet (box, { testEffect().getFullPathName() });
    const juce::StringArray arguments { "--scanner-reliability-selftest", "--plugin-set", set.getFullPathName(), "--report-dir", folder.path() };
    const auto first = box.run (arguments, runLimitMs);
    // The first run has to pass, or the failure of the second would say nothing about the leftover
    // cache.
    ASSERT_EQ (first.exitCode, 0) << first.errorText;
    const auto second = box.run (arguments, runLimitMs);
    std::printf ("second reliability run wall time: %.0f ms\n", second.elapsedMs);
    // Read only after the second run. The first run ended with 0, so a false "passed" here comes
    // from the second one.
    const auto results = test::readSuiteResults (folder.get().getChildFile ("scanner-reliability.json"), reliabilityKeys);
    ASSERT_TRUE (results.isObject()) << second.errorText;
    EXPECT_EQ (second.exitCode, 1);
    EXPECT_TRUE (isFalse (results["passed"]));
    EXPECT_TRUE (test::failedCheckNames (results).contains ("Cold scan completes native validation")) << test::failedChecks (results);
    test::expectNothingLeft (folder, home);
}

// Two switches with four cases each make eight runs. Every run gets a new report folder, so a file
// written by one cannot be taken for the work of another.
TEST (ProgramSerialPluginSuites, theScannerSuitesRefuseAMissingOrUnusablePluginSetWithTwoAndWriteNothing)
{
    ProgramSandbox box;
    const auto emptySet = box.child ("work/empty-set.json");
    const auto objectSet = box.child ("work/object-set.json");
    emptySet.getParentDirectory().createDirectory();
    ASSERT_TRUE (emptySet.replaceWithText ("[]", false, false, nullptr));
    ASSERT_TRUE (objectSet.replaceWithText ("{\"path\": \"/x.vst3\"}", false, false, nullptr));
    const struct
    {
        const char* what;
        // Arguments added after the switch and the report folder. The first case leaves this
        // empty, so "--plugin-set" is absent altogether.
        juce::StringArray further;
    } cases[] = {
        { "no plug-in set", {} },
        { "a missing file", { "--plugin-set", box.child ("work/none.json").getFullPathName() } },
        { "an empty array", { "--plugin-set", emptySet.getFullPathName() } },
        { "an object, not an array", { "--plugin-set", objectSet.getFullPathName() } },
    };
    for (const auto* suiteSwitch : { "--scanner-reliability-selftest", "--scanner-benchmark" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (suiteSwitch) + ": " + c.what);
            test::BuildReportFolder folder ("scanner refusal");
            auto arguments = juce::StringArray { suiteSwitch, "--report-dir", folder.path() };
            arguments.addArray (c.further);
            const auto run = box.run (arguments);
            EXPECT_EQ (run.exitCode, 2) << run.errorText;
            // The code 2 alone could come from another refused argument; the message has to name
            // the one at fault.
            EXPECT_TRUE (run.errorText.contains ("--plugin-set")) << run.errorText;
            EXPECT_EQ (test::describeTree (folder.get()), juce::StringArray()) << "nothing is written";
        }
    // With a usable set in place, the report folder is the one thing left for the program to
    // refuse.
    const auto set = writePluginSet (box, { testEffect().getFullPathName() });
    test::expectReportFoldersRefused (box, "--scanner-reliability-selftest", { "--plugin-set", set.getFullPathName() });
}

// The first run must deliver complete samples; the second, into the same folder, must end before
// it changes anything. The two runs share the argument list, so the folder's contents are what
// differs between them.
TEST (ProgramSerialPluginSuites, theScannerBenchmarkPassesFifteenSamplesAndRefusesASecondRunWithThree)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("scanner benchmark");
    const auto modulePath = testEffect().getFullPathName();
    const auto set = writePluginSet (box, { modulePath });
    const juce::StringArray arguments { "--scanner-benchmark", "--plugin-set", set.getFullPathName(), "--report-dir", folder.path() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("scanner benchmark wall time: %.0f ms\n", run.elapsedMs);

    const auto resultFile = folder.get().getChildFile ("scanner-benchmark.json");
    const auto results = test::readSuiteResults (resultFile, benchmarkKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    EXPECT_TRUE (isTrue (results["passed"]));
    EXPECT_EQ (results["coldDefinition"].toString(), "Empty application index, OS caches not flushed; one module per session; five repetitions per plugin/mode");
    // Counts digits in the raw text, since a parsed number no longer shows how many decimals were
    // written.
    EXPECT_LE (test::mostJsonDecimals (resultFile.loadFileAsString()), 15);
    // Points into the array held by "results", which lives to the end of the test; the comparison
    // with the progress file uses the pointer again.
    const auto* samples = results["samples"].getArray();
    ASSERT_NE (samples, nullptr);
    ASSERT_EQ (samples->size(), 15);
    const char* const modes[] = { "cold", "warm", "selective" };
    std::map<juce::String, std::vector<double>> elapsed;
    for (int i = 0; i < samples->size(); ++i)
    {
        const auto& s = samples->getReference (i);
        SCOPED_TRACE (i);
        juce::StringArray keys;
        for (const auto& p : s.getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        EXPECT_EQ (keys, sampleKeys);
        // Samples come in rounds of cold, warm and selective. Sample 7, for example, belongs to
        // repeat 7 / 3 = 2 and has mode 7 % 3 = 1, which is warm.
        const juce::String mode = modes[i % 3];
        EXPECT_EQ ((int)s["repeat"], i / 3);
        EXPECT_EQ (s["mode"].toString(), mode);
        EXPECT_EQ (s["plugin"].toString(), modulePath);
        EXPECT_TRUE (isTrue (s["finished"]));
        EXPECT_GE ((int)s["available"], 1);
        const auto* attempts = s["attempts"].getArray();
        ASSERT_NE (attempts, nullptr);
        // Needed besides the loop, which would pass an empty list of attempts without checking
        // anything.
        EXPECT_FALSE (attempts->isEmpty());
        for (const auto& a : *attempts)
            EXPECT_EQ (a["outcome"].toString(), "Success");
        // A warm scan finds the module in the cache, so no validation child is started. The cold
        // and selective modes both validate once, which adds a second child to the one that lists.
        if (mode == "warm")
        {
            EXPECT_EQ ((int)s["cacheHits"], 1);
            EXPECT_EQ ((int)s["validationLaunches"], 0);
            EXPECT_EQ ((int)s["workersObserved"], 1) << "the listing child alone";
        }
        else
        {
            EXPECT_EQ ((int)s["validationLaunches"], 1);
            EXPECT_EQ ((int)s["workersObserved"], 2) << "a listing and a validation child";
        }
        EXPECT_GT ((double)s["elapsedMs"], 0.0);
        elapsed[mode].push_back ((double)s["elapsedMs"]);
    }
    // Five values per mode: after sorting, index 5 / 2 = 2 is the third of them, the median. It is
    // printed for the reader and held to no limit.
    for (auto& [mode, values] : elapsed)
    {
        std::sort (values.begin(), values.end());
        std::printf ("benchmark median elapsedMs %s: %.1f\n", mode.toRawUTF8(), values[values.size() / 2]);
    }
    // Each progress line must repeat the time of the sample with the same index, which also shows
    // that both files are in the same order.
    const auto lines = progressLines (folder.get().getChildFile ("benchmark-progress.jsonl"));
    ASSERT_EQ (lines.size(), 15);
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_DOUBLE_EQ ((double)juce::JSON::parse (lines[i])["elapsedMs"], (double)samples->getReference (i)["elapsedMs"]) << "line " << i;
    test::expectNothingLeft (folder, home);

    // Taken after the first run's checks and just before the second run, so any difference found
    // afterwards is the second run's doing.
    const auto before = test::describeTree (folder.get());
    const auto second = box.run (arguments, runLimitMs);
    EXPECT_EQ (second.exitCode, 3) << "cache-0-0.xml of the first run is there: " << second.errorText;
    EXPECT_EQ (test::describeTree (folder.get()), before) << "the second run stops before it writes";
}
} // namespace rvl

namespace rvl
{
namespace
{
const juce::StringArray checkpoint6Keys { "passed", "checks", "journeys", "failure", "plugin", "physicalAudio", "listeningAcceptance",
                                          "licensingStatus", "OBSRun" };

juce::File clearStandIn() { return test::fixtureBundle ("Clear"); }

/** The markers every Checkpoint 6 result carries, whichever journey ran. */
void expectCheckpoint6Markers (const juce::var& results, const juce::File& plugin)
{
    EXPECT_TRUE (isFalse (results["passed"]));
    EXPECT_EQ (results["plugin"].toString(), plugin.getFullPathName());
    EXPECT_TRUE (isFalse (results["physicalAudio"]));
    EXPECT_EQ (results["listeningAcceptance"].toString(), "NOT_TESTED");
    EXPECT_EQ (results["licensingStatus"].toString(), "Not modified or independently verified");
    EXPECT_TRUE (isFalse (results["OBSRun"]));
    if (auto* checks = results["checks"].getArray())
    {
        for (const auto& c : *checks)
            EXPECT_TRUE (c.getDynamicObject()->hasProperty ("observed")) << c["name"].toString();
    }
}
} // namespace

// This build scans a chosen location to its completion, with no extended allowance: the
// allowance journey ends at its first required check, and that is the expected result.
TEST (ProgramSerialPluginSuites, theAllowanceJourneyEndsAtItsFirstRequiredCheckBecauseChosenScansHaveNoDeadline)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("checkpoint6 policy");
    const auto run = box.run ({ "--checkpoint6-selftest", "--plugin", clearStandIn().getFullPathName(), "--report-dir", folder.path(), "--policy-only" },
                              runLimitMs);
    std::printf ("checkpoint 6 allowance journey wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("checkpoint6-results.json"), checkpoint6Keys);
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 1);
    expectCheckpoint6Markers (results, clearStandIn());
    // One text, expected in three places: as the failure of the run, as the name of its first
    // check, and as the observation of the closing check, which repeats what ended the journey.
    const juce::String first = "Extended allowance is explicit and bounded to 20000 ms";
    EXPECT_EQ (results["failure"].toString(), first);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ (test::checkNames (results), (juce::StringArray { first, "Checkpoint 6 focused journey completed" }));
    // Equal lists mean that both recorded checks failed, the closing one included.
    EXPECT_EQ (test::failedCheckNames (results), test::checkNames (results));
    EXPECT_EQ (test::checkNamed (results, first)["observed"].toString(), "");
    EXPECT_EQ (test::checkNamed (results, "Checkpoint 6 focused journey completed")["observed"].toString(), first);
    // getArray gives null for anything but an array, so the type is established before the next
    // line dereferences it.
    ASSERT_TRUE (results["journeys"].isArray());
    EXPECT_EQ (results["journeys"].getArray()->size(), 0);
    EXPECT_EQ (progressLines (folder.get().getChildFile ("progress.jsonl")).size(), 2);
    test::expectNothingLeft (folder, home);
}

// The Clear journey's one check that expects an allowance of a chosen scan fails; every
// other check passes.
TEST (ProgramSerialPluginSuites, theClearJourneyFailsOnlyTheDefaultAllowanceCheckAndRecordsItsFourJourneys)
{
    // Declared first and so destroyed last: the desktop outlives the sandbox and the report
    // folder. Missing tools skip the test, while installed tools that do not start a desktop fail
    // it.
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("checkpoint6 clear");
    const auto run = box.run ({ "--checkpoint6-selftest", "--plugin", clearStandIn().getFullPathName(), "--report-dir", folder.path() }, runLimitMs);
    std::printf ("checkpoint 6 Clear journey wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("checkpoint6-results.json"), checkpoint6Keys);
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 1);
    expectCheckpoint6Markers (results, clearStandIn());
    // A failed check that is not a required one lets the journey go on. The run still exits with
    // 1, but no failure text is set and no closing check is recorded, unlike in the allowance
    // journey.
    EXPECT_EQ (results["failure"].toString(), "");
    EXPECT_EQ (test::failedCheckNames (results).joinIntoString ("; "), "Default allowance remains 5000 ms") << test::failedChecks (results);
    EXPECT_EQ (test::checkNamed (results, "Default allowance remains 5000 ms")["observed"].toString(), "Success");
    EXPECT_FALSE (test::checkNames (results).contains ("Checkpoint 6 focused journey completed"));
    // One check for each of the two editor pictures loaded further down.
    EXPECT_EQ (test::countChecksNamed (results, "Native Clear editor capture is not a blank frame"), 2);
    juce::StringArray journeyNames;
    if (auto* journeys = results["journeys"].getArray())
        for (const auto& j : *journeys)
        {
            journeyNames.add (j["name"].toString());
            EXPECT_GT ((double)j["elapsedMs"], 0.0);
            EXPECT_TRUE (j["attempts"].isArray());
        }
    // Compared as an ordered list, so a journey that is missing, doubled or run out of turn fails.
    EXPECT_EQ (journeyNames, (juce::StringArray { "default-5000", "extended-20000", "forced-20000", "warm-reopen" }));
    for (const auto* picture : { "clear-editor-0.png", "clear-editor-1.png" })
        EXPECT_GT (juce::ImageFileFormat::loadFrom (folder.get().getChildFile (picture)).getWidth(), 0) << picture;
    test::expectNothingLeft (folder, home);
}

// Four runs: no plug-in or a path that does not exist, each with and without "--policy-only". The
// plug-in is demanded before the choice of journey makes any difference.
TEST (ProgramSerialPluginSuites, checkpoint6RefusesAMissingPluginWithTwoEvenForTheAllowanceJourney)
{
    ProgramSandbox box;
    for (const auto& further : { juce::StringArray {}, juce::StringArray { "--plugin", "/nonexistent/Clear.vst3" } })
        for (const bool policyOnly : { false, true })
        {
            test::BuildReportFolder folder ("checkpoint6 refusal");
            auto arguments = juce::StringArray { "--checkpoint6-selftest", "--report-dir", folder.path() };
            arguments.addArray (further);
            if (policyOnly)
                arguments.add ("--policy-only");
            const auto run = box.run (arguments);
            EXPECT_EQ (run.exitCode, 2) << run.errorText;
            EXPECT_TRUE (run.errorText.contains ("--plugin")) << run.errorText;
            EXPECT_EQ (test::describeTree (folder.get()), juce::StringArray()) << "nothing is written";
        }
}
} // namespace rvl

namespace rvl
{
namespace
{
const juce::StringArray extensionKeys { "passed", "checks", "journeys", "error", "physicalAudio", "listening", "experimentalVst2" };
// Compared in this order with the keys of each journey record.
const juce::StringArray extensionJourneyKeys { "name", "elapsedMs", "attempts", "validationLaunches", "cacheHits" };

/** The test effect's second module, which the build keeps apart from the fixture folder. */
juce::File testEffectB()
{
    return test::fixtureBundle ("Ravelinthorpe Test Effect").getParentDirectory().getSiblingFile ("apart/VST3/Ravelinthorpe Test Effect B.vst3");
}

/** The outcomes of a journey record's validation attempts, in order. */
juce::StringArray validationOutcomes (const juce::var& journey)
{
    juce::StringArray outcomes;
    if (auto* attempts = journey["attempts"].getArray())
        for (const auto& a : *attempts)
            if (a["kind"].toString() == "validation")
                outcomes.add (a["outcome"].toString());
    return outcomes;
}

/** The form every completion-based scanning result has, whatever ended it. */
void expectExtensionForm (const juce::var& results, const juce::File& folder)
{
    EXPECT_TRUE (isFalse (results["physicalAudio"]));
    EXPECT_EQ (results["listening"].toString(), "NOT_TESTED");
    EXPECT_TRUE (isFalse (results["experimentalVst2"]));
    juce::StringArray names;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
        {
            names.add (c["name"].toString());
            EXPECT_EQ (test::keysOf (c), (juce::StringArray { "section", "name", "passed", "observed" })) << c["name"].toString();
        }
    const auto lines = progressLines (folder.getChildFile ("progress.jsonl"));
    ASSERT_EQ (lines.size(), names.size()) << "one progress line per check";
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (juce::JSON::parse (lines[i])["name"].toString(), names[i]) << "line " << i;
}
} // namespace

// Clear's validation in a scanner child takes about 5.5 s, so the manual scan shows the
// warning and still completes; Skip and Cancel end the "descendants" fixture's worker and
// grandchild; the suite's other bounds are its own.
TEST (ProgramSerialPluginSuites, theCompletionBasedScanningSuitePassesOnTheClearStandInAndLeavesNoProcess)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("completion scanning");
    const auto run = box.run ({ "--c6-extension-selftest", "--clear", clearStandIn().getFullPathName(), "--vst2", testEffectB().getFullPathName(),
                                "--fixture", testEffect().getFullPathName(), "--report-dir", folder.path() },
                              runLimitMs);
    std::printf ("completion-based scanning suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("extension-results.json"), extensionKeys);
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (isTrue (results["passed"]));
    EXPECT_EQ (results["error"].toString(), "");
    EXPECT_EQ (test::failedCheckNames (results).joinIntoString ("; "), "") << test::failedChecks (results);
    expectExtensionForm (results, folder.get());
    // As with the reliability suite, a fixed count reveals a check that was dropped without
    // failing.
    EXPECT_EQ (test::checkNames (results).size(), 23);
    if (auto* checks = results["checks"].getArray())
    {
        for (const auto& c : *checks)
            EXPECT_EQ (c["section"].toString(), "scanner");
    }

    EXPECT_GT (test::checkNamed (results, "UI message pump continues throughout Clear validation")["observed"].toString().getIntValue(), 100);
    const auto audio = test::checkNamed (results, "Audio callbacks continue while scanner waits")["observed"].toString();
    // Each question mark stands for exactly one character, so two decimals are required: "512
    // blocks; max service tick 3.25 ms" matches and "3.5 ms" at the end would not. The false makes
    // the match case-sensitive.
    EXPECT_TRUE (audio.matchesWildcard ("* blocks; max service tick *.?? ms", false)) << audio;
    for (const auto* name : { "Skip terminates worker and descendant only", "Cancel ends whole session and owned process tree" })
    {
        const auto observed = test::checkNamed (results, name)["observed"].toString();
        // The form is checked as well as the bound, because empty text reads as 0 and would pass
        // for a very fast ending. "312.45 ms" meets both.
        EXPECT_TRUE (observed.matchesWildcard ("*.?? ms", false)) << name << ": " << observed;
        EXPECT_LT (observed.getDoubleValue(), 1500.0) << name;
    }

    // The map serves lookups by name but sorts its keys and keeps one record per name. The
    // separate list keeps the order and any repeats.
    std::map<juce::String, juce::var> journeys;
    juce::StringArray journeyNames;
    if (auto* array = results["journeys"].getArray())
        for (const auto& j : *array)
        {
            EXPECT_EQ (test::keysOf (j), extensionJourneyKeys);
            journeyNames.add (j["name"].toString());
            journeys[j["name"].toString()] = j;
        }
    EXPECT_EQ (journeyNames, (juce::StringArray { "Clear ordinary manual", "Clear warm fingerprint", "Infinite hang Skip and recovery",
                                                  "Infinite hang Cancel", "Background bounded hang", "Manual crash" }));
    // Looking up a name that is not there yields a void value instead of a crash, and the
    // expectations on it then fail.
    const auto manual = journeys["Clear ordinary manual"];
    EXPECT_EQ (validationOutcomes (manual), juce::StringArray { "Success" });
    if (auto* attempts = manual["attempts"].getArray())
        for (const auto& a : *attempts)
            if (a["kind"].toString() == "validation")
            {
                // A validation of about 5500 ms lies between the two bounds. At or below 5000 ms
                // the warning might not have been due, and the suite's check on it would rest on
                // nothing.
                EXPECT_GT ((double)a["elapsedMs"], 5000.0) << "the stand-in validates for longer than the warning's 5 s";
                EXPECT_LT ((double)a["elapsedMs"], 8000.0);
            }
    // A missing record would also read as 0 launches; the one cache hit on the next line tells the
    // two apart.
    EXPECT_EQ ((int)journeys["Clear warm fingerprint"]["validationLaunches"], 0);
    EXPECT_EQ ((int)journeys["Clear warm fingerprint"]["cacheHits"], 1);
    // The order matters: the hanging validation is skipped first, and a later one in the same
    // journey then succeeds.
    EXPECT_EQ (validationOutcomes (journeys["Infinite hang Skip and recovery"]), (juce::StringArray { "Skipped", "Success" }));
    EXPECT_EQ (validationOutcomes (journeys["Infinite hang Cancel"]), juce::StringArray { "Cancelled" });
    // The bounded background scan ends a hang by itself, so its outcome is a timeout; the two
    // hangs before it ended by Skip and by Cancel and must not be recorded as one.
    EXPECT_EQ (validationOutcomes (journeys["Background bounded hang"]), juce::StringArray { "Timeout" });
    EXPECT_EQ (validationOutcomes (journeys["Manual crash"]), juce::StringArray { "Crash" });
    EXPECT_GT (juce::ImageFileFormat::loadFrom (folder.get().getChildFile ("manual-hang-warning.png")).getWidth(), 0);
    test::expectNothingLeft (folder, home);
}

// A "Clear" that validates within 5 s never shows the warning: that check fails, and the
// test effect's class ID ends the journey at the identity check.
TEST (ProgramSerialPluginSuites, theCompletionBasedScanningSuiteFailsAModuleThatIsNotClearAtItsIdentity)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("completion scanning not clear");
    // The test effect is passed both as Clear and as the fixture, so the module loads and
    // validates well and differs from Clear only in what it is.
    const auto run = box.run ({ "--c6-extension-selftest", "--clear", testEffect().getFullPathName(), "--vst2", testEffectB().getFullPathName(),
                                "--fixture", testEffect().getFullPathName(), "--report-dir", folder.path() },
                              runLimitMs);
    std::printf ("completion-based scanning suite on the test effect wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("extension-results.json"), extensionKeys);
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (isFalse (results["passed"]));
    expectExtensionForm (results, folder.get());
    // Expected as the run's error, as the name of the failed check and as the observation of the
    // closing check.
    const juce::String identity = "Clear native full ID and stereo retained";
    EXPECT_EQ (results["error"].toString(), identity);
    // The list shows where the run stops. The failed warning check lets it continue, while the
    // failed identity check is followed by nothing but the closing one.
    EXPECT_EQ (test::checkNames (results),
               (juce::StringArray { "Ordinary manual scan uses completion waiting", "Installed Clear completes without extended retry",
                                    "Clear warning after 5 seconds is not Timeout", identity, "Focused checkpoint completed" }));
    EXPECT_EQ (test::failedCheckNames (results), (juce::StringArray { "Clear warning after 5 seconds is not Timeout", identity, "Focused checkpoint completed" }));
    const auto last = test::checkNamed (results, "Focused checkpoint completed");
    EXPECT_EQ (last["section"].toString(), "journey");
    EXPECT_EQ (last["observed"].toString(), identity);
    ASSERT_TRUE (results["journeys"].isArray());
    // The ordinary manual scan was recorded before the identity check ended the run; the other
    // journeys did not start.
    EXPECT_EQ (results["journeys"].getArray()->size(), 1);
    test::expectNothingLeft (folder, home);
}

// With "--host-only" the suite needs no modules and passes with empty lists, so the zero counts
// below are the result, not a sign of a run cut short.
TEST (ProgramSerialPluginSuites, theCompletionBasedScanningSuiteHostOnlyRunsNoJourney)
{
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("completion scanning host only");
    const auto run = box.run ({ "--c6-extension-selftest", "--report-dir", folder.path(), "--host-only" });
    const auto results = test::readSuiteResults (folder.get().getChildFile ("extension-results.json"), extensionKeys);
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    EXPECT_TRUE (isTrue (results["passed"]));
    EXPECT_EQ (results["error"].toString(), "");
    ASSERT_TRUE (results["checks"].isArray() && results["journeys"].isArray());
    EXPECT_EQ (results["checks"].getArray()->size(), 0);
    EXPECT_EQ (results["journeys"].getArray()->size(), 0);
    expectExtensionForm (results, folder.get());
    test::expectNothingLeft (folder, home);
    // "--host-only" makes the rest of the command line complete without any module, which leaves
    // the report folder as the reason for a refusal.
    test::expectReportFoldersRefused (box, "--c6-extension-selftest", { "--host-only" });
}
} // namespace rvl
