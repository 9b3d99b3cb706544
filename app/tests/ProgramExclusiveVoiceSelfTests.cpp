/*
 * Runs the program's exclusive voice suite as a child process and compares its results file with a
 * full list of check names, fixed signal levels and sample-exact delays. The other tests cover the
 * ways a run can end early, 1 for a failed check and 2 for arguments or a folder it refuses, and
 * watch a private sound server for connections while the suite runs. Each test builds its own
 * sandbox, so no state passes between them. The check list, the branch table and the latency loops
 * describe the same run and have to be changed together with the suite.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--exclusive-voice-selftest" of the real program, each run under the test's own X server
    in a fresh report folder below the build folder, with a wall-clock limit that ends the
    program's process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "branchEvidence", "latencyMeasurements", "physicalAudioOpened",
                                     "obsRun", "nativeUiRun", "liveSwitching", "concurrencyScope" };
const juce::String concurrencyScope = "two-thread lifecycle ownership and undrained callback admission; not arbitrary vendor thread safety";
// Two minutes. The refusal cases do not use it; they run with the harness's default limit.
constexpr int runLimitMs = 120000;

juce::var readExclusiveResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("exclusive-voice-results.json"), resultKeys);
}

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

/** Every check of a passing run, in order. */
juce::StringArray exclusiveChecks()
{
    // The list is compared as a whole, so order, case and repeats all count. It holds 16 names
    // here, 7 for each of the two modes, 19 more, 12 rounds of 6 and a last 18: 16 + 14 + 19 + 72
    // + 18 = 139.
    juce::StringArray names { "Local lightweight VST3 discovered",
                              "Real host state fixture prepared",
                              "Normal engine defaults to Legacy Combined",
                              "Separate Stream fixture prepared",
                              "Stream fixture gain configured",
                              "Stopped VST snapshot activates",
                              "Configured acknowledged while actual render remains None",
                              "Stopped Built-in snapshot activates",
                              "Inactive VST instances and row identity retained",
                              "Activation preserves mixer gains/preview/default Protection",
                              "Retained VST mode activation",
                              "VST mode does not erase inactive custom banks",
                              "Mismatched snapshot rejected without mode publication",
                              "Invalid snapshot cannot partially apply parameters",
                              "Partially prepared/missing candidate preserves prior instances/state/mode",
                              "Invalid host state container rejected transactionally" };
    // The loop variable is a juce::String and not a const char*, so that + joins text and ==
    // compares it instead of comparing addresses.
    for (const juce::String mode : { "Built-in", "VST3" })
    {
        names.addArray ({ mode + " controlled activation", "Offline lifecycle starts without physical device",
                          mode + " actual headphone and internal Stream PCM", mode + " Stream VST independently processes",
                          mode + " actual mode acknowledged by callback" });
        // Each mode is checked for the silence of the other one: the VST3 round for no Built-in
        // calls, the Built-in round for no plug-in calls.
        names.add (mode == "VST3" ? "VST3 has zero Built-in stage and wet processing calls" : "Built-in has zero Vocal plugin processBlock calls");
        names.add ("Running activation is refused without stopping audio");
    }
    names.addArray ({ "Captured-music Built-in configuration",
                      "Captured-music offline start",
                      "Captured application PCM still crosses Stream VST in Built-in mode",
                      "Reordered chain activates stopped",
                      "Reordered lifecycle starts",
                      "Vocal order changes actual PCM (.4 versus .3)",
                      "Per-plugin bypass snapshot activates",
                      "Bypass lifecycle starts",
                      "Per-plugin bypass preserves state and processes next row",
                      "Whole VST bypass snapshot activates",
                      "Whole bypass starts",
                      "Whole VST bypass is dry without Built-in fallback",
                      "Wet Built-in snapshot activates",
                      "Wet lifecycle starts",
                      "Built-in Reverb/Delay return PCM has a real wet tail",
                      "VST identity after wet Built-in activates",
                      "No-wet lifecycle starts",
                      "No Built-in tail or processing leaks into VST mode",
                      "Enabled Built-in flags/macros do not escape VST graph gate" });
    // Twelve rounds are three rates by two modes by two reporting states. The names carry none of
    // these, so a failure is placed by its index: round i starts at 49 + 6 * i, which is 73 for i
    // = 4.
    for (int i = 0; i < 12; ++i)
        names.addArray ({ "Delay fixture prepared stopped", "Latency target mode configured", "Stream actual/reported delay configured",
                          "Rate lifecycle prepared", "Actual PCM delay independent of reported metadata", "Latency categories stay separate" });
    names.addArray ({ "Safety offset generator prepared",
                      "Stream delay off",
                      "Safety starts",
                      "Plugin generates audible voice before mute",
                      "Common mic safety silences plugin-generated PCM",
                      "Stream processing continues under settled mic mute",
                      "Controlled unmute restores configured VST, not Built-in",
                      "Faulted retained chain lifecycle starts",
                      "Faulted plugin holds the voice silent without activating Built-in",
                      "Retained missing chain configures without loading",
                      "Missing placeholder starts",
                      "Missing placeholder holds the voice silent and has zero plugin calls",
                      "Unexpected driver lifecycle remains faulted/muted",
                      "Concurrent lifecycle owner rejects activation",
                      "Concurrency starts controlled callback",
                      "Undrained callback prevents snapshot mutation",
                      "Activation succeeds only after callback leaves",
                      "Stopped callback admission outputs zero without DSP" });
    return names;
}
} // namespace

