/*
 * Converts vocal-preset projects between ExclusiveProjectDocument and XML text, and loads or saves
 * them as files. Writing validates the document, has the legacy writer serialise a projection of
 * it, then edits that tree so that "VoiceProcessing" replaces the legacy voice. Reading runs the
 * other way: it checks the schema, takes the snapshots out of "VoiceProcessing", rebuilds the
 * legacy voice in the tree and lets the legacy reader fill the shared fields. Both directions work
 * on local copies and assign the caller's object last, so a failure leaves it unchanged.
 * loadProjectFile picks the family by the root's version text.
 */
#include "storage/ProjectExclusiveFile.h"

/*  Implementation notes

    Every section this family shares with the legacy family goes through the legacy
    writer and reader: the writer writes a legacy projection of the document and then
    swaps the legacy voice for "VoiceProcessing"; the reader rebuilds the legacy voice from
    the preset in the tree and hands the result to the legacy reader. So each shared
    section has exactly one codec.
*/

#include "platform/FileSystem.h"
#include "storage/AtomicFile.h"
#include "storage/NumberText.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectSections.h"
#include "storage/ProjectValueForms.h"
#include "storage/ProjectVstChain.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/TextTests.h"
#include "storage/VocalPresetFile.h"
#include "storage/VoiceFxAttributes.h"

