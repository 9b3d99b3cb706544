/*
 * Checks the reader and writer of the legacy VST chain text against each other and against fixture
 * chains. The first test damages a valid one-effect chain in one place at a time and expects a set
 * message, with the row count of the payload unchanged. The second sends rows through read, write,
 * read and write again, to show which fields belong to the chain and which stay with the payload.
 */
#include "plugins/tests/ChainFixtures.h"
#include "storage/ProjectVstChain.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// Parses the chain, lets the caller change its first child element and prints it again. The text
// must parse and hold at least one effect, because neither pointer is tested before use.
juce::String withFirstEffect (const juce::String& chainText, std::function<void (juce::XmlElement&)> edit)
{
    auto root = juce::parseXML (chainText);
    edit (*root->getChildElement (0));
    return root->toString();
}

TEST (ProjectVstChain, readerRefusesWhatTheChainFormatDoesNotAllow)
{
    // The shared starting point: each edited case below differs from this accepted chain in one
    // respect, so the message can be put down to that edit.
    const auto one = makeChainText ({ FixtureEffect {} });
    struct Case
    {
        const char* name;
        juce::String text;
        juce::String expected;
    };
    // Twelve effects is the most a chain may hold. An empty expected text means the read must
    // succeed, as a Result that is ok carries an empty message. Version "01" is refused, so the
    // version is judged by its writing and not by its number.
    const std::vector<Case> cases = {
        { "one effect", one, "" },
        { "empty chain", makeChainText(), "" },
        { "twelve effects", makeChainText (std::vector<FixtureEffect> (12)), "" },
        { "thirteen effects", makeChainText (std::vector<FixtureEffect> (13)), "Invalid legacy chain" },
        { "version 01", "<RavelinthorpeVstChain version=\"01\"/>", "Invalid legacy chain" },
        { "extra root attribute", "<RavelinthorpeVstChain version=\"1\" x=\"1\"/>", "Invalid legacy chain" },
        { "streamOnly 0", withFirstEffect (one, [] (auto& e)
                                           {
                                               // The value "0" is refused for this attribute, so a
                                               // row that is not Stream-only has to be written some
                                               // other way; the round trip below covers such a row.
                                               e.setAttribute ("streamOnly", "0");
                                           }),
          "Invalid legacy effect" },
        { "bypass yes", withFirstEffect (one, [] (auto& e)
                                         {
                                             e.setAttribute ("bypass", "yes");
                                         }),
          "Invalid legacy effect" },
        { "unknown attribute", withFirstEffect (one, [] (auto& e)
                                                {
                                                    e.setAttribute ("colour", "1");
                                                }),
          "Invalid legacy effect" },
        { "no state", withFirstEffect (one, [] (auto& e)
                                       {
                                           e.removeChildElement (e.getChildByName ("State"), true);
                                       }),
          "Invalid legacy effect" },
        { "class uid of 31", withFirstEffect (one, [] (auto& e)
                                              {
                                                  // One character short of the 32 that the round-trip
                                                  // test uses for a full class UID.
                                                  e.setAttribute ("classUid", juce::String::repeatedString ("A", 31));
                                              }),
          "Invalid legacy full class UID" },
        { "dll module", withFirstEffect (one, [] (auto& e)
                                         {
                                             e.getChildByName ("PLUGIN")->setAttribute ("file", "/usr/lib/x.dll");
                                         }),
          "Invalid legacy description" },
        { "broken state", withFirstEffect (one, [] (auto& e)
                                           {
                                               // The old text has to go first, since addTextElement
                                               // appends and would leave the valid state in front
                                               // of the broken one.
                                               e.getChildByName ("State")->deleteAllTextElements();
                                               e.getChildByName ("State")->addTextElement ("3.xx");
                                           }),
          "Invalid/truncated/oversized legacy state" },
    };

    for (const auto& c : cases)
    {
        Vst3Payload payload;
        // The payload starts with one row so that a failing read which cleared the list or added
        // to it would show up in the count. An empty payload could not reveal a clear.
        payload.rows.resize (1);
        const auto before = payload.rows.size();
        const auto result = readLegacyVstChain (c.text, payload);
        EXPECT_EQ (result.getErrorMessage(), c.expected) << c.name;
        if (result.failed())
        {
            EXPECT_EQ (payload.rows.size(), before) << "payload untouched: " << c.name;
        }
    }
}

TEST (ProjectVstChain, rowsSurviveAWriteAndReadWithTheirFlags)
{
    FixtureEffect lower;
    // The UID goes in as lower case and must come out as upper case, so reading brings it to one
    // form that writing then keeps.
    lower.classUid = juce::String::repeatedString ("ab", 16);
    Vst3Payload read;
    ASSERT_TRUE (readLegacyVstChain (makeChainText ({ lower }), read).wasOk());
    ASSERT_EQ (read.rows.size(), 1u);
    EXPECT_EQ (read.rows[0].classUid, juce::String::repeatedString ("AB", 16));

    // These flags are set after the first read so that the written text has values other than the
    // defaults to carry. The two payload-level fields are set for the opposite reason: they must
    // not come through.
    read.rows[0].streamOnly = true;
    read.rows[0].bypassed = true;
    read.bypassed = true;
    read.headphoneNoise = 12;
    // Copied after the flags were set, so the second row differs from the first in streamOnly
    // alone and is bypassed as well. Only its row is used.
    Vst3Payload second = read;
    second.rows[0].streamOnly = false;
    read.rows.push_back (second.rows[0]);
    // The copied row brought the first row's id along; a new one keeps the two rows distinct.
    read.rows.back().rowId = juce::Uuid().toDashedString();

    const auto text = writeVstChainXml (read);
    EXPECT_TRUE (text.contains ("classUid=\"" + juce::String::repeatedString ("AB", 16) + "\""));

    Vst3Payload again;
    ASSERT_TRUE (readLegacyVstChain (text, again).wasOk());
    ASSERT_EQ (again.rows.size(), 2u);
    EXPECT_TRUE (again.rows[0].streamOnly) << "a Stream-only row stays Stream-only";
    EXPECT_FALSE (again.rows[1].streamOnly);
    EXPECT_TRUE (again.rows[0].bypassed);
    EXPECT_EQ (again.rows[0].state, read.rows[0].state);
    EXPECT_EQ (again.rows[0].description.name, "Fixture Gain");
    // A fresh payload has these fields at their defaults, and reading a chain must leave them so,
    // although the payload that was written had both set.
    EXPECT_FALSE (again.bypassed) << "the payload's own bypass is no part of a chain";
    EXPECT_EQ (again.headphoneNoise, 0);
    EXPECT_NE (again.rows[0].rowId, read.rows[0].rowId) << "rows get fresh ids";

    // The first row has a new id by now and the text is still equal, which shows that row ids are
    // not part of what is written.
    EXPECT_EQ (writeVstChainXml (again), text) << "the text is stable";
    // A default payload gives the same text as a fixture chain without effects, so no rows still
    // means a root element and not an empty text.
    EXPECT_EQ (writeVstChainXml (Vst3Payload {}), makeChainText());
}
} // namespace
