/*
 * Tests the library's cache file in both directions: raw text goes through validateScanCache or
 * readBoundedXmlFile, or is put on disk and opened through LibraryFixture, and what a library
 * writes is read back from the same path. Small builders wrap the XML, so a case spells out just
 * the part it is about. Libraries opened from one fixture share its cache path, which is how a
 * restart is played. Ticks are made by calling timerCallback directly, so a test decides when a
 * delayed write may happen.
 */
#include "plugins/tests/LibraryTestSupport.h"
#include "storage/LibraryCache.h"

#include <gtest/gtest.h>

using rvl::test::fakeUid;
using rvl::test::makeDescription;
using rvl::test::reportPlugin;

namespace
{
// Gives one line without an XML header, because the text is nested inside cacheText and a second
// header in mid-document would not parse.
juce::String pluginXml (const juce::String& path, int id)
{
    return reportPlugin (makeDescription ("E" + juce::String (id), path, id))->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// The header ends in CRLF, the line ending JUCE's replaceWithText writes by default, so the text
// has the same bytes in memory and on disk. The exact-size test and the unchanged-file test both
// depend on that.
juce::String cacheText (const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PluginLibrary version=\"2\">" + body + "</PluginLibrary>";
}

// Policy 4 is the one whose records the library loads; cases about other policies write out their
// own ScanModule element.
juce::String moduleXml (const juce::String& attributes)
{
    return "<ScanModule policy=\"4\" path=\"/p/A.vst3\" " + attributes + "/>";
}
} // namespace

TEST (LibraryCache, validationRefusesTheWholeFileForAnyBadPart)
{
    const auto plugin = pluginXml ("/p/A.vst3", 1);
    const auto uid = fakeUid (1);
    const auto fp = juce::String::repeatedString ("ab", 32);
    juce::String nineFolders;
    // Nine different absolute paths, /f0 to /f8: each has the form of a folder the good cache is
    // accepted with, so it is their number that gets the file refused.
    for (int i = 0; i < 9; ++i)
        nineFolders << "<Folder path=\"/f" << i << "\"/>";

    struct Case
    {
        const char* name;
        juce::String text;
        bool ok;
    };
    // The policy 3 record passes here although a library ignores it on loading: validation refuses
    // policy 0 but lets a record of another policy through, so one old record does not cost the
    // user the whole cache.
    const Case cases[] = {
        { "good cache", cacheText ("<Folder path=\"/f\"/>" + moduleXml ("success=\"1\" outcome=\"Success\" fingerprint=\"" + fp + "\" classIds=\"" + uid + "\"") + "<Entry classUid=\"" + uid + "\">" + plugin + "<Copy>" + pluginXml ("/q/A.vst3", 1) + "</Copy></Entry>"), true },
        { "policy 3 record", cacheText ("<ScanModule policy=\"3\" path=\"/p/A.vst3\"/>"), true },
        { "empty known list", "<KNOWNPLUGINS/>", true },
        { "success without fingerprint", cacheText (moduleXml ("success=\"1\" outcome=\"Success\" classIds=\"" + uid + "\"")), false },
        { "success without class ids", cacheText (moduleXml ("success=\"1\" outcome=\"Success\" fingerprint=\"" + fp + "\"")), false },
        { "bad class id", cacheText (moduleXml ("classIds=\"" + uid + ",XYZ\"")), false },
        { "policy 0", cacheText ("<ScanModule policy=\"0\" path=\"/p/A.vst3\"/>"), false },
        { "record path not a module", cacheText ("<ScanModule policy=\"4\" path=\"/p/A.so\"/>"), false },
        { "second PLUGIN", cacheText ("<Entry>" + plugin + plugin + "</Entry>"), false },
        { "Copy with two children", cacheText ("<Entry>" + plugin + "<Copy>" + plugin + plugin + "</Copy></Entry>"), false },
        { "entry without PLUGIN", cacheText ("<Entry/>"), false },
        { "ninth folder", cacheText (nineFolders), false },
        { "relative folder", cacheText ("<Folder path=\"f\"/>"), false },
        { "unknown element", cacheText ("<Other/>"), false },
        { "version 3", "<PluginLibrary version=\"3\"/>", false },
        { "VST plugin in a list", "<KNOWNPLUGINS><PLUGIN name=\"x\" format=\"VST\" file=\"/p/x.vst3\"/></KNOWNPLUGINS>", false },
    };
    for (const auto& c : cases)
    {
        // Bad cases must be well-formed XML too, so that a refusal comes from the validator and
        // not from the parser.
        const auto xml = juce::parseXML (c.text);
        ASSERT_NE (xml, nullptr) << c.name;
        const auto result = rvl::validateScanCache (*xml);
        EXPECT_EQ (result.wasOk(), c.ok) << c.name;
        if (! c.ok)
        {
            // One message covers every kind of bad part, so a change that adds a more specific
            // text for one of them fails here.
            EXPECT_EQ (result.getErrorMessage(), "Invalid or unsupported VST3 scan cache. The legacy copy was kept.") << c.name;
        }
    }
}

TEST (LibraryCache, aCacheOfExactly2MiBIsNotReadAndOneByteLessIs)
{
    rvl::test::LibraryFixture t;
    const auto bundle = rvl::test::makeBundleFolder (t.scratch.get(), "A");
    const auto tail = "\">" + pluginXml (bundle.getFullPathName(), 1) + "</Entry>";
    // Bytes of everything except the run of "s": the empty wrapper, the opening of the entry up to
    // the status prefix, and the tail. The run is then size - frame characters, and since "s"
    // takes one byte in UTF-8 the file comes out at exactly the wanted size.
    const auto frame = (int)(cacheText ("").getNumBytesAsUTF8() + juce::String ("<Entry classUid=\"" + fakeUid (1) + "\" status=\"Load failed: ").getNumBytesAsUTF8()
                             + tail.getNumBytesAsUTF8());

    // The limit itself (2 * 1024 * 1024) is already refused, so 2097151 is the largest size that
    // loads. The accepted size comes second and overwrites the refused file.
    for (const int size : { 2097152, 2097151 })
    {
        const auto text = cacheText ("<Entry classUid=\"" + fakeUid (1) + "\" status=\"Load failed: " + juce::String::repeatedString ("s", size - frame) + tail);
        ASSERT_EQ ((int)text.getNumBytesAsUTF8(), size);
        t.cache.getParentDirectory().createDirectory();
        t.cache.replaceWithText (text);
        const auto lib = t.open();
        EXPECT_EQ (lib->isCacheLoaded(), size < 2097152) << size;
        EXPECT_EQ (lib->getEntries().size(), size < 2097152 ? 1u : 0u) << size;
        if (size < 2097152)
        {
            // "Load failed: " takes 13 of the 256 characters, which leaves 243 of the roughly two
            // million "s" characters. An overlong status is shortened and does not get the cache
            // refused.
            EXPECT_EQ (lib->getEntries()[0].status, "Load failed: " + juce::String::repeatedString ("s", 256 - 13)); // kept, cut to 256
        }
    }
}

TEST (LibraryCache, aLibraryIsWrittenAndReadBackAfterARestart)
{
    rvl::test::LibraryFixture t;
    const auto bundle = rvl::test::makeBundleFolder (t.scratch.get(), "Echo");
    const auto folder = t.scratch.child ("plugins");
    folder.createDirectory();
    {
        // This library lives in its own block so that it is destroyed before the second one opens
        // the same file; what is checked afterwards can then have come only from disk.
        auto lib = t.open();
        juce::XmlElement list ("KNOWNPLUGINS");
        list.addChildElement (reportPlugin (makeDescription ("Echo", bundle.getFullPathName(), 5), fakeUid (5)).release());
        lib->importKnownPluginList (list);
        lib->setFavorite ("vst3|" + fakeUid (5), true);
        lib->markRecentlyUsed ("vst3|" + fakeUid (5));
        ASSERT_TRUE (lib->addCustomFolders ({ folder.getFullPathName() }).wasOk());
        // The custom folder is empty, so the run finds no module there. The imported entry lies
        // outside it and must still be in the library after the run.
        ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));
    }
    const auto text = t.cache.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));

    auto lib = t.open();
    EXPECT_TRUE (lib->isCacheLoaded());
    ASSERT_EQ (lib->getEntries().size(), 1u);
    const auto& e = lib->getEntries()[0];
    EXPECT_EQ (e.classUid, fakeUid (5));
    EXPECT_TRUE (e.favorite);
    EXPECT_GT (e.recent, 0);
    EXPECT_EQ (e.status, "Available");
    EXPECT_EQ (lib->getCustomFolders(), juce::StringArray (folder.getFullPathName()));
}