namespace rvl
{
namespace
{
// 8 MiB (8 x 1024 x 1024), the limit passed to the XML gate when the writer parses the preset's
// own text back into an element.
constexpr std::uint64_t maxPresetTextBytes = 8388608;

juce::Result fail (const char* message) { return juce::Result::fail (message); }

// The attributes the legacy writer may put on "Voice" besides gain. The exclusive writer strips
// them, and checkVoiceSection accepts "Voice" with gain alone, so a new legacy voice attribute
// must be added here or newly written projects will not read back.
constexpr const char* legacyVoiceAttributes[] = {
    "parameters", "details", "studioEq0", "studioEq1", "studioEq2", "studioEq3", "studioCompressor",
    "voiceFxVersion", "voiceColor", "voiceNoise", "voiceEq", "voiceComp", "voiceDeEss", "voiceDenoise",
    "voiceWarmth", "voiceAir", "voiceReverb", "voiceDelay"
};

// Compares the exact text, not a number: "3" matches while "03" or "3.0" does not. loadProjectFile
// uses the same test to pick the family, so such spellings go to the legacy reader.
bool isExclusiveVersionText (const juce::String& v)
{
    return v == "10" || v == "8" || v == "6" || v == "3";
}

// The first feature that applies decides, so the order must run from the highest version down. A
// document with both app inserts and shared Returns gets "10", whose schema allows both sections;
// testing the Returns first would give "8", which checkSchema refuses when "AppInserts" is
// present.
juce::String exclusiveVersionText (const ExclusiveProjectDocument& document)
{
    if (! document.appInsertOwners.empty())
        return "10";
    if (! document.sharedReturns.empty())
        return "8";
    if (hasAppMusic (document))
        return "6";
    return "3";
}

// Looks for a built-in payload in the active preset, then in the inactive snapshot, then takes the
// fallback. The result is a reference into one of the two arguments, so both must outlive its use;
// a temporary passed as fallback would leave it dangling.
const BuiltInPayload& builtInSource (const ExclusiveProjectDocument& d, const BuiltInPayload& fallback)
{
    if (d.preset.payload.isBuiltIn())
        return d.preset.payload.builtIn();
    if (d.inactivePayload.has_value() && d.inactivePayload->isBuiltIn())
        return d.inactivePayload->builtIn();
    return fallback;
}

// The counterpart of builtInSource for the other mode, with the same search order and the same
// lifetime rule.
const Vst3Payload& vst3Source (const ExclusiveProjectDocument& d, const Vst3Payload& fallback)
{
    if (! d.preset.payload.isBuiltIn())
        return d.preset.payload.vst3();
    if (d.inactivePayload.has_value() && ! d.inactivePayload->isBuiltIn())
        return d.inactivePayload->vst3();
    return fallback;
}

// Tests the root before any section is read. The sixteen fixed sections here include
// "VoiceProcessing" in the place of "VocalVst", which must be absent; each kind of extension
// present raises the expected count by one.
juce::Result checkSchema (const juce::XmlElement& root)
{
    const auto version = root.getStringAttribute ("version");
    const bool appInserts = findChild (root, "AppInserts") != nullptr;
    const bool sharedReturns = findChild (root, "SharedReturns") != nullptr;
    const bool appMusic = findChild (root, "AppMusic") != nullptr;
    const int extensions = (appInserts ? 1 : 0) + (sharedReturns ? 1 : 0) + (appMusic ? 1 : 0);

    // "AppInserts" must be present for version "10" and absent for the other three. A version "10"
    // root with all three extensions therefore has 19 children.
    bool ok = isTag (root, "RavelinthorpeProject") && isExclusiveVersionText (version)
              && hasExactAttributes (root, { "version", "id", "name" }) && root.getNumChildElements() == 16 + extensions
              && appInserts == (version == "10") && findChild (root, "VocalVst") == nullptr;
    // Version "10" may have or lack "SharedReturns", version "8" needs it, and "6" and "3" forbid
    // it. "AppMusic" is not tied to a version here; checkRootShape does that after the rebuild,
    // where "6" has become 5, which requires it, and "3" has become 2 or 4, which forbid it.
    if (version != "10")
        ok = ok && sharedReturns == (version == "8");

    return ok ? juce::Result::ok() : fail ("Invalid/unsupported exclusive project schema");
}

// Passing this check is what lets the reader dereference "VoiceProcessing" and rebuildLegacyVoice
// dereference "Voice" without null tests.
juce::Result checkVoiceSection (const juce::XmlElement& root)
{
    const auto* voice = findChild (root, "Voice");
    const auto* processing = findChild (root, "VoiceProcessing");
    if (voice == nullptr || ! hasExactAttributes (*voice, { "gain" }) || voice->getNumChildElements() != 0 || processing == nullptr)
        return fail ("Invalid exclusive voice section");

    const auto& p = *processing;
    // Two attributes are mandatory and two optional. Comparing the total with the known ones that
    // are present refuses an unknown attribute: workflow, edited and one stranger make 3 where 2
    // are expected.
    const int expected = 2 + (p.hasAttribute ("streamAuto") ? 1 : 0) + (p.hasAttribute ("streamOffsetMs") ? 1 : 0);
    const auto edited = p.getStringAttribute ("edited");
    // streamAuto has no "0" form, since absence already means off. One child is the active preset
    // alone; two are the preset and the inactive snapshot.
    if (p.getNumAttributes() != expected || ! p.hasAttribute ("workflow") || ! p.hasAttribute ("edited")
        || (p.hasAttribute ("streamAuto") && p.getStringAttribute ("streamAuto") != "1")
        || p.getStringAttribute ("workflow") != "exclusive" || (edited != "0" && edited != "1")
        || p.getNumChildElements() < 1 || p.getNumChildElements() > 2)
        return fail ("Invalid exclusive voice section");

    return juce::Result::ok();
}

bool readStreamOffset (const juce::String& text, int& offset)
{
    // Limiting to 41 on either side keeps the cast to int in range while an excessive number stays
    // recognisably out of bounds: "900" becomes 41 and is refused below. Text that is no integer
    // becomes 0, which is refused too.
    const int value = (int)juce::jlimit<std::int64_t> (-41, 41, parseIntegerText (text).value_or (0));
    // Zero is refused because the writer leaves the attribute out for it. Comparing with the
    // number's own text admits one spelling per value, so "5" passes while "05" and "+5" fail.
    if (value == 0 || value < -40 || value > 40 || juce::String (value) != text)
        return false;
    // Set only on success, so a refused text leaves the caller's value alone.
    offset = value;
    return true;
}

/** Puts the legacy voice back into the tree, so the legacy reader can read it. */
juce::Result rebuildLegacyVoice (juce::XmlElement& root, const ExclusiveProjectDocument& read, const juce::String& version)
{
    ProjectDocument projected;
    // read needs its preset and inactive payload by now, since the projection is built from those
    // two.
    projectExclusiveVoice (projected, read);

    auto* voice = findChild (root, "Voice");
    setWordAttribute (*voice, "parameters", projected.vocalSettings);
    setWordAttribute (*voice, "details", projected.vocalDetailSettings);
    const char* studio[] = { "studioEq0", "studioEq1", "studioEq2", "studioEq3", "studioCompressor" };
    for (size_t i = 0; i < 5; ++i)
        setWordAttribute (*voice, studio[i], projected.voiceFx.words[i]);
    writeVoiceFxAttributes (*voice, projected.voiceFx);

    // Picks the legacy version that demands the same extensions: 10 becomes 9, 8 becomes 7 and 6
    // becomes 5. Version 3 has no extension, so the voice words decide between 4 and 2; version 1
    // is no candidate because the studio words were set above.
    const int legacy = version == "10" ? 9 : version == "8" ? 7
                                         : version == "6"   ? 5
                                                            : (projected.voiceFx.usesCustomFx() ? 4 : 2);
    root.setAttribute ("version", legacy);

    // With "VocalVst" added and "VoiceProcessing" removed, the root is back to the child count
    // checkRootShape expects.
    if (auto r = writeChainSection (root, "VocalVst", projected.vocalChainXml); r.failed())
        return r;
    // This deletes the element, so references into "VoiceProcessing" held by the caller are
    // invalid from here on.
    root.removeChildElement (findChild (root, "VoiceProcessing"), true);
    return juce::Result::ok();
}
} // namespace

juce::Result validateExclusiveProject (const ExclusiveProjectDocument& document)
{
    // The same range readStreamOffset accepts, except that zero is valid in a document and is
    // simply not written.
    if (document.streamOffsetMs < -40 || document.streamOffsetMs > 40)
        return fail ("Invalid Stream offset");

    if (auto r = validateVocalPreset (document.preset); r.failed())
        return r;

    // The two snapshots must be of different modes. With two of the same mode, builtInSource and
    // vst3Source would find only the active one and the inactive data would never reach the
    // projection.
    if (document.inactivePayload.has_value())
    {
        if (document.inactivePayload->isBuiltIn() == document.preset.payload.isBuiltIn())
            return fail ("Inactive snapshot must be the other processing mode");
        if (auto r = validateProcessingPayload (*document.inactivePayload); r.failed())
            return r;
    }

    // The parsed chain is thrown away; the call only tests that the Stream text can be read.
    Vst3Payload stream;
    return readLegacyVstChain (document.streamChainXml, stream);
}

// Sets four fields of target and leaves the rest alone. The active preset supplies the fields of
// its own mode and the inactive payload those of the other, so a built-in preset without an
// inactive snapshot yields its own words plus an empty Vocal chain.
void projectExclusiveVoice (ProjectDocument& target, const ExclusiveProjectDocument& source)
{
    // Named locals, because the lookups may return references to them.
    const BuiltInPayload defaultBuiltIn;
    const Vst3Payload emptyChain;
    const auto& builtIn = builtInSource (source, defaultBuiltIn);

    target.vocalSettings = builtIn.settings;
    target.vocalDetailSettings = builtIn.details;
    target.voiceFx = builtIn.fx;
    target.vocalChainXml = writeVstChainXml (vst3Source (source, emptyChain));
}

// Returns the number the writer puts on the root (10, 8, 6 or 3), derived from the same text so
// that the two cannot disagree.
int chooseExclusiveProjectVersion (const ExclusiveProjectDocument& document)
{
    return (int)parseIntegerText (exclusiveVersionText (document)).value_or (0);
}

juce::Result writeExclusiveProjectXml (const juce::File& projectFile, const ExclusiveProjectDocument& document, juce::String& text)
{
    if (auto r = validateExclusiveProject (document); r.failed())
        return r;

    // Copying into the base type drops the fields ExclusiveProjectDocument adds and leaves the
    // caller's document unmodified while the projected voice is filled in.
    ProjectDocument legacy = document;
    legacy.exclusive = 0;
    projectExclusiveVoice (legacy, document);

    juce::String legacyText;
    if (auto r = writeLegacyProjectXml (projectFile, legacy, legacyText); r.failed())
        return r;

    // The legacy writer delivers text, so it is parsed back into a tree that can be edited. The
    // projection alone must already fit the project size limit, or the legacy writer has failed
    // before this point.
    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (legacyText, (std::uint64_t)maxProjectFileBytes, root); r.failed())
        return r;

