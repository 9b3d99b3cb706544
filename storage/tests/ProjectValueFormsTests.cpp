#include "storage/ProjectValueForms.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using namespace rvl;

TEST (ProjectValueForms, numberTextAcceptsOnlyWholeFiniteDecimalText)
{
    struct Case
    {
        const char* text;
        bool asReal;
        bool asInteger;
    };
    // The integer column judges the writing and not the value: "1E3" equals 1000 yet is no
    // integer. The last case has 33 digits and would fit a double easily, so its refusal as a real
    // has nothing to do with range.
    const Case cases[] = {
        { "0", true, true },
        { "-0", true, true },
        { "+5", true, true },
        { "1E3", true, false },
        { "2.5", true, false },
        { "-12.25e-1", true, false },
        { "1e999", false, false },
        { "1-2", false, false },
        { " 1", false, false },
        { "", false, false },
        { "+-1", false, false },
        { "0x10", false, false },
        { "inf", false, false },
        { "1.", true, false },
        { "123456789012345678901234567890123", false, false },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement e ("Level");
        e.setAttribute ("v", c.text);
        EXPECT_EQ (isNumberAttribute (e, "v", false), c.asReal) << c.text;
        EXPECT_EQ (isNumberAttribute (e, "v", true), c.asInteger) << c.text;
    }

    // An absent attribute is no number, the same answer as for an empty one.
    juce::XmlElement missing ("Level");
    EXPECT_FALSE (isNumberAttribute (missing, "v", false));
}

TEST (ProjectValueForms, flagsAndWordsHaveOneWrittenForm)
{
    juce::XmlElement e ("Voice");
    // Only the exact texts "0" and "1" count as flags; "01" is refused although it has the value
    // 1.
    for (auto [text, ok] : { std::pair { "0", true }, { "1", true }, { "true", false }, { "01", false }, { "", false } })
    {
        e.setAttribute ("f", text);
        EXPECT_EQ (isFlagAttribute (e, "f"), ok) << text;
    }

    // Words are written in lower-case hex without leading zeros or prefix, and zero still gets one
    // digit: 0x00ABCDEF12 becomes "abcdef12".
    setWordAttribute (e, "w", 0);
    EXPECT_EQ (e.getStringAttribute ("w"), "0");
    setWordAttribute (e, "w", 0x00ABCDEF12ull);
    EXPECT_EQ (e.getStringAttribute ("w"), "abcdef12");

    // Starts at a value that no case below expects, so a reader that returned true without storing
    // anything would be caught.
    std::uint64_t value = 7;
    // Reading is wider than writing here: upper-case digits are taken although the writer produces
    // lower case.
    e.setAttribute ("w", "ABCDEF12");
    EXPECT_TRUE (readWordAttribute (e, "w", value));
    EXPECT_EQ (value, 0xabcdef12ull);
    e.setAttribute ("w", "0x1");
    EXPECT_FALSE (readWordAttribute (e, "w", value));
    // Seventeen hex digits are one more than 64 bits can hold.
    e.setAttribute ("w", "11112222333344445");
    EXPECT_FALSE (readWordAttribute (e, "w", value));
    // Both refused reads must have left the last good value in place.
    EXPECT_EQ (value, 0xabcdef12ull);
}
TEST (ProjectValueForms, documentTextIsTheFrameworksOwnText)
{
    // Long attribute lists wrap by the written length, so every byte counts.
    const auto wrapped = [] (int numAttributes, const juce::String& value)
    {
        auto e = std::make_unique<juce::XmlElement> ("Row");
        // The index is added to the value too, so the attributes grow by one character from a9 to
        // a10 and lines do not all fill up at the same rate.
        for (int i = 0; i < numAttributes; ++i)
            e->setAttribute ("a" + juce::String (i), value + juce::String (i));
        return e;
    };

    std::vector<std::unique_ptr<juce::XmlElement>> elements;
    elements.push_back (std::make_unique<juce::XmlElement> ("Empty"));
    elements.push_back (wrapped (12, "x"));
    elements.push_back (wrapped (9, juce::String::fromUTF8 ("caf\xc3\xa9 & <\"q\"> \xe2\x82\xac")));
    elements.push_back (wrapped (7, "line\r\nbreak\ttab"));

    auto nested = std::make_unique<juce::XmlElement> ("Outer");
    nested->setAttribute ("version", 1);
    auto* inner = nested->createNewChildElement ("Inner");
    inner->addTextElement (juce::String::fromUTF8 ("text & more <\xc3\xa9>\r\n"));
    inner->createNewChildElement ("Deep")->setAttribute ("k", "v");
    // Five characters repeated 5000 times give one text node of 25,000 characters.
    nested->createNewChildElement ("State")->addTextElement (juce::String::repeatedString ("Ab+.9", 5000));
    // addChildElement takes ownership of a raw pointer, hence the release.
    nested->addChildElement (wrapped (20, "long value").release());
    elements.push_back (std::move (nested));

    for (const auto& e : elements)
        EXPECT_EQ (toDocumentText (*e).toStdString(), e->toString().toStdString()) << e->getTagName();
}
} // namespace
