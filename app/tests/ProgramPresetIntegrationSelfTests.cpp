/*
 * Starts the real program in a ProgramSandbox with its preset integration switch and judges it by
 * the exit code, the results file and what is left in the report folder. runSuite makes one run
 * and returns the parsed results; the tests then compare the recorded check names, in order, with
 * projectChecks, followed by uiChecks when --ui-journeys was passed. Exit code 0 goes with a
 * complete pass, 1 with a journey that stopped at a failed check. The tests share constants but no
 * state, since each builds its own box and report folder.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

/*  "--preset-integration-selftest" of the real program in a fresh report folder below the
    build folder; the verdict comes from the result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// Used for aborted runs as well as complete ones: runSuite hands the same list to readSuiteResults
// whatever exit code it expects, so a journey that stops early is read by the same keys.
const juce::StringArray resultKeys { "passed", "count", "checks", "streamMaximumPcmError", "streamMissedCalls",
                                     "streamBlocks", "physicalAudioOpened", "nativeAcceptance", "obsRun" };
// Three minutes for one run of the program, not for a whole test. The test without a usable cache
// entry makes two runs, so it may take up to six.
constexpr int runLimitMs = 180000;

// The order is part of the expectation, as the list is compared with the recorded names element by
// element. The no-plugin test also looks up "Local fixture discovered" here to work out how many
// records an aborted run leaves, so a check added before that entry moves its expected count
// along.
const juce::StringArray projectChecks { "New launch remains Legacy Combined",
                                        "Production legacy capture",
                                        "Write original legacy project",
                                        "Production new exclusive stopped lifecycle",
                                        "Production Save writes v3",
                                        "Embedded snapshot round trip",
                                        "No v3 downgrade through legacy writer",
                                        "No implicit legacy overwrite through exclusive Save",
                                        "Production Save can update existing v3",
                                        "Read saved actual built-in snapshot",
                                        "Save Project clears Project Dirty but keeps Preset Edited",
                                        "Opening legacy restores explicit Legacy Combined",
                                        "Production v3 reopen independent of library",
                                        "Local fixture discovered",
                                        "Local real state instantiated",
                                        "Real host snapshot captured",
                                        "VST v3 document saved",
                                        "VST project restores instance and exclusive mode",
                                        "Inactive custom built-in bank retained",
                                        "Missing project snapshot written intact",
                                        "Missing restore settles",
                                        "A missing plugin keeps its row and state, named, with the mic held",
                                        "A complete project opens after the missing one",
                                        "Validation failure never queues partial restore",
                                        "Failed final media commit retains previous graph",
                                        "Limits unchanged" };

// These follow projectChecks in one results file, which makes 26 + 70 = 96 names for a complete UI
// run. Repeated names are separate records and must stay repeated: the live selection is recorded
// four times, and the layout and snapshot pair four times, as many as the pictures the UI test
// opens. Folding duplicates would break the comparison.
const juce::StringArray uiChecks { "Create independent Built-in user preset",
                                   "Create VST user preset in same store",
                                   "UUID collision refuses overwrite",
                                   "One actual selector contains both modes and collision identities",
                                   "Factory is read-only",
                                   "Target is not Active while candidate is Ready",
                                   "Controller completes Built-in selection",
                                   "Built-in Edit Effects uses only existing built-in editor",
                                   "Actual EQ edit marks Preset Edited and Project Dirty",
                                   "Edited decision is one owned dialog",
                                   "Cancel keeps current preset, mode and Edited",
                                   "Save Preset persists current actual bank",
                                   "Save Preset did not save Project",
                                   "Rename uses production prompt",
                                   "Rename preserves UUID",
                                   "Duplicate uses production prompt",
                                   "Duplicate does not change active identity",
                                   "Save As uses production prompt",
                                   "Save As creates a new UUID/revision",
                                   "Create New can choose empty VST3",
                                   "Empty VST3 is valid dry exclusive mode",
                                   "Seed only verified local library metadata",
                                   "VST Edit Effects exposes only the Vocal rack",
                                   "Indexed Add Effect opens existing library",
                                   "Search does not scan",
                                   "Enter adds actual indexed VST3",
                                   "Adding plugin marks Preset Edited",
                                   "Existing native editor ownership retained",
                                   "Open editor prevents switch without auto-destruction",
                                   "Per-plugin bypass keeps instance and identity",
                                   "Save actual hosted state",
                                   "Saved Vocal preset opens its real editor",
                                   "Open Editor alone keeps the preset Saved",
                                   "Closing Editor alone keeps the preset Saved",
                                   "Add Stream fixture separately",
                                   "Stream edits do not mark Vocal Preset Edited",
                                   "Offline running lifecycle starts without hardware",
                                   "Music FIFO ASRC settled",
                                   "Main Mixer live selection acknowledges completion",
                                   "Main Mixer live selection acknowledges completion",
                                   "Main Mixer live selection acknowledges completion",
                                   "Main Mixer live selection acknowledges completion",
                                   "Postcommit failure UI reports voice silent without fallback",
                                   "Explicit valid preset recovers through the same UI controller",
                                   "UI live switching preserves Stream PCM and calls",
                                   "UI live switching preserves microphone mute and mixer gains",
                                   "Edited fixture before save failure",
                                   "Delete only isolated test preset",
                                   "Failed Save prevents switch and keeps Edited",
                                   "Discard switches without overwriting the missing entry",
                                   "Isolated unavailable preset created",
                                   "Unavailable request settles",
                                   "Unavailable keeps old preset and reports failure",
                                   "Production Save v3 after UI journeys",
                                   "Read self-contained project snapshot",
                                   "Delete saved library entry without changing project",
                                   "Real editor remains open before project replacement",
                                   "Project replacement releases editor and returns to stopped/muted Legacy",
                                   "Reopen uses embedded state despite deleted library",
                                   "Project preserves media identity and shortcut mapping",
                                   "Preset, actions and mute fit without overlap",
                                   "Actual component layout snapshot (not native acceptance)",
                                   "Preset, actions and mute fit without overlap",
                                   "Actual component layout snapshot (not native acceptance)",
                                   "Preset, actions and mute fit without overlap",
                                   "Actual component layout snapshot (not native acceptance)",
                                   "Preset, actions and mute fit without overlap",
                                   "Actual component layout snapshot (not native acceptance)",
                                   "Preset Tab order is explicit",
                                   "Escape never toggles microphone mute" };

// Non-fatal expectations are used because gtest's ASSERT macros need a function returning void.
// After a run without a results file the caller therefore still gets a value back, and has to
// assert isObject() itself before it looks into the records.
juce::var runSuite (ProgramSandbox& box, const test::BuildReportFolder& folder, const juce::StringArray& further, int expectedExit)
{
    juce::StringArray arguments { "--preset-integration-selftest", "--report-dir", folder.path() };
    arguments.addArray (further);
    const auto run = box.run (arguments, runLimitMs);
    // Printed before the results are read, so the time shows up even when the run left no results
    // file.
    std::printf ("preset-integration suite wall time: %.0f ms\n", run.elapsedMs);
    auto results = test::readSuiteResults (folder.get().getChildFile ("preset-integration-results.json"), resultKeys);
    EXPECT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    // The message joins the failed check names with the program's error text, so a wrong exit code
    // can be traced to a check without opening the report folder.
    EXPECT_EQ (run.exitCode, expectedExit) << test::failedChecks (results) << run.errorText;
    return results;
}
} // namespace

TEST (ProgramPresetIntegrationSelfTest, anUnusableReportFolderEndsWithTwoAndMakesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // The plugin argument is the one the passing run uses, so a refusal here can't be put down to
    // a bad plugin path.
    test::expectReportFoldersRefused (box, "--preset-integration-selftest", { "--plugin", test::testEffectBundle().getFullPathName() });
}

// The path handed over is never created, so the checks before the discovery run as usual and the
// journey then breaks off. The suite has begun by then, hence exit code 1 and a readable results
// file, unlike the code 2 for a refused report folder.
TEST (ProgramPresetIntegrationSelfTest, aPluginPathThatListsNoPluginEndsTheJourneyAtItsDiscovery)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("preset-integration-no-plugin");
    const auto results = runSuite (box, folder, { "--plugin", box.child ("nowhere.vst3").getFullPathName() }, 1);
    ASSERT_TRUE (results.isObject());
    EXPECT_FALSE ((bool)results["passed"]);
    // One failure leaves two failed records: the check itself, then an "Exception: " record with
    // the same text.
    EXPECT_EQ (test::failedCheckNames (results), (juce::StringArray { "Local fixture discovered", "Exception: Local fixture discovered" }));
    const auto names = test::checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size()) << "the Exception record counts";
    // On an empty list the index would be -1, for which StringArray returns an empty string, so
    // the test fails here with a message rather than reading out of bounds.
    EXPECT_EQ (names[names.size() - 1], "Exception: Local fixture discovered") << "nothing runs after the failed check";
    // "Local fixture discovered" has index 13, so 13 checks come before it. Adding the failed
    // check and its Exception record gives 13 + 2 = 15 names.
    EXPECT_EQ (names.size(), projectChecks.indexOf ("Local fixture discovered") + 2) << names.joinIntoString (" | ");
    EXPECT_EQ ((int)results["streamBlocks"], 0);
    EXPECT_EQ ((int)results["streamMissedCalls"], 0);
    test::expectNothingLeft (folder, home);
}

// The complete run without the UI journeys: the names must equal projectChecks alone, the stream
// figures stay at zero, and the project files the suite wrote are looked for afterwards.
TEST (ProgramPresetIntegrationSelfTest, projectsOfBothFamiliesComeBackInTheirOwnMode)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("preset-integration");
    const auto results = runSuite (box, folder, { "--plugin", test::testEffectBundle().getFullPathName() }, 0);
    ASSERT_TRUE (results.isObject());
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    // Compares names, order and number at once, so a check that was skipped, added or moved fails
    // here even if everything that did run passed.
    EXPECT_EQ (test::checkNames (results), projectChecks);
    EXPECT_EQ ((int)results["count"], projectChecks.size());
    // The key list must match exactly, so a passing record that carries an extra field, such as a
    // detail text, is a failure too.
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));
    EXPECT_EQ (results["nativeAcceptance"].toString(), "NOT_RUN");
    // The type is tested as well as the value because a missing property comes back as a void var,
    // which also converts to false.
    EXPECT_TRUE (results["physicalAudioOpened"].isBool() && ! (bool)results["physicalAudioOpened"]);
    EXPECT_TRUE (results["obsRun"].isBool() && ! (bool)results["obsRun"]);
    // Compared exactly, with no tolerance, while the UI run allows an error below 1e-4.
    EXPECT_EQ ((double)results["streamMaximumPcmError"], 0.0) << "no live journey without --ui-journeys";
    EXPECT_EQ ((int)results["streamBlocks"], 0);

    for (const auto* name : { "legacy.rvlp", "exclusive.rvlp", "vst.rvlp", "missing.rvlp" })
        EXPECT_TRUE (folder.get().getChildFile (name).existsAsFile()) << name;
    // The deliberately broken project must still hold these bytes at the end. The CR LF is part of
    // the comparison, so a rewrite with a bare LF would show as well.
    EXPECT_EQ (folder.get().getChildFile ("corrupt.rvlp").loadFileAsString(), "<broken\r\n");
    EXPECT_FALSE (folder.get().getChildFile ("missing.vst3").exists()) << "only a path";
    EXPECT_TRUE (folder.get().getChildFile ("host").isDirectory());
    test::expectNothingLeft (folder, home);
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}
} // namespace rvl

namespace rvl
{
// Adds --ui-journeys and a library cache to the passing run. Besides the names, it checks the
// stream figures of the live journey, the size of the four mixer pictures and the cache that was
// seeded for the plugin host.
TEST (ProgramPresetIntegrationSelfTest, theUiJourneysDriveTheWindowAndKeepTheStreamFlowing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("preset-integration-ui");
    const auto cache = test::testEffectBundle().getSiblingFile ("RvlTestEffect-library-cache.xml");
    // A precondition: without this file the journeys would stop at the seed check, as the last
    // test shows, so the test ends here and names the path before starting the program.
    ASSERT_TRUE (cache.existsAsFile()) << cache.getFullPathName();
    const auto results = runSuite (box, folder,
                                   { "--plugin", test::testEffectBundle().getFullPathName(), "--ui-journeys", "--library-cache",
                                     cache.getFullPathName() },
                                   0);
    ASSERT_TRUE (results.isObject());
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    const auto names = test::checkNames (results);
    // auto drops the const and makes a copy, so appending the UI names leaves the shared
    // projectChecks as it was for the other tests.
    auto expected = projectChecks;
    expected.addArray (uiChecks);
    EXPECT_EQ (names, expected);
    EXPECT_EQ ((int)results["count"], names.size());
    const auto error = (double)results["streamMaximumPcmError"];
    const auto missed = (juce::int64)results["streamMissedCalls"], blocks = (juce::int64)results["streamBlocks"];
    // Printed ahead of the expectations, so the measured figures stand beside their bounds in the
    // log of a passing run too.
    std::printf ("preset-integration pump: largest Stream error %.9g (bound 1e-4), %lld missed calls (bound 0), %lld blocks (above 50)\n",
                 error, (long long)missed, (long long)blocks);
    EXPECT_LT (error, 1e-4);
    EXPECT_EQ (missed, 0);
    // Gives the two bounds above their meaning: a journey that pumped no blocks would report no
    // error and no missed call, and would pass them both.
    EXPECT_GT (blocks, 50);
    for (const auto* picture : { "preset-mixer-1100-dark.png", "preset-mixer-1280-dark.png", "preset-mixer-1100-light.png", "preset-mixer-1280-light.png" })
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.get().getChildFile (picture));
        EXPECT_TRUE (image.isValid()) << picture;
        // The expected width is read from the file name: "preset-mixer-1100-dark.png" leaves
        // "1100-dark.png" after the prefix, and getIntValue stops at the hyphen with 1100. An
        // image that failed to load has width 0, so it fails here without a crash.
        EXPECT_EQ (image.getWidth(), juce::String (picture).fromFirstOccurrenceOf ("preset-mixer-", false, false).getIntValue()) << picture;
    }
    EXPECT_TRUE (folder.get().getChildFile ("complete-ui.rvlp").existsAsFile());
    const auto seeded = juce::parseXML (folder.get().getChildFile ("host").getChildFile ("scan-cache.xml"));
    // parseXML gives a null pointer for a file that is missing or malformed, so the test has to
    // stop before the pointer is used.
    ASSERT_NE (seeded, nullptr);
    EXPECT_EQ (seeded->getNumChildElements(), 1) << "only the test effect's entry";
    test::expectNothingLeft (folder, home);
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}
} // namespace rvl

namespace rvl
{
TEST (ProgramPresetIntegrationSelfTest, withoutALibraryCacheEntryTheUiJourneysStopAtTheSeed)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    // No cache at all, and a cache whose one entry names another file.
    const auto foreign = box.child ("foreign-cache.xml");
    juce::XmlElement cache ("PluginLibrary");
    cache.setAttribute ("version", 2);
    // The parent elements own their children, so entry stays valid as long as cache does and must
    // not be deleted.
    auto* entry = cache.createNewChildElement ("Entry")->createNewChildElement ("PLUGIN");
    entry->setAttribute ("file", box.child ("other.vst3").getFullPathName());
    // The name is the test effect's own while the file attribute points elsewhere. A suite that
    // went by the name alone would accept this entry and fail the test.
    entry->setAttribute ("name", "Ravelinthorpe Test Effect");
    // If this write failed unnoticed, the second round would run with a cache path that leads
    // nowhere and no longer cover the foreign entry.
    ASSERT_TRUE (cache.writeTo (foreign));
    for (const auto& further : { juce::StringArray {}, juce::StringArray { "--library-cache", foreign.getFullPathName() } })
    {
        // Made anew in each round, so a scan-cache.xml written by the first could not be mistaken
        // for one from the second. The box and the sentinel home serve both rounds.
        test::BuildReportFolder folder ("preset-integration-no-cache");
        auto arguments = juce::StringArray { "--plugin", test::testEffectBundle().getFullPathName(), "--ui-journeys" };
        arguments.addArray (further);
        const auto results = runSuite (box, folder, arguments, 1);
        ASSERT_TRUE (results.isObject());
        EXPECT_EQ (test::failedCheckNames (results),
                   (juce::StringArray { "Seed only verified local library metadata", "Exception: Seed only verified local library metadata" }));
        const auto names = test::checkNames (results);
        EXPECT_EQ (names[names.size() - 1], "Exception: Seed only verified local library metadata");
        EXPECT_FALSE (folder.get().getChildFile ("host").getChildFile ("scan-cache.xml").exists()) << "nothing seeded";
        // The seed check stands well before the offline lifecycle and live selection checks in
        // uiChecks, so stopping at it leaves the block count at zero.
        EXPECT_EQ ((int)results["streamBlocks"], 0) << "the live journey never ran";
        test::expectNothingLeft (folder, home);
    }
}
} // namespace rvl
