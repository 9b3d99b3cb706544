/*
 * Feeds hand-written and generated XML texts to parseStrictXml and checks the exact error message,
 * the element handed back and, for texts near the largest size, the time taken. Small inputs sit
 * in tables of Case, while the three text builders produce inputs that land on a limit or one past
 * it. The last test goes the other way: it writes an element with JUCE, reads it back through the
 * gate and holds isWritableXmlText to the same verdict. The tests share no state.
 */
#include "storage/StrictXml.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace rvl;

// Builds a chain of depth elements, each inside the one before: depth - 1 numbered ones around a
// final one called last. nested (3, false) opens e0, e1 and last, then closes last, e1 and e0.
juce::String nested (int depth, bool emptyInnermost)
{
    juce::String open, close;
    for (int i = 0; i < depth - 1; ++i)
    {
        open << "<e" << i << ">";
        // The new closing tag goes in front of the earlier ones, so that inner elements close
        // first; appending it would give mismatched tags from depth 3 on.
        close = "</e" + juce::String (i) + ">" + close;
    }
    return open + (emptyInnermost ? "<last/>" : "<last></last>") + close;
}

struct Case
{
    const char* name;
    juce::String text;
    const char* expected; // empty for accepted
};

// Neighbouring rows mark both sides of a rule. 24 levels pass and 25 fail, even when the 25th is
// an empty-element tag that never stays open. For numeric references the number of digits is
// limited apart from the value: 65 written with 12 decimal digits passes, with 13 it is refused.
TEST (StrictXml, gateSentencesOverATableOfSmallInputs)
{
    const Case cases[] = {
        { "plain root", "<a/>", "" },
        { "declaration and attributes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a b='1' c=\"2\"></a>", "" },
        { "bom, whitespace, declaration", juce::String::fromUTF8 ("\xEF\xBB\xBF  \n<?xml version=\"1.0\"?><a/>"), "" },
        { "empty text", "", "Empty or oversized XML" },
        { "whitespace only", " \r\n\t", "Truncated XML" },
        { "declaration alone", "<?xml version=\"1.0\"?>", "Truncated XML" },
        { "declaration not closed", "<?xml version=\"1.0\"", "Truncated XML declaration" },
        { "less-than inside declaration", "<?xml version=<\"1.0\"?><a/>", "Invalid XML declaration" },
        { "xml-stylesheet instruction first", "<?xml-stylesheet href=\"a\"?><a/>", "Unsupported XML markup" },
        { "declaration without whitespace", "<?xml?><a/>", "Unsupported XML markup" },
        { "processing instruction after root opened", "<a><?pi x?></a>", "Unsupported XML markup" },
        { "comment", "<a><!-- c --></a>", "Unsupported XML markup" },
        { "comment before root", "<!-- c --><a/>", "Unsupported XML markup" },
        { "CDATA", "<a><![CDATA[x]]></a>", "Unsupported XML markup" },
        { "doctype", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "Unsupported XML markup" },
        { "second declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", "Unsupported XML markup" },
        { "root not closed", "<a><b/>", "Truncated XML" },
        { "two roots", "<a/><b/>", "Multiple XML roots" },
        { "text after root", "<a/>x", "Unexpected text outside XML root" },
        { "text before root", "x<a/>", "Unexpected text outside XML root" },
        { "whitespace after root", "<a/>\r\n  ", "" },
        { "24 nested elements", nested (24, false), "" },
        { "25 nested elements", nested (25, false), "Excessive XML nesting" },
        { "25th is an empty-element tag", nested (25, true), "Excessive XML nesting" },
        { "no tag name", "< a/>", "Missing XML tag name" },
        { "lone less-than at end", "<a><", "Missing XML tag name" },
        { "closing tag without open element", "</a>", "Invalid XML closing tag" },
        { "closing tag with attribute", "<a></a b>", "Invalid XML closing tag" },
        { "mismatched closing tag", "<a><b></c></a>", "Mismatched XML tags" },
        { "closing tag prefix of name", "<ab></a>", "Mismatched XML tags" },
        { "whitespace before closing greater-than", "<a><b></b  ></a >", "" },
        { "attributes back to back", "<a b='1'c='2'/>", "Invalid XML attribute" },
        { "attribute without equals", "<a b/>", "Invalid XML attribute" },
        { "attribute starting with a quote", "<a 'b'='1'/>", "Invalid XML attribute" },
        { "tag cut short after name", "<a", "Invalid XML attribute" },
        { "unquoted value", "<a b=1/>", "Unquoted XML attribute" },
        { "value cut short", "<a b='1", "Truncated XML attribute" },
        { "less-than in value", "<a b='<'/>", "Invalid XML attribute value" },
        { "undefined entity in value", "<a b='&nbsp;'/>", "Invalid XML attribute value" },
        { "bare ampersand in value", "<a b='x & y'/>", "Invalid XML attribute value" },
        { "references in value", "<a b='&amp;&quot;&apos;&lt;&gt;&#65;&#x41;'/>", "" },
        { "mixed quotes in value", "<a b='\"' c=\"'\"/>", "" },
        { "greater-than in text", "<a>></a>", "" },
        { "decimal reference to tab", "<a>&#9;</a>", "" },
        { "hex reference lower-case x", "<a>&#x41;</a>", "" },
        { "hex digits of either case", "<a>&#x1F600;&#x1f600;</a>", "" },
        { "named amp", "<a>&amp;</a>", "" },
        { "hex reference upper-case X", "<a>&#X41;</a>", "Invalid XML entity" },
        { "reference to 0", "<a>&#0;</a>", "Invalid XML entity" },
        { "reference to 1", "<a>&#x1;</a>", "Invalid XML entity" },
        { "reference to D800", "<a>&#xD800;</a>", "Invalid XML entity" },
        { "reference to FFFE", "<a>&#xFFFE;</a>", "Invalid XML entity" },
        { "reference above 10FFFF", "<a>&#x110000;</a>", "Invalid XML entity" },
        { "decimal of 13 digits", "<a>&#0000000000065;</a>", "Invalid XML entity" },
        { "decimal of 12 digits", "<a>&#000000000065;</a>", "" },
        { "hex of 9 digits", "<a>&#x000000041;</a>", "Invalid XML entity" },
        { "nbsp", "<a>&nbsp;</a>", "Invalid XML entity" },
        { "number sign without digits", "<a>&#;</a>", "Invalid XML entity" },
        { "named reference in other case", "<a>&AMP;</a>", "Invalid XML entity" },
        { "reference without semicolon", "<a>&amp</a>", "Invalid XML entity" },
        { "name with the four punctuation characters", "<a-b.c:d_e f-g.h:i_j='1'/>", "" },
        { "entity after a run of text", "<a>plain text&nbsp;</a>", "Invalid XML entity" },
        { "entity after non-ASCII text", juce::String::fromUTF8 ("<a>ab\xC3\xA9\xE2\x82\xAC&bad;</a>"), "Invalid XML entity" },
        { "text runs around references and children", juce::String::fromUTF8 ("<a>ab&amp;\xC3\xA9-c<b/>d&#x41;e</a>"), "" },
        { "text run after the root closes", "<a>xyz</a>text", "Unexpected text outside XML root" },
        { "text run to the end", "<a>abc def", "Truncated XML" },
        { "closing tag inside a text run", "<a>abc</b>", "Mismatched XML tags" },
    };

    for (const auto& c : cases)
    {
        // The element starts out filled, so a failing parse that cleared or replaced it would show
        // below.
        auto element = std::make_unique<juce::XmlElement> ("previous");
        // 1 << 20 is 1048576 bytes, far more than any row holds, so the size check can only answer
        // for the empty text.
        const auto result = parseStrictXml (c.text, 1 << 20, element);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.expected)) << c.name;
        if (result.failed())
        {
            // ASSERT leaves the whole test here because the next line dereferences the pointer;
            // the remaining rows are then not run.
            ASSERT_NE (element, nullptr) << c.name;
            EXPECT_EQ (element->getTagName(), "previous") << c.name << ": a failure must keep the caller's element";
        }
    }
}

