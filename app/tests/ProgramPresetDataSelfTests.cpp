/*
 * Holds the full list of checks the preset data suite must report and runs the program against it
 * three ways: into a folder that does not exist yet, twice into the same folder, and into folders
 * it has to refuse. expectedChecks flattens the phase table into one list, which is compared with
 * the names in the result file, so names, order and number are all fixed. The fresh run also opens
 * the files the suite leaves in preset-fixtures and checks them independently of the suite's own
 * verdicts. A repeated run must record the same names with some verdicts turned to failed.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>

/*  "--preset-data-selftest" of the real program, each run under the test's own X server
    below the build folder, with a wall-clock limit that ends the program's process group.
    The suite makes its own report folder, so the fresh runs name one that is not there yet. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "physicalAudioDeviceOpened", "pluginInstantiated", "obsRun",
                                     "largeBoundaries", "nativeUi" };
constexpr int runLimitMs = 60000;

// Callers assert isObject on the returned value before they look anything up in it, as a run may
// have left no result file.
juce::var readPresetResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("vocal-preset-results.json"), resultKeys);
}

// Only the checks take part in a comparison. The name labels the group for the reader, so moving
// the border between two phases changes nothing as long as the order of the checks stays.
struct Phase
{
    const char* name;
    juce::StringArray checks;
};

/** The eight phases in their order, each with its checks in theirs. */
const std::vector<Phase>& phases()
{
    // Built on the first call and kept until the program ends, so a reference to it stays valid.
    // The strings are compared character by character with the result file, including trailing
    // blanks, and must not be tidied up here alone.
    static const std::vector<Phase> list {
        { "codec round trips",
          {
              "Built-in encode",
              "Built-in full payload round-trip",
              "Inactive custom EQ/compressor banks preserved exactly",
              "Linked reverb and complete Delay settings",
              "Active Custom modes also round-trip",
              "Built-in bypass is the existing enabled bit",
              "Built-in bypass preserves banks",
              "VST3 encode",
              "VST3 order/bypass/blob/description/UID round-trip",
              "Same class retains two independent row UUIDs",
              "Missing plugin metadata and raw bytes retained without load",
              "Known SHA-256 vector abc",
              "VST whole-mode bypass preserves per-plugin states",
          } },
        { "XML hardening and refused encodings",
          {
              "Truncated XML rejected without partial application",
              "Multiple XML roots rejected",
              "Trailing garbage rejected",
              "DTD/entity declarations rejected",
              "Unknown future preset schema rejected",
              "Unknown DSP mapping version rejected",
              "Mode/payload mismatch rejected",
              "Combined payload is not a third preset mode",
              "Excluded mixer state rejected in preset",
              "Invalid UUID/path traversal rejected",
              "Negative revision rejected",
              "Duplicate row UUID rejected even when class duplication is allowed",
              "Malformed full UID rejected",
              "Incorrect blob length rejected",
              "Truncated Base64 rejected",
              "Same-size state corruption fails SHA-256",
              "Malformed PluginDescription numeric field rejected",
              "Invalid packed parameters rejected without clamping",
              "Unknown detail bits rejected",
              "Invalid custom bank flags rejected",
          } },
        { "store creation, revisions and mode saves",
          {
              "Create user draft gives revision one",
              "Display-name collision uses separate UUID files",
              "UUID collision cannot overwrite existing preset",
              "Save updates same UUID and revision",
              "Stale revision cannot overwrite newer data",
              "Create independent mutable-mode user fixture",
              "Capture actual before-mode-save bytes",
              "Mode is an editable payload, identity/name/revision retained",
              "Mode replacement failure fixture locked",
              "Failed mode Save retains original exact bytes and Edited working state",
              "Preserve actual after-failed-save bytes",
              "Save VST on same UUID/name increments revision only after replace",
              "Unchanged schema/mapping and exactly one VST payload",
              "Return Built-in saves same identity revision3",
              "Returning to exact original payload clears Edited",
              "Factory can audition another mode but cannot overwrite library",
              "Factory mode Save As makes independent user",
          } },
        { "rename, duplicate, factory protection, delete and index",
          {
              "Rename changes metadata and revision only",
              "Save As creates independent user identity",
              "Duplicate preserves payload under another UUID",
              "Factories contain only dependency-free Built-in presets",
              "Factory overwrite rejected",
              "Factory rename/delete rejected",
              "Factory Save As makes user copy",
              "Factory UUID remains reserved despite forged origin",
              "Delete rejects stale revision",
              "Delete user preset",
              "Rebuild index from self-contained files",
              "Rebuilt index holds lightweight identity/revision/mode metadata",
              "Load does not depend on corrupt index",
              "Index rebuild reports and preserves corrupt files",
              "Invalid load UUID cannot escape root",
              "Future schema cannot be overwritten by stale model",
          } },
        { "unsaved changes, failed writes and plug-in snapshots",
          {
              "Session edit marks Edited",
              "Ask preserves working state and requests decision",
              "Cancel preserves current Edited preset",
              "Owned fixture opened with replacement denied",
              "Failed Windows replace prevents Save-and-switch and retains Edited",
              "Invalid payload save preserves original bytes",
              "Failed temporary write preserves pre-existing data",
              "Save-and-switch succeeds after lock released",
              "Saved revision advanced only after successful replace",
              "Revision comparison uses UUID and revision",
              "Discard selects target without saving edited VST payload",
              "Factory Save failure does not switch",
              "Session Save As protects factory and clears Edited",
              "Possible opaque plugin edit cannot save stale snapshot",
              "Explicit fresh snapshot enables data-layer Save",
          } },
        { "legacy project codec and chain adapter",
          {
              "Legacy v1 codec remains version one",
              "Legacy v1 full session round-trip unchanged",
              "Legacy v2 retains inactive custom banks",
              "Legacy v2 preserves complete serialized session",
              "Live default writer still writes v1/v2",
              "Prepared legacy document never infers exclusive mode",
              "Enriched legacy adapter preserves full UID, bytes, order and bypass",
              "Old v1 without full UID remains readable without guessing",
              "Malformed optional legacy UID rejected: ",
              "Malformed optional legacy UID rejected: 1234",
              "Malformed optional legacy UID rejected: ZZCDEF019182FAEB5370746E636C6572",
              "Legacy length prefix bounded BEFORE MemoryBlock allocation",
          } },
        { "exclusive project codec",
          {
              "V3 codec serializes VST active and Built-in inactive",
              "V3 complete active/inactive snapshots round-trip",
              "V3 keeps mixer gains/devices/media/Stream chain",
              "V3 cannot be written through legacy codec",
              "V3 write requires new file and preserves legacy original",
              "Explicit v3 new-file write",
              "Existing v3 is not silently overwritten",
              "Live legacy reader safely rejects v3",
              "Opt-in prepared reader identifies exclusive document",
              "V3 Built-in active and VST inactive round-trip",
              "V3 allows absent inactive state",
              "V3 rejects same-mode inactive payload",
              "Future project version does not partially replace snapshot",
              "Library rename/revision change does not affect saved project",
              "Deleting active library preset preserves session snapshot",
              "Deleted/moved library and missing plugins do not prevent snapshot decode",
              "Vocal preset store operations leave Stream state unchanged",
          } },
        { "size limits",
          {
              "Exactly 1 MiB plugin blob round-trip",
              "1 MiB plus one byte rejected without truncation/output mutation",
              "Exactly 12 effects accepted including repeated class IDs",
              "Thirteenth effect rejected",
              "Aggregate Base64/metadata chain limit rejects six 1 MiB blobs",
              "Five 1 MiB blobs fit existing text budget",
              "Exactly 8 MiB preset text accepted",
              "8 MiB plus one preset byte rejected",
              "Exactly 8 MiB legacy chain text accepted",
              "8 MiB plus one chain byte rejected",
              "Exactly 20 MiB project text accepted",
              "20 MiB plus one project byte rejected",
          } },
    };
    return list;
}

