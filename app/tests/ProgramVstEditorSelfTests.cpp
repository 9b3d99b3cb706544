/*
 * Drives the plug-in editor suite through its three ways to end: code 2 when an argument is
 * unusable and nothing may be written, code 1 when the run starts but finds no plug-in class, and
 * code 0 when the checks pass. In the last two cases the verdict is taken from the JSON in the
 * report folder. The full run ties three things together by position: the list of actions, the
 * window records and the check names built from the actions. It ends by reusing its own arguments
 * and folder for a second run that must be refused.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--vst-editor-selftest" of the real program under the test's own X server, each run in
    a fresh report folder below the build folder, the verdict read from its result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "checks", "count", "windows", "physicalAudioOpened", "editorAutomation" };
// The members of one window record. The loop compares them before it reads any value, which
// matters because a missing number would convert to 0 and pass several of the limits.
const juce::StringArray windowKeys { "action", "callbacks", "vocalCalls", "streamCalls", "shortReads",
                                     "suspendedSamples", "vocalMaxError", "streamMaxError", "callbackOverBudget",
                                     "lateStartsOverTwoPeriods", "maxCallbackMs", "maxStartIntervalMs", "actionMs" };
// The order is part of the contract: entry i belongs to window record i, and the text also begins
// the name of that window's PCM check. "control" must stay first and "vocal-open" second, because
// their times are compared by index.
const juce::StringArray actions { "control", "vocal-open", "vocal-close-x", "vocal-reopen", "vocal-destroy",
                                  "stream-open", "stream-close-x", "stream-reopen", "generic-open", "generic-close-x" };
constexpr int runLimitMs = 120000;

// The suite is given a folder and chooses the file name itself, so the name is kept here. Callers
// assert that the result is an object before they index into it.
juce::var readEditorResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("vst-editor-results.json"), resultKeys);
}
} // namespace

TEST (ProgramVstEditorSelfTest, anUnusableReportFolderOrAMissingPluginEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto plugin = test::testEffectBundle().getFullPathName();
    // Passes a plug-in that exists, so that the report folder is the only reason left for a
    // refusal. The table below turns this round, with a usable empty folder and a plug-in argument
    // that is absent, has no value or names nothing.
    test::expectReportFoldersRefused (box, "--vst-editor-selftest", { "--plugin", plugin });

    const auto empty = box.child ("work/empty");
    ASSERT_TRUE (empty.createDirectory());
    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        { "no plug-in", { "--vst-editor-selftest", "--report-dir", empty.getFullPathName() } },
        { "\"--plugin\" as last token", { "--vst-editor-selftest", "--report-dir", empty.getFullPathName(), "--plugin" } },
        { "a plug-in that does not exist",
          { "--vst-editor-selftest", "--report-dir", empty.getFullPathName(), "--plugin", box.child ("work/gone.vst3").getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        // The rows share this folder, which must still be empty after each of them. Even a result
        // file that reports the refusal would count as something written.
        EXPECT_EQ (test::describeTree (empty), juce::StringArray()) << c.name << ": something was written";
    }
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

TEST (ProgramVstEditorSelfTest, aFileWithoutAPluginClassEndsAtTheFirstRequireRecordedTwice)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // The path exists, so the argument is accepted and the run gets as far as looking for a
    // plug-in class. That is why this case ends with 1 and a result file, not with 2 and an empty
    // folder.
    const auto notAPlugin = box.child ("not-a-plugin.vst3");
    ASSERT_TRUE (notAPlugin.replaceWithText ("not a module"));
    test::BuildReportFolder folder ("vst-editor-no-class");
    const auto run = box.run ({ "--vst-editor-selftest", "--report-dir", folder.path(), "--plugin", notAPlugin.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    const auto results = readEditorResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    // The failed requirement appears twice under the same name, and the count of 2 includes both
    // entries. The list of windows must be there but empty, as no editor was reached.
    EXPECT_EQ (test::checkNamesOf (results), (juce::StringArray { "Local VST3 fixture discovered", "Local VST3 fixture discovered" }));
    EXPECT_EQ (test::checkNamesOf (results, true).size(), 2);
    EXPECT_EQ ((int)results["count"], 2);
    ASSERT_TRUE (results["windows"].isArray());
    EXPECT_EQ (results["windows"].getArray()->size(), 0);
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" })) << "no observation in this suite's records";
}

TEST (ProgramVstEditorSelfTest, opensClosesAndReopensEditorsWhileEveryCallbackReachesBothChainsExactly)
{
    RVL_REQUIRE_DISPLAY();
    // Asserted before anything is started, so that a test plug-in that was not built is reported
    // with its path and not as a refused run.
    ASSERT_TRUE (test::testEffectBundle().isDirectory()) << test::testEffectBundle().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("vst-editor");
    const juce::StringArray arguments { "--vst-editor-selftest", "--report-dir", folder.path(), "--plugin",
                                        test::testEffectBundle().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("vst-editor suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readEditorResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);

    const auto names = test::checkNamesOf (results);
    EXPECT_EQ ((int)results["count"], 32);
    EXPECT_EQ (names.size(), 32);
    // Works on a copy, since removeDuplicates would shorten the list whose first and last entries
    // are checked below. Passing false makes the comparison case-sensitive.
    juce::StringArray distinct (names);
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), names.size()) << "each check under its own name";
    EXPECT_EQ (names[0], "Local VST3 fixture discovered");
    EXPECT_TRUE (names.contains ("Generic X frees content before releasing the processor lease"));
    EXPECT_TRUE (names.contains ("Stop locks mic even with an editor window owned by rack"));
    EXPECT_EQ (names[names.size() - 1], "Remove button closes editor before destroying processor");

    ASSERT_TRUE (results["windows"].isArray());
    const auto& windows = *results["windows"].getArray();
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ (windows.size(), actions.size());
    for (int i = 0; i < windows.size(); ++i)
    {
        const auto& w = windows[i];
        SCOPED_TRACE (actions[i]);
        EXPECT_EQ (test::keysOf (w), windowKeys);
        EXPECT_EQ (w["action"].toString(), actions[i]);
        EXPECT_TRUE (names.contains (actions[i] + " PCM and insert calls continuous"));
        const auto callbacks = (juce::int64)w["callbacks"];
        // Guards the two equalities that follow: with no callbacks at all, 0 calls would equal 0
        // and prove nothing. With 40 callbacks, both chains must report exactly 40 calls; 39 means
        // that a block bypassed an insert while the window was opening or closing.
        EXPECT_GT (callbacks, 1);
        EXPECT_EQ ((juce::int64)w["vocalCalls"], callbacks);
        EXPECT_EQ ((juce::int64)w["streamCalls"], callbacks);
        EXPECT_EQ ((juce::int64)w["shortReads"], 0);
        EXPECT_LT ((double)w["vocalMaxError"], 1.0e-4);
        EXPECT_LT ((double)w["streamMaxError"], 1.0e-4);
        EXPECT_GE ((double)w["actionMs"], 0.0);
        // Recorded, not judged: the host's load decides them.
        std::printf ("%-16s callbacks %3lld over budget %lld late starts %lld max callback %.3f ms max interval %.3f ms action %.1f ms\n",
                     actions[i].toRawUTF8(), (long long)callbacks, (long long)(juce::int64)w["callbackOverBudget"],
                     (long long)(juce::int64)w["lateStartsOverTwoPeriods"], (double)w["maxCallbackMs"], (double)w["maxStartIntervalMs"],
                     (double)w["actionMs"]);
    }
    // Record 0 is the control action and record 1 the first opening of the vocal editor. If
    // opening took no longer than the control, the callbacks counted meanwhile would say little
    // about audio running during a slow open.
    EXPECT_GT ((double)windows[1]["actionMs"], (double)windows[0]["actionMs"]) << "the slow editor takes its time to open";

    // The type is checked first because a missing member also converts to false and would
    // otherwise pass as "not opened".
    EXPECT_TRUE (results["physicalAudioOpened"].isBool() && ! (bool)results["physicalAudioOpened"]);
    EXPECT_EQ (results["editorAutomation"].toString(), "production callbacks and HWND peers; no physical input or vendor plugin");
    // Reads the raw text, since line endings and layout are lost once the JSON is parsed.
    const auto text = folder.get().getChildFile ("vst-editor-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"checks\": ")) << "multi-line, CR LF";
    EXPECT_TRUE (folder.get().getChildFile ("isolated-vst").isDirectory()) << "the engine's host folder lies below the report folder";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    EXPECT_EQ (test::scannerChildrenLeft (box), juce::StringArray());

    // Kept to the end because it works in the same report folder, whose contents have been judged
    // by now.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}
} // namespace rvl
