/*
 * Starts the built program as a child process in a sandbox and judges it from outside: by its exit
 * code, the JSON file in the report folder and the other files found there. The load tests go
 * through runLoadSuite, which hands back the process result together with the parsed JSON. The
 * profile tests first have writeFixtureProject make a project, then run the program on it. The
 * sandbox is declared before the sentinel home that is built on it, and both before the run they
 * watch. Exit code 0 is expected of a passed run, 1 of a failed check or an unusable project, 2 of
 * a refused report folder.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

/*  "--plugin-load-selftest" and "--plugin-load-profile" of the real program, each run in a
    fresh report folder under the test's own X server. The load suite passes on its fixture
    effects; given the test effect, a plain module the pre-open worker keeps, its one check of
    a module left to the host fails. The profile loads a project of two test-effect rows that
    rvl_fixture_project writes. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// Two minutes for one run. The last run of the profile tests leaves it out, since a missing report
// folder must be refused before any measuring starts.
constexpr int runLimitMs = 120000;

// Handed to readSuiteResults for the load suite's result file. The profile writes a file of
// another form, so its tests pass their own key lists.
const juce::StringArray resultKeys { "passed", "failure", "checks" };

// The path is a macro set by the build. The test that uses the bundle first asserts that it is a
// directory, so a fixture that was not built is reported by its path and not as a puzzling check
// failure.
juce::File initDllBundle() { return juce::File (RVL_INIT_DLL_BUNDLE); }

/** Runs the project tool; its exit code. */
int writeFixtureProject (const juce::StringArray& arguments)
{
    juce::StringArray command { RVL_FIXTURE_PROJECT_TOOL };
    command.addArray (arguments);
    juce::ChildProcess tool;
    // Just the error stream is captured, so the text printed beside a wrong exit code is the
    // tool's error output. A tool that cannot be started gives -1, as does one that does not end
    // in time; callers assert 0 and so stop in both cases.
    if (! tool.start (command, juce::ChildProcess::wantStdErr))
        return -1;
    // The output is read to its end before the wait: a child that fills the pipe blocks until
    // someone reads it, and would then never finish.
    const auto text = tool.readAllProcessOutput();
    if (! tool.waitForProcessToFinish (60000))
    {
        tool.kill();
        return -1;
    }
    const auto code = (int)tool.getExitCode();
    // A non-fatal check, because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. The caller's own assertion on the code ends the test.
    EXPECT_EQ (code, 0) << text;
    return code;
}

// Gives the keys in the order in which the JSON holds them, and StringArray compares element by
// element, so the tests below pin the order of the keys as well as their names. A value that is
// not an object gives an empty list.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

/** The profile's render input for frame k: a 220 Hz tone with a 0.7 Hz tremolo and noise. */
std::vector<float> profileSignal (int frames)
{
    std::vector<float> samples ((size_t)frames);
    // Fixed seed: the noise must come out identical on each call, since the rendered file is
    // compared with it sample by sample.
    std::uint32_t u = 7;
    const double a = 6.283185 * 0.7, b = 6.283185 * 220.0;
    for (int k = 0; k < frames; ++k)
    {
        const double t = k / 48000.0;
        // The generator steps before it is used, and its 32-bit unsigned arithmetic wraps by
        // definition. From 7 the first value is 7 * 1664525 + 1013904223 = 1025555898.
        u = u * 1664525u + 1013904223u;
        // Scaling u by 2^-31 and subtracting 1 maps it to -1 up to just below 1, so the noise
        // stays within 0.002. For k = 0 the tone is zero and the sample is the noise alone:
        // 1025555898 gives about -0.5224, hence about -0.001045. The sum is formed in double and
        // rounded to float once, at the end.
        samples[(size_t)k] = (float)((0.5 + 0.5 * std::sin (a * t)) * 0.2 * std::sin (b * t) + 0.002 * ((double)u * std::ldexp (1.0, -31) - 1.0));
    }
    return samples;
}

// Keeps the process result beside the parsed file, so that a test can print the program's error
// text when there are no usable results.
struct LoadRun
{
    ProgramSandbox::Run run;
    juce::var results;
};

// Asserts nothing itself. Callers must check that the results are an object before they look into
// them, and that first assertion shows the program's error text.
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
    // Results without a checks array pass here unnoticed; the caller has already pinned the number
    // of checks.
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

