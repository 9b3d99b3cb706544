/*
 * Runs the real program with --quality-selftest in a ProgramSandbox and compares its exit code,
 * quality-results.json and snapshots with what each variant of the run should give. The expected
 * check names are kept as one list per phase; fullRunChecks joins them in recording order, with or
 * without the block that needs the test effect, while the meter-only and microphone-only runs
 * expect a single phase. Exit code 0 means that the checks passed, 1 that the run finished with
 * failures, and 2 that the report folder was refused before anything was written.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--quality-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "checks", "physicalAudio", "OBSRun", "meters" };
// Compared word for word with the "meters" entry of each passing run, so a change to the wording
// in the program has to be made here too.
const juce::String meterScope = "UI: L/R sample peak and hold/clip; diagnostics: 20 ms RMS; not LUFS or true peak";
// Two minutes for each start of the program. Tests that start it several times apply the limit to
// every start separately.
constexpr int runLimitMs = 120000;

juce::var readQualityResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("quality-results.json"), resultKeys);
}

/** The names in order, each record checked to carry a name and a verdict only. */
juce::StringArray checkNames (const juce::var& results)
{
    // getArray gives a null pointer when "checks" is missing or not an array. The loop is then
    // skipped, and the caller's comparison of names is left to report the failure.
    if (auto* checks = results["checks"].getArray())
    {
        for (const auto& c : *checks)
            EXPECT_EQ (test::keysOf (c), (juce::StringArray { "name", "passed" })) << c["name"].toString();
    }
    return test::checkNamesOf (results);
}

// The type test matters because a missing key yields a void var, which converts to false just as a
// real false does.
bool isFalseFlag (const juce::var& value) { return value.isBool() && ! (bool)value; }

/** The mixer phase's checks in order: nine, then a layout and snapshot pair per size and theme. */
juce::StringArray mixerChecks()
{
    juce::StringArray names { "Precise dB entry controls actual gain without unmuting", "Gain faders use finer steps and useful travel",
                              "Mic dB range retained", "Stopped UI does not show a live microphone",
                              "Diagnostics expose actual RMS without consuming meter events",
                              "Diagnostics distinguish histogram bounds, reported delay, file filtering and physical latency",
                              "Meter readout reports measured L/R peak separately from diagnostics RMS",
                              "Actual clip flag produces clear readout", "Stop clears clip and peak presentation" };
    // One pass for each of the widths 1280 and 844 in dark and light. With the nine names above,
    // that makes 9 + 4 * 2 = 17 checks.
    for (int pass = 0; pass < 4; ++pass)
        names.addArray ({ "All six meters follow compact source tracks within their channel strips", "Snapshot of actual revised mixer" });
    return names;
}

// The same names turn up in a full run, but spread out: the first stands among the vocal block
// checks and the other two near the end of closingChecks. Renaming one means changing both places.
const juce::StringArray microphoneChecks { "Fixed live context matches actual engine fault/stopped state, mute and Normal path",
                                           "Voice Stop never starts audio and always mutes", "Real engine fault appears in live context" };

// The assertion leaves this helper alone, not the test that called it. A test that goes on to use
// the results must therefore make the same assertion itself.
void expectPassingResults (const juce::var& results, const juce::StringArray& names)
{
    ASSERT_TRUE (results.isObject());
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (checkNames (results), names);
    EXPECT_TRUE (isFalseFlag (results["physicalAudio"]));
    EXPECT_TRUE (isFalseFlag (results["OBSRun"]));
    EXPECT_EQ (results["meters"].toString(), meterScope);
}

juce::File testEffect() { return test::fixtureBundle ("Ravelinthorpe Test Effect"); }
// A sibling of the effect's bundle, so it lies in the folder that holds the bundle and not inside
// it.
juce::File libraryCache() { return testEffect().getSiblingFile ("RvlTestEffect-library-cache.xml"); }

