/*
 * Runs the program's layout suite with and without its acceptance checks and compares the JSON
 * results with fixed texts, key orders and counts. Both modes share the check of the track
 * records, which works out the expected number of tracks from each case's name. The acceptance run
 * must also toggle the meters, leave the user's folders alone and start afresh when repeated; the
 * baseline must show that none of the acceptance-only results are there. The expected counts
 * follow from the 24 layouts, so a change to the layout set has to be carried through all of them.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

/*  "--dynamic-layout-selftest" of the real program, each run under the test's own X server in
    a fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "acceptanceEvaluated", "checks", "measurements", "captures", "scope" };
// Both scope texts are compared letter by letter with the report, so a change of wording in the
// program has to be made here too.
const juce::String acceptanceScope = "Focused JUCE dynamic layout acceptance only; actual track geometry and component snapshots; no "
                                     "physical audio, DSP or OBS tests.";
const juce::String baselineScope = "Unmodified Checkpoint 4c layout measurement; no new layout acceptance claimed. JUCE snapshots, no "
                                   "physical audio or DSP tests.";
constexpr int runLimitMs = 240000;
// Looked up in both modes: the acceptance run must have passed it, and the baseline must not
// contain it.
const juce::String toggleCheck = "I Main session display toggle does not change any non-silent PCM bits or audio epochs";

// Counts by suffix because the part of a check's name before the colon varies. The results must
// hold a "checks" array, as it is dereferenced without a test.
int countEndingWith (const juce::var& results, const juce::String& suffix)
{
    int n = 0;
    for (const auto& c : *results["checks"].getArray())
        n += c["name"].toString().endsWith (suffix) ? 1 : 0;
    return n;
}

/** Every track record of the run: its keys in order and gaps inside the acceptance bounds. */
void expectTrackRecords (const juce::var& results, bool acceptance)
{
    const auto& cases = *results["measurements"].getArray();
    // A failed assertion leaves only this helper, before the first and last case are indexed; the
    // calling test goes on.
    ASSERT_EQ (cases.size(), 24);
    EXPECT_EQ (cases[0]["case"].toString(), "r0-a0-1280x800-light");
    EXPECT_EQ (cases[23]["case"].toString(), "r4-a2-1920x1080-dark");
    for (const auto& c : cases)
    {
        // The lists compare in order, so a moved key fails as a missing one does.
        EXPECT_EQ (test::keysOf (c), (juce::StringArray { "case", "stripHeight", "muteY", "tracks" }));
        const auto& tracks = *c["tracks"].getArray();
        // The name carries the counts: "r4-a2-1920x1080-dark" gives 4 returns from its second
        // character and 2 apps from the digits after "-a". The next check then expects 6 + 4 + 8 +
        // 4 = 22 tracks, and 10 for "r0-a0". Only one digit is read for the returns.
        const int returns = c["case"].toString().substring (1, 2).getIntValue();
        const int apps = c["case"].toString().fromFirstOccurrenceOf ("-a", false, false).getIntValue();
        EXPECT_EQ (tracks.size(), 6 + 2 * apps + 2 * returns + 4) << c["case"].toString();
        for (const auto& t : tracks)
        {
            EXPECT_EQ (test::keysOf (t), (juce::StringArray { "strip", "control", "topY", "bottomY", "trackHeight", "sliderTopY",
                                                              "readoutBottomY", "headerGap", "footerGap" }));
            EXPECT_EQ ((int)t["bottomY"], (int)t["topY"] + (int)t["trackHeight"]);
            // The baseline records the same gaps but makes no claim about them, so the bounds of 0
            // to 4 apply to the acceptance run alone.
            if (acceptance)
            {
                EXPECT_GE ((int)t["headerGap"], 0) << c["case"].toString() << " " << t["control"].toString();
                EXPECT_LE ((int)t["headerGap"], 4) << c["case"].toString() << " " << t["control"].toString();
            }
        }
    }
}
} // namespace

TEST (ProgramDynamicLayoutSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectUnusableReportFoldersRefused (box, "--dynamic-layout-selftest", {});
}

