#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace rvl
{
/** Bounds of one strict JSON read, and its one leniency. */
struct StrictJsonLimits
{
    std::size_t maxBytes = 1048576; // the whole text
    int maxDepth = 64; // arrays and objects inside one another
    bool trailingCommas = false; // "[1,]" and "{"a":1,}", as plug-ins' JSON5 manifests have them
};

/** The one reader of JSON that comes from outside the program (sockets, servers, files
    others write). One JSON text (RFC 8259) in UTF-8, refused whole unless it is strict
    UTF-8 (no overlong forms, surrogates or code points above U+10FFFF), nests at most
    maxDepth arrays and objects, has integers that fit in 64 bits (an int when they fit in
    32), other numbers finite doubles with exponents of at most 1000 either way, \u escapes
    whose surrogates come in pairs, no NUL in strings and no empty member names. A repeated
    member keeps its last value. No recursion deeper than maxDepth, no number is
    accumulated past its bound. value is written only on success. [any thread] */
juce::Result parseStrictJson (const void* utf8, std::size_t numBytes, juce::var& value, const StrictJsonLimits& limits = {});

/** The same read over the text's UTF-8 form. */
juce::Result parseStrictJson (const juce::String& text, juce::var& value, const StrictJsonLimits& limits = {});
} // namespace rvl
