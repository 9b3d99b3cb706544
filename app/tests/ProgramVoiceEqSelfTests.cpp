#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--voice-eq-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "timings", "scope" };
const juce::String scope = "Offline JUCE components; no audio device, no plugin, software rendering";
constexpr int runLimitMs = 240000;

juce::var readVoiceEqResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("voice-eq-results.json"), resultKeys);
}

juce::StringArray numbered (const juce::String& head, int count)
{
    juce::StringArray names;
    for (int k = 1; k <= count; ++k)
        names.add (head + juce::String (k));
    return names;
}

/** The checks of the two data phases, in order. */
juce::StringArray dataChecks()
{
    juce::StringArray names { "Classic preset is written exactly as before", "New EQ writes Voice FX version 6", "New EQ preset round trip is exact" };
    names.addArray (numbered ("Damaged New EQ state is refused, case ", 5));
    names.addArray ({ "Inactive New bank and Classic Color survive together", "Both New banks are Voice FX version 7",
                      "Both New banks round trip exactly" });
    names.addArray (numbered ("Damaged New compressor state is refused, case ", 6));
    names.addArray ({ "Compressor alone round trips without an EQ bank", "A compressor bank never makes the EQ New",
                      "All New banks are Voice FX version 8", "All New banks round trip exactly" });
    names.addArray (numbered ("Damaged New de-esser state is refused, case ", 4));
    names.addArray ({ "All New banks with noise are Voice FX version 9", "All New banks with a learned room round trip exactly" });
    names.addArray (numbered ("Damaged New noise state is refused, case ", 5));
    names.addArray ({ "Air alone is Voice FX version 10", "Air alone round trips exactly",
                      "Every New bank round trips exactly, a stored but off Warmth too" });
    names.addArray (numbered ("Damaged Air or Warmth state is refused, case ", 5));
    names.addArray ({ "All New banks with the reverb are Voice FX version 11", "All New banks with the reverb round trip exactly" });
    names.addArray (numbered ("Damaged New reverb state is refused, case ", 5));
    names.addArray ({ "All New banks with the delay are Voice FX version 12", "All New banks with the delay round trip exactly" });
    names.addArray (numbered ("Damaged New delay state is refused, case ", 5));
    for (const auto* preset : { "Dry Voice", "Normal", "Ballad", "Karaoke", "Talk" })
        names.addArray ({ juce::String ("Upgrade once: ") + preset, juce::String ("Upgrade keeps every Classic word: ") + preset });
    names.addArray ({ "A VST voice is left alone", "Classic preset stored", "Select stored preset",
                      "A picked preset plays New and is not marked edited", "Its file keeps the Classic values",
                      "Restoring Classic defaults clears the bank", "Legacy project v4 keeps all New banks: " });
    return names;
}

juce::StringArray checkNames (const juce::var& results)
{
    juce::StringArray names;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            names.add (c["name"].toString());
    return names;
}
} // namespace

TEST (ProgramVoiceEqSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory());
    ASSERT_TRUE (users.getChildFile ("settings.xml").replaceWithText ("<the user's own settings/>"));
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--realtime-selftest\n"));

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        { "a folder holding a user's file", { "--voice-eq-selftest", "--report-dir", users.getFullPathName() } },
        { "another suite's folder", { "--voice-eq-selftest", "--report-dir", other.getFullPathName() } },
        { "no report folder", { "--voice-eq-selftest" } },
        { "the switch as last token", { "--voice-eq-selftest", "--report-dir" } },
        { "a file", { "--voice-eq-selftest", "--report-dir", file.getFullPathName() } },
        { "a missing folder", { "--voice-eq-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName() } },
    };
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains (users.getFullPathName())) << "the refusal names the folder";
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

TEST (ProgramVoiceEqSelfTest, passesEveryCheckAndLeavesTheUsersFoldersAlone)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("voice-eq");
    const auto run = box.run ({ "--voice-eq-selftest", "--report-dir", folder.path() }, runLimitMs);
    std::printf ("voice-eq suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readVoiceEqResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (results["scope"].toString(), scope);
    const auto names = checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size());
    EXPECT_EQ (names, dataChecks());

    const auto text = folder.get().getChildFile ("voice-eq-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"count\": ")) << "multi-line, CR LF";
    EXPECT_TRUE (text.endsWith ("}")) << "no line end after the last brace";
    EXPECT_LE (test::mostJsonDecimals (text), 15);
    EXPECT_TRUE (folder.get().getChildFile ("legacy-new-eq.rvlp").existsAsFile());
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}
} // namespace rvl
