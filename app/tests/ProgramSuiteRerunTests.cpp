#include "app/SuiteTable.h"
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "platform/ChildProcess.h"
#include "platform/NoFollowFiles.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JackClientWatch.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

/*  Every self-test switch of the real program run twice into one fresh folder, one case per
    switch so that ctest spreads them, each on its own X server with a window manager. The
    second run does what the suite's rerun rule says: it runs again as fresh (and leaves none
    of the first run's files that it did not write again), or it fails, stops or is refused
    with its own code. The first run has no XDG_RUNTIME_DIR, and neither run leaves a link. Beside every run a JACK client of ours would be seen knocking, and the
    user's folders stay as they were; every result file ends at its last bracket. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

constexpr int runLimitMs = 300000;
constexpr const char* unprivilegedId = "65534";

juce::String effect() { return test::testEffectBundle().getFullPathName(); }
juce::String clear() { return test::fixtureBundle ("Clear").getFullPathName(); }
juce::String effectB()
{
    return test::testEffectBundle().getParentDirectory().getSiblingFile ("apart/VST3/Ravelinthorpe Test Effect B.vst3").getFullPathName();
}

/** A plug-in set naming the test effect, outside the report folder. */
juce::String pluginSet (const ProgramSandbox& box)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("path", effect());
    const auto file = box.child ("work/plugin-set.json");
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (juce::Array<juce::var> { juce::var (item) }), false, false, nullptr));
    return file.getFullPathName();
}

/** A saved project holding the test effect, written by the build's fixture tool. */
juce::String profileProject (const ProgramSandbox& box)
{
    const auto project = box.child ("work/profile.rvlp");
    project.getParentDirectory().createDirectory();
    juce::ChildProcess tool;
    EXPECT_TRUE (tool.start (juce::StringArray { RVL_FIXTURE_PROJECT_TOOL, "--plugin", effect(), "--exclusive", project.getFullPathName() },
                             juce::ChildProcess::wantStdErr));
    const auto text = tool.readAllProcessOutput();
    EXPECT_TRUE (tool.waitForProcessToFinish (60000) && tool.getExitCode() == 0) << text;
    return project.getFullPathName();
}

enum class Rerun
{
    fresh, // the first run's files go and it runs again as the first did
    kept, // the suite finds the first run's files and ends with its own code and verdict
    resultStays, // it runs into the first run's files and cannot replace its result file
    untouched // ended before it wrote anything: the folder stays exactly as it was
};

struct Case
{
    const char* suiteSwitch;
    juce::StringArray (*further) (const ProgramSandbox&);
    int firstCode, secondCode;
    Rerun rerun;
    bool takesResultFile = false;
    /** Its window lists the sound server's virtual cables (the session suite's recorder and
        call checks, the presentation suite's drawn session page), so the client library may
        leave its empty "pulse" folder in the runtime folder. */
    bool asksSoundServer = false;
    /** The suite's failed-check code for a run that misses its own time budgets, as an
        instrumented build may where a pass is expected; -1 where it judges none. */
    int budgetMissCode = -1;
};

// Instrumented code misses the time budgets of the suites with a budget-miss code, which their
// own program tests judge on the Release build only; there such a run may end with that code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool budgetsJudged = false;
#else
constexpr bool budgetsJudged = true;
#endif

int expectedCode (const Case& c, int code, int actual)
{
    return ! budgetsJudged && c.budgetMissCode > 0 && code == 0 && actual == c.budgetMissCode ? actual : code;
}

/** The case as ctest lists it: its switch. */
void PrintTo (const Case& c, std::ostream* out) { *out << c.suiteSwitch; }

juce::StringArray none (const ProgramSandbox&) { return {}; }
juce::StringArray withEffect (const ProgramSandbox&) { return { "--plugin", effect() }; }
juce::StringArray withEffectAndCache (const ProgramSandbox&)
{
    return { "--plugin", effect(), "--library-cache", test::testEffectBundle().getSiblingFile ("RvlTestEffect-library-cache.xml").getFullPathName() };
}

