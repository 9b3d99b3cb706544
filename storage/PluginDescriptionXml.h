#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
namespace preset
{
/** A VST3 effect (not an instrument) whose module is an absolute local path ending in
    ".vst3" (any case) of at most 2048 characters without line feed, with a name of 1..256
    characters, descriptive name, category, manufacturer and version of at most 256, at
    most 64 inputs and 0..64 outputs, and no text the XML files could not carry.
    The plug-in library keeps a looser check of the same name for its own entries. */
bool isValidVst3Description (const juce::PluginDescription& description);
} // namespace preset

/** Reads a "PLUGIN" element exactly as juce::PluginDescription::createXml writes it;
    description is written only on success. */
bool readPluginDescriptionXml (const juce::XmlElement& element, juce::PluginDescription& description);

/** SHA-256 of the bytes as 64 lower-case hexadecimal characters. */
juce::String sha256Hex (const juce::MemoryBlock& bytes);

/** Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks). */
juce::String toStandardBase64 (const juce::MemoryBlock& bytes);

/** Decodes standard Base64 of exactly numBytes bytes whose text has the right shape
    (hasStandardBase64Shape); false when it is not the one text the encoder writes for the
    decoded bytes (non-zero bits after the last byte). bytes is written only on success.
    shapeChecked skips the shape test when the caller has just made it. */
bool decodeCanonicalBase64 (const juce::String& text, size_t numBytes, juce::MemoryBlock& bytes, bool shapeChecked = false);

/** True when the text has exactly the length and padding of numBytes bytes in standard
    Base64 and only alphabet characters before the padding. */
bool hasStandardBase64Shape (const juce::String& text, size_t numBytes);
} // namespace rvl
