/*  Implementation notes

    Module keys and folder paths are compared exactly: on Linux two spellings that differ
    only in case are two different files. Everything else follows the library's rules as
    written: the status of an entry is derived afresh from the files on disk and the scan
    records, so the tick can re-derive it at any time without losing what the user set
    (favourite, last use) or what a failed load recorded.

    The cache file and the indexing runs live in VstLibraryCache.cpp and
    VstLibraryIndexing.cpp; this file holds the entries and what the user does with them.
*/

#include "plugins/VstLibrary.h"

#include "platform/ChildProcess.h"
#include "platform/ModuleLoader.h"
#include "platform/UserFolders.h"
#include "plugins/ScannerDispatch.h"

#include "storage/LibraryCache.h"
#include "storage/ModulePaths.h"

#include <algorithm>

namespace rvl
{
namespace
{
// An empty path is refused before it is converted. exists() is true for folders as well as files,
// so a plugin whose path names a bundle folder counts as present.
bool fileExists (const juce::PluginDescription& d)
{
    return d.fileOrIdentifier.isNotEmpty() && fileFromPathText (d.fileOrIdentifier).exists();
}

// The comparison is case-sensitive, so the caller must lower both sides first, as search does. An
// empty word list matches every text, which is how a blank query shows the whole library.
bool matchesAllWords (const juce::String& text, const juce::StringArray& words)
{
    for (const auto& w : words)
        if (! text.contains (w))
            return false;
    return true;
}

// Coarse groups for the category filters. A category that fits none of the first four, an empty
// one included, lands in other.
enum class CategoryClass
{
    eq,
    dynamics,
    reverb,
    delay,
    other
};

// The first match wins, so the order of the tests decides mixed categories: "Filter|Delay" is eq
// because "filter" is tested before "delay".
CategoryClass classify (const juce::String& category)
{
    const auto c = category.toLowerCase();
    if (c.contains ("eq") || c.contains ("filter"))
        return CategoryClass::eq;
    if (c.contains ("dynamic") || c.contains ("compress") || c.contains ("limit") || c.contains ("gate"))
        return CategoryClass::dynamics;
    if (c.contains ("reverb"))
        return CategoryClass::reverb;
    if (c.contains ("delay"))
        return CategoryClass::delay;
    return CategoryClass::other;
}

// The filter names are compared as exact text, so they must match what the caller passes letter
// for letter. A name not listed here, or an empty one, lets every entry through.
bool passesFilter (const VstLibraryEntry& e, const juce::String& filter)
{
    if (filter == "Favorites")
        return e.favorite;
    if (filter == "Recently Used")
        return e.recent > 0;
    const auto c = classify (e.description.category);
    if (filter == "EQ")
        return c == CategoryClass::eq;
    if (filter == "Dynamics")
        return c == CategoryClass::dynamics;
    if (filter == "Reverb")
        return c == CategoryClass::reverb;
    if (filter == "Delay")
        return c == CategoryClass::delay;
    if (filter == "Other effects")
        return c == CategoryClass::other;
    return true;
}
} // namespace

VstLibrary::VstLibrary (juce::File file, bool indexFirst)
    : cacheFile (std::move (file))
    , indexOnFirstRun (indexFirst)
    , scannerExecutable (scannerExecutableFor (juce::File::getSpecialLocation (juce::File::currentExecutableFile)))
{
    // The framework's defaults, with the per-user folder from the user's folders rather
    // than from HOME.
    if (const auto user = platform::systemUserFolders().lookUp (platform::KnownFolder::vst3); user.path.isNotEmpty())
        defaultFolders.add (user.path);
    defaultFolders.add ("/usr/lib/vst3");
    defaultFolders.add ("/usr/local/lib/vst3");

    // The cache is read before the timer starts, so the first tick already knows whether a cache
    // was loaded when it decides about a first indexing run.
    loadCache();
    startTimer (100);
}

// The order matters: with the tick stopped first, no further timer step can run during teardown,
// and saving after the cancel writes the state the cancel leaves behind.
VstLibrary::~VstLibrary()
{
    stopTimer();
    cancelIndexing();
    saveCache();
    releaseScanner();
}

// Returns copies, so the result stays valid when entries later change or are erased. The words may
// match in different fields: one can be found in the name and another in the manufacturer.
std::vector<VstLibrary::Entry> VstLibrary::search (const juce::String& query, const juce::String& filter, bool byManufacturer) const
{
    juce::StringArray words;
    words.addTokens (query.toLowerCase(), " \n\r\t", {});
    words.removeEmptyStrings();

    std::vector<Entry> result;
    for (const auto& e : entries)
    {
        const auto text = (e.description.name + " " + e.description.manufacturerName + " " + e.description.category).toLowerCase();
        if (matchesAllWords (text, words) && passesFilter (e, filter))
            result.push_back (e);
    }

    const auto sortText = [byManufacturer] (const Entry& e)
    {
        return byManufacturer ? e.description.manufacturerName + " " + e.description.name : e.description.name;
    };
    const bool byRecent = filter == "Recently Used";
    std::sort (result.begin(), result.end(), [&] (const Entry& a, const Entry& b)
               {
                   // The newest use comes first. Entries with equal times fall through to the text
                   // comparison, which ignores case.
                   if (byRecent && a.recent != b.recent)
                       return a.recent > b.recent;
                   return sortText (a).compareIgnoreCase (sortText (b)) < 0;
               });
    return result;
}

// Goes by supportedLayout alone and not by available, so an entry whose file is missing is still
// listed when its stored description is mono or stereo.
juce::Array<juce::PluginDescription> VstLibrary::getSupportedDescriptions() const
{
    juce::Array<juce::PluginDescription> result;
    for (const auto& e : entries)
        if (e.supportedLayout)
            result.add (e.description);
    return result;
}

// An unknown key changes no entry, but the revision still rises and the cache is still saved.
void VstLibrary::setFavorite (const juce::String& key, bool favorite)
{
    for (auto& e : entries)
        if (e.key == key)
            e.favorite = favorite;
    ++revision;
    dirty = true;
    saveCache();
}

void VstLibrary::markRecentlyUsed (const juce::String& key)
{
    // Milliseconds since 1970, so always above 0; the "Recently Used" filter takes 0 as never
    // used.
    const auto now = juce::Time::currentTimeMillis();
    for (auto& e : entries)
        if (e.key == key)
            e.recent = now;
    ++revision;
    dirty = true;
    saveCache();
}

void VstLibrary::setLoadFailure (const juce::String& key, const juce::String& reason)
{
    // The "Load failed" prefix is more than wording: updateEntryStatus looks for it and then
    // leaves the text alone. Changing it here alone would let the next tick overwrite the reason.
    // The reason is cut to 200 characters.
    for (auto& e : entries)
        if (e.key == key)
            e.status = "Load failed: " + reason.substring (0, 200);
    dirty = true;
    ++revision;
    saveCache();
}

juce::String VstLibrary::describeModuleScan (const juce::String& modulePath) const
{
    const auto it = scanRecords.find (getModuleKey (modulePath));
    if (it == scanRecords.end() || it->second.outcome.isEmpty())
        return {};
    const auto& r = it->second;
    // The record keeps the codes the scan classifies by; a person reads how the child ended
    // in Linux terms, which also says what "Worker exit 0x..." would.
    auto text = r.outcome + " / " + r.stage + " / " + juce::String (r.elapsedMs, 1) + " ms / "
                + platform::describeChildEnd ((std::uint32_t)r.exitCode);
    if (r.detail.isNotEmpty() && ! r.detail.startsWith ("Worker exit 0x"))
        text << " / " << r.detail;
    return text;
}

// A binary that is not found counts as worth retrying, since it may come back; only one that
// exists and cannot load here is refused.
bool VstLibrary::canRetryModule (const juce::String& modulePath) const
{
    // Another try cannot load what is no shared object for this machine (a Windows or
    // macOS binary, a damaged or empty file): nothing to offer until the file changes.
    const auto binary = findModuleFileForProbe (fileFromPathText (modulePath));
    return ! binary.existsAsFile() || platform::isSharedObjectForThisMachine (binary);
}

bool VstLibrary::didModuleTimeOut (const juce::String& modulePath) const
{
    const auto it = scanRecords.find (getModuleKey (modulePath));
    return it != scanRecords.end() && parseScanOutcome (it->second.outcome) == ScanOutcome::timeout;
}

// Works in a fixed order: swap in a copy if the file is gone, apply the scan record, settle the
// cases that make the entry unavailable, then choose the text for a usable one. The status text
// also serves as state, as its prefixes are read back on later calls.
void VstLibrary::updateEntryStatus (Entry& e)
{
    // No record, or one without an outcome, does not count as failed. A skipped module does count
    // here, unlike in the check of the entry's own record below: a skip rules out a replacement
    // copy but does not mark the entry itself as failed.
    const auto hasFailedRecord = [this] (const juce::String& key)
    {
        const auto it = scanRecords.find (key);
        if (it == scanRecords.end() || it->second.outcome.isEmpty())
            return false;
        const auto outcome = parseScanOutcome (it->second.outcome);
        return outcome != ScanOutcome::success && outcome != ScanOutcome::cancelled;
    };

    if (! fileExists (e.description))
    {
        for (auto& copy : e.copies)
        {
            if ((isMonoStereoEffect (copy) || isUnknownLayoutEffect (copy)) && ! hasFailedRecord (getModuleKey (copy)) && fileExists (copy))
            {
                // Swapping instead of assigning keeps the missing location among the copies, so it
                // can be chosen again later. The status is cleared because it described the old
                // file; a leftover "Scan failed" would block the new one. Key and favourite stay
                // with the entry.
                std::swap (e.description, copy);
                e.status = {};
                dirty = true;
                ++revision;
                break;
            }
        }
    }

    if (const auto it = scanRecords.find (getModuleKey (e.description)); it != scanRecords.end())
    {
        const auto& text = it->second.outcome;
        const auto outcome = parseScanOutcome (text);
        // Success, cancelled and skipped leave the status alone. An unsupported module marks the
        // entry only when its record does not list this entry's class; a listed class is judged by
        // its own layout further down.
        if (text.isNotEmpty() && outcome != ScanOutcome::success && outcome != ScanOutcome::cancelled && outcome != ScanOutcome::skipped)
            if (outcome != ScanOutcome::unsupported || ! it->second.classIds.contains (e.classUid))
                e.status = "Scan failed: " + text + "; use Retry selected";
    }

    // A "Scan failed" text from an earlier call still counts here, even if the record above set
    // nothing this time.
    const bool scanFailed = e.status.startsWith ("Scan failed");
    // These two texts come from the layout, so they do not block: if the description now shows a
    // mono or stereo effect, the entry becomes available again. Any other "Unsupported:" text
    // stays as it is.
    const bool rederivable = e.status == "Unsupported: mono/stereo audio effects only" || e.status == "Unsupported: no audio input/output";
    const bool otherUnsupported = e.status.startsWith ("Unsupported:") && ! rederivable;

    // Set before the early return, so it is current for missing and failed entries too.
    e.supportedLayout = isMonoStereoEffect (e.description);

    const bool exists = fileExists (e.description);
    // A missing file overrides the other texts. That message matches none of the prefixes tested
    // above, so the entry recovers by itself once the file is back.
    if (! exists || scanFailed || otherUnsupported)
    {
        e.available = false;
        if (! exists)
            e.status = "Missing plugin - refresh or restore its location";
        return;
    }

    // An unknown layout is offered although supportedLayout is false. A failed load keeps its
    // message but does not make the entry unavailable, so the user can try it again.
    e.available = e.supportedLayout || isUnknownLayoutEffect (e.description);
    if (e.status.startsWith ("Load failed"))
        return;

    const auto fileTime = fileFromPathText (e.description.fileOrIdentifier).getLastModificationTime().toMilliseconds();
    // The first match wins, so a changed file time hides the VST2 and class ID messages. Any
    // difference in milliseconds counts, older as well as newer.
    if (isUnknownLayoutEffect (e.description))
        e.status = "Cached effect - channel layout checked on Add";
    else if (! isMonoStereoEffect (e.description))
        e.status = "Unsupported: mono/stereo audio effects only";
    else if (fileTime != e.description.lastFileModTime.toMilliseconds())
        e.status = "Updated on disk - Refresh library recommended";
    else if (e.description.pluginFormatName == "VST2")
        e.status = "Available (experimental VST2)";
    else if (e.classUid.isEmpty())
        e.status = "Cached effect - Refresh to index full class ID";
    else
        e.status = "Available";
}

// Keeps one entry per effect. Entries match by key, or by module and uniqueId when one side has no
// class ID yet; the other locations of the effect are kept as copies.
void VstLibrary::addOrMergeEntry (Entry incoming)
{
    const auto moduleKey = getModuleKey (incoming.description);
    const auto sameModuleAndId = [&] (const Entry& e)
    {
        return getModuleKey (e.description) == moduleKey && e.description.uniqueId == incoming.description.uniqueId;
    };

    // An incoming entry without a class ID takes over the ID and key of the known one, so it
    // merges with it instead of appearing as a second entry.
    if (incoming.classUid.isEmpty())
        for (const auto& e : entries)
            if (e.classUid.isNotEmpty() && sameModuleAndId (e))
            {
                incoming.classUid = e.classUid;
                incoming.key = e.key;
                break;
            }

    // The reverse case: entries stored without a class ID are replaced by the identified one,
    // which inherits their favourite mark and latest use. Erasing moves the vector's elements, so
    // the search for the match comes only afterwards.
    if (incoming.classUid.isNotEmpty())
    {
        for (auto it = entries.begin(); it != entries.end();)
        {
            if (it->classUid.isEmpty() && sameModuleAndId (*it))
            {
                incoming.favorite = incoming.favorite || it->favorite;
                incoming.recent = std::max (incoming.recent, it->recent);
                it = entries.erase (it);
            }
            else
                ++it;
        }
    }

    const auto found = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e)
                                     {
                                         return e.key == incoming.key || (e.classUid.isEmpty() && sameModuleAndId (e));
                                     });

    if (found == entries.end())
    {
        // With 512 entries a new effect is dropped without any message; merging into an existing
        // entry still works.
        if ((int)entries.size() < maxEntries)
            entries.push_back (std::move (incoming));
        return;
    }

    // What the user set survives whichever side wins: either favourite mark is enough, and the
    // later time is kept, so uses at 0 and 9000 give 9000.
    dirty = true;
    incoming.favorite = incoming.favorite || found->favorite;
    incoming.recent = std::max (incoming.recent, found->recent);
    incoming.scanned = std::max (incoming.scanned, found->scanned);

    const auto foundKey = getModuleKey (found->description);
    // A new scan of the same module replaces the entry. Another location takes over only if the
    // known one is unavailable and the new one is available; if both are available, the known
    // location stays and the new one becomes a copy.
    if (foundKey == moduleKey || (! found->available && incoming.available))
    {
        // The same module named by its inner file keeps the spelling it is known by.
        if (foundKey == moduleKey)
            incoming.description.fileOrIdentifier = found->description.fileOrIdentifier;
        if (foundKey != moduleKey)
            incoming.addCopy (found->description);
        // The old copies are gathered before the move, which overwrites *found and the list they
        // are in.
        for (const auto& copy : found->copies)
            incoming.addCopy (copy);
        *found = std::move (incoming);
    }
    else
    {
        // The known entry keeps its key, description and status here; only the merged marks, the
        // scan time and the extra locations are taken over.
        found->favorite = incoming.favorite;
        found->recent = incoming.recent;
        found->scanned = incoming.scanned;
        found->addCopy (incoming.description);
        for (const auto& copy : incoming.copies)
            found->addCopy (copy);
    }
}