// The codes are the suites' own: a Part that says what a second run finds keeps its check
// and code; the Checkpoint 6 journey fails its chosen-scan allowance on every run.
const Case cases[] = {
    { "--legacy-input-selftest", none, 0, 2, Rerun::resultStays },
    { "--scanner-benchmark", [] (const ProgramSandbox& b)
      {
          return juce::StringArray { "--plugin-set", pluginSet (b) };
      },
      0, 3, Rerun::resultStays },
    { "--scanner-reliability-selftest", [] (const ProgramSandbox& b)
      {
          return juce::StringArray { "--plugin-set", pluginSet (b) };
      },
      0, 1, Rerun::kept },
    { "--realtime-selftest", withEffect, 0, 6, Rerun::kept },
    { "--startup-selftest", none, 0, 0, Rerun::fresh },
    { "--checkpoint7-selftest", [] (const ProgramSandbox&)
      {
          return juce::StringArray { "--clear", clear(), "--fixture", effect() };
      },
      0, 0, Rerun::fresh },
    { "--c6-extension-selftest", [] (const ProgramSandbox&)
      {
          return juce::StringArray { "--clear", clear(), "--fixture", effect(), "--vst2", effectB() };
      },
      0, 0, Rerun::fresh },
    { "--checkpoint6-selftest", [] (const ProgramSandbox&)
      {
          return juce::StringArray { "--plugin", clear() };
      },
      1, 1, Rerun::fresh },
    { "--app-insert-selftest", withEffect, 0, 1, Rerun::kept },
    { "--dynamic-layout-selftest", none, 0, 0, Rerun::fresh },
    { "--send-layout-selftest", withEffect, 0, 6, Rerun::kept },
    { "--effects-ui-selftest", withEffect, 0, 1, Rerun::kept },
    { "--mixer-window-selftest", none, 0, 0, Rerun::fresh },
    { "--update-selftest", none, 0, 0, Rerun::fresh },
    { "--plugin-load-selftest", none, 0, 1, Rerun::kept },
    { "--plugin-load-profile", [] (const ProgramSandbox& b)
      {
          return juce::StringArray { "--vendor-project", profileProject (b), "--preload", "--render", "--editor", "--warm-modules" };
      },
      0, 0, Rerun::fresh },
    { "--presentation-selftest", none, 0, 0, Rerun::fresh, false, true },
    { "--ui-bench", none, 0, 0, Rerun::fresh },
    { "--session-selftest", none, 0, 0, Rerun::fresh, false, true },
    { "--monitor-lane-selftest", none, 0, 0, Rerun::fresh },
    { "--voice-eq-selftest", none, 0, 1, Rerun::kept, false, false, 1 },
    { "--voice-fx-selftest", none, 0, 2, Rerun::untouched, true },
    { "--installer-storage-selftest", none, 0, 2, Rerun::untouched, true },
    { "--vst-editor-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--vst-fault-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--plugin-profile-selftest", withEffect, 0, 0, Rerun::fresh, false, false, 6 },
    { "--legacy-conversion-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--inline-voice-selftest", withEffectAndCache, 0, 0, Rerun::fresh },
    { "--vocal-knobs-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--defaults-isolation-selftest", withEffect, 0, 1, Rerun::kept },
    { "--preset-integration-selftest", [] (const ProgramSandbox& b)
      {
          auto further = withEffectAndCache (b);
          further.add ("--ui-journeys");
          return further;
      },
      0, 0, Rerun::fresh },
    { "--live-voice-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--exclusive-voice-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--preset-data-selftest", none, 0, 1, Rerun::kept },
    { "--vst3-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--quality-selftest", withEffectAndCache, 0, 0, Rerun::fresh },
    { "--plugin-library-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--stage5-selftest", withEffect, 0, 0, Rerun::fresh },
    { "--stage5-plugincheck", [] (const ProgramSandbox&)
      {
          return juce::StringArray { "--plugin", test::fixtureBundle ("RvlGain").getFullPathName() };
      },
      0, 0, Rerun::fresh },
    { "--stage4-selftest", withEffect, 0, 0, Rerun::fresh },
};

