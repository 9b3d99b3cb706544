/*
 * Starts the real program with one plug-in self-test switch at a time and judges it from outside,
 * by exit code, JSON result file, progress file and what stays on disk. The tests that use
 * RunSentinels build them before the program starts and compare again as their last step, once the
 * process has ended. Results are parsed before the exit code is judged, so a failure message can
 * list the checks that failed. Exit code 0 stands for a passed run, 1 for a run that started and
 * failed, and 2 for arguments refused before anything is written.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

/*  The first plug-in suites of the real program: "--vst3-selftest",
    "--plugin-library-selftest" and "--checkpoint7-selftest", each under the test's own X
    server in a fresh report folder below the build folder, with a wall-clock limit that
    ends the program's whole process group. Besides its verdict, every run must leave the
    sandbox's home and XDG folders and the system's VST3 folders as they were, and no
    process that names its report folder may outlive it. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// Two minutes in milliseconds for each full run. The refusal test passes no limit, since its runs
// are expected to end at the argument check.
constexpr int runLimitMs = 120000;

// Both lookups return the path of a bundle, which is a folder and not a single file. The host and
// identity tests assert isDirectory first, so a bundle that was not built fails there instead of
// as a puzzling suite error.
juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }
juce::File clearStandIn() { return test::fixtureBundle ("Clear"); }

/** What a run must leave alone besides its report folder: the sandbox's home and XDG
    folders (the user's ~/.vst3 among them) and the system's VST3 folders. */
class RunSentinels
{
public:
    // Construction takes the "before" picture, so the object has to exist before the program is
    // started. Built later, it would accept the run's own changes as the starting state.
    explicit RunSentinels (const ProgramSandbox& box)
        : home (box)
    {
        // The two folders are read in the same order here and in expectUntouched, because the
        // arrays are compared position by position.
        for (const auto* path : { "/usr/lib/vst3", "/usr/local/lib/vst3" })
            systemBefore.add (describeFolder (path));
    }

    /** Everything as it was, and no process of the run left that names its folder. */
    void expectUntouched (const test::BuildReportFolder& folder) const
    {
        // The folders are read afresh and reported with EXPECT, so a change in a system folder
        // does not keep the home folders and leftover processes from being checked as well.
        juce::StringArray systemNow;
        for (const auto* path : { "/usr/lib/vst3", "/usr/local/lib/vst3" })
            systemNow.add (describeFolder (path));
        EXPECT_EQ (systemNow, systemBefore) << "something appeared in a default VST3 folder";
        test::expectNothingLeft (folder, home);
    }

private:
    // Puts a folder's state into one comparable string. A path that is absent gives "/usr/lib/vst3
    // none", a plain file gives "... file", and a folder gives its tree in square brackets.
    // Creating even an empty folder therefore counts as a change, since " none" turns into
    // brackets.
    static juce::String describeFolder (const juce::String& path)
    {
        const juce::File f (path);
        return path + (f.isDirectory() ? " [" + test::describeTree (f).joinIntoString (", ") + "]" : juce::String (f.exists() ? " file" : " none"));
    }

    test::SentinelHome home;
    juce::StringArray systemBefore;
};

using test::checkNames;

