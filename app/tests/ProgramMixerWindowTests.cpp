#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <juce_graphics/juce_graphics.h>

#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

/*  The mixer-window self-test of the real program on a private X server with a window
    manager. Every verdict is read from the results file, never from the exit code alone:
    a run handed to another instance would end with a code but write nothing. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

using test::keysOf;

using test::checkNamed;
using test::failedChecks;

/** The results file as JSON after checking its form; void when it is missing. */
juce::var readResults (const juce::File& folder)
{
    const auto results = test::readSuiteResults (folder.getChildFile ("mixer-window-results.json"),
                                                 { "passed", "checks", "measurements", "captures", "scope", "isolatedUserRoot" });
    if (results.isObject())
    {
        EXPECT_TRUE (folder.getChildFile ("mixer-window-results.json").loadFileAsString().startsWith ("{\r\n"));
        EXPECT_EQ (results["scope"].toString(), "Real MainWindow; actual Win32 message pump, HWND geometry, Add/Remove UI and focus; "
                                                "no physical audio/OBS or plugin validation");
    }
    return results;
}

/** The run's isolated root: named in the results, below the report folder, and gone. */
void expectRootGone (const juce::var& results, const juce::File& folder)
{
    const juce::File userData (results["isolatedUserRoot"].toString());
    EXPECT_EQ (userData.getFileName(), "UserData");
    EXPECT_EQ (userData.getParentDirectory().getParentDirectory(), folder);
    EXPECT_TRUE (userData.getParentDirectory().getFileName().startsWith ("mixer-window-"));
    EXPECT_FALSE (userData.getParentDirectory().exists()) << "the isolated root outlived the run";
    EXPECT_EQ (folder.findChildFiles (juce::File::findDirectories, false, "mixer-window-*").size(), 0);
    for (const auto* name : { "Test HWND is destroyed before returning", "Audio stayed closed and muted before engine teardown",
                              "Isolated temporary settings and data cleaned up" })
        EXPECT_TRUE ((bool)checkNamed (results, name)["passed"]) << name;
}

/** Every capture names a PNG the run wrote into the report folder. */
void expectCapturesWritten (const juce::var& results, const juce::File& folder)
{
    for (const auto& capture : *results["captures"].getArray())
    {
        const juce::File file (capture["file"].toString());
        EXPECT_EQ (keysOf (capture), (juce::StringArray { "phase", "file", "kind", "written" }));
        EXPECT_EQ (file, folder.getChildFile (capture["phase"].toString() + "-component-snapshot.png"));
        EXPECT_EQ (capture["kind"].toString(), "MainComponent snapshot only; no native frame or desktop capture");
        EXPECT_TRUE ((bool)capture["written"]);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << file.getFullPathName();
    }
}
} // namespace