    // Overwrites the number the legacy writer chose: 9 becomes 10, 7 becomes 8, 5 becomes 6, and
    // 1, 2 or 4 become 3.
    root->setAttribute ("version", exclusiveVersionText (document));
    auto* voice = findChild (*root, "Voice");
    for (auto* name : legacyVoiceAttributes)
        voice->removeAttribute (name);
    // The Vocal chain is not lost: it was projected from a payload, and the snapshots below store
    // the payloads themselves. Leaving the section in would make checkSchema refuse the file.
    root->removeChildElement (findChild (*root, "VocalVst"), true);

    auto* processing = root->createNewChildElement ("VoiceProcessing");
    processing->setAttribute ("workflow", "exclusive");
    processing->setAttribute ("edited", document.edited ? "1" : "0");
    // Zero is expressed by absence, because the reader rejects an explicit "0".
    if (document.streamOffsetMs != 0)
        processing->setAttribute ("streamOffsetMs", document.streamOffsetMs);
    if (document.streamAuto)
        processing->setAttribute ("streamAuto", "1");

    juce::String presetText;
    if (auto r = writeVocalPresetXml (document.preset, presetText); r.failed())
        return r;
    std::unique_ptr<juce::XmlElement> presetElement;
    if (auto r = parseStrictXml (presetText, maxPresetTextBytes, presetElement); r.failed())
        return r;
    // addChildElement takes ownership of the element, hence the release.
    processing->addChildElement (presetElement.release());

