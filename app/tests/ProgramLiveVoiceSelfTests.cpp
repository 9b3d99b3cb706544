/*
 * Starts the real program as a child process with "--live-voice-selftest" and judges it from
 * outside by exit code, error text, report files and what it left on disk. The three tests walk
 * the three outcomes: 2 for a refusal before anything is written, 1 for a run that starts and
 * records a failed check, 0 for a complete pass. Where a report is expected, the JSON results are
 * read first, and the check names in them are then compared with the progress file, so the two
 * records have to agree. The measurements of the full run are compared by position, which makes
 * the order of the handoffs part of what is tested.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "engine/VocalSwitchCoordinator.h"
#include "platform/MemoryStatus.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--live-voice-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "measurements", "rtStateOperations", "rtDestructions",
                                     "physicalAudioOpened", "obsRun", "nativeUiAutomation" };
// Compared with the keys of each measurement as a string array, so order and spelling count: a key
// that is moved, added or renamed in the report has to be changed here in the same place.
const juce::StringArray measurementKeys { "preset", "generation", "reused", "headphonePcm", "streamMaxError", "streamMissedCalls" };
// Two minutes for each whole run, given in milliseconds. The refusal cases do not pass it, as they
// end before the suite starts.
constexpr int runLimitMs = 120000;

// The fixture bundle is a folder, not a single file, which is why the full run tests it with
// isDirectory.
juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

// Callers assert that the returned value is an object before they read fields from it, so a run
// that wrote nothing fails with its error text.
juce::var readLiveVoiceResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("live-voice-results.json"), resultKeys);
}

/** The lines of "live-voice-progress.txt", each checked to end in CR LF. */
juce::StringArray progressLines (const juce::File& folder)
{
    // A missing file is read as empty text and gets through both form checks with an empty list;
    // the callers' comparison with the expected names then fails.
    const auto text = folder.getChildFile ("live-voice-progress.txt").loadFileAsString();
    EXPECT_TRUE (text.isEmpty() || text.endsWith ("\r\n"));
    // Once every CR LF pair is taken out, a newline still present had no CR before it: "a\r\nb\n"
    // becomes "ab\n" and fails.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a progress line ends without CR";
    juce::StringArray lines;
    // The empty quote set keeps quotation marks in a check name from joining lines, and trimEnd
    // keeps the last line break from adding an empty entry.
    lines.addTokens (text.replace ("\r\n", "\n").trimEnd(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}

juce::StringArray checkNames (const juce::var& results) { return test::checkNamesOf (results); }

// A missing JSON value also converts to false, so the type is tested first: the flag has to be
// present and be a real boolean.
bool isFalseFlag (const juce::var& value) { return value.isBool() && ! (bool)value; }

/** The switch refuses to build anything in less memory than this; the run would end at its
    first request without saying why. */
juce::String memoryShortfall()
{
    std::uint64_t available = 0;
    if (! platform::queryAvailablePhysicalMemory (available))
        return "the available memory cannot be read";
    // An empty text means there is enough. The comparison is strict, so having exactly the minimum
    // is still reported as a shortfall.
    if (available > VocalSwitchCoordinator::minimumAvailableBytes)
        return {};
    // Dividing by 1048576 turns bytes into MiB. The 1536 is plain text, so it has to be changed
    // along with minimumAvailableBytes.
    return "only " + juce::String ((double)available / 1048576.0, 0) + " MiB available, below the vocal switch's 1536 MiB gate";
}
} // namespace

// Runs every refused command line against one prepared tree and requires exit code 2, a single
// line of error text and an unchanged tree.
TEST (ProgramLiveVoiceSelfTest, anUnusableOrForeignReportFolderOrAMissingPluginEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // "users" gets a file with the suite's own progress name but foreign content, and "other" a
    // marker naming a different suite, so neither a familiar name nor a marker alone may open the
    // folder. "empty" is usable, which leaves the plug-in as the sole reason for refusal in the
    // last two cases.
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other"), empty = work.getChildFile ("empty");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory() && empty.createDirectory());
    ASSERT_TRUE (users.getChildFile ("live-voice-progress.txt").replaceWithText ("the user's own notes\n"));
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--realtime-selftest\n"));
    const auto plugin = testEffect().getFullPathName();
    const auto missingPlugin = work.getChildFile ("gone.vst3").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    // The order matters: rows 0 and 8 are run again by index after the loop, so a row put in
    // before them shifts those indexes.
    const Case cases[] = {
        { "a folder holding a user's file", { "--live-voice-selftest", "--report-dir", users.getFullPathName(), "--plugin", plugin } },
        { "another suite's folder", { "--live-voice-selftest", "--report-dir", other.getFullPathName(), "--plugin", plugin } },
        { "no report folder", { "--live-voice-selftest", "--plugin", plugin } },
        { "the switch as last token", { "--plugin", plugin, "--live-voice-selftest", "--report-dir" } },
        { "the next switch as value", { "--live-voice-selftest", "--report-dir", "--plugin", plugin } },
        { "a file", { "--live-voice-selftest", "--report-dir", file.getFullPathName(), "--plugin", plugin } },
        { "a missing folder", { "--live-voice-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName(), "--plugin", plugin } },
        { "no plug-in", { "--live-voice-selftest", "--report-dir", empty.getFullPathName() } },
        { "a plug-in path that does not exist", { "--live-voice-selftest", "--report-dir", empty.getFullPathName(), "--plugin", missingPlugin } },
    };
    // One snapshot from before the first run serves all cases, so a file left, changed or removed
    // by any of them shows up.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        // trimEnd drops the closing line break; a newline found after that would mean a second
        // line.
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains (users.getFullPathName())) << "the refusal names the folder";
    EXPECT_TRUE (box.run (cases[8].arguments).errorText.contains (missingPlugin)) << "the refusal names the plug-in";
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

// The file exists, so the path test that ends with 2 lets it through and the suite really starts.
// Its first check fails, and the exception handler adds a second entry quoting that check's name,
// which gives a count of 2 and no measurements.
TEST (ProgramLiveVoiceSelfTest, aFileThatHoldsNoVst3EndsAtTheFixtureCheckWithTheHandlersRecord)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto notAPlugin = box.child ("not-a-plugin.vst3");
    ASSERT_TRUE (notAPlugin.replaceWithText ("not a module"));
    test::BuildReportFolder folder ("live-voice-no-vst3");
    const auto run = box.run ({ "--live-voice-selftest", "--report-dir", folder.path(), "--plugin", notAPlugin.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;

    const auto results = readLiveVoiceResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (checkNames (results),
               (juce::StringArray { "Local VST3 fixture discovered", "Unexpected exception: Local VST3 fixture discovered" }));
    EXPECT_EQ ((int)results["count"], 2);
    // A failed check's progress line is its name followed by " FAILED", while a passed one is the
    // bare name. The full run relies on this when it compares lines and names directly.
    EXPECT_EQ (progressLines (folder.get()),
               (juce::StringArray { "Local VST3 fixture discovered FAILED", "Unexpected exception: Local VST3 fixture discovered FAILED" }));
    EXPECT_EQ (results["measurements"].getArray()->size(), 0);
}

// One complete run is examined from its verdict down to single handoffs and the form of its files,
// and the same folder is then used for further runs.
TEST (ProgramLiveVoiceSelfTest, switchesLiveWithoutAGapAndLeavesTheUsersFoldersAlone)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    const auto shortfall = memoryShortfall();
    // Too little memory fails the test here with the reason, before a run that could not finish
    // its first switch.
    ASSERT_TRUE (shortfall.isEmpty()) << "this machine cannot run the live switches: " << shortfall;

    ProgramSandbox box;
    // Set up before the program starts, so that changes() can later tell what the run did to the
    // user's folders.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("live-voice");
    const juce::StringArray arguments { "--live-voice-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("live-voice suite wall time: %.0f ms\n", run.elapsedMs);
    std::printf ("%s", run.outputText.toRawUTF8());
    const auto results = readLiveVoiceResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);

    const auto names = checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size());
    // The first and last names pin the order: the fixture is found before anything else, and the
    // callback check comes after all the work it covers.
    EXPECT_EQ (names[0], "Local VST3 fixture discovered");
    EXPECT_EQ (names.getReference (names.size() - 1), "Host state operations and graph destruction never entered callback");
    // Exact counts for chosen names. The two sevens match the seven measurements below, and the
    // two threes match the rates 44100, 48000 and 96000. A check not listed here is not counted,
    // but still has to pass through everyCheckPassed.
    const struct
    {
        const char* name;
        int times;
    } expected[] = {
        { "Live handoff completed", 7 },
        { "Actual post-switch headphone PCM", 7 },
        { "Retained A reused after Built-in with identical instance", 1 },
        { "Committed plugin actual impulse delay differs from reported metadata", 2 },
        { "Concurrent request publication never regresses generation", 1 },
        { "Editor opened after preparation also prevents retirement", 1 },
        { "Sound Pad PCM and state continue through Vocal handoff", 1 },
        { "Per-effect bypass/row identity preserved across handoff", 1 },
        { "Concurrent driver prepare rejects without touching active runtime", 1 },
        { "Rate epoch prepared", 3 },
        { "Rate ASRC warm", 3 },
        { "44100 bidirectional live switch/music continuity", 1 },
        { "48000 bidirectional live switch/music continuity", 1 },
        { "96000 bidirectional live switch/music continuity", 1 },
        { "Session/preset identity follows completed audio acknowledgement", 1 },
    };
    for (const auto& e : expected)
    {
        int times = 0;
        for (const auto& n : names)
            times += n == e.name ? 1 : 0;
        EXPECT_EQ (times, e.times) << e.name;
    }

    const auto& measurements = *results["measurements"].getArray();
    ASSERT_EQ (measurements.size(), 7);
    // Read in step with the headphone levels below: entry i of both describes handoff i. A preset
    // that returns must give its earlier level again, as VST A does with 0.15 at 1 and 3.
    const juce::StringArray presets { "Built-in C", "VST A", "Built-in B", "VST A", "VST D delayed unreported", "Reported delay without actual",
                                      "Built-in B" };
    const float headphones[] = { 0.1f, 0.15f, 0.1f, 0.15f, 0.07f, 0.1f, 0.1f };
    double largestError = 0.0;
    for (int i = 0; i < measurements.size(); ++i)
    {
        const auto& m = measurements[i];
        EXPECT_EQ (test::keysOf (m), measurementKeys) << i;
        EXPECT_EQ (m["preset"].toString(), presets[i]) << i;
        EXPECT_TRUE (m["reused"].isBool()) << i;
        // Built-in B also comes back, at index 6, yet has to report false there.
        EXPECT_EQ ((bool)m["reused"], i == 3) << "only the second switch to VST A takes the retained chain";
        EXPECT_NEAR ((double)m["headphonePcm"], headphones[i], 1.0e-4) << i;
        EXPECT_EQ ((int)m["streamMissedCalls"], 0) << i;
        largestError = std::max (largestError, (double)m["streamMaxError"]);
        // The first handoff has no predecessor. After it the generation must rise strictly, though
        // gaps are allowed: 4 then 6 passes, 4 then 4 fails.
        if (i > 0)
        {
            EXPECT_GT ((juce::int64)m["generation"], (juce::int64)measurements[i - 1]["generation"]);
        }
    }
    std::printf ("largest Stream error of the seven handoffs: %.3g\n", largestError);
    // The loop keeps the worst error of all handoffs, so this one bound holds for each of them.
    EXPECT_LT (largestError, 1.0e-4);
    EXPECT_TRUE (run.outputText.contains ("Live pump: ")) << run.outputText;

    EXPECT_EQ ((juce::int64)results["rtStateOperations"], 0);
    EXPECT_EQ ((juce::int64)results["rtDestructions"], 0);
    EXPECT_TRUE (isFalseFlag (results["physicalAudioOpened"]));
    EXPECT_TRUE (isFalseFlag (results["obsRun"]));
    EXPECT_TRUE (isFalseFlag (results["nativeUiAutomation"]));

    const auto text = folder.get().getChildFile ("live-voice-results.json").loadFileAsString();
    // The prefix fixes the line ends, the two-space indent and "passed" and "count" as the first
    // two keys.
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"count\": ")) << "multi-line, CR LF";
    EXPECT_LE (test::mostJsonDecimals (text), 15);

    const auto lines = progressLines (folder.get());
    // Since a failure would add " FAILED" to its line, equality proves the same checks, in the
    // same order, all passed.
    EXPECT_EQ (lines, names) << "one progress line per check, none failed";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // A second run removes the first run's files and runs as in a fresh folder; beside a
    // file the first run did not write it is refused.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
    const auto again = test::expectSecondRunStartsAfresh (box, arguments, folder.get(), runLimitMs);
    EXPECT_EQ (again.exitCode, 0) << again.errorText;
}
} // namespace rvl
