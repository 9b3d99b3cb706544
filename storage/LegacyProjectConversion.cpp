#include "storage/LegacyProjectConversion.h"

#include "platform/FileSystem.h"
#include "storage/ChainTextChecks.h"
#include "storage/NumberText.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectValueForms.h"
#include "storage/ProjectVstChain.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/TextTests.h"

namespace rvl
{
namespace
{
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

juce::Result unsupported (const juce::String& subject)
{
    return juce::Result::fail ("Unsupported Legacy fields in " + subject + ". Conversion would drop them.");
}

bool hasVoiceAttributesOf (const juce::XmlElement& voice, int version)
{
    const juce::StringArray base { "parameters", "details", "gain" };
    const juce::StringArray studio { "studioEq0", "studioEq1", "studioEq2", "studioEq3", "studioCompressor" };

    if (version == 1)
        return hasExactAttributes (voice, base);

    auto required = base;
    required.addArray (studio);
    if (version != 4)
        return hasExactAttributes (voice, required);

    required.addArray (juce::StringArray { "voiceFxVersion", "voiceColor", "voiceNoise" });
    const juce::StringArray optional { "voiceEq", "voiceComp", "voiceDeEss", "voiceDenoise",
                                       "voiceWarmth", "voiceAir", "voiceReverb", "voiceDelay" };
    int expected = required.size();
    for (const auto& name : optional)
        expected += voice.hasAttribute (name) ? 1 : 0;
    for (const auto& name : required)
        if (! voice.hasAttribute (name))
            return false;
    return voice.getNumAttributes() == expected;
}

juce::Result checkChainSection (const juce::XmlElement& section, const juce::String& name)
{
    if (section.getNumAttributes() != 0 || section.getNumChildElements() != 1)
        return unsupported (name);

    for (const auto* effect : section.getFirstChildElement()->getChildIterator())
        for (const auto* child : effect->getChildIterator())
            if (isTag (*child, "State") && child->getNumAttributes() != 0)
                return unsupported (name + " state");

    return juce::Result::ok();
}

juce::Result checkMedia (const juce::XmlElement& media)
{
    if (! hasExactAttributes (media, { "selected", "loop", "fade" }))
        return unsupported ("Media");

    int track = 0;
    for (const auto* child : media.getChildIterator())
    {
        if (! hasExactAttributes (*child, { "id", "name", "index", "path" }) || child->getNumChildElements() != 0)
            return unsupported ("Media");
        if (isTag (*child, "Track") && child->getStringAttribute ("index") != juce::String (track++))
            return unsupported ("Media track order");
    }
    return juce::Result::ok();
}

juce::Result readChain (const juce::XmlElement& root, const char* name, Vst3Payload& chain)
{
    const auto* section = findChild (root, name);
    if (section == nullptr)
        return juce::Result::fail (juce::String ("Missing ") + name + " section.");

    if (auto r = readLegacyVstChain (toDocumentText (*section->getFirstChildElement()), chain); r.failed())
        return juce::Result::fail (juce::String (name) + ": " + r.getErrorMessage());
    return juce::Result::ok();
}
} // namespace

juce::String legacyConversionNotice()
{
    return "The converted project may sound different. Legacy Combined can use Built-in effects, Vocal VST3 and "
           "Built-in returns together. The new project uses only your selected mode.";
}

juce::Result findUnsupportedLegacyFields (const juce::XmlElement& root, int version)
{
    if (! hasExactAttributes (root, { "id", "name", "version" }))
        return unsupported ("project header");

    for (const auto* child : root.getChildIterator())
    {
        const auto tag = child->getTagName();
        const bool noChildren = child->getNumChildElements() == 0;

        if (tag == "Voice")
        {
            if (! noChildren || ! hasVoiceAttributesOf (*child, version))
                return unsupported ("Voice");
        }
        else if (tag == "Level")
        {
            if (! noChildren || ! hasExactAttributes (*child, { "index", "gain", "mute" }))
                return unsupported ("Level");
        }
        else if (tag == "Device")
        {
            if (! noChildren || ! hasExactAttributes (*child, { "backend", "input", "output", "rate", "buffer", "inputChannel", "outputChannel" }))
                return unsupported ("Device");
        }
        else if (tag == "Shortcuts")
        {
            if (child->getNumAttributes() != 0)
                return unsupported ("Shortcuts");
            for (const auto* key : child->getChildIterator())
                if (! isTag (*key, "Key") || key->getNumChildElements() != 0
                    || ! hasExactAttributes (*key, { "command", "key", "target" }))
                    return unsupported ("Shortcuts");
        }
        else if (tag == "Media")
        {
            if (auto r = checkMedia (*child); r.failed())
                return r;
        }
        else if (tag == "VocalVst" || tag == "StreamVst")
        {
            if (auto r = checkChainSection (*child, tag); r.failed())
                return r;
        }
        else
        {
            return unsupported (tag);
        }
    }

    return juce::Result::ok();
}

juce::Result prepareLegacyProjectConversion (const juce::File& projectFile, LegacyProjectConversion& conversion)
{
    juce::String text;
    if (auto r = readStateFile (projectFile, maxProjectFileBytes, text); r.failed())
        return r;

    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (text, (std::uint64_t)maxProjectFileBytes, root); r.failed())
        return r;

