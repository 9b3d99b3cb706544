/*
 * Runs the conversion self-test once with a valid plug-in and report folder, then with arguments
 * it must refuse. The good run is judged from its result file and then from the disk: the files
 * named there are opened and compared, so the program's own verdict is not taken on its word. The
 * refused runs are judged by their exit code and by a description of the work folder, taken before
 * the first run and compared after each.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--legacy-conversion-selftest" of the real program under the test's own X server, with a
    fresh report folder below the build folder and the verdict read from the result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "preserved", "converted", "nativeAcceptance" };
constexpr int runLimitMs = 120000;

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }
} // namespace

TEST (ProgramLegacyConversionSelfTest, convertsBothVersionsInBothModesAndEveryExistingFileKeepsItsBytes)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ProgramSandbox box;
    // Set up before the run, so that changes() at the end can tell what the run did to the home
    // folder.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("legacy-conversion");
    const juce::StringArray arguments { "--legacy-conversion-selftest", "--report-dir", folder.path(), "--plugin",
                                        testEffect().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("legacy-conversion suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("legacy-conversion-results.json"), resultKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);

    const auto names = test::checkNames (results);
    // The stated count must match the names actually listed, so a check missing from the list
    // shows even if the others passed.
    EXPECT_EQ ((int)results["count"], names.size());
    EXPECT_EQ (names[0], "Discover local deterministic VST3");
    // Exactly one of each is wanted: 0 means that the check was dropped, 2 that it ran or was
    // recorded twice.
    for (const char* name : { "v1-built-in converted PCM matches independent selected-branch reference, differs from combined",
                              "v2-vst3 converted PCM matches independent selected-branch reference, differs from combined",
                              "Alias of the source cannot be replaced", "Oversize project refused before parse",
                              "Stale review cannot commit", "Missing entry reports exact path and blocks both modes",
                              "No plugin state operations or graph destruction on audio callback" })
        EXPECT_EQ (test::countChecksNamed (results, name), 1) << name;
    // Two versions with six renders each make 12.
    EXPECT_EQ (test::countChecksNamed (results, "Synthetic callback starts muted"), 12) << "six renders per version";
    if (auto* checks = results["checks"].getArray())
    {
        for (const auto& c : *checks)
            EXPECT_EQ (c.getDynamicObject()->getProperties().size(), 2) << c["name"].toString();
    }

    // Witnesses: the two default chains, the user preset, both sources, the four copies and
    // the missing-plugin source, in that order, each unchanged.
    const auto* preserved = results["preserved"].getArray();
    // getArray() gives null for a missing key or another type, and the lines below use the
    // pointer, so the test has to stop here.
    ASSERT_NE (preserved, nullptr);
    // 2 chains + 1 preset + 2 sources + 4 copies + 1 source with a missing plug-in = 10.
    ASSERT_EQ (preserved->size(), 10);
    const auto reports = folder.get();
    const juce::StringArray firstNames { "vocal.xml", "stream.xml" };
    for (int i = 0; i < preserved->size(); ++i)
    {
        const auto& p = preserved->getReference (i);
        const juce::File file (p["path"].toString()), copy (p["witness"].toString());
        EXPECT_TRUE ((bool)p["unchanged"]) << file.getFullPathName();
        EXPECT_EQ (copy.getParentDirectory(), reports);
        // The name carries the entry's place in the list, so the first entry's witness is
        // "before-0-vocal.xml". Entries in another order fail here.
        EXPECT_EQ (copy.getFileName(), "before-" + juce::String (i) + "-" + file.getFileName());
        juce::MemoryBlock a, b;
        // Compares the bytes independently of the "unchanged" flag. Both loads must succeed first,
        // since two unreadable files would otherwise compare as equal empty blocks.
        EXPECT_TRUE (file.loadFileAsData (a) && copy.loadFileAsData (b) && a == b) << file.getFullPathName();
        if (i < 2)
        {
            EXPECT_EQ (file, reports.getChildFile ("host").getChildFile (firstNames[i]));
        }
    }
    EXPECT_TRUE (juce::File (preserved->getReference (2)["path"].toString()).getFileName().endsWith (".rvlvp"));

    const auto* converted = results["converted"].getArray();
    ASSERT_NE (converted, nullptr);
    // Compared by position, so the order is part of the expectation: v1 before v2, and built-in
    // before vst3 within each.
    const juce::StringArray convertedNames { "v1-built-in.rvlp", "v1-vst3.rvlp", "v2-built-in.rvlp", "v2-vst3.rvlp" };
    ASSERT_EQ (converted->size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (juce::File (converted->getReference (i).toString()), reports.getChildFile ("converted").getChildFile (convertedNames[i]));
    EXPECT_EQ (results["nativeAcceptance"].toString(), "NOT_TESTED");

    // What the refusals must not have written.
    for (const char* name : { "absent-parent", "converted/must-not-exist.rvlp" })
        EXPECT_FALSE (reports.getChildFile (name).exists()) << name;
    // The refused source must still be there at its full length, 20 x 1024 x 1024 + 1 bytes.
    EXPECT_EQ (reports.getChildFile ("sources/oversize.rvlp").getSize(), 20971521);
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}

// Each case has one thing wrong. The first two give an existing folder with a missing plug-in, the
// last two an existing plug-in with a missing folder, so a refusal can be put down to that one
// argument.
TEST (ProgramLegacyConversionSelfTest, aMissingPluginOrReportFolderEndsWithTwoAndWritesNothing)
{
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto empty = work.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    const auto plugin = testEffect().getFullPathName();
    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        { "no plug-in", { "--legacy-conversion-selftest", "--report-dir", empty.getFullPathName() } },
        { "a plug-in that does not exist",
          { "--legacy-conversion-selftest", "--report-dir", empty.getFullPathName(), "--plugin", work.getChildFile ("gone.vst3").getFullPathName() } },
        { "a missing report folder",
          { "--legacy-conversion-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName(), "--plugin", plugin } },
        { "no report folder", { "--legacy-conversion-selftest", "--plugin", plugin } },
    };
    // Taken after the empty folder is made, so the folder belongs to the expected state and
    // anything put into it shows. One description serves all cases, because no run may change it.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
    }
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}
} // namespace rvl
