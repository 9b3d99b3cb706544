#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** Exact element-name tests for the project formats: the framework's own tag and child
    lookups ignore letter case, and a project names its elements exactly. */
bool isTag (const juce::XmlElement& element, const char* name);
const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* name);
juce::XmlElement* findChild (juce::XmlElement& parent, const char* name);
int countChildren (const juce::XmlElement& parent, const char* name);

/** Number text: 1 to 32 characters from the form's set, consumed whole by a decimal
    conversion with a finite result. A missing attribute fails. */
bool isNumberAttribute (const juce::XmlElement& element, const char* name, bool integerOnly);

/** Exactly "0" or "1". */
bool isFlagAttribute (const juce::XmlElement& element, const char* name);
bool getFlag (const juce::XmlElement& element, const char* name);

/** 1 to 16 hexadecimal digits of either case; value is written only on success. */
bool readWordAttribute (const juce::XmlElement& element, const char* name, std::uint64_t& value);

/** Writes a word in lower-case hexadecimal without leading zeros. */
void setWordAttribute (juce::XmlElement& element, const char* name, std::uint64_t value);

/** The framework's default document text: UTF-8 declaration, CRLF, wrapped attributes. */
juce::String toDocumentText (const juce::XmlElement& element);
} // namespace rvl
