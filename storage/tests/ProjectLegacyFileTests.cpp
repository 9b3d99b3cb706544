/*
 * Drives the legacy project writer, reader and save routine with documents from ProjectFixtures.h,
 * and pins down version choice, exact attributes, error texts and overwrite rules. Most tests
 * start from makeValidProject and apply an Edit, a small function that changes one feature, so a
 * table row holds little more than a change and its expected outcome. Broken files are made by
 * writing a valid document, parsing it to an element tree, damaging one spot and reading the text
 * back. Saves go to a temporary folder, where the target's bytes can be compared before and after.
 * Several edits hold references to a full project declared earlier in the same test, so that
 * project must outlive the table that uses it.
 */
#include "storage/ProjectLegacyFile.h"
#include "storage/StrictXml.h"
#include "storage/tests/ProjectFixtures.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>

namespace
{
using namespace rvl;
using namespace rvl::test;

using Edit = std::function<void (ProjectDocument&)>;

// The block stays empty if the load fails, so a missing file shows up as an empty string, not as
// an error here. Line endings are kept as stored, which the CRLF check relies on.
juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString();
}

// Serialises the document with the real writer and parses the result again, giving tests a tree to
// inspect or damage. It uses EXPECT because gtest's ASSERT macros need a void function, so a
// failed parse still reaches the return and callers have to be ready for a null root.
std::unique_ptr<juce::XmlElement> writtenRoot (const juce::File& file, const ProjectDocument& d)
{
    juce::String text;
    EXPECT_TRUE (writeLegacyProjectXml (file, d, text).wasOk());
    std::unique_ptr<juce::XmlElement> root;
    // 20971520 is 20 * 1024 * 1024, the same 20 MiB ceiling the writer names in its own size
    // error.
    EXPECT_TRUE (parseStrictXml (text, 20971520, root).wasOk());
    return root;
}

// Each row changes a fresh valid project and states the version it must get. The same number is
// then checked twice, once from chooseLegacyProjectVersion and once from the written root, so the
// two cannot drift apart.
TEST (ProjectLegacyFile, theVersionIsTheLowestThatHoldsTheFeatures)
{
    TempFolder temp;
    const auto file = temp.child ("show.rvlp");
    const auto full = makeFullProject (temp.get());

    struct Case
    {
        const char* name;
        Edit edit;
        int version;
        // Order counts as well as content, since StringArray equality compares position by
        // position.
        juce::StringArray voiceAttributes;
    };
    // A voice block equal to the defaults is written with these three attributes alone, even in
    // versions 5, 7 and 9. A higher version caused by another feature does not bring in the studio
    // words.
    const juce::StringArray plain { "parameters", "details", "gain" };
    const juce::StringArray studio { "parameters", "details", "gain", "studioEq0", "studioEq1", "studioEq2", "studioEq3", "studioCompressor" };
    auto extended = studio;
    // The extended attributes follow the studio ones and never replace them: makeExtendedFx builds
    // on makeCustomStudioFx, so both groups are in use.
    extended.addArray (juce::StringArray { "voiceFxVersion", "voiceColor", "voiceNoise" });

    const std::vector<Case> cases = {
        { "defaults", [] (ProjectDocument&) {}, 1, plain },
        { "one studio word changed", [] (ProjectDocument& d)
          {
              d.voiceFx = makeCustomStudioFx();
          },
          2, studio },
        { "an extended word in use", [] (ProjectDocument& d)
          {
              d.voiceFx = makeExtendedFx();
          },
          4, extended },
        { "a music application", [&full] (ProjectDocument& d)
          {
              d.musicApps = full.musicApps;
          },
          5, plain },
        { "a Return", [&full] (ProjectDocument& d)
          {
              // Two features are set here, music apps (5 on their own) and a Return, and the
              // higher requirement decides: 7.
              d.sharedReturns = full.sharedReturns;
              d.musicApps = full.musicApps;
          },
          7, plain },
        { "an application insert", [&full] (ProjectDocument& d)
          {
              d.appInsertOwners = full.appInsertOwners;
          },
          9, plain },
    };

    for (const auto& c : cases)
    {
        auto d = makeValidProject();
        c.edit (d);
        EXPECT_EQ (chooseLegacyProjectVersion (d), c.version) << c.name;

        auto root = writtenRoot (file, d);
        // ASSERT ends the whole test here, because the lines below dereference root.
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getStringAttribute ("version"), juce::String (c.version)) << c.name;
        const auto* voice = root->getChildByName ("Voice");
        juce::StringArray names;
        for (int i = 0; i < voice->getNumAttributes(); ++i)
            names.add (voice->getAttributeName (i));
        EXPECT_EQ (names, c.voiceAttributes) << c.name;
        // Sixteen sections are common to all versions. Version 7 adds AppMusic and SharedReturns:
        // 16 + 1 + 1 = 18. The version 9 row has inserts but neither apps nor Returns, so both of
        // those are absent and AppInserts is the single addition: 16 + 1 + 1 - 1 = 17. A version 9
        // row that also had apps or Returns would need a different sum.
        EXPECT_EQ (root->getNumChildElements(), 16 + (c.version >= 5 ? 1 : 0) + (c.version >= 7 ? 1 : 0) - (c.version == 9 ? 1 : 0)) << c.name;
    }
}

