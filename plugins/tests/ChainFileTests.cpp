/*
 * Checks the chain file format and the host's loading and saving of it. The parse tests feed text
 * straight to the reader; the others save or load through a host and compare file bytes, snapshots
 * and tokens. Chains go from host nodes to XML text and back, and a second save has to give the
 * same bytes. Much of the rest is about refusals: a bad file, oversized state, stale token or
 * interrupted earlier load must not half replace a chain or damage a file already on disk. The
 * last test covers the two default files, which are writable only while legacy defaults are
 * enabled.
 */
#include "plugins/tests/ChainFixtures.h"
#include "plugins/tests/HostTestSupport.h"
#include "storage/ChainTextChecks.h"
#include "storage/StateFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// A file that cannot be read gives an empty block, not an error, so callers assert that the file
// was written before they compare bytes.
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes;
}

// Builds a chain of one effect with the attributes exactly as given, and with no State element.
// The inner XML loses its header because an XML declaration may stand only at the very start of a
// document.
juce::String effectXml (const juce::String& attributes)
{
    return "<RavelinthorpeVstChain version=\"1\"><Effect " + attributes + ">"
           + makeFixtureDescription().createXml()->toString (juce::XmlElement::TextFormat().withoutHeader())
           + "</Effect></RavelinthorpeVstChain>";
}

TEST (ChainFileParse, rowsCarryFlagsUpperCaseIdsAndStates)
{
    struct Case
    {
        const char* attributes;
        bool bypassed, streamOnly;
    };
    // Flags are read leniently: 1, yes, Y and a true after leading blanks all count as set, while
    // 0, no and a missing attribute count as clear.
    const Case cases[] = {
        { "bypass=\"0\" streamOnly=\"yes\"", false, true },
        { "bypass=\"  true\" streamOnly=\"0\"", true, false },
        { "bypass=\"1\"", true, false },
        { "", false, false },
        { "bypass=\"no\" streamOnly=\"Y\"", false, true },
    };
    for (const auto& c : cases)
    {
        Vst3Payload payload;
        ASSERT_TRUE (parseVstChainText (effectXml (c.attributes), &payload).wasOk()) << c.attributes;
        ASSERT_EQ (payload.rows.size(), 1u);
        EXPECT_EQ (payload.rows[0].bypassed, c.bypassed) << c.attributes;
        EXPECT_EQ (payload.rows[0].streamOnly, c.streamOnly) << c.attributes;
        EXPECT_EQ (payload.rows[0].state.getSize(), 0u) << "a missing State is an empty state";
        EXPECT_TRUE (payload.rows[0].classUid.isEmpty());
    }

    FixtureEffect lower;
    // Sixteen times "ab" makes a 32-character id in lower case, which has to come back in upper
    // case.
    lower.classUid = juce::String::repeatedString ("ab", 16);
    FixtureEffect second;
    // The size is given because the zero bytes belong to the state; as a plain C string it would
    // end after four bytes.
    second.state = juce::MemoryBlock ("VC2!\0\0\0\0", 8);
    Vst3Payload payload;
    // Set beforehand so that the 0 expected below proves that a successful read replaces the whole
    // payload, not just its rows.
    payload.headphoneNoise = 9;
    ASSERT_TRUE (parseVstChainText (makeChainText ({ lower, second }), &payload).wasOk());
    ASSERT_EQ (payload.rows.size(), 2u);
    EXPECT_EQ (payload.rows[0].classUid, juce::String::repeatedString ("AB", 16));
    EXPECT_EQ (payload.rows[0].state, lower.state);
    EXPECT_EQ (payload.rows[1].state, second.state) << "eight bytes beginning VC2! are taken as they are";
    // Two rows of one text have to get different row ids.
    EXPECT_NE (payload.rows[0].rowId, payload.rows[1].rowId);
    EXPECT_EQ (payload.headphoneNoise, 0);
    EXPECT_FALSE (payload.bypassed);

    // A failed read leaves the caller's payload alone.
    Vst3Payload kept;
    kept.headphoneNoise = 7;
    EXPECT_EQ (parseVstChainText ("<RavelinthorpeVstChain version=\"2\"/>", &kept).getErrorMessage(), "Invalid/unsupported VST chain");
    EXPECT_EQ (kept.headphoneNoise, 7);
    // A document type declaration is refused even though the chain after it is valid. The payload
    // is optional, so a text can be checked without keeping the result.
    EXPECT_TRUE (parseVstChainText ("<!DOCTYPE x><RavelinthorpeVstChain version=\"1\"/>").failed());
}

