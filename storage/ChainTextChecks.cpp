/*
 * Turns chain text into payload rows: the strict XML gate parses the text, parseVstChainElement
 * checks the root, and readEffect checks and fills one row for each child. The validate functions
 * run the same parse without a payload, so reading and validating cannot disagree.
 * isValidVst3HostState checks the binary container around a plug-in's state and sends the XML
 * inside it through the same gate.
 */
#include "storage/ChainTextChecks.h"

#include "platform/LocalPathText.h"
#include "storage/LegacyStateBlock.h"
#include "storage/NumberText.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
namespace
{
// The framework's hasTagName ignores case; chain files name their elements exactly.
bool isTag (const juce::XmlElement& e, const char* name) { return e.getTagName() == name; }

// Looks at direct children only and returns the first match, or null; the parent keeps ownership.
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

bool isValidPluginReference (const juce::XmlElement& plugin, juce::PluginDescription& description)
{
    if (plugin.getNumChildElements() != 0)
        return false;

    if (! description.loadFromXml (plugin))
        return false;

    return description.pluginFormatName == "VST3" && ! description.isInstrument
           && description.fileOrIdentifier.endsWithIgnoreCase (".vst3")
           && isAbsoluteLocalPath (description.fileOrIdentifier);
}

juce::Result readEffect (const juce::XmlElement& effect, PluginRow& row)
{
    const auto uid = effect.getStringAttribute ("classUid").toUpperCase();
    // A missing classUid is allowed and leaves uid empty, but one that is present must be 32
    // hexadecimal digits, so classUid="" fails.
    if (effect.hasAttribute ("classUid") && (uid.length() != 32 || ! uid.containsOnly ("0123456789ABCDEF")))
        return juce::Result::fail ("Invalid legacy full class UID");

    const auto* plugin = childNamed (effect, "PLUGIN");
    const auto* state = childNamed (effect, "State");
    const int expectedChildren = state != nullptr ? 2 : 1;

    // The count rules out extra children in either order: PLUGIN and State give 2 of 2, while
    // PLUGIN and two States give 3 of 2 and fail.
    if (! isTag (effect, "Effect") || plugin == nullptr || effect.getNumChildElements() != expectedChildren
        || ! isValidPluginReference (*plugin, row.description))
        return juce::Result::fail ("Invalid legacy plugin reference");

    juce::MemoryBlock bytes;
    if (state != nullptr)
    {
        const auto decoded = readLegacyStateBlock (*state, maxPluginStateBytes, bytes);
        if (decoded.failed())
            return decoded;

        // Only bytes that start like a host-state container and can hold its 9 bytes of framing
        // are checked as one; other decoded bytes are stored as they are.
        if (bytes.getSize() >= 9 && startsWithHostStateMagic (bytes) && ! isValidVst3HostState (bytes))
            return juce::Result::fail ("Invalid legacy VST3 host state");
    }

    // The description was already filled during the checks above, so a failed read can leave a
    // partly filled row; the caller drops that row.
    row.classUid = uid;
    row.state = std::move (bytes);
    // The framework's reading: "1", "t" or "y" (either case) after white space is true.
    row.bypassed = effect.getBoolAttribute ("bypass", false);
    row.streamOnly = effect.getBoolAttribute ("streamOnly", false);
    return juce::Result::ok();
}
} // namespace

juce::Result parseVstChainElement (const juce::XmlElement& root, Vst3Payload* payload)
{
    if (! isTag (root, "RavelinthorpeVstChain") || readIntAttribute (root, "version") != 1
        || root.getNumChildElements() > (int)Vst3Payload::maxRows)
        return juce::Result::fail ("Invalid/unsupported VST chain");

    Vst3Payload parsed;
    for (const auto* effect : root.getChildIterator())
    {
        PluginRow row;
        const auto read = readEffect (*effect, row);
        if (read.failed())
            return read;
        parsed.rows.push_back (std::move (row));
    }

    // Assigned only after the last row has been read, so a failure at any effect leaves the
    // caller's payload as it was.
    if (payload != nullptr)
        *payload = std::move (parsed);
    return juce::Result::ok();
}

juce::Result parseVstChainText (const juce::String& chainText, Vst3Payload* payload)
{
    std::unique_ptr<juce::XmlElement> root;
    const auto parsed = parseStrictXml (chainText, maxChainTextBytes, root);
    if (parsed.failed())
        return parsed;

    return parseVstChainElement (*root, payload);
}

juce::Result validateVstChainElement (const juce::XmlElement& root)
{
    return parseVstChainElement (root, nullptr);
}

juce::Result validateVstChainText (const juce::String& chainText)
{
    return parseVstChainText (chainText, nullptr);
}

juce::Result validateVstChainText (const juce::String& chainText, std::unique_ptr<juce::XmlElement>& parsed)
{
    std::unique_ptr<juce::XmlElement> root;
    const auto read = parseStrictXml (chainText, maxChainTextBytes, root);
    if (read.failed())
        return read;

    if (auto checked = validateVstChainElement (*root); checked.failed())
        return checked;

    // The caller's pointer is replaced only here, so a failed check keeps whatever it held.
    parsed = std::move (root);
    return juce::Result::ok();
}

bool isValidVst3HostState (const juce::MemoryBlock& state)
{
    const auto size = state.getSize();
    if (size == 0)
        return true;

    // The smallest container is 9 bytes: 4 of magic, 4 of length, no text and the final NUL.
    if (size < 9 || size > maxPluginStateBytes || ! startsWithHostStateMagic (state))
        return false;

    const auto* bytes = static_cast<const unsigned char*> (state.getData());
    // Built byte by byte, so the result does not depend on the machine's byte order: 2C 01 00 00
    // gives 44 + 256 = 300, and the whole state must then be 309 bytes.
    const auto n = (std::uint32_t)bytes[4] | ((std::uint32_t)bytes[5] << 8) | ((std::uint32_t)bytes[6] << 16)
                   | ((std::uint32_t)bytes[7] << 24);

    // The sum is taken in 64 bits; in 32 bits a length near the maximum would wrap and could match
    // a small size.
    if ((std::uint64_t)n + 9 != size || bytes[size - 1] != 0)
        return false;

    const auto* text = bytes + 8;
    // A juce::String ends at its first NUL, so text behind an embedded one would escape the XML
    // check.
    if (std::memchr (text, 0, n) != nullptr || ! isStrictUtf8 (text, n))
        return false;

    std::unique_ptr<juce::XmlElement> root;
    if (parseStrictXml (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int)n), maxPluginStateBytes, root).failed())
        return false;

    if (! isTag (*root, "VST3PluginState") || root->getNumAttributes() != 0 || root->getNumChildElements() > 2)
        return false;

    bool seenComponent = false, seenController = false;
    for (const auto* child : root->getChildIterator())
    {
        // For an unknown tag this refers to the controller flag, but the test below refuses that
        // tag before the flag is set. Each known tag may appear once, in either order, or be
        // absent.
        auto& seen = isTag (*child, "IComponent") ? seenComponent : seenController;
        if ((! isTag (*child, "IComponent") && ! isTag (*child, "IEditController")) || seen
            || child->getNumAttributes() != 0)
            return false;
        seen = true;

        // Decoded only to prove that it can be read within the limit, then dropped.
        juce::MemoryBlock block;
        if (readLegacyStateBlock (*child, maxPluginStateBytes, block).failed())
            return false;
    }

    return true;
}
} // namespace rvl
