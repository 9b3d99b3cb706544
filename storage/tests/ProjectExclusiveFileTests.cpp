/*
 * Tests saving and loading of exclusive projects, the family whose voice settings sit in a
 * VoiceProcessing section. A document goes through the writer to text or to a file and back
 * through the reader; for the refusals, the written XML tree is altered before it is read, which
 * gives the reader input that breaks a chosen rule. Further tests cover which existing files a
 * save may replace, the size limit of the text, and a file that appears under the target name
 * during a save. makeExclusiveProject supplies the valid starting document.
 */
#include "platform/FileSystem.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/StrictXml.h"
#include "storage/tests/ProjectFixtures.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace rvl;
using namespace rvl::test;

using Edit = std::function<void (ExclusiveProjectDocument&)>;

// Gets the payload by reading fixture chain text with the legacy chain reader. A failure is
// recorded with ADD_FAILURE because gtest's ASSERT macros return without a value and can't be used
// in a function that returns one.
Vst3Payload makeVst3Payload()
{
    Vst3Payload payload;
    if (readLegacyVstChain (makeChainText ({ FixtureEffect {} }), payload).failed())
        ADD_FAILURE() << "fixture chain does not read";
    return payload;
}

ExclusiveProjectDocument makeExclusiveProject()
{
    ExclusiveProjectDocument d;
    // The cast assigns just the base part, so the exclusive members keep their defaults until they
    // are set below.
    static_cast<ProjectDocument&> (d) = makeValidProject();
    d.exclusive = 1;
    d.preset.name = "Stage Voice";
    BuiltInPayload builtIn;
    builtIn.fx = makeCustomStudioFx();
    d.preset.payload = VocalProcessingPayload (builtIn);
    return d;
}

juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString();
}

// Writes a document to text and parses that text again with a cap of 20 MiB. The result may be
// null after a failed parse; the table tests assert on it before they use the tree.
std::unique_ptr<juce::XmlElement> writtenRoot (const ExclusiveProjectDocument& d)
{
    juce::String text;
    const auto r = writeExclusiveProjectXml (juce::File ("/tmp/p.rvlp"), d, text);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    std::unique_ptr<juce::XmlElement> root;
    EXPECT_TRUE (parseStrictXml (text, 20971520, root).wasOk());
    return root;
}

// Turns the tree back into text first, so the altered document passes through the reader's own
// parsing.
juce::Result readRoot (const juce::XmlElement& root, ExclusiveProjectDocument& out)
{
    return readExclusiveProjectText (juce::File ("/tmp/p.rvlp"), root.toString(), out);
}

