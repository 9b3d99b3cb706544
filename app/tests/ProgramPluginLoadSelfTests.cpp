#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

/*  "--plugin-load-selftest" of the real program, each run in a fresh report folder under
    the test's own X server. This build holds a module whose load killed a run off until the
    user turns it on, so the two checks that expect a "Skipped" row which Retry loads fail,
    and they are asserted as exactly that. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

constexpr int runLimitMs = 120000;

const juce::StringArray resultKeys { "passed", "failure", "checks" };

/** The checks this build fails on any module: its crash hold keeps the interrupted row off. */
const juce::StringArray crashHoldFailures { "Only the interrupted plugin is skipped", "Retry loads it on request" };

juce::File initDllBundle() { return juce::File (RVL_INIT_DLL_BUNDLE); }

/** The processes besides this one whose command line holds text. */
std::vector<std::pair<int, juce::String>> processesNaming (const juce::String& text)
{
    std::vector<std::pair<int, juce::String>> found;
    const auto self = juce::String (::getpid());
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName();
        if (! pid.containsOnly ("0123456789") || pid == self)
            continue;
        std::ifstream in (entry.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
        std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::replace (bytes.begin(), bytes.end(), '\0', ' ');
        const auto line = juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
        if (line.contains (text))
            found.emplace_back (pid.getIntValue(), line.trim());
    }
    return found;
}

void expectNothingLeft (const test::BuildReportFolder& folder, const test::SentinelHome& home)
{
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    auto left = processesNaming (folder.path());
    for (int i = 0; i < 100 && ! left.empty(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        left = processesNaming (folder.path());
    }
    for (const auto& [pid, line] : left)
    {
        ADD_FAILURE() << "outlived the run: " << pid << ": " << line;
        ::kill (pid, SIGKILL);
    }
}

struct LoadRun
{
    ProgramSandbox::Run run;
    juce::var results;
};

LoadRun runLoadSuite (ProgramSandbox& box, const test::BuildReportFolder& folder, const juce::StringArray& further)
{
    juce::StringArray arguments { "--plugin-load-selftest", "--report-dir", folder.path() };
    arguments.addArray (further);
    LoadRun r;
    r.run = box.run (arguments, runLimitMs);
    std::printf ("plugin load suite%s wall time: %.0f ms\n", further.isEmpty() ? "" : " with --plugin", r.run.elapsedMs);
    r.results = test::readSuiteResults (folder.get().getChildFile ("plugin-load-results.json"), resultKeys);
    return r;
}

/** Every record holds "name" and "passed" only. */
void expectBareRecords (const juce::var& results)
{
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
        {
            juce::StringArray keys;
            if (auto* o = c.getDynamicObject())
                for (const auto& p : o->getProperties())
                    keys.add (p.name.toString());
            EXPECT_EQ (keys, juce::StringArray ({ "name", "passed" })) << c["name"].toString();
        }
}
} // namespace

TEST (ProgramPluginLoadSuite, runsEveryScenarioOnFixtureEffectsAndFailsOnlyWhereTheCrashHoldKeepsTheRowOff)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("plugin load");
    const auto r = runLoadSuite (box, folder, {});
    ASSERT_TRUE (r.results.isObject()) << r.run.errorText;

    EXPECT_EQ (r.run.exitCode, 1) << test::failedChecks (r.results) << r.run.errorText;
    EXPECT_TRUE (r.results["passed"].isBool() && ! (bool)r.results["passed"]);
    EXPECT_EQ (r.results["failure"].toString(), "");
    const auto names = test::checkNames (r.results);
    EXPECT_EQ (names.size(), 53) << names.joinIntoString ("\n");
    EXPECT_EQ (test::failedCheckNames (r.results), crashHoldFailures) << test::failedChecks (r.results);
    expectBareRecords (r.results);
    // Every scenario ran to its end, the optional checks left out.
    EXPECT_EQ (names[0], "Fixture folder");
    EXPECT_EQ (names.indexOf ("A module with InitDll is left to the host"), -1);
    EXPECT_EQ (names[names.size() - 1], "No plugin is left behind");
    EXPECT_EQ (names.indexOf ("Project opens: "), 18) << "the restore's check comes after the 15 record and pre-open checks";

    const auto report = folder.get();
    for (const auto* name : { "times.xml", "times2.xml", "broken.xml", "plugins/A.vst3", "plugins/B.vst3", "plugins/C.vst3" })
        EXPECT_TRUE (report.getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (report.getChildFile ("broken.xml").loadFileAsString(), "<PluginLoadTimes><Module path=");
    EXPECT_EQ (report.getChildFile ("plugins/C.vst3").loadFileAsString(), "not a module");
    EXPECT_FALSE (report.getChildFile ("plugins/Gone.vst3").exists()) << "the missing module is deleted again";
    EXPECT_FALSE (report.getChildFile ("opening.txt").exists());
    expectNothingLeft (folder, home);
}

TEST (ProgramPluginLoadSuite, thePreopenWorkerLeavesAModuleThatIsNotPlainToTheHostButKeepsAPlainOne)
{
    RVL_REQUIRE_DISPLAY();
    struct Case
    {
        const char* name;
        juce::File module;
        bool leftToHost;
    };
    const Case cases[] = {
        { "RvlInitDll", initDllBundle(), true },
        // The test effect is a plain module: the worker keeps it, as production pre-opening must.
        { "the test effect", test::testEffectBundle(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.module.isDirectory()) << c.module.getFullPathName();
        ProgramSandbox box;
        const test::SentinelHome home (box);
        test::BuildReportFolder folder ("plugin load module");
        const auto r = runLoadSuite (box, folder, { "--plugin", c.module.getFullPathName() });
        ASSERT_TRUE (r.results.isObject()) << r.run.errorText;

        const auto names = test::checkNames (r.results);
        EXPECT_EQ (names.size(), 55) << names.joinIntoString ("\n");
        EXPECT_EQ (names.indexOf ("A module that is not loaded is not eligible"), 15);
        EXPECT_EQ (names.indexOf ("A module with InitDll is left to the host"), 16);
        EXPECT_TRUE ((bool)test::checkNamed (r.results, "A module that is not loaded is not eligible")["passed"]);
        auto expected = crashHoldFailures;
        if (! c.leftToHost)
            expected.insert (0, "A module with InitDll is left to the host");
        EXPECT_EQ (test::failedCheckNames (r.results), expected) << test::failedChecks (r.results);
        EXPECT_EQ (r.run.exitCode, 1);
        EXPECT_EQ (r.results["failure"].toString(), "");
        expectNothingLeft (folder, home);
    }
}

TEST (ProgramPluginLoadSuite, aSecondRunIntoTheSameFolderFailsOnTheLeftoverRecord)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("plugin load twice");
    const auto first = runLoadSuite (box, folder, {});
    ASSERT_TRUE (first.results.isObject()) << first.run.errorText;
    const auto second = runLoadSuite (box, folder, {});
    ASSERT_TRUE (second.results.isObject()) << second.run.errorText;
    EXPECT_EQ (second.run.exitCode, 1);
    EXPECT_FALSE ((bool)test::checkNamed (second.results, "A quick plugin is not recorded")["passed"]);
    EXPECT_TRUE ((bool)test::checkNamed (first.results, "A quick plugin is not recorded")["passed"]);
    expectNothingLeft (folder, home);
}

TEST (ProgramPluginLoadSuite, refusesEveryUnusableReportFolderAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--plugin-load-selftest", {});
}
} // namespace rvl
