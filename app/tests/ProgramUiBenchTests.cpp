/*
 * Starts the real program's UI bench in a sandbox and judges its exit code, the form of
 * ui-bench.json and the relations between its figures. The long test runs once into a fresh
 * folder, reads the file as text for its line ends and then as JSON for its four records, and at
 * the end repeats the same arguments in that folder to see the second run refused. Times are
 * printed, and compared only with each other or with zero.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--ui-bench" of the real program under the test's own X server: the report-folder gate
    and the figures file's form. The figures themselves depend on the machine; only what
    every run must show is checked (the meters move, so every configuration repaints). */

namespace rvl
{
namespace
{
using test::ProgramSandbox;
constexpr int runLimitMs = 180000;

// StringArray equality goes by position, so the order of the keys is checked as well as their
// names.
const juce::StringArray figureKeys { "apps", "width", "height", "pixelsPerFrame", "paintP50Ms",
                                     "movedFrames", "paintP95Ms", "pollP95Ms", "timerP50Ms", "timerP95Ms" };
} // namespace

TEST (ProgramUiBench, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectUnusableReportFoldersRefused (box, "--ui-bench");
}

TEST (ProgramUiBench, writesFourConfigurationsOfTenFiguresAtTheEndAndRefusesASecondRun)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // Names a socket below the sandbox's runtime folder, so a PulseAudio client in the run looks
    // there and not for the machine's own sound server.
    box.setEnvironment ("PULSE_SERVER", "unix:" + box.runtimeFolder().getChildFile ("no-server").getFullPathName());
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("ui-bench");
    const juce::StringArray arguments { "--ui-bench", "--report-dir", folder.path() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("UI bench run: %.1f s\n", run.elapsedMs / 1000.0);
    ASSERT_EQ (run.exitCode, 0) << run.errorText;

    const auto file = folder.get().getChildFile ("ui-bench.json");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("[\r\n")) << "multi-line";
    // With each CR LF pair taken out, a line feed that is left had no carriage return before it.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "CR LF line ends only";
    EXPECT_LE (test::mostJsonDecimals (text), 15);
    const auto figures = juce::JSON::parse (text);
    ASSERT_TRUE (figures.isArray()) << text;
    ASSERT_EQ (figures.getArray()->size(), 4);

    // Apps, width and height by position in the file: both sizes without apps come first, then
    // both with four.
    const int expected[4][3] = { { 0, 1280, 800 }, { 0, 1920, 1080 }, { 4, 1280, 800 }, { 4, 1920, 1080 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto& f = figures[i];
        EXPECT_EQ (test::keysOf (f), figureKeys) << i;
        EXPECT_EQ ((int)f["apps"], expected[i][0]) << i;
        EXPECT_EQ ((int)f["width"], expected[i][1]) << i;
        EXPECT_EQ ((int)f["height"], expected[i][2]) << i;
        EXPECT_GT ((int)f["movedFrames"], 0) << i << ": the moving meters repainted nothing";
        EXPECT_LE ((int)f["movedFrames"], 400) << i;
        EXPECT_GT ((juce::int64)f["pixelsPerFrame"], 0) << i;
        // For 1280 x 800 the figure must stay below 1024000, so a frame costs less than the full
        // window.
        EXPECT_LT ((juce::int64)f["pixelsPerFrame"], (juce::int64)expected[i][1] * expected[i][2]) << i << ": every frame repainted the whole window";
        EXPECT_LE ((double)f["paintP50Ms"], (double)f["paintP95Ms"]) << i;
        EXPECT_LE ((double)f["timerP50Ms"], (double)f["timerP95Ms"]) << i;
        EXPECT_GE ((double)f["pollP95Ms"], 0.0) << i;
        std::printf ("  %d apps %dx%d: %s px/frame, %s moved, paint p50 %.3f p95 %.3f ms, poll p95 %.3f ms, status p50 %.3f p95 %.3f ms\n",
                     expected[i][0], expected[i][1], expected[i][2], f["pixelsPerFrame"].toString().toRawUTF8(),
                     f["movedFrames"].toString().toRawUTF8(), (double)f["paintP50Ms"], (double)f["paintP95Ms"],
                     (double)f["pollP95Ms"], (double)f["timerP50Ms"], (double)f["timerP95Ms"]);
    }
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}
} // namespace rvl
