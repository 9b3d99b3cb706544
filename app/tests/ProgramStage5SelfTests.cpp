/*
 * Runs the program as a child process and judges it from outside, by its exit code, its error text
 * and the files it leaves in the report folder. Where a run is expected to record results, they
 * are read into a juce::var and asserted to be an object before single checks are looked up, since
 * later lines dereference its check array. The tests share helper functions but no state: each
 * builds its own sandbox. The first test shows that the look-up for leftover scanners finds a
 * running one, which is what gives the empty look-ups after the other runs their meaning. Second
 * runs into a used folder come last in a test, after the first run's files have been examined.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>

/*  "--stage5-selftest" and "--stage5-plugincheck" of the real program, each run under the
    test's own X server in a fresh report folder below the build folder, with a wall-clock
    limit that ends the program's whole process group. The plug-in check qualifies RvlGain,
    which halves the signal by default and so changes the audio as an effect of another
    maker would; the test effect's neutral defaults do not. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// This applies to each start of the program, not to a whole test. It lies well above the 20 s
// sleep of the overrun test, so a scan that is not cut short shows up in that test's own time
// bounds.
constexpr int runLimitMs = 60000;

/** The stage 5 results form, which the plug-in check's file shares. */
juce::var readStage5Results (const juce::File& folder, const char* name = "stage5-results.json")
{
    // juce::var gives a void value for an absent property, and void converts to false. Listing the
    // keys here keeps a missing flag from passing for a false one in the tests that read it.
    return test::readSuiteResults (folder.getChildFile (name), { "passed", "checks", "physicalAudioDeviceOpened", "obsRun",
                                                                 "nativeCrashIsolation", "windowsPerMonitorDpi", "screenReader" });
}

juce::var readCompatibilityResults (const juce::File& folder) { return readStage5Results (folder, "compatibility-results.json"); }

// Keeps the file's order and any duplicates, so callers can compare the whole list as well as
// count it. "checks" must be an array, because getArray() returns a null pointer for anything
// else; call this only after the results were asserted to be an object.
juce::StringArray checkNames (const juce::var& results)
{
    juce::StringArray names;
    for (const auto& c : *results["checks"].getArray())
        names.add (c["name"].toString());
    return names;
}

/** Sets an environment variable of this test process (so of the programs it starts) for
    the scope. */
struct ScopedEnvironment
{
    // The final argument of setenv makes it overwrite a value that is already there. The
    // destructor removes the variable and does not bring an earlier value back, so use this only
    // for variables that are not otherwise set in the test process.
    ScopedEnvironment (const char* variable, const char* value)
        : name (variable)
    {
        ::setenv (variable, value, 1);
    }
    ~ScopedEnvironment() { ::unsetenv (name); }
    // Only the pointer is kept, and the destructor reads it again, so the string must outlive the
    // object. A literal does.
    const char* name;
};

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

// These values hold for passing and failing runs alike, and for both the suite and the plug-in
// check, so a test can call this whatever exit code it expects.
void expectFixedFields (const juce::var& results)
{
    // The type is tested before the value because a void or a text value could also convert to
    // false.
    for (const auto* key : { "physicalAudioDeviceOpened", "obsRun", "nativeCrashIsolation" })
        EXPECT_TRUE (results[key].isBool() && ! (bool)results[key]) << key;
    EXPECT_EQ (results["windowsPerMonitorDpi"].toString(), "PENDING_MANUAL_ACCEPTANCE");
    EXPECT_EQ (results["screenReader"].toString(), "NOT_TESTED");
}
} // namespace