TEST (LibraryCache, anOlderKnownPluginListIsMigratedAtOnceUpTo512Entries)
{
    rvl::test::LibraryFixture t;
    const auto bundle = rvl::test::makeBundleFolder (t.scratch.get(), "Big");
    juce::XmlElement list ("KNOWNPLUGINS");
    // All 600 share one bundle path and differ in name and id (100 to 699), so they count as
    // separate effects and only the cap of 512 reduces them.
    for (int i = 0; i < 600; ++i)
        list.addChildElement (makeDescription ("E" + juce::String (i), bundle.getFullPathName(), 100 + i).createXml().release());
    auto vst2 = makeDescription ("Old", "/p/Old.dll", 1);
    vst2.pluginFormatName = "VST";
    list.addChildElement (vst2.createXml().release());
    // The strict check refuses this list, yet opening it below loads 512 entries: an older list is
    // taken over by picking out what is usable, not refused as a whole.
    EXPECT_TRUE (rvl::validateScanCache (list).failed());

    t.cache.getParentDirectory().createDirectory();
    t.cache.replaceWithText (list.toString());
    const auto lib = t.open();
    EXPECT_TRUE (lib->isCacheLoaded());
    EXPECT_EQ (lib->getEntries().size(), 512u);
    // Read straight after opening, with no tick and no user action in between, so the new format
    // must have been written by open() itself.
    const auto migrated = juce::parseXML (t.cache);
    ASSERT_NE (migrated, nullptr);
    EXPECT_EQ (migrated->getTagName(), "PluginLibrary");
    EXPECT_EQ (migrated->getStringAttribute ("version"), "2");
    EXPECT_TRUE (rvl::validateScanCache (*migrated).wasOk());
}