juce::StringArray expectedChecks()
{
    // Joins the phases in table order: 13 + 20 + 17 + 16 + 15 + 12 + 17 + 12 = 122 names. A check
    // added to the suite needs its entry at the same place in the table, and the literal 122 in
    // the tests has to follow.
    juce::StringArray names;
    for (const auto& phase : phases())
        names.addArray (phase.checks);
    return names;
}

/** The largest resident size, in MiB, of a child of this test that has ended. */
double peakChildResidentMiB()
{
    // RUSAGE_CHILDREN covers children that have ended and been waited for, and ru_maxrss is the
    // largest single one, not a sum. Another child that ended earlier in this test process can
    // therefore set the figure.
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200.0 MiB.
    return (double)usage.ru_maxrss / 1024.0;
}
} // namespace

TEST (ProgramPresetDataSelfTest, aFreshRunMakesItsFolderPassesEveryCheckAndLeavesTheUsersFoldersAlone)
{
    RVL_REQUIRE_DISPLAY();
    // Tests the table itself before any program is started, so a slip in the list is not taken for
    // a fault of the suite.
    ASSERT_EQ (expectedChecks().size(), 122);
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder parent ("preset-data");
    // Two levels that do not exist yet, so the suite has to create the parent as well as the
    // folder itself.
    const auto folder = parent.get().getChildFile ("made/by-the-suite");
    const auto run = box.run ({ "--preset-data-selftest", "--report-dir", folder.getFullPathName() }, runLimitMs);
    std::printf ("preset-data suite wall time: %.0f ms, peak resident memory: %.1f MiB\n", run.elapsedMs, peakChildResidentMiB());

    const auto results = readPresetResults (folder);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    // Compares the whole lists, so a missing, doubled or reordered check fails even when the total
    // is still right.
    EXPECT_EQ (test::checkNames (results), expectedChecks());
    // The written count must match the records in the same file; the next line then ties it to the
    // expected total.
    EXPECT_EQ ((int)results["count"], results["checks"].getArray()->size());
    EXPECT_EQ ((int)results["count"], 122);
    // isBool is tested as well, because a flag that is missing would convert to false and look
    // correct.
    for (const auto* flag : { "physicalAudioDeviceOpened", "pluginInstantiated", "obsRun" })
        EXPECT_TRUE (results[flag].isBool() && ! (bool)results[flag]) << flag;
    EXPECT_EQ (results["largeBoundaries"].toString(), "in-memory only: 1MiB blobs, 8MiB preset/chain text, 20MiB project text");
    EXPECT_EQ (results["nativeUi"].toString(), "NOT RUN; data-layer phase");
    // These records hold a name and a verdict and nothing else, in that order.
    for (const auto& c : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (c), juce::StringArray ({ "name", "passed" })) << c["name"].toString();

    // Read again as raw text, because the parsed form no longer shows line ends, key order or the
    // digits of a number.
    const auto text = folder.getChildFile ("vocal-preset-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n  \"count\": 122,\r\n")) << "multi-line, CR LF";
    EXPECT_TRUE (text.endsWith ("}")) << "no line end after the last brace";
    EXPECT_LE (test::mostJsonDecimals (text), 15);

    const auto fixtures = folder.getChildFile ("preset-fixtures");
    // existsAsFile is false for a folder, so "not-a-directory" has to be a plain file as well.
    for (const auto* name : { "mode-save-before.rvlvp", "mode-save-after-failed.rvlvp", "not-a-directory", "legacy.rvlp", "exclusive.rvlp" })
        EXPECT_TRUE (fixtures.getChildFile (name).existsAsFile()) << name;
    // The suite stores the preset's content before and after a save that is meant to fail.
    // Comparing the two copies here confirms from outside that the refused save left the preset as
    // it was.
    EXPECT_EQ (fixtures.getChildFile ("mode-save-before.rvlvp").loadFileAsString(),
               fixtures.getChildFile ("mode-save-after-failed.rvlvp").loadFileAsString())
        << "the refused save changed the preset file";
    EXPECT_TRUE (fixtures.getChildFile ("store/VocalPresets/User/index.xml").existsAsFile());
    // Counts the plug-in rows looked at. Without it the loops below would pass just as well if no
    // stored preset had a Vst3 element.
    int rows = 0;
    for (const auto& stored : fixtures.getChildFile ("store/VocalPresets/User").findChildFiles (juce::File::findFiles, false, "*.rvlvp"))
    {
        const auto root = juce::parseXML (stored);
        if (root == nullptr)
            continue; // the damaged file the index check leaves
        // Compares the id with its own lower-case form, so one upper-case letter is enough to
        // fail: "aB" against "ab".
        EXPECT_EQ (root->getStringAttribute ("id"), root->getStringAttribute ("id").toLowerCase()) << "UUIDs are written in lower case";
        // A preset without a Vst3 element is passed over here, after its id has been checked.
        if (const auto* chain = root->getChildByName ("Vst3"))
            for (const auto* row : chain->getChildIterator())
            {
                ++rows;
                EXPECT_EQ (row->getStringAttribute ("rowId"), row->getStringAttribute ("rowId").toLowerCase());
                // The opposite rule to the ids above: row ids are lower case, while the class UID
                // must come back with its capital letters. Lowering the whole element on writing
                // would break this line.
                EXPECT_EQ (row->getStringAttribute ("classUid"), "0123456789ABCDEF0123456789ABCDEF") << "a class UID keeps its case";
            }
    }
    EXPECT_GT (rows, 0) << "no stored VST3 preset to look at";
    EXPECT_FALSE (fixtures.getChildFile ("absent-music.wav").exists()) << "nothing of that size or name is written";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

