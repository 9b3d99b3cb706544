/*
 * Runs the send-layout suite of the real program and checks its exit code, its results file and
 * the pictures and project file it leaves behind. The three tests cover a refused report folder, a
 * full run followed by a second one into the same folder, and a run without a plug-in. A run that
 * is broken off records a closing check, "Focused suite completes", whose observation names the
 * check that ended it; a run that goes through has no such check. Exit code 6 marks a suite that
 * failed, in contrast to 2 for a refused folder.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

/*  "--send-layout-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "checks", "measurements", "captures", "scope" };
// Compared with the results file as a whole, so any change to the suite's wording has to be made
// here too. The compiler joins the two literals into one text.
const juce::String scope = "Actual JUCE components/callbacks and real VST3; offline AudioEngine PCM; production SharedReturn media tap "
                           "fixture; no physical device or OBS acceptance. Existing serialization preserves Return state in display order.";
constexpr int runLimitMs = 240000;

juce::var readResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("send-layout-results.json"), resultKeys);
}

juce::File testEffect() { return test::testEffectBundle(); }

int countNamed (const juce::var& results, const juce::String& name) { return test::countChecksNamed (results, name); }

// Counts by the end of the name, because the layout checks differ in what stands before the colon.
// The results must hold a "checks" array, which is dereferenced without a test.
int countEndingWith (const juce::var& results, const juce::String& suffix)
{
    int n = 0;
    for (const auto& c : *results["checks"].getArray())
        n += c["name"].toString().endsWith (suffix) ? 1 : 0;
    return n;
}
} // namespace

TEST (ProgramSendLayoutSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectUnusableReportFoldersRefused (box, "--send-layout-selftest", { "--plugin", testEffect().getFullPathName() });
}

TEST (ProgramSendLayoutSelfTest, passesOnTheTestEffectWithEveryLayoutCaseAndASecondRunIntoItsFolderFails)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("send-layout");
    // Both runs use this same list, so the second one differs only in what the first left in the
    // folder.
    const juce::StringArray arguments { "--send-layout-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() };
    const auto results = test::expectPassingSuiteRun ("send-layout suite", box.run (arguments, runLimitMs),
                                                      folder.get().getChildFile ("send-layout-results.json"), resultKeys);
    ASSERT_TRUE (results.isObject());
    EXPECT_EQ (results["scope"].toString(), scope);

    // 48 layout cases, each measured; the 16 with one application photographed three times.
    const auto& measurements = *results["measurements"].getArray();
    const auto& captures = *results["captures"].getArray();
    // Stops the test on a wrong count, since the lines below read entries 0 and 47 directly.
    ASSERT_EQ (measurements.size(), 48);
    EXPECT_EQ (captures.size(), 48);
    EXPECT_EQ (measurements[0]["case"].toString(), "r4-a0-1280x800-light");
    EXPECT_EQ (measurements[47]["case"].toString(), "r0-a4-1920x1080-dark");
    EXPECT_EQ (test::keysOf (measurements[0]),
               (juce::StringArray { "case", "track", "sendHeight", "stripHeight", "sidebarWidth", "bgmWidth", "soundsWidth" }));
    // The expected height follows from the start of the case name: "r4-a0-1280x800-light" needs
    // 92, "r0-a4-1920x1080-dark" needs 0, and every other beginning needs 48.
    for (const auto& m : measurements)
        EXPECT_EQ ((int)m["sendHeight"], m["case"].toString().startsWith ("r0") ? 0 : m["case"].toString().startsWith ("r4") ? 92
                                                                                                                             : 48)
            << m["case"].toString();
    // Each entry is a file name relative to the report folder. The file is loaded as well, so a
    // listed picture that was not written or cannot be decoded fails.
    for (const auto& c : captures)
    {
        const auto file = folder.get().getChildFile (c.toString());
        EXPECT_TRUE (c.toString().contains ("-a1-")) << c.toString();
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << file.getFullPathName();
    }
    // Each of the five endings must occur once per layout case, which makes 5 * 48 = 240 checks in
    // all.
    for (const auto* suffix : { ": control-aware tracks and contained readouts", ": Return enclosure has bottom and side padding",
                                ": only source Send controls fit above Mute", ": one row and only outer mixer horizontal scrolling",
                                ": compact BGM/Sound width matches shared sidebar" })
        EXPECT_EQ (countEndingWith (results, suffix), 48) << suffix;
    EXPECT_EQ (countNamed (results, "Real Remove action exists"), 5) << "B once, then the four Returns of the matrix";
    EXPECT_EQ (countNamed (results, "Source knob writes only its actual stable Return parameter"), 12);
    EXPECT_EQ (countNamed (results, "Return real VST3 loaded"), 2);
    EXPECT_TRUE (test::checkNamed (results, "Per-source send mute ramps media excitation to silence without changing levels").isObject());
    // A void result means that no check of that name was recorded.
    EXPECT_TRUE (test::checkNamed (results, "Focused suite completes").isVoid()) << "nothing was thrown";
    EXPECT_TRUE (folder.get().getChildFile ("sends.rvlp").existsAsFile());
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // The second run finds its own "sends.rvlp" and does not replace it unasked.
    const auto sends = folder.get().getChildFile ("sends.rvlp").loadFileAsString();
    const auto again = box.run (arguments, runLimitMs);
    EXPECT_EQ (again.exitCode, 6) << again.errorText;
    // The results file, unlike the project file, is written anew: it now holds the failed second
    // run.
    const auto second = readResults (folder.get());
    ASSERT_TRUE (second.isObject());
    EXPECT_FALSE ((bool)second["passed"]);
    const auto save = test::checkNamed (second, "Save project through production path");
    EXPECT_FALSE ((bool)save["passed"]);
    EXPECT_EQ (test::checkNamed (second, "Focused suite completes")["observed"].toString(), "Save project through production path");
    EXPECT_EQ (folder.get().getChildFile ("sends.rvlp").loadFileAsString(), sends);
}

// The phases that need no plug-in must still run and pass in full, so the failure has to sit at
// the very end of the check list.
TEST (ProgramSendLayoutSelfTest, withoutAPluginTheControlAndLayoutPhasesRunAndThePcmPhaseEndsTheRunWithSix)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("send-layout-no-plugin");
    const auto run = box.run ({ "--send-layout-selftest", "--report-dir", folder.path() }, runLimitMs);
    test::reportWallTimeAndSettleTicks ("send-layout suite without a plug-in", run);
    EXPECT_EQ (run.exitCode, 6) << run.errorText;
    const auto results = readResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    const auto& checks = *results["checks"].getArray();
    // Guards the index size() - 2 below, and asks for at least one check before the two that end
    // the run.
    ASSERT_GE (checks.size(), 3);
    EXPECT_EQ (checks[checks.size() - 2]["name"].toString(), "Real VST3 fixture available");
    EXPECT_FALSE ((bool)checks[checks.size() - 2]["passed"]);
    EXPECT_EQ (checks.getLast()["name"].toString(), "Focused suite completes");
    EXPECT_EQ (checks.getLast()["observed"].toString(), "Real VST3 fixture available");
    // A check that is absent converts to false, so these lines prove that the phase was reached as
    // well as passed.
    EXPECT_TRUE ((bool)test::checkNamed (results, "PCM UI settled")["passed"]);
    EXPECT_TRUE ((bool)test::checkNamed (results, "Layout, theme and topology never reset the retained legacy send")["passed"]);
    EXPECT_EQ (results["measurements"].getArray()->size(), 48) << "the layout matrix ran whole";
    // Leaves out the last two entries, which are expected to fail: with 10 checks, indices 0 to 7
    // must have passed.
    for (int i = 0; i < checks.size() - 2; ++i)
        EXPECT_TRUE ((bool)checks[i]["passed"]) << checks[i]["name"].toString();
}
} // namespace rvl
