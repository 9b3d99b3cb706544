/*
 * Checks how a vocal preset becomes an XML document and comes back, and what each direction
 * refuses. Accepted presets are written to text and read back from it, directly or through a file
 * in a temporary folder; refused ones are matched against the exact error message. Both tables
 * start from a valid preset and make one edit per row. The last two tests cover the size limits,
 * the user preset folder and a file that doesn't exist.
 */
#include "storage/PayloadCodec.h"
#include "storage/VocalPresetFile.h"
#include "storage/tests/PresetFixtures.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

// EXPECT_TRUE is needed here because ASSERT_TRUE returns without a value, which a function
// returning a string can't do. After a failed write the caller still gets whatever text holds.
juce::String documentOf (const UnifiedVocalPreset& preset)
{
    juce::String text;
    const auto r = writeVocalPresetXml (preset, text);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return text;
}

// Reports each differing field in one run. The schema is not compared, and payloads go through
// payloadsMatch.
void expectSamePreset (const UnifiedVocalPreset& a, const UnifiedVocalPreset& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.description, b.description);
    EXPECT_EQ (a.tags, b.tags);
    EXPECT_EQ (a.origin, b.origin);
    EXPECT_EQ (a.revision, b.revision);
    EXPECT_TRUE (payloadsMatch (a.payload, b.payload));
}

TEST (VocalPresetFile, writtenDocumentReadsBackIntoAnEqualPreset)
{
    // The name mixes multi-byte letters with quotes, an ampersand and angle brackets, so it only
    // survives if both encoding and escaping work.
    auto builtIn = test::makeUserPreset (juce::String::fromUTF8 ("Gi\xE1\xBB\x8Dng \"\xC4\x91\xC3\xAAm\" & <ca>"), VocalProcessingPayload { test::makeCustomBuiltIn() });
    builtIn.revision = 42;
    builtIn.description = "line one\r\nline two\ttabbed";
    auto hosted = test::makeUserPreset ("Hosted", VocalProcessingPayload { test::makeChain (4, 300) });
    // 2^63 - 1 is the largest revision the writer takes; the writer table below has 2^63 refused.
    hosted.revision = 9223372036854775807ull;
    hosted.tags.clear();
    auto factory = makeFactoryPresets()[2];

    test::TempFolder temp;
    for (const auto* preset : { &builtIn, &hosted, &factory })
    {
        const auto text = documentOf (*preset);
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
        const auto file = temp.writeText (preset->id + ".rvlvp", text);
        UnifiedVocalPreset read;
        ASSERT_TRUE (readVocalPresetFile (file, read).wasOk()) << preset->name;
        expectSamePreset (read, *preset);
    }
}

