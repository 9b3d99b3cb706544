/*  Implementation notes

    The scan walks code points through juce::CharPointer_UTF8 and keeps the names of open
    elements as byte ranges into the text, in a fixed array of 24: no recursion and no
    allocation, so a hostile file cannot exhaust the stack or the heap here. The framework's
    parser only ever sees text that the scan accepted.

    That parser interns every attribute name in a sorted pool, so many distinct names cost
    it quadratic time (minutes for an 8 MB file). The scan therefore bounds the attributes of
    one element and the distinct attribute names of a document, far above what any file of
    ours holds, in one fixed hash table of names that also finds a name given twice.
*/

#include "storage/StrictXml.h"

#include <cstring>
#include <vector>

namespace rvl
{
namespace
{
constexpr int maxDepth = 24;
constexpr int maxAttributesPerElement = 256;
constexpr int maxDistinctAttributeNames = 1024;
constexpr size_t attributeNameSlots = 4096; // a power of two, four times the distinct names

using Pointer = juce::CharPointer_UTF8;

bool isWhitespace (juce::juce_wchar c) noexcept
{
    return c != 0 && juce::CharacterFunctions::isWhitespace (c);
}

bool isNameChar (juce::juce_wchar c) noexcept
{
    return c != 0 && (juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '.' || c == ':' || c == '_');
}

bool isPlainTextByte (unsigned char b) noexcept
{
    return b != 0 && b < 0x80 && b != '<' && b != '&';
}

void skipWhitespace (Pointer& p) noexcept
{
    while (isWhitespace (*p))
        ++p;
}

bool startsWith (Pointer p, const char* ascii) noexcept
{
    for (; *ascii != 0; ++ascii, ++p)
        if (*p != (juce::juce_wchar) (unsigned char)*ascii)
            return false;
    return true;
}

int hexDigit (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return (int)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (int)(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return (int)(c - 'A') + 10;
    return -1;
}

/** p is just after the ampersand; on success it moves past the semicolon. */
bool readReference (Pointer& p) noexcept
{
    for (auto name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
    {
        if (startsWith (p, name))
        {
            p += (int)std::strlen (name);
            return true;
        }
    }

    if (*p != '#')
        return false;
    auto q = p + 1;
    const bool hex = *q == 'x';
    if (hex)
        ++q;

    const int maxDigits = hex ? 8 : 12;
    std::uint32_t value = 0;
    int digits = 0;
    for (;; ++q)
    {
        const auto c = *q;
        const int digit = hex ? hexDigit (c) : (c >= '0' && c <= '9' ? (int)(c - '0') : -1);
        if (digit < 0)
            break;
        if (++digits > maxDigits)
            return false;
        value = value * (hex ? 16u : 10u) + (std::uint32_t)digit;
        if (value > 0x10ffff)
            return false;
    }
    if (digits == 0 || *q != ';')
        return false;
    if ((value >= 0xd800 && value <= 0xdfff) || value == 0xfffe || value == 0xffff)
        return false;
    if (value < 0x20 && value != 0x09 && value != 0x0a && value != 0x0d)
        return false;
    p = q + 1;
    return true;
}

struct NameRange
{
    const char* start = nullptr;
    size_t numBytes = 0;
};

/** One attribute name of the document and the last element (counted from 1) that had it. */
struct AttributeNameSlot
{
    NameRange name;
    std::uint64_t lastElement = 0;
};

class Scanner
{
public:
    Scanner (Pointer start, AttributeNameSlot* slotsToUse) noexcept
        : p (start)
        , slots (slotsToUse)
    {
    }

    const char* run() noexcept
    {
        if (*p == 0xfeff)
            ++p;

        skipWhitespace (p);
        if (startsWith (p, "<?xml") && isWhitespace (*(p + 5)))
        {
            p += 5;
            for (;;)
            {
                const auto c = *p;
                if (c == 0)
                    return "Truncated XML declaration";
                if (c == '<')
                    return "Invalid XML declaration";
                if (c == '?' && *(p + 1) == '>')
                {
                    p += 2;
                    break;
                }
                ++p;
            }
        }

        if (*p == 0)
            return "Truncated XML";

        while (*p != 0)
        {
            const char* failure = (*p == '<') ? readTag() : readText();
            if (failure != nullptr)
                return failure;
        }

        if (depth != 0 || ! rootSeen)
            return "Truncated XML";
        return nullptr;
    }

private:
    const char* readText() noexcept
    {
        // Inside the root, plain ASCII text needs no check; state text runs to megabytes.
        if (depth > 0)
        {
            auto* byte = p.getAddress();
            while (isPlainTextByte ((unsigned char)*byte))
                ++byte;
            if (byte != p.getAddress())
            {
                p = Pointer (byte);
                return nullptr;
            }
        }

        const auto c = *p;
        if (depth == 0 && ! isWhitespace (c))
            return "Unexpected text outside XML root";
        ++p;
        if (c == '&' && ! readReference (p))
            return "Invalid XML entity";
        return nullptr;
    }

    NameRange readName() noexcept
    {
        NameRange name { p.getAddress(), 0 };
        while (isNameChar (*p))
            ++p;
        name.numBytes = (size_t)(p.getAddress() - name.start);
        return name;
    }

    const char* readTag() noexcept
    {
        ++p; // the less-than sign
        const auto next = *p;
        if (next == '!' || next == '?')
            return "Unsupported XML markup";

        const bool closing = next == '/';
        if (closing)
            ++p;

        const auto name = readName();
        if (name.numBytes == 0)
            return "Missing XML tag name";

        if (closing)
        {
            skipWhitespace (p);
            if (*p != '>' || depth == 0)
                return "Invalid XML closing tag";
            --depth;
            const auto& open = stack[depth];
            if (open.numBytes != name.numBytes || std::memcmp (open.start, name.start, name.numBytes) != 0)
                return "Mismatched XML tags";
            ++p;
            return nullptr;
        }

        if (depth == 0)
        {
            if (rootSeen)
                return "Multiple XML roots";
            rootSeen = true;
        }
        else if (depth == maxDepth)
        {
            return "Excessive XML nesting";
        }
        ++elementCount;
        attributesInElement = 0;

        for (;;)
        {
            const bool hadWhitespace = isWhitespace (*p);
            skipWhitespace (p);
            if (*p == '>')
            {
                stack[depth++] = name;
                ++p;
                return nullptr;
            }
            if (*p == '/' && *(p + 1) == '>')
            {
                p += 2;
                return nullptr;
            }
            if (! hadWhitespace || ! isNameChar (*p))
                return "Invalid XML attribute";
            if (const auto* failure = readAttribute())
                return failure;
        }
    }

    /** Notes the attribute name for the current element; a failure text, or none. */
    const char* noteAttributeName (const NameRange& name) noexcept
    {
        if (++attributesInElement > maxAttributesPerElement)
            return "Excessive XML attributes";

        std::uint32_t hash = 2166136261u; // FNV-1a
        for (size_t i = 0; i < name.numBytes; ++i)
            hash = (hash ^ (unsigned char)name.start[i]) * 16777619u;

        for (auto index = (size_t)hash & (attributeNameSlots - 1);; index = (index + 1) & (attributeNameSlots - 1))
        {
            auto& slot = slots[index];
            if (slot.name.start == nullptr)
            {
                if (++distinctNames > maxDistinctAttributeNames)
                    return "Excessive XML attributes";
                slot = { name, elementCount };
                return nullptr;
            }
            if (slot.name.numBytes == name.numBytes && std::memcmp (slot.name.start, name.start, name.numBytes) == 0)
            {
                if (slot.lastElement == elementCount)
                    return "Duplicate XML attribute";
                slot.lastElement = elementCount;
                return nullptr;
            }
        }
    }

    const char* readAttribute() noexcept
    {
        if (const auto* failure = noteAttributeName (readName()))
            return failure;
        skipWhitespace (p);
        if (*p != '=')
            return "Invalid XML attribute";
        ++p;
        skipWhitespace (p);
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return "Unquoted XML attribute";
        ++p;
        for (;;)
        {
            const auto c = *p;
            if (c == 0)
                return "Truncated XML attribute";
            ++p;
            if (c == quote)
                return nullptr;
            if (c == '<')
                return "Invalid XML attribute value";
            if (c == '&' && ! readReference (p))
                return "Invalid XML attribute value";
        }
    }

    Pointer p;
    AttributeNameSlot* slots;
    int depth = 0;
    bool rootSeen = false;
    NameRange stack[maxDepth];
    std::uint64_t elementCount = 0;
    int attributesInElement = 0, distinctNames = 0;
};
} // namespace

bool isWritableXmlText (const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (std::uint32_t)p.getAndAdvance();
        if ((c < 0x20 && c != 0x09 && c != 0x0a && c != 0x0d) || (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff || c > 0x10ffff)
            return false;
    }
    return true;
}

juce::Result scanStrictXml (const juce::String& text, std::uint64_t limit)
{
    // strlen is the same count as getNumBytesAsUTF8, at memory speed.
    if (text.isEmpty() || (std::uint64_t)std::strlen (text.toRawUTF8()) > limit)
        return juce::Result::fail ("Empty or oversized XML");

    std::vector<AttributeNameSlot> slots (attributeNameSlots);
    Scanner scanner (text.getCharPointer(), slots.data());
    if (const auto* failure = scanner.run())
        return juce::Result::fail (failure);
    return juce::Result::ok();
}

juce::Result parseStrictXml (const juce::String& text, std::uint64_t limit, std::unique_ptr<juce::XmlElement>& element)
{
    const auto scan = scanStrictXml (text, limit);
    if (scan.failed())
        return scan;

    auto document = text;
    if (document.getCharPointer()[0] == 0xfeff)
        document = juce::String (document.getCharPointer() + 1);

    juce::XmlDocument parser (document);
    auto parsed = parser.getDocumentElement (false);
    if (parsed == nullptr || parser.getLastParseError().isNotEmpty())
        return juce::Result::fail ("Invalid XML");

    element = std::move (parsed);
    return juce::Result::ok();
}
} // namespace rvl
