#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace rvl
{
/** A number as our files write it: an optional sign, decimal digits with an optional fraction
    and an optional exponent, nothing else, at most 64 characters. A value beyond the double
    range reads as infinity (or 0 when it is too small), never as undefined behaviour. */
std::optional<double> parseNumberText (const juce::String& text);

/** An optional sign and 1 to 19 decimal digits within the signed 64-bit range. */
std::optional<std::int64_t> parseIntegerText (const juce::String& text);

/** The attribute as a number; fallback when it is absent or no number. */
double readNumberAttribute (const juce::XmlElement& element, const juce::Identifier& name, double fallback = 0.0);

/** The attribute as a 32-bit integer; fallback when it is absent, no integer or out of range. */
int readIntAttribute (const juce::XmlElement& element, const juce::Identifier& name, int fallback = 0);

/** The same for a signed 64-bit integer. */
std::int64_t readInt64Attribute (const juce::XmlElement& element, const juce::Identifier& name, std::int64_t fallback = 0);
} // namespace rvl