TEST (ProgramPresetDataSelfTest, aSecondRunIntoItsFolderFailsWhereTheFirstRunsFilesStandAndEndsWithOne)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("preset-data-twice");
    // A quoted value is taken without its quotes.
    const juce::StringArray arguments { "--report-dir", "\"" + folder.path() + "\"", "--preset-data-selftest" };
    // This list puts the report folder before the suite's switch, the other way round from the
    // fresh run, so both orders of the arguments are covered.
    const auto first = box.run (arguments, runLimitMs);
    // The first run has to pass, otherwise the failures expected from the second could not be put
    // down to the files left behind.
    ASSERT_EQ (first.exitCode, 0) << first.errorText << test::failedChecks (readPresetResults (folder.get()));

    const auto second = box.run (arguments, runLimitMs);
    // The result is 1 and not 2: the suite accepts a folder it has used before and runs, and it is
    // the checks that fail.
    EXPECT_EQ (second.exitCode, 1) << second.errorText;
    const auto results = readPresetResults (folder.get());
    ASSERT_TRUE (results.isObject());
    EXPECT_FALSE ((bool)results["passed"]);
    EXPECT_EQ ((int)results["count"], 122) << "a failed check never stops the run";
    // The names are the same as in a fresh run; only the verdicts differ. A failed check still
    // leaves its record.
    EXPECT_EQ (test::checkNames (results), expectedChecks());
    // Both checks count on a fresh folder. The first run left its preset store and exclusive.rvlp
    // behind, so the rebuilt index meets older files and the write that demands a new file finds
    // one already there.
    for (const auto* name : { "Rebuild index from self-contained files", "Explicit v3 new-file write" })
        EXPECT_FALSE ((bool)test::checkNamed (results, name)["passed"]) << name;
    // Holds in a used folder too, which shows that the second run does not simply fail everything.
    EXPECT_TRUE ((bool)test::checkNamed (results, "Index rebuild reports and preserves corrupt files")["passed"]);
}