// An empty expected string means success, because an ok juce::Result has an empty error message.
TEST (VocalPresetFile, readerSentencesOverATableOfDocumentEdits)
{
    const auto good = documentOf (test::makeUserPreset ("Voice"));
    struct Case
    {
        const char* name;
        juce::String text;
        const char* expected;
    };
    // Replaces every occurrence, so renaming the root changes its opening and closing tags
    // together and the document stays well formed.
    const auto withRoot = [&good] (const juce::String& from, const juce::String& to)
    {
        return good.replace (from, to);
    };
    // Parses a fresh copy on each call, so edits from different rows don't add up. setAttribute
    // overwrites an existing attribute and adds a missing one, which is how "extra" becomes the
    // ninth.
    const auto attribute = [&good] (const juce::String& name, const juce::String& value)
    {
        std::unique_ptr<juce::XmlElement> root (juce::parseXML (good));
        root->setAttribute (name, value);
        return root->toString();
    };
    // Relies on the good document having a Tags child, since the result of getChildByName is
    // dereferenced directly.
    const auto tagsEdit = [&good] (std::function<void (juce::XmlElement&)> edit)
    {
        std::unique_ptr<juce::XmlElement> root (juce::parseXML (good));
        edit (*root->getChildByName ("Tags"));
        return root->toString();
    };
    // Different faults can share a message: a wrong tag count or an attribute on Tags is reported
    // as a mode/payload mismatch. Numbers are judged by their text too: schema "01" is refused,
    // and so is a 20-digit revision whose value is just 1, while the largest valid revision has 19
    // digits.
    const Case cases[] = {
        { "as written", good, "" },
        { "schema 01", attribute ("schema", "01"), "Invalid or unsupported Vocal Preset schema" },
        { "schema 2", attribute ("schema", "2"), "Invalid or unsupported Vocal Preset schema" },
        { "ninth attribute", attribute ("extra", "x"), "Invalid or unsupported Vocal Preset schema" },
        { "third child", withRoot ("</RavelinthorpeVocalPreset>", "<Extra/></RavelinthorpeVocalPreset>"), "Invalid or unsupported Vocal Preset schema" },
        { "other root name", withRoot ("RavelinthorpeVocalPreset", "RavelinthorpeVocalPresets"), "Invalid or unsupported Vocal Preset schema" },
        { "origin Factory", attribute ("origin", "Factory"), "Invalid preset origin" },
        { "revision of 20 digits", attribute ("revision", "00000000000000000001"), "Invalid preset revision" },
        { "revision -1", attribute ("revision", "-1"), "Invalid preset revision" },
        { "revision 0", attribute ("revision", "0"), "" },
        { "mode vst3 with a built-in payload", attribute ("mode", "vst3"), "Preset mode/payload mismatch" },
        { "mode other", attribute ("mode", "hybrid"), "Preset mode/payload mismatch" },
        { "tags with an attribute", tagsEdit ([] (juce::XmlElement& t)
                                              {
                                                  t.setAttribute ("x", "1");
                                              }),
          "Preset mode/payload mismatch" },
        { "17 tags", tagsEdit ([] (juce::XmlElement& t)
                               {
                                   // Fifteen tags on top of the fixture's own two make 17, one
                                   // above the limit.
                                   for (int i = 0; i < 15; ++i)
                                       t.createNewChildElement ("Tag")->setAttribute ("value", "t" + juce::String (i));
                               }),
          "Preset mode/payload mismatch" },
        { "empty tag value", tagsEdit ([] (juce::XmlElement& t)
                                       {
                                           t.getChildElement (0)->setAttribute ("value", "");
                                       }),
          "Invalid preset tag" },
        { "tag with a child", tagsEdit ([] (juce::XmlElement& t)
                                        {
                                            t.getChildElement (0)->createNewChildElement ("X");
                                        }),
          "Invalid preset tags" },
        { "tag of another name", tagsEdit ([] (juce::XmlElement& t)
                                           {
                                               t.getChildElement (0)->setTagName ("Label");
                                           }),
          "Invalid preset tags" },
        { "upper-case id", attribute ("id", juce::String ("ABCDEF01-2345-4789-abcd-ef0123456789")), "Invalid preset identity/metadata/schema" },
        { "nil id", attribute ("id", "00000000-0000-0000-0000-000000000000"), "Invalid preset identity/metadata/schema" },
        { "blank name", attribute ("name", "   "), "Invalid preset identity/metadata/schema" },
        { "payload error passes through", withRoot ("settings=\"", "settings=\"x"), "Invalid built-in parameter word" },
        { "comment", withRoot ("<Tags>", "<!-- x --><Tags>"), "Unsupported XML markup" },
    };
    for (const auto& c : cases)
    {
        // Starts from a filled preset, so a reader that cleared or partly overwrote its output
        // before failing would be caught.
        auto preset = test::makeUserPreset ("kept");
        const auto keptId = preset.id;
        EXPECT_EQ (readVocalPresetXml (c.text, preset).getErrorMessage(), juce::String (c.expected)) << c.name;
        if (juce::String (c.expected).isNotEmpty())
        {
            EXPECT_EQ (preset.name, "kept") << c.name;
            EXPECT_EQ (preset.id, keptId) << c.name;
        }
    }
}

// Edits are made in memory, so bad values reach the writer's own checks. Each accepted row must
// also be readable again, which keeps the limits of writer and reader in step.
TEST (VocalPresetFile, writerChecksNamesTagsAndIdentity)
{
    struct Case
    {
        const char* name;
        std::function<void (UnifiedVocalPreset&)> edit;
        const char* expected;
    };
    const Case cases[] = {
        { "name of 128 characters", [] (UnifiedVocalPreset& p)
          {
              // This letter takes two bytes in UTF-8, so the name is 256 bytes long; its
              // acceptance shows that the limit of 128 counts characters.
              p.name = juce::String::repeatedString (juce::String::fromUTF8 ("\xC3\xA9"), 128);
          },
          "" },
        { "name of 129 characters", [] (UnifiedVocalPreset& p)
          {
              p.name = juce::String::repeatedString ("n", 129);
          },
          "Invalid preset identity/metadata/schema" },
        { "name of spaces", [] (UnifiedVocalPreset& p)
          {
              p.name = "    ";
          },
          "Invalid preset identity/metadata/schema" },
        { "description of 2049", [] (UnifiedVocalPreset& p)
          {
              p.description = juce::String::repeatedString ("d", 2049);
          },
          "Invalid preset identity/metadata/schema" },
        { "17 tags", [] (UnifiedVocalPreset& p)
          {
              for (int i = 0; i < 15; ++i)
                  p.tags.add ("t" + juce::String (i));
          },
          "Invalid preset identity/metadata/schema" },
        { "16 tags", [] (UnifiedVocalPreset& p)
          {
              // With the fixture's two tags this makes exactly 16, the largest accepted count.
              for (int i = 0; i < 14; ++i)
                  p.tags.add ("t" + juce::String (i));
          },
          "" },
        { "tag of 65", [] (UnifiedVocalPreset& p)
          {
              p.tags.add (juce::String::repeatedString ("t", 65));
          },
          "Invalid preset tag" },
        { "empty tag", [] (UnifiedVocalPreset& p)
          {
              p.tags.add ("");
          },
          "Invalid preset tag" },
        { "upper-case id", [] (UnifiedVocalPreset& p)
          {
              p.id = p.id.toUpperCase();
          },
          "Invalid preset identity/metadata/schema" },
        { "revision with the top bit", [] (UnifiedVocalPreset& p)
          {
              // 2^63 is one above the largest accepted revision and sets bit 63, the sign bit of a
              // signed 64-bit number.
              p.revision = 9223372036854775808ull;
          },
          "Invalid preset identity/metadata/schema" },
        { "schema 2", [] (UnifiedVocalPreset& p)
          {
              p.schema = 2;
          },
          "Invalid preset identity/metadata/schema" },
        // The framework would write these as references the reader refuses: the preset
        // would be saved and never load again.
        { "control character in the name", [] (UnifiedVocalPreset& p)
          {
              p.name = "Voice\x07";
          },
          "Invalid preset identity/metadata/schema" },
        { "U+FFFF in the description", [] (UnifiedVocalPreset& p)
          {
              p.description = juce::String::charToString ((juce::juce_wchar)0xffff);
          },
          "Invalid preset identity/metadata/schema" },
        { "control character in a tag", [] (UnifiedVocalPreset& p)
          {
              p.tags.add ("a\x1b");
          },
          "Invalid preset tag" },
    };
    for (const auto& c : cases)
    {
        auto preset = test::makeUserPreset ("Voice");
        c.edit (preset);
        // Filled beforehand to show that a refused preset leaves the caller's text as it was.
        juce::String text = "kept";
        EXPECT_EQ (writeVocalPresetXml (preset, text).getErrorMessage(), juce::String (c.expected)) << c.name;
        if (juce::String (c.expected).isEmpty())
        {
            UnifiedVocalPreset read;
            EXPECT_TRUE (readVocalPresetXml (text, read).wasOk()) << c.name;
        }
        else
        {
            EXPECT_EQ (text, "kept") << c.name;
        }
    }
}

