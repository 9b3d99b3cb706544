#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** True for 36 lower-case characters with hyphens at 8, 13, 18 and 23 and hexadecimal digits
    elsewhere, except the nil UUID. Version and variant bits are not tested. */
bool isValidUuidText (const juce::String& text);

/** A new random version-4 UUID as lower-case dashed text. [any thread] */
juce::String makeRandomUuidText();

/** A new random id as 32 lower-case hexadecimal digits without hyphens. [any thread] */
juce::String makeRandomHexId();

/** 1 to 19 decimal digits (leading zeros allowed) whose value is at most 2^63 - 1.
    value is written only on success. */
bool parseDecimalU64 (const juce::String& text, std::uint64_t& value);

/** 1 to 16 hexadecimal digits of either case, no prefix. value is written only on success. */
bool parseHexU64 (const juce::String& text, std::uint64_t& value);

/** The word as lower-case hexadecimal without leading zeros ("0" for zero). */
juce::String toHexWord (std::uint64_t value);

/** True when the element carries exactly the listed attributes (case-sensitive names). */
bool hasExactAttributes (const juce::XmlElement& element, const juce::StringArray& names);

/** True when the element has no child nodes at all, neither elements nor text. */
bool hasNoChildElements (const juce::XmlElement& element);
} // namespace rvl
