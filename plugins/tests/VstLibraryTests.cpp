/*
 * Feeds made-up plugin lists into the library and checks how it merges, rates, searches, caps and
 * stores them, then how it manages the folders to scan. Most tests go through import(), which
 * needs no scanner child, and read the result from getEntries(). Descriptions with the same class
 * id meet in one entry, whose first location is the primary one and whose others are copies.
 * Changes on disk are noticed when timerCallback() is called. The folder tests at the end run real
 * indexing and also reopen the library on the same cache.
 */
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/LibraryTestSupport.h"
#include "storage/LibraryCache.h"
#include "storage/ModulePaths.h"

#include <gtest/gtest.h>

using rvl::test::fakeUid;
using rvl::test::makeBundleFolder;
using rvl::test::makeDescription;
using rvl::test::reportPlugin;

namespace
{
// Opens the library as soon as the fixture exists. As a member of the derived class, lib is
// destroyed before the base's scratch folder and cache, so it can still use them while it closes.
// A test that must prepare the cache first cannot use this type.
struct Library : rvl::test::LibraryFixture
{
    std::unique_ptr<rvl::VstLibrary> lib = open();

    // Makes a bundle folder on disk. Tests need a real path because an effect whose location does
    // not exist is marked as missing.
    juce::File bundle (const juce::String& name) const { return makeBundleFolder (scratch.get(), name); }

    // Hands the given plugin elements to the library as one list. Calling it twice is not the same
    // as passing two elements at once: the tests use separate calls where a later report must meet
    // an entry that already exists.
    void import (std::initializer_list<std::unique_ptr<juce::XmlElement>> plugins) const
    {
        juce::XmlElement root ("KNOWNPLUGINS");
        // The elements of an initializer list are const and cannot be moved out. Each one is
        // copied, and the root owns and deletes the copies.
        for (auto& p : plugins)
            root.addChildElement (new juce::XmlElement (*p));
        lib->importKnownPluginList (root);
    }

    const rvl::VstLibrary::Entry* find (const juce::String& name) const
    {
        for (const auto& e : lib->getEntries())
            if (e.description.name == name)
                return &e;
        return nullptr;
    }

    // Keeps the order of the search result, so comparing the names also checks the sorting.
    juce::StringArray names (const std::vector<rvl::VstLibrary::Entry>& found) const
    {
        juce::StringArray result;
        for (const auto& e : found)
            result.add (e.description.name);
        return result;
    }
};
} // namespace

TEST (VstLibrary, statusRuleDerivesAvailabilityFromFilesRecordsAndLayout)
{
    Library t;
    // Five of the six effects share this existing bundle, so a missing file can explain the status
    // of "Gone" alone.
    const auto path = t.bundle ("Echo").getFullPathName();
    t.import ({ reportPlugin (makeDescription ("Stereo", path, 1), fakeUid (1)),
                reportPlugin (makeDescription ("NoUid", path, 2)),
                reportPlugin (makeDescription ("Unknown", path, 3, "Fx|Delay", 0, 0)),
                reportPlugin (makeDescription ("Surround", path, 4, "Fx", 6, 6), fakeUid (4)),
                reportPlugin (makeDescription ("Gone", t.scratch.child ("Gone.vst3").getFullPathName(), 5), fakeUid (5)),
                reportPlugin (makeDescription ("Odd", path, 6), fakeUid (6), "Unsupported: no audio input/output") });

    struct Expect
    {
        const char* name;
        const char* status;
        bool available;
    };
    // Each row differs from a plain stereo effect in one point: no class id, no channel counts,
    // six channels, no file, or an old status. The first two points still leave the effect
    // available, since it can be tried; six channels or a missing file do not.
    constexpr Expect expected[] = {
        { "Stereo", "Available", true },
        { "NoUid", "Cached effect - Refresh to index full class ID", true },
        { "Unknown", "Cached effect - channel layout checked on Add", true },
        { "Surround", "Unsupported: mono/stereo audio effects only", false },
        { "Gone", "Missing plugin - refresh or restore its location", false },
        { "Odd", "Available", true }, // a re-derivable status is derived afresh
    };
    for (const auto& e : expected)
    {
        const auto* entry = t.find (e.name);
        ASSERT_NE (entry, nullptr) << e.name;
        EXPECT_EQ (entry->status, e.status) << e.name;
        EXPECT_EQ (entry->available, e.available) << e.name;
    }
    // "Unknown" with 0 channels and "Surround" with 6 are left out, which leaves Stereo, NoUid,
    // Gone and Odd.
    EXPECT_EQ (t.lib->getSupportedDescriptions().size(), 4); // every stereo layout, available or not
}