/** The checks after the mixer phase up to the library fixture. */
const juce::StringArray panelAndProjectChecks {
    "EQ name opens Simple Tone by default", "Customize exposes actual Frequency Q Gain", "EQ UI changes the DSP parameter bank",
    "Mode switch preserves saved custom controls", "Actual custom EQ screenshot", "Compressor details expose four actual parameters",
    "Compressor UI targets actual DSP", "Actual custom compressor light screenshot",
    "Optional headphone protection is reachable and changes no project gains", "Headphone mode persists as app preference",
    "Old settings default to Legacy headphone behavior", "Device/cache preparation does not dirty project",
    "Capture actual project including custom modes", "Legacy format still writes and reads v1 with custom modes off",
    "Save refuses implicit v1 upgrade and preserves bytes", "Save As writes explicit v2 and round trips every custom word",
    "Invalid v2 packed state rejected", "Project restore applies custom bank while stopped and muted",
    "Opening v1 returns to exact legacy modes", "Private settings persist all five custom words"
};

// These eight are recorded whether or not the effect is available. Without a usable cache entry
// three of them fail: the metadata check, the indexed search and adding by Enter.
const juce::StringArray libraryChecks { "Verified local indexed metadata available without scanning",
                                        "One voice entry and separate Stream Effects entry",
                                        "Voice Effects is embedded in the main window",
                                        "Covered mixer controls cannot take keyboard focus",
                                        "Embedded inserts expose only the Vocal chain",
                                        "Add Effect opens indexed library from Voice Effects",
                                        "Indexed search finds the local plugin without rescanning",
                                        "Enter adds indexed plugin to Vocal only" };

// The first part of the block that needs the test effect. When the effect or its cache entry can't
// be used, these names are absent from the results rather than recorded as failed.
const juce::StringArray blockStartChecks { "Built-in preset changes actual bank, preserves VST state and mute",
                                           "EQ expands in the same voice surface and edits actual DSP",
                                           "Custom EQ mode and Edited label reflect the existing bank",
                                           "Disabled Tone cannot silently leave Custom mode",
                                           "Custom Tone requires explicit visible mode switch",
                                           "Explicit Tone switch changes mode while retaining custom values",
                                           "Custom compressor guards both Mixer and Voice Dynamics",
                                           "Explicit Dynamics switch keeps saved custom compressor bank",
                                           "Library reopen preserves search filter sort without scanning" };

/** The live controls, processing and rack states, then the compact layout and the reopen. */
juce::StringArray vocalBlockChecks()
{
    juce::StringArray names { "Fixed live faders share Mixer parameters and never unmute",
                              "Fixed live context matches actual engine fault/stopped state, mute and Normal path",
                              "Preview label identifies Stream returns",
                              "Linked Stream reverb updates both real returns",
                              "Headphone reverb unlinks without changing Stream return",
                              "Reverb detail has no duplicate level controls",
                              "Delay details expose only shared timing feedback and LoFi",
                              "Built-in bypass keeps Vocal plugin processing actual PCM",
                              "Global bypass shows selected stages as bypassed and leaves mic muted",
                              "Plugin bypass round trip preserves parameter state and built-in bypass",
                              "Native plugin editor opens from embedded rack",
                              "Plugin editor is destroyed on close",
                              "Reorder changes only the Vocal insert order",
                              "Remove retains the other plugin and built-in settings",
                              "Muted microphone remains silent with built-in and VST active",
                              "Headphone reverb edits actual independent return and dirties project",
                              "Unified voice project saves built-in bank and plugin state",
                              "Missing and existing-but-unavailable are different states",
                              "Faulted plugin is distinct and not offered missing-instance retry" };
    // Three records for each of four passes. The whole list has 19 names before the loop, 12 from
    // it and 3 after it, 34 in all.
    for (int pass = 0; pass < 4; ++pass)
        names.addArray ({ "Fixed live context and returns fit compact window",
                          "Opening and scrolling details never displaces returns or live controls",
                          "Actual integrated Voice Effects screenshot" });
    names.addArray ({ "Actual full expanded voice content screenshot", "Reopen project restores built-in EQ, plugin state, returns and mute",
                      "Plugin parameter survives project reopen" });
    return names;
}