TEST (StrictXml, limitCountsUtf8Bytes)
{
    const auto text = juce::String::fromUTF8 ("<a>\xC3\xA9</a>"); // 8 characters, 9 bytes
    std::unique_ptr<juce::XmlElement> element;
    EXPECT_EQ (parseStrictXml (text, 8, element).getErrorMessage(), "Empty or oversized XML");
    // The limit is inclusive and counts bytes: the two-byte letter makes 9 pass where 8 did not.
    EXPECT_TRUE (parseStrictXml (text, 9, element).wasOk());
}

juce::String attributeList (int count, const juce::String& prefix)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << " " << prefix << i << "=''";
    return text;
}

// Builds a root holding the given number of elements, with no attribute name used twice: (2, 2)
// uses n0_0, n0_1, n1_0 and n1_1. The underscore keeps the two numbers apart; without it element 1
// with index 11 and element 11 with index 1 would both give n111.
juce::String elementsWithDistinctAttributes (int elements, int perElement)
{
    juce::String text ("<r>");
    for (int e = 0; e < elements; ++e)
        text << "<e" << attributeList (perElement, "n" + juce::String (e) + "_") << "/>";
    return text + "</r>";
}

// Two separate limits are probed: 256 attributes on one element and 1024 distinct names in a
// document. 4 elements of 256 names reach both exactly. One more element with the single attribute
// last makes 1025 names, so only the document limit can refuse it. 100 elements with the same 200
// names carry 20000 attributes but only 200 names, and pass.
TEST (StrictXml, duplicateAttributesAndTooManyAttributesAreRefused)
{
    const Case cases[] = {
        { "duplicate", "<a b='1' c='2' b='3'/>", "Duplicate XML attribute" },
        { "duplicate with other quotes", "<a><c b=\"1\" b='1'></c></a>", "Duplicate XML attribute" },
        { "one name in several elements", "<a b='1'><c b='2'/><c b='3'/></a>", "" },
        { "names differing in case", "<a b='1' B='2'/>", "" },
        { "256 attributes on one element", "<a" + attributeList (256, "x") + "/>", "" },
        { "257 attributes on one element", "<a" + attributeList (257, "x") + "/>", "Excessive XML attributes" },
        { "1024 distinct names in a document", elementsWithDistinctAttributes (4, 256), "" },
        { "1025 distinct names in a document", elementsWithDistinctAttributes (4, 256).replace ("</r>", "<e last=''/></r>"), "Excessive XML attributes" },
        { "many elements of known names", "<r>" + juce::String::repeatedString ("<e" + attributeList (200, "x") + "/>", 100) + "</r>", "" },
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<juce::XmlElement> element;
        EXPECT_EQ (parseStrictXml (c.text, 1 << 24, element).getErrorMessage(), juce::String (c.expected)) << c.name;
    }
}

