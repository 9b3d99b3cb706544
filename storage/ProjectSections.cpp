/*
 * Turns the parts of a project document into XML sections and reads them back, with both sides
 * tied together by exact attribute names, attribute counts and section versions. Writers hang new
 * elements on the given parent, and those that embed a plug-in chain can fail because the chain
 * text may have to be parsed first. Readers test number and flag text for its form before
 * converting it, then fill a local value and hand it over after the last check; levels are the
 * exception and are stored one by one. AppMusic, SharedReturns and AppInserts are left out when
 * there is nothing to store, since their readers refuse a section without children.
 */
#include "storage/ProjectSections.h"

#include "platform/LocalPathText.h"
#include "storage/ChainTextChecks.h"
#include "storage/NumberText.h"
#include "storage/ProjectValueForms.h"
#include "storage/StrictXml.h"
#include "storage/VoiceFxAttributes.h"

namespace rvl
{
namespace
{
// The position in this table is the index into voiceFx.words: words[0] is stored as studioEq0 and
// words[4] as studioCompressor. The write and read loops both run over these five, so a change of
// order would move values between words in existing projects.
constexpr const char* studioWordNames[] = { "studioEq0", "studioEq1", "studioEq2", "studioEq3", "studioCompressor" };

juce::Result fail (const char* message) { return juce::Result::fail (message); }

// Reports no failure of its own, so callers here run isNumberAttribute on the same name first.
float floatAttribute (const juce::XmlElement& e, const char* name)
{
    return (float)readNumberAttribute (e, name);
}

// A file inside the project folder is stored without the folder, so the folder can be moved along
// with its media: /songs/a/kick.wav in project /songs/a becomes kick.wav.
juce::String storedPath (const juce::String& reference, const juce::File& projectFolder)
{
    // An empty reference means no file and has to stay empty; turned into a relative path it would
    // come back as some real location.
    if (reference.isEmpty())
        return {};
    return juce::File (reference).getRelativePathFrom (projectFolder);
}

// The reverse of storedPath. Empty stays empty, an absolute path is taken as it stands, and
// anything else is looked up from the project folder, so ../kick.wav in /songs/a gives
// /songs/kick.wav.
juce::String resolvedPath (const juce::String& stored, const juce::File& projectFolder)
{
    if (stored.isEmpty())
        return {};
    // Absolute text is a normal case: JUCE returns the full path when two files share no root,
    // such as files on different Windows drives.
    if (isAbsoluteLocalPath (stored))
        return juce::File (stored).getFullPathName();
    return projectFolder.getChildFile (stored).getFullPathName();
}

// readMediaSection uses the index of a Pad to choose its slot, but takes the order of Tracks from
// their place in the document.
void writeMediaItem (juce::XmlElement& parent, const char* tag, const MediaItem& item, int index, const juce::File& folder)
{
    auto* e = parent.createNewChildElement (tag);
    e->setAttribute ("id", item.id);
    e->setAttribute ("name", item.name);
    e->setAttribute ("index", index);
    e->setAttribute ("path", storedPath (item.path, folder));
}

// Version 1 has no attributes for these values, and reading it leaves them at what it implies:
// levels of 0 and every switch on. One send that is off is enough to need version 2, because a
// version 1 send is read back as on.
bool returnNeedsVersion2 (const SharedReturnSettings& r)
{
    if (r.bgm != 0.0f || r.sounds != 0.0f || ! r.vocalOn || ! r.bgmOn || ! r.soundsOn)
        return true;
    for (const auto& send : r.sends)
        if (! send.on)
            return true;
    return false;
}

// Checks the attributes for the given version before it converts any of them, then walks the
// children. On false, r may be partly filled; the caller throws it away.
bool readReturn (const juce::XmlElement& e, int version, SharedReturnSettings& r)
{
    // Indexed by version; entry 0 is a filler. Version 1 has name, enabled, wet, vocal, stream and
    // headphones, which makes 6; version 2 adds bgm, sounds and three switches for 11; version 3
    // adds mix for 12. As each name is also tested for presence, an exact count leaves no room for
    // an unknown attribute.
    static constexpr int attributeCounts[] = { 0, 6, 11, 12 };
    if (! isTag (e, "Return") || e.getNumAttributes() != attributeCounts[version] || ! e.hasAttribute ("name")
        || ! isFlagAttribute (e, "enabled") || ! isFlagAttribute (e, "wet"))
        return false;

    for (auto* name : { "vocal", "stream", "headphones" })
        if (! isNumberAttribute (e, name, false))
            return false;

    if (version == 3 && ! isNumberAttribute (e, "mix", false))
        return false;

    if (version >= 2)
    {
        if (! isNumberAttribute (e, "bgm", false) || ! isNumberAttribute (e, "sounds", false))
            return false;
        for (auto* name : { "vocalOn", "bgmOn", "soundsOn" })
            if (! isFlagAttribute (e, name))
                return false;
    }

    r.name = e.getStringAttribute ("name");
    r.enabled = getFlag (e, "enabled");
    r.vocal = floatAttribute (e, "vocal");
    r.stream = floatAttribute (e, "stream");
    r.headphones = floatAttribute (e, "headphones");
    if (version == 3)
        r.mix = floatAttribute (e, "mix");
    if (version >= 2)
    {
        r.bgm = floatAttribute (e, "bgm");
        r.sounds = floatAttribute (e, "sounds");
        r.vocalOn = getFlag (e, "vocalOn");
        r.bgmOn = getFlag (e, "bgmOn");
        r.soundsOn = getFlag (e, "soundsOn");
    }

    // The first chain element is kept as text. A second one falls through to the Send test below
    // and fails there on its tag.
    bool chainSeen = false;
    for (const auto* child : e.getChildIterator())
    {
        if (isTag (*child, "RavelinthorpeVstChain") && ! chainSeen)
        {
            r.chainXml = toDocumentText (*child);
            chainSeen = true;
            continue;
        }

        // A version 1 send has path and gain, later versions also have on. The size is tested
        // before the push, so maxSends sends are accepted and the next one fails the Return.
        if (! isTag (*child, "Send") || child->getNumAttributes() != (version == 1 ? 2 : 3)
            || child->getNumChildElements() != 0 || ! child->hasAttribute ("path")
            || ! isNumberAttribute (*child, "gain", false) || r.sends.size() >= (size_t)SharedReturnSettings::maxSends)
            return false;

        if (version >= 2 && ! isFlagAttribute (*child, "on"))
            return false;

        ReturnAppSend send;
        send.path = child->getStringAttribute ("path");
        send.gain = floatAttribute (*child, "gain");
        // Version 1 never stored this switch, so its sends count as on and the attribute is not
        // looked at.
        send.on = version == 1 || getFlag (*child, "on");
        r.sends.push_back (send);
    }

    return true;
}
} // namespace

// ---- Writers ---------------------------------------------------------------------------

void writeVoiceSection (juce::XmlElement& root, const ProjectDocument& document)
{
    auto* voice = root.createNewChildElement ("Voice");
    setWordAttribute (*voice, "parameters", document.vocalSettings);
    setWordAttribute (*voice, "details", document.vocalDetailSettings);
    voice->setAttribute ("gain", (double)document.micGainDb);

    // The five studio words are written only for custom settings. readVoiceSectionEffects demands
    // all five for every voice version except 1, so the version given to the reader has to agree
    // with this choice.
    if (document.hasCustomVoiceFx())
        for (size_t i = 0; i < 5; ++i)
            setWordAttribute (*voice, studioWordNames[i], document.voiceFx.words[i]);

    writeVoiceFxAttributes (*voice, document.voiceFx);
}

void writeLevelSections (juce::XmlElement& root, const ProjectDocument& document)
{
    // Every level is written, even one at its default, because readLevelSections fails if a single
    // index is missing.
    for (int i = 0; i < ProjectDocument::numLevels; ++i)
    {
        auto* level = root.createNewChildElement ("Level");
        level->setAttribute ("index", i);
        level->setAttribute ("gain", (double)document.levels[(size_t)i].gain);
        level->setAttribute ("mute", document.levels[(size_t)i].mute ? 1 : 0);
    }
}

// Used for each chain that goes into the tree, whether in a section of its own, a Return or an app
// insert. Nothing is added to parent unless the chain was taken or parsed successfully.
juce::Result appendEmbeddedChain (juce::XmlElement& parent, const juce::String& chainText, ParsedChains* parsed)
{
    if (parsed != nullptr)
    {
        // A hit saves a second parse of what can be a very large text. The release hands the
        // element to parent, which deletes its children.
        if (auto chain = parsed->take (chainText))
        {
            parent.addChildElement (chain.release());
            return juce::Result::ok();
        }
    }

    std::unique_ptr<juce::XmlElement> chain;
    const auto read = parseStrictXml (chainText, maxChainTextBytes, chain);
    if (read.failed())
        return read;

    parent.addChildElement (chain.release());
    return juce::Result::ok();
}

// The section element is created before the chain is parsed, so after a failure root holds an
// empty section and the tree is incomplete.
juce::Result writeChainSection (juce::XmlElement& root, const char* sectionName, const juce::String& chainText,
                                ParsedChains* parsed)
{
    return appendEmbeddedChain (*root.createNewChildElement (sectionName), chainText, parsed);
}

void writeMediaSection (juce::XmlElement& root, const MediaLibrary& media, const juce::File& projectFolder)
{
    auto* e = root.createNewChildElement ("Media");
    e->setAttribute ("selected", media.selected);
    e->setAttribute ("loop", media.loop);
    e->setAttribute ("fade", media.fade ? 1 : 0);

    // Tracks are written in playlist order, and that order is what the reader restores.
    for (size_t i = 0; i < media.playlist.size(); ++i)
        writeMediaItem (*e, "Track", media.playlist[i], (int)i, projectFolder);

    for (size_t i = 0; i < media.pads.size(); ++i)
        writeMediaItem (*e, "Pad", media.pads[i], (int)i, projectFolder);
}

void writeDeviceSection (juce::XmlElement& root, const AudioConfigurationRequest& device)
{
    auto* e = root.createNewChildElement ("Device");
    e->setAttribute ("backend", device.backend);
    // The names are held as UTF-8 in std::string. The byte count is passed along, and toStdString
    // in readDeviceSection gives UTF-8 again, so names outside ASCII survive the round trip.
    e->setAttribute ("input", juce::String::fromUTF8 (device.inputDeviceName.c_str(), (int)device.inputDeviceName.size()));
    e->setAttribute ("output", juce::String::fromUTF8 (device.outputDeviceName.c_str(), (int)device.outputDeviceName.size()));
    e->setAttribute ("rate", device.sampleRate);
    e->setAttribute ("buffer", device.bufferSize);
    e->setAttribute ("inputChannel", device.inputChannel);
    e->setAttribute ("outputChannel", device.outputChannel);
}

// Row order and repeated rows are kept as they are; an empty table still gives an empty Shortcuts
// element.
void writeShortcutsSection (juce::XmlElement& root, const ShortcutTable& shortcuts)
{
    auto* e = root.createNewChildElement ("Shortcuts");
    for (const auto& row : shortcuts)
    {
        auto* key = e->createNewChildElement ("Key");
        key->setAttribute ("command", row.command);
        key->setAttribute ("key", row.key);
        key->setAttribute ("target", row.target);
    }
}

void writeAppMusicSection (juce::XmlElement& root, const ProjectDocument& document)
{
    // An AppMusic element without any App would be refused by readAppMusicSection, so the whole
    // section is left out.
    if (! hasAppMusic (document))
        return;

    auto* e = root.createNewChildElement ("AppMusic");
    e->setAttribute ("version", 1);
    for (size_t slot = 0; slot < document.musicApps.size(); ++slot)
    {
        const auto& app = document.musicApps[slot];
        // An empty path marks a free slot. The slot number is stored with each app, so gaps
        // survive: with slots 0 and 2 in use, two App elements are written and slot 1 stays free
        // on reading.
        if (app.path.isEmpty())
            continue;

        auto* a = e->createNewChildElement ("App");
        a->setAttribute ("slot", (int)slot);
        a->setAttribute ("path", app.path);
        a->setAttribute ("name", app.name);
        a->setAttribute ("input", (double)app.input);
        a->setAttribute ("stream", (double)app.stream);
        a->setAttribute ("headphones", (double)app.headphones);
        a->setAttribute ("mute", app.mute ? 1 : 0);
    }
}

// The version holds for the whole section, so one Return that needs version 2 raises all of them.
// The mix is tested first because version 3 also carries everything version 2 adds.
int sharedReturnsSectionVersion (const ProjectDocument& document)
{
    if (usesReturnMix (document))
        return 3;
    for (const auto& r : document.sharedReturns)
        if (returnNeedsVersion2 (r))
            return 2;
    return 1;
}

juce::Result writeSharedReturnsSection (juce::XmlElement& root, const ProjectDocument& document, ParsedChains* parsed)
{
    // The reader needs at least one Return, so no returns means no section rather than an empty
    // one.
    if (document.sharedReturns.empty())
        return juce::Result::ok();

    const int version = sharedReturnsSectionVersion (document);
    auto* e = root.createNewChildElement ("SharedReturns");
    e->setAttribute ("version", version);

    for (const auto& r : document.sharedReturns)
    {
        auto* x = e->createNewChildElement ("Return");
        x->setAttribute ("name", r.name);
        x->setAttribute ("enabled", r.enabled ? 1 : 0);
        // Always 1. The reader insists on a flag here and counts it among the attributes, but does
        // not keep its value.
        x->setAttribute ("wet", 1);
        x->setAttribute ("vocal", (double)r.vocal);
        x->setAttribute ("stream", (double)r.stream);
        x->setAttribute ("headphones", (double)r.headphones);
        // The attributes written for each version must add up to the count in readReturn's table;
        // one written under the wrong version makes the reader refuse the section.
        if (version == 3)
            x->setAttribute ("mix", (double)r.mix);
        if (version >= 2)
        {
            x->setAttribute ("bgm", (double)r.bgm);
            x->setAttribute ("sounds", (double)r.sounds);
            x->setAttribute ("vocalOn", r.vocalOn ? 1 : 0);
            x->setAttribute ("bgmOn", r.bgmOn ? 1 : 0);
            x->setAttribute ("soundsOn", r.soundsOn ? 1 : 0);
        }

        // A chain that cannot be parsed stops the writer in the middle of the section, with
        // earlier returns already in root, so the caller must not use the tree after a failure.
        if (auto chained = appendEmbeddedChain (*x, r.chainXml, parsed); chained.failed())
            return chained;

        for (const auto& send : r.sends)
        {
            auto* s = x->createNewChildElement ("Send");
            s->setAttribute ("path", send.path);
            s->setAttribute ("gain", (double)send.gain);
            if (version >= 2)
                s->setAttribute ("on", send.on ? 1 : 0);
        }
    }

    return juce::Result::ok();
}

// No parsed chains are passed in here, so the chain text of every owner is parsed again as it is
// embedded.
juce::Result writeAppInsertsSection (juce::XmlElement& root, const ProjectDocument& document)
{
    if (document.appInsertOwners.empty())
        return juce::Result::ok();

    auto* e = root.createNewChildElement ("AppInserts");
    e->setAttribute ("version", 1);
    for (const auto& owner : document.appInsertOwners)
    {
        auto* a = e->createNewChildElement ("App");
        a->setAttribute ("path", owner.path);
        a->setAttribute ("name", owner.name);
        if (auto chained = appendEmbeddedChain (*a, owner.chainXml); chained.failed())
            return chained;
    }

    return juce::Result::ok();
}

// ---- Readers ---------------------------------------------------------------------------

juce::Result readVoiceSectionWords (const juce::XmlElement& voice, ProjectDocument& document)
{
    // Both words go into locals first, so the document keeps its old values if any of the three
    // attributes is bad.
    std::uint64_t parameters = 0, details = 0;
    if (! readWordAttribute (voice, "parameters", parameters) || ! readWordAttribute (voice, "details", details)
        || ! isNumberAttribute (voice, "gain", false))
        return fail ("Invalid vocal parameter word/gain");

    document.vocalSettings = parameters;
    document.vocalDetailSettings = details;
    document.micGainDb = floatAttribute (voice, "gain");
    return juce::Result::ok();
}

// Works on a copy of the effect words and stores it at the end, so a failure changes nothing.
// Version 1 reads no words at all and leaves the document's own in place.
juce::Result readVoiceSectionEffects (const juce::XmlElement& voice, int voiceVersion, ProjectDocument& document)
{
    auto fx = document.voiceFx;

    if (voiceVersion == 4)
    {
        // The words from voiceColor up start from 0 in version 4, so nothing the document held
        // there before can carry over into the loaded project.
        for (size_t i = VoiceFxParameters::voiceColor; i < VoiceFxParameters::numWords; ++i)
            fx.words[i] = 0;
        if (! readVoiceFxAttributes (voice, fx))
            return fail ("Invalid or unsupported Voice FX extension");
    }
    else if (hasVoiceFxAttributes (voice))
    {
        // Only version 4 may carry these attributes; in any other version their presence is an
        // error rather than something to ignore.
        return fail ("Invalid or unsupported Voice FX extension");
    }

    if (voiceVersion != 1)
    {
        for (size_t i = 0; i < 5; ++i)
            if (! readWordAttribute (voice, studioWordNames[i], fx.words[i]))
                return fail ("Invalid/missing custom FX state");
    }

    document.voiceFx = fx;
    return juce::Result::ok();
}

// Level elements sit directly under root among the other sections, so other tags are skipped. Each
// level is stored as soon as it passes, which means a failure can leave some of them already
// replaced.
juce::Result readLevelSections (const juce::XmlElement& root, ProjectDocument& document)
{
    // Catches both a repeated index, inside the loop, and a missing one, after it.
    std::array<bool, ProjectDocument::numLevels> seen {};
    for (const auto* level : root.getChildIterator())
    {
        if (! isTag (*level, "Level"))
            continue;

        if (! isNumberAttribute (*level, "index", true) || ! isNumberAttribute (*level, "gain", false)
            || ! isFlagAttribute (*level, "mute"))
            return fail ("Invalid/duplicate level");

        // Checked access as well: an index from a file must never reach past the arrays,
        // even if the range test above is ever got wrong.
        const int index = readIntAttribute (*level, "index", -1);
        if (index < 0 || index >= ProjectDocument::numLevels || seen.at ((size_t)index))
            return fail ("Invalid/duplicate level");

        seen.at ((size_t)index) = true;
        document.levels.at ((size_t)index) = { floatAttribute (*level, "gain"), getFlag (*level, "mute") };
    }

    for (auto s : seen)
        if (! s)
            return fail ("Missing mixer levels");

    return juce::Result::ok();
}

// There is no error result here: no child, or more than one, gives empty text, and the caller has
// to decide what that means.
juce::String readChainSection (const juce::XmlElement& section)
{
    if (section.getNumChildElements() != 1)
        return {};
    return toDocumentText (*section.getFirstChildElement());
}

juce::Result readMediaSection (const juce::XmlElement& e, const juce::File& projectFolder, MediaLibrary& out)
{
    if (! isNumberAttribute (e, "selected", true) || ! isNumberAttribute (e, "loop", true) || ! isFlagAttribute (e, "fade"))
        return fail ("Invalid media options");

    // Starting from a copy keeps whatever this section does not carry and leaves out untouched
    // until every check has passed. The playlist is cleared because tracks are appended, while the
    // pads are all overwritten.
    MediaLibrary media = out;
    media.playlist.clear();
    media.selected = readIntAttribute (e, "selected", -1);
    media.loop = readIntAttribute (e, "loop", -1);
    media.fade = getFlag (e, "fade");

    std::array<bool, 3> padSeen {};
    for (const auto* child : e.getChildIterator())
    {
        MediaItem item;
        item.id = child->getStringAttribute ("id");
        item.name = child->getStringAttribute ("name");

        const auto path = child->getStringAttribute ("path");
        // Tested on the stored text, before it is resolved against the folder. A path of 2048
        // characters passes and one of 2049 fails.
        if (path.length() > 2048 || path.contains ("://") || path.containsChar ('\n'))
            return fail ("Invalid asset path");
        item.path = resolvedPath (path, projectFolder);

        if (isTag (*child, "Track"))
        {
            media.playlist.push_back (item);
        }
        else if (isTag (*child, "Pad"))
        {
            if (! isNumberAttribute (*child, "index", true))
                return fail ("Invalid sound pad");
            const int index = readIntAttribute (*child, "index", -1);
            // The limit of 2 goes with the three entries of padSeen and must change together with
            // it.
            if (index < 0 || index > 2 || padSeen[(size_t)index])
                return fail ("Invalid sound pad");
            padSeen[(size_t)index] = true;
            media.pads[(size_t)index] = item;
        }
        else
        {
            return fail ("Unknown media section");
        }
    }

    // All three pads have to be present, even unused ones, which are stored with an empty path.
    if (! padSeen[0] || ! padSeen[1] || ! padSeen[2])
        return fail ("Missing sound pads");

    out = std::move (media);
    return juce::Result::ok();
}

juce::Result readDeviceSection (const juce::XmlElement& e, AudioConfigurationRequest& out)
{
    for (auto* name : { "backend", "buffer", "inputChannel", "outputChannel" })
        if (! isNumberAttribute (e, name, true))
            return fail ("Invalid device integer");

    if (! isNumberAttribute (e, "rate", false))
        return fail ("Invalid device rate");

    // The form test above lets a minus sign through, so the range needs its own test: 0, 1 and 2
    // pass.
    const int backend = readIntAttribute (e, "backend", -1);
    if (backend < 0 || backend > 2)
        return fail ("Invalid backend");

    // Built from a fresh value, not from out, so a field the section does not carry gets its
    // default instead of the earlier setting. A missing input or output name is read as empty.
    AudioConfigurationRequest device;
    device.backend = backend;
    device.inputDeviceName = e.getStringAttribute ("input").toStdString();
    device.outputDeviceName = e.getStringAttribute ("output").toStdString();
    device.sampleRate = readNumberAttribute (e, "rate");
    device.bufferSize = readIntAttribute (e, "buffer");
    device.inputChannel = readIntAttribute (e, "inputChannel");
    device.outputChannel = readIntAttribute (e, "outputChannel");
    out = std::move (device);
    return juce::Result::ok();
}

// Takes every child as a row without looking at its tag, and a missing attribute becomes empty
// text. The old table is replaced as a whole.
void readShortcutsSection (const juce::XmlElement& e, ShortcutTable& out)
{
    ShortcutTable table;
    for (const auto* child : e.getChildIterator())
        table.push_back ({ child->getStringAttribute ("command"), child->getStringAttribute ("key"),
                           child->getStringAttribute ("target") });
    out = std::move (table);
}

juce::Result readAppMusicSection (const juce::XmlElement& e, ProjectDocument& document)
{
    const auto invalid = []
    {
        return fail ("Invalid music app settings");
    };

    const int count = e.getNumChildElements();
    if (e.getNumAttributes() != 1 || e.getStringAttribute ("version") != "1" || ! e.hasAttribute ("version")
        || count < 1 || count > ProjectDocument::numMusicApps)
        return invalid();

    // The copy starts with the document's own slots, and a slot that already has a path is refused
    // below. That finds duplicates in the section, but it also means the document's slots must be
    // free before this call.
    auto apps = document.musicApps;
    for (const auto* a : e.getChildIterator())
    {
        // The seven are slot, path, name, input, stream, headphones and mute. Each is also tested
        // by name, so an extra attribute always breaks the count.
        if (! isTag (*a, "App") || a->getNumAttributes() != 7 || a->getNumChildElements() != 0
            || ! isNumberAttribute (*a, "slot", true) || ! a->hasAttribute ("name")
            || a->getStringAttribute ("path").isEmpty())
            return invalid();

        const int slot = readIntAttribute (*a, "slot", -1);
        if (slot < 0 || slot >= ProjectDocument::numMusicApps || apps[(size_t)slot].path.isNotEmpty())
            return invalid();

        for (auto* name : { "input", "stream", "headphones" })
            if (! isNumberAttribute (*a, name, false))
                return invalid();
        if (! isFlagAttribute (*a, "mute"))
            return invalid();

        auto& app = apps[(size_t)slot];
        app.path = a->getStringAttribute ("path");
        app.name = a->getStringAttribute ("name");
        app.input = floatAttribute (*a, "input");
        app.stream = floatAttribute (*a, "stream");
        app.headphones = floatAttribute (*a, "headphones");
        app.mute = getFlag (*a, "mute");
    }

    // Judges all slots together once they are filled. Its own message is dropped in favour of the
    // general one.
    if (validateMusicApps (apps).failed())
        return invalid();

    document.musicApps = apps;
    return juce::Result::ok();
}

juce::Result readSharedReturnsSection (const juce::XmlElement& e, ProjectDocument& document)
{
    const auto invalid = []
    {
        return fail ("Invalid Shared FX Returns");
    };

    const auto versionText = e.getStringAttribute ("version");
    const int count = e.getNumChildElements();
    // The version is compared as text, so only these exact spellings pass; 01 or +1 is refused.
    if (e.getNumAttributes() != 1 || (versionText != "1" && versionText != "2" && versionText != "3") || count < 1
        || count > ProjectDocument::maxSharedReturns)
        return invalid();

    // The fallback of 0 would not let anything through: readReturn would then ask for zero
    // attributes and for a name at once, which no element can meet.
    const int version = (int)parseIntegerText (versionText).value_or (0);
    std::vector<SharedReturnSettings> returns;
    for (const auto* child : e.getChildIterator())
    {
        SharedReturnSettings r;
        if (! readReturn (*child, version, r))
            return invalid();
        returns.push_back (std::move (r));
    }

    // Runs on the complete list before it replaces the document's returns, so a refused section
    // leaves the old ones in place.
    if (validateSharedReturns (returns).failed())
        return invalid();

    document.sharedReturns = std::move (returns);
    return juce::Result::ok();
}

juce::Result readAppInsertsSection (const juce::XmlElement& e, ProjectDocument& document)
{
    const int count = e.getNumChildElements();
    if (e.getNumAttributes() != 1 || e.getStringAttribute ("version") != "1" || count < 1
        || count > ProjectDocument::maxAppInsertOwners)
        return fail ("Invalid App Inserts section");

    AppInsertOwnerBank owners;
    for (const auto* a : e.getChildIterator())
    {
        // Each App holds exactly one chain element. Only its tag is tested here; its contents are
        // turned back into text without being examined.
        if (! isTag (*a, "App") || a->getNumAttributes() != 2 || ! a->hasAttribute ("path") || ! a->hasAttribute ("name")
            || a->getNumChildElements() != 1 || ! isTag (*a->getFirstChildElement(), "RavelinthorpeVstChain"))
            return fail ("Invalid App Insert entry");

        owners.push_back ({ a->getStringAttribute ("path"), a->getStringAttribute ("name"),
                            toDocumentText (*a->getFirstChildElement()) });
    }

    document.appInsertOwners = std::move (owners);
    return juce::Result::ok();
}
} // namespace rvl