// Starts the scanner mode directly with its "hang" fixture, so that a child is certain to be alive
// while the look-up runs. Without this test, a look-up that never found anything would let the "no
// scanner left" expectations elsewhere pass unnoticed.
TEST (ProgramStage5SelfTest, theLeftoverScannerLookUpSeesARunningScannerChildOfTheSandbox)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto pidFile = box.child ("work/child.pid");
    auto child = box.start ({ "--vst3-scan", box.child ("work/Some.vst3").getFullPathName(), "--vst3-result",
                              box.child ("work/report.xml").getFullPathName(), "--scanner-fixture", "hang", "--scanner-pid-file",
                              pidFile.getFullPathName() });
    ASSERT_NE (child, nullptr);
    // The process id file is the sign that the child has got going. If it never appears, the loop
    // gives up after 10 s and the look-up is made anyway, so the test fails on an expectation and
    // does not hang.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! pidFile.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    // The look-up is stored while the child runs and judged only after the child has been ended.
    // An ASSERT returns from the test at once, so asserting first would skip the kill.
    const auto left = test::scannerChildrenLeft (box);
    child->kill();
    child->waitForExit (5000);
    ASSERT_EQ (left.size(), 1) << left.joinIntoString ("; ");
    // The colon is part of the match so that a longer process id cannot pass for a shorter one:
    // for process 432 the entry must begin "432: ", which "4321: " does not.
    EXPECT_TRUE (left[0].startsWith (juce::String (child->processId()) + ": ")) << left[0];
    EXPECT_TRUE (test::scannerChildrenLeft (box).isEmpty());
}

TEST (ProgramStage5SelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // The plug-in argument is the same as in the passing run below, which leaves the report folder
    // as the thing being refused.
    test::expectReportFoldersRefused (box, "--stage5-selftest", { "--plugin", testEffect().getFullPathName() });
}

TEST (ProgramStage5SelfTest, passesEveryCheckOnTheTestEffectWritesTheFourLayoutPicturesAndRefusesASecondRun)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("stage5");
    const juce::StringArray arguments { "--stage5-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("stage 5 suite wall time: %.0f ms\n", run.elapsedMs);

    const auto results = readStage5Results (folder.get());
    // The results are read before the exit code is judged, so that a wrong code can be reported
    // together with the names of the failed checks.
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    expectFixedFields (results);
    // everyCheckPassed looks at the checks that were recorded, so one that silently dropped out
    // would not show there. The fixed count catches that, and has to change whenever the suite
    // gains or loses a check.
    EXPECT_EQ (results["checks"].getArray()->size(), 51);
    // Read as raw text because parsing would discard the layout, the line ends and the position of
    // "passed" as the first key.
    const auto text = folder.get().getChildFile ("stage5-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n")) << "multi-line, CR LF";

    // Only the bounded scan carries an observation: the library's status after the scan.
    for (const auto& c : *results["checks"].getArray())
        EXPECT_EQ (c.hasProperty ("observed"), c["name"].toString() == "Bounded single-plugin scan completes") << c["name"].toString();
    EXPECT_TRUE (test::checkNamed (results, "Bounded single-plugin scan completes")["observed"].toString().contains ("1 effects"));

    struct Picture
    {
        const char* name;
        int width, height;
    };
    for (const auto& picture : { Picture { "main-1280-dark.png", 1280, 800 }, Picture { "main-1100-dark.png", 1100, 740 },
                                 Picture { "main-1280-light.png", 1280, 800 }, Picture { "main-1100-light.png", 1100, 740 } })
    {
        // A missing or undecodable file gives a null image, whose width and height are 0, so both
        // expectations fail with the picture's name and nothing crashes.
        const auto image = juce::ImageFileFormat::loadFrom (folder.get().getChildFile (picture.name));
        EXPECT_EQ (image.getWidth(), picture.width) << picture.name;
        EXPECT_EQ (image.getHeight(), picture.height) << picture.name;
    }

    // Joined into one text and compared with an empty one, so that a failure prints the leftover
    // children and not just their number.
    EXPECT_EQ (test::scannerChildrenLeft (box).joinIntoString ("; "), "");
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // The fixtures expect a fresh folder: a second run into it is refused.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}