// Goes through save, load and save again for each version. Field equality shows that nothing is
// lost on reading, and byte equality shows that the writer gives the same text for a document that
// came from a file.
TEST (ProjectLegacyFile, writerMadeProjectsOfEveryVersionReadBackAndRewriteByteIdentical)
{
    TempFolder temp;
    const auto folder = temp.child ("Shows");
    folder.createDirectory();
    // The full project is built for the folder the files are saved in, since its media paths are
    // absolute in memory but relative on disk. The test creates none of the media files, so saving
    // and loading must not depend on their presence.
    const auto full = makeFullProject (folder);

    const std::vector<std::pair<int, Edit>> documents = {
        { 1, [] (ProjectDocument&) {} },
        { 2, [] (ProjectDocument& d)
          {
              d.voiceFx = makeCustomStudioFx();
          } },
        { 4, [] (ProjectDocument& d)
          {
              d.voiceFx = makeExtendedFx();
          } },
        { 5, [&full] (ProjectDocument& d)
          {
              d.musicApps = full.musicApps;
              d.media = full.media;
              d.shortcuts = full.shortcuts;
          } },
        { 7, [&full] (ProjectDocument& d)
          {
              d.sharedReturns = full.sharedReturns;
              // A mix differing from the fixture's is set so that the round trip also covers this
              // field, which the full project leaves at its default.
              d.sharedReturns[0].mix = 0.5f;
          } },
        { 9, [&full] (ProjectDocument& d)
          {
              d = full;
          } },
    };

    for (const auto& [version, edit] : documents)
    {
        auto d = makeValidProject();
        edit (d);
        const auto file = folder.getChildFile ("v" + juce::String (version) + ".rvlp");
        ASSERT_TRUE (saveLegacyProject (file, d, false).wasOk()) << version;

        const auto first = bytesOf (file);
        EXPECT_TRUE (first.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << version;
        // Removing each CRLF pair first means that any line feed still left stood alone.
        EXPECT_FALSE (first.replace ("\r\n", "").containsChar ('\n')) << "CRLF only, version " << version;

        ProjectDocument read;
        ASSERT_TRUE (loadLegacyProjectFile (file, read).wasOk()) << version;
        EXPECT_TRUE (read == d) << "every field survives, version " << version;

        // This overwrites the file just written with confirmation off, so a save over a project of
        // the same version has to pass without asking.
        ASSERT_TRUE (saveLegacyProject (file, read, false).wasOk()) << version;
        EXPECT_EQ (bytesOf (file), first) << version;
    }
}

// Media children are written with the playlist first and the pads after it. With two tracks,
// children 0 and 1 are the tracks, child 2 is the unused pad 0 with an empty path, and child 3 is
// pad 1.
TEST (ProjectLegacyFile, trackPathsAreStoredRelativeToTheProjectFolder)
{
    TempFolder temp;
    const auto folder = temp.child ("Shows");
    folder.createDirectory();
    auto d = makeValidProject();
    d.media = makeFullProject (folder).media;
    d.shortcuts = makeDefaultShortcuts (d.media);

    auto root = writtenRoot (folder.getChildFile ("p.rvlp"), d);
    const auto* media = root->getChildByName ("Media");
    EXPECT_EQ (media->getChildElement (0)->getStringAttribute ("path"), "music/intro.wav");
    // A track beside the project folder is reached by climbing out with "..", and forward slashes
    // are expected in the stored text.
    EXPECT_EQ (media->getChildElement (1)->getStringAttribute ("path"), "../shared/outro.flac");
    EXPECT_EQ (media->getChildElement (2)->getStringAttribute ("path"), "");
    EXPECT_EQ (media->getChildElement (3)->getStringAttribute ("path"), "pads/horn.wav");
}

// Each row names a base version, damages one spot in the written tree and gives the exact message
// expected. An empty message means the change must still read. Because the message is compared, a
// row also fixes which check reports first.
TEST (ProjectLegacyFile, readerRefusesEveryBrokenShape)
{
    TempFolder temp;
    const auto file = temp.child ("p.rvlp");
    using RootEdit = std::function<void (juce::XmlElement&)>;
    struct Case
    {
        const char* name;
        // Must be a key of the bases map below, as map::at throws on an unknown one. It also has
        // to be a version whose file contains the section being edited.
        int baseVersion;
        RootEdit edit;
        juce::String expected;
    };

    // Gives the first child with that tag, or null if there is none, and the edits dereference it
    // without a test. Naming "Level" therefore reaches just the first of the ten.
    const auto child = [] (juce::XmlElement& root, const char* name)
    {
        return root.getChildByName (name);
    };
    const auto remove = [] (const char* name)
    {
        // The name is captured by value because the inner function runs long after remove has
        // returned. The pointer itself stays valid, as the callers pass string literals.
        return [name] (juce::XmlElement& root)
        {
            // The second argument makes the parent delete the child instead of only detaching it.
            root.removeChildElement (root.getChildByName (name), true);
        };
    };

    const std::vector<Case> cases = {
        { "version 3", 1, [] (auto& r)
          {
              r.setAttribute ("version", 3);
          },
          "Invalid project or unsupported version" },
        { "version 10", 1, [] (auto& r)
          {
              r.setAttribute ("version", 10);
          },
          "Invalid project or unsupported version" },
        { "version 5.0", 5, [] (auto& r)
          {
              // Numerically this is still 5, but the version has to be written as a plain integer.
              r.setAttribute ("version", "5.0");
          },
          "Invalid project or unsupported version" },
        { "version 5 without AppMusic", 5, remove ("AppMusic"), "Invalid mixer extensions" },
        { "version 7 without SharedReturns", 7, remove ("SharedReturns"), "Invalid mixer extensions" },
        { "version 4 with AppMusic", 4, [] (auto& r)
          {
              r.createNewChildElement ("AppMusic");
          },
          "Invalid mixer extensions" },
        { "version 9 without AppInserts", 9, remove ("AppInserts"), "Invalid mixer extensions" },
        { "one extra root child", 1, [] (auto& r)
          {
              r.createNewChildElement ("Extra");
          },
          "Invalid mixer extensions" },
        { "version 9 without Returns and AppMusic reads", 9, [] (auto& r)
          {
              // Version 9 requires AppInserts but treats these two as optional, unlike versions 5
              // and 7, which refuse to load without their own section.
              r.removeChildElement (r.getChildByName ("SharedReturns"), true);
              r.removeChildElement (r.getChildByName ("AppMusic"), true);
          },
          "" },
        { "two Shortcuts in place of Device", 1, [child] (auto& r)
          {
              // Renaming keeps the number of root children unchanged, so the count check passes
              // and the missing or duplicate section check is the one reached.
              child (r, "Device")->setTagName ("Shortcuts");
          },
          "Missing/duplicate project section" },
        { "seventeen shortcuts", 1, [child] (auto& r)
          {
              for (int i = 0; i < 8; ++i)
                  child (r, "Shortcuts")->createNewChildElement ("Key");
          },
          "Project sections are missing/oversized" },
        { "bad voice word", 1, [child] (auto& r)
          {
              child (r, "Voice")->setAttribute ("parameters", "12345678901234567");
          },
          "Invalid vocal parameter word/gain" },
        { "version 1 ignores studio words", 1, [child] (auto& r)
          {
              // The same attribute would matter from version 2 on, but version 1 skips it, so even
              // unreadable text there does no harm.
              child (r, "Voice")->setAttribute ("studioEq0", "zz");
          },
          "" },
        { "version 2 needs studio words", 2, [child] (auto& r)
          {
              child (r, "Voice")->removeAttribute ("studioCompressor");
          },
          "Invalid/missing custom FX state" },
        { "version 2 with extension attributes", 2, [child] (auto& r)
          {
              child (r, "Voice")->setAttribute ("voiceNoise", "1");
          },
          "Invalid or unsupported Voice FX extension" },
        { "version 7 with extensions but no studio words", 7, [child] (auto& r)
          {
              // The extended attributes stay in place while the five studio words go, which shows
              // that the extended group cannot stand without the studio group.
              auto* v = child (r, "Voice");
              for (auto* n : { "studioEq0", "studioEq1", "studioEq2", "studioEq3", "studioCompressor" })
                  v->removeAttribute (n);
          },
          "Invalid/missing custom FX state" },
        { "level index 10", 1, [child] (auto& r)
          {
              child (r, "Level")->setAttribute ("index", 10);
          },
          "Invalid/duplicate level" },
        { "level index past 32 bits", 1, [child] (auto& r)
          {
              // 4294967296 is 2 to the power 32. Cut down to 32 bits it would become 0, a valid
              // index, so the range has to be checked before narrowing.
              child (r, "Level")->setAttribute ("index", "4294967296");
          },
          "Invalid/duplicate level" },
        { "pad index past 32 bits", 1, [child] (auto& r)
          {
              child (r, "Media")->getChildElement (0)->setAttribute ("index", "4294967296");
          },
          "Invalid sound pad" },
        { "backend past 32 bits", 1, [child] (auto& r)
          {
              // 2 to the power 32 plus 1 would narrow to 1, a valid backend.
              child (r, "Device")->setAttribute ("backend", "4294967297");
          },
          "Invalid backend" },
        { "level mute true", 1, [child] (auto& r)
          {
              child (r, "Level")->setAttribute ("mute", "true");
          },
          "Invalid/duplicate level" },
        { "level index twice", 1, [] (auto& r)
          {
              // Children 1 to 10 are the levels, so this changes the second level and makes it
              // clash with another that already has index 3.
              r.getChildElement (2)->setAttribute ("index", 3);
          },
          "Invalid/duplicate level" },
        { "nine levels", 1, [] (auto& r)
          {
              // One level is renamed, not removed, so the root still has its sixteen children and
              // the failure comes from counting levels.
              r.getChildElement (1)->setTagName ("Extra");
          },
          "Missing mixer levels" },
        { "web address as a track", 5, [child] (auto& r)
          {
              // The version 5 base has a playlist, so child 0 of Media is a track. In the version
              // 1 base the playlist is empty and child 0 is pad 0, which the pad rows depend on.
              child (r, "Media")->getChildElement (0)->setAttribute ("path", "https://x/a.wav");
          },
          "Invalid asset path" },
        { "pad index 3", 1, [child] (auto& r)
          {
              child (r, "Media")->getChildElement (0)->setAttribute ("index", 3);
          },
          "Invalid sound pad" },
        { "pad 1 twice", 1, [child] (auto& r)
          {
              child (r, "Media")->getChildElement (0)->setAttribute ("index", 1);
          },
          "Invalid sound pad" },
        { "only pads 0 and 1", 1, [child] (auto& r)
          {
              child (r, "Media")->removeChildElement (child (r, "Media")->getChildElement (2), true);
          },
          "Missing sound pads" },
        { "unknown media child", 1, [child] (auto& r)
          {
              child (r, "Media")->createNewChildElement ("Video");
          },
          "Unknown media section" },
        { "fade yes", 1, [child] (auto& r)
          {
              child (r, "Media")->setAttribute ("fade", "yes");
          },
          "Invalid media options" },
        { "backend 3", 1, [child] (auto& r)
          {
              child (r, "Device")->setAttribute ("backend", 3);
          },
          "Invalid backend" },
        { "buffer 256.0", 1, [child] (auto& r)
          {
              child (r, "Device")->setAttribute ("buffer", "256.0");
          },
          "Invalid device integer" },
        { "rate 48k", 1, [child] (auto& r)
          {
              child (r, "Device")->setAttribute ("rate", "48k");
          },
          "Invalid device rate" },
        { "app slot 4", 5, [child] (auto& r)
          {
              child (r, "AppMusic")->getChildElement (0)->setAttribute ("slot", 4);
          },
          "Invalid music app settings" },
        { "app with six attributes", 5, [child] (auto& r)
          {
              child (r, "AppMusic")->getChildElement (0)->removeAttribute ("mute");
          },
          "Invalid music app settings" },
        { "AppMusic version 01", 5, [child] (auto& r)
          {
              // The number is equal to 1, but a leading zero is refused: the text itself has to
              // match.
              child (r, "AppMusic")->setAttribute ("version", "01");
          },
          "Invalid music app settings" },
        { "version 1 Return with a mix", 7, [child] (auto& r)
          {
              child (r, "SharedReturns")->setAttribute ("version", 1);
              child (r, "SharedReturns")->getChildElement (0)->setAttribute ("mix", 1.0);
          },
          "Invalid Shared FX Returns" },
        { "Return with a second chain", 7, [child] (auto& r)
          {
              // The XmlElement copy constructor makes a deep copy, and addChildElement hands that
              // copy to the tree, which deletes it later.
              child (r, "SharedReturns")->getChildElement (0)->addChildElement (new juce::XmlElement (*child (r, "SharedReturns")->getChildElement (0)->getChildElement (0)));
          },
          "Invalid Shared FX Returns" },
        { "insert with a third attribute", 9, [child] (auto& r)
          {
              child (r, "AppInserts")->getChildElement (0)->setAttribute ("extra", 1);
          },
          "Invalid App Insert entry" },
        { "insert chain named otherwise", 9, [child] (auto& r)
          {
              child (r, "AppInserts")->getChildElement (0)->getChildElement (0)->setTagName ("Chain");
          },
          "Invalid App Insert entry" },
        { "AppInserts without children", 9, [child] (auto& r)
          {
              child (r, "AppInserts")->deleteAllChildElements();
          },
          "Invalid App Inserts section" },
        { "empty Vocal section fails through the chain check", 1, [child] (auto& r)
          {
              // The section itself is still present, so the section checks pass. What fails is the
              // check of the chain text, which is now empty.
              child (r, "VocalVst")->deleteAllChildElements();
          },
          "Empty or oversized XML" },
    };

    const auto full = makeFullProject (temp.get());
    const std::map<int, Edit> bases = {
        { 1, [] (ProjectDocument&) {} },
        { 2, [] (ProjectDocument& d)
          {
              d.voiceFx = makeCustomStudioFx();
          } },
        { 4, [] (ProjectDocument& d)
          {
              d.voiceFx = makeExtendedFx();
          } },
        { 5, [&full] (ProjectDocument& d)
          {
              // Shortcuts travel with the media because makeFullProject derives them from it.
              d.musicApps = full.musicApps;
              d.media = full.media;
              d.shortcuts = full.shortcuts;
          } },
        { 7, [&full] (ProjectDocument& d)
          {
              d.sharedReturns = full.sharedReturns;
              d.voiceFx = makeExtendedFx();
          } },
        { 9, [&full] (ProjectDocument& d)
          {
              d = full;
          } },
    };

    for (const auto& c : cases)
    {
        auto d = makeValidProject();
        bases.at (c.baseVersion) (d);
        auto root = writtenRoot (file, d);
        ASSERT_NE (root, nullptr) << c.name;
        c.edit (*root);

        ProjectDocument out;
        // Taken before the read so that a reader that fills in part of the document and then fails
        // is caught below.
        const auto before = out;
        // The damaged text is passed in directly; the file argument tells the reader where the
        // project lives, which relative media paths are resolved against.
        const auto result = readLegacyProjectText (file, root->toString(), out);
        EXPECT_EQ (result.getErrorMessage(), c.expected) << c.name;
        if (result.failed())
        {
            EXPECT_TRUE (out == before) << "a failed read leaves the document alone: " << c.name;
        }
    }
}
} // namespace

