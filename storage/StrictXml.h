#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace rvl
{
/** The strict XML gate: one forward pass that refuses everything but one root element with
    attributes, text and the five predefined entities or character references, at most 24
    elements deep, after an optional byte-order mark and XML declaration. Only text that
    passes is handed to juce::XmlDocument. element is replaced only on success. [any thread] */
juce::Result parseStrictXml (const juce::String& text, std::uint64_t limit, std::unique_ptr<juce::XmlElement>& element);

/** True when the framework's XML writer renders every character of the text in a form the
    gate reads back: it writes other characters than printable ASCII as numeric references,
    and the gate refuses those to control characters, surrogates, U+FFFE and U+FFFF. Writers
    test free texts with it so that nothing is saved that could never be read again. */
bool isWritableXmlText (const juce::String& text) noexcept;

/** The gate's scan alone, without the framework's parser: ok or the gate's failure. */
juce::Result scanStrictXml (const juce::String& text, std::uint64_t limit);
} // namespace rvl
