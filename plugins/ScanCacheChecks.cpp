/*
 * Decides whether a parsed plug-in cache is acceptable as a whole: one element that breaks a rule
 * refuses the entire document. validateScanCache tells two layouts apart by the root tag and
 * passes each child to the check for its tag; in both, the descriptions themselves end up in
 * isValidPluginElement. The checks only read the XML and share no state.
 */
#include "plugins/ScanCacheChecks.h"

#include "platform/LocalPathText.h"
#include "storage/PluginDescriptionXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl
{
namespace
{
bool isTag (const juce::XmlElement& e, const char* name) { return e.getTagName() == name; }

bool isHexOfLength (const juce::String& text, int length)
{
    return text.length() == length && text.containsOnly ("0123456789abcdefABCDEF");
}

bool isTrue (const juce::String& text)
{
    // Only the first non-blank character counts: "1", "true" and " Yes" are true, "0", "false" and
    // an empty text are not.
    const auto c = text.trimStart()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

bool isValidFolder (const juce::XmlElement& e)
{
    const auto path = e.getStringAttribute ("path");
    return path.length() < 2048 && isLocalAbsolutePathText (path, false) && e.getNumChildElements() == 0;
}

bool isValidScanModule (const juce::XmlElement& e)
{
    const auto path = e.getStringAttribute ("path");
    // A missing policy reads as 0 and is refused like a negative one.
    if (e.getIntAttribute ("policy") <= 0 || ! isLocalAbsolutePathText (path, false) || ! path.endsWithIgnoreCase (".vst3")
        || e.getNumChildElements() != 0 || e.getStringAttribute ("stage").length() > 256
        || e.getStringAttribute ("detail").length() > 256)
        return false;

    juce::StringArray classIds;
    classIds.addTokens (e.getStringAttribute ("classIds"), ",", {});
    // Only truly empty tokens go, so "A,,B" counts as two ids, while a token of blanks stays and
    // fails the hex check below.
    classIds.removeEmptyStrings (false);
    if (classIds.size() > 512)
        return false;
    for (const auto& id : classIds)
        if (! isHexOfLength (id, 32))
            return false;

    const auto fingerprint = e.getStringAttribute ("fingerprint");
    if (fingerprint.isNotEmpty() && ! isHexOfLength (fingerprint, 64))
        return false;

    // A module marked successful must prove it with a fingerprint, at least one class id and the
    // matching outcome text. An unsuccessful one may lack all three.
    if (isTrue (e.getStringAttribute ("success")))
        return fingerprint.isNotEmpty() && ! classIds.isEmpty() && e.getStringAttribute ("outcome") == "Success";

    return true;
}

bool isValidEntry (const juce::XmlElement& e)
{
    const auto uid = e.getStringAttribute ("classUid");
    if (uid.isNotEmpty() && ! isHexOfLength (uid, 32))
        return false;

    int plugins = 0, copies = 0;
    for (const auto* child : e.getChildIterator())
    {
        // The counters enforce the order: a second PLUGIN finds plugins at 1, a Copy placed first
        // finds it at 0, and a ninth Copy raises copies to 9; each falls through to the refusal.
        if (isTag (*child, "PLUGIN") && plugins++ == 0 && copies == 0)
        {
            if (! isValidPluginElement (*child))
                return false;
        }
        else if (isTag (*child, "Copy") && plugins == 1 && ++copies <= 8)
        {
            // The count is tested first, so the first child exists when it is dereferenced.
            if (child->getNumChildElements() != 1 || ! isValidPluginElement (*child->getFirstChildElement()))
                return false;
        }
        else
        {
            return false;
        }
    }
    // Refuses an entry without children, where plugins is still 0.
    return plugins == 1;
}
} // namespace

bool isValidPluginElement (const juce::XmlElement& element)
{
    juce::PluginDescription description;
    return isTag (element, "PLUGIN") && description.loadFromXml (element) && isValidVst3Description (description);
}

juce::Result validateScanCache (const juce::XmlElement& root)
{
    const auto refused = juce::Result::fail ("Invalid or unsupported VST3 scan cache. The legacy copy was kept.");

    if (isTag (root, "KNOWNPLUGINS"))
    {
        int count = 0;
        // The 513th child is refused before it is parsed; an empty list passes.
        for (const auto* child : root.getChildIterator())
            if (++count > 512 || ! isValidPluginElement (*child))
                return refused;
        return juce::Result::ok();
    }

    if (! isTag (root, "PluginLibrary") || root.getStringAttribute ("version") != "2")
        return refused;

    int folders = 0, modules = 0, entries = 0;
    for (const auto* child : root.getChildIterator())
    {
        // Each counter advances only after its own tag matched, so the three limits are
        // independent. An unknown tag fails all three alternatives.
        const bool ok = (isTag (*child, "Folder") && ++folders <= 8 && isValidFolder (*child))
                     || (isTag (*child, "ScanModule") && ++modules <= 512 && isValidScanModule (*child))
                     || (isTag (*child, "Entry") && ++entries <= 512 && isValidEntry (*child));
        if (! ok)
            return refused;
    }
    return juce::Result::ok();
}
} // namespace rvl
