/*
 * Runs the import of an older installation's data against real temporary folders. The import
 * checks the source and the destination, gathers copies in a staging folder beside the data root,
 * and then either makes them the new data root or adds only new presets to an existing one and
 * archives the rest. The tests cover both outcomes, the refusals, and the clean-up after failed or
 * killed runs. Errors are compared by message text, so rewording one breaks a test. The last test
 * drives the file move on its own.
 */
#include "platform/FileLock.h"
#include "platform/NoFollowFiles.h"
#include "plugins/tests/ChainFixtures.h"
#include "storage/LegacyDataImport.h"
#include "storage/LegacyPinnedMove.h"
#include "storage/VocalPresetFile.h"
#include "storage/VocalPresetStoreLock.h"
#include "storage/tests/TempFolder.h"
#include "tests/support/TrustedScratch.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// Goes through the real preset writer, so the text passes the same format rules as a stored
// preset. The id must match the file name the caller uses, or the import refuses the preset.
juce::String userPresetText (const juce::String& id, const juce::String& name)
{
    UnifiedVocalPreset preset;
    preset.id = id;
    preset.name = name;
    preset.revision = 3;
    juce::String text;
    EXPECT_TRUE (writeVocalPresetXml (preset, text).wasOk());
    return text;
}

// Reads the whole file without converting line endings, which lets the tests compare copies
// exactly. A file that cannot be read gives empty text and no failure, so existence needs its own
// check.
juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString();
}

/** A previous installation's folder and a data root beside it. */
struct ImportFixture
{
    // Must stay the first member: the paths below are built from it during construction, and it is
    // destroyed after them.
    TempFolder temp;
    juce::File source = temp.child ("old");
    // The data root becomes the Ravelinthorpe folder under appdata. The constructor does not
    // create it, so a plain fixture stands for a first-time import.
    UserDataLocations locations = makeUserDataLocations (temp.child ("install"), temp.child ("appdata"), temp.child ("docs"));
    juce::String presetA = juce::Uuid().toDashedString();
    juce::String presetB = juce::Uuid().toDashedString();

    ImportFixture()
    {
        temp.child ("install").createDirectory();
        // The old layout differs from the new one. Ravelinthorpe-vst turns into Vst, and the
        // contents of Ravelinthorpe-data move up to the data root. Five files here can be
        // imported: the settings, two under Ravelinthorpe-vst and two presets. The readme is a
        // sixth file that has to be passed over.
        temp.writeText ("old/Ravelinthorpe-settings.xml", "<Ravelinthorpe schema=\"2\" language=\"vi\"/>");
        temp.writeText ("old/Ravelinthorpe-vst/vocal.xml", makeChainText ({ FixtureEffect {} }));
        juce::XmlElement known ("KNOWNPLUGINS");
        known.addChildElement (makeFixtureDescription().createXml().release());
        temp.writeText ("old/Ravelinthorpe-vst/scan-cache.xml", known.toString());
        temp.writeText ("old/Ravelinthorpe-data/VocalPresets/User/" + presetA + ".rvlvp", userPresetText (presetA, "Old A"));
        temp.writeText ("old/Ravelinthorpe-data/VocalPresets/User/" + presetB + ".rvlvp", userPresetText (presetB, "Old B"));
        temp.writeText ("old/Ravelinthorpe-data/VocalPresets/User/readme.txt", "not a preset");
    }

    juce::StringArray stagingFolders() const
    {
        // Staging folders are siblings of the data root, so the search looks in its parent and
        // does not recurse. An empty list means that an import cleaned up after itself.
        juce::StringArray names;
        for (const auto& f : locations.dataRoot.getParentDirectory().findChildFiles (juce::File::findDirectories, false, ".rvl-*"))
            names.add (f.getFileName());
        return names;
    }

    // The path is relative to the data root. Put "Ravelinthorpe-data/" in front of it to reach the
    // same preset in the old folder.
    juce::String presetPath (const juce::String& id) const { return "VocalPresets/User/" + id + ".rvlvp"; }
};

