/*  Implementation notes

    The layout is the framework's own (juce::JSON::toString), so readers and earlier files
    see the same text apart from the numbers and strings beyond ASCII. Numbers go through
    std::to_chars, which does not depend on the locale. Strings keep the framework's escapes
    for controls except the bell, which the framework writes as "\a" (not JSON); characters
    beyond ASCII are written as UTF-8. */

#include "storage/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rvl
{
namespace
{
constexpr int indentSize = 2;

void writeEscaped (juce::MemoryOutputStream& out, juce::juce_wchar unit)
{
    out << "\\u" << juce::String::toHexString ((int)unit).paddedLeft ('0', 4);
}

void writeString (juce::MemoryOutputStream& out, const juce::String& text)
{
    out << '"';
    for (auto t = text.getCharPointer();;)
    {
        const auto c = t.getAndAdvance();
        switch (c)
        {
            case 0:
                out << '"';
                return;
            case '\"':
                out << "\\\"";
                break;
            case '\\':
                out << "\\\\";
                break;
            case '\b':
                out << "\\b";
                break;
            case '\f':
                out << "\\f";
                break;
            case '\t':
                out << "\\t";
                break;
            case '\r':
                out << "\\r";
                break;
            case '\n':
                out << "\\n";
                break;
            default:
                if (c >= 32 && c < 127)
                {
                    out << (char)c;
                }
                else if (c >= 0x80)
                {
                    // As UTF-8: the framework's reader does not join the surrogate pair its
                    // writer makes of a character beyond U+FFFF.
                    char bytes[8] = {};
                    juce::CharPointer_UTF8 (bytes).write (c);
                    out << bytes;
                }
                else
                {
                    writeEscaped (out, c);
                }
                break;
        }
    }
}

void writeSpaces (juce::MemoryOutputStream& out, int count) { out.writeRepeatedByte (' ', (size_t)count); }

void write (juce::MemoryOutputStream& out, const juce::var& v, int indent, bool oneLine);

// The framework breaks the line after an object's brace even when it is empty ("{" CR LF
// "}"), but writes an empty array as "[]".
template <typename WriteItem>
void writeItems (juce::MemoryOutputStream& out, int count, int indent, bool oneLine, bool isObject, WriteItem&& writeItem)
{
    out << (isObject ? '{' : '[');
    if (count > 0 || isObject)
    {
        if (! oneLine)
            out << "\r\n";
        for (int i = 0; i < count; ++i)
        {
            if (! oneLine)
                writeSpaces (out, indent + indentSize);
            writeItem (i);
            if (i < count - 1)
                out << (oneLine ? ", " : ",\r\n");
            else if (! oneLine)
                out << "\r\n";
        }
        if (! oneLine)
            writeSpaces (out, indent);
    }
    out << (isObject ? '}' : ']');
}

void write (juce::MemoryOutputStream& out, const juce::var& v, int indent, bool oneLine)
{
    if (v.isString())
        writeString (out, v.toString());
    else if (v.isVoid() || v.isUndefined())
        out << "null";
    else if (v.isBool())
        out << ((bool)v ? "true" : "false");
    else if (v.isDouble())
        out << formatJsonNumber ((double)v);
    else if (auto* array = v.getArray())
        writeItems (out, array->size(), indent, oneLine, false, [&] (int i)
                    {
                        write (out, array->getReference (i), indent + indentSize, oneLine);
                    });
    else if (auto* object = v.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        writeItems (out, properties.size(), indent, oneLine, true, [&] (int i)
                    {
                        writeString (out, properties.getName (i).toString());
                        out << ": ";
                        write (out, properties.getValueAt (i), indent + indentSize, oneLine);
                    });
    }
    else if (v.isObject() || v.isMethod() || v.isBinaryData())
        out << "null";
    else
        out << v.toString(); // int, int64
}
} // namespace

juce::String formatJsonNumber (double value)
{
    if (! std::isfinite (value))
        return "null";
    // The shortest text that reads back as the same double, cut to 15 decimals.
    const bool scientific = std::abs (value) >= 1.0e15;
    char buffer[400];
    const auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
    auto done = std::to_chars (buffer, buffer + sizeof (buffer), value, format);
    if (done.ec != std::errc())
        return "null";
    if (const auto* point = std::find (buffer, done.ptr, '.'); ! scientific && point != done.ptr && done.ptr - point - 1 > 15)
        done = std::to_chars (buffer, buffer + sizeof (buffer), value, format, 15);
    if (done.ec != std::errc())
        return "null";
    std::string text (buffer, done.ptr);
    if (text.find ('.') == std::string::npos)
        text.insert (std::min (text.find ('e'), text.size()), ".0"); // still a double when read back
    auto mantissaEnd = text.find ('e');
    if (mantissaEnd == std::string::npos)
        mantissaEnd = text.size();
    auto last = mantissaEnd;
    while (last > 0 && text[last - 1] == '0')
        --last;
    if (last > 0 && text[last - 1] == '.')
        ++last; // keeps one decimal, so the value still reads back as a double
    text.erase (last, mantissaEnd - last);
    if (text == "-0.0")
        text = "0.0";
    return juce::String (text);
}

juce::String toJsonText (const juce::var& value, bool allOnOneLine)
{
    juce::MemoryOutputStream out;
    write (out, value, 0, allOnOneLine);
    return out.toUTF8();
}
} // namespace rvl