TEST (ProgramPluginLoadSuite, runsEveryScenarioOnFixtureEffectsAndPasses)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("plugin load");
    const auto r = runLoadSuite (box, folder, {});
    ASSERT_TRUE (r.results.isObject()) << r.run.errorText;

    EXPECT_EQ (r.run.exitCode, 0) << test::failedChecks (r.results) << r.run.errorText;
    EXPECT_TRUE (r.results["passed"].isBool() && (bool)r.results["passed"]);
    EXPECT_EQ (r.results["failure"].toString(), "");
    const auto names = test::checkNames (r.results);
    // The exact count catches a scenario that is silently skipped, which a look at the failed
    // checks alone would miss. A check added to the suite changes this number and the 55 in the
    // module test.
    EXPECT_EQ (names.size(), 53) << names.joinIntoString ("\n");
    EXPECT_EQ (test::failedCheckNames (r.results), juce::StringArray()) << test::failedChecks (r.results);
    // The interrupted row is held off by the crash hold and loads when it is turned on.
    for (const auto* name : { "Only the interrupted plugin is skipped", "Retry after an interrupted load", "Retry loads it on request" })
        EXPECT_NE (names.indexOf (name), -1) << name;
    expectBareRecords (r.results);
    // Every scenario ran to its end, the optional checks left out.
    EXPECT_EQ (names[0], "Fixture folder");
    EXPECT_EQ (names.indexOf ("A module with InitDll is left to the host"), -1);
    // StringArray gives an empty string for an index out of range, so an empty list fails this
    // comparison instead of reading past the end.
    EXPECT_EQ (names[names.size() - 1], "No plugin is left behind");
    // indexOf matches whole names, so any text after the colon would give -1 here.
    EXPECT_EQ (names.indexOf ("Project opens: "), 18) << "the restore's check comes after the 15 record and pre-open checks";

    const auto report = folder.get();
    for (const auto* name : { "times.xml", "times2.xml", "broken.xml", "plugins/A.vst3", "plugins/B.vst3", "plugins/C.vst3" })
        EXPECT_TRUE (report.getChildFile (name).existsAsFile()) << name;
    // The text breaks off inside a tag. Finding it unchanged after the run shows that the damaged
    // record was left as it was.
    EXPECT_EQ (report.getChildFile ("broken.xml").loadFileAsString(), "<PluginLoadTimes><Module path=");
    EXPECT_EQ (report.getChildFile ("plugins/C.vst3").loadFileAsString(), "not a module");
    EXPECT_FALSE (report.getChildFile ("plugins/Gone.vst3").exists()) << "the missing module is deleted again";
    EXPECT_FALSE (report.getChildFile ("opening.txt").exists());
    test::expectNothingLeft (folder, home);
}

// Naming a module with --plugin adds two checks, at positions 15 and 16, which makes 55 of the 53.
// The second one expects the module to be left to the host, so it passes for RvlInitDll and must
// fail for the test effect.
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
        // A new folder for each case, because records left by one run make the next run in the
        // same folder fail, as the test after this one shows.
        test::BuildReportFolder folder ("plugin load module");
        const auto r = runLoadSuite (box, folder, { "--plugin", c.module.getFullPathName() });
        ASSERT_TRUE (r.results.isObject()) << r.run.errorText;

        const auto names = test::checkNames (r.results);
        EXPECT_EQ (names.size(), 55) << names.joinIntoString ("\n");
        EXPECT_EQ (names.indexOf ("A module that is not loaded is not eligible"), 15);
        EXPECT_EQ (names.indexOf ("A module with InitDll is left to the host"), 16);
        EXPECT_TRUE ((bool)test::checkNamed (r.results, "A module that is not loaded is not eligible")["passed"]);
        // For RvlInitDll the list is empty, the exit code 0 and passed true. For the test effect
        // the list holds this one name, the code is 1 and passed is false: the failure is the
        // wanted outcome, and any further failed check breaks the comparison.
        const auto expected = c.leftToHost ? juce::StringArray() : juce::StringArray { "A module with InitDll is left to the host" };
        EXPECT_EQ (test::failedCheckNames (r.results), expected) << test::failedChecks (r.results);
        EXPECT_EQ (r.run.exitCode, c.leftToHost ? 0 : 1);
        EXPECT_EQ ((bool)r.results["passed"], c.leftToHost);
        // The failure text stays empty even when a check has failed; the failed check shows in the
        // list and in passed.
        EXPECT_EQ (r.results["failure"].toString(), "");
        test::expectNothingLeft (folder, home);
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
    // The same folder on purpose: the first run's files are still there. The check that fails now
    // is also asserted to have passed in the first run, so the leftover is what makes the
    // difference.
    const auto second = runLoadSuite (box, folder, {});
    ASSERT_TRUE (second.results.isObject()) << second.run.errorText;
    EXPECT_EQ (second.run.exitCode, 1);
    EXPECT_FALSE ((bool)test::checkNamed (second.results, "A quick plugin is not recorded")["passed"]);
    EXPECT_TRUE ((bool)test::checkNamed (first.results, "A quick plugin is not recorded")["passed"]);
    test::expectNothingLeft (folder, home);
}