TEST (ChainFileParse, wholeTextLimitIsEightMebibytes)
{
    const juce::String open ("<RavelinthorpeVstChain version=\"1\">"), close ("</RavelinthorpeVstChain>");
    // Blanks between the tags are legal content, so they can fill the text to the exact limit
    // without adding an effect. All of it is ASCII, so character counts equal byte counts. The
    // limit is inclusive: at maxChainTextBytes the text is read, and one blank more fails.
    const auto padding = (int)maxChainTextBytes - open.length() - close.length();
    const auto exact = open + juce::String::repeatedString (" ", padding) + close;
    ASSERT_EQ ((std::uint64_t)exact.getNumBytesAsUTF8(), maxChainTextBytes);
    EXPECT_TRUE (parseVstChainText (exact).wasOk());
    EXPECT_TRUE (parseVstChainText (open + juce::String::repeatedString (" ", padding + 1) + close).failed());
}

class ChainFileTest : public HostTest
{
protected:
    juce::File file (const juce::String& name) { return folder.getChildFile (name); }

    juce::Result save (int chain, const juce::File& f) { return host->saveChainToFile (chain, f); }

    // Adds an effect whose module does not exist and then writes its state straight into the node.
    // With no live plug-in to supply a state, the save has to use exactly these bytes, which lets
    // a test hit the size limit to the byte.
    void addMissing (int chain, size_t stateBytes)
    {
        ASSERT_TRUE (host->addEffect (chain, describeMissingModule (folder), {}).wasOk());
        juce::MemoryBlock state (stateBytes);
        state.fillWith (0x5a);
        host->getChainNodes (chain).back()->state = state;
    }
};

TEST_F (ChainFileTest, savedChainLoadsAndSavesAgainByteIdentical)
{
    add (voiceChain, "RvlGain");
    add (voiceChain, "RvlLatency");
    // Each effect gets a different flag, so a flag lost, or moved to the other row, shows after
    // loading.
    ASSERT_TRUE (host->setEffectBypassed (voiceChain, 0, true).wasOk());
    ASSERT_TRUE (host->setEffectStreamOnly (1, true).wasOk());

    const auto first = file ("first.xml");
    ASSERT_TRUE (save (voiceChain, first).wasOk());
    const auto bytes = fileBytes (first);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << "no byte-order mark, CRLF";
    // With every CRLF pair taken out, a line feed still present would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (text.contains ("streamOnly=\"1\""));

    const auto revisionBefore = host->getChainToken (voiceChain).revision;
    ASSERT_TRUE (host->loadChainFromFile (voiceChain, first, false).wasOk());
    // Loading counts as a change even when the file describes the same chain, so tokens taken
    // earlier go stale.
    EXPECT_GT (host->getChainToken (voiceChain).revision, revisionBefore);
    const auto s = snapshot (voiceChain);
    ASSERT_EQ (s.effects.size(), 2u);
    EXPECT_TRUE (s.effects[0].loaded && s.effects[1].loaded);
    EXPECT_TRUE (s.effects[0].bypassed);
    EXPECT_FALSE (s.effects[0].streamOnly);
    EXPECT_TRUE (s.effects[1].streamOnly);

    const auto second = file ("second.xml");
    ASSERT_TRUE (save (voiceChain, second).wasOk());
    // Loading and saving again must add, drop or reorder nothing, down to the byte.
    EXPECT_EQ (fileBytes (second), bytes);
    juce::String exported;
    ASSERT_TRUE (host->exportChainXml (voiceChain, exported).wasOk());
    // The export gives the same text as the file, including the XML header and line ends.
    EXPECT_EQ (exported, text);

    // The Stream chain has no headphone split: the flag does not survive there.
    ASSERT_TRUE (host->loadChainFromFile (streamChain, first, false).wasOk());
    const auto stream = snapshot (streamChain);
    ASSERT_EQ (stream.effects.size(), 2u);
    EXPECT_FALSE (stream.effects[1].streamOnly);
}