TEST (ProgramMixerWindow, aMissingOrUnusableReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    const auto users = work.getChildFile ("users");
    ASSERT_TRUE (users.createDirectory());
    const auto mine = users.getChildFile ("returns-0-component-snapshot.png");
    ASSERT_TRUE (mine.replaceWithText ("the user's own picture"));
    const auto usersBefore = test::describeTree (users);
    const Case cases[] = {
        { "a folder holding a user's file", { "--mixer-window-selftest", "--report-dir", users.getFullPathName() } },
        { "no report folder", { "--mixer-window-selftest" } },
        { "the switch as last token", { "--mixer-window-selftest", "--report-dir" } },
        { "an empty folder name", { "--mixer-window-selftest", "--report-dir", "" } },
        { "a file", { "--mixer-window-selftest", "--report-dir", file.getFullPathName() } },
        { "a missing folder", { "--mixer-window-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << c.name << ": something was written";
        EXPECT_EQ (test::describeTree (users), usersBefore) << c.name;
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run ({ "--mixer-window-selftest", "--report-dir", users.getFullPathName() }).errorText.contains (users.getFullPathName()))
        << "the refusal names the folder";
    EXPECT_EQ (mine.loadFileAsString(), "the user's own picture");
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

TEST (ProgramMixerWindow, aFailedRequiredCheckStillTearsDownRemovesItsRootAndEndsWithSix)
{
    // A work area of 1100 pixels or less leaves no room for a manual width change.
    test::PrivateDesktop desktop ("1100x900x24");
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";

    // A normal instance runs meanwhile: the suite runs beside it and is never handed to it.
    ProgramSandbox box;
    auto instance = box.start ({});
    ASSERT_NE (instance, nullptr);
    // Under a window manager the window is a frame's child; the instance's socket says it runs.
    const auto socket = box.runtimeFolder().getChildFile ("Ravelinthorpe.socket");
    for (int i = 0; i < 600 && ! socket.exists() && instance->isRunning(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (socket.exists() && instance->isRunning()) << instance->errorText();

    const auto reports = box.child ("reports");
    ASSERT_TRUE (reports.createDirectory());
    const auto run = box.run ({ "--mixer-window-selftest", "--report-dir", reports.getFullPathName() }, 120000);
    instance->kill();
    EXPECT_EQ (run.exitCode, 6) << run.errorText;

    const auto results = readResults (reports);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    const auto exception = checkNamed (results, "Native mixer window smoke completed without exception");
    ASSERT_TRUE (exception.isObject()) << failedChecks (results);
    EXPECT_FALSE ((bool)exception["passed"]);
    EXPECT_TRUE ((bool)checkNamed (results, "Prepare isolated AppDataPaths beneath report directory")["passed"]);
    EXPECT_TRUE ((bool)checkNamed (results, "Actual native HWND exists and window is showing")["passed"]) << failedChecks (results);
    // The failed required check is the last one before the exception's.
    const auto& checks = *results["checks"].getArray();
    const int at = checks.indexOf (exception);
    ASSERT_GT (at, 0);
    EXPECT_EQ (checks[at - 1]["name"].toString(), exception["observed"].toString());
    EXPECT_FALSE ((bool)checks[at - 1]["passed"]);
    expectRootGone (results, reports);
    expectCapturesWritten (results, reports);
}

TEST (ProgramMixerWindow, passesEveryCheckUnderAWindowManagerAndLeavesNoRoot)
{
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";

    // The limits only end a suite that hangs, and share ctest's 600 s between the two whole
    // runs: a thread checker's build at a load of 90 has run past 180 s still working.
    const auto testStarted = juce::Time::getMillisecondCounterHiRes();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("mixer-window");
    const auto& reports = folder.get();
    const auto run = box.run ({ "--mixer-window-selftest", "--report-dir", reports.getFullPathName() }, 300000);
    const auto results = readResults (reports);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    // Every check can pass and the code still differ: the sanitizer build's leak check ends
    // a process with 1 and says why only on standard error.
    EXPECT_EQ (run.exitCode, 0) << failedChecks (results) << "\n"
                                << run.errorText.getLastCharacters (8000);
    EXPECT_TRUE ((bool)results["passed"]) << failedChecks (results);
    EXPECT_EQ (failedChecks (results), "");

    // Returns: 1..4, then 4 again after the manual resize and at the cap, then 1..4 maximised.
    juce::Array<int> counts;
    for (const auto& m : *results["measurements"].getArray())
    {
        counts.add ((int)m["returns"]);
        if ((bool)m["maximised"])
        {
            EXPECT_EQ (m["before"], m["after"]) << m["phase"].toString();
            EXPECT_EQ (m["nativeBefore"], m["nativeAfter"]) << m["phase"].toString();
        }
        EXPECT_GT ((int)m["delta"], 0) << m["phase"].toString();
    }
    EXPECT_EQ (counts, (juce::Array<int> { 1, 2, 3, 4, 4, 4, 1, 2, 3, 4 }));
    EXPECT_EQ (results["captures"].getArray()->size(), 8);
    expectCapturesWritten (results, reports);
    expectRootGone (results, reports);
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // A second run removes the first run's files and runs as in a fresh folder; beside a
    // file the first run did not write it is refused.
    const juce::StringArray arguments { "--mixer-window-selftest", "--report-dir", reports.getFullPathName() };
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, reports, 30000);
    // A fresh second run is the whole suite again: it gets what is left of the 570 s.
    const auto left = 570000 - juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - testStarted);
    const auto again = test::expectSecondRunStartsAfresh (box, arguments, reports, juce::jmax (180000, left));
    EXPECT_EQ (again.exitCode, 0) << again.errorText;
}
} // namespace rvl
