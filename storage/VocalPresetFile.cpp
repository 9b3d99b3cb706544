/*
 * Converts a vocal preset to its XML document and back under one set of rules. Writing validates
 * the preset first, then builds the tree and measures the text. Reading passes the strict gate,
 * checks the structure, fills a local candidate and validates it. Both directions hand over their
 * result as the last step, so a failure leaves the caller's object as it was.
 */
#include "storage/VocalPresetFile.h"
#include "storage/PayloadCodec.h"
#include "storage/PresetXmlIds.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/TextTests.h"

namespace rvl
{
namespace
{
// The reader demands exactly these attributes. One added in writeVocalPresetXml but not here would
// make every newly written document unreadable.
const juce::StringArray rootAttributes { presetxml::schema, presetxml::mapping, presetxml::id, presetxml::name,
                                         presetxml::origin, presetxml::revision, presetxml::description, presetxml::mode };

// The largest value parseDecimalU64 accepts. A higher revision could be written as text but would
// be refused on reading.
constexpr std::uint64_t maxRevision = 9223372036854775807ull;

juce::Result validatePresetMetadata (const UnifiedVocalPreset& p)
{
    // The writable-text tests keep out characters the file could store but never read back.
    const bool metadataOk = isValidUuidText (p.id) && p.name.trim().isNotEmpty() && p.name.length() <= 128
                            && isWritableXmlText (p.name) && p.description.length() <= 2048 && isWritableXmlText (p.description)
                            && p.tags.size() <= 16 && p.revision <= maxRevision && p.schema == 1 && p.mapping == 1
                            && (p.origin == UnifiedVocalPreset::originFactory || p.origin == UnifiedVocalPreset::originUser);
    if (! metadataOk)
        return juce::Result::fail ("Invalid preset identity/metadata/schema");

    for (const auto& tag : p.tags)
        if (tag.isEmpty() || tag.length() > 64 || ! isWritableXmlText (tag))
            return juce::Result::fail ("Invalid preset tag");
    return juce::Result::ok();
}
} // namespace

juce::Result validateVocalPreset (const UnifiedVocalPreset& p)
{
    // Metadata comes first because it is cheap to test; the payload check involves a
    // serialisation.
    if (auto r = validatePresetMetadata (p); r.failed())
        return r;
    return validateProcessingPayload (p.payload);
}

juce::Result writeVocalPresetXml (const UnifiedVocalPreset& p, juce::String& text)
{
    if (auto r = validateVocalPreset (p); r.failed())
        return r;

    juce::XmlElement root (presetxml::root);
    root.setAttribute (presetxml::schema, "1");
    root.setAttribute (presetxml::mapping, juce::String (p.mapping));
    root.setAttribute (presetxml::id, p.id);
    root.setAttribute (presetxml::name, p.name);
    root.setAttribute (presetxml::origin, p.origin == UnifiedVocalPreset::originFactory ? presetxml::originFactory : presetxml::originUser);
    root.setAttribute (presetxml::revision, juce::String (p.revision));
    root.setAttribute (presetxml::description, p.description);
    root.setAttribute (presetxml::mode, p.payload.isBuiltIn() ? presetxml::modeBuiltIn : presetxml::modeVst3);

    // Written even without tags, because the reader insists on two children.
    auto* tags = root.createNewChildElement (presetxml::tags);
    for (const auto& tag : p.tags)
        tags->createNewChildElement (presetxml::tag)->setAttribute (presetxml::tagValue, tag);

    std::unique_ptr<juce::XmlElement> payload;
    if (auto r = serialisePayloadXml (p.payload, payload); r.failed())
        return r;
    // The root takes ownership here and deletes the payload with itself, hence the release.
    root.addChildElement (payload.release());

    auto document = root.toString();
    // Measured on the finished text, since escaping can make it longer than the fields: "&" alone
    // becomes "&amp;". A document of exactly 8388608 bytes still passes.
    if ((std::int64_t)document.getNumBytesAsUTF8() > maxVocalPresetBytes)
        return juce::Result::fail ("Vocal Preset exceeds 8 MiB; nothing saved");
    text = std::move (document);
    return juce::Result::ok();
}

juce::Result readVocalPresetXml (const juce::String& text, UnifiedVocalPreset& preset)
{
    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (text, (std::uint64_t)maxVocalPresetBytes, root); r.failed())
        return r;