TEST (LegacyDataImport, aFirstTimeImportBecomesTheDataRootWithOneRename)
{
    ImportFixture f;
    LegacyImportReport report;
    // The data root does not exist yet, so the staged copies can take its place as a whole.
    const auto result = importLegacyUserData (f.source, f.locations, &report);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto& root = f.locations.dataRoot;
    // Files are taken over byte for byte and not written out anew. The old folder is read again
    // for the comparison, so it also has to survive the import.
    EXPECT_EQ (bytesOf (root.getChildFile ("Ravelinthorpe-settings.xml")), bytesOf (f.source.getChildFile ("Ravelinthorpe-settings.xml")));
    EXPECT_EQ (bytesOf (root.getChildFile ("Vst/vocal.xml")), bytesOf (f.source.getChildFile ("Ravelinthorpe-vst/vocal.xml")));
    EXPECT_EQ (bytesOf (root.getChildFile ("Vst/scan-cache.xml")), bytesOf (f.source.getChildFile ("Ravelinthorpe-vst/scan-cache.xml")));
    EXPECT_TRUE (root.getChildFile (f.presetPath (f.presetA)).existsAsFile());
    EXPECT_TRUE (root.getChildFile (f.presetPath (f.presetB)).existsAsFile());
    EXPECT_FALSE (root.getChildFile ("VocalPresets/User/readme.txt").exists());
    // With nothing installed before, there is nothing to conflict with and no archive is made. The
    // report's empty archiveFolder further down says the same.
    EXPECT_FALSE (root.getChildFile ("LegacyImports").exists());
    EXPECT_TRUE (f.stagingFolders().isEmpty());

    EXPECT_EQ (report.imported.size(), 5);
    // Settings come first, then the Vst files in name order. The two presets fill places 3 and 4
    // in the order of the folder listing, which is not fixed, so they are not checked by position.
    EXPECT_EQ (report.imported[0], "Ravelinthorpe-settings.xml");
    EXPECT_EQ (report.imported[1], "Vst/scan-cache.xml");
    EXPECT_EQ (report.imported[2], "Vst/vocal.xml");
    EXPECT_TRUE (report.conflicts.isEmpty() && report.archivedOnly.isEmpty());
    EXPECT_EQ (report.archiveFolder, juce::File());

    // The summary names two items of a group and replaces the other three with a pointer to the
    // report. The count in brackets still gives all five.
    const auto summary = describeImportSummary (report);
    EXPECT_TRUE (summary.startsWith ("Imported (5)\n  Ravelinthorpe-settings.xml\n  Vst/scan-cache.xml\n  See the import report for the remaining items.\n"
                                     "Conflicting presets kept in archive (0)\nArchived only (0)\n"))
        << summary;
    EXPECT_FALSE (summary.contains ("Full item list"));
}

