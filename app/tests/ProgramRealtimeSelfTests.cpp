/*
 * Runs the program as a child process and judges it from outside, by its exit code, by
 * realtime-results.json and by progress.jsonl. The expected check names are built up in layers:
 * one list per fixture run, a full list made from two of these, and a longer one for a run with a
 * project. A typical test sets up the sandbox, the home sentinel and the report folder first,
 * starts the run, then parses the results and compares names in order. Renaming, adding or moving
 * a check in the program therefore needs the same change in these lists.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/VstChain.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectVstChain.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--realtime-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "error", "checks", "measurements", "physicalAudio", "physicalLatencyVerified", "timingScope" };
// Milliseconds for one run, so two minutes; the test that runs the program twice can take up to
// twice that.
constexpr int runLimitMs = 120000;

juce::var readRealtimeResults (const juce::File& folder)
{
    // Callers stop on a result that is not an object before they look inside it: indexing a void
    // var gives another void, whose getArray() is null, and the tests dereference that pointer.
    return test::readSuiteResults (folder.getChildFile ("realtime-results.json"), resultKeys);
}

// Compared as a whole string with the report's own text, so a change of wording or punctuation on
// either side fails the full run.
const juce::String timingScope = "Unpaced offline production callbacks, including warmup; vendor exercise on a separate render thread, "
                                 "message thread pumped. Not ASIO driver scheduling or physical acceptance.";

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

/** The checks of one fixture run, in order; the timed run has its own two. */
juce::StringArray fixtureRunChecks (bool timing)
{
    // An untimed run gives 1 + 5 + 7 + 1 = 14 names. A timed run swaps one of the seven for
    // another and adds one near the end, which makes 15.
    juce::StringArray names { "Five-node exclusive production Vocal chain activates stopped" };
    // The same name is expected five times, once per effect in the chain, because the comparison
    // counts duplicates.
    for (int i = 0; i < 5; ++i)
        names.add ("Actual native fixture instance is loaded");
    // The 40 in the second name is the sum of the delays in series, 5 x 8 samples; a further block
    // of buffering would move the arrival later.
    names.addArray ({ "Offline lifecycle opens only callback admission", "Five native 8-sample delays arrive at sample40 without added block FIFO",
                      "Production chunk boundaries 1-1024 frames remain finite", "All five nodes process same chunk count",
                      timing ? "One diagnostic aggregate per callback, not per256 chunk" : "Disabled instrumentation stays empty in production callback",
                      "Mic Mute settles to exact zero through five native effects", "Fault refuses unmute and callback stays silent" });
    if (timing)
        names.add ("Closed admission is recorded separately");
    names.add ("Test never opens a physical device");
    return names;
}

/** Every check of a run without a project, in order. */
juce::StringArray realtimeChecks()
{
    // These six come before any fixture is run. A run without a plugin gets exactly this far, and
    // the sixth is the one that fails there.
    juce::StringArray names { "Stage timing defaults off and records no callbacks", "Deadline compares nanoseconds against actual callback frames",
                              "Stage exact max is uncensored and total is accumulated", "Silenced callbacks distinguished from processed callbacks",
                              "Stopped epoch reset clears all diagnostic counters", "Local VST3 fixture discovered" };
    // The untimed run comes before the timed one, and the comparison depends on that order. In all
    // the list holds 6 + 14 + 15 + 6 = 41 names.
    names.addArray (fixtureRunChecks (false));
    names.addArray (fixtureRunChecks (true));
    names.addArray ({ "Opt-in timing makes bit-identical fixture PCM", "Exporter rejects existing directory and relative paths",
                      "New diagnostic destination accepted", "Capture stops automatically at120 snapshots",
                      "Off-thread atomic JSON output explicitly distinguishes closed device", "Diagnostics never unmute or start audio" });
    return names;
}

/** A vocal-preset project in VST3 mode as a user saves one: five test effects in the voice,
    one in the Stream chain and one on Return 1, which the voice feeds. Written new by the
    project codec. */
juce::Result writeFixtureProject (const juce::File& file)
{
    const auto description = test::describeFixture ("Ravelinthorpe Test Effect");
    // Builds a chain of identical rows, differing only in how many there are. The description is
    // captured by reference, which holds because the lambda is not used after this function
    // returns.
    const auto chainOf = [&description] (int effects)
    {
        Vst3Payload chain;
        for (int i = 0; i < effects; ++i)
        {
            PluginRow row;
            row.description = description;
            chain.rows.push_back (row);
        }
        return chain;
    };
    ExclusiveProjectDocument d;
    d.exclusive = 1;
    d.name = "Realtime fixture";
    d.preset.name = "Five test effects";
    // The voice takes its chain as a payload object, while the Stream chain and the return take
    // theirs as XML text. Together they hold 5 + 1 + 1 = 7 effects, the count behind the two loops
    // of seven in the project test.
    d.preset.payload = VocalProcessingPayload (chainOf (5));
    d.streamChainXml = writeVstChainXml (chainOf (1));
    SharedReturnSettings room;
    room.name = "Room";
    room.chainXml = writeVstChainXml (chainOf (1));
    room.enabled = true;
    room.vocal = 0.5f;
    d.sharedReturns = { room };
    d.micGainDb = -2.0f;
    for (auto& level : d.levels)
        level = { 0.8f, false };
    return saveExclusiveProjectAsNew (file, d);
}