TEST_F (ChainFileTest, pluginStateLimitIsOneMebibyteAndAFailedSaveKeepsTheFile)
{
    const auto target = file ("chain.xml");
    ASSERT_TRUE (target.replaceWithText ("previous"));

    // Exactly at the limit, which still has to be saved and read back whole.
    addMissing (streamChain, maxPluginStateBytes);
    ASSERT_TRUE (save (streamChain, target).wasOk());
    Vst3Payload payload;
    juce::String text;
    ASSERT_TRUE (readStateFile (target, (std::int64_t)maxChainTextBytes, text).wasOk());
    ASSERT_TRUE (parseVstChainText (text, &payload).wasOk()) << "a missing plug-in keeps its state";
    EXPECT_EQ (payload.rows.at (0).state.getSize(), maxPluginStateBytes);

    // Known content is put back so that the refused save can be seen to leave it alone. The
    // oversized state goes into another chain, as the stream chain has to stay valid for the last
    // check.
    ASSERT_TRUE (target.replaceWithText ("previous"));
    addMissing (sharedReturn1, maxPluginStateBytes + 1);
    EXPECT_EQ (save (sharedReturn1, target).getErrorMessage(), "Plugin state exceeds 1 MiB; save cancelled");
    EXPECT_EQ (target.loadFileAsString(), "previous");

    // This chain saved without trouble above, so the absent folder is the only cause; saving does
    // not create it.
    EXPECT_EQ (save (streamChain, folder.getChildFile ("no-such-folder/chain.xml")).getErrorMessage(), "Could not save chain");
}

