#include "storage/PluginDescriptionXml.h"
#include "platform/LocalPathText.h"
#include "storage/PresetXmlIds.h"
#include "storage/StrictXml.h"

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

juce::String toStandardBase64 (const juce::MemoryBlock& bytes)
{
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

bool hasStandardBase64Shape (const juce::String& text, size_t numBytes)
{
    const auto padding = (int) ((3 - numBytes % 3) % 3);
    const auto expectedLength = 4 * ((numBytes + 2) / 3);
    if ((size_t) text.length() != expectedLength)
        return false;

    const auto body = (int) expectedLength - padding;
    auto p = text.getCharPointer();
    for (int i = 0; i < (int) expectedLength; ++i)
    {
        const auto c = p.getAndAdvance();
        if (i >= body)
        {
            if (c != '=')
                return false;
        }
        else if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
        {
            return false;
        }
    }
    return true;
}
} // namespace rvl