// The payload and the whole document are limited separately. Reaching the second limit takes a
// payload so close to the first that the metadata decides the result.
TEST (VocalPresetFile, sizeLimitsOfPayloadAndDocument)
{
    auto preset = test::makeUserPreset ("Big", VocalProcessingPayload { test::makeChain (12, 1048576) });
    juce::String text;
    EXPECT_EQ (writeVocalPresetXml (preset, text).getErrorMessage(), "Vocal processing payload exceeds 8 MiB");
    EXPECT_TRUE (text.isEmpty());

    // A payload just inside its limit, with metadata that pushes the document over.
    auto chain = test::makeChain (6, 1048576);
    // The last state is emptied so that base measures everything except that state, and the space
    // left for it can be computed.
    chain.rows.back().state.setSize (0);
    std::unique_ptr<juce::XmlElement> element;
    ASSERT_TRUE (writePayloadXml (VocalProcessingPayload { chain }, element).wasOk());
    const auto base = (std::int64_t)element->toString().getNumBytesAsUTF8();
    const auto room = (std::int64_t)maxPayloadDocumentBytes - base - 2000;
    ASSERT_GT (room, 0);
    // State bytes are written as text at four characters for every three bytes, so the room is
    // scaled down: 4000 free characters hold a state of 3000 bytes.
    chain.rows.back().state = test::makeRow ("Filler", (size_t)(room / 4 * 3)).state;
    ASSERT_TRUE (writePayloadXml (VocalProcessingPayload { chain }, element).wasOk());
    // Guards the setup. With less than 4000 bytes left, the description below, 2048 references of
    // 6 bytes or 12288 bytes, is sure to push the document over.
    ASSERT_GT (element->toString().getNumBytesAsUTF8(), maxPayloadDocumentBytes - 4000);

    preset.payload = VocalProcessingPayload { chain };
    preset.description = juce::String::repeatedString (juce::String::fromUTF8 ("\xC3\xA9"), 2048); // 6 bytes each as a reference
    EXPECT_EQ (writeVocalPresetXml (preset, text).getErrorMessage(), "Vocal Preset exceeds 8 MiB; nothing saved");
    // The same payload without the description fits, so the metadata alone caused the refusal.
    preset.description = {};
    ASSERT_TRUE (writeVocalPresetXml (preset, text).wasOk());
    UnifiedVocalPreset read;
    EXPECT_TRUE (readVocalPresetXml (text, read).wasOk());
}

TEST (VocalPresetFile, userPresetFolderLiesInTheDataRoot)
{
    const auto locations = makeUserDataLocations (juce::File ("/opt/rvl"), juce::File ("/home/u/.local/share"), juce::File ("/home/u/Documents"));
    EXPECT_EQ (getUserPresetFolder (locations), juce::File ("/home/u/.local/share/Ravelinthorpe/VocalPresets/User"));

    test::TempFolder temp;
    UnifiedVocalPreset kept;
    // Default presets get a fresh id each, so an unchanged id shows that the failed read didn't
    // replace the object.
    const auto keptId = kept.id;
    EXPECT_EQ (readVocalPresetFile (temp.child ("absent.rvlvp"), kept).getErrorMessage(), "Missing, empty or oversized state file");
    EXPECT_EQ (kept.id, keptId);
}
} // namespace
