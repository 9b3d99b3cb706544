/*
 * Reads small state files into text, refusing what is not clean UTF-8. readStateFile does the
 * bounded disk read and hands the bytes to decodeStateBytes, which checks size, NUL and encoding
 * in that order before it makes the string. A file that cannot be opened or has a bad length gets
 * one message, while a failed read or bad content gets the other.
 */
#include "storage/StateFile.h"
#include "dsp/ThreadRole.h"
#include "platform/FileSystem.h"

#include <cstring>

namespace rvl
{
namespace
{
const char* const missingMessage = "Missing, empty or oversized state file";
const char* const invalidMessage = "Invalid or oversized UTF-8 state file";
} // namespace

bool isStrictUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    size_t i = 0;
    while (i < numBytes)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        // The lead byte fixes the sequence length and sometimes narrows the range of the second
        // byte, which shuts out overlong forms, surrogates and values that are too large. For
        // example, e0 80 80 fails because 80 is below a0.
        std::uint8_t secondLow = 0x80, secondHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead == 0xe0)
            extra = 2, secondLow = 0xa0;
        else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef)
            extra = 2;
        else if (lead == 0xed)
            extra = 2, secondHigh = 0x9f;
        else if (lead == 0xf0)
            extra = 3, secondLow = 0x90;
        else if (lead >= 0xf1 && lead <= 0xf3)
            extra = 3;
        else if (lead == 0xf4)
            extra = 3, secondHigh = 0x8f;
        else
            return false;

        // The lead and its extra bytes must all be present before they are read: a two-byte lead
        // in the last position leaves 1 <= 1 and is refused.
        if (numBytes - i <= extra)
            return false;
        if (bytes[i + 1] < secondLow || bytes[i + 1] > secondHigh)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf)
                return false;
        i += extra + 1;
    }
    return true;
}

juce::Result decodeStateBytes (const void* data, size_t numBytes, std::int64_t limit, juce::String& text)
{
    // limit < 1 is tested before the cast, which would turn a negative limit into a huge one.
    if (numBytes == 0 || limit < 1 || (std::uint64_t)numBytes > (std::uint64_t)limit)
        return juce::Result::fail (invalidMessage);
    // isStrictUtf8 accepts NUL, but a juce::String ends at the first one, so the rest of the text
    // would be lost silently.
    if (std::memchr (data, 0, numBytes) != nullptr)
        return juce::Result::fail (invalidMessage);
    if (! isStrictUtf8 (data, numBytes))
        return juce::Result::fail (invalidMessage);

    text = juce::String::fromUTF8 (static_cast<const char*> (data), (int)numBytes);
    return juce::Result::ok();
}

juce::Result readStateFile (const juce::File& file, std::int64_t limit, juce::String& text)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    juce::MemoryBlock bytes;
    const auto outcome = platform::readRegularFileBounded (file, limit, bytes);
    if (! outcome.opened || outcome.lengthAtOpen < 1 || outcome.lengthAtOpen > limit)
        return juce::Result::fail (missingMessage);
    if (outcome.readFailed)
        return juce::Result::fail (invalidMessage);
    return decodeStateBytes (bytes.getData(), bytes.getSize(), limit, text);
}
} // namespace rvl