TEST (ProjectExclusiveFile, builtInOnlyProjectIsVersion3AndReadsBackWithItsProjection)
{
    TempFolder temp;
    const auto file = temp.child ("voice.rvlp");
    auto d = makeExclusiveProject();
    d.inactivePayload = VocalProcessingPayload (makeVst3Payload());
    d.edited = true;
    d.streamOffsetMs = -12;
    d.streamAuto = true;
    ASSERT_TRUE (saveExclusiveProjectAsNew (file, d).wasOk());

    auto root = juce::parseXML (file);
    EXPECT_EQ (root->getStringAttribute ("version"), "3");
    const auto* voice = root->getChildByName ("Voice");
    // Voice holds the gain and nothing else; the processing settings belong to VoiceProcessing,
    // and the reader refuses a parameters attribute here.
    EXPECT_EQ (voice->getNumAttributes(), 1);
    EXPECT_TRUE (voice->hasAttribute ("gain"));
    EXPECT_EQ (root->getChildByName ("VocalVst"), nullptr);
    const auto* processing = root->getChildByName ("VoiceProcessing");
    ASSERT_NE (processing, nullptr);
    EXPECT_EQ (root->getChildElement (root->getNumChildElements() - 1), processing);
    EXPECT_EQ (processing->getStringAttribute ("workflow"), "exclusive");
    EXPECT_EQ (processing->getStringAttribute ("edited"), "1");
    EXPECT_EQ (processing->getStringAttribute ("streamOffsetMs"), "-12");
    EXPECT_EQ (processing->getStringAttribute ("streamAuto"), "1");

    ExclusiveProjectDocument read;
    ASSERT_TRUE (loadExclusiveProjectFile (file, read).wasOk());
    EXPECT_EQ (read.exclusive, 1u);
    EXPECT_EQ (read.preset.id, d.preset.id);
    EXPECT_EQ (read.preset.name, "Stage Voice");
    EXPECT_TRUE (payloadsMatch (read.preset.payload, d.preset.payload));
    ASSERT_TRUE (read.inactivePayload.has_value());
    EXPECT_TRUE (payloadsMatch (*read.inactivePayload, *d.inactivePayload));
    EXPECT_TRUE (read.edited);
    EXPECT_EQ (read.streamOffsetMs, -12);
    EXPECT_TRUE (read.streamAuto);

    // The voice fields of the base class are expected to follow from the active preset when a
    // project is read. The same projection onto a new document gives the values to compare with.
    ProjectDocument projection;
    projectExclusiveVoice (projection, d);
    EXPECT_EQ (read.vocalSettings, projection.vocalSettings);
    EXPECT_EQ (read.vocalDetailSettings, projection.vocalDetailSettings);
    EXPECT_EQ (read.voiceFx, makeCustomStudioFx());
    EXPECT_EQ (read.vocalChainXml, projection.vocalChainXml);
    EXPECT_EQ (read.media, d.media);
    EXPECT_EQ (read.shortcuts, d.shortcuts);

    const auto again = temp.child ("again.rvlp");
    ASSERT_TRUE (saveExclusiveProjectAsNew (again, read).wasOk());
    EXPECT_EQ (bytesOf (again), bytesOf (file)) << "a read project writes back byte for byte";
}

// A project gets the version its features ask for: 3 as a base, 6 with app music, 8 with a Return
// and 10 with an app insert. Each written tree must also be accepted by the reader, so writer and
// reader have to be changed together when a version is added.
TEST (ProjectExclusiveFile, versionFollowsTheFeatures)
{
    TempFolder temp;
    const auto full = makeFullProject (temp.get());
    struct Case
    {
        const char* name;
        Edit edit;
        juce::String version;
    };
    const std::vector<Case> cases = {
        { "nothing extra", [] (auto&) {}, "3" },
        { "app music", [&full] (auto& d)
          {
              d.musicApps = full.musicApps;
          },
          "6" },
        { "a Return", [&full] (auto& d)
          {
              d.sharedReturns = full.sharedReturns;
          },
          "8" },
        { "an insert", [&full] (auto& d)
          {
              d.appInsertOwners = full.appInsertOwners;
          },
          "10" },
    };
    for (const auto& c : cases)
    {
        auto d = makeExclusiveProject();
        c.edit (d);
        auto root = writtenRoot (d);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getStringAttribute ("version"), c.version) << c.name;

        ExclusiveProjectDocument read;
        EXPECT_TRUE (readRoot (*root, read).wasOk()) << c.name;
    }
}

