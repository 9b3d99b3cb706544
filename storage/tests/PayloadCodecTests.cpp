/*
 * Tests how vocal processing payloads, either built-in settings or a hosted VST3 chain, become XML
 * and return. The usual path is written, then readBack, which renders the element to text and
 * parses it strictly before decoding, so faults in any of these stages surface. Refusal tests
 * start from a valid element or chain, apply one edit to a copy and compare the exact error
 * message, which shows which check fired. Separate tests cover the Voice FX attributes and the
 * Base64 codec that the payloads build on.
 */
#include "storage/PayloadCodec.h"
#include "storage/PluginDescriptionXml.h"
#include "storage/StrictXml.h"
#include "storage/VoiceFxAttributes.h"
#include "storage/tests/PresetFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace rvl;

/** MemoryBlock's operator== hands null to memcmp for two empty blocks. */
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || a == b);
}

// Pass only valid payloads: for an invalid one the writer leaves the element null, and callers
// dereference the result. EXPECT_TRUE is used because the ASSERT macros return without a value and
// cannot compile in a function that returns one.
std::unique_ptr<juce::XmlElement> written (const VocalProcessingPayload& payload)
{
    std::unique_ptr<juce::XmlElement> element;
    const auto r = writePayloadXml (payload, element);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return element;
}

/** Writes, renders, gates and reads back, as a file would go. */
juce::Result readBack (const juce::XmlElement& element, VocalProcessingPayload& out)
{
    std::unique_ptr<juce::XmlElement> parsed;
    // A parse failure is returned unchanged, so the message a caller sees may come from the strict
    // parser or from the payload reader.
    if (auto r = parseStrictXml (element.toString(), 1 << 24, parsed); r.failed())
        return r;
    return readPayloadXml (*parsed, out);
}

TEST (VoiceFxAttributes, onlyTheExpanderWordWritesVersionOneAndReadsBack)
{
    VoiceFxParameters block;
    block.words[VoiceFxParameters::voiceNoise] = encodeVoiceNoiseWord (VoiceNoiseSettings {});
    ASSERT_TRUE (block.isValid());
    juce::XmlElement e ("BuiltIn");
    writeVoiceFxAttributes (e, block);
    EXPECT_EQ (e.getStringAttribute ("voiceFxVersion"), "1");
    EXPECT_EQ (e.getStringAttribute ("voiceColor"), "0");
    // Three attributes in all means that groups not in use leave no trace in the element.
    EXPECT_EQ (e.getNumAttributes(), 3);

    VoiceFxParameters read;
    // Clears words 5 to 26, so equality below cannot come from values that construction left
    // there. Words 0 to 4 keep their constructed values.
    for (size_t w = 5; w < 27; ++w)
        read.words[w] = 0;
    ASSERT_TRUE (readVoiceFxAttributes (e, read));
    EXPECT_EQ (read, block);

    juce::XmlElement none ("BuiltIn");
    // A block of defaults writes nothing at all, not even a version.
    writeVoiceFxAttributes (none, makeDefaultVoiceFx());
    EXPECT_EQ (none.getNumAttributes(), 0);
}

