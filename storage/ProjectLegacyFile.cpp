/*
 * Reads, writes and saves legacy-family projects, and provides the shared section handling the
 * exclusive family builds on. Writing validates the document, picks the lowest version that fits
 * its features and emits the sections in one tree. Reading checks the root's shape before any
 * section is touched, fills a local document section by section and validates the whole before
 * handing it over. The version number ties the two together, because it dictates which mixer
 * extensions must, may or must not be present. Saving adds a look at the existing file, so that a
 * project is not replaced by one it has no room for.
 */
#include "storage/ProjectLegacyFile.h"

/*  Implementation notes

    saveLegacyProject checks the existing file first and refuses before anything is
    written; the text then reaches the target only through writeFileAtomically, so a failed
    save leaves the old file as it was. When nothing existed at the check, the write uses
    the no-replace form, so a file that appeared meanwhile is never overwritten.
*/

#include "platform/NoFollowFiles.h"
#include "storage/AtomicFile.h"
#include "storage/NumberText.h"
#include "storage/ProjectSections.h"
#include "storage/ProjectValueForms.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/VoiceFxAttributes.h"

namespace rvl
{
namespace
{
juce::Result fail (const char* message) { return juce::Result::fail (message); }

/** Every free text the writer puts into an attribute can be read back through the XML
    gate; a control character would be written as a reference the gate refuses, leaving a
    file that never opens again. */
bool hasOnlyWritableTexts (const ProjectDocument& d)
{
    // A new free text field that reaches an attribute has to be added to this list, or a control
    // character in it would slip past the check. The device names are held as UTF-8 bytes and are
    // converted first.
    juce::StringArray texts { d.id, d.name, juce::String::fromUTF8 (d.device.inputDeviceName.c_str()),
                              juce::String::fromUTF8 (d.device.outputDeviceName.c_str()) };
    const auto addItem = [&texts] (const MediaItem& item)
    {
        texts.addArray ({ item.id, item.name, item.path });
    };
    for (const auto& track : d.media.playlist)
        addItem (track);
    for (const auto& pad : d.media.pads)
        addItem (pad);
    for (const auto& row : d.shortcuts)
        texts.addArray ({ row.command, row.key, row.target });
    for (const auto& app : d.musicApps)
        texts.addArray ({ app.path, app.name });
    // Each Return contributes its name and the path of every send.
    for (const auto& r : d.sharedReturns)
    {
        texts.add (r.name);
        for (const auto& send : r.sends)
            texts.add (send.path);
    }
    for (const auto& owner : d.appInsertOwners)
        texts.addArray ({ owner.path, owner.name });

    // One unwritable text refuses the whole save; nothing is replaced or stripped.
    for (const auto& text : texts)
        if (! isWritableXmlText (text))
            return false;
    return true;
}

// Together with isExclusiveVersion this divides 1 to 10 between the families without overlap. Zero
// belongs to neither, which checkExistingTarget relies on for a version it cannot read.
bool isLegacyVersion (int v) { return v == 1 || v == 2 || v == 4 || v == 5 || v == 7 || v == 9; }
bool isExclusiveVersion (int v) { return v == 3 || v == 6 || v == 8 || v == 10; }

/** The voice version of a file: the file's own for 1, 2 and 4, else what "Voice" carries. */
int voiceVersionOf (int fileVersion, const juce::XmlElement& voice)
{
    // Up to 4 the number itself states the voice format. From 5 on it states the mixer extensions,
    // so the attributes present must tell.
    if (fileVersion <= 4)
        return fileVersion;
    // The richest format is tested first. A version 7 file with voice FX attributes counts as 4,
    // one with only studioEq0 as 2, and one with neither as 1.
    if (hasVoiceFxAttributes (voice))
        return 4;
    return voice.hasAttribute ("studioEq0") ? 2 : 1;
}

// Must pass before the sections are read: readLegacyProjectXml dereferences the sections counted
// here without null tests.
juce::Result checkRootShape (const juce::XmlElement& root, int version)
{
    const bool appInserts = findChild (root, "AppInserts") != nullptr;
    const bool sharedReturns = findChild (root, "SharedReturns") != nullptr;
    const bool appMusic = findChild (root, "AppMusic") != nullptr;

    // Each extension version requires its own section and leaves the lower ones optional. Version
    // 9 needs "AppInserts" and may have the other two, 7 needs "SharedReturns" and may have
    // "AppMusic", 5 needs "AppMusic" alone, and 1, 2 and 4 allow none.
    bool shapeOk = appInserts == (version == 9);
    if (version != 9)
        shapeOk = shapeOk && sharedReturns == (version == 7);
    if (version != 9 && version != 7)
        shapeOk = shapeOk && appMusic == (version == 5);

    // Each kind of extension counts once, so a version 7 root with Returns and app music must have
    // exactly 18 children.
    const int extensions = (appInserts ? 1 : 0) + (sharedReturns ? 1 : 0) + (appMusic ? 1 : 0);
    if (! shapeOk || root.getNumChildElements() != 16 + extensions)
        return fail ("Invalid mixer extensions");

    // The total alone would miss a repeated extension that makes up for an absent section: two
    // "AppMusic" and fifteen others also give 17.
    for (auto* name : { "AppMusic", "SharedReturns", "AppInserts" })
        if (countChildren (root, name) > 1)
            return fail ("Duplicate mixer extension");

    for (auto* name : { "Voice", "Media", "Device", "Shortcuts", "VocalVst", "StreamVst" })
        if (countChildren (root, name) != 1)
            return fail ("Missing/duplicate project section");

    // Bounds the two list sections before their readers run, so an oversized list is refused up
    // front.
    if (findChild (root, "Shortcuts")->getNumChildElements() > maxShortcuts
        || findChild (root, "Media")->getNumChildElements() > MediaLibrary::maxTracks + 3)
        return fail ("Project sections are missing/oversized");

    return juce::Result::ok();
}

/** Refusals before saving over an existing file; ok when the save may go ahead. */
juce::Result checkExistingTarget (const juce::File& target, const ProjectDocument& document, bool replaceConfirmed)
{
    const juce::String unsafe ("Cannot check the existing project safely; use Save As with a new filename. ");

    juce::String text;
    // Applies even to a confirmed Save As, since a file that cannot be read cannot be checked for
    // an exclusive project. The reason from the failed step is appended to the message.
    if (auto r = readStateFile (target, maxProjectFileBytes, text); r.failed())
        return juce::Result::fail (unsafe + r.getErrorMessage());

    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (text, (std::uint64_t)maxProjectFileBytes, root); r.failed())
        return juce::Result::fail (unsafe + r.getErrorMessage());

