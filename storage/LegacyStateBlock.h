#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** Decodes the framework's legacy base-64 memory-block text ("size.characters") held as the
    element's only content, accepting only the exact text that
    juce::MemoryBlock::toBase64Encoding would write for the block. block is written only on
    success. [any thread] */
juce::Result readLegacyStateBlock (const juce::XmlElement& element, std::uint64_t sizeLimit, juce::MemoryBlock& block);
} // namespace rvl