// Each case has two edits. The one named document changes the project before it is written, which
// also selects the version, and the one named edit changes the XML afterwards. The second step can
// break one rule while the rest stays as written, so the expected message points to that rule.
TEST (ProjectExclusiveFile, readerRefusesBrokenSchemasVoiceSectionsAndSnapshots)
{
    TempFolder temp;
    const auto full = makeFullProject (temp.get());
    using RootEdit = std::function<void (juce::XmlElement&)>;
    struct Case
    {
        const char* name;
        Edit document;
        RootEdit edit;
        juce::String expected;
    };
    const auto processing = [] (juce::XmlElement& r)
    {
        return r.getChildByName ("VoiceProcessing");
    };
    const Edit plain = [] (auto&) {};
    const Edit inserts = [&full] (auto& d)
    {
        d.appInsertOwners = full.appInsertOwners;
    };
    const Edit returns = [&full] (auto& d)
    {
        d.sharedReturns = full.sharedReturns;
    };
    const Edit withInactive = [] (auto& d)
    {
        d.inactivePayload = VocalProcessingPayload (makeVst3Payload());
    };
    const auto schema = juce::String ("Invalid/unsupported exclusive project schema");

    // In the first case version 10 comes from the inserts alone, and the reader must accept it
    // without a SharedReturns element, unlike version 8 in the case after it.
    const std::vector<Case> cases = {
        { "version 10 without Returns reads", inserts, [] (auto&) {}, "" },
        { "version 8 without Returns", returns, [] (auto& r)
          {
              // The Extra element keeps the number of children unchanged, so the refusal can't
              // come from a count alone.
              r.removeChildElement (r.getChildByName ("SharedReturns"), true);
              r.createNewChildElement ("Extra");
          },
          schema },
        { "version 3 with Returns", plain, [&full] (auto& r)
          {
              juce::XmlElement x ("SharedReturns");
              r.addChildElement (new juce::XmlElement (x));
          },
          schema },
        { "a VocalVst element", plain, [] (auto& r)
          {
              r.getChildByName ("Level")->setTagName ("VocalVst");
          },
          schema },
        { "version 03", plain, [] (auto& r)
          {
              // Equal to 3 as a number but not as text: the version has to be spelled exactly.
              r.setAttribute ("version", "03");
          },
          schema },
        { "version 3.0", plain, [] (auto& r)
          {
              r.setAttribute ("version", "3.0");
          },
          schema },
        { "extra root attribute", plain, [] (auto& r)
          {
              r.setAttribute ("extra", "1");
          },
          schema },
        { "legacy words on Voice", plain, [] (auto& r)
          {
              r.getChildByName ("Voice")->setAttribute ("parameters", "1");
          },
          "Invalid exclusive voice section" },
        { "streamAuto 0", plain, [processing] (auto& r)
          {
              processing (r)->setAttribute ("streamAuto", "0");
          },
          "Invalid exclusive voice section" },
        { "workflow legacy", plain, [processing] (auto& r)
          {
              processing (r)->setAttribute ("workflow", "legacy");
          },
          "Invalid exclusive voice section" },
        { "offset 40", plain, [processing] (auto& r)
          {
              // The offset range includes both ends: 40 and -40 read, 41 does not.
              processing (r)->setAttribute ("streamOffsetMs", "40");
          },
          "" },
        { "offset -40", plain, [processing] (auto& r)
          {
              processing (r)->setAttribute ("streamOffsetMs", "-40");
          },
          "" },
        { "offset 41", plain, [processing] (auto& r)
          {
              processing (r)->setAttribute ("streamOffsetMs", "41");
          },
          "Invalid Stream offset" },
        { "offset 0", plain, [processing] (auto& r)
          {
              // Zero is in range, but the writer expresses it by leaving the attribute out, so a
              // written 0 is not accepted.
              processing (r)->setAttribute ("streamOffsetMs", "0");
          },
          "Invalid Stream offset" },
        { "offset +5", plain, [processing] (auto& r)
          {
              // A plus sign, or a leading zero as in 05 below, names a valid number in a spelling
              // the reader does not accept.
              processing (r)->setAttribute ("streamOffsetMs", "+5");
          },
          "Invalid Stream offset" },
        { "offset 05", plain, [processing] (auto& r)
          {
              processing (r)->setAttribute ("streamOffsetMs", "05");
          },
          "Invalid Stream offset" },
        { "only an Inactive child", withInactive, [processing] (auto& r)
          {
              // With the preset gone, Inactive is the remaining child and must not be taken for
              // the active snapshot.
              processing (r)->removeChildElement (processing (r)->getChildByName ("RavelinthorpeVocalPreset"), true);
          },
          "Missing active preset snapshot" },
        { "second child named otherwise", withInactive, [processing] (auto& r)
          {
              processing (r)->getChildByName ("Inactive")->setTagName ("Other");
          },
          "Invalid inactive snapshot" },
        { "Inactive with an attribute", withInactive, [processing] (auto& r)
          {
              processing (r)->getChildByName ("Inactive")->setAttribute ("a", "1");
          },
          "Invalid inactive snapshot" },
        { "Inactive of the same kind", plain, [processing] (auto& r)
          {
              std::unique_ptr<juce::XmlElement> payload;
              writePayloadXml (VocalProcessingPayload (BuiltInPayload {}), payload);
              // release hands the element to the tree, which deletes it from then on. The payload
              // is built-in like the active one, hence the duplicate.
              processing (r)->createNewChildElement ("Inactive")->addChildElement (payload.release());
          },
          "Duplicate active/inactive modes" },
        { "Stream section without its chain", plain, [] (auto& r)
          {
              r.getChildByName ("StreamVst")->deleteAllChildElements();
          },
          "Missing Stream state" },
    };

    for (const auto& c : cases)
    {
        auto d = makeExclusiveProject();
        c.document (d);
        auto root = writtenRoot (d);
        ASSERT_NE (root, nullptr) << c.name;
        c.edit (*root);
        ExclusiveProjectDocument out;
        EXPECT_EQ (readRoot (*root, out).getErrorMessage(), c.expected) << c.name;
    }
}