TEST (ProgramPresetDataSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory());
    // The user's file carries the very name of the suite's result file, so a matching name alone
    // must not make the folder count as the suite's own.
    ASSERT_TRUE (users.getChildFile ("vocal-preset-results.json").replaceWithText ("the user's own notes"));
    // This folder does have a marker file, but the marker names a different switch. The suite must
    // therefore go by the marker's content and not by its presence.
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--realtime-selftest\n"));

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        { "a folder holding a user's file", { "--preset-data-selftest", "--report-dir", users.getFullPathName() } },
        { "another suite's folder", { "--preset-data-selftest", "--report-dir", other.getFullPathName() } },
        { "no report folder", { "--preset-data-selftest" } },
        { "the switch as last token", { "--preset-data-selftest", "--report-dir" } },
        { "a file", { "--preset-data-selftest", "--report-dir", file.getFullPathName() } },
        { "a folder below a file", { "--preset-data-selftest", "--report-dir", file.getChildFile ("reports").getFullPathName() } },
    };
    // Taken once after the folders are prepared and compared after each case, so a case that
    // creates "reports" or adds a marker is caught at once.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        // With the trailing line end trimmed, -1 means that no line feed is left inside the
        // message.
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    // Runs the first case once more to look at the message itself. Moving another case to the
    // front of the table would break this line, since only the first one uses the users folder.
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains (users.getFullPathName())) << "the refusal names the folder";
    // Reads the text back, so a file that was overwritten under the same name would be noticed
    // too.
    EXPECT_EQ (users.getChildFile ("vocal-preset-results.json").loadFileAsString(), "the user's own notes");
}
} // namespace rvl