TEST (VoiceFxAttributes, refusesMalformedGroupsAndVersions)
{
    const auto block = test::makeCustomBuiltIn().fx;
    ASSERT_TRUE (block.isValid());
    juce::XmlElement good ("BuiltIn");
    writeVoiceFxAttributes (good, block);
    // The edits below depend on this starting point: 11 and 13 are wrong because the unedited
    // element says 12.
    ASSERT_EQ (good.getStringAttribute ("voiceFxVersion"), "12");
    const auto eq = good.getStringAttribute ("voiceEq");

    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> change;
        bool accepted;
    };
    const Case cases[] = {
        { "as written", [] (juce::XmlElement&) {}, true },
        { "upper-case digits", [] (juce::XmlElement& e)
          {
              e.setAttribute ("voiceColor", e.getStringAttribute ("voiceColor").toUpperCase());
          },
          true },
        { "six EQ parts", [eq] (juce::XmlElement& e)
          {
              // Drops the last part together with its dash, so seven parts become six.
              e.setAttribute ("voiceEq", eq.upToLastOccurrenceOf ("-", false, false));
          },
          false },
        { "seven EQ parts, one empty", [eq] (juce::XmlElement& e)
          {
              // Keeps the dash, so the count of seven still holds but the last part is empty.
              // Counting the parts alone would let this through.
              e.setAttribute ("voiceEq", eq.upToLastOccurrenceOf ("-", true, false));
          },
          false },
        { "0x prefix", [] (juce::XmlElement& e)
          {
              e.setAttribute ("voiceNoise", "0x1");
          },
          false },
        { "version 01", [] (juce::XmlElement& e)
          {
              e.setAttribute ("voiceFxVersion", "01");
          },
          false },
        { "version 13", [] (juce::XmlElement& e)
          {
              e.setAttribute ("voiceFxVersion", "13");
          },
          false },
        { "version disagrees with the delay group", [] (juce::XmlElement& e)
          {
              // Only the version changes, and the delay group stays in the element. The reader
              // must compare the version with the groups it finds, not just check its range.
              e.setAttribute ("voiceFxVersion", "11");
          },
          false },
        { "colour missing", [] (juce::XmlElement& e)
          {
              e.removeAttribute ("voiceColor");
          },
          false },
        { "group word zero", [] (juce::XmlElement& e)
          {
              // A group that is present must hold something, since an unused group is expressed by
              // leaving its attribute out.
              e.setAttribute ("voiceDelay", "0-0");
          },
          false },
        { "non-canonical colour", [] (juce::XmlElement& e)
          {
              e.setAttribute ("voiceColor", "1c000000000000");
          },
          false },
    };
    for (const auto& c : cases)
    {
        // Each case edits its own copy, so changes do not pile up from one case to the next.
        juce::XmlElement e (good);
        c.change (e);
        VoiceFxParameters read;
        for (size_t w = 5; w < 27; ++w)
            read.words[w] = 0;
        EXPECT_EQ (readVoiceFxAttributes (e, read), c.accepted) << c.name;
        if (c.accepted)
        {
            EXPECT_EQ (read, block) << c.name;
        }
    }
}

TEST (PayloadCodec, builtInAndHostedPayloadsRoundTripThroughText)
{
    auto chain = test::makeChain (3, 100);
    chain.bypassed = true;
    chain.headphoneNoise = 17;
    chain.rows[1].streamOnly = true;
    chain.rows[2].bypassed = true;
    // An empty class UID is allowed as long as the description still identifies the plugin. The
    // "no identity" case further down shows the limit.
    chain.rows[2].classUid = {};
    for (const auto& payload : { VocalProcessingPayload { test::makeCustomBuiltIn() }, VocalProcessingPayload {}, VocalProcessingPayload { chain } })
    {
        // Starts as a hosted chain, so reading a built-in payload has to switch the kind held and
        // not just fill in fields. The index check below confirms that.
        VocalProcessingPayload read { test::makeChain (1) };
        const auto element = written (payload);
        ASSERT_TRUE (readBack (*element, read).wasOk());
        EXPECT_TRUE (payloadsMatch (payload, read));
        EXPECT_EQ (read.index(), payload.index());
    }

    VocalProcessingPayload read;
    ASSERT_TRUE (readBack (*written (VocalProcessingPayload { chain }), read).wasOk());
    // Must stop the test on failure, because the lines below index the rows.
    ASSERT_EQ (read.vst3().rows.size(), 3u);
    EXPECT_EQ (read.vst3().rows[0].state, chain.rows[0].state);
    EXPECT_EQ (read.vst3().rows[0].classUid, "0123456789ABCDEF0123456789ABCDEF"); // stored in upper case
    EXPECT_TRUE (read.vst3().rows[1].streamOnly);
    EXPECT_EQ (read.vst3().headphoneNoise, 17);
}