TEST (ProjectExclusiveFile, writerRefusesWhatTheReaderWouldRefuse)
{
    auto d = makeExclusiveProject();
    juce::String text;
    d.streamOffsetMs = 41;
    EXPECT_EQ (writeExclusiveProjectXml ({}, d, text).getErrorMessage(), "Invalid Stream offset");
    d.streamOffsetMs = 0;
    // The active payload is built-in as well, so the two snapshots have the same mode.
    d.inactivePayload = VocalProcessingPayload (BuiltInPayload {});
    EXPECT_EQ (writeExclusiveProjectXml ({}, d, text).getErrorMessage(), "Inactive snapshot must be the other processing mode");
    d.inactivePayload.reset();
    auto root = writtenRoot (d);
    EXPECT_FALSE (root->getChildByName ("VoiceProcessing")->hasAttribute ("streamOffsetMs"));
    // text is still empty after two refused writes, as the writer leaves its output alone in these
    // cases; writtenRoot above filled a string of its own.
    EXPECT_TRUE (text.isEmpty());
}

// The index tells the family: 0 for a legacy project, 1 for an exclusive one. The same prepared
// object takes both loads, so the second one has to replace the first result.
TEST (ProjectExclusiveFile, loadProjectFileTellsTheFamiliesApart)
{
    TempFolder temp;
    const auto full = makeFullProject (temp.get());

    const auto legacyFile = temp.child ("legacy.rvlp");
    ASSERT_TRUE (saveLegacyProject (legacyFile, full, false).wasOk());
    PreparedProjectDocument prepared;
    ASSERT_TRUE (loadProjectFile (legacyFile, prepared).wasOk());
    EXPECT_EQ (prepared.document.index(), 0u);

    auto d = makeExclusiveProject();
    d.sharedReturns = full.sharedReturns;
    const auto exclusiveFile = temp.child ("exclusive.rvlp");
    ASSERT_TRUE (saveExclusiveProjectAsNew (exclusiveFile, d).wasOk());
    ASSERT_TRUE (loadProjectFile (exclusiveFile, prepared).wasOk());
    ASSERT_EQ (prepared.document.index(), 1u);
    EXPECT_EQ (std::get<1> (prepared.document).sharedReturns, d.sharedReturns);
}

