#include "app/SuiteTable.h"
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <unistd.h>
#include <vector>

/*  The rules every self-test switch of the real program keeps, one case per switch under
    the test's own X server: an option it does not take ends it with 2 and one line before
    anything is written; a folder holding its own stamp and a file the stamp does not list,
    or a link where the stamp lists a folder, is refused with 2 and left as it was. None of
    these cases needs the suite's fixtures: each stops before the suite looks at them. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

constexpr int refusalLimitMs = 60000;

/** The switches that take their result file's path instead of a report folder. */
bool takesResultFile (const juce::String& suiteSwitch)
{
    return suiteSwitch == "--voice-fx-selftest" || suiteSwitch == "--installer-storage-selftest";
}

std::vector<std::string> suiteSwitches()
{
    std::vector<std::string> names;
    for (const auto& row : getSuiteTable())
        if (! row.scannerChild)
            names.emplace_back (row.switchName);
    return names;
}

void expectOneLine (const ProgramSandbox::Run& run, const juce::String& what)
{
    EXPECT_EQ (run.exitCode, 2) << what << ": " << run.errorText;
    EXPECT_FALSE (run.errorText.trim().isEmpty()) << what << ": no reason given";
    EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << what << ": one line: " << run.errorText;
}

struct SuiteRules : ::testing::TestWithParam<std::string>
{
};

TEST_P (SuiteRules, anUnknownOptionAForeignFileAndALinkedFolderAreRefusedWithTwoAndNothingWritten)
{
    RVL_REQUIRE_DISPLAY();
    const juce::String suiteSwitch (GetParam());
    ProgramSandbox box;
    const test::SentinelHome home (box);
    const auto work = box.child ("rules");
    ASSERT_TRUE (work.createDirectory());

    if (takesResultFile (suiteSwitch))
    {
        const auto result = work.getChildFile ("results.json");
        const auto typo = box.run ({ suiteSwitch, result.getFullPathName(), "--bogus-option" }, refusalLimitMs);
        expectOneLine (typo, "an unknown option");
        EXPECT_TRUE (typo.errorText.contains ("--bogus-option")) << typo.errorText;
        EXPECT_EQ (test::describeTree (work), juce::StringArray()) << "written before the refusal";
        EXPECT_EQ (home.changes(), "");
        return;
    }

    // An unknown option, a typo of a real one, and an option of another suite.
    for (const auto* option : { "--bogus-option", "--layout-basline", "--restart-cache-typo" })
    {
        const auto folder = work.getChildFile ("typo");
        ASSERT_TRUE (folder.createDirectory());
        const auto run = box.run ({ suiteSwitch, "--report-dir", folder.getFullPathName(), option }, refusalLimitMs);
        expectOneLine (run, option);
        EXPECT_TRUE (run.errorText.contains (option)) << run.errorText;
        EXPECT_EQ (test::describeTree (folder), juce::StringArray()) << option << ": written before the refusal";
        ASSERT_TRUE (folder.deleteRecursively());
    }

    // Its own stamp beside a file it does not list: a user's file stays as it is.
    const auto foreign = work.getChildFile ("foreign");
    ASSERT_TRUE (foreign.createDirectory());
    ASSERT_TRUE (foreign.getChildFile (".ravelinthorpe-selftest").replaceWithText (suiteSwitch + "\nresults/\n"));
    ASSERT_TRUE (foreign.getChildFile ("results").createDirectory());
    ASSERT_TRUE (foreign.getChildFile ("notes.txt").replaceWithText ("the user's"));
    const auto foreignBefore = test::describeTree (foreign);
    const auto withFile = box.run ({ suiteSwitch, "--report-dir", foreign.getFullPathName() }, refusalLimitMs);
    expectOneLine (withFile, "a file the stamp does not list");
    EXPECT_TRUE (withFile.errorText.contains (foreign.getFullPathName())) << withFile.errorText;
    EXPECT_EQ (test::describeTree (foreign), foreignBefore);

    // A folder of its earlier run replaced by a link: nothing is written or removed through it.
    const auto linked = work.getChildFile ("linked"), outside = work.getChildFile ("outside");
    ASSERT_TRUE (linked.createDirectory() && outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("kept.txt").replaceWithText ("elsewhere"));
    ASSERT_TRUE (linked.getChildFile (".ravelinthorpe-selftest").replaceWithText (suiteSwitch + "\npreset-fixtures/\n"));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), linked.getChildFile ("preset-fixtures").getFullPathName().toRawUTF8()), 0);
    const auto linkedBefore = test::describeTree (linked), outsideBefore = test::describeTree (outside);
    const auto withLink = box.run ({ suiteSwitch, "--report-dir", linked.getFullPathName() }, refusalLimitMs);
    expectOneLine (withLink, "a linked folder");
    EXPECT_TRUE (withLink.errorText.contains ("link")) << withLink.errorText;
    EXPECT_EQ (test::describeTree (linked), linkedBefore);
    EXPECT_EQ (test::describeTree (outside), outsideBefore);
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}