TEST (LegacyDataImport, existingDataGetsOnlyNewPresetsAndAnArchiveWithTheReport)
{
    ImportFixture f;
    // Preset A is already installed under the same id but with another name, so its bytes differ
    // from the old copy. That makes it the conflict, while B is new.
    const auto installedA = f.locations.dataRoot.getChildFile (f.presetPath (f.presetA));
    installedA.getParentDirectory().createDirectory();
    installedA.replaceWithText (userPresetText (f.presetA, "Installed A"));
    const auto installedBytes = bytesOf (installedA);
    // The installed settings differ from the old ones, which shows later that an import into
    // existing data leaves them alone.
    f.locations.dataRoot.getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<Ravelinthorpe schema=\"1\"/>");

    LegacyImportReport report;
    const auto result = importLegacyUserData (f.source, f.locations, &report);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (bytesOf (installedA), installedBytes) << "the installed preset is untouched";
    const auto newB = f.locations.dataRoot.getChildFile (f.presetPath (f.presetB));
    EXPECT_EQ (bytesOf (newB), bytesOf (f.source.getChildFile ("Ravelinthorpe-data/" + f.presetPath (f.presetB))));
    EXPECT_EQ (bytesOf (f.locations.dataRoot.getChildFile ("Ravelinthorpe-settings.xml")), "<Ravelinthorpe schema=\"1\"/>");

    const auto archives = f.locations.dataRoot.getChildFile ("LegacyImports").findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (archives.size(), 1);
    const auto archive = archives[0];
    // The archive folder is named with eight lower-case hex digits.
    EXPECT_EQ (archive.getFileName().length(), 8);
    EXPECT_TRUE (archive.getFileName().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (report.archiveFolder, archive);
    EXPECT_TRUE (archive.getChildFile ("Pending").isDirectory());
    // Pending stays in the archive as an empty folder. A file left in it would mean that a preset
    // had not reached the store.
    EXPECT_EQ (archive.getChildFile ("Pending").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (archive.getChildFile ("Vst/vocal.xml").existsAsFile());
    EXPECT_TRUE (archive.getChildFile (f.presetPath (f.presetA)).existsAsFile());
    EXPECT_TRUE (f.stagingFolders().isEmpty());

    // The five items are split without overlap: B is imported, A is a conflict, and the settings
    // and both Vst files are only archived. Existing data never has its settings or chain
    // replaced.
    EXPECT_EQ (report.imported, juce::StringArray (f.presetPath (f.presetB)));
    EXPECT_EQ (report.conflicts, juce::StringArray (f.presetPath (f.presetA)));
    EXPECT_EQ (report.archivedOnly, juce::StringArray ("Ravelinthorpe-settings.xml", "Vst/scan-cache.xml", "Vst/vocal.xml"));

    const auto reportText = bytesOf (archive.getChildFile ("Import-report.txt"));
    EXPECT_FALSE (reportText.contains ("\r"));
    // The report file opens with the same summary that the program shows, followed by a
    // tab-separated table. The summary has to be computed from the finished report, including its
    // archive folder, or the texts would not match.
    EXPECT_TRUE (reportText.startsWith (describeImportSummary (report) + "\n\nResult\tRelative path\tBytes\tSHA-256\n"));
    EXPECT_TRUE (reportText.endsWith ("\n"));

    const auto source = [&f] (const juce::String& relative)
    {
        return f.source.getChildFile (relative);
    };
    // Builds the expected table row from the old file itself, so the size and the hash describe
    // the source bytes and not a rewritten copy.
    const auto line = [] (const char* what, const juce::String& path, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return juce::String (what) + "\t" + path + "\t" + juce::String (file.getSize()) + "\t" + juce::SHA256 (bytes).toHexString();
    };
    juce::StringArray lines;
    // The summary also contains "SHA-256", but followed by a colon. Searching with the line break
    // included finds the end of the table header instead.
    lines.addLines (reportText.fromFirstOccurrenceOf ("SHA-256\n", false, false));
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], line ("Archived only", "Ravelinthorpe-settings.xml", source ("Ravelinthorpe-settings.xml")));
    EXPECT_EQ (lines[1], line ("Archived only", "Vst/scan-cache.xml", source ("Ravelinthorpe-vst/scan-cache.xml")));
    EXPECT_EQ (lines[2], line ("Archived only", "Vst/vocal.xml", source ("Ravelinthorpe-vst/vocal.xml")));
    // Preset order follows the folder listing.
    for (int i = 3; i < 5; ++i)
    {
        // The listing order of the presets is open, so each row is first matched to an id. A has
        // to be the conflict and B the imported one, whichever comes first.
        const bool isA = lines[i].contains (f.presetA);
        const auto id = isA ? f.presetA : f.presetB;
        EXPECT_EQ (lines[i], line (isA ? "Conflict, archived only" : "Imported, archive copy retained", f.presetPath (id),
                                   source ("Ravelinthorpe-data/" + f.presetPath (id))));
    }

    const auto summary = describeImportSummary (report);
    EXPECT_TRUE (summary.contains ("\n\nFull item list and SHA-256: " + archive.getChildFile ("Import-report.txt").getFullPathName()));
    EXPECT_TRUE (summary.endsWith ("They are not activated by import."));
}