// Goes through the refusals and the saves that are allowed. Replacing needs a confirmation, an
// existing exclusive project and a file whose version already covers the features of the new
// document.
TEST (ProjectExclusiveFile, savingNeverReplacesWhatItMustNot)
{
    TempFolder temp;
    const auto full = makeFullProject (temp.get());
    auto d = makeExclusiveProject();

    const auto existing = temp.writeText ("existing.rvlp", "keep me");
    EXPECT_EQ (saveExclusiveProjectAsNew (existing, d).getErrorMessage(), "Exclusive project requires a new file; original project was not overwritten");
    EXPECT_EQ (bytesOf (existing), "keep me");
    const auto folder = temp.child ("folder.rvlp");
    folder.createDirectory();
    EXPECT_EQ (saveExclusiveProjectAsNew (folder, d).getErrorMessage(), "Exclusive project requires a new file; original project was not overwritten");

    EXPECT_EQ (saveExclusiveProjectAs (existing, d, false).getErrorMessage(), "Project exists; confirm Save As replacement");

    const auto legacy = temp.child ("legacy.rvlp");
    ASSERT_TRUE (saveLegacyProject (legacy, makeValidProject(), false).wasOk());
    const auto legacyBytes = bytesOf (legacy);
    // The confirmation does not help here: an existing file of the legacy family is kept, and so
    // is one that is no project at all.
    EXPECT_EQ (saveExclusiveProjectAs (legacy, d, true).getErrorMessage(),
               "Cannot replace legacy/invalid project with v3; choose a new file (no automatic migration)");
    EXPECT_EQ (bytesOf (legacy), legacyBytes);
    EXPECT_EQ (saveExclusiveProjectAs (existing, d, true).getErrorMessage(),
               "Cannot replace legacy/invalid project with v3; choose a new file (no automatic migration)");

    // An existing exclusive project of each version against a document with inserts.
    const auto v8 = temp.child ("v8.rvlp");
    auto withReturns = d;
    withReturns.sharedReturns = full.sharedReturns;
    ASSERT_TRUE (saveExclusiveProjectAsNew (v8, withReturns).wasOk());
    auto withInserts = d;
    withInserts.appInsertOwners = full.appInsertOwners;
    // Inserts need version 10 and the existing file is version 8, so the save asks for a new file
    // instead of raising the version in place.
    EXPECT_EQ (saveExclusiveProjectAs (v8, withInserts, true).getErrorMessage(), "App Insert FX requires a new project file. Use Save As with a new filename.");

    const auto v3 = temp.child ("v3.rvlp");
    ASSERT_TRUE (saveExclusiveProjectAsNew (v3, d).wasOk());
    EXPECT_EQ (saveExclusiveProjectAs (v3, withReturns, true).getErrorMessage(), "Shared FX requires a new project file. Use Save As with a new filename.");
    auto withMix = withReturns;
    withMix.sharedReturns[0].mix = 0.5f;
    // The file on disk has a Return already; it is the mix of 0.5 that it does not cover.
    EXPECT_EQ (saveExclusiveProjectAs (v8, withMix, true).getErrorMessage(), "Return Mix requires a new project file. Use Save As with a new filename.");

    const auto v10 = temp.child ("v10.rvlp");
    ASSERT_TRUE (saveExclusiveProjectAsNew (v10, withInserts).wasOk());
    // The versions are equal here, so the replacement goes through; the new name makes it visible
    // in the file.
    withInserts.name = "Renamed";
    EXPECT_TRUE (saveExclusiveProjectAs (v10, withInserts, true).wasOk());
    ExclusiveProjectDocument read;
    ASSERT_TRUE (loadExclusiveProjectFile (v10, read).wasOk());
    EXPECT_EQ (read.name, "Renamed");

    // The legacy writer never replaces this family's files either.
    EXPECT_EQ (saveLegacyProject (v3, makeValidProject(), true).getErrorMessage(), "Cannot replace an exclusive project with legacy data; choose a new file");

    const auto fresh = temp.child ("fresh.rvlp");
    EXPECT_TRUE (saveExclusiveProjectAs (fresh, d, false).wasOk());
}
} // namespace