    // Schema and mapping are compared as text, so "01" is refused although its value is 1. The
    // candidate below keeps its defaults of 1 for both, which match what was tested here.
    if (root->getTagName() != presetxml::root || ! hasExactAttributes (*root, rootAttributes)
        || root->getStringAttribute (presetxml::schema) != "1" || root->getStringAttribute (presetxml::mapping) != "1"
        || root->getNumChildElements() != 2)
        return juce::Result::fail ("Invalid or unsupported Vocal Preset schema");

    UnifiedVocalPreset candidate;
    candidate.id = root->getStringAttribute (presetxml::id);
    candidate.name = root->getStringAttribute (presetxml::name);
    candidate.description = root->getStringAttribute (presetxml::description);

    const auto origin = root->getStringAttribute (presetxml::origin);
    if (origin != presetxml::originFactory && origin != presetxml::originUser)
        return juce::Result::fail ("Invalid preset origin");
    candidate.origin = origin == presetxml::originFactory ? UnifiedVocalPreset::originFactory : UnifiedVocalPreset::originUser;

    // Digits only, up to 2^63 - 1. Revision 0 is accepted, so a draft survives a round trip.
    if (! parseDecimalU64 (root->getStringAttribute (presetxml::revision), candidate.revision))
        return juce::Result::fail ("Invalid preset revision");

    const auto mode = root->getStringAttribute (presetxml::mode);
    const juce::XmlElement* tags = nullptr;
    const juce::XmlElement* payload = nullptr;
    // An unknown mode also yields the vst3 name here; the mode test after the loop refuses it.
    const juce::String payloadName = mode == presetxml::modeBuiltIn ? presetxml::builtIn : presetxml::vst3;
    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName() == presetxml::tags)
            tags = child;
        else if (child->getTagName() == payloadName)
            payload = child;
    }
    // With exactly two children, finding both proves there is one of each, in either order. Two
    // tags elements would leave payload null, and so would a built-in mode with a vst3 child. The
    // tag count is limited before the loop copies any of them.
    if ((mode != presetxml::modeBuiltIn && mode != presetxml::modeVst3) || tags == nullptr || payload == nullptr
        || tags->getNumAttributes() != 0 || tags->getNumChildElements() > 16)
        return juce::Result::fail ("Preset mode/payload mismatch");

    for (auto* tag : tags->getChildIterator())
    {
        // A tag carries its text in the attribute alone; content inside the element is refused
        // rather than dropped silently.
        if (tag->getTagName() != presetxml::tag || ! hasExactAttributes (*tag, { presetxml::tagValue }) || ! hasNoChildElements (*tag))
            return juce::Result::fail ("Invalid preset tags");
        candidate.tags.add (tag->getStringAttribute (presetxml::tagValue));
    }

    // readPayloadXml has validated the payload already; validating it again would give the
    // same answer at the cost of another serialisation.
    if (auto r = readPayloadXml (*payload, candidate.payload); r.failed())
        return r;
    // Runs last because it needs the tags as well. It covers what the structure tests left open:
    // the form of the id, the lengths and the blank name.
    if (auto r = validatePresetMetadata (candidate); r.failed())
        return r;

    preset = std::move (candidate);
    return juce::Result::ok();
}

juce::Result readVocalPresetFile (const juce::File& file, UnifiedVocalPreset& preset)
{
    juce::String text;
    // The size limit applies to the file here and again to the text in parseStrictXml.
    if (auto r = readStateFile (file, maxVocalPresetBytes, text); r.failed())
        return r;
    return readVocalPresetXml (text, preset);
}

juce::File getUserPresetFolder (const juce::File& dataRoot)
{
    // Only builds the path; the folder is not created.
    return dataRoot.getChildFile ("VocalPresets").getChildFile ("User");
}

juce::File getUserPresetFolder (const UserDataLocations& locations)
{
    return getUserPresetFolder (locations.dataRoot);
}
} // namespace rvl
