/*  Implementation notes

    The cache is read once, in the constructor, and only after the whole file has passed
    validation: a file that fails anywhere loads nothing, so a half-understood cache can
    never mix with a fresh index. It is written whole through the atomic replacement of the
    persistence helpers, so another process sees the old file or the new one; a failed
    write keeps `dirty` set and the tick retries it.
*/

#include "plugins/ModuleFingerprint.h"
#include "plugins/VstLibrary.h"
#include "storage/AtomicFile.h"
#include "storage/LibraryCache.h"
#include "storage/ModulePaths.h"
#include "storage/NumberText.h"

namespace rvl
{
namespace
{
// Turns one stored element into a description, or nothing. A null element is accepted, so callers
// can pass getFirstChildElement() straight in, and the validity check sees only a description that
// loaded.
std::optional<juce::PluginDescription> loadVst3 (const juce::XmlElement* element)
{
    juce::PluginDescription d;
    if (element == nullptr || ! element->hasTagName ("PLUGIN") || ! d.loadFromXml (*element) || ! isValidVst3Description (d))
        return std::nullopt;
    return d;
}
} // namespace

void VstLibrary::loadCache()
{
    // saveCache refuses text of scanCacheLimitBytes bytes or more, so the bound here equals the
    // largest text it writes.
    const auto root = readBoundedXmlFile (cacheFile, scanCacheLimitBytes - 1);
    if (root == nullptr)
        return;

    // The version is compared as text, so "02" does not pass. A PluginLibrary that fails here also
    // fails the tag test of the other branch and leaves cacheLoaded as it was, which
    // startInitialIndexing reads to choose a first run.
    if (root->hasTagName ("PluginLibrary") && root->getStringAttribute ("version") == "2" && validateScanCache (*root).wasOk())
    {
        cacheLoaded = true;
        loadLibraryElement (*root);
        const auto folder = root->getStringAttribute ("resumeFolder");
        const auto from = root->getStringAttribute ("resumeFrom");
        // At most six digits keeps getIntValue within range: 999999 is the largest value, and a
        // sign is refused. A bad resume point costs only itself; the entries loaded above stay.
        if (isLocalAbsolutePath (folder) && from.isNotEmpty() && from.length() <= 6 && from.containsOnly ("0123456789"))
        {
            resumeFolder = folder;
            resumeFrom = from.getIntValue();
        }
    }
    else if (root->hasTagName ("KNOWNPLUGINS"))
    {
        cacheLoaded = true;
        // The import sets dirty, without which saveCache would return at once. Once that write
        // succeeds, the file is a PluginLibrary and takes the first branch next time.
        importKnownPluginList (*root);
        saveCache();
    }
}

void VstLibrary::loadLibraryElement (const juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
    {
        if (child->hasTagName ("ScanModule"))
        {
            // A record made under another scan version is dropped, so its module has nothing to
            // reuse and is validated when next queued.
            if (child->getStringAttribute ("policy").trim() != juce::String (scanVersion))
                continue;
            ScanModuleRecord r;
            r.fingerprint = child->getStringAttribute ("fingerprint");
            r.success = readCacheBool (*child, "success");
            r.outcome = child->getStringAttribute ("outcome");
            r.stage = child->getStringAttribute ("stage");
            r.detail = child->getStringAttribute ("detail");
            r.elapsedMs = readNumberAttribute (*child, "elapsedMs");
            r.exitCode = readIntAttribute (*child, "exitCode");
            r.classIds.addTokens (child->getStringAttribute ("classIds"), ",", {});
            r.classIds.removeEmptyStrings();
            // saveCache stores the key itself as the path, so getModuleKey has to return a key
            // unchanged for a record to be found again. Of two records with one key the later
            // wins.
            scanRecords[getModuleKey (child->getStringAttribute ("path"))] = r;
        }
        else if (child->hasTagName ("Folder"))
        {
            const auto path = child->getStringAttribute ("path");
            if (customFolders.size() < maxCustomFolders && isStorableFolderPath (path))
                customFolders.addIfNotAlreadyThere (path);
        }
        else if (child->hasTagName ("Entry"))
        {
            const auto description = loadVst3 (child->getFirstChildElement());
            const auto uid = child->getStringAttribute ("classUid");
            if ((int)entries.size() >= maxEntries || ! description || (uid.isNotEmpty() && ! isClassUidText (uid)))
                continue;

            Entry e;
            e.description = *description;
            e.classUid = uid;
            e.favorite = readCacheBool (*child, "favorite");
            e.recent = readInt64Attribute (*child, "recent");
            e.scanned = readInt64Attribute (*child, "scanned");
            // The key is not stored; it is rebuilt here and so needs the description and class ID
            // set first.
            e.key = makeEntryKey (e.description, e.classUid);
            e.status = child->getStringAttribute ("status").substring (0, 256);
            for (auto* copy : child->getChildWithTagNameIterator ("Copy"))
                if ((int)e.copies.size() < Entry::maxCopies)
                    if (const auto d = loadVst3 (copy->getFirstChildElement()))
                        e.addCopy (*d);
            updateEntryStatus (e);
            addOrMergeEntry (std::move (e));
        }
    }
}

void VstLibrary::importKnownPluginList (const juce::XmlElement& root)
{
    for (auto* child : root.getChildWithTagNameIterator ("PLUGIN"))
    {
        const auto description = loadVst3 (child);
        if (! description)
            continue;

        Entry e;
        e.description = *description;
        e.classUid = child->getStringAttribute ("classUid");
        // Here a malformed class ID costs only the ID: the effect is kept with it unknown, whereas
        // loadLibraryElement drops the entry.
        if (! isClassUidText (e.classUid))
            e.classUid = {};
        e.status = child->getStringAttribute ("status").substring (0, 256);
        e.key = makeEntryKey (e.description, e.classUid);
        e.scanned = juce::Time::currentTimeMillis();
        updateEntryStatus (e);

        const auto moduleKey = getModuleKey (e.description);
        // A module that scans at last loses the placeholder row markModuleFailed made for it. The
        // zero uniqueId and the status prefix are both tested, so that other effects of the same
        // module are not removed by the path alone.
        entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const Entry& old)
                                       {
                                           return getModuleKey (old.description) == moduleKey && old.description.uniqueId == 0 && old.status.startsWith ("Scan failed");
                                       }),
                       entries.end());
        addOrMergeEntry (std::move (e));
    }
    dirty = true;
    ++revision;
}

