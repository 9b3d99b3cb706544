/*
 * Starts the program's startup suite in processes of its own and judges each by its exit code, its
 * error text, its one-line result file and the other files in the report folder. The central test
 * chains two processes: the profile saved by a full run is handed to a restart-only run, and must
 * still hold the same text afterwards. The remaining tests cover refusals, namely folders that
 * cannot be used, a path one byte too long and profiles the restart may not or cannot read.
 * Results pass through readStartupResults, which checks the raw text before the parsed values are
 * used.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <climits>
#include <cstdio>

/*  "--startup-selftest" of the real program under the test's own X server: a full run into
    one fresh folder below the build folder, then the restart-only run in a second process
    from the first run's profile, into a folder beside it. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "checks", "error", "physicalAudio", "windowsDevicesOpened", "processId", "restartOnly", "scope" };
// Compared as a whole with the "scope" field, so any change to the program's wording has to be
// made here as well.
const juce::String startupScope = "Production MainComponent startup/project/UI and AudioConfigurationService with injected offline "
                                  "device host; not physical driver acceptance.";
constexpr int runLimitMs = 120000;

/** The result file after its form checks: one line with no line end, then the keys. */
juce::var readStartupResults (const juce::File& folder)
{
    const auto file = folder.getChildFile ("startup-results.json");
    // A file that cannot be read gives an empty text. That fails the check for the closing brace
    // but passes the one for line ends, so the first is the one that notices a missing file.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.endsWithChar ('}')) << "a line end after the last brace";
    EXPECT_EQ (text.indexOfAnyOf ("\r\n"), -1) << "one line";
    return test::readSuiteResults (file, resultKeys);
}

/** What every startup result holds whatever its run: the fixed false flags and the scope. */
void expectFixedFields (const juce::var& results, bool restartOnly)
{
    EXPECT_TRUE (results["physicalAudio"].isBool() && ! (bool)results["physicalAudio"]);
    EXPECT_TRUE (results["windowsDevicesOpened"].isBool() && ! (bool)results["windowsDevicesOpened"]);
    EXPECT_TRUE (results["restartOnly"].isBool());
    EXPECT_EQ ((bool)results["restartOnly"], restartOnly);
    EXPECT_GT ((int)results["processId"], 0);
    EXPECT_EQ (results["scope"].toString(), startupScope);
}

// Blank lines are dropped, so the line end after the last entry does not count as another line:
// three entries, each with its line end, give 3. A missing file gives 0.
int progressLineCount (const juce::File& folder)
{
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("progress.jsonl").loadFileAsString());
    lines.removeEmptyStrings();
    return lines.size();
}
} // namespace

TEST (ProgramStartupSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectUnusableReportFoldersRefused (box, "--startup-selftest");
}

// Tests both sides of the limit, since a refusal alone would also come from a limit set too low.
// The folder one byte over must be refused, and the one exactly at it must carry a complete
// passing run.
TEST (ProgramStartupSelfTest, aReportFolderTooLongForItsOwnFilesEndsWithTwoAndTheLongestThatFitsRuns)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // A folder whose path is exactly `length` bytes, made of components of at most 200.
    const auto deepFolder = [&box] (const juce::String& name, int length)
    {
        auto folder = box.child (name);
        // Each step adds a separator and a name, so a name of left - 1 uses up the rest exactly.
        // Beyond 201 it takes 150, not 200, so that the remainder never shrinks to a lone
        // separator with an empty name: 202 leaves 51, and 400 goes to 249, then 98, then 0. The
        // length asked for must exceed the starting path by at least two.
        for (int left = length - folder.getFullPathName().length(); left > 0; left = length - folder.getFullPathName().length())
            folder = folder.getChildFile (juce::String::repeatedString ("d", left > 201 ? 150 : left - 1));
        EXPECT_TRUE (folder.createDirectory().wasOk());
        return folder;
    };
    // The suite's longest own path below the folder is 46 bytes (a temporary sibling of
    // "corrupt-project-settings.xml"), and a path holds at most PATH_MAX - 1.
    const auto longest = PATH_MAX - 1 - 46 - 1;

    const auto refused = deepFolder ("refused", longest + 1);
    // The boundary is only tested if the folder has exactly this length, so a miss by the helper
    // stops the test here. length() counts characters, which equal bytes as long as the path is
    // plain ASCII.
    ASSERT_EQ (refused.getFullPathName().length(), longest + 1);
    const auto run = box.run ({ "--startup-selftest", "--report-dir", refused.getFullPathName() }, runLimitMs);
    EXPECT_EQ (run.exitCode, 2) << run.errorText;
    EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.errorText;
    EXPECT_TRUE (run.errorText.contains (refused.getFullPathName() + " is too long")) << run.errorText;
    EXPECT_EQ (refused.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "not even the stamp";

    const auto fits = deepFolder ("fits", longest);
    ASSERT_EQ (fits.getFullPathName().length(), longest);
    const auto full = box.run ({ "--startup-selftest", "--report-dir", fits.getFullPathName() }, runLimitMs);
    const auto results = readStartupResults (fits);
    ASSERT_TRUE (results.isObject()) << "no results file: " << full.errorText;
    EXPECT_EQ (full.exitCode, 0) << test::failedChecks (results) << full.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
}