// Both texts are filled almost to the size limit and must be refused for their attributes, not
// their size. The first goes past 256 attributes on one element, the second past 1024 names spread
// over elements with one attribute each. A count made only after the framework's parser had run
// would come too late.
TEST (StrictXml, aFileOfManyAttributeNamesAtTheLargestLimitIsRefusedQuickly)
{
    // The framework's parser interns every attribute name; distinct names cost it quadratic time.
    constexpr int projectLimit = 20971520;
    struct Shape
    {
        const char* name;
        juce::String text;
    };
    auto fill = [] (const juce::String& head, const std::function<juce::String (int)>& unit, const juce::String& tail)
    {
        juce::MemoryOutputStream text;
        text << head;
        // The 64 spare bytes cover the last unit and the tail. i stays within seven digits, so a
        // unit is at most 16 bytes and a tail at most 4, and the finished text stays below the
        // limit.
        for (int i = 0; text.getDataSize() + 64 < (size_t)projectLimit; ++i)
            text << unit (i);
        text << tail;
        return text.toUTF8();
    };
    const Shape shapes[] = {
        { "one element", fill (
                             "<a", [] (int i)
                             {
                                 return " n" + juce::String (i) + "=''";
                             },
                             "/>") },
        { "one distinct name per element", fill (
                                               "<r>", [] (int i)
                                               {
                                                   return "<e n" + juce::String (i) + "=''/>";
                                               },
                                               "</r>") },
    };
    for (const auto& shape : shapes)
    {
        // A text over the limit is refused as oversized, which would say nothing about the
        // attribute check.
        ASSERT_LE (shape.text.getNumBytesAsUTF8(), (size_t)projectLimit) << shape.name;
        std::unique_ptr<juce::XmlElement> element;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = parseStrictXml (shape.text, projectLimit, element);
        const auto ms = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_EQ (result.getErrorMessage(), "Excessive XML attributes") << shape.name;
        EXPECT_LT (ms, 1000.0) << shape.name;
    }
}

