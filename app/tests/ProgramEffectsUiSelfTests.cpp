/*
 * Starts the real program as a child process and judges it from outside: by its exit code, the
 * JSON results file and the files left in the report folder. A refused report folder ends with 2
 * and a failed check with 1, and both are told apart from a passing run. The expected names,
 * counts and texts are exact copies of what the program writes, so a change to its suite needs the
 * same change here. In the long test the order matters: the second run reuses the first run's
 * folder, so the first run's files are examined before it starts.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

/*  "--effects-ui-selftest" of the real program on the test's own X server with a window
    manager (the suite opens the test effect's own editor windows), each run in a fresh
    report folder below the build folder, with a wall-clock limit that ends the program's
    whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// Passing and failing runs are read with this same list, so a run that stops early is still
// expected to write every section.
const juce::StringArray resultKeys { "passed", "checks", "layouts", "rvl04Instances", "scope" };
const juce::String scope = "Actual JUCE components, native editor windows and real VST3 instances; handler-level drag/drop; synthetic "
                           "app selection/new-PID reconnect and injected plugin fault; no physical audio or OBS acceptance";
// Four minutes for each run, not for each test. A run that goes past it is killed and comes back
// with the harness's stillRunning code and a listing of its threads in errorText.
constexpr int runLimitMs = 240000;

juce::var readResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("effects-ui-results.json"), resultKeys);
}

juce::File testEffect() { return test::testEffectBundle(); }

int countNamed (const juce::var& results, const juce::String& name) { return test::countChecksNamed (results, name); }

juce::StringArray namesOf (const juce::var& records, const char* key)
{
    // The records must be an array, because getArray() gives null for anything else and is
    // dereferenced at once. A record without the key adds an empty string, so positions in the
    // list still match those of the records.
    juce::StringArray names;
    for (const auto& r : *records.getArray())
        names.add (r[key].toString());
    return names;
}
} // namespace

TEST (ProgramEffectsUiSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // The plug-in path is a usable one, so the folder is the only reason left for a refusal.
    test::expectUnusableReportFoldersRefused (box, "--effects-ui-selftest", { "--plugin", testEffect().getFullPathName() });
}

TEST (ProgramEffectsUiSelfTest, passesUnderAWindowManagerWithEveryOwnerAndASecondRunFailsAtTheOwnersProject)
{
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    // Declared before the sandbox and the report folder, so it is destroyed after them and the
    // display outlives every program started here.
    test::PrivateDesktop desktop;
    // Missing tools skip the test, while a desktop that has its tools and does not start fails it.
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";

    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("effects-ui");
    // Both runs below use these arguments. The shared report folder is what makes the second run
    // meet the first one's project file.
    const juce::StringArray arguments { "--effects-ui-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName() };
    const auto results = test::expectPassingSuiteRun ("effects-ui suite", box.run (arguments, runLimitMs),
                                                      folder.get().getChildFile ("effects-ui-results.json"), resultKeys);
    ASSERT_TRUE (results.isObject());
    EXPECT_EQ (results["scope"].toString(), scope);

    // Every check record is a name and a verdict only.
    const auto& checks = *results["checks"].getArray();
    // The total is pinned because a check that is no longer reached leaves no failed record
    // behind; only the count shows it.
    EXPECT_EQ (checks.size(), 253);
    for (const auto& c : checks)
        EXPECT_EQ (test::keysOf (c), (juce::StringArray { "name", "passed" })) << c["name"].toString();
    EXPECT_EQ (countNamed (results, "Screenshot owner displays only its bound real block IDs"), 24);
    EXPECT_EQ (countNamed (results, "Vocal tab restores populated blocks"), 4);
    EXPECT_EQ (countNamed (results, "Project reload restores each present Return owner"), 4);
    EXPECT_EQ (countNamed (results, "Worker barrier commits synthetic owner and two value-only placeholders"), 3);
    EXPECT_EQ (countNamed (results, "Synthetic owner snapshot available after worker joins"), 9);

    // 24 owner screenshots between the three of phases B and D and the Built-in one.
    const auto& layouts = *results["layouts"].getArray();
    // Fatal on a mismatch because fixed positions follow: 0 to 2 are the app states, 3 to 26 the
    // 24 owner layouts and 27 the Built-in one, 28 in all.
    ASSERT_EQ (layouts.size(), 28);
    EXPECT_EQ (test::keysOf (layouts[0]), (juce::StringArray { "case", "effects", "rack", "mixer", "faderTrack", "sidebarWidth" }));
    const auto cases = namesOf (results["layouts"], "case");
    EXPECT_EQ (cases[0], "empty-app-1280x800-light");
    EXPECT_EQ (cases[1], "missing-app-1280x800-light");
    EXPECT_EQ (cases[2], "faulted-app-1280x800-light");
    EXPECT_EQ (cases[3], "owners-1100x740-light-0");
    EXPECT_EQ (cases[26], "owners-1920x1080-dark-3");
    EXPECT_EQ (cases[27], "builtin-1280x800-dark");
    for (const auto& name : cases)
    {
        // A layout's case name is also the name of its picture, so a record without a readable PNG
        // fails here.
        const auto image = juce::ImageFileFormat::loadFrom (folder.get().getChildFile (name + ".png"));
        EXPECT_TRUE (image.isValid()) << name;
        if (name.startsWith ("owners-"))
        {
            // The size is taken from the name: "owners-1920x1080-dark-3" gives "1920x1080", which
            // the picture must match to the pixel.
            EXPECT_EQ (juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()),
                       name.fromFirstOccurrenceOf ("owners-", false, false).upToFirstOccurrenceOf ("-", false, false));
        }
    }

    // The six refusals and the one accepted action of the rebind race, each with its tokens.
    const juce::StringArray actions { "visible-stale-bypass", "visible-stale-move", "visible-stale-menu-retry", "hidden-stale-remove",
                                      "hidden-stale-file-load", "hidden-stale-library-add", "current-ui-bypass" };
    EXPECT_EQ (namesOf (results["rvl04Instances"], "action"), actions);
    for (const auto& e : *results["rvl04Instances"].getArray())
    {
        EXPECT_EQ (test::keysOf (e), (juce::StringArray { "action", "owner", "expected", "occupied", "recipient", "expectedBinding",
                                                          "expectedRevision", "beforeBinding", "afterBinding", "beforeRevision", "afterRevision" }));
        EXPECT_EQ (e["owner"].toString(), "AppInsert[2]");
        const bool accepted = e["action"].toString() == "current-ui-bypass";
        // A refused action reached nobody and records 0; the accepted one must have reached
        // exactly the instance it expected. The casts are 64-bit so that a large number is not
        // cut.
        EXPECT_EQ ((juce::int64)e["recipient"], accepted ? (juce::int64)e["expected"] : 0) << e["action"].toString();
        EXPECT_EQ ((juce::int64)e["beforeRevision"], (juce::int64)e["afterRevision"]) << "a refusal or a bypass leaves the revision";
        EXPECT_EQ ((juce::int64)e["beforeBinding"], (juce::int64)e["afterBinding"]);
        if (! accepted)
        {
            EXPECT_NE ((juce::int64)e["expectedBinding"], (juce::int64)e["beforeBinding"]) << "the token was an earlier owner's";
        }
    }
    EXPECT_TRUE (folder.get().getChildFile ("edge-chain.xml").existsAsFile());
    EXPECT_FALSE (folder.get().getChildFile ("missing-effect.vst3").exists());
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // The second run finds its own "owners.rvlp" and does not replace it unasked.
    const auto owners = folder.get().getChildFile ("owners.rvlp").loadFileAsString();
    // Without this, a missing file would read as empty text both times and the comparison at the
    // end would pass.
    ASSERT_TRUE (owners.isNotEmpty());
    const auto again = box.run (arguments, runLimitMs);
    test::reportWallTimeAndSettleTicks ("effects-ui suite, second run", again);
    // 1 and not 2: the folder itself is accepted as the suite's own, and the run fails later, at a
    // check.
    EXPECT_EQ (again.exitCode, 1) << again.errorText;
    const auto second = readResults (folder.get());
    ASSERT_TRUE (second.isObject());
    EXPECT_FALSE ((bool)second["passed"]);
    const auto& secondChecks = *second["checks"].getArray();
    // A failed requirement leaves two records, the check itself and then an "Exception: " record
    // with the same text, so the last two entries are examined.
    ASSERT_GE (secondChecks.size(), 2);
    EXPECT_EQ (secondChecks[secondChecks.size() - 2]["name"].toString(), "Project saves Vocal, App and all four Return states");
    EXPECT_FALSE ((bool)secondChecks[secondChecks.size() - 2]["passed"]);
    EXPECT_EQ (secondChecks.getLast()["name"].toString(), "Exception: Project saves Vocal, App and all four Return states");
    EXPECT_EQ (folder.get().getChildFile ("owners.rvlp").loadFileAsString(), owners);
}

TEST (ProgramEffectsUiSelfTest, withoutAPluginTheRunEndsAtTheFixtureDiscoveryWithOne)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("effects-ui-no-plugin");
    const auto run = box.run ({ "--effects-ui-selftest", "--report-dir", folder.path() }, runLimitMs);
    test::reportWallTimeAndSettleTicks ("effects-ui suite without a plug-in", run);
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    const auto results = readResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    const juce::StringArray expected { "Isolated UI starts stopped/muted without a physical stream",
                                       "Initial Vocal Built-in view exposes exactly six rotary controls", "Real local VST3 fixture discovered",
                                       "Exception: Real local VST3 fixture discovered" };
    // The whole list is compared, which also shows that nothing ran after the failed discovery.
    EXPECT_EQ (namesOf (results["checks"], "name"), expected);
    const auto& checks = *results["checks"].getArray();
    // Only the first two records pass; the discovery at index 2 and its exception record at index
    // 3 do not.
    for (int i = 0; i < checks.size(); ++i)
        EXPECT_EQ ((bool)checks[i]["passed"], i < 2) << checks[i]["name"].toString();
    // The sections are present but empty, even in a run that ended before its first layout.
    EXPECT_EQ (results["layouts"].getArray()->size(), 0);
    EXPECT_EQ (results["rvl04Instances"].getArray()->size(), 0);
}
} // namespace rvl