/** The JSON files at the top of the report folder, and the result file of a suite that takes one. */
juce::Array<juce::File> resultFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::no);
}

/** Each result file ends at its last closing bracket, with no line end after it. */
void expectNoLineEndAfterTheLastBracket (const juce::File& folder, const char* when)
{
    const auto files = resultFiles (folder);
    EXPECT_FALSE (files.isEmpty()) << when << ": no result file";
    for (const auto& f : files)
    {
        const auto text = f.loadFileAsString();
        EXPECT_TRUE (text.endsWithChar ('}') || text.endsWithChar (']'))
            << when << ": " << f.getFileName() << " ends with " << juce::String::toHexString (text.getLastCharacters (4).toRawUTF8(), 4);
    }
}

/** Every file below the folder dated 2001; their count. */
int ageFiles (const juce::File& folder)
{
    int aged = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        aged += f.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)) ? 1 : 0;
    return aged;
}

juce::StringArray agedFilesLeft (const juce::File& folder)
{
    juce::StringArray left;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        if (f.getLastModificationTime().getYear() < 2002)
            left.add (f.getRelativePathFrom (folder));
    return left;
}

/** A failed run ends with one line that names the suite (a window's own warning may come before it). */
void expectAReasonOnFailure (const ProgramSandbox::Run& run, const char* suiteSwitch, const char* when)
{
    if (run.exitCode == 0)
        return;
    const auto lines = juce::StringArray::fromLines (run.errorText.trim());
    EXPECT_TRUE (lines[lines.size() - 1].startsWith (suiteSwitch)) << when << ": ended with " << run.exitCode
                                                                   << " and its last line does not say why: " << run.errorText;
    int naming = 0;
    for (const auto& line : lines)
        naming += line.startsWith (suiteSwitch) ? 1 : 0;
    EXPECT_EQ (naming, 1) << when << ": more than one ending line: " << run.errorText;
}

/** Links and special files below the folder: the suite's gate refuses a folder that holds one. */
juce::StringArray linksBelow (const juce::File& folder)
{
    juce::StringArray links;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        if (const auto status = platform::statNoFollow (f); status.isSymlink || ! (status.isRegular || status.isDirectory))
            links.add (f.getRelativePathFrom (folder));
    return links;
}

/** What the runs left in the runtime folder. */
juce::StringArray runtimeLeftovers (const ProgramSandbox& box, bool asksSoundServer)
{
    const auto pulse = box.runtimeFolder().getChildFile ("pulse");
    const bool emptyPulse = pulse.isDirectory() && pulse.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty();
    juce::StringArray left;
    for (const auto& f : box.runtimeFolder().findChildFiles (juce::File::findFilesAndDirectories, true))
        if (! (asksSoundServer && emptyPulse && f == pulse))
            left.add (f.getRelativePathFrom (box.runtimeFolder()));
    return left;
}

struct SuiteReruns : ::testing::TestWithParam<Case>
{
};