    // Another program's file, or a project this release does not know, is only replaced
    // when the user chose it through Save As and confirmed.
    if (! isTag (*root, "RavelinthorpeProject"))
        return replaceConfirmed ? juce::Result::ok()
                                : fail ("The existing file is not a Ravelinthorpe project and was kept; use Save As to replace it.");

    const auto versionText = root->getStringAttribute ("version");
    // Text that is not a number gives 0, which belongs to neither family and is therefore handled
    // as an unknown version.
    const int v = isNumberAttribute (*root, "version", true) ? (int)parseIntegerText (versionText).value_or (0) : 0;

    // Does not depend on replaceConfirmed: an exclusive project is kept even when the user agreed
    // to replace it.
    if (isExclusiveVersion (v))
        return fail ("Cannot replace an exclusive project with legacy data; choose a new file");

    if (! isLegacyVersion (v) && ! replaceConfirmed)
        return fail ("The existing project has an unknown or newer version and was kept; use Save As to replace it.");

    // From here on the existing project must have room for the document's features, and
    // confirmation does not lift this. A confirmed save of app inserts over version 7 is still
    // refused.
    if (! document.appInsertOwners.empty() && v != 9)
        return fail ("App Insert FX requires a new project file. Use Save As with a new filename.");

    // Version 9 counts as well, because its shape may include "SharedReturns".
    if (! document.sharedReturns.empty() && v != 7 && v != 9)
        return fail ("Shared FX requires a new project file. Use Save As with a new filename.");