    if (document.inactivePayload.has_value())
    {
        std::unique_ptr<juce::XmlElement> payload;
        if (auto r = writePayloadXml (*document.inactivePayload, payload); r.failed())
            return r;
        // The wrapper gets no attributes and exactly one child, which is the shape the reader
        // insists on.
        processing->createNewChildElement ("Inactive")->addChildElement (payload.release());
    }

    // Measured again because the legacy writer checked only the projection; the two snapshots can
    // push a project that fitted over the limit.
    auto written = toDocumentText (*root);
    if ((std::int64_t)written.getNumBytesAsUTF8() > maxProjectFileBytes)
        return fail ("Exclusive project exceeds 20 MiB; no snapshot truncated");

    text = std::move (written);
    return juce::Result::ok();
}

// Takes ownership of the tree because rebuilding the legacy voice modifies it. The snapshots must
// be read first: the rebuild needs them and then deletes the section they come from.
juce::Result readExclusiveProjectXml (std::unique_ptr<juce::XmlElement> root, const juce::File& projectFile,
                                      ExclusiveProjectDocument& document)
{
    if (root == nullptr)
        return fail ("Invalid/unsupported exclusive project schema");
    if (auto r = checkSchema (*root); r.failed())
        return r;
    if (auto r = checkVoiceSection (*root); r.failed())
        return r;

    const auto version = root->getStringAttribute ("version");
    // Valid only until rebuildLegacyVoice removes the section, so everything needed from it is
    // copied into read before that call.
    const auto& processing = *findChild (*root, "VoiceProcessing");
    ExclusiveProjectDocument read;

    const auto* presetElement = findChild (processing, "RavelinthorpeVocalPreset");
    if (presetElement == nullptr)
        return fail ("Missing active preset snapshot");
    if (auto r = readVocalPresetXml (toDocumentText (*presetElement), read.preset); r.failed())
        return r;

    read.edited = processing.getStringAttribute ("edited") == "1";
    read.streamAuto = processing.hasAttribute ("streamAuto");

    if (processing.hasAttribute ("streamOffsetMs")
        && ! readStreamOffset (processing.getStringAttribute ("streamOffsetMs"), read.streamOffsetMs))
        return fail ("Invalid Stream offset");

    // checkVoiceSection allowed one or two children and the preset was found, so with two the
    // other must be "Inactive"; a second preset or a foreign element fails here.
    if (processing.getNumChildElements() == 2)
    {
        const auto* inactive = findChild (processing, "Inactive");
        if (inactive == nullptr || inactive->getNumAttributes() != 0 || inactive->getNumChildElements() != 1)
            return fail ("Invalid inactive snapshot");

        VocalProcessingPayload payload;
        if (auto r = readPayloadXml (*inactive->getFirstChildElement(), payload); r.failed())
            return r;
        // The same rule validateExclusiveProject applies before writing, so a file cannot bring in
        // a pair the writer would refuse.
        if (payload.isBuiltIn() == read.preset.payload.isBuiltIn())
            return fail ("Duplicate active/inactive modes");
        read.inactivePayload = std::move (payload);
    }

    const auto* stream = findChild (*root, "StreamVst");
    if (stream == nullptr || stream->getNumChildElements() != 1)
        return fail ("Missing Stream state");
    // Only a test of the chain. The text that ends up in the document comes from the legacy reader
    // further down.
    Vst3Payload streamChain;
    if (auto r = readLegacyVstChain (toDocumentText (*stream->getFirstChildElement()), streamChain); r.failed())
        return r;

    if (auto r = rebuildLegacyVoice (*root, read, version); r.failed())
        return r;

    // The legacy reader assigns through this base reference, which replaces the ProjectDocument
    // part and keeps the fields the derived type adds.
    ProjectDocument& part = read;
    // The rebuilt tree is turned into text and passes the XML gate again, so it too must stay
    // within the project size limit.
    if (auto r = readLegacyProjectText (projectFile, toDocumentText (*root), part); r.failed())
        return r;

    // Has to follow the legacy reader, which replaces the whole base part and this mark with it.
    read.exclusive = 1;
    document = std::move (read);
    return juce::Result::ok();
}