TEST (LibraryCache, aRecordOfAnotherPolicyIsIgnoredAndDroppedAtTheNextWrite)
{
    rvl::test::LibraryFixture t;
    t.cache.getParentDirectory().createDirectory();
    // Both records sit in one file with the same outcome, so the policy is what decides that New
    // is loaded and Old is not.
    t.cache.replaceWithText (cacheText ("<ScanModule policy=\"3\" path=\"/p/Old.vst3\" outcome=\"Crash\"/><ScanModule policy=\"4\" path=\"/p/New.vst3\" outcome=\"Crash\"/>"));
    auto lib = t.open();
    EXPECT_EQ (lib->getScanRecords().size(), 1u);
    EXPECT_EQ (lib->describeModuleScan ("/p/Old.vst3"), "");
    EXPECT_TRUE (lib->describeModuleScan ("/p/New.vst3").startsWith ("Crash / "));
    // The key matches no entry, and the write happens all the same. It saves only what was loaded,
    // which is how the old record disappears from the file.
    lib->setFavorite ("none", true); // any user action writes the cache
    const auto text = t.cache.loadFileAsString();
    EXPECT_FALSE (text.contains ("/p/Old.vst3"));
    EXPECT_TRUE (text.contains ("/p/New.vst3"));
}

TEST (LibraryCache, aRefusedCacheLoadsNothingAndIsKeptUntilTheNextWrite)
{
    rvl::test::LibraryFixture t;
    t.cache.getParentDirectory().createDirectory();
    // Covers a file that parses but fails validation, one with a document type, and text that is
    // no XML at all. In each case opening must leave the file exactly as it was, so the user's
    // data is not replaced by an empty library.
    for (const auto& bad : juce::StringArray { cacheText ("<Entry/>"), "<!DOCTYPE x><PluginLibrary version=\"2\"/>", "not xml", "" })
    {
        t.cache.replaceWithText (bad);
        const auto lib = t.open();
        EXPECT_FALSE (lib->isCacheLoaded()) << bad;
        EXPECT_EQ (t.cache.loadFileAsString(), bad);
    }
}

