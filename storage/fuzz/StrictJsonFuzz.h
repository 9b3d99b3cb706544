#pragma once

/*  What the JSON fuzz targets check of the strict reader beyond "no crash": whatever it
    accepted was strict UTF-8, is accepted with trailing commas allowed too and reads the
    same, and written out again (every character raw, or every one past ASCII as \u escapes
    with surrogate pairs) reads back to the very same value, types included. The writer is
    our own because the framework's writes "\a" and rounds doubles to 15 digits.
*/

#include "storage/StateFile.h"
#include "storage/StrictJson.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace rvl::fuzz
{
inline void writeJsonString (std::string& out, const juce::String& text, bool escapeAll)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto escape = [&] (std::uint32_t unit)
    {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(unit >> shift) & 0xf];
    };
    out += '"';
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (std::uint32_t)p.getAndAdvance();
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += (char)c;
        }
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20)
            escape (c);
        else if (c < 0x80)
            out += (char)c;
        else if (! escapeAll)
        {
            char bytes[4];
            const auto n = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar)c);
            juce::CharPointer_UTF8 writer (bytes);
            writer.write ((juce::juce_wchar)c);
            out.append (bytes, n);
        }
        else if (c < 0x10000)
            escape (c);
        else
        {
            escape (0xd800 + ((c - 0x10000) >> 10));
            escape (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
    }
    out += '"';
}

inline void writeJson (std::string& out, const juce::var& v, bool escapeAll)
{
    if (v.isVoid())
        out += "null";
    else if (v.isBool())
        out += (bool)v ? "true" : "false";
    else if (v.isInt())
        out += std::to_string ((int)v);
    else if (v.isInt64())
        out += std::to_string ((juce::int64)v);
    else if (v.isDouble())
    {
        char text[40];
        const auto end = std::to_chars (text, text + sizeof (text), (double)v).ptr;
        std::string number (text, end);
        if (number.find_first_of (".e") == std::string::npos)
            number += ".0"; // stays a double
        out += number;
    }
    else if (v.isString())
        writeJsonString (out, v.toString(), escapeAll);
    else if (const auto* items = v.getArray())
    {
        out += '[';
        for (int i = 0; i < items->size(); ++i)
        {
            if (i > 0)
                out += ',';
            writeJson (out, items->getReference (i), escapeAll);
        }
        out += ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        out += '{';
        bool first = true;
        for (const auto& member : object->getProperties())
        {
            if (! first)
                out += ',';
            first = false;
            writeJsonString (out, member.name.toString(), escapeAll);
            out += ':';
            writeJson (out, member.value, escapeAll);
        }
        out += '}';
    }
    else
        std::abort(); // the reader makes no other kind of value
}

inline bool sameJson (const juce::var& a, const juce::var& b)
{
    if (a.isVoid() || a.isBool() || a.isInt() || a.isInt64() || a.isString())
        return a.hasSameTypeAs (b) && a == b;
    if (a.isDouble())
        return b.isDouble() && (double)a == (double)b;
    if (const auto* items = a.getArray())
    {
        const auto* others = b.getArray();
        if (others == nullptr || others->size() != items->size())
            return false;
        for (int i = 0; i < items->size(); ++i)
            if (! sameJson (items->getReference (i), others->getReference (i)))
                return false;
        return true;
    }
    auto* object = a.getDynamicObject();
    auto* other = b.getDynamicObject();
    if (object == nullptr || other == nullptr || b.isArray())
        return false;
    const auto& mine = object->getProperties();
    const auto& theirs = other->getProperties();
    if (mine.size() != theirs.size())
        return false;
    for (int i = 0; i < mine.size(); ++i)
        if (mine.getName (i) != theirs.getName (i) || ! sameJson (mine.getValueAt (i), theirs.getValueAt (i)))
            return false;
    return true;
}

/** Reads the bytes strictly and checks the invariants above; false when they were refused. */
inline bool checkStrictJson (const std::uint8_t* data, size_t size, juce::var& value, const StrictJsonLimits& limits)
{
    if (parseStrictJson (data, size, value, limits).failed())
        return false;
    if (! isStrictUtf8 (data, size))
        std::abort();

    auto lenient = limits;
    lenient.trailingCommas = true;
    juce::var again;
    if (parseStrictJson (data, size, again, lenient).failed() || ! sameJson (value, again))
        std::abort();

    auto rewritten = limits;
    rewritten.maxBytes = 16 * size + 64;
    for (const bool escapeAll : { false, true })
    {
        std::string text;
        writeJson (text, value, escapeAll);
        juce::var back;
        if (parseStrictJson (text.data(), text.size(), back, rewritten).failed() || ! sameJson (value, back))
            std::abort();
    }
    return true;
}
} // namespace rvl::fuzz