namespace
{
// Builds a project whose text has exactly the permitted size, in two steps: effect states bring it
// near the limit, then single characters fill the gap. The three chains with 400000 bytes per
// effect hold 14,400,000 bytes of state, or about 19,200,000 characters at four characters for
// three bytes, and the last Return covers most of what remains.
TEST (ProjectExclusiveFile, aTextOfExactlyTwentyMebibytesIsWrittenAndOneByteMoreIsNot)
{
    constexpr int limit = 20971520;
    auto d = makeExclusiveProject();

    FixtureEffect big;
    const auto chainWithState = [&big] (int stateBytes)
    {
        juce::MemoryBlock state;
        state.setSize ((size_t)stateBytes, true);
        big.state = state;
        return makeChainText (std::vector<FixtureEffect> (12, big));
    };
    d.streamChainXml = chainWithState (400000);
    for (int i = 0; i < 3; ++i)
    {
        SharedReturnSettings r;
        r.name = "Return " + juce::String (i);
        r.chainXml = d.streamChainXml;
        d.sharedReturns.push_back (r);
    }

    // Gives the text's size in bytes, or -1 when the write is refused, which the loops below treat
    // as a wrong size.
    const auto sizeOf = [&d]
    {
        juce::String text;
        const auto result = writeExclusiveProjectXml (juce::File ("/tmp/p.rvlp"), d, text);
        return result.wasOk() ? (int)text.getNumBytesAsUTF8() : -1;
    };

    // Coarse: the last Return's state size lands the text a little under the limit.
    int stateBytes = 1000;
    for (int round = 0; round < 4; ++round)
    {
        d.sharedReturns.back().chainXml = chainWithState (stateBytes);
        const auto size = sizeOf();
        ASSERT_GT (size, 0);
        // Leaves a gap of 200 to 1800 bytes, which the description can fill within the 2048
        // allowed below.
        if (size <= limit - 200 && size >= limit - 1800)
            break;
        // Aims 1000 bytes below the limit. State grows by a third in text and is spread over 12
        // effects: a text 1,601,000 bytes short gives 1,600,000 * 3 / 4 / 12, so 100,000 more
        // bytes per effect.
        stateBytes += (limit - 1000 - size) * 3 / 4 / 12;
    }

    // Fine: the preset's description takes up the rest byte for byte.
    int extra = 0;
    for (int round = 0; round < 4; ++round)
    {
        d.preset.description = juce::String::repeatedString ("x", extra);
        const auto size = sizeOf();
        if (size == limit)
            break;
        // Each x is one byte, so a gap of 900 is closed in one step and the next round confirms
        // it. A refused write counts as -1 and pushes extra far past 2048, where the assertion
        // ends the test.
        extra += limit - size;
        ASSERT_GE (extra, 0);
        ASSERT_LE (extra, 2048);
    }
    ASSERT_EQ (sizeOf(), limit);

    d.preset.description << "x";
    juce::String text;
    EXPECT_EQ (writeExclusiveProjectXml (juce::File ("/tmp/p.rvlp"), d, text).getErrorMessage(),
               "Exclusive project exceeds 20 MiB; no snapshot truncated");
}
// A project saved to a name that was free when it was checked never replaces a file that
// another program put there before the write: the save fails and that file stays.
TEST (ProjectFiles, aSaveToAFreeNameNeverReplacesAFileThatAppearedMeanwhile)
{
    struct Case
    {
        const char* name;
        std::function<juce::Result (const juce::File&)> save;
    };
    const Case cases[] = {
        { "Save As of a classic project", [] (const juce::File& f)
          {
              return saveLegacyProject (f, makeValidProject(), false);
          } },
        { "Save As of a classic project, replacement confirmed", [] (const juce::File& f)
          {
              return saveLegacyProject (f, makeValidProject(), true);
          } },
        { "Save As of a vocal-preset project", [] (const juce::File& f)
          {
              return saveExclusiveProjectAs (f, makeExclusiveProject(), false);
          } },
        { "Save As of a vocal-preset project, replacement confirmed", [] (const juce::File& f)
          {
              return saveExclusiveProjectAs (f, makeExclusiveProject(), true);
          } },
        { "a vocal-preset project that needs a new file", [] (const juce::File& f)
          {
              return saveExclusiveProjectAsNew (f, makeExclusiveProject());
          } },
    };
    // Plants a file at the target just before the final rename, after the save has already looked
    // at the name. The hook stays set until it is replaced, so the destructor clears it to keep
    // later saves in this process unaffected.
    struct Seam
    {
        Seam()
        {
            platform::setBeforeFinalRename ([] (const juce::File& target)
                                            {
                                                target.replaceWithText ("made meanwhile");
                                            });
        }
        ~Seam() { platform::setBeforeFinalRename (nullptr); }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto target = temp.child ("show.rvlp");
        {
            Seam seam;
            EXPECT_TRUE (c.save (target).failed());
        }
        EXPECT_EQ (target.loadFileAsString(), "made meanwhile");
        // The one entry is the file made meanwhile; a second would be a temporary file the failed
        // save did not remove.
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "a temporary sibling was left";
    }
}

} // namespace