namespace
{
// Each row puts something at the target, saves a document over it and checks the outcome. The
// rules fall into two groups: refusals that confirmation lifts, and refusals that stand even when
// it is given.
TEST (ProjectLegacyFile, savingOverAnExistingFileFollowsTheRefusalMatrix)
{
    TempFolder temp;
    const auto full = makeFullProject (temp.get());

    const auto project = [&] (Edit edit)
    {
        auto d = makeValidProject();
        edit (d);
        return d;
    };
    // These edits are named variables because an Existing keeps a pointer to one, so they must
    // live as long as the table.
    const Edit none = [] (ProjectDocument&) {};
    const Edit studio = [] (ProjectDocument& d)
    {
        d.voiceFx = makeCustomStudioFx();
    };
    const Edit extended = [] (ProjectDocument& d)
    {
        d.voiceFx = makeExtendedFx();
    };
    const Edit music = [&full] (ProjectDocument& d)
    {
        d.musicApps = full.musicApps;
    };
    const Edit returns = [&full] (ProjectDocument& d)
    {
        d.sharedReturns = full.sharedReturns;
    };
    const Edit mix = [&full] (ProjectDocument& d)
    {
        d.sharedReturns = full.sharedReturns;
        d.sharedReturns[0].mix = 0.5f;
    };
    // Uses a Return feature other than the mix, a send switched off, so the file holds Returns but
    // not in the form a mix needs.
    const Edit offSend = [&full] (ProjectDocument& d)
    {
        d.sharedReturns = full.sharedReturns;
        d.sharedReturns[0].sends[0].on = false;
    };
    const Edit inserts = [&full] (ProjectDocument& d)
    {
        d.appInsertOwners = full.appInsertOwners;
    };

    // The reader's own reason is appended to this text, hence the space at the end. Confirmation
    // is on in the rows that use it, and it does not help: a file that cannot be checked is not
    // replaced.
    const juce::String unsafe ("Cannot check the existing project safely; use Save As with a new filename. ");
    // What lies at the target before the save: a project saved with an edit, or these bytes
    // (none: an empty file).
    struct Existing
    {
        const char* name;
        std::string_view bytes;
        // Takes precedence over bytes when set. With no pointer and no bytes, make creates an
        // empty file.
        const Edit* saved = nullptr;
    };
    // An ASSERT inside this function leaves only the function, so the test goes on with the row
    // after a failed setup.
    const auto make = [&] (const Existing& existing, const juce::File& f)
    {
        if (existing.saved != nullptr)
        {
            ASSERT_TRUE (saveLegacyProject (f, project (*existing.saved), false).wasOk());
        }
        else if (existing.bytes.empty())
        {
            ASSERT_TRUE (f.create().wasOk());
        }
        else
        {
            ASSERT_TRUE (f.replaceWithData (existing.bytes.data(), existing.bytes.size()));
        }
    };

    struct Case
    {
        const char* name;
        Existing existing;
        Edit document;
        bool confirmed;
        juce::String expected;
        // Looked at only when the save is expected to succeed, so refused rows carry 0.
        int writtenVersion;
    };
    // Confirmation lets a save replace another program's file, a project of unknown version, or a
    // version 1 project that gains studio FX. It does not help with versions 3 and 10, nor when
    // the new document has inserts, Returns or a mix that the old file could not hold. Extended FX
    // over version 1 reports the version 4 message and not the studio one, although both groups
    // changed.
    const Case cases[] = {
        { "empty file", { "empty", {} }, none, true, unsafe + "Missing, empty or oversized state file", 0 },
        { "invalid UTF-8", { "bad", std::string_view ("\xc0\x80", 2) }, none, true, unsafe + "Invalid or oversized UTF-8 state file", 0 },
        { "doctype", { "doctype", "<!DOCTYPE x><RavelinthorpeProject version=\"1\"/>" }, none, true, unsafe + "Unsupported XML markup", 0 },
        { "another program's file, unconfirmed", { "other", "<Other/>" }, none, false, "The existing file is not a Ravelinthorpe project and was kept; use Save As to replace it.", 0 },
        { "another program's file, confirmed", { "other", "<Other/>" }, none, true, "", 1 },
        { "exclusive project", { "v3", "<RavelinthorpeProject version=\"3\"/>" }, none, true, "Cannot replace an exclusive project with legacy data; choose a new file", 0 },
        { "exclusive project v10", { "v10", "<RavelinthorpeProject version=\"10\"/>" }, inserts, true, "Cannot replace an exclusive project with legacy data; choose a new file", 0 },
        { "newer version, unconfirmed", { "v11", "<RavelinthorpeProject version=\"11\"/>" }, none, false, "The existing project has an unknown or newer version and was kept; use Save As to replace it.", 0 },
        { "missing version, unconfirmed", { "v?", "<RavelinthorpeProject/>" }, none, false, "The existing project has an unknown or newer version and was kept; use Save As to replace it.", 0 },
        { "newer version, confirmed", { "v11", "<RavelinthorpeProject version=\"11\"/>" }, none, true, "", 1 },
        { "inserts over v7", { "v7", {}, &returns }, inserts, true, "App Insert FX requires a new project file. Use Save As with a new filename.", 0 },
        { "inserts over v9", { "v9", {}, &inserts }, inserts, false, "", 9 },
        { "Returns over v5", { "v5", {}, &music }, returns, true, "Shared FX requires a new project file. Use Save As with a new filename.", 0 },
        { "mix over Returns version 2", { "v7r2", {}, &offSend }, mix, true, "Return Mix requires a new project file. Use Save As with a new filename.", 0 },
        { "mix over Returns version 3", { "v7r3", {}, &mix }, mix, false, "", 7 },
        { "studio FX over v1", { "v1", {}, &none }, studio, false, "Custom FX need project v2. Use Save As to preserve the original v1 project", 0 },
        { "studio FX over v1, confirmed", { "v1", {}, &none }, studio, true, "", 2 },
        { "extended FX over v2", { "v2", {}, &studio }, extended, false, "Voice Color and Expander need Legacy project v4. Use Save As to preserve the original project.", 0 },
        { "extended FX over v1", { "v1", {}, &none }, extended, false, "Voice Color and Expander need Legacy project v4. Use Save As to preserve the original project.", 0 },
        { "extended FX over v4", { "v4", {}, &extended }, extended, false, "", 4 },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        // A new name per row keeps rows independent and lets the final count expect exactly one
        // file for each of them.
        const auto target = temp.child ("case" + juce::String (n++) + ".rvlp");
        make (c.existing, target);
        juce::MemoryBlock before;
        target.loadFileAsData (before);

        const auto result = saveLegacyProject (target, project (c.document), c.confirmed);
        EXPECT_EQ (result.getErrorMessage(), c.expected) << c.name;

        juce::MemoryBlock after;
        target.loadFileAsData (after);
        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ (after, before) << "a refused save leaves the file as it was: " << c.name;
        }
        else
        {
            ProjectDocument read;
            EXPECT_TRUE (loadLegacyProjectFile (target, read).wasOk()) << c.name;
            // Reads the version straight from the file, so the check does not rest on the loader
            // that has just accepted it.
            EXPECT_EQ (juce::XmlDocument::parse (target)->getIntAttribute ("version"), c.writtenVersion) << c.name;
        }
    }

