/*
 * Exercises the preset store within one process, over a temporary data root and lock folder made
 * afresh for each fixture test. Presets get in either through the store's own create path or by
 * planting files behind its back, which is how damaged, mismatched or reserved files are set up.
 * The tests follow the revision number through create, save, rename and delete, and check the
 * limits, the scan with its index file, failed writes and the lock. Refusals are mostly compared
 * by their message, so changing a message in the store means changing it here too.
 */
#include "platform/FileSizeLimit.h"
#include "storage/AtomicFile.h"
#include "storage/VocalPresetFile.h"
#include "storage/VocalPresetStore.h"
#include "storage/tests/PresetFixtures.h"
#include "storage/tests/TempFolder.h"
#include "tests/support/PlantedRuntimeFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

const juce::String factoryNormalId = "10000000-0000-4000-8000-000000000002";

/** A store over its own temporary data root and lock folder. */
struct StoreFixture : ::testing::Test
{
    // Declared first because the folders below are built from it, and the store from them.
    test::TempFolder temp;
    juce::File dataRoot = temp.child ("data");
    juce::File lockFolder = temp.child ("run");
    VocalPresetStore store { dataRoot, lockFolder };

    // The store does not create a missing lock folder; without this each write would fail to open
    // its lock, as the orphan store test below shows.
    StoreFixture() { lockFolder.createDirectory(); }

    // Creates a preset through the store and returns the stored copy, whose revision is 1. It uses
    // EXPECT because a fatal assertion cannot be used in a function that returns a value, so after
    // a failure the calling test still runs on.
    UnifiedVocalPreset create (const juce::String& name, VocalProcessingPayload payload = {})
    {
        UnifiedVocalPreset stored;
        const auto r = store.createPreset (test::makeUserPreset (name, std::move (payload)), stored);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return stored;
    }

    juce::File fileOf (const juce::String& id) const { return store.getUserFolder().getChildFile (id + ".rvlvp"); }

    /** Writes a preset file directly, bypassing the store's checks. */
    void plant (const juce::String& fileName, UnifiedVocalPreset preset)
    {
        // Needed because constructing a store creates no user folder, and a test may plant a file
        // before the store has written one.
        store.getUserFolder().createDirectory();
        juce::String text;
        // A fatal failure here leaves just this helper; the calling test goes on without the
        // planted file.
        ASSERT_TRUE (writeVocalPresetXml (preset, text).wasOk());
        ASSERT_TRUE (writeFileAtomically (store.getUserFolder().getChildFile (fileName), text, true).wasOk());
    }
};

