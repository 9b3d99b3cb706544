/*
 * Holds the strict rules for element names, numbers, flags and hexadecimal words that the project
 * readers and writers share, and turns an element back into document text. The is functions test
 * the form of an attribute, and getFlag converts without reporting errors, so the test comes
 * first. Reading a hexadecimal word does both in one call.
 */
#include "storage/ProjectValueForms.h"

#include "storage/TextTests.h"

#include <charconv>
#include <cmath>
#include <string>

namespace rvl
{
namespace
{
/** Takes the framework's XML writer output into a plain buffer. The memory stream the
    framework uses grows its block through several calls for every escaped character,
    and project files carry megabytes of state text. */
class TextCollector final : public juce::OutputStream
{
public:
    void flush() override { }
    // Output can only be appended, so moving the position is refused, and the position is simply
    // the number of bytes held.
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64)bytes.size(); }

    bool write (const void* data, size_t numBytes) override
    {
        bytes.append (static_cast<const char*> (data), numBytes);
        return true;
    }

    bool writeByte (char byte) override
    {
        bytes.push_back (byte);
        return true;
    }

    bool writeRepeatedByte (juce::uint8 byte, size_t numTimes) override
    {
        bytes.append (numTimes, (char)byte);
        return true;
    }

    std::string bytes;
};
} // namespace

bool isTag (const juce::XmlElement& element, const char* name)
{
    return element.getTagName() == name;
}

const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* name)
{
    for (const auto* child : parent.getChildIterator())
        if (isTag (*child, name))
            return child;
    return nullptr;
}

juce::XmlElement* findChild (juce::XmlElement& parent, const char* name)
{
    // The static_cast selects the const overload; without it this function would call itself
    // without end. Removing const from the result is allowed because parent was passed in as
    // non-const.
    return const_cast<juce::XmlElement*> (findChild (static_cast<const juce::XmlElement&> (parent), name));
}

int countChildren (const juce::XmlElement& parent, const char* name)
{
    int n = 0;
    for (const auto* child : parent.getChildIterator())
        n += isTag (*child, name) ? 1 : 0;
    return n;
}

// The character set keeps out words such as inf and nan, which from_chars would otherwise accept.
bool isNumberAttribute (const juce::XmlElement& element, const char* name, bool integerOnly)
{
    if (! element.hasAttribute (name))
        return false;

    const auto text = element.getStringAttribute (name).toStdString();
    if (text.empty() || text.size() > 32)
        return false;

    const char* allowed = integerOnly ? "-+0123456789" : "-+0123456789.eE";
    if (text.find_first_not_of (allowed) != std::string::npos)
        return false;

    // from_chars takes no leading plus sign; a sign after the plus would be a second sign.
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+')
    {
        ++first;
        if (first == last || *first == '-' || *first == '+')
            return false;
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);
    // The end test refuses text that is only partly a number: for 5-3 the conversion stops after
    // the 5. A value too large for a double, such as 1e999, comes back as an error.
    return error == std::errc() && end == last && std::isfinite (value);
}

bool isFlagAttribute (const juce::XmlElement& element, const char* name)
{
    if (! element.hasAttribute (name))
        return false;
    const auto text = element.getStringAttribute (name);
    return text == "0" || text == "1";
}

// A missing attribute or any other text also gives false, so isFlagAttribute has to be asked first
// where that matters.
bool getFlag (const juce::XmlElement& element, const char* name)
{
    return element.getStringAttribute (name) == "1";
}

bool readWordAttribute (const juce::XmlElement& element, const char* name, std::uint64_t& value)
{
    return element.hasAttribute (name) && parseHexU64 (element.getStringAttribute (name), value);
}

void setWordAttribute (juce::XmlElement& element, const char* name, std::uint64_t value)
{
    element.setAttribute (name, toHexWord (value));
}

juce::String toDocumentText (const juce::XmlElement& element)
{
    // The same writer and text as element.toString(), with a cheaper stream.
    TextCollector collector;
    // The empty braces select the default text format, the one toString uses as well.
    element.writeTo (collector, {});
    const auto* const start = collector.bytes.data();
    return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + collector.bytes.size()));
}
} // namespace rvl