TEST_P (SuiteReruns, aSecondRunIntoItsOwnFolderDoesWhatItsRuleSaysAndNoRunReachesJackOrTheUsersFolders)
{
    const auto& c = GetParam();
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";

    const bool asOtherUser = c.takesResultFile && juce::String (c.suiteSwitch) == "--installer-storage-selftest" && ::geteuid() == 0;
    if (asOtherUser && ! juce::File ("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "run as root without setpriv: its write-denial checks would deny nothing";
    test::JackClientWatch jack;
    ASSERT_TRUE (jack.start ({ juce::String (unprivilegedId).getIntValue() }));

    ProgramSandbox box;
    const test::SentinelHome home (box);
    ASSERT_TRUE (box.runtimeFolder().createDirectory());
    test::BuildReportFolder reports (juce::String (c.suiteSwitch).substring (2));
    auto arguments = juce::StringArray { c.suiteSwitch };
    const auto folder = reports.get();
    if (c.takesResultFile)
        arguments.add (folder.getChildFile ("results.json").getFullPathName());
    else
        arguments.addArray ({ "--report-dir", reports.path() });
    const auto further = c.further (box);
    arguments.addArray (further);

    juce::StringArray wrapper;
    if (asOtherUser)
    {
        const auto id = (uid_t)juce::String (unprivilegedId).getIntValue();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
        EXPECT_EQ (::chown (box.runtimeFolder().getFullPathName().toRawUTF8(), id, (gid_t)id), 0);
        wrapper = { "/usr/bin/setpriv", "--reuid", unprivilegedId, "--regid", unprivilegedId, "--clear-groups" };
    }
    const auto run = [&]
    {
        return wrapper.isEmpty() ? box.run (arguments, runLimitMs) : test::runThroughWrapper (box, wrapper, arguments, runLimitMs);
    };

    // The first run as from a shell without a login session: libraries that find no runtime
    // folder fall back on the config and temporary folders, which the suite puts in its own.
    box.setRuntimeFolderGiven (false); // the other user's wrapper gives its own environment
    const auto first = run();
    box.setRuntimeFolderGiven (true);
    std::printf ("%s first run: %.0f ms, exit %d\n", c.suiteSwitch, first.elapsedMs, first.exitCode);
    EXPECT_EQ (linksBelow (folder).joinIntoString (", "), "") << "the first run left a link its next run refuses";
    // Its runtime folder was then "ravelinthorpe-UID" in the temporary folder: it may have
    // made it, as any start does, and leaves nothing in it.
    if (const auto fallback = box.temporaryFolder().getChildFile ("ravelinthorpe-" + juce::String ((int)::geteuid())); fallback.isDirectory())
    {
        EXPECT_EQ (test::describeTree (fallback).joinIntoString (", "), "") << "the first run left something in its runtime folder";
        EXPECT_TRUE (platform::removeTreeNoFollow (fallback));
    }
    ASSERT_EQ (first.exitCode, expectedCode (c, c.firstCode, first.exitCode)) << first.errorText;
    expectAReasonOnFailure (first, c.suiteSwitch, "first run");
    expectNoLineEndAfterTheLastBracket (folder, "first run");

    ASSERT_GT (ageFiles (folder), 0) << "the first run left no file";
    const auto before = test::describeTree (folder);

    // Mistyped runs between the two: each is refused on one line with 2 and leaves the first
    // run's files as they are.
    struct Mistyped
    {
        const char* name;
        juce::StringArray arguments;
    };
    auto unknown = arguments, another = arguments;
    unknown.add ("--no-such-option");
    another.add (juce::String (c.suiteSwitch) == "--session-selftest" ? "--ui-journeys" : "--call-silence");
    std::vector<Mistyped> mistyped { { "an unknown option", unknown }, { "another suite's option", another } };
    if (! c.takesResultFile && ! resultFiles (folder).isEmpty())
    {
        auto noFolder = juce::StringArray { c.suiteSwitch, "--report-dir" };
        noFolder.addArray (further);
        auto fileAsFolder = juce::StringArray { c.suiteSwitch, "--report-dir", resultFiles (folder)[0].getFullPathName() };
        fileAsFolder.addArray (further);
        mistyped.push_back ({ "\"--report-dir\" without its folder", noFolder });
        mistyped.push_back ({ "a file as the report folder", fileAsFolder });
    }
    for (const auto& m : mistyped)
    {
        const auto refused = wrapper.isEmpty() ? box.run (m.arguments, runLimitMs) : test::runThroughWrapper (box, wrapper, m.arguments, runLimitMs);
        EXPECT_EQ (refused.exitCode, 2) << m.name << ": " << refused.errorText;
        EXPECT_EQ (refused.errorText.trimEnd().indexOfChar ('\n'), -1) << m.name << ": one line: " << refused.errorText;
        EXPECT_EQ (test::describeTree (folder).joinIntoString ("\n"), before.joinIntoString ("\n")) << m.name << ": the refused run changed the folder";
    }
    const auto second = run();
    std::printf ("%s second run: %.0f ms, exit %d\n", c.suiteSwitch, second.elapsedMs, second.exitCode);
    EXPECT_EQ (second.exitCode, expectedCode (c, c.secondCode, second.exitCode)) << second.errorText;
    expectAReasonOnFailure (second, c.suiteSwitch, "second run");
    EXPECT_EQ (linksBelow (folder).joinIntoString (", "), "") << "the second run left a link";
    switch (c.rerun)
    {
        case Rerun::fresh:
            EXPECT_EQ (agedFilesLeft (folder).joinIntoString (", "), "") << "files of the first run stand beside the second's";
            expectNoLineEndAfterTheLastBracket (folder, "second run");
            break;
        case Rerun::kept:
        {
            // The suite wrote its verdict on this run, not the first run's.
            const auto left = agedFilesLeft (folder);
            for (const auto& f : resultFiles (folder))
                EXPECT_FALSE (left.contains (f.getFileName())) << f.getFileName() << " is still the first run's";
            expectNoLineEndAfterTheLastBracket (folder, "second run");
            break;
        }
        case Rerun::resultStays:
            for (const auto& f : resultFiles (folder))
                EXPECT_TRUE (agedFilesLeft (folder).contains (f.getFileName())) << f.getFileName() << " was replaced";
            EXPECT_EQ (second.errorText.trimEnd().indexOfChar ('\n'), -1) << "one line: " << second.errorText;
            break;
        case Rerun::untouched:
            EXPECT_EQ (test::describeTree (folder).joinIntoString ("\n"), before.joinIntoString ("\n")) << "the refused second run changed the folder";
            EXPECT_EQ (second.errorText.trimEnd().indexOfChar ('\n'), -1) << "one line: " << second.errorText;
            break;
    }

    EXPECT_EQ (jack.knocks(), 0) << "a run opened a JACK client";
    EXPECT_EQ (home.changes(), "") << "a run wrote outside its report folder";
    EXPECT_EQ (runtimeLeftovers (box, c.asksSoundServer).joinIntoString (", "), "") << "a run left something in the runtime folder";
    EXPECT_EQ (test::scannerChildrenLeft (box).joinIntoString (", "), "");
}

INSTANTIATE_TEST_SUITE_P (EverySwitch, SuiteReruns, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& caseInfo)
                          {
                              std::string name;
                              for (const char ch : std::string (caseInfo.param.suiteSwitch))
                                  if (std::isalnum ((unsigned char)ch))
                                      name += ch;
                              return name;
                          });

TEST (SuiteRerunTable, namesEverySuiteSwitchOfTheProgramOnce)
{
    juce::StringArray table, inCases;
    for (const auto& row : getSuiteTable())
        if (! row.scannerChild)
            table.add (row.switchName);
    for (const auto& c : cases)
        inCases.add (c.suiteSwitch);
    table.sort (false);
    inCases.sort (false);
    EXPECT_EQ (inCases.joinIntoString (" "), table.joinIntoString (" "));
}

TEST (JackClientWatch, seesAJackClientThatLooksForItsServer)
{
    if (! juce::File ("/usr/bin/jack_lsp").existsAsFile())
        GTEST_SKIP() << "jack_lsp is not installed";
    test::JackClientWatch jack;
    ASSERT_TRUE (jack.start());
    platform::ChildProcess lsp;
    ASSERT_TRUE (lsp.launch ({ "/usr/bin/env", "JACK_NO_START_SERVER=1", "/usr/bin/jack_lsp" }));
    for (int i = 0; i < 600 && lsp.isRunning(); ++i)
        juce::Thread::sleep (50);
    EXPECT_FALSE (lsp.isRunning());
    EXPECT_GE (jack.knocks(), 1) << "the client library did not reach the watch's socket";
}
} // namespace
} // namespace rvl