    // No temporary file is left behind by any save, refused or not.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), (int)std::size (cases));
}

// Covers targets that cannot be written and a document that is refused before writing begins. A
// folder is not replaced even with confirmation given, and a missing parent is not created.
TEST (ProjectLegacyFile, aFolderOrAMissingParentAtTheTargetFailsWithoutWriting)
{
    TempFolder temp;
    const auto folder = temp.child ("taken.rvlp");
    folder.createDirectory();
    EXPECT_EQ (saveLegacyProject (folder, makeValidProject(), true).getErrorMessage(), "Project write failed; previous file retained");
    EXPECT_TRUE (folder.isDirectory());

    EXPECT_EQ (saveLegacyProject (temp.child ("missing/p.rvlp"), makeValidProject(), false).getErrorMessage(),
               "Project write failed; previous file retained");

    auto invalid = makeValidProject();
    // The legacy writer does not take exclusive projects. The check comes early enough that no
    // file appears at the target.
    invalid.exclusive = 1;
    const auto target = temp.child ("new.rvlp");
    EXPECT_EQ (saveLegacyProject (target, invalid, false).getErrorMessage(), "Exclusive project requires the opt-in v3 codec");
    EXPECT_FALSE (target.exists());
}

TEST (ProjectLegacyFile, aProjectAboveTwentyMebibytesIsRefused)
{
    TempFolder temp;
    auto d = makeValidProject();
    // Eight Returns' worth of state does not fit: four Returns with 12 effects of ~0.5 MiB.
    FixtureEffect big;
    juce::MemoryBlock blob;
    // The flag zeroes the memory, so the content is the same on every run. Eight such effects hold
    // 8 * 700000 = 5600000 bytes per chain, and the six chains set below hold 33600000, well above
    // the limit of 20971520 even before the state is turned into text.
    blob.setSize (700000, true);
    big.state = blob;
    const auto chain = makeChainText (std::vector<FixtureEffect> (8, big));
    d.streamChainXml = chain;
    d.vocalChainXml = chain;
    for (int i = 0; i < 4; ++i)
    {
        SharedReturnSettings r;
        r.name = "Return " + juce::String (i);
        r.chainXml = chain;
        d.sharedReturns.push_back (r);
    }

    juce::String text;
    EXPECT_EQ (writeLegacyProjectXml (temp.child ("big.rvlp"), d, text).getErrorMessage(), "Project exceeds 20 MiB limit");
    // A refused write must hand back no text, so a caller cannot store a partial project by
    // mistake.
    EXPECT_TRUE (text.isEmpty());
}
// Chains differ in their number of effects and in their state, so a swap between sections changes
// the compared text. The two Returns both have three effects and are told apart by state alone.
TEST (ProjectLegacyFile, everyChainIsWrittenIntoItsOwnSection)
{
    // The writer reuses the elements validation parsed; each must land where its text belongs.
    const auto chainOf = [] (int numEffects, const char* stateText)
    {
        FixtureEffect effect;
        // strlen leaves out the terminating zero, so the state is exactly the visible characters.
        effect.state = juce::MemoryBlock (stateText, std::strlen (stateText));
        return makeChainText (std::vector<FixtureEffect> ((size_t)numEffects, effect));
    };

    TempFolder temp;
    auto d = makeValidProject();
    d.vocalChainXml = chainOf (1, "vocal");
    d.streamChainXml = chainOf (2, "stream");
    for (auto* name : { "Room", "Hall" })
    {
        SharedReturnSettings r;
        r.name = name;
        r.chainXml = chainOf (3, name);
        d.sharedReturns.push_back (r);
    }

    const auto file = temp.child ("chains.rvlp");
    juce::String text;
    ASSERT_TRUE (writeLegacyProjectXml (file, d, text).wasOk());
    ProjectDocument read;
    ASSERT_TRUE (readLegacyProjectText (file, text, read).wasOk());

    // The reader gives back chain text produced from parsed elements, which may be laid out
    // differently from the fixture's text. Sending the expected text through the same parse and
    // toString leaves only real differences. A failed parse yields an empty string, so it is
    // reported without dereferencing null.
    const auto canonical = [] (const juce::String& chainText)
    {
        std::unique_ptr<juce::XmlElement> root;
        // 8388608 is 8 MiB, a smaller limit than the 20 MiB used for a whole project.
        EXPECT_TRUE (parseStrictXml (chainText, 8388608, root).wasOk());
        return root != nullptr ? root->toString() : juce::String();
    };
    EXPECT_EQ (read.vocalChainXml, canonical (d.vocalChainXml));
    EXPECT_EQ (read.streamChainXml, canonical (d.streamChainXml));
    // Has to be an ASSERT, since the loop below indexes both entries.
    ASSERT_EQ (read.sharedReturns.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ (read.sharedReturns[i].chainXml, canonical (d.sharedReturns[i].chainXml)) << i;
}
} // namespace