TEST (ProgramPluginLoadSuite, refusesEveryUnusableReportFolderAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--plugin-load-selftest", {});
}
TEST (ProgramPluginLoadProfile, measuresTwoPassesOfARealProjectWithEveryPhaseAndRendersTheVoiceChain)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    const auto project = box.child ("work/profile.rvlp");
    ASSERT_TRUE (project.getParentDirectory().createDirectory());
    ASSERT_EQ (writeFixtureProject ({ "--plugin", test::testEffectBundle().getFullPathName(), "--exclusive", project.getFullPathName() }), 0);

    test::BuildReportFolder folder ("plugin load profile");
    const auto run = box.run ({ "--plugin-load-profile", "--report-dir", folder.path(), "--vendor-project", project.getFullPathName(),
                                "--preload", "--render", "--editor", "--warm-modules" },
                              runLimitMs);
    std::printf ("plugin load profile wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("plugin-load-profile.json"), { "passes", "destroyMs" });
    ASSERT_TRUE (results.isObject()) << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    // JUCE parses a JSON number as a double when it has a fraction or an exponent, so a bare 0
    // would not pass as one.
    EXPECT_TRUE (results["destroyMs"].isDouble() && (double)results["destroyMs"] >= 0.0);

    const auto* passes = results["passes"].getArray();
    ASSERT_TRUE (passes != nullptr && passes->size() == 2);
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE ("pass " + juce::String (n));
        const auto& pass = passes->getReference (n);
        // Loading modules in the background, preparing and opening editors are reported in the
        // first pass alone. The second pass repeats the opening and the restore.
        const juce::StringArray first { "backgroundModules", "openingMs", "steps", "restoreMs", "error", "plugins", "prepared", "editors" };
        const juce::StringArray second { "openingMs", "steps", "restoreMs", "error", "plugins" };
        EXPECT_EQ (keysOf (pass), n == 0 ? first : second);
        EXPECT_EQ (pass["error"].toString(), "");
        const auto* steps = pass["steps"].getArray();
        ASSERT_TRUE (steps != nullptr);
        EXPECT_EQ (steps->size(), 2) << "one step per row";
        for (const auto& step : *steps)
            EXPECT_EQ (step["name"].toString(), "Ravelinthorpe Test Effect");
        const auto* plugins = pass["plugins"].getArray();
        ASSERT_TRUE (plugins != nullptr);
        ASSERT_EQ (plugins->size(), 2);
        for (const auto& p : *plugins)
        {
            EXPECT_EQ (keysOf (p), juce::StringArray ({ "chain", "name", "loaded", "error", "createMs", "stateMs", "prepareMs" }));
            EXPECT_EQ ((int)p["chain"], 0);
            EXPECT_TRUE ((bool)p["loaded"]) << p["error"].toString();
            EXPECT_GT ((double)p["createMs"], 0.0);
        }
    }

    const auto& pass0 = passes->getReference (0);
    const auto* modules = pass0["backgroundModules"].getArray();
    ASSERT_TRUE (modules != nullptr);
    ASSERT_EQ (modules->size(), 1) << "the module of both rows is opened once";
    EXPECT_EQ ((*modules)[0]["file"].toString(), "Ravelinthorpe Test Effect.so");
    EXPECT_TRUE ((bool)(*modules)[0]["ok"]);
    EXPECT_TRUE ((bool)pass0["prepared"]);
    const auto* editors = pass0["editors"].getArray();
    ASSERT_TRUE (editors != nullptr);
    ASSERT_EQ (editors->size(), 2);
    for (const auto& e : *editors)
    {
        EXPECT_EQ (keysOf (e), juce::StringArray ({ "name", "created", "size", "childWindows", "onOtherThreads", "ms" }));
        EXPECT_TRUE ((bool)e["created"]);
        // Width and height joined by an x, as in 640x480; the figures themselves are not pinned.
        EXPECT_TRUE (e["size"].toString().matchesWildcard ("*x*", false)) << e["size"].toString();
        EXPECT_EQ ((int)e["onOtherThreads"], 0);
        EXPECT_GE ((double)e["ms"], 1500.0) << "the editor is pumped for 1500 ms";
    }

    // The test effect passes its input at unity in its saved state: the file is the signal.
    juce::MemoryBlock render;
    ASSERT_TRUE (folder.get().getChildFile ("render.f32").loadFileAsData (render));
    // 230400 frames of 4 bytes each, 4.8 seconds at 48000 frames per second. This must be asserted
    // before the loop, which copies from the block without checking its bounds.
    ASSERT_EQ (render.getSize(), 921600u);
    const auto expected = profileSignal (230400);
    float worst = 0.0f;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        float sample = 0.0f;
        // The block holds raw bytes, so each sample is copied out instead of being read through a
        // cast float pointer.
        std::memcpy (&sample, static_cast<const char*> (render.getData()) + 4 * k, 4);
        // Collecting the largest difference gives one failure with a telling figure in place of up
        // to 230400.
        worst = std::max (worst, std::abs (sample - expected[k]));
    }
    EXPECT_LT (worst, 1.0e-6f);
    test::expectNothingLeft (folder, home);
}