TEST_F (ChainFileTest, refusedLoadsLeaveTheChainAsItWas)
{
    add (streamChain, "RvlGain");
    const auto before = host->getChainToken (streamChain);
    // The revision shows whether the chain was changed, the serial whether its node was rebuilt.
    const auto serial = snapshot (streamChain).effects.at (0).nodeSerial;

    const auto version2 = file ("v2.xml");
    ASSERT_TRUE (version2.replaceWithText ("<RavelinthorpeVstChain version=\"2\"/>"));
    FixtureEffect foreign;
    // Sixteen bytes, without the terminator. The chain text around them is valid, so only the
    // state itself can be refused.
    foreign.state = juce::MemoryBlock ("not a host state", 16);
    const auto foreignState = file ("foreign.xml");
    ASSERT_TRUE (foreignState.replaceWithText (makeChainText ({ foreign })));

    struct Case
    {
        int chain;
        juce::File source;
        juce::String expected;
    };
    // The cases fail at successive stages: finding the file, parsing the chain, and checking the
    // states, which is done for an app lane.
    const std::vector<Case> cases = {
        { streamChain, file ("absent.xml"), "Missing, empty or oversized state file" },
        { streamChain, version2, "Invalid/unsupported VST chain" },
        { appInsert1, foreignState, "Invalid app VST3 host state" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host->loadChainFromFile (c.chain, c.source, false).getErrorMessage(), c.expected) << c.source.getFileName();

    EXPECT_EQ (host->getChainToken (streamChain).revision, before.revision);
    EXPECT_EQ (snapshot (streamChain).effects.at (0).nodeSerial, serial);

    // A stale token is refused before anything is read.
    ASSERT_TRUE (host->loadChainFromFile (streamChain, foreignState, false, &before).wasOk()) << "any state loads outside an app lane";
    // The load just above used this same token and moved the revision, so the token is now stale.
    EXPECT_EQ (host->loadChainFromFile (streamChain, foreignState, false, &before).getErrorMessage(),
               "Effect chain changed. Review the rack and try again.");
    EXPECT_EQ (save (streamChain, file ("x.xml")).wasOk(), true);
    EXPECT_EQ (host->saveChainToFile (streamChain, file ("y.xml"), &before).getErrorMessage(),
               "Effect chain changed. Review the rack and try again.");
    // The token is checked before the target is touched, so no empty or partial file is left
    // behind.
    EXPECT_FALSE (file ("y.xml").exists());
}

TEST_F (ChainFileTest, applicationChainLoadsHostWrittenStates)
{
    add (streamChain, "RvlGain");
    const auto saved = file ("app.xml");
    ASSERT_TRUE (save (streamChain, saved).wasOk());

    // States saved by the host from the stream chain pass the check that refuses foreign bytes in
    // an app lane.
    ASSERT_TRUE (host->loadChainFromFile (appInsert1 + 2, saved, false).wasOk());
    const auto s = snapshot (appInsert1 + 2);
    ASSERT_EQ (s.effects.size(), 1u);
    EXPECT_TRUE (s.effects[0].loaded);
    EXPECT_FALSE (s.effects[0].streamOnly);
    // Both nodes point to the same generation link, although they sit in different chains.
    EXPECT_EQ (node (appInsert1 + 2, 0).generationLink.load(), node (streamChain, 0).generationLink.load());

    VstHost::NodeList nodes;
    juce::String text;
    ASSERT_TRUE (readStateFile (saved, (std::int64_t)maxChainTextBytes, text).wasOk());
    // Fills a separate node list instead of a chain. With the last argument true the rows are kept
    // but nothing is instantiated: no instance, no generation link, and a status that asks for a
    // manual retry.
    ASSERT_TRUE (host->buildAppLaneNodes (text, nodes, true).wasOk());
    ASSERT_EQ (nodes.size(), 1u);
    EXPECT_EQ (nodes[0]->instance, nullptr);
    EXPECT_EQ (nodes[0]->generationLink.load(), nullptr);
    EXPECT_EQ (nodes[0]->statusText, "Recovery mode: previous load interrupted. Retry manually.");
}

TEST_F (ChainFileTest, voiceAndStreamReplaceTogetherOrNotAtAll)
{
    add (voiceChain, "RvlGain");
    FixtureEffect missing;
    missing.description = describeMissingModule (folder);
    missing.streamOnly = true;
    // Two rows against the one effect in place, so the chain's size alone tells whether the
    // replacement happened.
    const auto voiceText = makeChainText ({ missing, missing });
    const auto streamText = makeChainText ({ missing });
    const auto voiceBefore = host->getChainToken (voiceChain);

    // The voice text is valid and the stream text lacks its version. Both have to be accepted
    // before either chain is replaced, so the voice chain stays too.
    EXPECT_EQ (host->loadVoiceAndStreamChains (voiceText, "<RavelinthorpeVstChain/>", nullptr).getErrorMessage(),
               "Invalid/unsupported VST chain");
    // The callback is a last veto: both texts are good here, yet its failure is returned as the
    // result and the voice chain is not replaced.
    EXPECT_EQ (host->loadVoiceAndStreamChains (voiceText, streamText, []
                                               {
                                                   return juce::Result::fail ("Project changed");
                                               })
                   .getErrorMessage(),
               "Project changed");
    EXPECT_EQ (host->getChainToken (voiceChain).revision, voiceBefore.revision);
    EXPECT_EQ (snapshot (voiceChain).effects.size(), 1u);

    ASSERT_TRUE (host->loadVoiceAndStreamChains (voiceText, streamText, []
                                                 {
                                                     return juce::Result::ok();
                                                 })
                     .wasOk());
    const auto voice = snapshot (voiceChain);
    const auto stream = snapshot (streamChain);
    ASSERT_EQ (voice.effects.size(), 2u);
    ASSERT_EQ (stream.effects.size(), 1u);
    EXPECT_TRUE (voice.effects[0].streamOnly);
    // Both texts set the flag, but only the voice chain keeps it.
    EXPECT_FALSE (stream.effects[0].streamOnly);
    // A missing module does not fail the load; its row is kept as an effect that is not loaded.
    EXPECT_FALSE (voice.effects[0].loaded);
}

TEST_F (ChainFileTest, legacyDefaultFilesFollowTheWorkflow)
{
    add (voiceChain, "RvlGain");
    add (streamChain, "RvlLatency");
    const auto vocal = host->getDataFolder().getChildFile ("vocal.xml");
    const auto stream = host->getDataFolder().getChildFile ("stream.xml");

    ASSERT_TRUE (host->saveLegacyDefaultChains().wasOk());
    ASSERT_TRUE (vocal.existsAsFile() && stream.existsAsFile());
    const auto vocalBytes = fileBytes (vocal);

    host->setLegacyDefaultsEnabled (false);
    // The chain is emptied first, so a save that slipped through would change the file's bytes and
    // fail the comparison below.
    ASSERT_TRUE (host->clearChain (voiceChain).wasOk());
    EXPECT_EQ (save (voiceChain, vocal).getErrorMessage(),
               "Legacy defaults are read-only in exclusive workflow. Save Vocal Preset or Save Project instead.");
    EXPECT_EQ (host->saveLegacyDefaultChains().getErrorMessage(), "Legacy defaults are read-only in exclusive workflow");
    EXPECT_EQ (fileBytes (vocal), vocalBytes);
    // The protected names are matched without regard to case. On a case-sensitive file system
    // these are new paths, so they must not exist after the refusal.
    for (const char* name : { "STREAM.XML", "Vocal.Xml" })
    {
        EXPECT_TRUE (save (streamChain, host->getDataFolder().getChildFile (name)).failed()) << name;
        EXPECT_FALSE (host->getDataFolder().getChildFile (name).exists()) << name;
    }
    // Only the two default names are closed; any other name in the same folder can still be
    // written.
    EXPECT_TRUE (save (voiceChain, host->getDataFolder().getChildFile ("vocal-copy.xml")).wasOk());
    EXPECT_TRUE (host->loadLegacyDefaultChains()) << "nothing to load in the exclusive workflow";
    EXPECT_TRUE (snapshot (voiceChain).effects.empty());

    host->setLegacyDefaultsEnabled (true);
    // The voice chain is still empty from before, so one effect in each chain can only have come
    // from the files.
    ASSERT_TRUE (host->clearChain (streamChain).wasOk());
    EXPECT_TRUE (host->loadLegacyDefaultChains());
    ASSERT_EQ (snapshot (voiceChain).effects.size(), 1u);
    ASSERT_EQ (snapshot (streamChain).effects.size(), 1u);
    EXPECT_TRUE (snapshot (voiceChain).effects[0].loaded);

    // An interrupted load from the last run: nothing is instantiated.
    ASSERT_TRUE (host->getLoadingMarkerFile().replaceWithText ("/somewhere/Crashed.vst3"));
    // The marker names a module that is in neither chain, yet both go into recovery: the rows are
    // restored without instances, and false is returned although the files were read.
    EXPECT_FALSE (host->loadLegacyDefaultChains());
    for (const int chain : { (int)voiceChain, (int)streamChain })
    {
        const auto s = snapshot (chain);
        ASSERT_EQ (s.effects.size(), 1u);
        EXPECT_FALSE (s.effects[0].loaded);
        EXPECT_EQ (s.effects[0].statusText, "Recovery mode: previous load interrupted. Retry manually.");
    }
}
} // namespace
