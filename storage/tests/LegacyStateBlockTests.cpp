/*
 * Checks readLegacyStateBlock against the text that juce::MemoryBlock::toBase64Encoding writes: a
 * decimal byte count, a full stop, then characters of six bits. stateElement wraps a text in an
 * XML element, and the tests pass that in with a size limit and look at the result and the output
 * block. Accepted text must replace the block's content, while refused text must give one fixed
 * message.
 */
#include "storage/LegacyStateBlock.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

std::unique_ptr<juce::XmlElement> stateElement (const juce::String& text)
{
    auto element = std::make_unique<juce::XmlElement> ("State");
    // An empty text leaves the element without children, a case the last test expects the reader
    // to refuse.
    if (text.isNotEmpty())
        element->addTextElement (text);
    return element;
}

TEST (LegacyStateBlock, roundTripsBlocksOfEverySizeModuloSix)
{
    juce::Random random (42);
    // The spare bits of the last character repeat every three sizes: 1 byte leaves 4 of 12 bits
    // unused, 2 bytes leave 2 of 18, and 3 bytes leave none.
    for (int size = 0; size <= 40; ++size)
    {
        juce::MemoryBlock original ((size_t)size);
        for (int i = 0; i < size; ++i)
            static_cast<juce::uint8*> (original.getData())[i] = (juce::uint8)random.nextInt (256);

        juce::MemoryBlock decoded;
        const auto result = readLegacyStateBlock (*stateElement (original.toBase64Encoding()), 1 << 20, decoded);
        ASSERT_TRUE (result.wasOk()) << size << ": " << result.getErrorMessage();
        EXPECT_EQ (decoded, original) << size;
    }
}

TEST (LegacyStateBlock, refusesEveryTextThatTheFrameworkWouldNotHaveWritten)
{
    juce::MemoryBlock three ("abc", 3);
    const auto good = three.toBase64Encoding(); // "3." plus four characters
    ASSERT_EQ (good.length(), 6);

    auto lastBitsSet = good.dropLastCharacters (1) + "+"; // 24 bits fill four characters exactly
    juce::MemoryBlock one ("a", 1);
    const auto oneText = one.toBase64Encoding(); // 8 bits: the second character holds 2 bits
    // This alphabet begins with '.' as 0 and 'A' as 1, so 'E' is 5, binary 101. Its third bit lies
    // above the two bits that belong to the byte.
    const auto spareBitSet = oneText.substring (0, 3) + "E"; // value 5 sets a bit beyond the block

    struct Case
    {
        const char* name;
        juce::String text;
    };
    const Case cases[] = {
        { "no full stop", "3abcd" },
        { "empty size", ".abcd" },
        { "leading zero", "03." + good.fromFirstOccurrenceOf (".", false, false) },
        { "sign", "+3." + good.fromFirstOccurrenceOf (".", false, false) },
        { "too few characters", good.dropLastCharacters (1) },
        { "too many characters", good + "A" },
        { "character outside the alphabet", good.dropLastCharacters (1) + "/" },
        { "bits beyond the block", spareBitSet },
        { "size above the limit", "2000." + juce::String::repeatedString ("A", (2000 * 8 + 5) / 6) },
        { "size beyond 64 bits", "99999999999999999999.A" },
    };
    for (const auto& c : cases)
    {
        // Starts with known bytes, so a reader that cleared or partly filled its output before
        // refusing would fail here.
        juce::MemoryBlock block ("kept", 4);
        EXPECT_EQ (readLegacyStateBlock (*stateElement (c.text), 1024, block).getErrorMessage(), "Invalid/truncated/oversized legacy state") << c.name;
        EXPECT_EQ (block, juce::MemoryBlock ("kept", 4)) << c.name;
    }

    // Four characters of 24 bits: every value of the last one is allowed.
    juce::MemoryBlock block;
    EXPECT_TRUE (readLegacyStateBlock (*stateElement (lastBitsSet), 1024, block).wasOk());
}

TEST (LegacyStateBlock, emptyBlockAndChildElements)
{
    juce::MemoryBlock block ("kept", 4);
    ASSERT_TRUE (readLegacyStateBlock (*stateElement ("0."), 1024, block).wasOk());
    EXPECT_EQ (block.getSize(), 0u);

    // The text alone would be accepted, as shown above, so the child element is what causes the
    // refusal.
    auto nestedState = stateElement ("0.");
    nestedState->createNewChildElement ("Inner");
    juce::MemoryBlock kept ("kept", 4);
    EXPECT_EQ (readLegacyStateBlock (*nestedState, 1024, kept).getErrorMessage(), "Invalid/truncated/oversized legacy state");
    EXPECT_EQ (readLegacyStateBlock (*stateElement (""), 1024, kept).getErrorMessage(), "Invalid/truncated/oversized legacy state");
}
} // namespace
