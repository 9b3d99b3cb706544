#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace rvl
{
/** Size limit of the settings file in bytes. */
constexpr std::int64_t settingsFileLimit = 131072;

/** Gates the settings file: bounded strict read, strict XML, one "Ravelinthorpe" element
    with attributes only and schema "1" (also when absent) or "2". root is replaced only on
    success; the attributes are the settings reader's business. [any thread] */
juce::Result loadSettingsXml (const juce::File& settingsFile, std::unique_ptr<juce::XmlElement>& root);

/** The gate after the file read: strict XML within the limit, then the root checks. */
juce::Result parseSettingsXml (const juce::String& text, std::unique_ptr<juce::XmlElement>& root);
} // namespace rvl