TEST (PayloadCodec, stateTextHasExactBase64LengthAndPadding)
{
    struct Case
    {
        size_t bytes;
        int length;
        const char* ending;
    };
    // The length is four characters for every started group of three bytes. 4 bytes make two
    // groups, hence 8 characters, and the second group holds one byte, hence "==".
    constexpr Case cases[] = { { 0, 0, "" }, { 1, 4, "==" }, { 2, 4, "=" }, { 3, 4, "" }, { 4, 8, "==" } };
    for (const auto& c : cases)
    {
        auto chain = test::makeChain (1, c.bytes);
        const auto element = written (VocalProcessingPayload { chain });
        const auto* state = element->getChildElement (0)->getChildByName ("State");
        ASSERT_NE (state, nullptr);
        const auto text = state->getAllSubText();
        EXPECT_EQ (text.length(), c.length) << c.bytes;
        EXPECT_TRUE (text.endsWith (c.ending)) << c.bytes;
        // endsWith alone would also accept surplus padding, so this checks that there is not one
        // more '=' than expected.
        EXPECT_FALSE (text.endsWith (juce::String (c.ending) + "=")) << c.bytes;
        EXPECT_EQ (state->getStringAttribute ("bytes"), juce::String ((int)c.bytes));
        if (c.bytes == 0)
        {
            // This is the SHA-256 digest of empty input: a state without bytes still carries a
            // digest.
            EXPECT_EQ (state->getStringAttribute ("sha256"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        }
    }
}

TEST (PayloadCodec, readerRefusesEveryShapeTheWriterDoesNotProduce)
{
    const auto builtIn = written (VocalProcessingPayload { test::makeCustomBuiltIn() });
    const auto hosted = written (VocalProcessingPayload { test::makeChain (2, 10) });
    using Edit = std::function<void (juce::XmlElement&)>;
    // Returns the first row of the element being edited. The pointer belongs to that element and
    // is good only while the edit runs.
    auto plugin = [] (juce::XmlElement& e)
    {
        return e.getChildElement (0);
    };
    auto state = [plugin] (juce::XmlElement& e)
    {
        return plugin (e)->getChildByName ("State");
    };

    struct Case
    {
        const char* name;
        // Not owned: builtIn and hosted above must outlive the table.
        const juce::XmlElement* source;
        Edit edit;
        const char* expected;
    };
    const Case cases[] = {
        { "built-in extra attribute", builtIn.get(), [] (juce::XmlElement& e)
          {
              e.setAttribute ("extra", "1");
          },
          "Invalid BuiltIn payload shape" },
        { "built-in child", builtIn.get(), [] (juce::XmlElement& e)
          {
              e.createNewChildElement ("X");
          },
          "Invalid BuiltIn payload shape" },
        { "built-in bad extension", builtIn.get(), [] (juce::XmlElement& e)
          {
              e.setAttribute ("voiceFxVersion", "3");
          },
          "Invalid or unsupported Voice FX extension" },
        { "built-in bad settings word", builtIn.get(), [] (juce::XmlElement& e)
          {
              e.setAttribute ("settings", "xyz");
          },
          "Invalid built-in parameter word" },
        { "built-in bad EQ word", builtIn.get(), [] (juce::XmlElement& e)
          {
              e.setAttribute ("eq2", "");
          },
          "Invalid custom EQ word" },
        { "built-in non-canonical word", builtIn.get(), [] (juce::XmlElement& e)
          {
              // Sixteen hexadecimal digits do parse as a word, so the refusal comes from the later
              // check on the decoded values, with a different message from the empty word above.
              e.setAttribute ("eq1", "ffffffffffffffff");
          },
          "Invalid/noncanonical built-in parameters or custom bank" },
        { "hosted noise 0", hosted.get(), [] (juce::XmlElement& e)
          {
              e.setAttribute ("headphoneNoise", "0");
          },
          "Invalid VST3 payload shape" },
        { "hosted noise 31", hosted.get(), [] (juce::XmlElement& e)
          {
              e.setAttribute ("headphoneNoise", "31");
          },
          "Invalid VST3 payload shape" },
        { "hosted bypass 2", hosted.get(), [] (juce::XmlElement& e)
          {
              e.setAttribute ("bypassed", "2");
          },
          "Invalid VST3 payload shape" },
        { "row streamOnly 0", hosted.get(), [plugin] (juce::XmlElement& e)
          {
              // Even the explicit "0" is refused, so a row that is not streamOnly has to omit the
              // attribute.
              plugin (e)->setAttribute ("streamOnly", "0");
          },
          "Invalid plugin row" },
        { "row third child", hosted.get(), [plugin] (juce::XmlElement& e)
          {
              // The row already holds its PLUGIN and State children, so this one is the third.
              plugin (e)->createNewChildElement ("X");
          },
          "Invalid plugin row" },
        { "row wrong name", hosted.get(), [plugin] (juce::XmlElement& e)
          {
              plugin (e)->setTagName ("Plug");
          },
          "Invalid plugin row" },
        { "description not VST3", hosted.get(), [plugin] (juce::XmlElement& e)
          {
              plugin (e)->getChildByName ("PLUGIN")->setAttribute ("format", "VST");
          },
          "Invalid plugin description" },
        { "description extra attribute", hosted.get(), [plugin] (juce::XmlElement& e)
          {
              plugin (e)->getChildByName ("PLUGIN")->setAttribute ("x", "1");
          },
          "Invalid plugin description" },
        { "state over 1 MiB", hosted.get(), [state] (juce::XmlElement& e)
          {
              // One byte over 1048576. The text still holds only 10 bytes, so the declared size
              // alone must be enough for a refusal, before any decoding.
              state (e)->setAttribute ("bytes", "1048577");
          },
          "Invalid/oversized plugin state header" },
        { "state encoding", hosted.get(), [state] (juce::XmlElement& e)
          {
              state (e)->setAttribute ("encoding", "hex");
          },
          "Invalid/oversized plugin state header" },
        { "state nested", hosted.get(), [state] (juce::XmlElement& e)
          {
              state (e)->createNewChildElement ("X");
          },
          "Nested plugin state is invalid" },
        { "state line break", hosted.get(), [state] (juce::XmlElement& e)
          {
              auto t = state (e)->getAllSubText();
              // The old text has to go first, because addTextElement appends a further text child
              // and does not replace the existing one.
              state (e)->deleteAllChildElements();
              // Swaps one character for a line break and keeps the length at 16, so a check of the
              // length alone would not notice.
              state (e)->addTextElement (t.substring (0, 4) + "\n" + t.substring (5));
          },
          "Invalid/truncated Base64 state" },
        { "state wrong size", hosted.get(), [state] (juce::XmlElement& e)
          {
              // 10 and 11 bytes both take 16 characters, but 11 bytes end in one '=' and 10 in
              // two. The padding gives the mismatch away, not the length.
              state (e)->setAttribute ("bytes", "11");
          },
          "Invalid/truncated Base64 state" },
        { "state non-zero padding bits", hosted.get(), [state] (juce::XmlElement& e)
          {
              auto t = state (e)->getAllSubText();
              state (e)->deleteAllChildElements();
              // 'B' is 1, which sets the lowest of the four spare bits in front of "==". The text
              // keeps its proper shape, so the message is that of the integrity check.
              state (e)->addTextElement (t.substring (0, t.length() - 3) + "B==");
          },
          "Plugin state integrity check failed" },
        { "digest in upper case", hosted.get(), [state] (juce::XmlElement& e)
          {
              // The value is the same digest, so the comparison has to be exact text in lower
              // case.
              state (e)->setAttribute ("sha256", state (e)->getStringAttribute ("sha256").toUpperCase());
          },
          "Plugin state integrity check failed" },
        { "digest of other bytes", hosted.get(), [state] (juce::XmlElement& e)
          {
              state (e)->setAttribute ("sha256", juce::String::repeatedString ("0", 64));
          },
          "Plugin state integrity check failed" },
        { "duplicate row id", hosted.get(), [] (juce::XmlElement& e)
          {
              // Each row stays well formed by itself; only a comparison across rows can find this.
              e.getChildElement (1)->setAttribute ("rowId", e.getChildElement (0)->getStringAttribute ("rowId"));
          },
          "Invalid/duplicate plugin row UUID" },
        { "short class uid", hosted.get(), [plugin] (juce::XmlElement& e)
          {
              plugin (e)->setAttribute ("classUid", "ABC");
          },
          "Invalid full VST3 class UID" },
        { "other root", hosted.get(), [] (juce::XmlElement& e)
          {
              // The root's tag name selects the kind of payload, so an unknown name ends the read
              // there.
              e.setTagName ("Vst2");
          },
          "Unknown processing payload/mode" },
    };
    for (const auto& c : cases)
    {
        juce::XmlElement e (*c.source);
        c.edit (e);
        // Holds one row while the hosted source has two, so a reader that wrote into the caller's
        // payload before failing would change the kind or the row count checked below.
        VocalProcessingPayload out { test::makeChain (1) };
        EXPECT_EQ (readBack (e, out).getErrorMessage(), juce::String (c.expected)) << c.name;
        EXPECT_TRUE (out.isVst3() && out.vst3().rows.size() == 1) << c.name << ": a failed read keeps the caller's payload";
    }
}

TEST (PayloadCodec, validationLimitsOfHostedChains)
{
    struct Case
    {
        const char* name;
        std::function<void (Vst3Payload&)> edit;
        const char* expected;
    };
    const Case cases[] = {
        { "twelve rows", [] (Vst3Payload&) {}, "" },
        { "thirteen rows", [] (Vst3Payload& p)
          {
              p.rows.push_back (test::makeRow ("Extra", 4, 99));
          },
          "Maximum 12 Vocal VST3 effects" },
        { "noise 31", [] (Vst3Payload& p)
          {
              p.headphoneNoise = 31;
          },
          "Invalid headphone noise reduction" },
        { "noise -1", [] (Vst3Payload& p)
          {
              p.headphoneNoise = -1;
          },
          "Invalid headphone noise reduction" },
        { "duplicate row id", [] (Vst3Payload& p)
          {
              p.rows[3].rowId = p.rows[0].rowId;
          },
          "Invalid/duplicate plugin row UUID" },
        { "upper-case row id", [] (Vst3Payload& p)
          {
              // Row ids must be in lower case. Class UIDs differ, as the round-trip test expects
              // upper case for them.
              p.rows[3].rowId = p.rows[3].rowId.toUpperCase();
          },
          "Invalid/duplicate plugin row UUID" },
        { "class uid with a g", [] (Vst3Payload& p)
          {
              p.rows[0].classUid = juce::String::repeatedString ("g", 32);
          },
          "Invalid full VST3 class UID" },
        { "module ends in .dll", [] (Vst3Payload& p)
          {
              p.rows[0].description.fileOrIdentifier = "/usr/lib/vst/x.dll";
          },
          "Invalid VST3 description/identity" },
        { "relative module", [] (Vst3Payload& p)
          {
              p.rows[0].description.fileOrIdentifier = "lib/x.vst3";
          },
          "Invalid VST3 description/identity" },
        { "network module", [] (Vst3Payload& p)
          {
              // It starts with a slash and ends in .vst3, so those two checks would pass it. The
              // double slash has to be refused separately.
              p.rows[0].description.fileOrIdentifier = "//server/x.vst3";
          },
          "Invalid VST3 description/identity" },
        { "other format", [] (Vst3Payload& p)
          {
              p.rows[0].description.pluginFormatName = "AudioUnit";
          },
          "Invalid VST3 description/identity" },
        { "instrument", [] (Vst3Payload& p)
          {
              p.rows[0].description.isInstrument = true;
          },
          "Invalid VST3 description/identity" },
        { "65 outputs", [] (Vst3Payload& p)
          {
              p.rows[0].description.numOutputChannels = 65;
          },
          "Invalid VST3 description/identity" },
        { "no identity", [] (Vst3Payload& p)
          {
              // All three fields are cleared because any one of them could still identify the
              // plugin; the round-trip test accepts a row whose class UID is empty.
              p.rows[0].classUid = {};
              p.rows[0].description.uniqueId = 0;
              p.rows[0].description.deprecatedUid = 0;
          },
          "Invalid VST3 description/identity" },
        { "control character in the name", [] (Vst3Payload& p)
          {
              // The literal is split because a hex escape takes in every hex digit that follows:
              // written as one piece, "\x01B" would be the single character 0x1B and the B would
              // be lost.
              p.rows[0].description.name = "A\x01"
                                           "B";
          },
          "Invalid VST3 description/identity" },
        { "state of 1 MiB + 1", [] (Vst3Payload& p)
          {
              p.rows[0].state.setSize (1048577, true);
          },
          "Plugin state exceeds 1 MiB; no data truncated" },
        { "state of exactly 1 MiB", [] (Vst3Payload& p)
          {
              // The limit is inclusive: 1048576 bytes pass and one more fails. The other eleven
              // rows hold 8 bytes each, so the total stays far below 8 MiB.
              p.rows[0].state.setSize (1048576, true);
          },
          "" },
        { "twelve states of 1 MiB", [] (Vst3Payload& p)
          {
              // Each state is within its own limit, but twelve of them make 12 MiB, so only the
              // check of the total can refuse this.
              for (auto& r : p.rows)
                  r.state.setSize (1048576, true);
          },
          "Vocal processing payload exceeds 8 MiB" },
    };
    // Validation and writing have to agree. The element starts null and may be set only when the
    // writer reports success, so a caller can never pick up half a payload.
    for (const auto& c : cases)
    {
        auto chain = test::makeChain (12, 8);
        c.edit (chain);
        EXPECT_EQ (validateProcessingPayload (VocalProcessingPayload { chain }).getErrorMessage(), juce::String (c.expected)) << c.name;
        std::unique_ptr<juce::XmlElement> element;
        const auto r = writePayloadXml (VocalProcessingPayload { chain }, element);
        EXPECT_EQ (r.wasOk(), element != nullptr) << c.name << ": no element for an invalid payload";
    }
}

TEST (PayloadCodec, payloadsMatchOnlyValidEquivalentPayloads)
{
    const VocalProcessingPayload a { test::makeChain (2) };
    auto b = a;
    EXPECT_TRUE (payloadsMatch (a, b));
    b.vst3().rows[1].bypassed = true;
    EXPECT_FALSE (payloadsMatch (a, b));

    auto invalid = a;
    invalid.vst3().headphoneNoise = 99;
    // An invalid payload does not match even itself, so a false result does not prove that two
    // payloads differ.
    EXPECT_FALSE (payloadsMatch (invalid, invalid));
    EXPECT_FALSE (payloadsMatch (VocalProcessingPayload {}, a));
}

TEST (PayloadCodec, bypassIsTheEffectsSwitchOrTheChainBypass)
{
    VocalProcessingPayload builtIn;
    EXPECT_FALSE (isPayloadBypassed (builtIn));
    setPayloadBypassed (builtIn, true);
    EXPECT_TRUE (isPayloadBypassed (builtIn));
    // Bypassing must leave a payload that can still be saved.
    EXPECT_TRUE (validateProcessingPayload (builtIn).wasOk());
    setPayloadBypassed (builtIn, false);
    // Built-in bypass is kept inside the settings word, so switching it on and off again must
    // restore that word exactly and not disturb its other content.
    EXPECT_EQ (builtIn.builtIn().settings, BuiltInPayload().settings);

    VocalProcessingPayload hosted { test::makeChain (1) };
    setPayloadBypassed (hosted, true);
    // For a hosted chain the switch is the chain's own flag, not the flags of its rows.
    EXPECT_TRUE (hosted.vst3().bypassed && isPayloadBypassed (hosted));
}
} // namespace

namespace
{
TEST (PayloadCodec, base64CodecMatchesTheFrameworksEncoderAndRefusesNonCanonicalText)
{
    juce::Random random (7);
    for (size_t size = 0; size <= 64; ++size)
    {
        juce::MemoryBlock bytes (size);
        for (size_t i = 0; i < size; ++i)
            static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8)random.nextInt (256);
        const auto text = toStandardBase64 (bytes);
        // Compares with the framework's encoder first, so the decoder below is fed text known to
        // be standard and not merely text that both halves of this codec agree on.
        ASSERT_EQ (text, juce::Base64::toBase64 (bytes.getData(), bytes.getSize())) << size;
        juce::MemoryBlock decoded;
        ASSERT_TRUE (decodeCanonicalBase64 (text, size, decoded)) << size;
        EXPECT_TRUE (sameBytes (decoded, bytes)) << size;
        // Sizes divisible by three fill their last character completely and have no spare bit to
        // set.
        if (size % 3 != 0)
        {
            // The last character before the padding carries spare bits; set one.
            auto changed = text;
            // Steps back over the padding: size 1 gives 4 characters with two '=', so the index is
            // 4 - 1 - 2 = 1.
            const auto lastIndex = text.length() - 1 - (int)((3 - size % 3) % 3);
            const auto value = juce::String ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").indexOfChar (text[lastIndex]);
            // The encoder leaves spare bits at zero, so value is even here and value | 1 is a
            // different character. For the byte 'a', "YQ==" becomes "YR==", which a lenient
            // decoder would read as the same byte.
            changed = text.replaceSection (lastIndex, 1, juce::String::charToString ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[value | 1]));
            juce::MemoryBlock kept ("kept", 4);
            EXPECT_FALSE (decodeCanonicalBase64 (changed, size, kept)) << size;
            EXPECT_EQ (kept, juce::MemoryBlock ("kept", 4));
        }
    }
    juce::MemoryBlock out;
    // Four characters are the right length for 3 bytes, so only the last character, outside ASCII,
    // can cause the refusal.
    EXPECT_FALSE (hasStandardBase64Shape (juce::String::fromUTF8 ("QUJ\xC3\xA9"), 3)) << "non-ASCII";
    EXPECT_FALSE (hasStandardBase64Shape ("QUJDRA", 4)) << "missing padding";
    EXPECT_FALSE (hasStandardBase64Shape ("QUJDRA===", 4)) << "too much padding";
    // The length fits here too; the fault is a data character after the '='.
    EXPECT_FALSE (hasStandardBase64Shape ("QU=D", 3)) << "padding inside";
    EXPECT_TRUE (hasStandardBase64Shape ("QUJDRA==", 4));
}
} // namespace