TEST (LibraryCache, aFailedWriteKeepsTheOldFileAndIsRetriedByTheTick)
{
    rvl::test::LibraryFixture t;
    // A regular file where the cache's folder should be: no folder, no write, even as root.
    const auto blocked = t.scratch.child ("blocked");
    blocked.replaceWithText ("in the way");
    // Built directly because the fixture's open() would use the fixture's own cache path. The
    // false keeps it from indexing on a first run, so saving is all that can set the status.
    auto lib = std::make_unique<rvl::VstLibrary> (blocked.getChildFile ("scan-cache.xml"), false);
    lib->setFavorite ("x", true);
    EXPECT_EQ (lib->getStatusText(), "Could not save library; check folder permissions");
    EXPECT_EQ (blocked.loadFileAsString(), "in the way");

    blocked.deleteFile();
    // One tick is enough once the obstacle is gone. The test does not create the folder, so the
    // retry has to make it before it writes the file.
    lib->timerCallback();
    EXPECT_TRUE (blocked.getChildFile ("scan-cache.xml").existsAsFile());
}

TEST (LibraryCache, mergesReachTheFileThroughTheTickAtMostOncePerSecond)
{
    rvl::test::LibraryFixture t;
    const auto bundle = rvl::test::makeBundleFolder (t.scratch.get(), "Tick");
    auto lib = t.open();
    // Each id gives its own class id, so a later search of the file for fakeUid (id) tells which
    // imports have been written.
    const auto importOne = [&] (int id)
    {
        juce::XmlElement list ("KNOWNPLUGINS");
        list.addChildElement (reportPlugin (makeDescription ("E" + juce::String (id), bundle.getFullPathName(), id), fakeUid (id)).release());
        lib->importKnownPluginList (list);
    };

    importOne (1);
    EXPECT_FALSE (t.cache.existsAsFile()); // a merge alone does not write
    lib->timerCallback();
    ASSERT_TRUE (t.cache.existsAsFile());
    // Taken after the write, so the time measured from here is never longer than the time since
    // the write itself.
    const auto firstWrite = juce::Time::getMillisecondCounterHiRes();

    importOne (2);
    // Stops at 900 ms to keep 100 ms of margin before the second is up, since a slow machine may
    // pause between the time check and the tick.
    while (juce::Time::getMillisecondCounterHiRes() - firstWrite < 900.0)
    {
        lib->timerCallback();
        EXPECT_FALSE (t.cache.loadFileAsString().contains (fakeUid (2)));
        juce::Thread::sleep (20);
    }
    // At least 900 + 150 = 1050 ms have now passed since the first write, so the next tick may
    // write again.
    juce::Thread::sleep (150);
    lib->timerCallback();
    EXPECT_TRUE (t.cache.loadFileAsString().contains (fakeUid (2)));
}

TEST (LibraryCache, boundedReadsRefuseOversizedFilesAndDocumentTypes)
{
    rvl::test::ScratchFolder scratch;
    const auto file = scratch.child ("report.xml");
    // Fills the attribute so that the whole file has the given size. Head and tail take 22 + 3
    // characters, so 262144 needs 262119 times "d"; all are ASCII, so characters equal bytes.
    const auto padded = [] (int size)
    {
        const juce::String head = "<KNOWNPLUGINS detail=\"", tail = "\"/>";
        return head + juce::String::repeatedString ("d", size - head.length() - tail.length()) + tail;
    };
    struct Case
    {
        const char* name;
        juce::String text;
        bool read;
    };
    // Here the limit itself is still read, unlike the cache's 2 MiB, which is refused at the exact
    // size. The document type and entity cases are tiny, so size cannot be why they are refused.
    const Case cases[] = {
        { "at the limit", padded (262144), true },
        { "one byte over", padded (262145), false },
        { "document type", "<!DOCTYPE x><x/>", false },
        { "entity", "<x><!ENTITY e \"e\"></x>", false },
        { "not XML", "<x>", false },
    };
    for (const auto& c : cases)
    {
        file.replaceWithText (c.text);
        EXPECT_EQ (rvl::readBoundedXmlFile (file, rvl::scanReportLimitBytes) != nullptr, c.read) << c.name;
    }
    EXPECT_EQ (rvl::readBoundedXmlFile (scratch.child ("missing.xml"), rvl::scanReportLimitBytes), nullptr);
}