TEST (VstLibrary, aLaterClassUidTakesOverFavouriteAndRecentUseOfTheOldEntry)
{
    Library t;
    const auto path = t.bundle ("Echo").getFullPathName();
    t.import ({ reportPlugin (makeDescription ("Echo", path, 7)) });
    // A copy of the key, not a reference, because the next import replaces the key in the entry.
    const auto oldKey = t.lib->getEntries()[0].key;
    t.lib->setFavorite (oldKey, true);
    t.lib->markRecentlyUsed (oldKey);
    const auto recent = t.lib->getEntries()[0].recent;
    // Makes sure there is a real time to carry over; otherwise 0 would equal 0 below and prove
    // nothing.
    ASSERT_GT (recent, 0);

    // The same name, path and number, now with a class id. The library has to recognise the old
    // entry by these and update it, not add a second one.
    t.import ({ reportPlugin (makeDescription ("Echo", path, 7), fakeUid (7)) });
    ASSERT_EQ (t.lib->getEntries().size(), 1u);
    const auto& e = t.lib->getEntries()[0];
    EXPECT_EQ (e.classUid, fakeUid (7));
    // The key now comes from the class id. The favourite and the recent use were set under the old
    // key, so they would be lost if they did not move with the entry.
    EXPECT_EQ (e.key, "vst3|" + fakeUid (7));
    EXPECT_TRUE (e.favorite);
    EXPECT_EQ (e.recent, recent);
}

TEST (VstLibrary, oneEffectAtTwoLocationsIsOneEntryWhoseCopyIsPromotedWhenThePrimaryGoes)
{
    Library t;
    const auto first = t.bundle ("A/Echo");
    const auto second = t.bundle ("B/Echo");
    t.import ({ reportPlugin (makeDescription ("Echo", first.getFullPathName(), 9), fakeUid (9)) });
    // A second import with the same class id from another bundle. It joins the first entry as a
    // copy and does not take over its location.
    t.import ({ reportPlugin (makeDescription ("Echo", second.getFullPathName(), 9), fakeUid (9)) });

    ASSERT_EQ (t.lib->getEntries().size(), 1u);
    EXPECT_EQ (t.lib->getEntries()[0].description.fileOrIdentifier, first.getFullPathName()); // primary unchanged
    ASSERT_EQ (t.lib->getEntries()[0].copies.size(), 1u);

    first.deleteRecursively();
    // The deletion is not seen at once. The library looks at files from its timer, and four ticks
    // are enough for it to reach this entry.
    for (int i = 0; i < 4; ++i)
        t.lib->timerCallback();
    const auto& e = t.lib->getEntries()[0];
    EXPECT_EQ (e.description.fileOrIdentifier, second.getFullPathName());
    EXPECT_EQ (e.status, "Available");
    // The lost location changes places with the copy and is not dropped, so the entry still knows
    // both.
    ASSERT_EQ (e.copies.size(), 1u);
    EXPECT_EQ (e.copies[0].fileOrIdentifier, first.getFullPathName());
}

TEST (VstLibrary, copiesAreCappedAtEightAndEntriesAt512)
{
    Library t;
    // Ten locations of one effect: the first is the primary, eight of the other nine become
    // copies, and one is not kept.
    for (int i = 0; i < 10; ++i)
        t.import ({ reportPlugin (makeDescription ("Echo", t.bundle ("L" + juce::String (i) + "/Echo").getFullPathName(), 9), fakeUid (9)) });
    ASSERT_EQ (t.lib->getEntries().size(), 1u);
    EXPECT_EQ (t.lib->getEntries()[0].copies.size(), 8u);

    // With "Echo" already present, these 520 make 521 effects for 512 places, so nine do not fit.
    juce::XmlElement many ("KNOWNPLUGINS");
    const auto path = t.bundle ("Many").getFullPathName();
    for (int i = 0; i < 520; ++i)
        many.addChildElement (reportPlugin (makeDescription ("E" + juce::String (i), path, 1000 + i), fakeUid (1000 + i)).release());
    t.lib->importKnownPluginList (many);
    EXPECT_EQ (t.lib->getEntries().size(), 512u);
}