TEST (ProgramStartupSelfTest, aFullRunPassesAndItsProfileStartsAFreshProcessBesideIt)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder first ("startup");
    const auto run = box.run ({ "--startup-selftest", "--report-dir", first.path() }, runLimitMs);
    std::printf ("startup suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readStartupResults (first.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (results["error"].toString(), "");
    expectFixedFields (results, false);
    // This has to be read before the later runs into the same folder, because the progress file
    // keeps its old lines and the counts would no longer agree.
    EXPECT_EQ (progressLineCount (first.get()), results["checks"].getArray()->size()) << "one progress line per check";
    for (const auto* picture : { "audio-settings.png", "audio-settings-advanced.png", "mixer.png", "startup-failure.png" })
    {
        const auto file = first.get().getChildFile (picture);
        EXPECT_GT (file.getSize(), 0) << picture;
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << picture;
    }
    for (const auto* name : { "Fresh-process restart reads only the owned test profile", "Unexpected nonstandard exception" })
        EXPECT_TRUE (test::checkNamed (results, name).isVoid()) << name << " belongs to other runs";
    EXPECT_FALSE (test::checkNamed (results, "Legacy/design-preview main layout also has no Start or Check Mic button").isVoid())
        << "the run reached its last phase";

    // The second process starts from the first run's saved profile and never writes it.
    const auto profile = first.get().getChildFile ("first/settings.xml");
    // Taken before the restart so that the text can be compared once the second process has ended.
    const auto profileText = profile.loadFileAsString();
    const test::BuildReportFolder second ("startup-restart");
    // The restart only accepts a profile below the parent of its own report folder, as the last
    // test shows. If the two folders had different parents, the run would fail because of the
    // set-up.
    ASSERT_EQ (second.get().getParentDirectory(), first.get().getParentDirectory());
    const auto restart = box.run ({ "--startup-selftest", "--restart-only", "--report-dir", second.path(), "--profile", profile.getFullPathName() },
                                  runLimitMs);
    std::printf ("startup restart-only wall time: %.0f ms\n", restart.elapsedMs);
    const auto restarted = readStartupResults (second.get());
    ASSERT_TRUE (restarted.isObject()) << "no results file: " << restart.errorText;
    EXPECT_EQ (restart.exitCode, 0) << test::failedChecks (restarted) << restart.errorText;
    EXPECT_TRUE (test::everyCheckPassed (restarted)) << test::failedChecks (restarted);
    EXPECT_EQ (restarted["error"].toString(), "");
    expectFixedFields (restarted, true);
    EXPECT_EQ (restarted["checks"].getArray()->size(), 5);
    EXPECT_EQ (profile.loadFileAsString(), profileText) << "the first run's profile is only read";
    // Two different process ids, each written by the program itself, show that the profile was
    // read by a new process.
    EXPECT_NE ((int)restarted["processId"], (int)results["processId"]);
    EXPECT_EQ (home.changes(), "") << "the runs reached the user's own folders";

    // A second run removes the first run's files but its progress file, which keeps the
    // first run's lines in front, and runs as in a fresh folder.
    const juce::StringArray arguments { "--startup-selftest", "--report-dir", first.path() };
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, first.get(), runLimitMs);
    const auto again = test::expectSecondRunStartsAfresh (box, arguments, first.get(), runLimitMs);
    EXPECT_EQ (again.exitCode, 0) << again.errorText;
}

// Each case has a single thing wrong with its profile, and both must end the same way: exit code 1
// and one recorded check, which failed.
TEST (ProgramStartupSelfTest, aRestartFromAProfileOutsideTheReportFoldersParentFailsItsFirstCheck)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto outside = box.child ("elsewhere/settings.xml");
    ASSERT_TRUE (outside.getParentDirectory().createDirectory());
    // The file exists and holds a settings element, so its location is what sets this case apart
    // from a missing profile.
    ASSERT_TRUE (outside.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?><Ravelinthorpe schema="2" microphone="Mic B" headphones="Phones B"/>)"));
    struct Case
    {
        const char* name;
        juce::String profile;
    };
    test::BuildReportFolder beside ("startup-beside");
    // This path lies in the accepted parent folder, so the missing file is the only thing wrong
    // with it. The folder above serves just to find that parent.
    const auto missing = beside.get().getParentDirectory().getChildFile ("no-such-profile.xml");
    const Case cases[] = { { "outside the parent folder", outside.getFullPathName() }, { "no such file", missing.getFullPathName() } };
    for (const auto& c : cases)
    {
        // A folder for each case, so the second cannot read the result file of the first.
        test::BuildReportFolder folder ("startup-foreign-profile");
        const auto run = box.run ({ "--startup-selftest", "--restart-only", "--report-dir", folder.path(), "--profile", c.profile }, runLimitMs);
        EXPECT_EQ (run.exitCode, 1) << c.name << ": " << run.errorText;
        const auto results = readStartupResults (folder.get());
        ASSERT_TRUE (results.isObject()) << c.name;
        EXPECT_FALSE ((bool)results["passed"]) << c.name;
        // The error field carries the name of the check that ended the run. Unlike the stage 5
        // suite, which goes on after a failure, this one records nothing further.
        EXPECT_EQ (results["error"].toString(), "Fresh-process restart reads only the owned test profile") << c.name;
        expectFixedFields (results, true);
        ASSERT_EQ (results["checks"].getArray()->size(), 1) << c.name;
        EXPECT_FALSE ((bool)(*results["checks"].getArray())[0]["passed"]) << c.name;
    }
}
} // namespace rvl