juce::Result readExclusiveProjectText (const juce::File& projectFile, const juce::String& text, ExclusiveProjectDocument& document)
{
    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (text, (std::uint64_t)maxProjectFileBytes, root); r.failed())
        return r;
    return readExclusiveProjectXml (std::move (root), projectFile, document);
}

// The size limit applies twice, to the bytes read from disk and again at the XML gate.
juce::Result loadExclusiveProjectFile (const juce::File& projectFile, ExclusiveProjectDocument& document)
{
    juce::String text;
    if (auto r = readStateFile (projectFile, maxProjectFileBytes, text); r.failed())
        return r;
    return readExclusiveProjectText (projectFile, text, document);
}

// Reads and parses the file once, then hands the tree to the reader of its family. prepared is
// assigned only after that reader succeeds, so a failed load keeps what it held.
juce::Result loadProjectFile (const juce::File& projectFile, PreparedProjectDocument& prepared)
{
    juce::String text;
    if (auto r = readStateFile (projectFile, maxProjectFileBytes, text); r.failed())
        return r;

    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (text, (std::uint64_t)maxProjectFileBytes, root); r.failed())
        return r;

    if (isExclusiveVersionText (root->getStringAttribute ("version")))
    {
        ExclusiveProjectDocument read;
        if (auto r = readExclusiveProjectXml (std::move (root), projectFile, read); r.failed())
            return r;
        prepared.document = std::move (read);
        return juce::Result::ok();
    }

    // Whatever is not an exclusive version ends up here, including a missing or unknown one, which
    // the legacy reader refuses with its own message.
    ProjectDocument read;
    if (auto r = readLegacyProjectXml (projectFile, *root, read); r.failed())
        return r;
    prepared.document = std::move (read);
    return juce::Result::ok();
}