void VstLibrary::saveCache()
{
    if (! dirty)
        return;

    cacheFile.getParentDirectory().createDirectory();

    juce::XmlElement root ("PluginLibrary");
    root.setAttribute ("version", 2);
    // Where a run stopped at its limit, for the next start; other readers ignore it.
    if (resumeFolder.isNotEmpty())
    {
        root.setAttribute ("resumeFolder", resumeFolder);
        root.setAttribute ("resumeFrom", resumeFrom);
    }
    for (const auto& folder : customFolders)
        root.createNewChildElement ("Folder")->setAttribute ("path", folder);

    int written = 0;
    for (const auto& [key, r] : scanRecords)
    {
        // The increment comes first, so exactly maxEntries records can be written; further ones
        // stay in memory only.
        if (++written > maxEntries)
            break;
        auto* m = root.createNewChildElement ("ScanModule");
        m->setAttribute ("policy", scanVersion);
        m->setAttribute ("path", key);
        m->setAttribute ("fingerprint", r.fingerprint);
        m->setAttribute ("success", r.success ? 1 : 0);
        m->setAttribute ("outcome", r.outcome);
        m->setAttribute ("stage", r.stage.substring (0, 256));
        m->setAttribute ("detail", r.detail.substring (0, 256));
        m->setAttribute ("elapsedMs", r.elapsedMs);
        m->setAttribute ("exitCode", r.exitCode);
        m->setAttribute ("classIds", r.classIds.joinIntoString (","));
    }

    for (const auto& e : entries)
    {
        auto* x = root.createNewChildElement ("Entry");
        x->setAttribute ("classUid", e.classUid);
        x->setAttribute ("favorite", e.favorite ? 1 : 0);
        // XmlElement has int and double setters but none for 64-bit integers, and a wall-clock
        // time in milliseconds does not fit an int.
        x->setAttribute ("recent", juce::String (e.recent));
        x->setAttribute ("scanned", juce::String (e.scanned));
        x->setAttribute ("status", e.status);
        // release() hands the element to its new parent. The description must be the first child,
        // before any Copy, because loadLibraryElement takes it with getFirstChildElement().
        x->addChildElement (e.description.createXml().release());
        for (const auto& copy : e.copies)
            x->createNewChildElement ("Copy")->addChildElement (copy.createXml().release());
    }

    const auto text = root.toString();
    // The limit is in UTF-8 bytes, not characters. Returning keeps dirty set and leaves the
    // previous file in place.
    if ((std::int64_t)text.getNumBytesAsUTF8() >= scanCacheLimitBytes)
    {
        statusText = "Library size limit reached; cache not replaced";
        return;
    }

    if (writeFileAtomically (cacheFile, text, true).failed())
    {
        statusText = "Could not save library; check folder permissions";
        return;
    }
    dirty = false;
    lastSaveTime = juce::Time::getMillisecondCounterHiRes();
}
} // namespace rvl
