#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl
{
/** Reads a whole file of at most limit bytes that must be strict UTF-8 without NUL bytes.
    text is written only on success; a byte-order mark stays in the text. [any thread] */
juce::Result readStateFile (const juce::File& file, std::int64_t limit, juce::String& text);

/** The checks of readStateFile on bytes already in memory (at most limit, no NUL, strict
    UTF-8), then the decode. text is written only on success. [any thread] */
juce::Result decodeStateBytes (const void* data, size_t numBytes, std::int64_t limit, juce::String& text);

/** True when the bytes are exactly well-formed UTF-8 (RFC 3629: no overlong forms, no
    surrogates, nothing above U+10FFFF, nothing cut short). NUL is not refused here. */
bool isStrictUtf8 (const void* data, size_t numBytes) noexcept;
} // namespace rvl
