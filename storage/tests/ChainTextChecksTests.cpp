/*
 * Feeds good and damaged input to the checks for stored effect chains and compares the answers.
 * The host-state check takes a raw binary block and returns a bool. The element check needs a root
 * that the strict XML parser has already accepted, and the text check runs that parser itself
 * before looking at the chain. Fixture builders make the valid input, and each bad case departs
 * from it in one respect, so a changed answer points at one rule.
 */
#include "plugins/tests/ChainFixtures.h"
#include "storage/ChainTextChecks.h"
#include "storage/StrictXml.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

// Joins the strict parser to the element reader. A parser refusal returns early, because root is
// only dereferenced after a successful parse. A message seen by a caller may therefore come from
// either stage.
juce::Result checkElementText (const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (text, maxChainTextBytes, root); r.failed())
        return r;
    return validateVstChainElement (*root);
}

TEST (ChainTextChecks, hostStateContainerIsCheckedByteForByte)
{
    const auto valid = makeValidHostState();
    // An empty block passes, so an effect that has no saved state is not treated as damaged.
    EXPECT_TRUE (isValidVst3HostState ({}));
    EXPECT_TRUE (isValidVst3HostState (valid));
    EXPECT_TRUE (isValidVst3HostState (makeHostState ("<VST3PluginState/>")));

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
    };
    auto wrongLength = valid;
    // Bytes 0 to 3 hold the magic and bytes 4 to 7 the length. Flipping one bit changes the stated
    // length while the block keeps its real size, so the two no longer agree.
    static_cast<unsigned char*> (wrongLength.getData())[4] ^= 1;
    auto noFinalNul = valid;
    // The text ends in a NUL that is part of the block. Overwriting it leaves the size and the
    // length field as they were, so only the terminator rule can refuse this block.
    static_cast<char*> (noFinalNul.getData())[noFinalNul.getSize() - 1] = 'x';
    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    const std::vector<Case> cases = {
        { "length field disagrees with the blob", wrongLength },
        { "no final NUL", noFinalNul },
        { "other magic", wrongMagic },
        { "eight bytes only", juce::MemoryBlock ("VC2!\0\0\0\0", 8) },
        { "other root", makeHostState ("<PluginState/>") },
        { "root with an attribute", makeHostState ("<VST3PluginState a=\"1\"/>") },
        { "three children", makeHostState ("<VST3PluginState><IComponent>0.</IComponent><IEditController>0.</IEditController><IComponent>0.</IComponent></VST3PluginState>") },
        { "two component children", makeHostState ("<VST3PluginState><IComponent>0.</IComponent><IComponent>0.</IComponent></VST3PluginState>") },
        { "unknown child", makeHostState ("<VST3PluginState><Other>0.</Other></VST3PluginState>") },
        { "child content not a state block", makeHostState ("<VST3PluginState><IComponent>zz</IComponent></VST3PluginState>") },
        { "markup the XML gate refuses", makeHostState ("<!DOCTYPE x><VST3PluginState/>") },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (isValidVst3HostState (c.state)) << c.name;

    // An overlong encoding inside the text is refused although the container is intact.
    auto badUtf8 = makeHostState ("<VST3PluginState a=\"xx\"/>");
    // The offset 8 skips the magic and the length field. Both bytes are replaced in place, so the
    // size, the length field and the final NUL still match. C0 80 is a two-byte form of U+0000,
    // which UTF-8 forbids.
    auto* bytes = static_cast<unsigned char*> (badUtf8.getData());
    bytes[8 + 19] = 0xc0;
    bytes[8 + 20] = 0x80;
    EXPECT_FALSE (isValidVst3HostState (badUtf8));
}

TEST (ChainTextChecks, chainElementReaderRefusalsCarryTheHostsMessages)
{
    // The variants below are copies of this effect with one field changed, so it must stay valid
    // itself or the expected messages would shift.
    FixtureEffect plain;
    auto instrument = plain;
    instrument.description.isInstrument = true;
    auto dll = plain;
    dll.description.fileOrIdentifier = "/usr/lib/vst/Fixture.dll";
    auto relative = plain;
    relative.description.fileOrIdentifier = "vst3/Fixture.vst3";
    auto au = plain;
    au.description.pluginFormatName = "AudioUnit";
    auto shortUid = plain;
    shortUid.classUid = juce::String::repeatedString ("a", 31);
    auto lowerUid = plain;
    // Two characters repeated 16 times give the full 32 digits, which leaves letter case as the
    // only difference from the default.
    lowerUid.classUid = juce::String::repeatedString ("ab", 16);
    auto brokenHostState = plain;
    brokenHostState.state = makeHostState ("<Other/>");
    auto foreignState = plain;
    // The text is exactly 16 characters, so no NUL is included. It lacks the container's magic and
    // is accepted, while the block above has the magic but a wrong root and is refused.
    foreignState.state = juce::MemoryBlock ("not a host state", 16);

    struct Case
    {
        const char* name;
        juce::String text;
        juce::String expected;
    };
    // An empty expected text means success, since a juce::Result that is ok has an empty error
    // message. Twelve effects pass and thirteen fail, which fixes the limit at twelve. In the last
    // case "5.abc" announces five bytes, but three characters of six bits carry only 18 of the 40
    // bits needed.
    const std::vector<Case> cases = {
        { "empty chain", makeChainText(), "" },
        { "twelve effects", makeChainText (std::vector<FixtureEffect> (12, plain)), "" },
        { "thirteen effects", makeChainText (std::vector<FixtureEffect> (13, plain)), "Invalid/unsupported VST chain" },
        { "version 2", "<RavelinthorpeVstChain version=\"2\"/>", "Invalid/unsupported VST chain" },
        { "other root", "<VstChain version=\"1\"/>", "Invalid/unsupported VST chain" },
        { "instrument", makeChainText ({ instrument }), "Invalid legacy plugin reference" },
        { "dll module", makeChainText ({ dll }), "Invalid legacy plugin reference" },
        { "relative module", makeChainText ({ relative }), "Invalid legacy plugin reference" },
        { "other format", makeChainText ({ au }), "Invalid legacy plugin reference" },
        { "class uid of 31 digits", makeChainText ({ shortUid }), "Invalid legacy full class UID" },
        { "lower-case class uid", makeChainText ({ lowerUid }), "" },
        { "host state that fails the container test", makeChainText ({ brokenHostState }), "Invalid legacy VST3 host state" },
        { "state that is no host state is taken as it is", makeChainText ({ foreignState }), "" },
        { "effect without state", "<RavelinthorpeVstChain version=\"1\"><Effect bypass=\"0\">" + plain.description.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader()) + "</Effect></RavelinthorpeVstChain>", "" },
        { "broken state block", "<RavelinthorpeVstChain version=\"1\"><Effect bypass=\"0\">" + plain.description.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader()) + "<State>5.abc</State></Effect></RavelinthorpeVstChain>", "Invalid/truncated/oversized legacy state" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (checkElementText (c.text).getErrorMessage(), c.expected) << c.name;
}

TEST (ChainTextChecks, chainTextGoesThroughTheStrictGateFirst)
{
    EXPECT_EQ (validateVstChainText ({}).getErrorMessage(), "Empty or oversized XML");
    // The element after the DOCTYPE is a valid empty chain, so the refusal can only come from the
    // XML gate and not from the chain reader.
    EXPECT_EQ (validateVstChainText ("<!DOCTYPE x><RavelinthorpeVstChain version=\"1\"/>").getErrorMessage(), "Unsupported XML markup");
    EXPECT_TRUE (validateVstChainText (makeChainText()).wasOk());
}
} // namespace