// Follows one preset through its life. Each accepted write must name the stored revision and moves
// it on by one: create gives 1, save 2 and rename 3, and the delete must then name 3.
TEST_F (StoreFixture, createSaveRenameDuplicateAndDeleteKeepRevisions)
{
    EXPECT_FALSE (store.getUserFolder().exists()) << "construction touches no disk";
    auto created = create ("Evening", VocalProcessingPayload { test::makeChain (2) });
    EXPECT_EQ (created.revision, 1u);
    ASSERT_TRUE (fileOf (created.id).existsAsFile());

    UnifiedVocalPreset loaded;
    ASSERT_TRUE (store.loadUserPreset (created.id, loaded).wasOk());
    EXPECT_EQ (loaded.revision, 1u);
    EXPECT_EQ (loaded.name, "Evening");

    auto edit = loaded;
    edit.payload.vst3().rows[0].bypassed = true;
    UnifiedVocalPreset saved;
    ASSERT_TRUE (store.savePreset (edit, saved).wasOk());
    EXPECT_EQ (saved.revision, 2u);
    // The edit still carries revision 1 while the file is now at 2. A caller has to go on from the
    // copy the save handed back.
    EXPECT_EQ (store.savePreset (edit, saved).getErrorMessage(), "Preset revision conflict/limit; reload or Save As")
        << "the same in-memory copy cannot be saved twice";
    // The refused save leaves the output argument as the earlier save filled it.
    EXPECT_EQ (saved.revision, 2u);

    UnifiedVocalPreset renamed;
    // Rename checks the revision as save does: 1 is stale by now, 2 is accepted and gives 3.
    EXPECT_EQ (renameVocalPreset (store, created.id, 1, "Late", renamed).getErrorMessage(), "Preset revision conflict");
    ASSERT_TRUE (renameVocalPreset (store, created.id, 2, "Late", renamed).wasOk());
    EXPECT_EQ (renamed.id, created.id);
    EXPECT_EQ (renamed.revision, 3u);
    ASSERT_TRUE (store.loadUserPreset (created.id, loaded).wasOk());
    EXPECT_EQ (loaded.name, "Late");
    // The rename keeps the payload, including the bypass set by the earlier save.
    EXPECT_TRUE (loaded.payload.vst3().rows[0].bypassed);

    UnifiedVocalPreset duplicate;
    ASSERT_TRUE (duplicateVocalPreset (store, loaded, "Late copy", duplicate).wasOk());
    // A duplicate is a new preset with its own id and file, so its revision starts again at 1
    // although the source is at 3.
    EXPECT_NE (duplicate.id, created.id);
    EXPECT_EQ (duplicate.revision, 1u);
    EXPECT_EQ (duplicate.origin, UnifiedVocalPreset::originUser);
    EXPECT_EQ (duplicate.description, loaded.description);
    EXPECT_EQ (duplicate.tags, loaded.tags);
    EXPECT_TRUE (fileOf (duplicate.id).existsAsFile());

    UnifiedVocalPreset fromFactory;
    // Duplicating is the way to an editable copy of a factory preset: the origin changes to user.
    ASSERT_TRUE (duplicateVocalPreset (store, *store.findFactoryPreset (factoryNormalId), "My Normal", fromFactory).wasOk());
    EXPECT_EQ (fromFactory.origin, UnifiedVocalPreset::originUser);

    // A stale revision must not delete a preset that has changed since it was read, so the file
    // has to survive this call.
    EXPECT_EQ (store.deletePreset (created.id, 2).getErrorMessage(), "Preset revision conflict");
    EXPECT_TRUE (fileOf (created.id).existsAsFile());
    ASSERT_TRUE (store.deletePreset (created.id, 3).wasOk());
    EXPECT_FALSE (fileOf (created.id).exists());
    EXPECT_EQ (store.loadUserPreset (created.id, loaded).getErrorMessage(), "Missing, empty or oversized state file");
    // Save updates an existing file and does not bring a deleted preset back, even with the last
    // revision that was stored.
    EXPECT_EQ (store.savePreset (renamed, saved).getErrorMessage(), "Missing, empty or oversized state file");
}

TEST_F (StoreFixture, factoryPresetsAreReadOnlyAndReserved)
{
    UnifiedVocalPreset loaded;
    // Factory presets load by id through the same call as user presets.
    ASSERT_TRUE (store.loadUserPreset (factoryNormalId, loaded).wasOk()) << "no user folder needed";
    EXPECT_EQ (loaded.name, "Normal");

    UnifiedVocalPreset stored;
    const juce::String createRefusal = "Create requires a new user draft; factory presets are read-only";
    // Each of the three drafts breaks one condition for a new user draft: a revision already set,
    // a factory id, or a factory origin. All get the same refusal.
    auto revisionOne = test::makeUserPreset ("A");
    revisionOne.revision = 1;
    auto factoryId = test::makeUserPreset ("B");
    factoryId.id = factoryNormalId;
    auto factoryOrigin = test::makeUserPreset ("C");
    factoryOrigin.origin = UnifiedVocalPreset::originFactory;
    for (const auto* draft : { &revisionOne, &factoryId, &factoryOrigin })
        EXPECT_EQ (store.createPreset (*draft, stored).getErrorMessage(), createRefusal) << draft->name;

    EXPECT_EQ (store.savePreset (loaded, stored).getErrorMessage(), "Factory presets are read-only; use Save As");
    EXPECT_EQ (store.deletePreset (factoryNormalId, 1).getErrorMessage(), "Factory presets are read-only");
    // None of the refused writes may create the user folder as a side effect.
    EXPECT_FALSE (store.getUserFolder().exists());
}