// All or nothing: every check comes before customFolders is changed, so one unsuitable folder or
// one too many refuses the whole selection.
juce::Result VstLibrary::addCustomFolders (const juce::StringArray& folders)
{
    if (indexing)
        return juce::Result::fail ("Wait for indexing to finish, or cancel it first");

    // Linux folder names differ by case: "Plugins" and "plugins" are two folders. Only the
    // same text twice is one entry.
    juce::StringArray added;
    for (const auto& folder : folders)
        if (! customFolders.contains (folder) && ! added.contains (folder))
            added.add (folder);
    for (const auto& folder : added)
    {
        // A relative path would be stored and then refuse the whole cache on the next start.
        // A bundle is a module, not a folder of them; ~/.vst3 and its kind are folders.
        if (! isStorableFolderPath (folder) || ! juce::File (folder).isDirectory() || isVst3BundleFolder (juce::File (folder)))
            return juce::Result::fail ("Choose local folders containing VST3 effects");
    }
    // Only new folders count towards the limit: with 6 registered, choosing 3 new ones gives 9 and
    // is refused, while 2 new ones plus a registered one give 8 and pass.
    if (customFolders.size() + added.size() > maxCustomFolders)
        return juce::Result::fail ("Up to 8 custom folders. Remove an old folder first; nothing was added");

    if (added.isEmpty())
    {
        statusText = "Folders already added; use Refresh library to scan again";
        ++revision;
        return juce::Result::ok();
    }

    // The folders are stored before the run starts. Only the new ones are indexed, without a
    // forced rescan and without a time limit.
    customFolders.addArray (added);
    dirty = true;
    saveCache();
    startIndexing (added, false, 5000, 0);
    return juce::Result::ok();
}

