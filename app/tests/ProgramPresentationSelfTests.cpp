/*
 * Runs the presentation suite once for real on a private desktop and then compares three sources
 * with each other: the check records, the measured numbers and the PNG files. Each picture needs a
 * matching "Render " record, so the two are counted separately and must reach the same total. The
 * unusable report folders are tried in a test of their own, and the refused second run comes last
 * because it uses the folder of the first.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

/*  "--presentation-selftest" of the real program on the test's own X server with a window
    manager, in a fresh report folder below the build folder. The verdict is read from the
    results file and the pictures, never from the exit code alone. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "failure", "checks", "numbers" };
constexpr int runLimitMs = 240000;

// getloadavg returns how many averages it filled in, or -1, so anything but 3 gives "unknown". The
// figures are only printed next to the wall time, to help explain a slow run.
juce::String loadAverage()
{
    double load[3] = {};
    if (getloadavg (load, 3) != 3)
        return "unknown";
    return juce::String (load[0], 2) + " " + juce::String (load[1], 2) + " " + juce::String (load[2], 2);
}
} // namespace

TEST (ProgramPresentationSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectUnusableReportFoldersRefused (box, "--presentation-selftest");
}

TEST (ProgramPresentationSelfTest, everyPictureIsWrittenNoTextIsCutAndASecondRunIsRefused)
{
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";

    ProgramSandbox box;
    // Takes its picture of the home folders before the run; changes() near the end compares
    // against it.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("presentation");
    const juce::StringArray arguments { "--presentation-selftest", "--report-dir", folder.path() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("presentation suite wall time: %.0f ms, load average %s\n", run.elapsedMs, loadAverage().toRawUTF8());
    std::printf ("%s", run.outputText.toRawUTF8());

    const auto resultFile = folder.get().getChildFile ("presentation-results.json");
    const auto results = test::readSuiteResults (resultFile, resultKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (results["failure"].toString(), "");
    EXPECT_LE (test::mostJsonDecimals (resultFile.loadFileAsString()), 15);

    // Checks are a name and a verdict only.
    for (const auto& c : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (c), (juce::StringArray { "name", "passed" })) << c["name"].toString();

    const auto& numbers = results["numbers"];
    EXPECT_EQ (test::keysOf (numbers), (juce::StringArray { "taperDifference", "muteBottom", "bodyHeight", "cutText", "untranslated" }));
    EXPECT_LT ((double)numbers["taperDifference"], 0.0005);
    // Asserted because getArray returns null for a value that is not an array, and the next line
    // uses the result directly.
    ASSERT_TRUE (numbers["cutText"].isArray());
    EXPECT_EQ (numbers["cutText"].getArray()->size(), 0) << juce::JSON::toString (numbers["cutText"]);
    EXPECT_LE ((int)numbers["muteBottom"], (int)numbers["bodyHeight"]);
    // Printed and not judged: the key has to be present, but its content does not decide the test.
    std::printf ("untranslated sentences: %s\n", juce::JSON::toString (numbers["untranslated"], true).toRawUTF8());

    for (const auto* name : { "No text is cut off anywhere", "Vietnamese accents come from the same font", "The soft font is loaded",
                              "It sits inside the mixer", "It moves to a window when the room goes", "Live locks Open, devices and Reset Mix",
                              "The fold choice is remembered", "Page 3 keeps every control inside, vi 780" })
        EXPECT_TRUE ((bool)test::checkNamed (results, name)["passed"]) << name;

    // 121 pictures, each a PNG with its own passed "Render " check.
    const auto pictures = folder.get().findChildFiles (juce::File::findFiles, false, "*.png");
    // The search does not go into subfolders, so only pictures directly in the report folder
    // count. A new or dropped picture changes both this total and the one below.
    EXPECT_EQ (pictures.size(), 121);
    int renders = 0;
    for (const auto& check : *results["checks"].getArray())
        renders += check["name"].toString().startsWith ("Render ") ? 1 : 0;
    EXPECT_EQ (renders, 121);
    for (const auto* name : { "mixer-1280-vi-light-150", "folded-both-1280", "confirm-save-vi", "docked-1920", "settings-7-vi-780",
                              "editor-8-advanced-vi-600" })
    {
        // Six samples are decoded, since counting files by extension says nothing about their
        // content.
        const auto image = juce::ImageFileFormat::loadFrom (folder.get().getChildFile (juce::String (name) + ".png"));
        EXPECT_TRUE (image.isValid()) << name;
        EXPECT_TRUE ((bool)test::checkNamed (results, "Render " + juce::String (name))["passed"]) << name;
    }
    // The picture is 1280 wide at 150 percent, and 1280 x 1.5 = 1920. A width of 1280 would mean
    // that the scale was not applied.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.get().getChildFile ("mixer-1280-en-dark-150.png")).getWidth(), 1920);
    EXPECT_TRUE (home.changes().isEmpty()) << home.changes();

    // Has to stay at the end, because it works in the folder whose results and pictures were read
    // above.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}
} // namespace rvl
