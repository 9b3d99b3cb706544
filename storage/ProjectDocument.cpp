#include "storage/ProjectDocument.h"

#include "platform/LocalPathText.h"
#include "storage/AppInsertChecks.h"
#include "storage/ChainTextChecks.h"

#include <cmath>

namespace rvl
{
namespace
{
bool isUnitLevel (float value) noexcept
{
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f;
}

bool hasLineBreak (const juce::String& text)
{
    return text.containsChar ('\r') || text.containsChar ('\n');
}

juce::Result checkPlaylist (const MediaLibrary& media)
{
    const auto tracks = (int)media.playlist.size();
    if (tracks > MediaLibrary::maxTracks || (std::uint32_t)media.loop > 2u || media.selected < 0
        || (tracks > 0 && media.selected >= tracks))
        return juce::Result::fail ("Invalid playlist");

    return juce::Result::ok();
}

juce::Result checkMediaReferences (const MediaLibrary& media)
{
    juce::StringArray seen;
    const auto check = [&seen] (const MediaItem& item)
    {
        const auto reference = validateMediaReference (item);
        if (reference.failed())
            return reference;
        if (seen.contains (item.id, false))
            return juce::Result::fail ("Duplicate asset IDs");
        seen.add (item.id);
        return juce::Result::ok();
    };

    for (const auto& track : media.playlist)
        if (auto r = check (track); r.failed())
            return r;

    for (const auto& pad : media.pads)
        if (auto r = check (pad); r.failed())
            return r;

    return juce::Result::ok();
}

bool isValidDevice (const AudioConfigurationRequest& device)
{
    const auto channelOk = [] (int channel)
    {
        return channel >= -1 && channel <= 1024;
    };
    return device.inputDeviceName.size() <= 512 && device.outputDeviceName.size() <= 512
           && std::isfinite (device.sampleRate) && device.sampleRate >= 0.0 && device.sampleRate <= 192000.0
           && (std::uint32_t)device.bufferSize <= 65536u && channelOk (device.inputChannel) && channelOk (device.outputChannel);
}

bool checkChain (const juce::String& text, ParsedChains* parsed)
{
    std::unique_ptr<juce::XmlElement> element;
    if (validateVstChainText (text, element).failed())
        return false;
    if (parsed != nullptr)
        parsed->elements.emplace_back (&text, std::move (element));
    return true;
}

bool isValidReturn (const SharedReturnSettings& r, ParsedChains* parsed)
{
    const auto trimmed = r.name.trim();
    if (trimmed.isEmpty() || r.name.length() > 48 || hasLineBreak (r.name))
        return false;

    if (r.sends.size() > (size_t)SharedReturnSettings::maxSends)
        return false;

    for (auto level : { r.vocal, r.stream, r.headphones, r.bgm, r.sounds, r.mix })
        if (! isUnitLevel (level))
            return false;

    if (! checkChain (r.chainXml, parsed))
        return false;

    juce::StringArray paths;
    for (const auto& send : r.sends)
    {
        // Paths are file identities on this system, so they compare exactly.
        if (! isUnitLevel (send.gain) || send.path.length() > 2048 || ! isLocalAbsolutePathText (send.path, true)
            || paths.contains (send.path, false))
            return false;
        paths.add (send.path);
    }

    return true;
}

juce::Result checkProject (const ProjectDocument& document, bool sharedReturnsAlreadyChecked, ParsedChains* parsed);

juce::Result checkSharedReturns (const std::vector<SharedReturnSettings>& returns, ParsedChains* parsed)
{
    if (returns.size() > (size_t)ProjectDocument::maxSharedReturns)
        return juce::Result::fail ("Invalid Shared FX Return settings");

    for (const auto& r : returns)
        if (! isValidReturn (r, parsed))
            return juce::Result::fail ("Invalid Shared FX Return settings");

    return juce::Result::ok();
}
} // namespace

ProjectDocument::ProjectDocument()
    : id (juce::Uuid().toString())
{
}

bool ProjectDocument::hasCustomVoiceFx() const noexcept
{
    return voiceFx != makeDefaultVoiceFx();
}

bool hasAppMusic (const ProjectDocument& document) noexcept
{
    for (const auto& app : document.musicApps)
        if (app.path.isNotEmpty())
            return true;
    return false;
}

bool usesReturnMix (const ProjectDocument& document) noexcept
{
    for (const auto& r : document.sharedReturns)
        if (! (r.mix == 1.0f))
            return true;
    return false;
}

juce::Result validateMusicApps (const std::array<MusicAppSelection, ProjectDocument::numMusicApps>& apps)
{
    juce::StringArray used;
    for (const auto& app : apps)
    {
        if (app.path.isEmpty())
            continue;

        if (app.path.length() > 2048 || app.name.length() > 128 || ! isLocalAbsolutePathText (app.path, false)
            || used.contains (app.path, false) || ! isUnitLevel (app.input) || ! isUnitLevel (app.stream)
            || ! isUnitLevel (app.headphones))
            return juce::Result::fail ("Invalid or duplicate music apps");

        used.add (app.path);
    }

    return juce::Result::ok();
}

juce::Result validateSharedReturns (const std::vector<SharedReturnSettings>& returns)
{
    return checkSharedReturns (returns, nullptr);
}

juce::Result validateProject (const ProjectDocument& document)
{
    return validateProject (document, false);
}

juce::Result validateProject (const ProjectDocument& document, bool sharedReturnsAlreadyChecked)
{
    return checkProject (document, sharedReturnsAlreadyChecked, nullptr);
}

juce::Result validateProject (const ProjectDocument& document, ParsedChains& parsed)
{
    return checkProject (document, false, &parsed);
}

std::unique_ptr<juce::XmlElement> ParsedChains::take (const juce::String& text)
{
    for (auto& [address, element] : elements)
        if (address == &text && element != nullptr)
            return std::move (element);
    return nullptr;
}

namespace
{
juce::Result checkProject (const ProjectDocument& document, bool sharedReturnsAlreadyChecked, ParsedChains* parsed)
{
    if (document.exclusive != 0)
        return juce::Result::fail ("Exclusive project requires the opt-in v3 codec");

    if (! document.voiceFx.isValid())
        return juce::Result::fail ("Invalid custom vocal FX parameters");

    if (document.id.isEmpty() || document.id.length() > 80 || document.name.length() > 128
        || ! std::isfinite (document.micGainDb) || document.micGainDb < -24.0f || document.micGainDb > 12.0f)
        return juce::Result::fail ("Invalid project metadata/gain");

    for (const auto& level : document.levels)
        if (! isUnitLevel (level.gain))
            return juce::Result::fail ("Invalid mixer level");

    if (auto r = validateMusicApps (document.musicApps); r.failed())
        return r;

    if (auto r = validateAppInsertBank (document.appInsertOwners); r.failed())
        return r;

    // Captured music needs a place in the same owner bank as the application inserts.
    juce::StringArray owners;
    for (const auto& owner : document.appInsertOwners)
        owners.add (owner.path);
    for (const auto& app : document.musicApps)
        if (app.path.isNotEmpty() && ! owners.contains (app.path, false))
            owners.add (app.path);
    if (owners.size() > ProjectDocument::maxAppInsertOwners)
        return juce::Result::fail ("App insert owner bank full; project not truncated");

    if (! sharedReturnsAlreadyChecked)
        if (auto r = checkSharedReturns (document.sharedReturns, parsed); r.failed())
            return r;

    if (auto r = checkPlaylist (document.media); r.failed())
        return r;

    if (auto r = checkMediaReferences (document.media); r.failed())
        return r;

    for (const auto* chain : { &document.vocalChainXml, &document.streamChainXml })
    {
        std::unique_ptr<juce::XmlElement> element;
        if (auto r = validateVstChainText (*chain, element); r.failed())
            return r;
        if (parsed != nullptr)
            parsed->elements.emplace_back (chain, std::move (element));
    }

    if (! isValidDevice (document.device))
        return juce::Result::fail ("Invalid device preferences");

    return validateShortcuts (document.shortcuts, document.media);
}
} // namespace
} // namespace rvl