TEST (LegacyDataImport, aHomeFolderReachedThroughATrustedLinkImportsAtItsRealPath)
{
    // Needs a folder whose parents meet the ownership and mode rules for links. Where the machine
    // cannot offer one, the test is skipped and does not fail.
    TrustedScratch s;
    if (s.get() == juce::File())
        GTEST_SKIP() << TrustedScratch::whyNot;
    // The home folder lives on another disk and /home/NAME is a link to it.
    const auto realHome = s.folderWithMode ("disk/home", 0755);
    const auto home = s.get().getChildFile ("home");
    ASSERT_TRUE (realHome.createSymbolicLink (home, false));
    const auto id = juce::Uuid().toDashedString();
    // The lambda returns nothing because ASSERT_TRUE needs a void function. It writes under the
    // real folder, so setting up the files does not depend on the link.
    const auto write = [&] (const juce::String& path, const juce::String& text)
    {
        const auto f = realHome.getChildFile (path);
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (text));
    };
    write ("old/Ravelinthorpe-settings.xml", "<Ravelinthorpe schema=\"2\" language=\"vi\"/>");
    write ("old/Ravelinthorpe-vst/vocal.xml", makeChainText ({ FixtureEffect {} }));
    write ("old/Ravelinthorpe-data/VocalPresets/User/" + id + ".rvlvp", userPresetText (id, "Old A"));
    s.folderWithMode ("install", 0755);
    // The data and document folders are both named through the link, as is the source below, so
    // every home path has to be resolved.
    const auto locations = makeUserDataLocations (s.get().getChildFile ("install"), home.getChildFile (".local/share"), home.getChildFile ("Documents"));

    LegacyImportReport report;
    const auto result = importLegacyUserData (home.getChildFile ("old"), locations, &report);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // Three items this time: the settings, the chain and one preset. No scan cache was written,
    // and its absence is no error.
    EXPECT_EQ (report.imported.size(), 3);
    const auto realRoot = realHome.getChildFile (".local/share/Ravelinthorpe");
    // The data root must be a real folder at the resolved place. It is looked up through realHome,
    // so the link takes no part in the check.
    EXPECT_FALSE (platform::isSymbolicLink (realRoot));
    EXPECT_TRUE (realRoot.getChildFile ("VocalPresets/User/" + id + ".rvlvp").existsAsFile());
    EXPECT_EQ (bytesOf (locations.dataRoot.getChildFile ("Vst/vocal.xml")), bytesOf (realHome.getChildFile ("old/Ravelinthorpe-vst/vocal.xml")));

    // The same link owned by another user is refused with the import's text.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make; the trusted link was checked";
    const auto theirs = s.get().getChildFile ("theirs");
    ASSERT_TRUE (realHome.createSymbolicLink (theirs, false));
    ASSERT_TRUE (giveToAnotherUser (theirs));
    // The destination uses realHome directly, which leaves the source as the only path that
    // crosses the other user's link. The message names the link itself and not the "old" folder
    // below it.
    EXPECT_EQ (importLegacyUserData (theirs.getChildFile ("old"), makeUserDataLocations (s.get().getChildFile ("install"), realHome.getChildFile ("other"), realHome), nullptr)
                   .getErrorMessage(),
               "Import does not follow reparse points: " + theirs.getFullPathName());
}

TEST (LegacyDataImport, symbolicLinksOnAnyPathComponentAreRefused)
{
    ImportFixture f;
    const auto link = f.temp.child ("link-to-old");
    ASSERT_TRUE (f.source.createSymbolicLink (link, false));

    EXPECT_EQ (importLegacyUserData (link, f.locations, nullptr).getErrorMessage(),
               "Import does not follow reparse points: " + link.getFullPathName());
    // The inner folder does not exist, yet the message is about the link. Each component is
    // therefore checked before the import asks whether the folder is there.
    EXPECT_EQ (importLegacyUserData (link.getChildFile ("inner"), f.locations, nullptr).getErrorMessage(),
               "Import does not follow reparse points: " + link.getFullPathName());

    // A linked file inside a real source folder, pointing at something outside it.
    const auto secret = f.temp.writeText ("secret.xml", makeChainText());
    const auto stream = f.source.getChildFile ("Ravelinthorpe-vst/stream.xml");
    ASSERT_TRUE (secret.createSymbolicLink (stream, false));
    EXPECT_EQ (importLegacyUserData (f.source, f.locations, nullptr).getErrorMessage(),
               "Import does not follow reparse points: " + stream.getFullPathName());

    // A refusal must leave no trace: neither a data root nor a staging folder may exist
    // afterwards.
    EXPECT_FALSE (f.locations.dataRoot.exists());
    EXPECT_TRUE (f.stagingFolders().isEmpty());
}