    if (usesReturnMix (document))
    {
        // This tree has passed the XML gate but not checkRootShape, so every child is looked at
        // instead of relying on a single "SharedReturns" section.
        bool hasMixSection = false;
        for (const auto* child : root->getChildIterator())
            hasMixSection = hasMixSection || (isTag (*child, "SharedReturns") && child->getStringAttribute ("version") == "3");
        if (! hasMixSection)
            return fail ("Return Mix requires a new project file. Use Save As with a new filename.");
    }

    // Guards a plain save against silently raising an old project's version; a confirmed
    // replacement may do so. Custom FX over version 2 are refused because they need 4, while the
    // lesser voice changes are refused only over version 1. Version 4 and the extension versions
    // pass.
    if (! replaceConfirmed && document.hasCustomVoiceFx())
    {
        const bool custom = document.voiceFx.usesCustomFx();
        if (custom && (v == 1 || v == 2))
            return fail ("Voice Color and Expander need Legacy project v4. Use Save As to preserve the original project.");
        if (! custom && v == 1)
            return fail ("Custom FX need project v2. Use Save As to preserve the original v1 project");
    }

    return juce::Result::ok();
}
} // namespace

// The tests run from the highest version down, so a document with Returns and app music gets 7.
// Its voice format then no longer shows in the number, and voiceVersionOf recovers it from the
// attributes on reading.
int chooseLegacyProjectVersion (const ProjectDocument& document)
{
    if (! document.appInsertOwners.empty())
        return 9;
    if (! document.sharedReturns.empty())
        return 7;
    if (hasAppMusic (document))
        return 5;
    if (document.voiceFx.usesCustomFx())
        return 4;
    if (document.hasCustomVoiceFx())
        return 2;
    return 1;
}

// The exclusive writer calls this too, with its projected copy, so the checks here guard both
// families.
juce::Result writeLegacyProjectXml (const juce::File& projectFile, const ProjectDocument& document, juce::String& text)
{
    // Validation parses every chain; the writer takes those elements instead of parsing again.
    ParsedChains chains;
    if (auto valid = validateProject (document, chains); valid.failed())
        return valid;

    if (! hasOnlyWritableTexts (document))
        return fail ("Project text holds a control character that cannot be saved; nothing was written.");

    // Media paths are written relative to this folder, so the text belongs to this location; a
    // save elsewhere has to build it again for the new target.
    const auto folder = projectFile.getParentDirectory();
    juce::XmlElement root ("RavelinthorpeProject");
    root.setAttribute ("version", chooseLegacyProjectVersion (document));
    root.setAttribute ("id", document.id);
    root.setAttribute ("name", document.name);

    writeVoiceSection (root, document);
    writeLevelSections (root, document);
    // The chains parsed during validation are passed along, so this section and the Stream one
    // reuse those elements.
    if (auto r = writeChainSection (root, "VocalVst", document.vocalChainXml, &chains); r.failed())
        return r;
    if (auto r = writeChainSection (root, "StreamVst", document.streamChainXml, &chains); r.failed())
        return r;
    writeMediaSection (root, document.media, folder);
    writeDeviceSection (root, document.device);
    writeShortcutsSection (root, document.shortcuts);
    // The extension sections must agree with the version chosen above. If one were written without
    // the matching version, or left out when the version calls for it, checkRootShape would refuse
    // the file on the next load.
    writeAppMusicSection (root, document);
    if (auto r = writeSharedReturnsSection (root, document, &chains); r.failed())
        return r;
    if (auto r = writeAppInsertsSection (root, document); r.failed())
        return r;

    // The limit counts UTF-8 bytes, not characters, so text outside ASCII uses it up faster. The
    // readers apply the same limit, and a larger file could not be opened again.
    auto written = toDocumentText (root);
    if ((std::int64_t)written.getNumBytesAsUTF8() > maxProjectFileBytes)
        return fail ("Project exceeds 20 MiB limit");

    text = std::move (written);
    return juce::Result::ok();
}