TEST (VstLibrary, searchMatchesEveryWordAndFiltersAndSorts)
{
    Library t;
    const auto path = t.bundle ("Pack").getFullPathName();
    t.import ({ reportPlugin (makeDescription ("Zeta Verb", path, 1, "Fx|Reverb"), fakeUid (1)),
                reportPlugin (makeDescription ("alpha EQ", path, 2, "Fx|EQ"), fakeUid (2)),
                reportPlugin (makeDescription ("Low Cut", path, 3, "Fx|Filter"), fakeUid (3)),
                reportPlugin (makeDescription ("Squash", path, 4, "Fx|Dynamics"), fakeUid (4)),
                reportPlugin (makeDescription ("Echo", path, 5, "Fx|Delay"), fakeUid (5)),
                reportPlugin (makeDescription ("Mangle", path, 6, "Fx|Distortion"), fakeUid (6)) });

    // Sorting ignores case: by plain character codes "alpha EQ" would come last, after "Zeta
    // Verb".
    EXPECT_EQ (t.names (t.lib->search ("", "", false)), juce::StringArray ({ "alpha EQ", "Echo", "Low Cut", "Mangle", "Squash", "Zeta Verb" }));
    EXPECT_EQ (t.names (t.lib->search ("ZETA  verb", "", false)), juce::StringArray ({ "Zeta Verb" }));
    // The words may match in different fields, here the maker's name and the category. The EQ
    // filter also takes the "Filter" category, which brings in "Low Cut".
    EXPECT_EQ (t.names (t.lib->search ("maker fx", "EQ", false)), juce::StringArray ({ "alpha EQ", "Low Cut" }));
    // This filter collects what the named groups do not cover. Of the six categories here, that is
    // Distortion.
    EXPECT_EQ (t.names (t.lib->search ("", "Other effects", false)), juce::StringArray ({ "Mangle" }));
    EXPECT_EQ (t.names (t.lib->search ("", "Dynamics", false)), juce::StringArray ({ "Squash" }));

    t.lib->markRecentlyUsed ("vst3|" + fakeUid (4));
    t.lib->markRecentlyUsed ("vst3|" + fakeUid (6));
    const auto recent = t.lib->search ("", "Recently Used", false);
    ASSERT_EQ (recent.size(), 2u);
    // Not a strict comparison, because the two marks can fall on the same clock value.
    EXPECT_GE (recent[0].recent, recent[1].recent);

    t.lib->setFavorite ("vst3|" + fakeUid (5), true);
    EXPECT_EQ (t.names (t.lib->search ("", "Favorites", false)), juce::StringArray ({ "Echo" }));
}

TEST (VstLibrary, userActionsWriteTheCacheAtOnceAndALoadFailureIsKeptWhileTheFileExists)
{
    Library t;
    const auto path = t.bundle ("Echo").getFullPathName();
    t.import ({ reportPlugin (makeDescription ("Echo", path, 1), fakeUid (1)) });
    const auto key = "vst3|" + fakeUid (1);

    t.lib->setFavorite (key, true);
    // There is no tick between the change and this check, so the write has to happen inside
    // setFavorite().
    ASSERT_TRUE (t.cache.existsAsFile());
    EXPECT_TRUE (t.cache.loadFileAsString().contains ("favorite=\"1\""));

    t.lib->setLoadFailure (key, juce::String::repeatedString ("x", 300));
    // The ticks give the library's file checks the chance to derive the status afresh, as they
    // would for other entries. The failure must survive them as long as the bundle exists.
    for (int i = 0; i < 8; ++i)
        t.lib->timerCallback();
    const auto& e = t.lib->getEntries()[0];
    // The reason is cut to 200 characters, so 100 of the 300 are dropped.
    EXPECT_EQ (e.status, "Load failed: " + juce::String::repeatedString ("x", 200));
    // A failed load does not take the effect away, and the user can try it again.
    EXPECT_TRUE (e.available);
    EXPECT_TRUE (t.cache.loadFileAsString().contains ("Load failed: xxx"));
}

