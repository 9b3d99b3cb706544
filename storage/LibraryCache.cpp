/*
 * Vets cached plug-in scan data as a whole, so one bad element refuses the entire cache.
 * readBoundedXmlFile turns a file into a parsed tree; validateScanCache walks a tree's children,
 * handing scan modules and entries to their own checks, and plug-in elements end up in
 * isValidPluginElement. The functions share no state and leave the tree unchanged. A caller learns
 * that the check failed, but not which element caused it.
 */
#include "storage/LibraryCache.h"

#include "storage/ModulePaths.h"
#include "storage/NumberText.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
namespace
{
bool hasOnlyClassIds (const juce::String& text)
{
    if (text.isEmpty())
        return true;
    juce::StringArray ids;
    ids.addTokens (text, ",", {});
    if (ids.size() > 512)
        return false;
    // An empty piece, as between two commas in a row, is no class UID and fails the whole list.
    for (const auto& id : ids)
        if (! isClassUidText (id))
            return false;
    return true;
}

bool isFingerprintText (const juce::String& text)
{
    return text.isEmpty() || (text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF"));
}

bool isValidScanModule (const juce::XmlElement& e)
{
    const auto path = e.getStringAttribute ("path");
    // An absent or unreadable policy reads as 0 and is refused here.
    if (readIntAttribute (e, "policy") <= 0 || ! isLocalAbsolutePath (path) || ! path.endsWithIgnoreCase (".vst3")
        || e.getNumChildElements() != 0)
        return false;
    const auto ids = e.getStringAttribute ("classIds");
    if (! hasOnlyClassIds (ids) || e.getStringAttribute ("stage").length() > 256 || e.getStringAttribute ("detail").length() > 256)
        return false;
    const auto fingerprint = e.getStringAttribute ("fingerprint");
    if (! isFingerprintText (fingerprint))
        return false;
    // A module marked successful must carry a fingerprint, at least one class ID and the matching
    // outcome. A failed one may lack all three.
    if (readCacheBool (e, "success"))
        return fingerprint.isNotEmpty() && ids.isNotEmpty() && e.getStringAttribute ("outcome") == "Success";
    return true;
}

bool isValidEntry (const juce::XmlElement& e)
{
    const auto uid = e.getStringAttribute ("classUid");
    if (uid.isNotEmpty() && ! isClassUidText (uid))
        return false;

    int plugins = 0, copies = 0;
    for (auto* child : e.getChildIterator())
    {
        if (child->hasTagName ("PLUGIN"))
        {
            if (++plugins > 1 || ! isValidPluginElement (*child))
                return false;
        }
        else if (child->hasTagName ("Copy"))
        {
            // A copy wraps exactly one plug-in element. The count is tested before the
            // dereference, so a first child exists by then.
            if (++copies > 8 || child->getNumChildElements() != 1 || ! isValidPluginElement (*child->getFirstChildElement()))
                return false;
        }
        else
            return false;
    }
    return plugins == 1;
}
} // namespace

std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, std::int64_t limit)
{
    juce::String text;
    if (readStateFile (file, limit, text).failed())
        return {};
    // Searches the raw text before parsing, so these words refuse a file even when they stand
    // inside an XML comment.
    if (text.contains ("<!DOCTYPE") || text.contains ("<!ENTITY"))
        return {};
    std::unique_ptr<juce::XmlElement> root;
    if (parseStrictXml (text, (std::uint64_t)limit, root).failed())
        return {};
    return root;
}

bool readCacheBool (const juce::XmlElement& element, const juce::String& name)
{
    // Indexing an empty string gives the terminator, so an absent attribute reads as false. " Yes"
    // reads as true, "on" as false.
    const auto c = element.getStringAttribute (name).trimStart().toLowerCase()[0];
    return c == '1' || c == 't' || c == 'y';
}

bool isStorableFolderPath (const juce::String& path)
{
    // On Linux the framework also counts a path starting with "~" as absolute; the slash test
    // refuses it.
    return path.length() < 2048 && ! path.containsChar ('\n') && juce::File::isAbsolutePath (path) && path.startsWithChar ('/')
           && ! path.startsWith ("//") && ! path.startsWith ("\\\\");
}

bool isValidPluginElement (const juce::XmlElement& element)
{
    juce::PluginDescription d;
    return element.hasTagName ("PLUGIN") && d.loadFromXml (element) && isValidVst3Description (d);
}

juce::Result validateScanCache (const juce::XmlElement& root)
{
    const auto fail = juce::Result::fail (invalidScanCacheText);

    if (root.hasTagName ("KNOWNPLUGINS"))
    {
        int count = 0;
        for (auto* child : root.getChildIterator())
            if (++count > 512 || ! isValidPluginElement (*child))
                return fail;
        return juce::Result::ok();
    }

    if (! root.hasTagName ("PluginLibrary") || root.getStringAttribute ("version") != "2")
        return fail;

    // Each kind has its own counter and the kinds may come in any order. The ninth folder, or the
    // 513th module or entry, refuses the cache.
    int folders = 0, modules = 0, entries = 0;
    for (auto* child : root.getChildIterator())
    {
        if (child->hasTagName ("Folder"))
        {
            if (++folders > 8 || ! isStorableFolderPath (child->getStringAttribute ("path")) || child->getNumChildElements() != 0)
                return fail;
        }
        else if (child->hasTagName ("ScanModule"))
        {
            if (++modules > 512 || ! isValidScanModule (*child))
                return fail;
        }
        else if (child->hasTagName ("Entry"))
        {
            if (++entries > 512 || ! isValidEntry (*child))
                return fail;
        }
        else
            return fail;
    }
    return juce::Result::ok();
}
} // namespace rvl