    const int version = readIntAttribute (*root, "version");
    if (! isTag (*root, "RavelinthorpeProject")
        || (version != 1 && version != 2 && version != 4 && version != 5 && version != 7 && version != 9))
        return juce::Result::fail ("Conversion requires a saved Legacy v1, v2 or v4 project.");

    if (auto r = findUnsupportedLegacyFields (*root, version); r.failed())
        return r;

    Vst3Payload vocal, stream;
    if (auto r = readChain (*root, "VocalVst", vocal); r.failed())
        return r;
    if (auto r = readChain (*root, "StreamVst", stream); r.failed())
        return r;

    ProjectDocument document;
    if (auto r = readLegacyProjectText (projectFile, text, document); r.failed())
        return r;

    BuiltInPayload builtIn;
    builtIn.settings = document.vocalSettings;
    builtIn.details = document.vocalDetailSettings;
    builtIn.fx = document.voiceFx;
    if (auto r = validateProcessingPayload (VocalProcessingPayload (builtIn)); r.failed())
        return r;

    conversion.source = projectFile;
    conversion.sourceText = text;
    conversion.document = std::move (document);
    conversion.sourceVersion = version;
    conversion.builtInPayload = builtIn;
    conversion.vocalChain = std::move (vocal);
    conversion.streamChain = std::move (stream);
    return juce::Result::ok();
}

void describeAvailability (const Vst3Payload& chain, const juce::String& label, juce::StringArray& problems)
{
    for (const auto& row : chain.rows)
    {
        const auto& path = row.description.fileOrIdentifier;
        const auto& name = row.description.name;
        if (! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
            problems.add (label + emDash + "missing: " + name + emDash + path);
        if (! isValidVst3HostState (row.state))
            problems.add (label + emDash + "invalid state: " + name + emDash + path);
    }
}

juce::StringArray LegacyProjectConversion::describePluginAvailability() const
{
    juce::StringArray problems;
    describeAvailability (vocalChain, "Vocal VST3", problems);
    describeAvailability (streamChain, "Stream VST3", problems);
    return problems;
}

juce::Result LegacyProjectConversion::saveConvertedCopy (const juce::File& target, bool useVst3) const
{
    if (sourceVersion == 0)
        return juce::Result::fail ("Review a saved Legacy project first.");

    if (! target.getFileExtension().equalsIgnoreCase (".rvlp") || target.getFileName().containsChar (':')
        || target == source || platform::existsNoFollow (target))
        return juce::Result::fail ("Choose an unused .rvlp destination. Conversion never replaces an existing file.");

    juce::String now;
    if (readStateFile (source, maxProjectFileBytes, now).failed() || now != sourceText)
        return juce::Result::fail ("The source changed or is unreadable. Open the conversion review again.");

    if (const auto problems = describePluginAvailability(); ! problems.isEmpty())
        return juce::Result::fail (problems.joinIntoString ("\n"));

    ExclusiveProjectDocument converted;
    static_cast<ProjectDocument&> (converted) = document;
    converted.exclusive = 1;
    converted.preset.name = document.name.trim().isNotEmpty() ? document.name : juce::String ("Converted Voice");

    const VocalProcessingPayload builtIn (builtInPayload);
    const VocalProcessingPayload vst3 (vocalChain);
    converted.preset.payload = useVst3 ? vst3 : builtIn;
    converted.inactivePayload = useVst3 ? builtIn : vst3;
    converted.edited = false;
    converted.streamOffsetMs = 0;
    converted.streamAuto = false;

    return saveExclusiveProjectAsNew (target, converted);
}
} // namespace rvl