juce::Result readLegacyProjectXml (const juce::File& projectFile, const juce::XmlElement& root, ProjectDocument& document)
{
    // Exclusive versions are refused here as well; the exclusive reader gets through because it
    // first rewrites the version to a legacy one.
    if (! isTag (root, "RavelinthorpeProject") || ! isNumberAttribute (root, "version", true)
        || ! isLegacyVersion (readIntAttribute (root, "version")))
        return fail ("Invalid project or unsupported version");

    const int version = readIntAttribute (root, "version");
    if (auto r = checkRootShape (root, version); r.failed())
        return r;

    // Filled step by step and moved out only at the end, so a failure in a late section does not
    // leave the caller with half a project.
    ProjectDocument read;
    read.id = root.getStringAttribute ("id");
    read.name = root.getStringAttribute ("name");

    const auto& voice = *findChild (root, "Voice");
    if (auto r = readVoiceSectionWords (voice, read); r.failed())
        return r;
    // Settled here for the effects reader, which needs the voice format rather than the file's
    // version.
    const int voiceVersion = voiceVersionOf (version, voice);

    if (auto* e = findChild (root, "AppMusic"))
        if (auto r = readAppMusicSection (*e, read); r.failed())
            return r;
    if (auto* e = findChild (root, "SharedReturns"))
        if (auto r = readSharedReturnsSection (*e, read); r.failed())
            return r;
    if (auto* e = findChild (root, "AppInserts"))
        if (auto r = readAppInsertsSection (*e, read); r.failed())
            return r;

    if (auto r = readVoiceSectionEffects (voice, voiceVersion, read); r.failed())
        return r;
    if (auto r = readLevelSections (root, read); r.failed())
        return r;

    // Both chains come back as plain text without a result to test; validateProject sees them at
    // the end.
    read.vocalChainXml = readChainSection (*findChild (root, "VocalVst"));
    read.streamChainXml = readChainSection (*findChild (root, "StreamVst"));

    // Uses the folder of the file being read, the counterpart of the relative paths the writer
    // produces.
    if (auto r = readMediaSection (*findChild (root, "Media"), projectFile.getParentDirectory(), read.media); r.failed())
        return r;
    if (auto r = readDeviceSection (*findChild (root, "Device"), read.device); r.failed())
        return r;
    readShortcutsSection (*findChild (root, "Shortcuts"), read.shortcuts);

    // The Returns were validated by their section reader a moment ago.
    if (auto valid = validateProject (read, true); valid.failed())
        return valid;

    // When the exclusive reader passes its derived document, this assigns just the ProjectDocument
    // part, and that reader depends on the rest staying put.
    document = std::move (read);
    return juce::Result::ok();
}

// Also the last stage of an exclusive read, which passes its rebuilt tree through here as text.
juce::Result readLegacyProjectText (const juce::File& projectFile, const juce::String& text, ProjectDocument& document)
{
    std::unique_ptr<juce::XmlElement> root;
    if (auto r = parseStrictXml (text, (std::uint64_t)maxProjectFileBytes, root); r.failed())
        return r;
    return readLegacyProjectXml (projectFile, *root, document);
}

juce::Result loadLegacyProjectFile (const juce::File& projectFile, ProjectDocument& document)
{
    juce::String text;
    if (auto r = readStateFile (projectFile, maxProjectFileBytes, text); r.failed())
        return r;
    return readLegacyProjectText (projectFile, text, document);
}

// The order is check, build the text, then write. A refused target or an invalid document ends the
// save before the file is touched.
juce::Result saveLegacyProject (const juce::File& target, const ProjectDocument& document, bool replaceConfirmed)
{
    // Anything but a folder is checked; a link or special file fails the bounded read, so
    // it is refused rather than replaced unseen.
    const auto status = platform::statNoFollow (target);
    // Remembered because it decides both whether the check runs and which form of write follows.
    // Asking again before the write could permit replacing a file that was never checked.
    const bool existed = status.exists;
    if (existed && ! status.isDirectory)
        if (auto r = checkExistingTarget (target, document, replaceConfirmed); r.failed())
            return r;

    juce::String text;
    if (auto r = writeLegacyProjectXml (target, document, text); r.failed())
        return r;

    // The same flag selects between replacing and the no-replace form. The cause of a failed write
    // is not passed on; the caller gets this fixed message.
    if (writeFileAtomically (target, text, existed).failed())
        return fail ("Project write failed; previous file retained");

    return juce::Result::ok();
}
} // namespace rvl