INSTANTIATE_TEST_SUITE_P (EverySwitch, SuiteRules, ::testing::ValuesIn (suiteSwitches()),
                          [] (const ::testing::TestParamInfo<std::string>& switchInfo)
                          {
                              std::string name;
                              for (const char c : switchInfo.param)
                                  if (std::isalnum ((unsigned char)c))
                                      name += c;
                              return name;
                          });

TEST (ProgramVoiceFxRules, aPictureNameBesideTheResultFileIsAUsersFileAndRefused)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("pictures");
    ASSERT_TRUE (work.createDirectory());
    const auto picture = work.getChildFile ("app-music-checkboxes.png");
    ASSERT_TRUE (picture.replaceWithText ("a text file of the user's"));
    const auto before = test::describeTree (work);
    const auto run = box.run ({ "--voice-fx-selftest", work.getChildFile ("results.json").getFullPathName() }, refusalLimitMs);
    expectOneLine (run, "a user's picture name");
    EXPECT_TRUE (run.errorText.contains (picture.getFullPathName())) << run.errorText;
    EXPECT_EQ (test::describeTree (work), before);
    EXPECT_EQ (picture.loadFileAsString(), "a text file of the user's");
}

TEST (ProgramSuiteEngines, aSoundServerBesideASuiteThatBuildsAnEngineNeverSeesItAsAClient)
{
    RVL_REQUIRE_DISPLAY();
    RVL_REQUIRE_PULSEAUDIO();
    test::PulseServer server;
    ASSERT_TRUE (server.start()) << "private PulseAudio server did not start";
    ProgramSandbox box;
    box.setEnvironment ("PULSE_SERVER", server.getServerString());
    const auto effect = test::testEffectBundle().getFullPathName();
    const auto work = box.child ("engines");
    ASSERT_TRUE (work.createDirectory());
    const struct
    {
        const char* suiteSwitch;
        bool resultFile;
    } cases[] = { { "--app-insert-selftest", false }, { "--voice-fx-selftest", true }, { "--defaults-isolation-selftest", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.suiteSwitch);
        const auto folder = work.getChildFile (juce::String (c.suiteSwitch).substring (2));
        ASSERT_TRUE (folder.createDirectory());
        const auto arguments = c.resultFile ? juce::StringArray { c.suiteSwitch, folder.getChildFile ("results.json").getFullPathName() }
                                            : juce::StringArray { c.suiteSwitch, "--report-dir", folder.getFullPathName(), "--plugin", effect };
        auto running = box.start (arguments);
        ASSERT_NE (running, nullptr);
        juce::StringArray clients;
        while (running->isRunning())
        {
            for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "clients", "short" })))
                if (line.isNotEmpty() && ! line.contains ("pactl"))
                    clients.addIfNotAlreadyThere (line);
            juce::Thread::sleep (50);
        }
        EXPECT_EQ (running->waitForExit (120000), 0) << running->errorText();
        EXPECT_EQ (clients.joinIntoString ("; "), "") << "the suite connected to the sound server";
    }
}
} // namespace
} // namespace rvl
