/*  Implementation notes

    Validation ends by serialising the payload with the same code that writes, so that the
    8 MiB limit is measured on exactly the written form. It measures a placeholder form in
    which every state is one Base64 character and a dummy digest, which renders to the same
    size without encoding or hashing the states; only the final write encodes and hashes.
    Readers build the payload aside and move it out only after it validated.
*/

#include "storage/PayloadCodec.h"
#include "dsp/VocalSettings.h"
#include "storage/PluginDescriptionXml.h"
#include "storage/PresetXmlIds.h"
#include "storage/TextTests.h"
#include "storage/VoiceFxAttributes.h"

namespace rvl
{
namespace
{
// The attributes a BuiltIn element must carry, no more and no fewer, unless it also has the Voice
// FX ones. makeBuiltInElement writes this same set, so a name added on one side has to be added on
// the other or written presets stop loading.
const juce::StringArray builtInNames { presetxml::settings, presetxml::details, presetxml::eq0, presetxml::eq1,
                                       presetxml::eq2, presetxml::eq3, presetxml::compressor };

// Exactly one character: "true", an empty string or "01" is no flag.
bool isFlag (const juce::String& text) { return text == "0" || text == "1"; }

bool isFullClassUid (const juce::String& text)
{
    return text.length() == 32 && text.containsOnly ("0123456789abcdefABCDEF");
}

// Decodes each packed word and encodes it again. A word holding anything that decoding does not
// carry through comes back different and is refused, so an accepted payload has a single written
// form.
juce::Result validateBuiltIn (const BuiltInPayload& p)
{
    if (encodeVocalSettings (decodeVocalSettings (p.settings)) != p.settings
        || encodeVocalDetailSettings (decodeVocalDetailSettings (p.details)) != p.details
        || ! p.fx.isValid())
        return juce::Result::fail ("Invalid/noncanonical built-in parameters or custom bank");
    return juce::Result::ok();
}

// Checks what can be judged from the rows themselves; the size of the whole payload is measured
// later by buildPayloadElement. An empty chain is valid.
juce::Result validateVst3 (const Vst3Payload& p)
{
    if (p.rows.size() > Vst3Payload::maxRows)
        return juce::Result::fail ("Maximum 12 Vocal VST3 effects");
    if (p.headphoneNoise < 0 || p.headphoneNoise > Vst3Payload::maxHeadphoneNoise)
        return juce::Result::fail ("Invalid headphone noise reduction");

    for (size_t i = 0; i < p.rows.size(); ++i)
    {
        const auto& row = p.rows[i];
        bool duplicate = false;
        // Compares with the earlier rows only, which finds each pair once; the row limit above
        // keeps this nested loop small.
        for (size_t k = 0; k < i; ++k)
            duplicate = duplicate || p.rows[k].rowId == row.rowId;
        if (! isValidUuidText (row.rowId) || duplicate)
            return juce::Result::fail ("Invalid/duplicate plugin row UUID");
        if (row.classUid.isNotEmpty() && ! isFullClassUid (row.classUid))
            return juce::Result::fail ("Invalid full VST3 class UID");
        // The class UID may be empty, but then one of the two numeric ids must be non-zero, or
        // nothing would tell which plug-in in the module is meant.
        const bool hasIdentity = row.classUid.isNotEmpty() || row.description.uniqueId != 0 || row.description.deprecatedUid != 0;
        // The qualified name selects the storage rule from preset, not the library's function of
        // the same name in ModulePaths.
        if (! preset::isValidVst3Description (row.description) || ! hasIdentity)
            return juce::Result::fail ("Invalid VST3 description/identity");
        if (row.state.getSize() > PluginRow::maxPluginStateBytes)
            return juce::Result::fail ("Plugin state exceeds 1 MiB; no data truncated");
    }
    return juce::Result::ok();
}

// Writes the words as they are, without checking them; writePayloadXml validates first. The four
// EQ words go out in index order, which readBuiltIn relies on.
std::unique_ptr<juce::XmlElement> makeBuiltInElement (const BuiltInPayload& p)
{
    auto e = std::make_unique<juce::XmlElement> (presetxml::builtIn);
    e->setAttribute (presetxml::settings, toHexWord (p.settings));
    e->setAttribute (presetxml::details, toHexWord (p.details));
    e->setAttribute (presetxml::eq0, toHexWord (p.fx.words[0]));
    e->setAttribute (presetxml::eq1, toHexWord (p.fx.words[1]));
    e->setAttribute (presetxml::eq2, toHexWord (p.fx.words[2]));
    e->setAttribute (presetxml::eq3, toHexWord (p.fx.words[3]));
    e->setAttribute (presetxml::compressor, toHexWord (p.fx.words[VoiceFxParameters::studioCompressor]));
    writeVoiceFxAttributes (*e, p.fx);
    return e;
}

/** With measureOnly, each state is written as a placeholder: a digest of the right
    length and one Base64 character, its other characters counted in extraBytes. The
    framework writes Base64 characters unescaped, so the rendered size stays exact
    without encoding or hashing a megabyte per row. */
juce::Result makeVst3Element (const Vst3Payload& p, std::unique_ptr<juce::XmlElement>& out, bool measureOnly, size_t& extraBytes)
{
    auto e = std::make_unique<juce::XmlElement> (presetxml::vst3);
    e->setAttribute (presetxml::bypassed, p.bypassed ? "1" : "0");
    // Zero is expressed by leaving the attribute out. readVst3 accepts only 1 to 30 when it is
    // present, so a written "0" would make the preset unreadable.
    if (p.headphoneNoise > 0)
        e->setAttribute (presetxml::headphoneNoise, juce::String (p.headphoneNoise));

    for (const auto& row : p.rows)
    {
        auto* plugin = e->createNewChildElement (presetxml::plugin);
        plugin->setAttribute (presetxml::rowId, row.rowId);
        // Upper case here and in readRow gives a UID one spelling, so payloads that differ only in
        // its letter case are written alike.
        plugin->setAttribute (presetxml::classUid, row.classUid.toUpperCase());
        plugin->setAttribute (presetxml::bypassed, row.bypassed ? "1" : "0");
        // Written only when set, since readRow refuses any value but "1".
        if (row.streamOnly)
            plugin->setAttribute (presetxml::streamOnly, "1");
        // release hands the new element to its parent, which owns and deletes it from then on.
        plugin->addChildElement (row.description.createXml().release());

        auto* state = plugin->createNewChildElement (presetxml::state);
        state->setAttribute (presetxml::encoding, presetxml::encodingBase64);
        // Zeros stand in for the digest while measuring: same length, no hashing. In the real pass
        // a result that is not 64 characters long counts as a failed hash and stops the write.
        const auto digest = measureOnly ? juce::String::repeatedString ("0", 64) : sha256Hex (row.state);
        if (digest.length() != 64)
            return juce::Result::fail ("Windows SHA-256 failed; state not serialized");
        state->setAttribute (presetxml::bytes, juce::String ((juce::int64)row.state.getSize()));
        state->setAttribute (presetxml::sha256, digest);
        // An empty state gets no text child but keeps its size of 0 and its digest, so the reader
        // still has a full header to check.
        if (row.state.getSize() > 0)
        {
            if (measureOnly)
            {
                state->addTextElement ("A");
                // Base64 turns every started group of 3 bytes into 4 characters, and one of them
                // is already in the element. For 10 bytes that is 4 * 4 - 1 = 15 extra, 16 with
                // the "A".
                extraBytes += 4 * ((row.state.getSize() + 2) / 3) - 1;
            }
            else
            {
                state->addTextElement (toStandardBase64 (row.state));
            }
        }
    }
    // Handed over only when every row succeeded; an early return leaves out as it was.
    out = std::move (e);
    return juce::Result::ok();
}

juce::Result readBuiltIn (const juce::XmlElement& e, BuiltInPayload& out)
{
    // Any Voice FX attribute switches to the larger exact set, so a partly written extension is
    // refused instead of being filled up with defaults.
    const bool withFx = hasVoiceFxAttributes (e);
    const bool shapeOk = withFx ? hasExactVoiceFxAttributeSet (e, builtInNames) : hasExactAttributes (e, builtInNames);
    if (! shapeOk || e.getNumChildElements() != 0)
        return juce::Result::fail ("Invalid BuiltIn payload shape");

    BuiltInPayload p;
    // Clears the words from voiceColor on, so an element without the extension reads as zeros
    // there and not as whatever a new BuiltInPayload holds. It runs before any word is read, so it
    // cannot wipe a value from the file.
    for (size_t w = VoiceFxParameters::voiceColor; w < VoiceFxParameters::numWords; ++w)
        p.fx.words[w] = 0;
    if (withFx && ! readVoiceFxAttributes (e, p.fx))
        return juce::Result::fail ("Invalid or unsupported Voice FX extension");

    // These reads check only the hex form. Whether the words are canonical is decided by
    // validateBuiltIn, which readPayloadXml reaches afterwards.
    if (! parseHexU64 (e.getStringAttribute (presetxml::settings), p.settings)
        || ! parseHexU64 (e.getStringAttribute (presetxml::details), p.details)
        || ! parseHexU64 (e.getStringAttribute (presetxml::compressor), p.fx.words[VoiceFxParameters::studioCompressor]))
        return juce::Result::fail ("Invalid built-in parameter word");
    // The position in this list is the index in fx.words, matching the order in
    // makeBuiltInElement; swapping two names would swap two EQ bands.
    const char* bands[] = { presetxml::eq0, presetxml::eq1, presetxml::eq2, presetxml::eq3 };
    for (size_t b = 0; b < 4; ++b)
        if (! parseHexU64 (e.getStringAttribute (bands[b]), p.fx.words[b]))
            return juce::Result::fail ("Invalid custom EQ word");

    out = p;
    return juce::Result::ok();
}

juce::Result readRow (const juce::XmlElement& e, PluginRow& row)
{
    const juce::StringArray rowNames { presetxml::rowId, presetxml::classUid, presetxml::bypassed };
    const juce::StringArray streamOnlyNames { presetxml::rowId, presetxml::classUid, presetxml::bypassed, presetxml::streamOnly };
    // The count of 2 includes text children, so stray text between the elements also fails. The
    // flag for stream-only rows must be "1" or absent; "0" is refused.
    const bool shapeOk = e.getTagName() == presetxml::plugin
                         && (hasExactAttributes (e, rowNames) || hasExactAttributes (e, streamOnlyNames))
                         && isFlag (e.getStringAttribute (presetxml::bypassed))
                         && (! e.hasAttribute (presetxml::streamOnly) || e.getStringAttribute (presetxml::streamOnly) == "1")
                         && e.getNumChildElements() == 2
                         && e.getChildByName (presetxml::pluginDescription) != nullptr
                         && e.getChildByName (presetxml::state) != nullptr;
    if (! shapeOk)
        return juce::Result::fail ("Invalid plugin row");

    // getChildByName ignores letter case; the exact names are required.
    const juce::XmlElement* descriptionElement = nullptr;
    const juce::XmlElement* stateElement = nullptr;
    for (auto* child : e.getChildIterator())
    {
        if (child->getTagName() == presetxml::pluginDescription)
            descriptionElement = child;
        else if (child->getTagName() == presetxml::state)
            stateElement = child;
    }
    // With exactly two children, both pointers are set only if there is one of each. Two state
    // elements, for example, leave descriptionElement null.
    if (descriptionElement == nullptr || stateElement == nullptr)
        return juce::Result::fail ("Invalid plugin row");

    row.rowId = e.getStringAttribute (presetxml::rowId);
    row.classUid = e.getStringAttribute (presetxml::classUid).toUpperCase();
    row.bypassed = e.getStringAttribute (presetxml::bypassed) == "1";
    row.streamOnly = e.hasAttribute (presetxml::streamOnly);

    if (! readPluginDescriptionXml (*descriptionElement, row.description))
        return juce::Result::fail ("Invalid plugin description");

    // The declared size is bounded before any text is decoded, so an oversized claim is refused on
    // the header alone.
    const auto& s = *stateElement;
    std::uint64_t numBytes = 0;
    if (! hasExactAttributes (s, { presetxml::encoding, presetxml::bytes, presetxml::sha256 })
        || s.getStringAttribute (presetxml::encoding) != presetxml::encodingBase64
        || ! parseDecimalU64 (s.getStringAttribute (presetxml::bytes), numBytes) || numBytes > PluginRow::maxPluginStateBytes
        || s.getStringAttribute (presetxml::sha256).length() != 64)
        return juce::Result::fail ("Invalid/oversized plugin state header");

    // getAllSubText also collects text from nested elements, which could otherwise pass as part of
    // the state.
    for (auto* child : s.getChildIterator())
        if (! child->isTextElement())
            return juce::Result::fail ("Nested plugin state is invalid");

    const auto text = s.getAllSubText();
    if (! hasStandardBase64Shape (text, (size_t)numBytes))
        return juce::Result::fail ("Invalid/truncated Base64 state");

    // The shape test leaves nothing that fails to decode to the declared size; what
    // can still differ from the writer's text is a non-zero bit after the last byte.
    juce::MemoryBlock bytes;
    // The digest is taken over the decoded bytes and compared exactly, letter case included. A
    // failed hash cannot slip through, because the stored text is known to be 64 characters long.
    if (! decodeCanonicalBase64 (text, (size_t)numBytes, bytes, true) || sha256Hex (bytes) != s.getStringAttribute (presetxml::sha256))
        return juce::Result::fail ("Plugin state integrity check failed");

    // Swapping moves the bytes into the row without copying a state that may be close to the size
    // limit.
    row.state.swapWith (bytes);
    return juce::Result::ok();
}

juce::Result readVst3 (const juce::XmlElement& e, Vst3Payload& out)
{
    // Stays 0 when the attribute is absent, which is how the writer expresses no noise reduction.
    std::uint64_t noise = 0;
    const bool shapeOk = (hasExactAttributes (e, { presetxml::bypassed })
                          || hasExactAttributes (e, { presetxml::bypassed, presetxml::headphoneNoise }))
                         && isFlag (e.getStringAttribute (presetxml::bypassed))
                         && e.getNumChildElements() <= (int)Vst3Payload::maxRows
                         && (! e.hasAttribute (presetxml::headphoneNoise)
                             || (parseDecimalU64 (e.getStringAttribute (presetxml::headphoneNoise), noise) && noise >= 1 && noise <= 30));
    if (! shapeOk)
        return juce::Result::fail ("Invalid VST3 payload shape");

    Vst3Payload p;
    p.bypassed = e.getStringAttribute (presetxml::bypassed) == "1";
    p.headphoneNoise = (int)noise;
    // Child order is chain order. Each child has to be a plugin row, as readRow tests the tag
    // name, and the first bad one refuses the whole payload. Duplicate row ids pass here and are
    // caught by validateVst3.
    for (auto* child : e.getChildIterator())
    {
        PluginRow row;
        if (auto r = readRow (*child, row); r.failed())
            return r;
        p.rows.push_back (std::move (row));
    }
    out = std::move (p);
    return juce::Result::ok();
}
} // namespace

namespace
{
// Builds the element for either mode, in one of two passes. The measuring pass enforces the size
// limit; the final pass does not repeat the test, so it must follow a measuring pass on the same
// payload.
juce::Result buildPayloadElement (const VocalProcessingPayload& payload, bool measureOnly, std::unique_ptr<juce::XmlElement>& element)
{
    std::unique_ptr<juce::XmlElement> built;
    // Stays 0 for a built-in payload, whose element is rendered in full even when measuring. For
    // VST3 it holds the characters the placeholders left out. Row limits alone do not keep a chain
    // within bounds: six states of 1 MiB need 6 * 1398104 = 8388624 characters, more than 8 MiB,
    // while five fit.
    size_t extraBytes = 0;
    if (payload.isBuiltIn())
        built = makeBuiltInElement (payload.builtIn());
    else if (auto r = makeVst3Element (payload.vst3(), built, measureOnly, extraBytes); r.failed())
        return r;

    // The payload rendered as a document of its own, with the default text format;
    // measured on the placeholder element, which renders to the same size.
    if (measureOnly && built->toString().getNumBytesAsUTF8() + extraBytes > maxPayloadDocumentBytes)
        return juce::Result::fail ("Vocal processing payload exceeds 8 MiB");

    element = std::move (built);
    return juce::Result::ok();
}
} // namespace

// Measuring first means a payload that is too large is refused before any state is encoded or
// hashed. The rows are not validated here, so callers with unchecked data go through
// writePayloadXml.
juce::Result serialisePayloadXml (const VocalProcessingPayload& payload, std::unique_ptr<juce::XmlElement>& element)
{
    std::unique_ptr<juce::XmlElement> measured;
    if (auto r = buildPayloadElement (payload, true, measured); r.failed())
        return r;
    return buildPayloadElement (payload, false, element);
}

// Runs the field checks first, then the measuring pass, and throws its element away. As nothing is
// hashed, a payload that passes can still fail to write if hashing fails.
juce::Result validateProcessingPayload (const VocalProcessingPayload& payload)
{
    const auto checked = payload.isBuiltIn() ? validateBuiltIn (payload.builtIn()) : validateVst3 (payload.vst3());
    if (checked.failed())
        return checked;
    std::unique_ptr<juce::XmlElement> discarded;
    return buildPayloadElement (payload, true, discarded);
}

juce::Result writePayloadXml (const VocalProcessingPayload& payload, std::unique_ptr<juce::XmlElement>& element)
{
    const auto checked = payload.isBuiltIn() ? validateBuiltIn (payload.builtIn()) : validateVst3 (payload.vst3());
    if (checked.failed())
        return checked;
    // serialisePayloadXml measures by itself, so calling validateProcessingPayload above would
    // only do that work twice.
    return serialisePayloadXml (payload, element);
}

juce::Result readPayloadXml (const juce::XmlElement& element, VocalProcessingPayload& payload)
{
    // Everything is read into this candidate, so a failure at any step leaves the caller's payload
    // unchanged.
    VocalProcessingPayload candidate;
    if (element.getTagName() == presetxml::builtIn)
    {
        BuiltInPayload p;
        if (auto r = readBuiltIn (element, p); r.failed())
            return r;
        candidate = std::move (p);
    }
    else if (element.getTagName() == presetxml::vst3)
    {
        Vst3Payload p;
        if (auto r = readVst3 (element, p); r.failed())
            return r;
        candidate = std::move (p);
    }
    else
    {
        return juce::Result::fail ("Unknown processing payload/mode");
    }

    // The readers check only form and single values. This adds the rules across rows, the plug-in
    // identity, the canonical words and the total size, so a file is held to the same rules as a
    // write.
    if (auto r = validateProcessingPayload (candidate); r.failed())
        return r;
    payload = std::move (candidate);
    return juce::Result::ok();
}

// Compares the written forms: attribute order is ignored, row order counts. An invalid payload
// matches nothing, not even itself. Both sides are fully encoded and hashed, so this costs far
// more than comparing fields.
bool payloadsMatch (const VocalProcessingPayload& a, const VocalProcessingPayload& b)
{
    std::unique_ptr<juce::XmlElement> ea, eb;
    return writePayloadXml (a, ea).wasOk() && writePayloadXml (b, eb).wasOk() && ea->isEquivalentTo (eb.get(), true);
}

// Built-in settings store the opposite sense, effects on, so the value is inverted. For a VST3
// chain only the chain's own flag counts, not those of its rows.
bool isPayloadBypassed (const VocalProcessingPayload& payload)
{
    if (payload.isBuiltIn())
        return ! decodeVocalSettings (payload.builtIn().settings).effectsOn;
    return payload.vst3().bypassed;
}

void setPayloadBypassed (VocalProcessingPayload& payload, bool bypassed)
{
    if (payload.isVst3())
    {
        payload.vst3().bypassed = bypassed;
        return;
    }
    // The flag sits inside the packed settings word, so the word is decoded, changed and encoded
    // again; the other settings pass through this round trip.
    auto settings = decodeVocalSettings (payload.builtIn().settings);
    settings.effectsOn = ! bypassed;
    payload.builtIn().settings = encodeVocalSettings (settings);
}
} // namespace rvl
