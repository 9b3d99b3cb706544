/*
 * Checks VST chain XML without loading a plug-in. Chain text is parsed strictly, then
 * validateVstChainElement checks the root and hands each child to checkEffect, which looks at the
 * class UID, the plug-in reference and the saved state; the first failure is returned to the
 * caller. isValidVst3HostState is the separate test for a binary state block, and checkEffect
 * applies it to states that carry the host's magic.
 */
#include "plugins/ChainTextChecks.h"

#include "platform/LocalPathText.h"
#include "storage/LegacyStateBlock.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
namespace
{
// The framework's hasTagName ignores case; chain files name their elements exactly.
bool isTag (const juce::XmlElement& e, const char* name) { return e.getTagName() == name; }

const juce::XmlElement* childNamed (const juce::XmlElement& parent, const char* name)
{
    for (const auto* child : parent.getChildIterator())
        if (isTag (*child, name))
            return child;
    return nullptr;
}

bool startsWithHostStateMagic (const juce::MemoryBlock& state)
{
    return state.getSize() >= 4 && std::memcmp (state.getData(), "VC2!", 4) == 0;
}

// Accepts a childless description of a VST3 effect, not an instrument, whose file is an absolute
// local path ending in .vst3 in either letter case.
bool isValidPluginReference (const juce::XmlElement& plugin)
{
    if (plugin.getNumChildElements() != 0)
        return false;

    juce::PluginDescription description;
    if (! description.loadFromXml (plugin))
        return false;

    return description.pluginFormatName == "VST3" && ! description.isInstrument
           && description.fileOrIdentifier.endsWithIgnoreCase (".vst3")
           && isAbsoluteLocalPath (description.fileOrIdentifier);
}

juce::Result checkEffect (const juce::XmlElement& effect)
{
    // The UID is optional, but once present it must be 32 hex digits; upper-casing first lets
    // lower-case digits pass.
    if (effect.hasAttribute ("classUid"))
    {
        const auto uid = effect.getStringAttribute ("classUid").toUpperCase();
        if (uid.length() != 32 || ! uid.containsOnly ("0123456789ABCDEF"))
            return juce::Result::fail ("Invalid legacy full class UID");
    }

    const auto* plugin = childNamed (effect, "PLUGIN");
    const auto* state = childNamed (effect, "State");
    // Comparing the child count with the names found rejects unknown and repeated elements
    // together: two PLUGIN elements without a State give 2 children where 1 is expected.
    const int expectedChildren = state != nullptr ? 2 : 1;

    if (! isTag (effect, "Effect") || plugin == nullptr || effect.getNumChildElements() != expectedChildren
        || ! isValidPluginReference (*plugin))
        return juce::Result::fail ("Invalid legacy plugin reference");

    if (state != nullptr)
    {
        juce::MemoryBlock bytes;
        const auto decoded = readLegacyStateBlock (*state, maxPluginStateBytes, bytes);
        if (decoded.failed())
            return decoded;

        // Only a block of 9 or more bytes that starts with the magic is held to the host format;
        // other decoded bytes are accepted as they are.
        if (bytes.getSize() >= 9 && startsWithHostStateMagic (bytes) && ! isValidVst3HostState (bytes))
            return juce::Result::fail ("Invalid legacy VST3 host state");
    }

    return juce::Result::ok();
}
} // namespace

juce::Result validateVstChainElement (const juce::XmlElement& root)
{
    // A missing version reads as 0 and fails, while a root without effects passes.
    if (! isTag (root, "RavelinthorpeVstChain") || root.getIntAttribute ("version") != 1
        || root.getNumChildElements() > 12)
        return juce::Result::fail ("Invalid/unsupported VST chain");

    for (const auto* effect : root.getChildIterator())
    {
        const auto checked = checkEffect (*effect);
        if (checked.failed())
            return checked;
    }

    return juce::Result::ok();
}

juce::Result validateVstChainText (const juce::String& chainText)
{
    std::unique_ptr<juce::XmlElement> root;
    return validateVstChainText (chainText, root);
}

juce::Result validateVstChainText (const juce::String& chainText, std::unique_ptr<juce::XmlElement>& parsed)
{
    std::unique_ptr<juce::XmlElement> root;
    const auto read = parseStrictXml (chainText, maxChainTextBytes, root);
    if (read.failed())
        return read;

    if (auto checked = validateVstChainElement (*root); checked.failed())
        return checked;

    // The caller's pointer is replaced only after both checks succeed, so a failure leaves its
    // earlier tree in place.
    parsed = std::move (root);
    return juce::Result::ok();
}

bool isValidVst3HostState (const juce::MemoryBlock& state)
{
    const auto size = state.getSize();
    if (size == 0)
        return true;

    // Nine bytes is the smallest frame: 4 of magic, 4 of text length and 1 closing zero.
    if (size < 9 || size > maxPluginStateBytes || ! startsWithHostStateMagic (state))
        return false;

    const auto* bytes = static_cast<const unsigned char*> (state.getData());
    // The length is little-endian: bytes 2C 01 00 00 give 300, so the whole block must be 309
    // bytes.
    const auto n = (std::uint32_t)bytes[4] | ((std::uint32_t)bytes[5] << 8) | ((std::uint32_t)bytes[6] << 16)
                   | ((std::uint32_t)bytes[7] << 24);

    // The sum is made in 64 bits because a length near the 32-bit limit would wrap and could match
    // a small block.
    if ((std::uint64_t)n + 9 != size || bytes[size - 1] != 0)
        return false;

    const auto* text = bytes + 8;
    if (std::memchr (text, 0, n) != nullptr || ! isStrictUtf8 (text, n))
        return false;

    std::unique_ptr<juce::XmlElement> root;
    if (parseStrictXml (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int)n), maxPluginStateBytes, root).failed())
        return false;

    if (! isTag (*root, "VST3PluginState") || root->getNumAttributes() != 0 || root->getNumChildElements() > 2)
        return false;

    // The two flags reject a repeated element, while either order, one element alone or none is
    // accepted. An unknown tag picks seenController but is refused before the flag is set.
    bool seenComponent = false, seenController = false;
    for (const auto* child : root->getChildIterator())
    {
        auto& seen = isTag (*child, "IComponent") ? seenComponent : seenController;
        if ((! isTag (*child, "IComponent") && ! isTag (*child, "IEditController")) || seen
            || child->getNumAttributes() != 0)
            return false;
        seen = true;

        // The decoded bytes are thrown away; only whether they decode within the limit matters.
        juce::MemoryBlock block;
        if (readLegacyStateBlock (*child, maxPluginStateBytes, block).failed())
            return false;
    }

    return true;
}
} // namespace rvl