TEST (ProgramPluginLoadProfile, aLegacyProjectEndsTheRunAndAPassWithoutOptionsHoldsOnlyTheRestore)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    const auto legacy = box.child ("work/legacy.rvlp"), project = box.child ("work/profile.rvlp");
    ASSERT_TRUE (legacy.getParentDirectory().createDirectory());
    ASSERT_EQ (writeFixtureProject ({ "--legacy", legacy.getFullPathName() }), 0);
    ASSERT_EQ (writeFixtureProject ({ "--plugin", test::testEffectBundle().getFullPathName(), "--exclusive", project.getFullPathName() }), 0);

    {
        test::BuildReportFolder folder ("plugin load profile legacy");
        // --render is given on purpose: the run must end before it renders, so render.f32 may not
        // exist.
        const auto run = box.run ({ "--plugin-load-profile", "--report-dir", folder.path(), "--vendor-project", legacy.getFullPathName(), "--preload", "--render" },
                                  runLimitMs);
        EXPECT_EQ (run.exitCode, 1) << run.errorText;
        const auto results = test::readSuiteResults (folder.get().getChildFile ("plugin-load-profile.json"), { "failure" });
        EXPECT_EQ (results["failure"].toString(), "not an exclusive project");
        EXPECT_FALSE (folder.get().getChildFile ("render.f32").exists());
        test::expectNothingLeft (folder, home);
    }
    {
        test::BuildReportFolder folder ("plugin load profile missing");
        // --vendor-project comes last and has no value. The run still writes a result file, and
        // its text is only required not to be empty.
        const auto run = box.run ({ "--plugin-load-profile", "--report-dir", folder.path(), "--vendor-project" }, runLimitMs);
        EXPECT_EQ (run.exitCode, 1) << run.errorText;
        const auto results = test::readSuiteResults (folder.get().getChildFile ("plugin-load-profile.json"), { "failure" });
        EXPECT_NE (results["failure"].toString(), "") << "the read's own error text";
    }
    {
        test::BuildReportFolder folder ("plugin load profile plain");
        const auto run = box.run ({ "--plugin-load-profile", "--report-dir", folder.path(), "--vendor-project", project.getFullPathName() }, runLimitMs);
        std::printf ("plugin load profile without options wall time: %.0f ms\n", run.elapsedMs);
        EXPECT_EQ (run.exitCode, 0) << run.errorText;
        const auto results = test::readSuiteResults (folder.get().getChildFile ("plugin-load-profile.json"), { "passes", "destroyMs" });
        if (const auto* passes = results["passes"].getArray())
        {
            ASSERT_EQ (passes->size(), 2);
            // With none of the four options even openingMs and steps are gone, from both passes.
            for (const auto& pass : *passes)
                EXPECT_EQ (keysOf (pass), juce::StringArray ({ "restoreMs", "error", "plugins" }));
        }
        else
            ADD_FAILURE() << "no passes";
        test::expectNothingLeft (folder, home);
    }
    // An unusable report folder ends with 2, not 1, and the program may not create the folder
    // itself.
    const auto missing = box.child ("work/not-there");
    const auto refused = box.run ({ "--plugin-load-profile", "--report-dir", missing.getFullPathName(), "--vendor-project", project.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_FALSE (missing.exists());
}
} // namespace rvl