TEST (ProgramDynamicLayoutSelfTest, measuresEveryTrackOverTwentyFourLayoutsTogglesTheMetersBitExactAndASecondRunStartsAfresh)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // Made before the run, so that its later report of changes covers everything the suite did.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("dynamic-layout");
    const juce::StringArray arguments { "--dynamic-layout-selftest", "--report-dir", folder.path() };
    const auto results = test::expectPassingSuiteRun ("dynamic-layout suite", box.run (arguments, runLimitMs),
                                                      folder.get().getChildFile ("dynamic-layout-results.json"), resultKeys);
    // Stops here if there is no usable report, because the array accesses below would dereference
    // null.
    ASSERT_TRUE (results.isObject());
    EXPECT_TRUE ((bool)results["acceptanceEvaluated"]);
    EXPECT_EQ (results["scope"].toString(), acceptanceScope);
    for (const auto& c : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (c), (juce::StringArray { "name", "passed" })) << c["name"].toString();

    expectTrackRecords (results, true);
    const auto& captures = *results["captures"].getArray();
    // The 48 captures that the baseline makes too, followed by the two meter rows; the fixed total
    // makes the indices 48 and 49 valid.
    ASSERT_EQ (captures.size(), 50);
    EXPECT_EQ (captures[48].toString(), "meter-lr-live-row.png");
    EXPECT_EQ (captures[49].toString(), "meter-mono-live-row.png");
    // Each file is decoded, so a name in the list without a readable image behind it fails.
    for (const auto& c : captures)
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.get().getChildFile (c.toString())).isValid()) << c.toString();
    // Growth needs two heights to compare, so 24 layouts give 12 checks.
    EXPECT_EQ (countEndingWith (results, ": every fader grows with available height"), 12);
    // One check for each return card: eight layouts with one return and eight with four give 40,
    // and layouts without returns add none.
    EXPECT_EQ (countEndingWith (results, ": Return card remains inside enclosure"), 8 * 1 + 8 * 4);
    EXPECT_EQ (countEndingWith (results, ": header gaps contain no phantom rows"), 24);
    EXPECT_TRUE ((bool)test::checkNamed (results, toggleCheck)["passed"]);
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // A second run removes the first run's files and runs as in a fresh folder; beside a
    // file the first run did not write it is refused.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
    const auto again = test::expectSecondRunStartsAfresh (box, arguments, folder.get(), runLimitMs);
    EXPECT_EQ (again.exitCode, 0) << again.errorText;
}

TEST (ProgramDynamicLayoutSelfTest, theBaselineOnlyMeasuresAndSaysSo)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // A folder of its own, so that captures of the acceptance run cannot be mistaken for this
    // run's.
    test::BuildReportFolder folder ("dynamic-layout-baseline");
    const auto results = test::expectPassingSuiteRun (
        "dynamic-layout suite, baseline",
        box.run ({ "--dynamic-layout-selftest", "--report-dir", folder.path(), "--layout-baseline" }, runLimitMs),
        folder.get().getChildFile ("dynamic-layout-results.json"), resultKeys);
    ASSERT_TRUE (results.isObject());
    EXPECT_FALSE ((bool)results["acceptanceEvaluated"]);
    EXPECT_EQ (results["scope"].toString(), baselineScope);
    expectTrackRecords (results, false);
    EXPECT_EQ (results["captures"].getArray()->size(), 48);
    EXPECT_FALSE (folder.get().getChildFile ("meter-lr-live-row.png").exists());
    EXPECT_FALSE (folder.get().getChildFile ("meter-mono-live-row.png").exists());
    // A void result means that the check is absent from the report, which differs from one that is
    // present and failed.
    EXPECT_TRUE (test::checkNamed (results, toggleCheck).isVoid());
    EXPECT_EQ (countEndingWith (results, ": header gaps contain no phantom rows"), 0) << "no acceptance check in the baseline";
    // Containment is still checked once for each layout, so the baseline is not a run without
    // checks.
    EXPECT_EQ (countEndingWith (results, ": all faders and readouts are contained"), 24);
}
} // namespace rvl