TEST (ProgramStage5SelfTest, withoutAPluginTheChecksThatNeedOneFailAndTheRunEndsWithOne)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("stage5-no-plugin");
    const auto run = box.run ({ "--stage5-selftest", "--report-dir", folder.path() }, runLimitMs);
    std::printf ("stage 5 suite without the effect: %.0f ms\n", run.elapsedMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;

    const auto results = readStage5Results (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    expectFixedFields (results);
    // StringArray compares element by element and in order, so a further failure, a missing one or
    // a changed sequence of the suite's checks all fail here.
    const juce::StringArray expected { "Cancel clears scanning status and keeps cached metadata", "Bounded single-plugin scan completes",
                                       "Cached descriptions restore without rescanning", "Rack owns opened native editor" };
    EXPECT_EQ (test::failedCheckNames (results), expected);
    // This check passes although no editor could be opened, which also shows that the suite
    // carries on after its failures.
    EXPECT_TRUE ((bool)test::checkNamed (results, "Rack close destroys owned plugin editors")["passed"]);
    EXPECT_EQ (test::scannerChildrenLeft (box).joinIntoString ("; "), "");
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}

TEST (ProgramStage5PluginCheck, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--stage5-plugincheck", { "--plugin", test::fixtureBundle ("RvlGain").getFullPathName() });
}

TEST (ProgramStage5PluginCheck, aModulePathThatDoesNotExistEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("plugincheck-no-module");
    // The fresh Uuid makes sure no earlier run or fixture can have left a module of this name, and
    // the path lies beside the report folder so that the folder itself stays empty.
    const auto missing = folder.get().getSiblingFile ("absent-" + juce::Uuid().toString() + ".vst3").getFullPathName();
    // Three ways to lack a module: a path with nothing behind it, the option without its value,
    // and no option at all.
    for (const auto& further : { juce::StringArray { "--plugin", missing }, juce::StringArray { "--plugin" }, juce::StringArray {} })
    {
        auto arguments = juce::StringArray { "--stage5-plugincheck", "--report-dir", folder.path() };
        arguments.addArray (further);
        const auto run = box.run (arguments, runLimitMs);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ") << run.errorText;
        EXPECT_TRUE (run.errorText.contains ("--plugin")) << run.errorText;
        // One folder serves all three runs because each must leave it empty. A file written by one
        // of them would also fail the counts that follow.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << arguments.joinIntoString (" ");
    }
}

TEST (ProgramStage5PluginCheck, qualifiesAnEffectThatChangesTheAudioAndLeavesNoScannerChild)
{
    RVL_REQUIRE_DISPLAY();
    const auto module = test::fixtureBundle ("RvlGain");
    ASSERT_TRUE (module.isDirectory()) << module.getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("plugincheck");
    const juce::StringArray arguments { "--stage5-plugincheck", "--report-dir", folder.path(), "--plugin", module.getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("plug-in check wall time: %.0f ms\n", run.elapsedMs);

    const auto results = readCompatibilityResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (checkNames (results).size(), 14);
    expectFixedFields (results);
    EXPECT_EQ (test::checkNamed (results, "Fresh scanner reports a usable layout in the library")["observed"].toString(), "2 in / 2 out");
    EXPECT_EQ (test::checkNamed (results, "Third-party instance load")["observed"].toString(), "RvlGain / 1.0.0 / Ravelinthorpe Fixtures");
    // getDoubleValue reads the number at the start of the text and gives 0 when there is none, so
    // an empty observation fails this bound too.
    EXPECT_GT (test::checkNamed (results, "Third-party processing changes audio")["observed"].toString().getDoubleValue(), 100.0)
        << "half the tone's level is lost";

    // The child's own account of its scan, beside the 5000 ms the check allows it.
    const auto report = juce::parseXML (folder.get().getChildFile ("third-party-scan.xml"));
    // parseXML returns null for a file that is absent or not well formed, and the lines below
    // dereference the report.
    ASSERT_NE (report, nullptr);
    std::printf ("scanner child's scan of RvlGain: %.1f ms (5000 ms allowed)\n", report->getDoubleAttribute ("elapsedMs", -1.0));
    // The fallback is huge on purpose: if the attribute is missing, 1.0e9 fails the bound, whereas
    // the -1.0 used for printing would pass it.
    EXPECT_LT (report->getDoubleAttribute ("elapsedMs", 1.0e9), 5000.0);
    for (const auto* name : { "indexed-layout-cache.xml", "legacy-layout-cache.xml", "unsupported-layout-cache.xml", "failed-layout-cache.xml",
                              "instrument-layout-cache.xml", "third-party-state.xml" })
        EXPECT_TRUE (folder.get().getChildFile (name).existsAsFile()) << name;
    EXPECT_TRUE (folder.get().getChildFile ("third-party-host").isDirectory());

    EXPECT_EQ (test::scannerChildrenLeft (box).joinIntoString ("; "), "");
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // Nothing of the check's own says what a second run would mean: it is refused.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}

// The counterpart of the passing run: the effect loads and processes, but its output equals its
// input. The count of 14 is the same as for RvlGain, so the failed check does not cut the run
// short.
TEST (ProgramStage5PluginCheck, anEffectThatPassesTheAudioUnchangedFailsOnlyTheProcessingCheck)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("plugincheck-neutral");
    const auto run = box.run ({ "--stage5-plugincheck", "--report-dir", folder.path(), "--plugin",
                                test::fixtureBundle ("Ravelinthorpe Test Effect").getFullPathName() },
                              runLimitMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    // The ending line tells a person which module of the build passes.
    EXPECT_TRUE (run.errorText.contains ("unchanged") && run.errorText.contains ("\"fixture-plugins/VST3/RvlGain.vst3\"")) << run.errorText;
    // Trailing white space is trimmed first, so the line end that closes the message is allowed
    // while a second line is not.
    EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << run.errorText;
    const auto results = readCompatibilityResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ (test::failedCheckNames (results), juce::StringArray { "Third-party processing changes audio" });
    EXPECT_EQ (checkNames (results).size(), 14);
}

TEST (ProgramStage5PluginCheck, aScanThatOverrunsFiveSecondsIsEndedWithItsProcessGroupAndOnlyDiscoveryIsRecorded)
{
    RVL_REQUIRE_DISPLAY();
    // The fixture's constructor sleeps this long in the scanner child too.
    const ScopedEnvironment slow ("RVL_FIXTURE_SLOW_MS", "20000");
    ProgramSandbox box;
    test::BuildReportFolder folder ("plugincheck-overrun");
    const auto run = box.run ({ "--stage5-plugincheck", "--report-dir", folder.path(), "--plugin",
                                test::fixtureBundle ("RvlSlowStart").getFullPathName() },
                              runLimitMs);
    std::printf ("plug-in check with an overrunning scan: %.0f ms\n", run.elapsedMs);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    // The two bounds enclose the 5 s limit. Ending sooner would mean the scan failed for another
    // reason, and a run that waited out the fixture's 20 s sleep would exceed 15 s.
    EXPECT_GE (run.elapsedMs, 5000.0);
    EXPECT_LT (run.elapsedMs, 15000.0) << "the child was not ended at its limit";

    const auto results = readCompatibilityResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    const juce::StringArray discovery { "Third-party isolated discovery", "Third-party effect metadata" };
    // The same list is expected for the recorded and for the failed names, so nothing passed and
    // nothing after discovery was attempted.
    EXPECT_EQ (checkNames (results), discovery);
    EXPECT_EQ (test::failedCheckNames (results), discovery);
    EXPECT_EQ (test::scannerChildrenLeft (box).joinIntoString ("; "), "");
}
} // namespace rvl