// Recorded at the end of a run with or without the effect, so a run that skipped the vocal plugin
// block must still reach these checks.
const juce::StringArray closingChecks { "Reverb details reuse the one microphone editor", "Delay detail labels the real shared delay",
                                        "Stream Effects is separate, shares index, and cannot select Vocal",
                                        "Stream scope keeps BGM and sounds after inserts", "Separate Stream protection stays reachable",
                                        "Back returns to mixer without discarding effects",
                                        "Unedited is derived from exact existing default banks",
                                        "Macro edits mark preset without extra serialized state", "Reapplying original preset clears Edited",
                                        "Voice Stop never starts audio and always mutes", "Real engine fault appears in live context",
                                        "UI changes preserve stopped microphone safety" };

// The order of the appends is the order in which the program records its checks, and the
// comparison depends on it. With the effect the sum is 17 + 20 + 8 + 9 + 34 + 12 = 100; without it
// the middle 9 + 34 drop out and 57 remain.
juce::StringArray fullRunChecks (bool withEffect)
{
    auto names = mixerChecks();
    names.addArray (panelAndProjectChecks);
    names.addArray (libraryChecks);
    if (withEffect)
    {
        names.addArray (blockStartChecks);
        names.addArray (vocalBlockChecks());
    }
    names.addArray (closingChecks);
    return names;
}

// Looks at the signature alone: the picture is not decoded, and its size and content are not
// compared.
bool isPng (const juce::File& file)
{
    juce::MemoryBlock data;
    // The length is tested before memcmp so that a short or empty file can't be read past its end,
    // and more than eight bytes are required so that a bare signature doesn't count. The escape
    // \x89 ends at the P, which is no hex digit.
    return file.loadFileAsData (data) && data.getSize() > 8 && std::memcmp (data.getData(), "\x89PNG\r\n\x1a\n", 8) == 0;
}
} // namespace

// Covers the ways in which the report folder can be unusable: not given, given without a value, a
// file, a missing folder, and a folder that already holds something of the user's.
TEST (ProgramQualitySelfTest, aMissingFolderOrAFileEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users");
    // The user's file bears the very name of the results file, so a run that took the folder
    // without looking would overwrite it. The tree comparison below would then show the change.
    ASSERT_TRUE (users.createDirectory() && users.getChildFile ("quality-results.json").replaceWithText ("the user's own notes\n"));
    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        { "no report folder", { "--quality-selftest", "--quality-meter-only" } },
        { "the switch as last token", { "--quality-selftest", "--report-dir" } },
        { "a file", { "--quality-selftest", "--report-dir", file.getFullPathName() } },
        { "a missing folder", { "--quality-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName() } },
        { "a folder holding a user's file", { "--quality-selftest", "--report-dir", users.getFullPathName() } },
    };
    // Taken once before the loop. No case may change the tree, so the same description serves for
    // all five, and the missing folder must not be created either.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        // Expectations rather than assertions, so one wrongly accepted folder doesn't keep the
        // remaining cases from running.
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
    }
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

// With --quality-meter-only the run ends after the mixer phase, so no plugin or library cache is
// needed and 17 names are expected.
TEST (ProgramQualitySelfTest, theMeterOnlyRunChecksTheMixerAndASecondRunReplacesItsResults)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("quality-meter-only");
    const juce::StringArray arguments { "--quality-selftest", "--report-dir", folder.path(), "--quality-meter-only" };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("quality suite, meter-only, wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readQualityResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    expectPassingResults (results, mixerChecks());
    for (const auto* name : { "mixer-after-1280-dark.png", "mixer-after-844-dark.png", "mixer-after-1280-light.png", "mixer-after-844-light.png" })
        EXPECT_TRUE (isPng (folder.get().getChildFile (name))) << name;
    // Checked on the raw text, because parsing would hide the layout, the order of the keys and
    // the line endings.
    const auto text = folder.get().getChildFile ("quality-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"checks\": [")) << "multi-line, CR LF";
    // Read before the second run starts, so a change reported here belongs to the first one.
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // The same folder again: the results are replaced, not appended or refused.
    ASSERT_TRUE (folder.get().getChildFile ("quality-results.json").replaceWithText ("stale"));
    const auto second = box.run (arguments, runLimitMs);
    EXPECT_EQ (second.exitCode, 0) << second.errorText;
    // The file held "stale" before this run, which is not JSON, so a readable set of results can't
    // be left over from the first run.
    expectPassingResults (readQualityResults (folder.get()), mixerChecks());
}

