/*
 * Converts between the XML text of a plug-in chain and a payload of plug-in rows. Reading parses
 * the text strictly, checks the root, turns each Effect into a row and validates the whole payload
 * before the caller's is replaced. Writing builds the same layout from the rows, leaving out
 * optional attributes that do not apply, because the reader treats their presence as meaningful.
 */
#include "storage/ProjectVstChain.h"

#include "storage/ChainTextChecks.h"
#include "storage/LegacyStateBlock.h"
#include "storage/PayloadCodec.h"
#include "storage/PluginDescriptionXml.h"
#include "storage/ProjectValueForms.h"
#include "storage/StrictXml.h"

namespace rvl
{
namespace
{
// The bypass flag is required and the other two are optional, so bypass with classUid must count
// 2. Any unknown attribute makes the count too high and fails the effect.
bool hasOneOfTheEffectAttributeSets (const juce::XmlElement& effect)
{
    const bool uid = effect.hasAttribute ("classUid");
    const bool streamOnly = effect.hasAttribute ("streamOnly");
    const int expected = 1 + (uid ? 1 : 0) + (streamOnly ? 1 : 0);
    return effect.hasAttribute ("bypass") && effect.getNumAttributes() == expected;
}

juce::Result readEffect (const juce::XmlElement& effect, PluginRow& row)
{
    const auto bypass = effect.getStringAttribute ("bypass");
    // Two children with both names found means exactly one PLUGIN and one State, in either order.
    // A streamOnly attribute must be 1, which is why its mere presence sets the flag below.
    if (! isTag (effect, "Effect") || ! hasOneOfTheEffectAttributeSets (effect) || (bypass != "0" && bypass != "1")
        || (effect.hasAttribute ("streamOnly") && effect.getStringAttribute ("streamOnly") != "1")
        || effect.getNumChildElements() != 2 || findChild (effect, "PLUGIN") == nullptr
        || findChild (effect, "State") == nullptr)
        return juce::Result::fail ("Invalid legacy effect");

    row.bypassed = bypass == "1";
    row.streamOnly = effect.hasAttribute ("streamOnly");

    if (effect.hasAttribute ("classUid"))
    {
        // Raised to upper case before the test, so lower-case digits are accepted and rows hold a
        // single spelling.
        row.classUid = effect.getStringAttribute ("classUid").toUpperCase();
        if (row.classUid.length() != 32 || ! row.classUid.containsOnly ("0123456789ABCDEF"))
            return juce::Result::fail ("Invalid legacy full class UID");
    }

    if (! readPluginDescriptionXml (*findChild (effect, "PLUGIN"), row.description))
        return juce::Result::fail ("Invalid legacy description");

    return readLegacyStateBlock (*findChild (effect, "State"), maxPluginStateBytes, row.state);
}
} // namespace

juce::Result readLegacyVstChain (const juce::String& chainText, Vst3Payload& payload)
{
    std::unique_ptr<juce::XmlElement> root;
    if (auto parsed = parseStrictXml (chainText, maxChainTextBytes, root); parsed.failed())
        return parsed;

    // At most 12 effects are accepted; a chain with none passes this test.
    if (! isTag (*root, "RavelinthorpeVstChain") || root->getNumAttributes() != 1
        || ! root->hasAttribute ("version") || root->getStringAttribute ("version") != "1"
        || root->getNumChildElements() > 12)
        return juce::Result::fail ("Invalid legacy chain");

    Vst3Payload read;
    for (const auto* effect : root->getChildIterator())
    {
        PluginRow row;
        if (auto r = readEffect (*effect, row); r.failed())
            return r;
        read.rows.push_back (std::move (row));
    }

    // The chain text has no place for these two, so they are set here before the payload is
    // validated.
    read.bypassed = false;
    read.headphoneNoise = 0;
    if (auto valid = validateProcessingPayload (VocalProcessingPayload (read)); valid.failed())
        return valid;

    payload = std::move (read);
    return juce::Result::ok();
}

juce::String writeVstChainXml (const Vst3Payload& payload)
{
    juce::XmlElement root ("RavelinthorpeVstChain");
    root.setAttribute ("version", 1);

    for (const auto& row : payload.rows)
    {
        auto* effect = root.createNewChildElement ("Effect");
        effect->setAttribute ("bypass", row.bypassed ? 1 : 0);
        // The Stream-only flag is part of the row; dropping it would move the effect
        // onto the headphones when the project is opened again.
        if (row.streamOnly)
            effect->setAttribute ("streamOnly", 1);
        // Left out when empty, since readEffect demands 32 hexadecimal digits whenever the
        // attribute is present.
        if (row.classUid.isNotEmpty())
            effect->setAttribute ("classUid", row.classUid.toUpperCase());

        // The release passes ownership to the effect element, which deletes the description with
        // the rest of the tree.
        effect->addChildElement (row.description.createXml().release());
        effect->createNewChildElement ("State")->addTextElement (row.state.toBase64Encoding());
    }

    return toDocumentText (root);
}
} // namespace rvl