TEST (StrictXml, byteOrderMarkAndDeclarationGiveTheSameElement)
{
    std::unique_ptr<juce::XmlElement> plain, decorated;
    ASSERT_TRUE (parseStrictXml ("<root a=\"1\"><child b=\"&amp;\"/></root>", 1000, plain).wasOk());
    ASSERT_TRUE (parseStrictXml (juce::String::fromUTF8 ("\xEF\xBB\xBF \r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root a=\"1\"><child b=\"&amp;\"/></root>"), 1000, decorated).wasOk());
    EXPECT_TRUE (plain->isEquivalentTo (decorated.get(), false));
    EXPECT_EQ (decorated->getChildByName ("child")->getStringAttribute ("b"), "&");
}

TEST (StrictXml, deepestAllowedNestingParsesWholly)
{
    std::unique_ptr<juce::XmlElement> element;
    ASSERT_TRUE (parseStrictXml (nested (24, true), 10000, element).wasOk());
    // Counting starts at 1 for the root and adds 1 for each step to a first child, so the 23 steps
    // down a chain of 24 levels give 24.
    int depth = 1;
    for (auto* e = element.get(); e->getFirstChildElement() != nullptr; e = e->getFirstChildElement())
        ++depth;
    EXPECT_EQ (depth, 24);
}
} // namespace

namespace
{
// The two verdicts must agree in both directions for each character: a yes for a value that cannot
// be read back would lose data, and a no for a readable one would refuse it needlessly.
TEST (StrictXml, writableTextIsExactlyWhatTheFrameworkWritesAndTheGateReadsBack)
{
    // The framework writes non-ASCII and control characters as numeric references; the gate
    // refuses some of those, so a name holding one would be saved and never read again.
    std::vector<juce::juce_wchar> characters;
    // Starts at 1 because a juce::String ends at the first null character.
    for (juce::juce_wchar c = 1; c <= 0x20; ++c)
        characters.push_back (c);
    // Many of these are edges of ranges: 0xd7ff and 0xe000 lie on either side of the surrogates,
    // 0xfffe and 0xffff are noncharacters next to the valid 0xfffd, and 0x10ffff is the last code
    // point.
    for (juce::juce_wchar c : { 0x7f, 0x80, 0xa0, 0xe9, 0xd7ff, 0xe000, 0xfffd, 0xfffe, 0xffff, 0x10000, 0x1f600, 0x10ffff })
        characters.push_back (c);

    for (const auto c : characters)
    {
        const auto value = juce::String ("a") + juce::String::charToString (c) + "b";
        juce::XmlElement written ("Preset");
        // The value goes in both as an attribute and as text, so a reference refused in either
        // place makes the read fail.
        written.setAttribute ("name", value);
        written.addTextElement (value);

        std::unique_ptr<juce::XmlElement> read;
        const bool readsBack = parseStrictXml (written.toString(), 1 << 20, read).wasOk();
        EXPECT_EQ (readsBack, isWritableXmlText (value)) << "U+" << juce::String::toHexString ((int)c);
        if (readsBack)
        {
            EXPECT_EQ (read->getStringAttribute ("name"), value) << "U+" << juce::String::toHexString ((int)c);
        }
    }
}
} // namespace