TEST (VstLibrary, customFoldersAreCheckedCappedAndOnlyNewOnesIndexed)
{
    Library t;
    juce::StringArray eight;
    for (int i = 0; i < 8; ++i)
    {
        const auto f = t.scratch.child ("F" + juce::String (i));
        f.createDirectory();
        eight.add (f.getFullPathName());
    }

    // A relative path, a real bundle and a folder that does not exist are refused with the same
    // message, and none of them starts a run.
    EXPECT_EQ (t.lib->addCustomFolders ({ "relative/folder" }).getErrorMessage(), "Choose local folders containing VST3 effects");
    EXPECT_EQ (t.lib->addCustomFolders ({ t.bundle ("Bundle").getFullPathName() }).getErrorMessage(), "Choose local folders containing VST3 effects");
    EXPECT_EQ (t.lib->addCustomFolders ({ t.scratch.child ("missing").getFullPathName() }).getErrorMessage(), "Choose local folders containing VST3 effects");

    ASSERT_TRUE (t.lib->addCustomFolders (eight).wasOk());
    EXPECT_TRUE (t.lib->isIndexing());
    // A running index blocks the change even for a folder that is already known, so the busy check
    // comes before the check for known folders.
    EXPECT_EQ (t.lib->addCustomFolders ({ eight[0] }).getErrorMessage(), "Wait for indexing to finish, or cancel it first");
    EXPECT_EQ (t.lib->removeCustomFolder (eight[0]).getErrorMessage(), "Cancel indexing before removing a folder");
    t.lib->cancelIndexing();
    EXPECT_EQ (t.lib->getStatusText(), "Indexing cancelled. Indexed effects kept.");

    const auto ninth = t.scratch.child ("F8");
    ninth.createDirectory();
    EXPECT_EQ (t.lib->addCustomFolders ({ ninth.getFullPathName() }).getErrorMessage(), "Up to 8 custom folders. Remove an old folder first; nothing was added");
    // The refused call left the list as it was, in content and in order.
    EXPECT_EQ (t.lib->getCustomFolders(), eight);

    // A known folder is not an error, and it takes no new place, so the full list does not matter.
    // The call succeeds but finds nothing to index.
    ASSERT_TRUE (t.lib->addCustomFolders ({ eight[1] }).wasOk());
    EXPECT_FALSE (t.lib->isIndexing());
    EXPECT_EQ (t.lib->getStatusText(), "Folders already added; use Refresh library to scan again");

    EXPECT_EQ (t.lib->removeCustomFolder (ninth.getFullPathName()).getErrorMessage(), "Folder is not registered");
    // This brings the list down to seven, which makes room for the ninth folder below.
    ASSERT_TRUE (t.lib->removeCustomFolder (eight[0]).wasOk());
    EXPECT_EQ (t.lib->getStatusText(), "Folder removed from future scans. Indexed effects and plugin files kept.");

    ASSERT_TRUE (t.lib->addCustomFolders ({ eight[1], ninth.getFullPathName() }).wasOk());
    ASSERT_TRUE (t.lib->isIndexing());
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*t.lib));
    const auto journal = t.lib->getScanJournal();
    // The journal holds the last run only; the steps of the run cancelled earlier are gone. The
    // new folder is empty, so no validation follows its listing.
    ASSERT_EQ (journal.size(), 1);
    EXPECT_EQ (journal[0]["module"].toString(), ninth.getFullPathName()); // only the new folder was listed
    EXPECT_EQ (journal[0]["kind"].toString(), "discovery");

    // An empty File names no location. The call changes the status text and nothing else that this
    // test looks at.
    t.lib->scanChosenLocation (juce::File());
    EXPECT_EQ (t.lib->getStatusText(), "Choose a local VST3 module");
}

