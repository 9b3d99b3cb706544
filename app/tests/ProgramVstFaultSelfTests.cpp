/*
 * Each test starts the program as a child process and judges it by three things: its exit code,
 * the JSON it leaves in the report folder and the other files it writes or leaves alone. The
 * results pass through readFaultResults, and stagesOf then reduces the recorded recovery states to
 * an ordered list of stage names while checking the shape of each state. The tests go from runs
 * refused at the start, through a journey that stops at a bad module and the full fault and
 * recovery, to the shortened diagnostic run. They share only constants, and each builds its own
 * sandbox, so none depends on another having run.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--vst-fault-selftest" of the real program under the test's own X server, each run in a
    fresh report folder below the build folder, the verdict read from its result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// The key lists are part of the expectation: StringArray equality compares length, order and case,
// so a field added to or dropped from a request or a state fails here until its list follows.
const juce::StringArray resultKeys { "passed",
                                     "error",
                                     "checks",
                                     "diagnoseRecoveryRequestOnly",
                                     "recoveryRequest",
                                     "lowBudgetRequest",
                                     "recoveryStatesWithCallbackPumpPaused",
                                     "concurrentQueries",
                                     "nativeCallbacks",
                                     "physicalAudio",
                                     "vendorCrashSafetyProven",
                                     "scope" };
const juce::StringArray requestKeys { "operation", "owner", "generation", "resourceProbe", "accepted", "errorMessage" };
const juce::StringArray stateKeys { "stage",
                                    "owner",
                                    "coordinatorPhase",
                                    "coordinatorMessage",
                                    "coordinatorBusy",
                                    "retiredChains",
                                    "callbackAdmissionClosed",
                                    "callbackReaders",
                                    "deviceFaulted",
                                    "micMuted",
                                    "voiceAdmissionClosed",
                                    "voiceFaultGeneration",
                                    "voiceGain",
                                    "hostSawMute",
                                    "hostSuspended",
                                    "vocalHostFaulted",
                                    "vocalRenderAdmissionClosed",
                                    "vocalRenderReaders",
                                    "vocalMuteGeneration",
                                    "appliedVocalResetGeneration",
                                    "vocalMuteResetPending",
                                    "nodes" };
// Two minutes for a run that gets as far as its scenarios. The refusal cases pass no limit of
// their own and take the harness's default.
constexpr int runLimitMs = 120000;

juce::var readFaultResults (const juce::File& folder) { return test::readSuiteResults (folder.getChildFile ("vst-fault-results.json"), resultKeys); }

// Gives the stage names in the order they were recorded. A result without the list yields an empty
// array instead of a crash, since getArray returns null for anything that is not an array; a size
// of zero therefore does not tell a missing list from an empty one.
juce::StringArray stagesOf (const juce::var& results)
{
    juce::StringArray stages;
    if (const auto* states = results["recoveryStatesWithCallbackPumpPaused"].getArray())
        for (const auto& s : *states)
        {
            // EXPECT and not ASSERT: a fatal assertion cannot be used in a function that returns a
            // value, and this way a state with wrong keys still adds its stage to the list.
            EXPECT_EQ (test::keysOf (s), stateKeys);
            stages.add (s["stage"].toString());
        }
    return stages;
}

// A missing key reads as a void var, which also converts to false. Asking for the type first makes
// an absent field fail where a plain cast would let it pass.
bool isFalse (const juce::var& v) { return v.isBool() && ! (bool)v; }
} // namespace

// Code 2 stands for a run refused before any scenario, as opposed to the 6 of a run whose check
// failed. The folder refusals are given the real test plug-in, so that the plug-in is not what
// they are refused for.
TEST (ProgramVstFaultSelfTest, anUnusableReportFolderOrAMissingPluginEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--vst-fault-selftest", { "--plugin", test::testEffectBundle().getFullPathName() });

    // This folder exists and is empty, which leaves the plug-in argument as the only thing wrong
    // in the cases below. They share it, so a file left by one case would fail the later ones too.
    const auto empty = box.child ("work/empty");
    ASSERT_TRUE (empty.createDirectory());
    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        // The controlled scenario would not need the module; the suite still asks for it.
        { "no plug-in", { "--vst-fault-selftest", "--report-dir", empty.getFullPathName() } },
        { "no plug-in, journey only", { "--vst-fault-selftest", "--report-dir", empty.getFullPathName(), "--diagnose-recovery-request" } },
        { "a plug-in that does not exist",
          { "--vst-fault-selftest", "--report-dir", empty.getFullPathName(), "--plugin", box.child ("work/gone.vst3").getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (empty), juce::StringArray()) << c.name << ": something was written";
    }
    // Asked after the last run, so it covers all the cases together.
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

// The text file does exist, so the run gets past the refusal that a missing plug-in meets and
// fails later, inside the journey, with 6 and a results file.
TEST (ProgramVstFaultSelfTest, aModuleWithoutAPluginClassEndsTheJourneyAtItsFirstCheckWithTheTextAsError)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto notAPlugin = box.child ("not-a-plugin.vst3");
    ASSERT_TRUE (notAPlugin.replaceWithText ("not a module"));
    test::BuildReportFolder folder ("vst-fault-no-class");
    const auto run = box.run ({ "--vst-fault-selftest", "--report-dir", folder.path(), "--plugin", notAPlugin.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 6) << run.errorText;
    const auto results = readFaultResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    // The error text is the name of the check that failed, so the same string is expected as the
    // error, as the only failed check and as the last check made: nothing runs after it.
    EXPECT_EQ (results["error"].toString(), "Local native VST3 fixture discovered");
    const auto names = test::checkNamesOf (results);
    EXPECT_EQ (test::checkNamesOf (results, true), juce::StringArray { "Local native VST3 fixture discovered" });
    EXPECT_EQ (names[names.size() - 1], "Local native VST3 fixture discovered");
    EXPECT_TRUE (names.contains ("Concurrent getter reader actually executed")) << "the controlled scenario ran first";
    // The journey stopped before any request, so the value is void and no state was recorded.
    EXPECT_TRUE (results["recoveryRequest"].isVoid());
    EXPECT_EQ (stagesOf (results).size(), 0);
    // The two counters separate the halves of the suite: the queries come from the controlled
    // scenario, which did run, while the callbacks need a loaded module and stay at 0.
    EXPECT_GT ((juce::int64)results["concurrentQueries"], 1000);
    EXPECT_EQ ((juce::int64)results["nativeCallbacks"], 0);
}

TEST (ProgramVstFaultSelfTest, holdsTheMicrophoneThroughTheFaultAndRecoversOnlyOnAnExplicitRequestAndUnmute)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (test::testEffectBundle().isDirectory()) << test::testEffectBundle().getFullPathName();
    ProgramSandbox box;
    // Has to exist before the program starts and live until changes() is read at the end of the
    // test.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("vst-fault");
    const juce::StringArray arguments { "--vst-fault-selftest", "--report-dir", folder.path(), "--plugin",
                                        test::testEffectBundle().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("vst-fault suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readFaultResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << results["error"].toString() << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (results["error"].toString(), "");
    EXPECT_TRUE (isFalse (results["diagnoseRecoveryRequestOnly"]));
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));
    // The first name shows that the controlled scenario opened the run; the diagnostic run, which
    // skips it, begins with the fixture check instead.
    const auto names = test::checkNamesOf (results);
    EXPECT_EQ (names[0], "Empty Vocal graph is not faulted");
    EXPECT_EQ (names[names.size() - 1], "Test ends with microphone safety locked");

    const auto& recovery = results["recoveryRequest"];
    const auto& lowBudget = results["lowBudgetRequest"];
    EXPECT_EQ (test::keysOf (recovery), requestKeys);
    EXPECT_EQ (test::keysOf (lowBudget), requestKeys);
    EXPECT_TRUE ((bool)recovery["accepted"]);
    EXPECT_EQ (recovery["resourceProbe"].toString(), "injected-available");
    EXPECT_EQ (recovery["errorMessage"].toString(), "");
    EXPECT_TRUE (isFalse (lowBudget["accepted"]));
    EXPECT_EQ (lowBudget["resourceProbe"].toString(), "injected-denial");
    EXPECT_NE (lowBudget["errorMessage"].toString(), "");
    // The denied request is made first, so the accepted one must carry a strictly larger
    // generation; an equal one would mean that the number was used twice.
    EXPECT_GT ((juce::int64)recovery["generation"], (juce::int64)lowBudget["generation"]) << "the refused request still took an id";

    // The order matters beyond this comparison, because the states below are picked by index: 0 is
    // the fault, 6 the recovered state with the microphone still held, 7 the state after the
    // explicit unmute.
    EXPECT_EQ (stagesOf (results), (juce::StringArray { "faulted-active-node", "retained-placeholder", "reloaded-node-awaiting-explicit-recovery",
                                                        "injected-resource-rejection", "request-queued", "recovery-terminal",
                                                        "recovered-microphone-held", "recovered-explicit-unmute" }));
    const auto& states = *results["recoveryStatesWithCallbackPumpPaused"].getArray();
    EXPECT_TRUE ((bool)states[0]["micMuted"] && (bool)states[0]["vocalHostFaulted"]);
    // Exact comparison is fine here, as 0.0 and 1.0 are both represented exactly in a double.
    EXPECT_EQ ((double)states[0]["voiceGain"], 0.0);
    EXPECT_TRUE ((bool)states[6]["micMuted"]) << "held after the recovery until the explicit unmute";
    EXPECT_TRUE (isFalse (states[7]["micMuted"]));
    EXPECT_EQ ((double)states[7]["voiceGain"], 1.0);
    EXPECT_EQ ((juce::int64)states[7]["retiredChains"], 1);

    std::printf ("concurrent fault queries: %lld, native callbacks: %lld\n", (long long)(juce::int64)results["concurrentQueries"],
                 (long long)(juce::int64)results["nativeCallbacks"]);
    EXPECT_GT ((juce::int64)results["concurrentQueries"], 1000);
    EXPECT_GT ((juce::int64)results["nativeCallbacks"], 0);
    // The report must say outright that it proves neither of these; isFalse also fails when the
    // field is gone.
    EXPECT_TRUE (isFalse (results["physicalAudio"]));
    EXPECT_TRUE (isFalse (results["vendorCrashSafetyProven"]));
    EXPECT_TRUE (results["scope"].toString().startsWith ("Controlled host-owned C++ fault processor and local native VST3;"));
    // loadFileAsString keeps line ends as they are, so the carriage return is part of what is
    // expected.
    EXPECT_EQ (folder.get().getChildFile ("invalid-chain.xml").loadFileAsString(), "<invalid/>\r\n");
    EXPECT_TRUE (folder.get().getChildFile ("native-chain.xml").existsAsFile());
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    EXPECT_EQ (test::scannerChildrenLeft (box), juce::StringArray());
}

// Passing does not depend on the request being accepted: the run ends with 0 either way, and only
// the last stage tells which answer came.
TEST (ProgramVstFaultSelfTest, theDiagnosticRunMakesTheRecoveryRequestOnlyLeavesTheMicrophoneHeldAndPasses)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("vst-fault-diagnose");
    const auto run = box.run ({ "--vst-fault-selftest", "--report-dir", folder.path(), "--plugin", test::testEffectBundle().getFullPathName(),
                                "--diagnose-recovery-request" },
                              runLimitMs);
    const auto results = readFaultResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    // Nothing follows the request up: there is no explicit unmute whose state could be kept.
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_EQ (test::checkNamesOf (results, true), juce::StringArray());
    EXPECT_TRUE ((bool)results["passed"]);
    EXPECT_FALSE (test::checkNamesOf (results).contains ("Explicit test unmute remains unchanged by graph edits"));
    // The shortened run still finishes with the same closing check as the full one.
    EXPECT_EQ (test::checkNamesOf (results).strings.getLast(), "Test ends with microphone safety locked");
    EXPECT_EQ (results["error"].toString(), "");
    EXPECT_TRUE ((bool)results["diagnoseRecoveryRequestOnly"]);
    const auto names = test::checkNamesOf (results);
    EXPECT_EQ (names[0], "Local native VST3 fixture discovered") << "no controlled scenario";
    EXPECT_FALSE (names.contains ("Native Remove/Load/reload succeeds while callbacks active"));
    EXPECT_FALSE (names.contains ("Explicit recovery request accepted"));
    EXPECT_TRUE (results["lowBudgetRequest"].isVoid());
    const auto& recovery = results["recoveryRequest"];
    // The full run injects its probe results; this one does not, so the answer can differ between
    // machines and the test may not fix it.
    EXPECT_EQ (recovery["resourceProbe"].toString(), "windows");
    const auto stages = stagesOf (results);
    // Four stages in both cases: with accepted true the list ends in request-queued, with false in
    // request-rejected. The first three are those of the full run.
    EXPECT_EQ (stages, (juce::StringArray { "faulted-active-node", "retained-placeholder", "reloaded-node-awaiting-explicit-recovery",
                                            (bool)recovery["accepted"] ? "request-queued" : "request-rejected" }));
    // A second sign, besides the first check's name, that the controlled scenario was skipped.
    EXPECT_FALSE (folder.get().getChildFile ("controlled-host").exists());
}
} // namespace rvl