// Only the folder list changes: entries is not touched, so effects found there can still be
// searched and keep their favourites.
juce::Result VstLibrary::removeCustomFolder (const juce::String& folder)
{
    if (indexing)
        return juce::Result::fail ("Cancel indexing before removing a folder");
    if (! customFolders.contains (folder))
        return juce::Result::fail ("Folder is not registered");

    customFolders.removeString (folder);
    dirty = true;
    statusText = "Folder removed from future scans. Indexed effects and plugin files kept.";
    ++revision;
    saveCache();
    return juce::Result::ok();
}

// A call during indexing is ignored without a status text. Folders go through addCustomFolders,
// whose refusal is shown as the status because this method returns nothing.
void VstLibrary::scanChosenLocation (const juce::File& location, bool)
{
    if (indexing)
        return;

    if (location.isDirectory() && ! isVst3BundleFolder (location))
    {
        const auto result = addCustomFolders ({ location.getFullPathName() });
        if (result.failed())
        {
            statusText = result.getErrorMessage();
            ++revision;
        }
        return;
    }

    // A module is not registered as a folder; its bundle root is queued directly, with the rescan
    // forced.
    if (isLocalAbsolutePath (location.getFullPathName()))
        startIndexing ({ getModuleBundleRoot (location).getFullPathName() }, true, 5000, 0);
    else
    {
        statusText = "Choose a local VST3 module";
        ++revision;
    }
}

// Defaults come first, and a custom folder spelled exactly like a default one appears once, so it
// is not indexed twice.
juce::StringArray VstLibrary::defaultAndCustomFolders() const
{
    auto folders = defaultFolders;
    for (const auto& f : customFolders)
        folders.addIfNotAlreadyThere (f);
    return folders;
}

void VstLibrary::refreshLibrary (bool limitedInTime)
{
    // A library left partial by a run's limit is first completed from where it stopped.
    if (resumeFolder.isNotEmpty())
        resumeIndexing (false, 5000, limitedInTime ? 1 : 0);
    else
        indexAllFolders (limitedInTime ? 1 : 0);
}
} // namespace rvl
