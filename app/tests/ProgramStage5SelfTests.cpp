#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

/*  "--stage5-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

constexpr int runLimitMs = 60000;

juce::var readStage5Results (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("stage5-results.json"),
                                   { "passed", "checks", "physicalAudioDeviceOpened", "obsRun", "nativeCrashIsolation",
                                     "windowsPerMonitorDpi", "screenReader" });
}

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }

juce::StringArray failedNames (const juce::var& results)
{
    juce::StringArray names;
    for (const auto& c : *results["checks"].getArray())
        if (! (bool)c["passed"])
            names.add (c["name"].toString());
    return names;
}

void expectFixedFields (const juce::var& results)
{
    for (const auto* key : { "physicalAudioDeviceOpened", "obsRun", "nativeCrashIsolation" })
        EXPECT_TRUE (results[key].isBool() && ! (bool)results[key]) << key;
    EXPECT_EQ (results["windowsPerMonitorDpi"].toString(), "PENDING_MANUAL_ACCEPTANCE");
    EXPECT_EQ (results["screenReader"].toString(), "NOT_TESTED");
}
} // namespace

TEST (ProgramStage5SelfTest, theLeftoverScannerLookUpSeesARunningScannerChildOfTheSandbox)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto pidFile = box.child ("work/child.pid");
    auto child = box.start ({ "--vst3-scan", box.child ("work/Some.vst3").getFullPathName(), "--vst3-result",
                              box.child ("work/report.xml").getFullPathName(), "--scanner-fixture", "hang", "--scanner-pid-file",
                              pidFile.getFullPathName() });
    ASSERT_NE (child, nullptr);
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! pidFile.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    const auto left = test::scannerChildrenLeft (box);
    child->kill();
    child->waitForExit (5000);
    ASSERT_EQ (left.size(), 1) << left.joinIntoString ("; ");
    EXPECT_TRUE (left[0].startsWith (juce::String (child->processId()) + ": ")) << left[0];
    EXPECT_TRUE (test::scannerChildrenLeft (box).isEmpty());
}

TEST (ProgramStage5SelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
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
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    expectFixedFields (results);
    EXPECT_EQ (results["checks"].getArray()->size(), 51);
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
        const auto image = juce::ImageFileFormat::loadFrom (folder.get().getChildFile (picture.name));
        EXPECT_EQ (image.getWidth(), picture.width) << picture.name;
        EXPECT_EQ (image.getHeight(), picture.height) << picture.name;
    }

    EXPECT_EQ (test::scannerChildrenLeft (box).joinIntoString ("; "), "");
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // The fixtures expect a fresh folder: a second run into it is refused.
    const auto before = test::describeTree (folder.get());
    const auto second = box.run (arguments, runLimitMs);
    EXPECT_EQ (second.exitCode, 2) << second.errorText;
    EXPECT_TRUE (second.errorText.contains (folder.path())) << second.errorText;
    EXPECT_EQ (test::describeTree (folder.get()), before) << "the second run wrote into the folder";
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
    const juce::StringArray expected { "Cancel clears scanning status and keeps cached metadata", "Bounded single-plugin scan completes",
                                       "Cached descriptions restore without rescanning", "Rack owns opened native editor" };
    EXPECT_EQ (failedNames (results), expected);
    EXPECT_TRUE ((bool)test::checkNamed (results, "Rack close destroys owned plugin editors")["passed"]);
    EXPECT_EQ (test::scannerChildrenLeft (box).joinIntoString ("; "), "");
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}
} // namespace rvl