// The user's ~/.vst3 and any other folder named like a module are folders to index; only a
// real bundle is a module the folder list refuses and a chosen location scans alone.
TEST (VstLibrary, aFolderNamedLikeAModuleIsAddedAsAFolderAndABundleScannedAsAModule)
{
    Library t;
    const auto userFolder = t.scratch.child ("home/.vst3");
    const auto echo = makeBundleFolder (userFolder, "Echo");
    // Its name ends like a module's, but what it holds is another bundle and not a module's
    // contents, so it counts as a folder.
    const auto shared = t.scratch.child ("Shared.vst3");
    makeBundleFolder (shared, "Inner");

    EXPECT_EQ (t.lib->addCustomFolders ({ echo.getFullPathName() }).getErrorMessage(), "Choose local folders containing VST3 effects");
    ASSERT_TRUE (t.lib->addCustomFolders ({ userFolder.getFullPathName() }).wasOk());
    EXPECT_EQ (t.lib->getCustomFolders(), juce::StringArray (userFolder.getFullPathName()));
    ASSERT_TRUE (t.lib->isIndexing()) << "a new folder is indexed at once";
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*t.lib));
    // Step 0 is the listing of the folder, and step 1 is the validation of the bundle found in it.
    EXPECT_EQ (t.lib->getScanJournal()[1]["module"].toString(), echo.getFullPathName()) << "the bundle inside, not the folder";
    EXPECT_EQ (t.lib->getScanRecords().count (userFolder.getFullPathName()), 0u);

    t.lib->scanChosenLocation (shared);
    // Choosing a folder to scan also registers it as a custom folder, added behind the ones
    // already there.
    EXPECT_EQ (t.lib->getCustomFolders(), juce::StringArray (userFolder.getFullPathName(), shared.getFullPathName()));
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*t.lib));

    t.lib->scanChosenLocation (echo);
    EXPECT_EQ (t.lib->getCustomFolders().size(), 2) << "a bundle is no folder to remember";
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*t.lib));
    const auto& journal = t.lib->getScanJournal();
    // Choosing a bundle gives one listing step and one validation step. Both concern this bundle,
    // and the two registered folders are not visited.
    ASSERT_EQ (journal.size(), 2);
    EXPECT_EQ (journal[0]["module"].toString(), echo.getFullPathName());
    EXPECT_EQ (journal[1]["kind"].toString(), "validation");
}

// What an earlier build left after it took ~/.vst3 for a module: a failed row named ".vst3"
// that sorted above every effect, and the folder's failed scan record.
TEST (VstLibrary, listingTheUsersFolderForgetsTheFailedRowAnEarlierBuildKeptForIt)
{
    // Uses the plain fixture, because Library would open the library before the cache file below
    // has been written.
    rvl::test::LibraryFixture t;
    const auto userFolder = t.scratch.child ("home/.vst3");
    const auto echo = makeBundleFolder (userFolder, "Echo");
    auto failed = makeDescription (".vst3", userFolder.getFullPathName(), 0, "Unavailable", 0, 0);
    failed.manufacturerName = "Unknown";
    // Writes by hand the two traces of the folder: a scan record and an entry with the failed
    // status. They share the path, which is how the listing can find both.
    juce::XmlElement cache ("PluginLibrary");
    cache.setAttribute ("version", 2);
    auto* record = cache.createNewChildElement ("ScanModule");
    record->setAttribute ("policy", 4);
    record->setAttribute ("path", userFolder.getFullPathName());
    record->setAttribute ("outcome", "Other Failure");
    record->setAttribute ("exitCode", 4);
    auto* entry = cache.createNewChildElement ("Entry");
    entry->setAttribute ("status", "Scan failed: Other Failure; use Retry selected");
    entry->addChildElement (failed.createXml().release());
    // The cache's folder may not exist yet, as no library has run here to create it.
    t.cache.getParentDirectory().createDirectory();
    ASSERT_TRUE (cache.writeTo (t.cache));

    auto lib = t.open();
    ASSERT_TRUE (lib->isCacheLoaded());
    // The old row must really be loaded first; otherwise its absence at the end would prove
    // nothing.
    ASSERT_EQ (lib->getEntries().size(), 1u);
    lib->startIndexing ({ userFolder.getFullPathName() }, false, 5000, 0);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));

    juce::StringArray names;
    for (const auto& e : lib->search ({}, "All", false))
        names.add (e.description.name);
    EXPECT_EQ (names, juce::StringArray ("Echo")) << "the folder's failed row is gone, its bundle listed";
    // The record goes together with the row, while the bundle inside gets a record of its own.
    EXPECT_EQ (lib->getScanRecords().count (userFolder.getFullPathName()), 0u);
    EXPECT_EQ (lib->getScanRecords().count (echo.getFullPathName()), 1u);
    // Closes the library before the file is read, so the check sees what the next start would
    // load.
    lib.reset();
    EXPECT_FALSE (t.cache.loadFileAsString().contains ("name=\".vst3\""));
}