TEST_F (StoreFixture, createRefusesAnOccupiedPathAndAnInvalidDraft)
{
    auto draft = test::makeUserPreset ("Taken");
    // A folder on the preset's path counts as occupied too, so the check must not look for regular
    // files alone.
    fileOf (draft.id).createDirectory();
    UnifiedVocalPreset stored;
    EXPECT_EQ (store.createPreset (draft, stored).getErrorMessage(), "Preset UUID already exists; use Save or Save As");

    // A name of just a space is refused as metadata, and nothing is written for it.
    auto blank = test::makeUserPreset (" ");
    EXPECT_EQ (store.createPreset (blank, stored).getErrorMessage(), "Invalid preset identity/metadata/schema");
    EXPECT_FALSE (fileOf (blank.id).exists());
}

TEST_F (StoreFixture, storeHoldsAtMost512PresetFiles)
{
    store.getUserFolder().createDirectory();
    // Alternates the case of the extension, giving 256 lower-case and 255 upper-case files. If
    // upper-case ones were not counted, the extra preset below would still be accepted. The
    // content "x" shows that files count without being valid presets.
    for (int i = 0; i < 511; ++i)
        store.getUserFolder().getChildFile (makeRandomUuidText() + (i % 2 == 0 ? ".rvlvp" : ".RVLVP")).replaceWithText ("x");
    // If this file were counted, the folder would already hold 512 and the next create would fail.
    store.getUserFolder().getChildFile ("notes.txt").replaceWithText ("not counted");

    // The 512th file is still allowed; the limit refuses the 513th.
    auto last = create ("Five hundred and twelfth");
    EXPECT_EQ (last.revision, 1u);
    UnifiedVocalPreset stored;
    auto oneMore = test::makeUserPreset ("One too many");
    EXPECT_EQ (store.createPreset (oneMore, stored).getErrorMessage(), "User preset store limit reached (512)");
    EXPECT_FALSE (fileOf (oneMore.id).exists());
}

