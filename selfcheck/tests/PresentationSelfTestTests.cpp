/*
 * Checks the exact text of the key that cutTextKey builds from a label, the width it needs and the
 * width it has.
 */
#include "selfcheck/PresentationSelfTest.h"

#include <gtest/gtest.h>

namespace rvl
{
TEST (PresentationSelfTest, aCutTextKeyWritesBothWidthsWithSixSignificantDigitsAndNoTrailingZeros)
{
    const struct
    {
        float needed, available;
        const char* key;
    } cases[] = {
        { 123.25f, 80.0f, "Input  (123.25 > 80)" },
        { 97.333333f, 96.5f, "Input  (97.3333 > 96.5)" },
        { 34.28889f, 28.0f, "Input  (34.2889 > 28)" },
        { 1000.0f, 0.0f, "Input  (1000 > 0)" },
        { 481.47312f, 254.0f, "Input  (481.473 > 254)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cutTextKey ("Input", c.needed, c.available), c.key) << c.key;
    // The label is wrapped as UTF-8 because a plain char pointer given to juce::String is taken as
    // ASCII. It must come through unchanged.
    EXPECT_EQ (cutTextKey (juce::String (juce::CharPointer_UTF8 ("Đầu vào")), 34.5f, 28.0f), juce::String (juce::CharPointer_UTF8 ("Đầu vào  (34.5 > 28)")));
}
} // namespace rvl