TEST (LegacyDataImport, refusalsBeforeAnythingIsStaged)
{
    ImportFixture f;
    const auto& root = f.locations.dataRoot;
    struct Case
    {
        const char* name;
        juce::File source;
        juce::String expected;
    };
    // The source must be neither the data root, nor inside it, nor around it. The root does not
    // exist at this point, yet the first two cases get the "separate folder" message, so this
    // comparison runs before the test for existence. A folder without any known file is refused
    // last.
    const std::vector<Case> cases = {
        { "the data root itself", root, "Select a separate folder containing the previous Ravelinthorpe data." },
        { "inside the data root", root.getChildFile ("old"), "Select a separate folder containing the previous Ravelinthorpe data." },
        { "containing the data root", f.temp.get(), "Select a separate folder containing the previous Ravelinthorpe data." },
        { "empty", juce::File(), "Select a separate folder containing the previous Ravelinthorpe data." },
        { "missing", f.temp.child ("nothing"), "Legacy folder does not exist." },
        { "a file", f.source.getChildFile ("Ravelinthorpe-settings.xml"), "Legacy folder does not exist." },
        { "unrelated files only", f.temp.writeText ("misc/notes.txt", "x").getParentDirectory(), "The selected folder contains no supported Ravelinthorpe data." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (importLegacyUserData (c.source, f.locations, nullptr).getErrorMessage(), c.expected) << c.name;

    // Here the source is good and the destination is at fault: a data root inside the install
    // directory is refused with the same message.
    auto inside = f.locations;
    inside.dataRoot = inside.installDirectory.getChildFile ("data");
    EXPECT_EQ (importLegacyUserData (f.source, inside, nullptr).getErrorMessage(),
               "Select a separate folder containing the previous Ravelinthorpe data.");

    // Puts a plain file where the data root belongs. It comes last because the fixture is shared
    // and the file would affect any import after it.
    f.temp.writeText ("appdata/Ravelinthorpe", "a file");
    EXPECT_EQ (importLegacyUserData (f.source, f.locations, nullptr).getErrorMessage(), "Installed user data is not a directory.");
}

TEST (LegacyDataImport, itemFailuresStopTheImportAndLeaveNoStaging)
{
    struct Case
    {
        const char* name;
        // Damages one item in a fresh, valid fixture. The other items stay good, so the import has
        // to stop at the damaged one.
        std::function<void (ImportFixture&)> arrange;
        juce::String expected;
    };
    const auto presetFile = [] (ImportFixture& f, const juce::String& name)
    {
        return f.source.getChildFile ("Ravelinthorpe-data/VocalPresets/User/" + name);
    };

    const std::vector<Case> cases = {
        { "upper-case preset name", [&] (ImportFixture& f)
          {
              // The expected text ends after the colon because the rest of the message depends on
              // the random id. Only lower-case names count as valid.
              presetFile (f, f.presetA + ".rvlvp").moveFileTo (presetFile (f, f.presetA.toUpperCase() + ".rvlvp"));
          },
          "Invalid, duplicate or excessive legacy preset UUID: " },
        { "empty chain file", [] (ImportFixture& f)
          {
              // The second call makes sure that the file exists with zero bytes, whatever writing
              // an empty text does. A missing chain file would just be skipped.
              f.source.getChildFile ("Ravelinthorpe-vst/vocal.xml").replaceWithText ({});
              f.source.getChildFile ("Ravelinthorpe-vst/vocal.xml").create();
          },
          "Import stopped at vocal.xml: Legacy file or total import exceeds its size limit." },
        { "chain above 8 MiB", [] (ImportFixture& f)
          {
              // The padding alone is 8388608 bytes, which is 8 MiB, and the chain text in front
              // pushes the file over the limit. Trailing spaces keep the XML valid, so only the
              // size can be the reason.
              f.source.getChildFile ("Ravelinthorpe-vst/vocal.xml").replaceWithText (makeChainText() + juce::String::repeatedString (" ", 8388608));
          },
          "Import stopped at vocal.xml: Legacy file or total import exceeds its size limit." },
        { "chain that does not read", [] (ImportFixture& f)
          {
              f.source.getChildFile ("Ravelinthorpe-vst/vocal.xml").replaceWithText ("<RavelinthorpeVstChain version=\"2\"/>");
          },
          "Import stopped at vocal.xml: Invalid/unsupported VST chain" },
        { "scan cache of 2 MiB", [] (ImportFixture& f)
          {
              // The element "<KNOWNPLUGINS/>" has 15 characters, so the file is exactly 2097152
              // bytes. It is refused, so a scan cache must be smaller than 2 MiB and not equal to
              // it.
              f.source.getChildFile ("Ravelinthorpe-vst/scan-cache.xml").replaceWithText ("<KNOWNPLUGINS/>" + juce::String::repeatedString (" ", 2097152 - 15));
          },
          "Import stopped at scan-cache.xml: Legacy file or total import exceeds its size limit." },
        { "scan cache naming another plug-in format", [] (ImportFixture& f)
          {
              auto d = makeFixtureDescription();
              // A single entry of another format spoils the whole cache. The import does not
              // filter it out.
              d.pluginFormatName = "VST";
              juce::XmlElement known ("KNOWNPLUGINS");
              known.addChildElement (d.createXml().release());
              f.source.getChildFile ("Ravelinthorpe-vst/scan-cache.xml").replaceWithText (known.toString());
          },
          "Import stopped at scan-cache.xml: Invalid or unsupported VST3 scan cache. The legacy copy was kept." },
        { "settings of another program", [] (ImportFixture& f)
          {
              f.source.getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<Other/>");
          },
          "Import stopped at Ravelinthorpe-settings.xml: Unsupported Ravelinthorpe settings file." },
        { "preset named for another id", [&] (ImportFixture& f)
          {
              // The preset is valid in itself, but its inner id is a new one that does not match
              // its file name.
              presetFile (f, f.presetA + ".rvlvp").replaceWithText (userPresetText (juce::Uuid().toDashedString(), "X"));
          },
          "Preset filename, origin or revision is invalid." },
        { "preset with a factory id", [&] (ImportFixture& f)
          {
              // File name and inner id agree here, so the refusal comes from the list of reserved
              // factory ids.
              const juce::String factory ("10000000-0000-4000-8000-000000000002");
              presetFile (f, factory + ".rvlvp").replaceWithText (userPresetText (factory, "Fake Normal"));
          },
          "Preset UUID is reserved for a factory preset." },
    };

    for (const auto& c : cases)
    {
        // A new fixture for each case keeps one case's damage and leftovers out of the next.
        ImportFixture f;
        c.arrange (f);
        const auto message = importLegacyUserData (f.source, f.locations, nullptr).getErrorMessage();
        // Some expected texts are only the start of a message, such as the one that ends in an id,
        // and others may follow a prefix naming the file. Either match is accepted, and the full
        // message is printed on failure.
        EXPECT_TRUE (message.startsWith (c.expected) || message.endsWith (c.expected)) << c.name << ": " << message;
        EXPECT_FALSE (f.locations.dataRoot.exists()) << c.name;
        EXPECT_TRUE (f.stagingFolders().isEmpty()) << c.name;
    }
}

TEST (LegacyDataImport, stagingFoldersLeftByKilledImportsGoAtTheNextImport)
{
    ImportFixture f;
    const auto parent = f.locations.dataRoot.getParentDirectory();
    // What killed imports leave: staging folders half full of copies.
    for (const auto* name : { ".rvl-0a1b2c3d", ".rvl-deadbeef" })
        f.temp.writeText ("appdata/" + juce::String (name) + "/Vst/vocal.xml", "a copy");
    // Not ours to remove: a staging folder a running import holds, a link, other names.
    f.temp.writeText ("appdata/.rvl-11111111/Vst/vocal.xml", "in use");
    platform::FolderLock running;
    // The name has the valid form of eight hex digits, so only the held lock tells the import to
    // leave this folder. The lock object has to live until the import has returned.
    ASSERT_TRUE (running.lock (parent.getChildFile (".rvl-11111111")));
    f.temp.writeText ("elsewhere/keep.txt", "kept");
    // This name is valid too and nobody holds it, so what protects it is being a link. Following
    // it would delete files in a folder that has nothing to do with imports.
    ASSERT_TRUE (f.temp.child ("elsewhere").createSymbolicLink (parent.getChildFile (".rvl-22222222"), false));
    // The part after the prefix is not eight hex digits, so the folder does not count as a staging
    // folder.
    f.temp.writeText ("appdata/.rvl-notours/keep.txt", "kept");

    const auto result = importLegacyUserData (f.source, f.locations, nullptr);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // The check does not follow links, so even a dangling link left under one of these names would
    // count as still there.
    for (const auto* gone : { ".rvl-0a1b2c3d", ".rvl-deadbeef" })
        EXPECT_FALSE (platform::statNoFollow (parent.getChildFile (gone)).exists) << gone;
    EXPECT_TRUE (parent.getChildFile (".rvl-11111111/Vst/vocal.xml").existsAsFile());
    EXPECT_TRUE (parent.getChildFile (".rvl-notours/keep.txt").existsAsFile());
    EXPECT_TRUE (platform::statNoFollow (parent.getChildFile (".rvl-22222222")).isSymlink);
    // Reads the file at its own place, which proves that the clean-up did not reach through the
    // link.
    EXPECT_EQ (f.temp.child ("elsewhere/keep.txt").loadFileAsString(), "kept");
}

TEST (LegacyDataImport, aBusyPresetStoreStopsTheImportIntoExistingData)
{
    ImportFixture f;
    const auto userFolder = f.locations.dataRoot.getChildFile ("VocalPresets/User");
    // Creating the user folder also creates the data root, which sends the import down the path
    // for existing data, where it needs the store's lock.
    userFolder.createDirectory();

    // Stands for a running program that is using the presets. The lock is taken on the same folder
    // the import wants and is held to the end of the test.
    VocalPresetStoreLock held (userFolder);
    ASSERT_TRUE (held.isAcquired());
    EXPECT_EQ (importLegacyUserData (f.source, f.locations, nullptr).getErrorMessage(), "Preset store is busy. Close Ravelinthorpe and try again.");
    EXPECT_TRUE (f.stagingFolders().isEmpty());
    // Both new presets could have been added, so an empty folder shows that the lock is taken
    // before the first file is moved. The missing archive below shows that it also comes before
    // archiving.
    EXPECT_EQ (userFolder.getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_FALSE (f.locations.dataRoot.getChildFile ("LegacyImports").exists());
}

TEST (LegacyDataImport, pinnedMovesNeverReplaceAndRefuseASwappedFile)
{
    TempFolder temp;
    const auto from = temp.writeText ("pending/a.rvlvp", "one");
    const auto to = temp.child ("store/a.rvlvp");
    temp.child ("store").createDirectory();

    {
        // The constructor opens the source file, and isOpen tells whether that worked. After that
        // the move is bound to this very file and not just to its path.
        PinnedMove move (from, to);
        ASSERT_TRUE (move.isOpen());
        ASSERT_TRUE (move.publish().wasOk());
        EXPECT_TRUE (move.moved);
        EXPECT_TRUE (to.existsAsFile() && ! from.exists());
        // Restore is the reverse of publish and puts the file back under its first name. An import
        // can use it to undo moves when a later one fails. The next block relies on the file being
        // back.
        ASSERT_TRUE (move.restore().wasOk());
        EXPECT_TRUE (from.existsAsFile() && ! to.exists());
    }
    {
        temp.writeText ("store/a.rvlvp", "installed");
        PinnedMove move (from, to);
        // An existing target is reported and left as it is. The check on its content makes sure
        // that it was not replaced before the error came back.
        EXPECT_EQ (move.publish().getErrorMessage(), "Path already exists: " + to.getFullPathName());
        EXPECT_EQ (bytesOf (to), "installed");
        // Clears the target, so that the last block fails because of its source and not because
        // the path is taken.
        to.deleteFile();
    }
    {
        PinnedMove move (from, to);
        // The file is swapped after the move has opened it. The new one has the same path but is
        // another file, so publishing must refuse it and must not put the wrong content in the
        // store.
        from.deleteFile();
        temp.writeText ("pending/a.rvlvp", "swapped");
        // The number behind errno is left out of the comparison, so the test does not depend on
        // which system call reports the problem.
        EXPECT_TRUE (move.publish().getErrorMessage().startsWith ("Cannot publish or restore " + to.getFullPathName() + " (errno "));
        EXPECT_FALSE (to.exists());
    }
}
} // namespace