/** The lines of "progress.jsonl", each checked to end in CR LF. */
juce::StringArray progressLines (const juce::File& folder)
{
    // A missing file loads as an empty string, so it yields no lines here and shows up in the
    // callers' count comparison instead.
    const auto text = folder.getChildFile ("progress.jsonl").loadFileAsString();
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value; the lines are still returned after a failure.
    EXPECT_TRUE (text.isEmpty() || text.endsWith ("\r\n"));
    // Taking out each CR LF pair leaves only bare line feeds behind: "a\r\nb\n" becomes "ab\n" and
    // fails.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a progress line ends without CR";
    juce::StringArray lines;
    // The empty last argument means no quote characters, so the quotation marks within the JSON
    // are plain text to the splitter.
    lines.addTokens (text.replace ("\r\n", "\n").trimEnd(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (ProgramRealtimeSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // A plugin is named so that the ending can't come from a missing one, which is a different
    // case with its own exit code, 6, in the next test.
    test::expectReportFoldersRefused (box, "--realtime-selftest", { "--plugin", test::fixtureBundle ("RvlGain").getFullPathName() });
}

TEST (ProgramRealtimeSelfTest, withoutAPluginItEndsAtItsFirstRequireAndNeverPasses)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // Made before the program starts, so that changes() at the end covers the whole run.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("realtime-no-plugin");
    const auto run = box.run ({ "--realtime-selftest", "--report-dir", folder.path() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 6) << run.errorText;

    const auto results = readRealtimeResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (results["error"].toString(), "Local VST3 fixture discovered");
    const auto& checks = *results["checks"].getArray();
    ASSERT_EQ (checks.size(), 6) << "the five stage-timing checks, then the failed require";
    EXPECT_EQ (checks.getLast()["name"].toString(), "Local VST3 fixture discovered");
    EXPECT_FALSE ((bool)checks.getLast()["passed"]);
    // Nothing has been measured yet at this point, but the key must still hold an array, as
    // getArray() is dereferenced.
    EXPECT_EQ (results["measurements"].getArray()->size(), 0);
    EXPECT_EQ (progressLines (folder.get()).size(), checks.size()) << "one progress line per check";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}

TEST (ProgramRealtimeSelfTest, passesEveryCheckOnTheTestEffectAndLeavesTheUsersFoldersAlone)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("realtime");
    const auto run = box.run ({ "--realtime-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() }, runLimitMs);
    std::printf ("realtime suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readRealtimeResults (folder.get());
    // The results are checked before the exit code here, because the messages below list the
    // failed checks out of them.
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (results["error"].toString(), "");
    // A missing key also converts to false, so isBool() is what tells a written false from an
    // absent one.
    EXPECT_TRUE (results["physicalAudio"].isBool() && ! (bool)results["physicalAudio"]);
    EXPECT_TRUE (results["physicalLatencyVerified"].isBool() && ! (bool)results["physicalLatencyVerified"]);
    EXPECT_EQ (results["timingScope"].toString(), timingScope);
    // Order and repeats both count: a check that is skipped, doubled or moved fails this even if
    // all the recorded ones passed.
    EXPECT_EQ (test::checkNames (results), realtimeChecks());

    const auto& measurements = *results["measurements"].getArray();
    ASSERT_EQ (measurements.size(), 1);
    EXPECT_EQ (measurements[0]["case"].toString(), "five-native-fixture-variable-blocks");
    EXPECT_TRUE (measurements[0]["physicalAudio"].isBool() && ! (bool)measurements[0]["physicalAudio"]);

    // Parsing would hide the layout, so key order, line ends and the number of decimals are
    // checked on the raw text.
    const auto text = folder.get().getChildFile ("realtime-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"error\": \"\",\r\n")) << "multi-line, CR LF";
    EXPECT_TRUE (text.endsWith ("}")) << "no line end after the last brace";
    EXPECT_LE (test::mostJsonDecimals (text), 15);

    const auto lines = progressLines (folder.get());
    ASSERT_EQ (lines.size(), realtimeChecks().size()) << "one progress line per check";
    // Each line is parsed by itself, so it has to be a complete JSON object; one that doesn't
    // parse gives an empty name and fails the comparison.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (juce::JSON::parse (lines[i])["name"].toString(), realtimeChecks()[i]) << "line " << i;
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}

TEST (ProgramRealtimeSelfTest, aSecondRunIntoTheSameFolderFailsAtItsCaptureFolderAndKeepsTheFirstRunsLines)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("realtime-twice");
    const juce::StringArray arguments { "--realtime-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() };
    const auto first = box.run (arguments, runLimitMs);
    ASSERT_EQ (first.exitCode, 0) << first.errorText << test::failedChecks (readRealtimeResults (folder.get()));
    // Taken before the second run, which adds to the same file.
    const auto firstLines = progressLines (folder.get());

    const auto second = box.run (arguments, runLimitMs);
    EXPECT_EQ (second.exitCode, 6) << second.errorText;
    // The results file now describes the second run alone, unlike progress.jsonl, which keeps the
    // lines of both.
    const auto results = readRealtimeResults (folder.get());
    ASSERT_TRUE (results.isObject());
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (results["error"].toString(), "New diagnostic destination accepted");
    const auto& checks = *results["checks"].getArray();
    EXPECT_EQ (checks.getLast()["name"].toString(), "New diagnostic destination accepted");
    EXPECT_FALSE ((bool)checks.getLast()["passed"]);
    // Asks only that this earlier check was recorded, which shows the run got past it to the
    // capture folder; its outcome is not looked at.
    EXPECT_FALSE ((bool)test::checkNamed (results, "Exporter rejects existing directory and relative paths").isVoid());

    const auto lines = progressLines (folder.get());
    // By the order in realtimeChecks() the failing check is the 38th, so a full first run of 41
    // lines gives 41 + 38 = 79.
    ASSERT_EQ (lines.size(), firstLines.size() + checks.size()) << "both runs' lines";
    // The total alone would not notice earlier lines being rewritten, so they are compared one by
    // one.
    for (int i = 0; i < firstLines.size(); ++i)
        EXPECT_EQ (lines[i], firstLines[i]) << "the first run's line " << i << " stays in front";
}

TEST (ProgramRealtimeSelfTest, aSavedVst3ProjectRendersOnItsOwnThreadAndEveryEffectRuns)
{
    RVL_REQUIRE_DISPLAY();
    // The project gets a folder apart from the report folder, which stays free of foreign files
    // for the run.
    test::BuildReportFolder fixtures ("realtime-project-fixture");
    const auto project = fixtures.get().getChildFile ("five-effect-vst3.rvlp");
    ASSERT_TRUE (writeFixtureProject (project).wasOk());
    // Kept from before the run, to be compared with the file afterwards.
    const auto projectBytes = project.loadFileAsString();

    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("realtime-project");
    const auto run = box.run ({ "--realtime-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName(), "--project",
                                project.getFullPathName() },
                              runLimitMs);
    std::printf ("realtime suite with the project: %.0f ms\n", run.elapsedMs);
    const auto results = readRealtimeResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);

    // The project's checks follow the 41 usual ones: 4 + 7 + 3 + 7 + 2 = 23 more, 64 in all.
    auto expected = realtimeChecks();
    expected.addArray ({ "User project reads without rewriting", "Production stopped-project restore loads installed effects",
                         "User project uses exclusive Vocal VST3", "Real five-plugin Vocal chain and extra Stream/Return are distinct" });
    for (int i = 0; i < 7; ++i)
        expected.add ("Installed project plugin is actually loaded, not bypassed or placeholder");
    expected.addArray ({ "Vendor exercise opens fake lifecycle only", "Installed vendor chain callback outputs stay finite offline",
                         "Offline vendor test contains no actual ASIO device" });
    // The name ends with the effect's own name, and all seven nodes hold the same effect, so the
    // text repeats unchanged.
    for (int i = 0; i < 7; ++i)
        expected.add ("Vendor node actually processed without host exception: Ravelinthorpe Test Effect");
    expected.addArray ({ "Real vendor chain retains explicit microphone mute", "Vendor test ends with device closed and mute locked" });
    EXPECT_EQ (test::checkNames (results), expected);
    EXPECT_EQ (progressLines (folder.get()).size(), expected.size());

    const auto& measurements = *results["measurements"].getArray();
    // The fixture's measurement stays at index 0 and the project's comes second; a wrong count
    // stops the test before index 1 is read.
    ASSERT_EQ (measurements.size(), 2);
    EXPECT_EQ (measurements[1]["case"].toString(), "saved-vendor-project-regular-monitor");
    EXPECT_EQ (measurements[1]["inputDescription"].toString(), "synthetic 220Hz plus660Hz, 48kHz; no physical input/capture");
    // Silence is finite too and would satisfy the check on finite outputs, so a peak above a small
    // floor is needed to show that signal came through.
    EXPECT_GT ((double)measurements[1]["outputPeak"], 0.01) << "the project's voice reached the headphones";
    EXPECT_EQ (project.loadFileAsString(), projectBytes) << "the project is only read";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}
} // namespace rvl