juce::Result saveExclusiveProjectAsNew (const juce::File& target, const ExclusiveProjectDocument& document)
{
    // An early refusal that avoids building the text. The no-replace write below covers a file
    // that appears between this test and the write.
    if (platform::existsNoFollow (target))
        return fail ("Exclusive project requires a new file; original project was not overwritten");

    juce::String text;
    if (auto r = writeExclusiveProjectXml (target, document, text); r.failed())
        return r;
    return writeFileAtomically (target, text, false);
}

juce::Result saveExclusiveProjectAs (const juce::File& target, const ExclusiveProjectDocument& document, bool confirmed)
{
    // Nothing there: written with the no-replace form, so a file that appears meanwhile is
    // never overwritten unchecked.
    if (! platform::existsNoFollow (target))
    {
        juce::String text;
        if (auto r = writeExclusiveProjectXml (target, document, text); r.failed())
            return r;
        return writeFileAtomically (target, text, false);
    }

    // Confirmation is asked for only when something is at the path; a free path was handled above
    // whatever the flag says.
    if (! confirmed)
        return fail ("Project exists; confirm Save As replacement");

    const auto notReplaceable = fail ("Cannot replace legacy/invalid project with v3; choose a new file (no automatic migration)");
    juce::String existingText;
    std::unique_ptr<juce::XmlElement> existing;
    // Confirmation does not help here: content that cannot be read or parsed is never replaced,
    // because what it holds cannot be judged.
    if (readStateFile (target, maxProjectFileBytes, existingText).failed()
        || parseStrictXml (existingText, (std::uint64_t)maxProjectFileBytes, existing).failed())
        return notReplaceable;

    // Version and mix mark are taken now because the read below consumes the tree.
    const int existingVersion = readIntAttribute (*existing, "version");
    const auto* existingReturns = findChild (*existing, "SharedReturns");
    const bool existingHasMix = existingReturns != nullptr && existingReturns->getStringAttribute ("version") == "3";

    ExclusiveProjectDocument existingDocument;
    // A full read serves as the test, so a legacy project or a damaged exclusive one is refused
    // even after confirmation.
    if (readExclusiveProjectXml (std::move (existing), target, existingDocument).failed())
        return notReplaceable;

    // The existing file must already have each extension the document uses. Saving a document with
    // app inserts over a version 8 project is refused; over a version 10 project it passes this
    // test.
    if (! document.appInsertOwners.empty() && existingVersion != 10)
        return fail ("App Insert FX requires a new project file. Use Save As with a new filename.");
    // Looks at the Returns actually read rather than the version, since a version 10 project may
    // have none.
    if (! document.sharedReturns.empty() && existingDocument.sharedReturns.empty())
        return fail ("Shared FX requires a new project file. Use Save As with a new filename.");
    if (usesReturnMix (document) && ! existingHasMix)
        return fail ("Return Mix requires a new project file. Use Save As with a new filename.");

    juce::String text;
    if (auto r = writeExclusiveProjectXml (target, document, text); r.failed())
        return r;
    // The text is complete before the target is touched, so a document that fails validation costs
    // the existing project nothing.
    return writeFileAtomically (target, text, true);
}
} // namespace rvl