/** The lines of a progress file, each checked to end in CR LF. */
juce::StringArray progressLines (const juce::File& file)
{
    // A file that cannot be read loads as empty text, which passes both checks below and yields no
    // lines. Callers that need the file to be there must test for it themselves.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.isEmpty() || text.endsWith ("\r\n"));
    // Taking out each CR LF pair leaves only the bare line feeds: "a\r\nb\n" becomes "ab\n" and
    // fails, while "a\r\nb\r\n" becomes "ab" and passes.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a progress line ends without CR";
    juce::StringArray lines;
    // The empty last argument switches off quote handling. With quote characters given, a line
    // break between two quotes would not split the text.
    lines.addTokens (text.replace ("\r\n", "\n").trimEnd(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}

/** The progress file holds one line per check of the results, the same records in order. */
void expectOneProgressLinePerCheck (const juce::File& progress, const juce::var& results)
{
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes on
    // with its next statement.
    ASSERT_TRUE (progress.existsAsFile()) << progress.getFullPathName();
    const auto lines = progressLines (progress);
    const auto names = checkNames (results);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ (lines.size(), names.size()) << "one progress line per check";
    for (int i = 0; i < lines.size(); ++i)
    {
        // A line that is not valid JSON parses to a void value whose name reads as empty text, so
        // it shows up as a mismatch with the expected check name.
        const auto record = juce::JSON::parse (lines[i]);
        EXPECT_EQ (record["name"].toString(), names[i]) << "line " << i;
        // The parser accepts any layout, so the raw text is tested too: "name" comes first, with
        // one blank after the colon and none after the brace.
        EXPECT_TRUE (lines[i].startsWith ("{\"name\": ")) << "the one-line form: " << lines[i];
    }
}

/** The multi-line form of the result file: its first lines, and no line end after the last brace. */
void expectMultiLineForm (const juce::File& file, const juce::String& secondKey)
{
    // Works on the raw text, because parsing would hide line ends and key order. The expected
    // opening contains "passed": true, so the helper suits successful runs only. With secondKey
    // "checks" the text must open with a brace, then "passed": true and "checks": on lines of
    // their own, each indented by two blanks and separated by CR LF.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"" + secondKey + "\": ")) << text.substring (0, 80);
    EXPECT_TRUE (text.endsWith ("\r\n}")) << "no line end after the last brace";
    EXPECT_LE (test::mostJsonDecimals (text), 15);
}

// The key lists handed to readSuiteResults, one per suite. Where a run leaves out a key, the test
// copies the list and removes that key, so these constants stay as the full form.
const juce::StringArray hostKeys { "passed", "latencyImpulseMeasurements", "checks", "physicalAudioDeviceOpened", "obsRun", "nativeEditorInteraction",
                                   "nativePluginCrashIsolation" };
const juce::StringArray libraryKeys { "passed", "checks", "physicalAudio", "OBSRun", "inProcessPlayback", "searchElapsedMs" };
const juce::StringArray identityKeys { "passed", "error", "checks", "nativeIdentities", "physicalAudio", "listeningTested" };

// The type is tested as well as the value, because a missing key gives a void value that also
// converts to false. A plain (bool) test would accept a result file without the flag.
bool isFalse (const juce::var& v) { return v.isBool() && ! (bool)v; }
} // namespace

// Each case spoils one argument and leaves the rest usable, so a refusal can only come from the
// argument named in the case.
TEST (ProgramPluginSuites, theHostSuiteRefusesEveryUnusableArgumentWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto empty = work.getChildFile ("empty folder"), users = work.getChildFile ("users");
    ASSERT_TRUE (empty.createDirectory() && users.createDirectory());
    ASSERT_TRUE (users.getChildFile ("notes.txt").replaceWithText ("the user's own notes\n"));
    const auto plugin = testEffect().getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        { "no --plugin", { "--vst3-selftest", "--report-dir", empty.getFullPathName() } },
        { "--plugin without a value", { "--vst3-selftest", "--report-dir", empty.getFullPathName(), "--plugin" } },
        { "--plugin with an empty value", { "--vst3-selftest", "--plugin", "", "--report-dir", empty.getFullPathName() } },
        { "a --plugin that does not exist", { "--vst3-selftest", "--report-dir", empty.getFullPathName(), "--plugin", work.getChildFile ("none.vst3").getFullPathName() } },
        { "--report-dir as the last token", { "--vst3-selftest", "--plugin", plugin, "--report-dir" } },
        { "--report-dir with an empty value", { "--vst3-selftest", "--report-dir", "", "--plugin", plugin } },
        { "no --report-dir", { "--vst3-selftest", "--plugin", plugin } },
        { "a file as report folder", { "--vst3-selftest", "--report-dir", file.getFullPathName(), "--plugin", plugin } },
        { "a missing report folder", { "--vst3-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName(), "--plugin", plugin } },
        { "a folder holding a user's file", { "--vst3-selftest", "--report-dir", users.getFullPathName(), "--plugin", plugin } },
    };
    // Taken after the test's own files are in place. The cases share this folder and this picture,
    // so a stray file fails the case that wrote it and those after it; the first name reported is
    // the one to look at.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        // Trailing line ends are trimmed first: "text\n" has no line feed left and gives -1, while
        // "one\ntwo\n" still has one inside and fails.
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

TEST (ProgramPluginSuites, theHostSuitePassesOnTheTestEffectWithItsMarkersSixLatencyRecordsAndNoObservations)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    const RunSentinels sentinels (box);
    test::BuildReportFolder folder ("vst3 host");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Uses start instead of run, because the test has to look at the process while it is alive.
    // That is why the Run record is filled by hand further down.
    auto running = box.start ({ "--vst3-selftest", "--plugin", testEffect().getFullPathName(), "--report-dir", folder.path() });
    ASSERT_NE (running, nullptr);
    bool seen = false; // once the child has run its exec
    // Polls up to 200 times with a pause of 1 ms, and stops early when the process is found or has
    // already ended. Without a sighting here, finding no process after the run would prove little,
    // as the search itself might not work.
    for (int i = 0; i < 200 && ! seen && running->isRunning(); ++i, std::this_thread::sleep_for (std::chrono::milliseconds (1)))
        seen = ! test::processesNaming (folder.path()).empty();
    EXPECT_TRUE (seen) << "the sentinel sees the running suite";
    ProgramSandbox::Run run;
    run.exitCode = running->waitForExit (runLimitMs);
    run.elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    run.errorText = running->errorText();
    // On a timeout the exit code holds the stillRunning mark and not a real one. The process is
    // ended here, after its error text was taken, so that it does not live on into the later
    // checks.
    if (run.exitCode == ProgramSandbox::stillRunning)
        running->kill();
    std::printf ("vst3 host suite wall time: %.0f ms\n", run.elapsedMs);

    const auto resultFile = folder.get().getChildFile ("stage3-results.json");
    const auto results = test::readSuiteResults (resultFile, hostKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    expectMultiLineForm (resultFile, "latencyImpulseMeasurements");
    EXPECT_TRUE (isFalse (results["physicalAudioDeviceOpened"]));
    EXPECT_TRUE (isFalse (results["obsRun"]));
    EXPECT_EQ (results["nativeEditorInteraction"].toString(), "PENDING_MANUAL_ACCEPTANCE");
    EXPECT_TRUE (isFalse (results["nativePluginCrashIsolation"]));

    const auto* latency = results["latencyImpulseMeasurements"].getArray();
    // getArray returns null for anything that is not an array, and the records are indexed below,
    // so both the pointer and the size are asserted.
    ASSERT_NE (latency, nullptr);
    ASSERT_EQ (latency->size(), 6);
    for (const auto& m : *latency)
    {
        EXPECT_TRUE (m["passed"].isBool() && (bool)m["passed"]) << juce::JSON::toString (m, true);
        EXPECT_TRUE (isFalse (m["hardwareMeasured"])) << juce::JSON::toString (m, true);
    }
    EXPECT_EQ ((*latency)[0]["source"].toString(), "voice");
    // The test effect delays by 8 samples, and both figures must say so: the delay found in the
    // vocal path and the point where the voice reaches the monitor. An arrival of 0 would mean
    // that the effect's delay was not in the path.
    EXPECT_EQ ((int)(*latency)[0]["actualVocalSamples"], 8);
    EXPECT_EQ ((int)(*latency)[0]["normalMonitorArrival"], 8) << "the voice arrives after the effect's real 8 samples";

    // Host suite records must not carry "observed" at all. The identity suite below is the
    // opposite and needs it in every record.
    for (const auto& c : *results["checks"].getArray())
        EXPECT_FALSE (c.hasProperty ("observed")) << c["name"].toString();
    EXPECT_GT (checkNames (results).size(), 40);
    // These two names belong to the other suites: the identity suite writes progress.jsonl and the
    // library suite journey-progress.jsonl. The host suite keeps no progress file.
    EXPECT_FALSE (folder.get().getChildFile ("progress.jsonl").exists());
    EXPECT_FALSE (folder.get().getChildFile ("journey-progress.jsonl").exists());
    sentinels.expectUntouched (folder);
}

TEST (ProgramPluginSuites, theLibrarySuitePassesWithItsRestartChildAndOneProgressLinePerCheck)
{
    // The browser's search box takes the keyboard focus of a window in front, with a native title bar.
    test::PrivateDesktop desktop;
    // The installation test comes before start, so a machine without the tools skips the test,
    // while one that has them but cannot bring the desktop up fails it.
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";
    ProgramSandbox box;
    const RunSentinels sentinels (box);
    test::BuildReportFolder folder ("plugin library");
    const auto run = box.run ({ "--plugin-library-selftest", "--plugin", testEffect().getFullPathName(), "--report-dir", folder.path() }, runLimitMs);
    std::printf ("plug-in library suite wall time: %.0f ms\n", run.elapsedMs);

    const auto resultFile = folder.get().getChildFile ("plugin-library-results.json");
    const auto results = test::readSuiteResults (resultFile, libraryKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    expectMultiLineForm (resultFile, "checks");
    EXPECT_TRUE (isFalse (results["physicalAudio"]));
    EXPECT_TRUE (isFalse (results["OBSRun"]));
    EXPECT_TRUE (results["inProcessPlayback"].isBool() && (bool)results["inProcessPlayback"]);
    const auto searchMs = (double)results["searchElapsedMs"];
    std::printf ("searchElapsedMs: %.3f\n", searchMs);
    EXPECT_GT (searchMs, 0.0);
    EXPECT_LT (searchMs, 500.0);
    expectOneProgressLinePerCheck (folder.get().getChildFile ("journey-progress.jsonl"), results);

    const auto names = checkNames (results);
    for (const auto* name : { "Isolated fixture scan", "Independent app process restarts, searches and adds without rescanning",
                              "Installed third-party availability (NOT_TESTED if absent)", "Overlapping roots scan the same module once",
                              "Old cache duplicate entries merge without losing favorites", "GUI fixture never opens physical audio or OBS" })
        EXPECT_TRUE (names.contains (name)) << name;
    // The text holds a number followed by this exact ending, odd spacing included. getDoubleValue
    // reads the leading number and stops at the first character that does not belong to it.
    const auto searchObserved = test::checkNamed (results, "Search stays usable while indexing")["observed"].toString();
    EXPECT_TRUE (searchObserved.endsWith (" ms including40ms message pump")) << searchObserved;
    // The tolerance leaves room for a text with one decimal: 123.46 ms shown as 123.5 is off by
    // 0.04 and passes, while 123.6 is off by 0.14 and fails.
    EXPECT_NEAR (searchObserved.getDoubleValue(), searchMs, 0.051) << searchObserved;

    // The restarted process reports into a subfolder under the same file names, so its results do
    // not replace those of the parent run.
    const auto restart = folder.get().getChildFile ("restart");
    auto childKeys = libraryKeys;
    childKeys.removeString ("searchElapsedMs"); // the child never measures the search
    const auto child = test::readSuiteResults (restart.getChildFile ("plugin-library-results.json"), childKeys);
    ASSERT_TRUE (child.isObject()) << "the restart child wrote no results";
    EXPECT_TRUE (test::everyCheckPassed (child)) << test::failedChecks (child);
    // The whole list is compared, so an extra, missing or reordered check in the child fails here.
    EXPECT_EQ (checkNames (child), (juce::StringArray { "Restart process opens Add Effect browser", "Restart process finds indexed effect without scan",
                                                        "Restart process adds from persisted index" }));
    expectOneProgressLinePerCheck (restart.getChildFile ("journey-progress.jsonl"), child);

    // loadFrom gives an invalid image of width 0 for a file that is missing or cannot be decoded,
    // so one comparison covers both.
    for (const auto* picture : { "rack-after-dark.png", "rack-after-light.png", "library-after.png", "library-multiple-folders.png" })
        EXPECT_NE (juce::ImageFileFormat::loadFrom (folder.get().getChildFile (picture)).getWidth(), 0) << picture;
    sentinels.expectUntouched (folder);
}

TEST (ProgramPluginSuites, aSecondLibraryRunIntoItsOwnFolderPassesAgainBelowTheFirstRunsLines)
{
    // Declared before the sandbox, the desktop is destroyed after it, because locals go in reverse
    // order.
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";
    ProgramSandbox box;
    test::BuildReportFolder folder ("plugin library twice");
    const juce::StringArray arguments { "--plugin-library-selftest", "--plugin", testEffect().getFullPathName(), "--report-dir", folder.path() };
    const auto progress = folder.get().getChildFile ("journey-progress.jsonl");
    const auto first = box.run (arguments, runLimitMs);
    ASSERT_EQ (first.exitCode, 0) << first.errorText;
    // Read before the second run starts, because that run adds to the same file.
    const auto firstLines = progressLines (progress);

    const auto second = box.run (arguments, runLimitMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("plugin-library-results.json"), libraryKeys);
    ASSERT_TRUE (results.isObject()) << second.errorText;
    EXPECT_EQ (second.exitCode, 0) << test::failedChecks (results) << second.errorText;
    const auto lines = progressLines (progress);
    ASSERT_EQ (lines.size(), 2 * firstLines.size()) << "both runs' lines";
    for (int i = 0; i < firstLines.size(); ++i)
        EXPECT_EQ (lines[i], firstLines[i]) << "the first run's line " << i << " stays in front";
    // Unlike the progress file, the result file is replaced, so its number of checks equals one
    // run's lines and not two.
    EXPECT_EQ (checkNames (results).size(), firstLines.size()) << "the result holds the second run only";
}

TEST (ProgramPluginSuites, theLibrarySuiteOnAMissingModuleStopsWhereNothingWasAddedAndNeverPasses)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const RunSentinels sentinels (box);
    test::BuildReportFolder folder ("plugin library missing");
    const auto run = box.run ({ "--plugin-library-selftest", "--plugin", box.child ("work/none.vst3").getFullPathName(), "--report-dir", folder.path() },
                              runLimitMs);
    // A missing module ends this suite with 1 and a written report, whereas the host suite refuses
    // the same kind of path with 2 and writes nothing.
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    auto keys = libraryKeys;
    keys.removeString ("searchElapsedMs"); // only a complete run measures the search
    const auto results = test::readSuiteResults (folder.get().getChildFile ("plugin-library-results.json"), keys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_FALSE ((bool)test::checkNamed (results, "Isolated fixture scan")["passed"]);
    const auto names = checkNames (results);
    // The last recorded name marks where the run stopped. An empty list would give index -1, for
    // which StringArray returns an empty string, so that case fails as a mismatch.
    EXPECT_EQ (names[names.size() - 1], "Enter in actual search adds to Vocal") << "the journey stops where no effect was added";
    expectOneProgressLinePerCheck (folder.get().getChildFile ("journey-progress.jsonl"), results);
    sentinels.expectUntouched (folder);
}

TEST (ProgramPluginSuites, theIdentitySuitePassesOnTheTestEffectAndTheClearStandIn)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (clearStandIn().isDirectory()) << clearStandIn().getFullPathName();
    ProgramSandbox box;
    const RunSentinels sentinels (box);
    test::BuildReportFolder folder ("native identity");
    const auto run = box.run ({ "--checkpoint7-selftest", "--fixture", testEffect().getFullPathName(), "--clear", clearStandIn().getFullPathName(),
                                "--report-dir", folder.path() },
                              runLimitMs);
    std::printf ("native identity suite wall time: %.0f ms\n", run.elapsedMs);

    const auto resultFile = folder.get().getChildFile ("checkpoint7-results.json");
    const auto results = test::readSuiteResults (resultFile, identityKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << results["error"].toString() << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    expectMultiLineForm (resultFile, "error");
    // isString is needed because a missing "error" key would also read as empty text.
    EXPECT_TRUE (results["error"].isString() && results["error"].toString().isEmpty());
    EXPECT_TRUE (isFalse (results["physicalAudio"]));
    EXPECT_TRUE (isFalse (results["listeningTested"]));

    const auto* identities = results["nativeIdentities"].getArray();
    ASSERT_NE (identities, nullptr);
    ASSERT_EQ (identities->size(), 2);
    // The order is fixed: the module from --fixture comes first and the one from --clear second.
    EXPECT_EQ ((*identities)[0]["module"].toString(), testEffect().getFullPathName());
    EXPECT_EQ ((*identities)[0]["classUid"].toString().length(), 32);
    // A full class UID is 16 bytes written as 32 hex digits. The comparison is exact, so
    // lower-case digits would fail.
    EXPECT_EQ ((*identities)[1]["classUid"].toString(), "ABCDEF019182FAEB5370746E636C6572");

    for (const auto& c : *results["checks"].getArray())
        EXPECT_TRUE (c["observed"].isString()) << c["name"].toString() << ": every record has \"observed\"";
    // Being the last record shows that the run went through to its end and did not merely pass the
    // checks it reached.
    EXPECT_EQ (checkNames (results)[checkNames (results).size() - 1], "Clear real full UID survives legacy Save/Load");
    expectOneProgressLinePerCheck (folder.get().getChildFile ("progress.jsonl"), results);
    sentinels.expectUntouched (folder);
}

TEST (ProgramPluginSuites, theIdentitySuiteWithoutClearEndsUnavailableAndNeverPasses)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const RunSentinels sentinels (box);
    test::BuildReportFolder folder ("native identity without clear");
    const auto run = box.run ({ "--checkpoint7-selftest", "--fixture", testEffect().getFullPathName(), "--report-dir", folder.path() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;

    const auto results = test::readSuiteResults (folder.get().getChildFile ("checkpoint7-results.json"), identityKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_TRUE (results["error"].toString().startsWith ("Native identity unavailable: ")) << results["error"].toString();
    EXPECT_EQ (results["nativeIdentities"].getArray()->size(), 1) << "the fixture's identity only";
    // This pair of checks brackets the stopping point: the project restart scenario of the fixture
    // is on record, the identity check of the second module is not.
    EXPECT_TRUE (checkNames (results).contains ("Project restart preserves full UID owner 5")) << "the fixture's scenarios ran before";
    EXPECT_FALSE (checkNames (results).contains ("Clear native factory identity verified"));
    expectOneProgressLinePerCheck (folder.get().getChildFile ("progress.jsonl"), results);
    sentinels.expectUntouched (folder);
}
} // namespace rvl