// Also settles which switch wins: with --quality-meter-only added, the outcome must still be the
// three microphone checks and not the 17 of the mixer phase.
TEST (ProgramQualitySelfTest, theMicrophoneOnlyRunOpensNoWindowAndRecordsThreeChecks)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    for (const bool alsoMeterOnly : { false, true })
    {
        SCOPED_TRACE (alsoMeterOnly ? "with --quality-meter-only" : "alone");
        // A separate folder in each round, so the picture count at the end concerns the round that
        // has just run.
        test::BuildReportFolder folder ("quality-mic-only");
        juce::StringArray arguments { "--quality-selftest", "--quality-mic-only", "--report-dir", folder.path() };
        if (alsoMeterOnly)
            arguments.add ("--quality-meter-only");
        const auto run = box.run (arguments, runLimitMs);
        std::printf ("quality suite, microphone-only, wall time: %.0f ms\n", run.elapsedMs);
        const auto results = readQualityResults (folder.get());
        ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
        EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
        expectPassingResults (results, microphoneChecks);
        // The search covers the top level of the report folder, which is where the snapshots of
        // the other runs are looked for.
        EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "*.png").size(), 0) << "no window, no snapshot";
    }
}

// The longest variant: it hands over both the test effect and its library cache, which brings in
// the vocal plugin block. Then the same arguments are run again on the folder that the first run
// filled.
TEST (ProgramQualitySelfTest, aFullRunOnTheTestEffectChecksTheWindowAgainstTheEngineAndPassesAgainIntoItsFolder)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testEffect().isDirectory()) << testEffect().getFullPathName();
    ASSERT_TRUE (libraryCache().existsAsFile()) << "the build writes it beside the test effect";
    // The run doesn't read a cache of more than 65535 bytes. Should the built file ever outgrow
    // that, the test stops here with the size instead of failing later in the library checks.
    ASSERT_LE (libraryCache().getSize(), 65535);
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("quality");
    const juce::StringArray arguments { "--quality-selftest", "--report-dir", folder.path(), "--plugin", testEffect().getFullPathName(),
                                        "--library-cache", libraryCache().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    std::printf ("quality suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readQualityResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    expectPassingResults (results, fullRunChecks (true));
    // The number is written out, not taken from the lists, so dropping a check from the program
    // and from the lists together still fails until this figure is changed on purpose.
    EXPECT_EQ (results["checks"].getArray()->size(), 100);
    // A selection across the phases: two mixer pictures, the custom EQ and compressor panels, two
    // sizes of the voice surface and the expanded content.
    for (const auto* name : { "mixer-after-1280-dark.png", "mixer-after-844-light.png", "vocal-custom-eq-dark.png",
                              "vocal-custom-compressor-light.png", "voice-effects-1280-dark.png", "voice-effects-844-light.png",
                              "voice-effects-expanded.png" })
        EXPECT_TRUE (isPng (folder.get().getChildFile (name))) << name;
    // The project files left by the save and open checks, and the cache prepared for the plugin
    // host. That last one must be absent when the entry could not be used, as the next test
    // expects.
    for (const auto* name : { "legacy.rvlp", "custom.rvlp", "invalid-custom.rvlp", "unified-voice.rvlp", "quality-vst/scan-cache.xml" })
        EXPECT_TRUE (folder.get().getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // A second full run into the folder starts from none of the first run's settings (its
    // custom EQ words among them) and passes again.
    const auto again = test::expectSecondRunStartsAfresh (box, arguments, folder.get(), runLimitMs);
    // Read again from disk after the second run. The value in results still describes the first
    // run and would pass without proving anything about this one.
    const auto second = readQualityResults (folder.get());
    ASSERT_TRUE (second.isObject()) << "no results file: " << again.errorText;
    EXPECT_EQ (again.exitCode, 0) << test::failedChecks (second) << again.errorText;
    expectPassingResults (second, fullRunChecks (true));
}

// The run must not break off when the effect can't be used: it leaves out the vocal plugin block,
// carries on to the closing checks, writes its results and ends with exit code 1.
TEST (ProgramQualitySelfTest, withoutItsOneIndexedEntryTheRunSkipsTheVocalPluginBlockAndFails)
{
    RVL_REQUIRE_DISPLAY();
    ASSERT_TRUE (libraryCache().existsAsFile());
    ProgramSandbox box;

    // The same entry twice: the fixture must hold exactly one, so none is kept.
    auto cache = juce::parseXML (libraryCache());
    ASSERT_NE (cache, nullptr);
    auto* entry = cache->getChildByName ("Entry");
    ASSERT_NE (entry, nullptr);
    // The copy constructor duplicates the entry with its children, and addChildElement hands the
    // copy to cache, which deletes it later. Adding entry itself would put one element into the
    // tree twice.
    cache->addChildElement (new juce::XmlElement (*entry));
    const auto doubled = box.child ("work/doubled-cache.xml");
    // Fatal, because a cache that was never written would turn this case into one of a missing
    // file.
    ASSERT_TRUE (cache->writeTo (doubled));
    // A file over the fixture's 65535 bytes is not read at all.
    const auto oversized = box.child ("work/oversized-cache.xml");
    // The filler is an XML comment placed before the closing tag, so the document stays well
    // formed and keeps its single entry. Its 65536 characters alone exceed the limit, whatever the
    // size of the built cache, which leaves the size as the sole reason to turn the file down.
    ASSERT_TRUE (oversized.replaceWithText (libraryCache().loadFileAsString().replace ("</PluginLibrary>", "<!--" + juce::String::repeatedString ("x", 65536) + "--></PluginLibrary>")));

    const struct
    {
        const char* name;
        juce::StringArray extra;
    } cases[] = {
        { "no effect and no cache", {} },
        { "a cache with the entry twice", { "--plugin", testEffect().getFullPathName(), "--library-cache", doubled.getFullPathName() } },
        { "a cache over 65535 bytes", { "--plugin", testEffect().getFullPathName(), "--library-cache", oversized.getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own report folder, so a scan-cache.xml from one case could not be
        // blamed on another.
        test::BuildReportFolder folder ("quality-no-effect");
        juce::StringArray arguments { "--quality-selftest", "--report-dir", folder.path() };
        arguments.addArray (c.extra);
        const auto run = box.run (arguments, runLimitMs);
        const auto results = readQualityResults (folder.get());
        ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
        EXPECT_EQ (run.exitCode, 1) << run.errorText;
        EXPECT_FALSE ((bool)results["passed"]);
        // The 57 names of a run without the block: 17 mixer, 20 panel and project, 8 library and
        // 12 closing checks.
        EXPECT_EQ (checkNames (results), fullRunChecks (false));
        // The same three failures are expected in all three cases, so having no cache, a doubled
        // entry and an oversized file must look alike to the library checks. Here the extra
        // argument narrows the names to the failed ones.
        EXPECT_EQ (test::checkNamesOf (results, true),
                   (juce::StringArray { "Verified local indexed metadata available without scanning",
                                        "Indexed search finds the local plugin without rescanning", "Enter adds indexed plugin to Vocal only" }));
        EXPECT_FALSE (folder.get().getChildFile ("quality-vst/scan-cache.xml").exists()) << "no fixture without its one entry";
    }
}
} // namespace rvl