// Linux folder names differ by case: "Plugins" and "plugins" are two folders, both kept and
// both scanned; only the same text twice is one entry. A bundle's module file inside it is
// the bundle's own location.
TEST (VstLibrary, foldersDifferingByCaseAreTwoFoldersBothKeptAndBothScanned)
{
    Library t;
    // Needs a file system that tells the two names apart. On one that ignores case both would be
    // the same folder.
    const auto upper = t.scratch.child ("Plugins"), lower = t.scratch.child ("plugins");
    rvl::test::copyGainAsAnotherEffect (upper, "Upper", "Upcs");
    rvl::test::copyGainAsAnotherEffect (lower, "Lower", "Lwcs");
    EXPECT_EQ (t.lib->getIndexingRunCount(), 0u);
    // Three paths, but the third repeats the first exactly, so two folders are kept in the order
    // given.
    ASSERT_TRUE (t.lib->addCustomFolders ({ upper.getFullPathName(), lower.getFullPathName(), upper.getFullPathName() }).wasOk());
    EXPECT_EQ (t.lib->getCustomFolders(), juce::StringArray (upper.getFullPathName(), lower.getFullPathName()));
    EXPECT_EQ (t.lib->getIndexingRunCount(), 1u);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*t.lib));
    juce::StringArray scanned;
    for (const auto& e : t.lib->getEntries())
        scanned.add (juce::File (e.description.fileOrIdentifier).getParentDirectory().getFileName());
    // The false asks for a sort that respects case, which puts "Plugins" before "plugins" each
    // time. A sort that ignores case would see the two as equal.
    scanned.sort (false);
    EXPECT_EQ (scanned, juce::StringArray ("Plugins", "plugins")) << t.lib->getStatusText();
    EXPECT_EQ (t.lib->getStatusText(), "Library ready: 2 effects; 0 cached; 0 unavailable scans");
    ASSERT_TRUE (t.lib->addCustomFolders ({ lower.getFullPathName() }).wasOk());
    EXPECT_EQ (t.lib->getCustomFolders().size(), 2);
    EXPECT_EQ (t.lib->getStatusText(), "Folders already added; use Refresh library to scan again");
    // The count is still that of the first run, so the second call started nothing.
    EXPECT_EQ (t.lib->getIndexingRunCount(), 1u) << "nothing new, nothing indexed";

    // Both stay after a restart and are both listed by the next refresh.
    t.lib.reset();
    // The old library is released first. Assigning directly would open the new one while the old
    // one still existed, and its last cache write could come after the new one had read the file.
    t.lib = t.open();
    EXPECT_EQ (t.lib->getCustomFolders(), juce::StringArray (upper.getFullPathName(), lower.getFullPathName()));
    t.lib->refreshLibrary (false);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*t.lib));
    // Both modules are found again and both come from the cache, which shows that each kept its
    // own record although the paths differ by case alone.
    EXPECT_EQ (t.lib->getStatusText(), "Library ready: 2 effects; 2 cached; 0 unavailable scans");
}

TEST (VstLibrary, aBundlesInnerModuleFileIsTheBundlesOwnLocation)
{
    Library t;
    const auto echo = t.bundle ("Echo"), other = t.scratch.child ("Other/Echo.vst3");
    other.createDirectory();
    // The path of the module file inside the bundle, in other letter case than the usual
    // "Contents/x86_64-linux". The folder names outside the bundle respect case, but this inner
    // part does not.
    const auto inner = echo.getFullPathName() + "/contents/X86_64-LINUX/ECHO.SO";
    auto primary = makeDescription ("Echo", echo.getFullPathName(), 1);
    auto copy = primary, alias = primary;
    copy.fileOrIdentifier = other.getFullPathName();
    alias.fileOrIdentifier = inner;
    // Three reports of one effect: the bundle, a second bundle whose class id is in lower case,
    // and the inner file of the first. The id is compared without regard to case, so all three
    // meet in one entry. The second bundle becomes its copy, and the inner path adds nothing.
    t.import ({ reportPlugin (primary, fakeUid (1)), reportPlugin (copy, fakeUid (1).toLowerCase()), reportPlugin (alias, fakeUid (1)) });
    ASSERT_EQ (t.lib->getEntries().size(), 1u);
    const auto& entry = t.lib->getEntries()[0];
    EXPECT_EQ (entry.description.fileOrIdentifier, echo.getFullPathName());
    ASSERT_EQ (entry.copies.size(), 1u) << "the inner spelling is the bundle itself";
    EXPECT_EQ (entry.copies[0].fileOrIdentifier, other.getFullPathName());
    EXPECT_TRUE (rvl::isValidVst3Description (alias));
    // The same file name with no bundle around it. The description is otherwise unchanged, so the
    // location alone makes it invalid.
    alias.fileOrIdentifier = t.scratch.child ("Loose/ECHO.SO").getFullPathName();
    EXPECT_FALSE (rvl::isValidVst3Description (alias)) << "a module file outside a bundle";
}