TEST (ProgramExclusiveVoiceSelfTest, passesEveryCheckOnTheTestEffectAndLeavesTheUsersFoldersAlone)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    // Set up before the program starts, so that changes() at the end covers the whole run.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("exclusive-voice");
    const auto run = box.run ({ "--exclusive-voice-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() },
                              runLimitMs);
    // Printed ahead of the assertions, so the time is in the log even when the run failed.
    std::printf ("exclusive-voice suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readExclusiveResults (folder.get());
    // Fatal, since the lines below dereference arrays taken from these results. The program's own
    // error text is the best clue when the file is absent.
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (test::checkNames (results), exclusiveChecks());
    EXPECT_EQ ((int)results["count"], results["checks"].getArray()->size());
    // The type is tested as well because a missing value also converts to false and would pass for
    // a real one.
    for (const auto* flag : { "physicalAudioOpened", "obsRun", "nativeUiRun", "liveSwitching" })
        EXPECT_TRUE (results[flag].isBool() && ! (bool)results[flag]) << flag;
    EXPECT_EQ (results["concurrencyScope"].toString(), concurrencyScope);

    const auto& evidence = *results["branchEvidence"].getArray();
    ASSERT_EQ (evidence.size(), 2);
    // The expected levels differ by mode, 0.1 against 0.3 in the headphones, so a result from the
    // wrong branch cannot fit the tolerance. In both modes the stream carries half the headphone
    // level.
    const struct
    {
        const char* mode;
        double headphones, stream;
    } branches[] = { { "Built-in", 0.1, 0.05 }, { "VST3", 0.3, 0.15 } };
    for (int i = 0; i < 2; ++i)
    {
        const auto& e = evidence[i];
        EXPECT_EQ (test::keysOf (e), juce::StringArray ({ "mode", "headphonePcm", "streamPcm", "vocalProcessCalls", "streamProcessCalls" }));
        EXPECT_EQ (e["mode"].toString(), branches[i].mode);
        EXPECT_NEAR ((double)e["headphonePcm"], branches[i].headphones, 1.0e-5);
        EXPECT_NEAR ((double)e["streamPcm"], branches[i].stream, 1.0e-5);
        EXPECT_GT ((int)e["streamProcessCalls"], 0) << branches[i].mode;
        // Must be false for Built-in (i = 0, no calls at all) and true for VST3 (i = 1). The
        // stream chain, checked just above, has to run in both.
        EXPECT_EQ ((int)e["vocalProcessCalls"] > 0, i == 1) << "the Voice chain runs in VST3 mode only";
    }

    const auto& latency = *results["latencyMeasurements"].getArray();
    ASSERT_EQ (latency.size(), 12);
    int k = 0;
    // The nesting has to follow the order of the records, with the rate outermost and the
    // reporting state innermost. Record 7, for example, is 4 + 2 + 1: 48000, VST3, reported.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const juce::String mode : { "Built-in", "VST3" })
            for (const bool reported : { false, true })
            {
                const auto& m = latency[k++];
                EXPECT_EQ (test::keysOf (m), juce::StringArray ({ "rate", "mode", "reported", "headphoneArrival", "streamArrival", "limiterSamples" }));
                EXPECT_EQ ((double)m["rate"], rate);
                EXPECT_EQ (m["mode"].toString(), mode);
                EXPECT_EQ ((bool)m["reported"], reported);
                // The voice chain delays by 8 samples and takes part in VST3 mode only. The value
                // depends on neither the rate nor the reported flag: the measured arrival has to
                // be the same whether or not the plug-in reports its delay.
                const int voice = mode == "VST3" ? 8 : 0;
                EXPECT_EQ ((int)m["headphoneArrival"], voice) << rate << " " << mode;
                // The stream adds its own 8 samples and the limiter's to those of the voice. With
                // a limiter of 64 samples, Built-in would arrive at 0 + 8 + 64 = 72 and VST3 at 8
                // + 8 + 64 = 80.
                EXPECT_EQ ((int)m["streamArrival"], (int)m["limiterSamples"] + voice + 8) << rate << " " << mode;
                // A limiter length of 0 would satisfy the sum above just as well, so it is ruled
                // out separately.
                EXPECT_GT ((int)m["limiterSamples"], 0);
            }

    // Read as raw text because parsing drops what is tested here: line ends, indentation, the
    // order of the first keys and the number of decimals.
    const auto text = folder.get().getChildFile ("exclusive-voice-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"count\": ")) << "multi-line, CR LF";
    EXPECT_TRUE (text.endsWith ("}")) << "no line end after the last brace";
    EXPECT_LE (test::mostJsonDecimals (text), 15);
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    // For a start without "--" arguments the harness itself writes an update-check file below this
    // folder. This run has such arguments, so a folder found here was made by the program.
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

TEST (ProgramExclusiveVoiceSelfTest, aPathThatHoldsNoVst3EndsAtItsFirstRequireWithOne)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("exclusive-voice-no-vst3");
    const auto notAPlugin = box.child ("work/not-a-plugin.vst3");
    // The file has to exist: a --plugin path that does not is refused with 2 before the suite
    // starts, while this one gets as far as the discovery check and ends with 1.
    ASSERT_TRUE (notAPlugin.replaceWithText ("text, not a module"));
    const auto run = box.run ({ "--exclusive-voice-selftest", "--report-dir", folder.path(), "--plugin", notAPlugin.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    const auto results = readExclusiveResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    // The failed check is followed by a record of the exception that ended the run, which repeats
    // its text.
    EXPECT_EQ (test::checkNames (results), juce::StringArray ({ "Local lightweight VST3 discovered", "Unexpected exception: Local lightweight VST3 discovered" }));
    EXPECT_EQ ((int)results["count"], 2) << "the exception's record counts";
    EXPECT_EQ (results["latencyMeasurements"].getArray()->size(), 0);
}

TEST (ProgramExclusiveVoiceSelfTest, unusableArgumentsOrAForeignOrUsedFolderEndWithTwoAndWriteNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto users = work.getChildFile ("users"), empty = work.getChildFile ("empty"), used = work.getChildFile ("used"),
               other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && empty.createDirectory() && used.createDirectory() && other.createDirectory());
    // A stamp that names a different switch marks the folder as another suite's.
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--preset-data-selftest\n"));
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // The user's file bears the very name of the results file, so a run that did not refuse the
    // folder would overwrite it and change the tree.
    ASSERT_TRUE (users.getChildFile ("exclusive-voice-results.json").replaceWithText ("the user's own notes"));
    // This folder has the right stamp, and only the extra file beside it makes it unusable. It
    // shows that the stamp alone does not open a folder to the suite.
    ASSERT_TRUE (used.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--exclusive-voice-selftest\n"));
    ASSERT_TRUE (used.getChildFile ("notes.txt").replaceWithText ("not listed by the stamp"));
    const auto plugin = testEffect().getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    // The cases about --plugin use the empty folder and most of the folder cases a valid plug-in,
    // so that each has one reason to be refused.
    const Case cases[] = {
        { "a --plugin path that does not exist",
          { "--exclusive-voice-selftest", "--report-dir", empty.getFullPathName(), "--plugin", work.getChildFile ("missing.vst3").getFullPathName() } },
        { "no --plugin", { "--exclusive-voice-selftest", "--report-dir", empty.getFullPathName() } },
        { "--plugin as the last token", { "--exclusive-voice-selftest", "--report-dir", empty.getFullPathName(), "--plugin" } },
        { "a folder holding a user's file", { "--exclusive-voice-selftest", "--report-dir", users.getFullPathName(), "--plugin", plugin } },
        { "another suite's folder", { "--exclusive-voice-selftest", "--report-dir", other.getFullPathName(), "--plugin", plugin } },
        { "a file", { "--exclusive-voice-selftest", "--report-dir", file.getFullPathName(), "--plugin", plugin } },
        { "its own earlier run beside a file it does not list", { "--exclusive-voice-selftest", "--report-dir", used.getFullPathName(), "--plugin", plugin } },
        { "a missing folder", { "--exclusive-voice-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName(), "--plugin", plugin } },
        { "the switch as last token", { "--plugin", plugin, "--exclusive-voice-selftest", "--report-dir" } },
        { "the next option as the folder", { "--exclusive-voice-selftest", "--report-dir", "--plugin", plugin } },
    };
    // Taken after the fixtures are in place. The harness keeps its logs in a sibling of this
    // folder and starts the program inside it, so its own files do not count but one written to
    // the current folder would.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        // Not fatal, so one wrong case does not hide the others.
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        // The line end that closes the message is trimmed first; a line break still found after
        // that means a second line.
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains ("missing.vst3")) << "the refusal names the path";
}

TEST (ProgramExclusiveVoiceSelfTest, aSoundServerBesideTheRunNeverSeesItAsAClient)
{
    RVL_REQUIRE_DISPLAY();
    RVL_REQUIRE_PULSEAUDIO();
    test::PulseServer server;
    ASSERT_TRUE (server.start()) << "private PulseAudio server did not start";
    ProgramSandbox box;
    // Has to come before start(), which puts these variables on the program's command line. A
    // connection the program made by default would then go to the private server, where it can be
    // seen.
    box.setEnvironment ("PULSE_SERVER", server.getServerString());
    test::BuildReportFolder folder ("exclusive-voice-no-server");
    // Started without waiting, because the clients have to be listed while the program is alive.
    // If an assertion ends the test early, the handle's destructor terminates the program, and it
    // does so before the sandbox and the server go.
    auto running = box.start ({ "--exclusive-voice-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() });
    ASSERT_NE (running, nullptr);
    // The suite's engine lives for the whole run: a connection it made would be listed.
    juce::StringArray clients;
    while (running->isRunning())
    {
        // The listing tool is itself a client of the server while it asks, so its own line is left
        // out. Each other client is kept once, however many rounds it appears in.
        for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "clients", "short" })))
            if (line.isNotEmpty() && ! line.contains ("pactl"))
                clients.addIfNotAlreadyThere (line);
        juce::Thread::sleep (50);
    }
    EXPECT_EQ (running->waitForExit (runLimitMs), 0) << running->errorText();
    // The clients are joined into one text so that a failure prints which ones were seen.
    EXPECT_EQ (clients.joinIntoString ("; "), "") << "the suite connected to the sound server";
}
} // namespace rvl