// Puts two good presets beside four bad files. The scan must list five factory and two user
// entries, report each bad file once and still succeed, so one damaged file cannot hide the rest.
TEST_F (StoreFixture, scanListsFactoryFirstReportsBadFilesAndRebuildsTheIndex)
{
    const auto a = create ("Alpha", VocalProcessingPayload { test::makeChain (1) });
    const auto b = create ("Beta");

    // The file gets a fresh UUID as its name while the preset inside keeps its own id. The
    // non-zero revision leaves the identity as the fault.
    auto mismatched = test::makeUserPreset ("Mismatch");
    mismatched.revision = 4;
    plant (makeRandomUuidText() + ".rvlvp", mismatched);
    // This preset's id matches its file name, so it has to be refused because the id belongs to a
    // factory preset.
    auto shadow = test::makeUserPreset ("Shadow");
    shadow.id = factoryNormalId;
    shadow.revision = 3;
    plant (factoryNormalId + ".rvlvp", shadow);
    const auto upper = makeRandomUuidText().toUpperCase() + ".rvlvp";
    // Reported for its name and not for its content: an upper-case UUID is not a valid preset id
    // here.
    store.getUserFolder().getChildFile (upper).replaceWithText ("<x/>");
    const auto junkId = makeRandomUuidText();
    // The reverse case: a valid file name, with a root element that has nothing in it.
    store.getUserFolder().getChildFile (junkId + ".rvlvp").replaceWithText ("<RavelinthorpeVocalPreset/>");

    std::vector<VocalPresetListEntry> entries;
    juce::StringArray problems;
    ASSERT_TRUE (store.scanUserPresets (entries, problems, true).wasOk());
    ASSERT_EQ (entries.size(), 7u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (entries[(size_t)i].origin, UnifiedVocalPreset::originFactory);
    EXPECT_EQ (entries[1].name, "Normal") << "a file named after a factory preset never shadows it";
    // The order of the two user entries is left open, so they are found by id.
    juce::StringArray userIds { entries[5].id, entries[6].id };
    EXPECT_TRUE (userIds.contains (a.id) && userIds.contains (b.id));
    EXPECT_TRUE ((entries[5].id == a.id ? entries[5] : entries[6]).isVst3);

    EXPECT_EQ (problems.size(), 4);
    EXPECT_TRUE (problems.contains (factoryNormalId + ".rvlvp: Reserved factory identity")) << problems.joinIntoString ("\n");
    EXPECT_TRUE (problems.contains (upper + ": Invalid preset UUID")) << problems.joinIntoString ("\n");
    EXPECT_TRUE (problems.contains (junkId + ".rvlvp: Invalid or unsupported Vocal Preset schema")) << problems.joinIntoString ("\n");
    // The mismatched file's name was not kept, so its problem is counted by the end of the
    // message.
    int mismatches = 0;
    for (const auto& p : problems)
        mismatches += p.endsWith (": Preset identity/origin does not match user storage") ? 1 : 0;
    EXPECT_EQ (mismatches, 1);

    std::unique_ptr<juce::XmlElement> index (juce::parseXML (store.getUserFolder().getChildFile ("index.xml")));
    ASSERT_NE (index, nullptr);
    EXPECT_EQ (index->getTagName(), "RavelinthorpeVocalPresetIndex");
    EXPECT_EQ (index->getStringAttribute ("schema"), "1");
    // The index mirrors the returned list, factory entries included, in the same order.
    ASSERT_EQ (index->getNumChildElements(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto* e = index->getChildElement (i);
        EXPECT_EQ (e->getStringAttribute ("id"), entries[(size_t)i].id);
        EXPECT_EQ (e->getStringAttribute ("revision"), juce::String (entries[(size_t)i].revision));
        EXPECT_EQ (e->getStringAttribute ("mode"), entries[(size_t)i].isVst3 ? "vst3" : "builtin");
        // The checks above read three of the four attributes; adding one to the index format makes
        // this count fail.
        EXPECT_EQ (e->getNumAttributes(), 4);
    }
}

TEST_F (StoreFixture, scanRefusesMoreThan512FilesWithoutTouchingTheIndex)
{
    const auto good = create ("Good");
    // Together with the good preset this makes 512 files, the most a scan accepts: five factory
    // entries and one user entry are listed and 511 problems reported.
    for (int i = 0; i < 511; ++i)
        fileOf (makeRandomUuidText()).replaceWithText ("x");

    std::vector<VocalPresetListEntry> entries;
    juce::StringArray problems;
    ASSERT_TRUE (store.scanUserPresets (entries, problems, true).wasOk());
    EXPECT_EQ (entries.size(), 6u);
    EXPECT_EQ (problems.size(), 511);
    const auto index = store.getUserFolder().getChildFile ("index.xml");
    const auto indexText = index.loadFileAsString();

    // The 513th file. From here the scan must refuse as a whole, because an index built from part
    // of the folder would silently drop presets.
    fileOf (makeRandomUuidText()).replaceWithText ("x");
    // Both outputs are filled beforehand, so the test can tell that a refused scan neither clears
    // nor extends them.
    std::vector<VocalPresetListEntry> kept (1);
    juce::StringArray keptProblems { "kept" };
    EXPECT_EQ (store.scanUserPresets (kept, keptProblems, true).getErrorMessage(), "More than 512 preset files; index is incomplete and was not replaced");
    EXPECT_EQ (kept.size(), 1u);
    EXPECT_EQ (keptProblems, juce::StringArray { "kept" });
    EXPECT_EQ (index.loadFileAsString(), indexText);
}

// Loading compares the preset inside a file with the file's name and with what user storage may
// hold, so a renamed or hand-edited file is not taken for another preset.
TEST_F (StoreFixture, storedIdentityMustMatchTheFile)
{
    struct Case
    {
        const char* name;
        std::function<void (UnifiedVocalPreset&)> edit;
    };
    const Case cases[] = {
        { "other id inside", [] (UnifiedVocalPreset& p)
          {
              p.id = makeRandomUuidText();
          } },
        { "factory origin", [] (UnifiedVocalPreset& p)
          {
              p.origin = UnifiedVocalPreset::originFactory;
          } },
        { "revision 0", [] (UnifiedVocalPreset& p)
          {
              p.revision = 0;
          } },
    };
    for (const auto& c : cases)
    {
        const auto fileId = makeRandomUuidText();
        auto preset = test::makeUserPreset (c.name);
        // Starts from a matching id and a valid revision; each case then breaks a single field, so
        // the refusal can be tied to it.
        preset.id = fileId;
        preset.revision = 2;
        c.edit (preset);
        plant (fileId + ".rvlvp", preset);
        UnifiedVocalPreset loaded;
        EXPECT_EQ (store.loadUserPreset (fileId, loaded).getErrorMessage(), "Preset identity/origin does not match user storage") << c.name;
    }
    UnifiedVocalPreset loaded;
    // No such file exists, yet the message is about the UUID and not a missing file: the id is
    // checked first. One upper-case group is enough to refuse it.
    EXPECT_EQ (store.loadUserPreset ("ABCDEF01-2345-4789-abcd-ef0123456789", loaded).getErrorMessage(), "Invalid preset UUID");
}

// The revision here is 2^63 - 1. Saving would need the next number, 9223372036854775808, which no
// longer fits a signed 64-bit integer, so save refuses while load and delete, which need no next
// revision, still work.
TEST_F (StoreFixture, highestRevisionLoadsAndDeletesButIsNeverSaved)
{
    auto preset = test::makeUserPreset ("Old");
    preset.revision = 9223372036854775807ull;
    // Planted directly, since reaching this revision through the store would take that many saves.
    plant (preset.id + ".rvlvp", preset);

    UnifiedVocalPreset loaded, stored;
    ASSERT_TRUE (store.loadUserPreset (preset.id, loaded).wasOk());
    EXPECT_EQ (store.savePreset (loaded, stored).getErrorMessage(), "Preset revision conflict/limit; reload or Save As");
    ASSERT_TRUE (store.deletePreset (preset.id, 9223372036854775807ull).wasOk());
}

// Makes the write fail partway by capping the file size, then checks that the stored file is
// unchanged and can still be saved over.
TEST_F (StoreFixture, aFailedSaveKeepsThePreviousFile)
{
    const auto created = create ("Small");
    const auto before = fileOf (created.id).loadFileAsString();
    auto edit = created;
    edit.payload = VocalProcessingPayload { test::makeChain (2, 200000) };
    UnifiedVocalPreset stored;
    {
        platform::ScopedFileSizeLimit cap (100000);
        // Without an active cap the save would succeed and the test would check nothing; the inner
        // block lifts the cap again before the retry.
        ASSERT_TRUE (cap.isActive());
        EXPECT_EQ (store.savePreset (edit, stored).getErrorMessage(), "Temporary state write failed; original retained");
    }
    EXPECT_EQ (fileOf (created.id).loadFileAsString(), before);
    UnifiedVocalPreset loaded;
    ASSERT_TRUE (store.loadUserPreset (created.id, loaded).wasOk());
    EXPECT_EQ (loaded.revision, 1u);
    // The edit still names revision 1, so this save can succeed only if the failed one left the
    // stored revision at 1.
    EXPECT_TRUE (store.savePreset (edit, stored).wasOk()) << "the revision did not move";
}

// A lock that belonged to the process as a whole would let the second object in, so exclusion
// between two objects is tested apart from the two-process tests.
TEST_F (StoreFixture, lockIsExclusiveBetweenObjectsOfOneProcess)
{
    const auto created = create ("Locked");
    {
        VocalPresetStoreLock held (store.getUserFolder(), lockFolder);
        ASSERT_TRUE (held.isAcquired());
        VocalPresetStoreLock second (store.getUserFolder(), lockFolder);
        EXPECT_FALSE (second.isAcquired());

        UnifiedVocalPreset stored;
        EXPECT_EQ (store.savePreset (created, stored).getErrorMessage(), "Preset store is busy");
        // Loading does not need the lock, so presets stay readable while a writer is at work.
        UnifiedVocalPreset loaded;
        EXPECT_TRUE (store.loadUserPreset (created.id, loaded).wasOk());
    }
    {
        // Succeeds because the block above has ended and destroyed the first lock.
        VocalPresetStoreLock later (store.getUserFolder(), lockFolder);
        EXPECT_TRUE (later.isAcquired());
        EXPECT_EQ (lockFolder.getNumberOfChildFiles (juce::File::findFiles), 1);
    }
    // Its file only marked the lock: every store operation and every lock object took it
    // with them.
    EXPECT_EQ (lockFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (StoreFixture, aLockThatCannotBeOpenedIsNeverTakenAndSaysWhereNotBusy)
{
    // Shares the fixture's data root, so the missing lock folder is the one thing wrong with this
    // store.
    VocalPresetStore orphan (dataRoot, temp.child ("no-such-folder"));
    const auto lockFile = temp.child ("no-such-folder").getChildFile (VocalPresetStoreLock::lockNameFor (orphan.getUserFolder()));
    UnifiedVocalPreset stored;
    // The message must name the lock file and the error (2 is ENOENT, no such file or directory).
    // Calling this busy would suggest that a retry might help.
    EXPECT_EQ (orphan.createPreset (test::makeUserPreset ("X"), stored).getErrorMessage(),
               "Cannot open the preset store lock " + lockFile.getFullPathName() + " (errno 2)");
    VocalPresetStoreLock lock (orphan.getUserFolder(), temp.child ("no-such-folder"));
    EXPECT_FALSE (lock.isAcquired());

    // A folder where the lock file should be cannot be opened either (root ignores modes).
    ASSERT_TRUE (lockFolder.getChildFile (VocalPresetStoreLock::lockNameFor (store.getUserFolder())).createDirectory().wasOk());
    // Compares just the start of the message, which leaves the path and error number open.
    EXPECT_TRUE (store.createPreset (test::makeUserPreset ("Y"), stored).getErrorMessage().startsWith ("Cannot open the preset store lock "));
}

TEST (VocalPresetStoreLock, aRuntimeFolderPlantedByAnotherUserIsNamedNotCalledBusy)
{
    test::TempFolder temp;
    test::PlantedRuntimeFolder runtime;
    ASSERT_TRUE (runtime.isPlanted());
    // Passes no lock folder, so the store uses its default one; the two-argument form used
    // elsewhere would bypass the case under test.
    VocalPresetStore store (temp.child ("data"));
    UnifiedVocalPreset stored;
    const auto message = store.createPreset (test::makeUserPreset ("X"), stored).getErrorMessage();
    EXPECT_TRUE (message.startsWith (runtime.refusal())) << message;
    EXPECT_FALSE (store.getUserFolder().getChildFile (stored.id + ".rvlvp").exists());
}

// The name ends in a hash written in hex, where each character adds its code to the running value
// times 101. "x" is 120, hex 78, and "X" gives the same because it is lower-cased first; unchanged
// it would be 88, hex 58. An empty path leaves the hash at 0.
TEST (VocalPresetStoreLock, nameHashesTheLowerCasedPath)
{
    EXPECT_EQ (VocalPresetStoreLock::lockNameForPath ("x"), "Ravelinthorpe.VocalPresets.78");
    EXPECT_EQ (VocalPresetStoreLock::lockNameForPath ("X"), "Ravelinthorpe.VocalPresets.78");
    EXPECT_EQ (VocalPresetStoreLock::lockNameForPath (""), "Ravelinthorpe.VocalPresets.0");
    // h = 47 * 101 + 120 for "/x".
    EXPECT_EQ (VocalPresetStoreLock::lockNameForPath ("/x"), "Ravelinthorpe.VocalPresets." + juce::String::toHexString (47 * 101 + 120));
    // Different folders need different locks, or unrelated stores would block each other.
    EXPECT_NE (VocalPresetStoreLock::lockNameForPath ("/home/a"), VocalPresetStoreLock::lockNameForPath ("/home/b"));
}
} // namespace
