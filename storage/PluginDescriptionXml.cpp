#include "storage/PluginDescriptionXml.h"
#include "platform/LocalPathText.h"
#include "storage/NumberText.h"
#include "storage/PresetXmlIds.h"
#include "storage/StrictXml.h"

#include <limits>

#include <juce_cryptography/juce_cryptography.h>

namespace rvl
{
namespace
{
bool isShortText (const juce::String& text, int maxCharacters)
{
    return text.length() <= maxCharacters && isWritableXmlText (text);
}
} // namespace

bool preset::isValidVst3Description (const juce::PluginDescription& d)
{
    if (d.pluginFormatName != "VST3" || d.isInstrument)
        return false;

    const auto& file = d.fileOrIdentifier;
    if (! file.endsWithIgnoreCase (".vst3") || ! isAbsoluteLocalPath (file) || file.length() > 2048
        || file.containsChar ('\n') || ! isWritableXmlText (file))
        return false;

    if (d.name.isEmpty() || ! isShortText (d.name, 256) || ! isShortText (d.descriptiveName, 256)
        || ! isShortText (d.category, 256) || ! isShortText (d.manufacturerName, 256) || ! isShortText (d.version, 256))
        return false;

    return d.numInputChannels <= 64 && d.numOutputChannels >= 0 && d.numOutputChannels <= 64;
}

bool readPluginDescriptionXml (const juce::XmlElement& element, juce::PluginDescription& description)
{
    if (element.getTagName() != presetxml::pluginDescription || element.getNumChildElements() != 0)
        return false;

    // The framework reads channel counts with an integer parser that overflows on
    // out-of-range texts, so they must be plain 32-bit numbers first.
    for (const auto* name : { "numInputs", "numOutputs" })
        if (readIntAttribute (element, name, std::numeric_limits<int>::min()) == std::numeric_limits<int>::min())
            return false;

    juce::PluginDescription loaded;
    if (! loaded.loadFromXml (element) || ! preset::isValidVst3Description (loaded))
        return false;

    // Only the exact form createXml writes is accepted, so nothing is silently dropped.
    const auto rewritten = loaded.createXml();
    if (rewritten == nullptr || ! element.isEquivalentTo (rewritten.get(), true))
        return false;

    description = loaded;
    return true;
}

juce::String sha256Hex (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString();
}

namespace
{
const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the standard alphabet, -1 for every other byte.
struct Base64Table
{
    signed char values[256];

    Base64Table() noexcept
    {
        for (auto& v : values)
            v = -1;
        for (int i = 0; i < 64; ++i)
            values[(unsigned char)base64Alphabet[i]] = (signed char)i;
    }
};

const Base64Table& base64Table() noexcept
{
    static const Base64Table table;
    return table;
}
} // namespace

juce::String toStandardBase64 (const juce::MemoryBlock& bytes)
{
    // Encoded straight into one buffer: plug-in states run to a megabyte each.
    const auto* in = static_cast<const juce::uint8*> (bytes.getData());
    const auto n = bytes.getSize();
    juce::HeapBlock<char> out (4 * ((n + 2) / 3) + 1);
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3)
    {
        const std::uint32_t b0 = in[i];
        const std::uint32_t b1 = i + 1 < n ? in[i + 1] : 0u;
        const std::uint32_t b2 = i + 2 < n ? in[i + 2] : 0u;
        const auto triple = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = base64Alphabet[(triple >> 18) & 63];
        out[o++] = base64Alphabet[(triple >> 12) & 63];
        out[o++] = i + 1 < n ? base64Alphabet[(triple >> 6) & 63] : '=';
        out[o++] = i + 2 < n ? base64Alphabet[triple & 63] : '=';
    }
    out[o] = 0;
    return juce::String (juce::CharPointer_ASCII (out.get()));
}

bool decodeCanonicalBase64 (const juce::String& text, size_t numBytes, juce::MemoryBlock& bytes, bool shapeChecked)
{
    if (! shapeChecked && ! hasStandardBase64Shape (text, numBytes))
        return false;

    const auto* in = reinterpret_cast<const unsigned char*> (text.toRawUTF8()); // ASCII, as the shape test showed
    const auto& table = base64Table().values;
    const auto length = 4 * ((numBytes + 2) / 3);
    juce::MemoryBlock decoded (numBytes);
    auto* out = static_cast<juce::uint8*> (decoded.getData());
    size_t o = 0;
    std::uint32_t triple = 0;
    for (size_t i = 0; i < length; i += 4)
    {
        triple = 0;
        for (size_t k = 0; k < 4; ++k)
            triple = (triple << 6) | (std::uint32_t) (in[i + k] == '=' ? 0 : table[in[i + k]]);
        for (size_t k = 0; k < 3 && o < numBytes; ++k)
            out[o++] = (juce::uint8) (triple >> (16 - 8 * k));
    }

    // Bits after the last byte must be zero, or the text is not the one the encoder writes.
    const auto spareBits = (3 - numBytes % 3) % 3 * 8;
    if (spareBits != 0 && (triple & ((1u << spareBits) - 1u)) != 0)
        return false;

    bytes.swapWith (decoded);
    return true;
}

bool hasStandardBase64Shape (const juce::String& text, size_t numBytes)
{
    // One pass over the bytes: a NUL is outside the alphabet, so the walk never runs past
    // the end, and any non-ASCII byte fails the alphabet test too.
    const auto padding = (3 - numBytes % 3) % 3;
    const auto expectedLength = 4 * ((numBytes + 2) / 3);
    const auto* in = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto& table = base64Table().values;
    const auto body = expectedLength - padding;
    for (size_t i = 0; i < body; ++i)
        if (table[in[i]] < 0)
            return false;
    for (size_t i = body; i < expectedLength; ++i)
        if (in[i] != '=')
            return false;
    return in[expectedLength] == 0;
}
} // namespace rvl
