/*  Implementation notes

    One scanner child runs at a time and is supervised on the message thread: from the
    100 ms tick, and at once when the child ends, through its exit descriptor watched by
    the message loop, so the next child starts in the same loop turn instead of waiting
    up to a tick. Neither ever waits on the child (a zero-time check), and only a
    termination waits, at most 1000 ms, for the child's whole process group to be gone.
    Parent and child share nothing but files; a report or progress file is believed only
    when it names this child's request id, this target and the current scan version, so a
    file left by an earlier child can never be taken for this one's.

    A run is bounded everywhere: 64 validations, 64 queued modules, 5000 ms per listing,
    the allowance per validation in a time-limited run and 30,000 ms for such a run. A
    module taken from the cache costs no child and counts against none of them. A folder
    is listed in parts of at most 64 modules, each validated before the next part is
    listed from where the last one stopped, so the queue never holds more than one part.
    A quiet run that stops at a limit keeps where it stopped, and the next start or refresh
    goes on from there. A run the user waits for does not end at its 64 validations: it goes
    on at once with the next part, each bounded like a run, under one journal and one
    summary, until the library is complete.
*/

#include "plugins/ModuleFingerprint.h"
#include "plugins/VstLibrary.h"
#include "storage/LibraryCache.h"
#include "storage/ModulePaths.h"

#include <limits>

namespace rvl
{
namespace
{
constexpr int maxModuleSteps = 64;
constexpr int maxQueuedModules = 64;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::File sibling (const juce::File& file, const juce::String& suffix)
{
    return file.getSiblingFile (file.getFileName() + suffix);
}

juce::String acceptedClassUid (const juce::XmlElement& plugin)
{
    const auto uid = plugin.getStringAttribute ("classUid");
    return isClassUidText (uid) ? uid : juce::String();
}
} // namespace

void VstLibrary::startIndexing (const juce::StringArray& items, bool force, int allowance, int limitedInTime)
{
    startIndexing (items, force, allowance, limitedInTime, [] {});
}

// Resets the state of a run, then starts its first listing. limitedInTime is 0 when the user
// waits: no deadline applies to validations or to the run. Any other value applies the run
// deadline before each module and between folders, and 1 applies it before a listing as well.
// beforeFirstListing runs after the resets, because what it sets, such as listingFrom or
// runCoversAllFolders, would be cleared otherwise.
void VstLibrary::startIndexing (const juce::StringArray& items, bool force, int allowance, int limitedInTime,
                                const std::function<void()>& beforeFirstListing)
{
    if (indexing)
        return;

    timeLimited = limitedInTime;
    allowanceMs = juce::jlimit (5000, 20000, allowance);
    folderQueue.clear();
    for (const auto& item : items)
        folderQueue.addIfNotAlreadyThere (item);
    moduleQueue.clear();
    queuedModuleKeys.clear();
    listingFrom.clear();
    listedOrder.clear();
    listedFolder = {};
    listedMore = 0;
    stoppedAtLimit = false;
    resumesLeftover = false;
    runCoversAllFolders = false;
    runStartFolder = items[0];
    failedListingFolder = {};
    failedListingFrom = 0;
    runStartFrom = 0;
    modulesLeft = 0;
    listedFingerprints.clear();
    modulesProcessed = 0;
    // A part that goes on with the run the user waits for keeps its journal and its counts.
    if (! continuesRun)
    {
        scanJournal.clear();
        unavailableScans = cacheHits = validationLaunches = listingLaunches = 0;
        ++indexingRuns;
    }
    continuesRun = false;

    forceRescan = force;
    limited = false;
    indexing = true;
    listing = true;
    runDeadline = now() + runAllowanceMs;
    // From now on there is a library to keep: startInitialIndexing no longer takes this for a
    // first run, and dirty gets the file written even if nothing is found.
    cacheLoaded = true;
    dirty = true;
    ++revision;

    cacheFile.getParentDirectory().createDirectory();
    beforeFirstListing();
    startNextListing();
}

// Runs once, from the first tick. With no cache loaded it indexes the default and custom folders;
// with a resume point it goes on from there with the minimum allowance. A loaded cache without a
// resume point starts nothing.
void VstLibrary::startInitialIndexing()
{
    firstTickDone = true;
    if (! cacheLoaded && indexOnFirstRun)
        indexAllFolders (1);
    else if (indexOnFirstRun && resumeFolder.isNotEmpty())
        resumeIndexing (false, 5000, 1);
}

void VstLibrary::indexAllFolders (int limitedInTime)
{
    startIndexing (defaultAndCustomFolders(), false, 5000, limitedInTime, [this]
                   {
                       // Set inside the callback because startIndexing clears it. It lets
                       // finishIndexing drop a resume point left by an earlier run.
                       runCoversAllFolders = true;
                   });
}

// With folders A, B and C and a stop in B at 64, this lists B from 64 and then C; A is not listed
// again. A folder no longer among the known ones is still listed, alone.
void VstLibrary::resumeIndexing (bool force, int allowance, int limitedInTime)
{
    // The folder the last run stopped in, from its module resumeFrom on, then the folders
    // a refresh lists after it.
    juce::StringArray items { resumeFolder };
    const auto all = defaultAndCustomFolders();
    if (const int at = all.indexOf (resumeFolder); at >= 0)
        for (int i = at + 1; i < all.size(); ++i)
            items.addIfNotAlreadyThere (all[i]);
    const auto from = resumeFrom;
    const auto folder = resumeFolder;
    startIndexing (items, force, allowance, limitedInTime, [&]
                   {
                       listingFrom[folder] = from;
                       runStartFrom = from;
                       resumesLeftover = true;
                   });
}

void VstLibrary::startNextListing()
{
    // The same deadline makes advanceIndexing stop instead of calling back here, so the two cannot
    // call each other without end. Modules still queued are left to it as well.
    if (folderQueue.isEmpty() || (timeLimited == 1 && now() >= runDeadline))
    {
        listing = false;
        advanceIndexing();
        return;
    }

    currentTarget = fileFromPathText (folderQueue[0]);
    // operator[] gives 0 for a folder without a stored start. The start is then erased, so a
    // folder still present in listingFrom is one whose rest has not been listed, which stopAtLimit
    // relies on.
    currentListingFrom = listingFrom[folderQueue[0]];
    listingFrom.erase (folderQueue[0]);
    folderQueue.remove (0);
    statusText = "Indexing installed effects (you can search now)";
    if (! launchScanner (true))
        finishIndexing();
}

// The run's central step, reached once a child has been dealt with or no listing is to start. It
// takes modules from the queue until one needs a child and returns once that child is launched;
// superviseChild comes back here when it ends. Cached modules are passed without leaving the loop.
// With the queue empty it goes on to the next folder part or finishes.
void VstLibrary::advanceIndexing()
{
    releaseScanner();
    deleteChildFiles();

    const auto atLimit = [this]
    {
        return modulesProcessed >= maxModuleSteps || (timeLimited != 0 && now() >= runDeadline);
    };

    while (! moduleQueue.isEmpty())
    {
        if (atLimit())
            return stopAtLimit();

        currentTarget = fileFromPathText (moduleQueue[0]);
        moduleQueue.remove (0);
        const auto key = getModuleKey (currentTarget.getFullPathName());

        const auto record = scanRecords.find (key);
        const auto listed = listedFingerprints.find (key);
        // A cached result needs all of this: no forced rescan, a record marked successful, a
        // fingerprint from this run's listing equal to the recorded one, and its classes still in
        // the index. The listed fingerprint must not be empty, since a listing told to leave
        // fingerprints out could otherwise match a record without one.
        if (! forceRescan && record != scanRecords.end() && record->second.success && listed != listedFingerprints.end()
            && listed->second.isNotEmpty() && listed->second == record->second.fingerprint && canReuseModuleScan (record->second, key))
        {
            // Taken from the cache: no child, and nothing of the run's 64 validations.
            ++cacheHits;
            auto* step = new juce::DynamicObject();
            step->setProperty ("module", currentTarget.getFullPathName());
            step->setProperty ("kind", "validation");
            step->setProperty ("outcome", getScanOutcomeText (ScanOutcome::success));
            step->setProperty ("stage", "Validated fingerprint cache");
            step->setProperty ("elapsedMs", 0.0);
            step->setProperty ("cacheHit", true);
            step->setProperty ("provenance", "Prior complete native validation; matching module fingerprint and policy");
            scanJournal.add (juce::var (step));
            continue;
        }

        statusText = "Validating " + currentTarget.getFileName()
                     + (timeLimited != 0 ? " (" + juce::String (allowanceMs) + " ms per module)" : juce::String (" / 0 s elapsed / Skip or Cancel"));
        if (! launchScanner (false))
            finishIndexing();
        return;
    }

    // Tested before the limit: when the 64th validation was also the last module of the last
    // folder, the run is complete and sets no resume point.
    if (folderQueue.isEmpty())
        finishIndexing();
    else if (atLimit())
        stopAtLimit();
    else
        startNextListing();
}

void VstLibrary::stopAtLimit()
{
    // Where the next run goes on: at the first module of the current part not yet taken,
    // else at the next folder (from where its listing stopped).
    resumeFolder = {};
    resumeFrom = 0;
    if (! moduleQueue.isEmpty() && listedFolder.isNotEmpty())
    {
        resumeFolder = listedFolder;
        resumeFrom = std::numeric_limits<int>::max();
        // The smallest order left is where to go on: with 70 and 66 still queued, the next listing
        // starts at 66. A module from queueModule may have no order and is passed over; if none
        // has one, the folder is listed from its beginning.
        for (const auto& path : moduleQueue)
            if (const auto it = listedOrder.find (path); it != listedOrder.end())
                resumeFrom = std::min (resumeFrom, it->second);
        if (resumeFrom == std::numeric_limits<int>::max())
            resumeFrom = 0;
    }
    else if (! folderQueue.isEmpty())
    {
        resumeFolder = folderQueue[0];
        resumeFrom = listingFrom.count (resumeFolder) > 0 ? listingFrom[resumeFolder] : 0;
    }
    // With 10 modules queued and 30 not yet listed this gives 40. listedMore keeps its value after
    // the rest has been listed, so it counts only while listingFrom still holds the folder.
    modulesLeft = moduleQueue.size() + (listingFrom.count (listedFolder) > 0 ? listedMore : 0);
    stoppedAtLimit = resumeFolder.isNotEmpty();
    finishIndexing();
}

// True only if each class the module had at its last scan is still indexed at this module and
// usable. An ID without a matching entry leaves verdict false, so a module holding A and B is
// validated again once B's entry is gone.
bool VstLibrary::canReuseModuleScan (const ScanModuleRecord& record, const juce::String& key) const
{
    if (record.classIds.isEmpty())
        return false;

    for (const auto& id : record.classIds)
    {
        bool verdict = false;
        for (const auto& e : entries)
        {
            if (e.classUid != id)
                continue;
            // The entry's flags describe its primary location only, so a copy is judged from its
            // own description and file.
            if (getModuleKey (e.description) == key)
                verdict = e.supportedLayout && e.available;
            for (const auto& copy : e.copies)
                if (getModuleKey (copy) == key)
                    verdict = isMonoStereoEffect (copy) && fileFromPathText (copy.fileOrIdentifier).exists();
        }
        if (! verdict)
            return false;
    }
    return true;
}

// Starts one child for currentTarget, which the caller has set. A false result means the child did
// not start and the failure is already in the journal; both callers then end the run.
bool VstLibrary::launchScanner (bool listingChild)
{
    lastDetail = {};
    lastShownSeconds = -1;
    listing = listingChild;
    requestId = juce::Uuid().toString();
    reportFile = cacheFile.getSiblingFile ((listing ? "list-" : "scan-") + requestId + ".xml");
    // The watch was made for the old child's descriptor, so it has to go before that scanner is
    // replaced.
    exitWatch.reset();
    scanner = std::make_unique<ScannerProcess>();
    childStart = now();
    // A validation without a time limit gets a deadline too, but superviseChild returns before
    // testing it.
    childDeadline = childStart + (listing ? listingAllowanceMs : (double)allowanceMs);

    juce::StringArray args { scannerExecutable.getFullPathName(), listing ? "--vst3-list" : "--vst3-scan", currentTarget.getFullPathName(),
                             "--vst3-result", reportFile.getFullPathName(), "--scan-request", requestId };
    if (! listing)
    {
        // The old result is withdrawn before the child starts, and dirty lets the tick save that.
        // If the program ends during the validation after such a save, the module is not taken
        // from the cache next time.
        auto& record = scanRecords[getModuleKey (currentTarget.getFullPathName())];
        record.success = false;
        record.fingerprint = {};
        dirty = true;
        if (scannerFixture.isNotEmpty())
            args.addArray ({ "--scanner-fixture", scannerFixture });
    }
    else
    {
        // Fingerprints from a listing serve only the comparison in advanceIndexing. Without a
        // successful record, or in a forced run, that comparison cannot succeed, so the child is
        // told to leave them out.
        const bool anySuccess = std::any_of (scanRecords.begin(), scanRecords.end(), [] (const auto& r)
                                             {
                                                 return r.second.success;
                                             });
        if (forceRescan || ! anySuccess)
            args.add ("--scan-no-fingerprints");
        if (currentListingFrom > 0)
            args.addArray ({ "--scan-list-from", juce::String (currentListingFrom) });
    }

    if (! scanner->launch (args, true)) // on the allowance's clock
    {
        recordScanStep (ScanOutcome::otherFailure, "Process launch", nullptr, scanner->lastError());
        ++unavailableScans;
        scanner.reset();
        return false;
    }
    ++(listing ? listingLaunches : validationLaunches);
    watchScannerExit();
    return true;
}

void VstLibrary::watchScannerExit()
{
    exitWatch = std::make_unique<platform::MessageLoopWatch> (scanner->exitDescriptor(), [this]
                                                              {
                                                                  scannerExited();
                                                              });
}

void VstLibrary::scannerExited()
{
    // The descriptor stays readable once the child has ended: one wake-up per child.
    exitWatch.reset();
    if (indexing && scanner != nullptr)
        superviseChild();
}

// Tells three cases apart. Null with present false means the file could not be read as XML within
// the limit; null with present true means it was read but names another version, request or
// module; otherwise it is this child's.
std::unique_ptr<juce::XmlElement> VstLibrary::readAcceptedFile (const juce::File& file, bool& present) const
{
    auto xml = readBoundedXmlFile (file, scanReportLimitBytes);
    present = xml != nullptr;
    if (xml != nullptr
        && (xml->getStringAttribute ("scanVersion") != juce::String (scanVersion) || xml->getStringAttribute ("requestId") != requestId
            || xml->getStringAttribute ("module") != currentTarget.getFullPathName()))
        return {};
    return xml;
}

void VstLibrary::timerCallback()
{
    if (! firstTickDone)
        startInitialIndexing();

    // Four entries are looked at per tick in rotation, so 1000 take 250 ticks, or 25 s at 100 ms.
    // The remainder keeps the index valid after entries have been removed, and the revision moves
    // only when a status text changed.
    if (! entries.empty())
        for (int i = 0; i < 4; ++i)
        {
            auto& e = entries[(size_t)(statusCursor++ % entries.size())];
            const auto before = e.status;
            updateEntryStatus (e);
            if (e.status != before)
                ++revision;
        }

    if (dirty && now() - lastSaveTime > 1000.0)
        saveCache();

    if (indexing && scanner != nullptr)
        superviseChild();
}

// Returns while the child may go on running. Otherwise it reads the child's files, settles outcome
// and stage, hands them to processListing or processValidation and calls advanceIndexing, for a
// finished and a timed-out child alike.
void VstLibrary::superviseChild()
{
    const bool running = scanner->hasProcess() && scanner->isRunning();
    // When the user waits, a running validation is not stopped here; Skip or Cancel ends it. The
    // text changes once per whole second: 4.9 s still shows 4, and 5 switches to the
    // longer-than-usual wording.
    if (running && ! listing && timeLimited == 0)
    {
        const auto seconds = (int)((now() - childStart) / 1000.0);
        if (seconds != lastShownSeconds)
        {
            lastShownSeconds = seconds;
            statusText = (seconds >= 5 ? "Taking longer than usual: " : "Validating ") + currentTarget.getFileName() + " / "
                         + juce::String (seconds) + " s elapsed / Skip or Cancel";
            ++revision;
        }
        return;
    }
    if (running && now() < childDeadline)
        return;

    // Still running at this point means past the deadline. A child that has ended is not a
    // timeout, even if it is noticed late.
    const bool timedOut = running;
    if (timedOut && ! scanner->terminate())
    {
        statusText = "Owned scanner did not exit; indexing stopped";
        indexing = false;
        return;
    }

    const auto code = scanner->hasProcess() ? scanner->exitCode() : 0u;
    const auto exitCode = (int)code;

    bool present = false;
    auto report = readAcceptedFile (reportFile, present);
    if (! present)
        lastDetail = reportFile.existsAsFile() ? "Malformed or oversized final report" : "Worker produced no final report";
    else if (report == nullptr)
        lastDetail = "Report request, module or policy mismatch";

    bool progressPresent = false;
    auto progress = readAcceptedFile (sibling (reportFile, ".progress"), progressPresent);

    auto outcome = timedOut ? ScanOutcome::timeout : classifyScannerExitCode (code);
    juce::String stage = progress != nullptr ? progress->getStringAttribute ("stage") : juce::String ("Process startup");
    if (report != nullptr)
        stage = report->getStringAttribute ("stage");
    // The report's claim of a missing dependency is accepted only together with exit code 0 or 4
    // and loader code 126; otherwise the outcome from the exit code stands.
    if (! timedOut && (exitCode == 0 || exitCode == 4) && report != nullptr && parseScanOutcome (report->getStringAttribute ("outcome")) == ScanOutcome::missingDependency
        && report->getIntAttribute ("loaderCode") == 126)
        outcome = ScanOutcome::missingDependency;

    if (listing)
        processListing (timedOut, exitCode, report.get(), progress.get(), outcome, stage);
    else
        processValidation (timedOut, exitCode, report.get(), progress.get(), outcome, stage);
    advanceIndexing();
}

// Queues the modules of one listed part, each with its place in the folder and its fingerprint.
// One unacceptable path makes the listing count as failed, but the other paths it gave stay
// queued.
void VstLibrary::processListing (bool timedOut, int exitCode, const juce::XmlElement* report, const juce::XmlElement* progress,
                                 ScanOutcome outcome, const juce::String& stage)
{
    bool good = ! timedOut && exitCode == 0 && report != nullptr && report->hasTagName ("Candidates");
    if (good)
    {
        // A walk cut by a child's own bounds leaves the library partial; a listing that
        // stopped at its 64 modules is taken up by the next child from where it stopped,
        // once this part is validated.
        if (readCacheBool (*report, "limited"))
            limited = true;
        listedFolder = currentTarget.getFullPathName();
        listedOrder.clear();
        if (readCacheBool (*report, "moreCandidates"))
        {
            const auto next = report->getIntAttribute ("nextFrom");
            // A next position that does not advance would list the same part for ever. From 64, a
            // nextFrom of 128 is queued; 64 again is not, and the run is marked limited.
            if (next > currentListingFrom)
            {
                folderQueue.insert (0, listedFolder);
                listingFrom[listedFolder] = next;
                listedMore = juce::jmax (1, report->getIntAttribute ("moreCount"));
            }
            else
                limited = true;
        }
        for (auto* file : report->getChildWithTagNameIterator ("File"))
        {
            const auto path = file->getStringAttribute ("path");
            if (! isLocalAbsolutePath (path) || ! path.endsWithIgnoreCase (".vst3"))
            {
                good = false;
                continue;
            }
            // The keys last for the whole run, so a module reached through two folders is queued
            // once, even when it has been validated in between.
            const auto key = getModuleKey (path);
            if (queuedModuleKeys.contains (key))
                continue;
            if (moduleQueue.size() >= maxQueuedModules)
            {
                limited = true;
                continue;
            }
            queuedModuleKeys.add (key);
            moduleQueue.add (path);
            listedOrder[path] = file->getIntAttribute ("order", currentListingFrom);
            listedFingerprints[key] = file->getStringAttribute ("fingerprint");
        }
    }
    if (! good)
    {
        ++unavailableScans;
        // The rest of a folder whose listing went on from a module on is not lost: the
        // next run lists it again from there.
        if (currentListingFrom > 0 && failedListingFolder.isEmpty())
        {
            failedListingFolder = currentTarget.getFullPathName();
            failedListingFrom = currentListingFrom;
        }
    }
    recordScanStep (good ? ScanOutcome::success : outcome, stage, report != nullptr ? report : progress, exitCode);

    if (good)
    {
        for (auto* skipped : report->getChildWithTagNameIterator ("Skipped"))
            recordSkippedModule (skipped->getStringAttribute ("path"), skipped->getStringAttribute ("detail"));
        forgetFolderTakenForAModule();
    }
}

void VstLibrary::forgetFolderTakenForAModule()
{
    // Earlier builds took a folder named like a module (~/.vst3) for one, failed it and kept
    // its failed row and record; once it is listed into as the folder it is, both go.
    if (! currentTarget.getFileName().endsWithIgnoreCase (".vst3") || isVst3BundleFolder (currentTarget))
        return;
    const auto key = getModuleKey (currentTarget.getFullPathName());
    const auto before = entries.size();
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&key] (const Entry& e)
                                   {
                                       return getModuleKey (e.description) == key && e.description.uniqueId == 0
                                              && e.status.startsWith ("Scan failed");
                                   }),
                   entries.end());
    if (scanRecords.erase (key) > 0 || entries.size() != before)
    {
        dirty = true;
        ++revision;
    }
}

void VstLibrary::recordSkippedModule (const juce::String& path, const juce::String& detail)
{
    // A module the listing refused (a symbolic link in it, or unreadable) is never
    // validated; its own journal line says so, and the summary counts it as unavailable.
    ++unavailableScans;
    auto* step = new juce::DynamicObject();
    step->setProperty ("module", path.substring (0, 2048));
    step->setProperty ("kind", "discovery");
    step->setProperty ("outcome", "Other Failure");
    step->setProperty ("stage", "Discovery filesystem and fingerprints");
    step->setProperty ("elapsedMs", 0.0);
    step->setProperty ("cacheHit", false);
    step->setProperty ("provenance", "Refused by the listing; never loaded");
    step->setProperty ("detail", detail.substring (0, 256));
    scanJournal.add (juce::var (step));
    ++revision;
}

// Accepts a report whole or not at all: a single bad PLUGIN makes it unusable and nothing from it
// reaches the entries. The result is then recorded, and depending on the outcome the module's
// effects are imported, pruned or marked as failed.
void VstLibrary::processValidation (bool timedOut, int exitCode, const juce::XmlElement* report, const juce::XmlElement* progress,
                                    ScanOutcome outcome, const juce::String& stage)
{
    ++modulesProcessed;

    bool usable = ! timedOut && exitCode == 0 && report != nullptr && report->hasTagName ("KNOWNPLUGINS");
    const auto reportOutcome = report != nullptr ? parseScanOutcome (report->getStringAttribute ("outcome")) : std::nullopt;
    const auto moduleKey = getModuleKey (currentTarget.getFullPathName());
    int plugins = 0;
    if (usable)
    {
        for (auto* plugin : report->getChildWithTagNameIterator ("PLUGIN"))
        {
            juce::PluginDescription d;
            const auto uid = plugin->getStringAttribute ("classUid");
            // The count is raised first, so the 513th plugin makes the report unusable. The module
            // key has to be the target's, which stops a report from adding effects under another
            // module. A report that claims success must also hold only mono or stereo effects
            // without a failed status.
            if (++plugins > 512 || ! d.loadFromXml (*plugin) || ! isValidVst3Description (d) || getModuleKey (d) != moduleKey
                || (uid.isNotEmpty() && ! isClassUidText (uid)))
                usable = false;
            else if (reportOutcome == ScanOutcome::success && (! isMonoStereoEffect (d) || plugin->getStringAttribute ("status").startsWith ("Scan failed")))
                usable = false;
        }
    }

    const bool knownOutcome = reportOutcome == ScanOutcome::success || reportOutcome == ScanOutcome::unsupported
                              || reportOutcome == ScanOutcome::otherFailure;
    // A report may replace the outcome of the exit code only with one of the three above. Success
    // needs at least one plugin, while unsupported may come with none. Exit code 0 without a
    // usable report ends as another failure, not as success.
    if (usable && knownOutcome && (plugins > 0 || reportOutcome == ScanOutcome::unsupported))
        outcome = *reportOutcome;
    else
    {
        usable = false;
        if (outcome == ScanOutcome::success)
            outcome = ScanOutcome::otherFailure;
    }

    if (outcome == ScanOutcome::timeout)
        lastDetail = "Independent module deadline expired";
    else if (exitCode != 0)
        lastDetail = "Worker exit 0x" + juce::String::toHexString ((juce::uint32)exitCode);
    else if (! usable && lastDetail.isEmpty())
        lastDetail = "Invalid report root or plugin description";
    else if (outcome == ScanOutcome::otherFailure && lastDetail.isEmpty())
        lastDetail = "Native enumeration or instance validation failed";

    recordScanStep (outcome, stage, report != nullptr ? report : progress, exitCode);

    if (usable && (outcome == ScanOutcome::success || outcome == ScanOutcome::unsupported))
    {
        // The import comes first, so pruning removes only what the module no longer reports. An
        // unsupported result does not prune: effects it leaves out stay indexed.
        importKnownPluginList (*report);
        if (outcome == ScanOutcome::success)
            pruneModuleEntries (*report);
    }

    if (outcome != ScanOutcome::success && outcome != ScanOutcome::unsupported)
    {
        ++unavailableScans;
        markModuleFailed (outcome);
    }
    else if (outcome == ScanOutcome::unsupported)
    {
        ++unavailableScans;
        if (plugins == 0)
            markModuleFailed (outcome);
    }
}

// Appends one journal step and, for a validation, rewrites the module's record. It reads
// currentTarget, listing, childStart, childDeadline and lastDetail, so it has to run before the
// next launch sets them anew. The element may be a report, a progress file or null.
void VstLibrary::recordScanStep (ScanOutcome outcome, const juce::String& stage, const juce::XmlElement* element, int exitCode)
{
    const auto elapsed = now() - childStart;
    auto* step = new juce::DynamicObject();
    step->setProperty ("module", currentTarget.getFullPathName());
    step->setProperty ("kind", listing ? "discovery" : "validation");
    step->setProperty ("outcome", getScanOutcomeText (outcome));
    step->setProperty ("stage", stage);
    step->setProperty ("elapsedMs", elapsed);
    step->setProperty ("exitCode", exitCode);
    step->setProperty ("allowanceMs", (listing || timeLimited != 0) ? childDeadline - childStart : 0.0);
    step->setProperty ("completionBased", ! listing && timeLimited == 0);
    step->setProperty ("cacheHit", false);
    step->setProperty ("provenance", "Owned child; stage is last observed, not inferred");
    if (element != nullptr)
    {
        step->setProperty ("loaderCode", element->getIntAttribute ("loaderCode"));
        step->setProperty ("idSource", element->getStringAttribute ("idSource"));
    }
    juce::Array<juce::var> stages;
    if (element != nullptr)
        for (auto* s : element->getChildWithTagNameIterator ("ScanStage"))
        {
            auto* item = new juce::DynamicObject();
            item->setProperty ("stage", s->getStringAttribute ("name"));
            item->setProperty ("ms", s->getDoubleAttribute ("ms"));
            stages.add (juce::var (item));
        }
    step->setProperty ("stages", stages);
    const auto elementDetail = element != nullptr ? element->getStringAttribute ("detail") : juce::String();
    const auto detail = elementDetail.isNotEmpty() ? elementDetail : lastDetail;
    step->setProperty ("detail", detail);
    if (element != nullptr)
        step->setProperty ("failureStage", element->getStringAttribute ("failureStage"));
    scanJournal.add (juce::var (step));

    if (! listing)
    {
        auto& r = scanRecords[getModuleKey (currentTarget.getFullPathName())];
        r.outcome = getScanOutcomeText (outcome);
        r.stage = stage;
        r.elapsedMs = elapsed;
        r.exitCode = exitCode;
        r.detail = detail.isNotEmpty() ? detail : (element != nullptr ? element->getStringAttribute ("idSource") : juce::String());
        // Reuse is withdrawn by default and regained only by a cacheable success below, so a
        // module that was unsupported, failed, skipped or cancelled is validated again when next
        // queued.
        r.success = false;
        r.fingerprint = {};
        if (element != nullptr && (outcome == ScanOutcome::success || outcome == ScanOutcome::unsupported))
        {
            // Replaced only after success or unsupported; a failure, skip or cancel keeps the IDs
            // from the earlier scan.
            r.classIds.clear();
            for (auto* plugin : element->getChildWithTagNameIterator ("PLUGIN"))
                if (const auto uid = acceptedClassUid (*plugin).toUpperCase(); uid.isNotEmpty())
                    r.classIds.addIfNotAlreadyThere (uid);
        }
        if (element != nullptr && outcome == ScanOutcome::success && readCacheBool (*element, "cacheable"))
        {
            r.fingerprint = element->getStringAttribute ("fingerprint");
            r.success = r.fingerprint.length() == 64 && ! r.classIds.isEmpty();
        }
        dirty = true;
    }
    ++revision;
}

void VstLibrary::markModuleFailed (ScanOutcome outcome)
{
    const auto key = getModuleKey (currentTarget.getFullPathName());
    // A location counts whether it is an entry's primary or a copy. Either way no placeholder is
    // added; only entries with their primary here have their status updated.
    const bool known = std::any_of (entries.begin(), entries.end(), [&] (const Entry& e)
                                    {
                                        return getModuleKey (e.description) == key
                                               || std::any_of (e.copies.begin(), e.copies.end(), [&] (const auto& c)
                                                               {
                                                                   return getModuleKey (c) == key;
                                                               });
                                    });

    if (known)
    {
        for (auto& e : entries)
            if (getModuleKey (e.description) == key)
                updateEntryStatus (e);
    }
    else if ((int)entries.size() < maxEntries)
    {
        Entry placeholder;
        auto& d = placeholder.description;
        d.name = currentTarget.getFileNameWithoutExtension();
        d.pluginFormatName = currentTarget.hasFileExtension ("dll") ? "VST2" : "VST3";
        d.fileOrIdentifier = currentTarget.getFullPathName();
        d.manufacturerName = "Unknown";
        d.category = "Unavailable";
        // This zero and the "Scan failed" prefix below are how importKnownPluginList and
        // forgetFolderTakenForAModule recognise the row, so all three places have to agree.
        d.uniqueId = 0;
        placeholder.key = makeEntryKey (d, {});
        placeholder.scanned = juce::Time::currentTimeMillis();
        placeholder.status = juce::String ("Scan failed: ") + getScanOutcomeText (outcome);
        updateEntryStatus (placeholder);
        entries.push_back (std::move (placeholder));
    }
    dirty = true;
    ++revision;
}

// Takes this module away from entries it no longer reports. Say an entry has its primary here and
// a copy elsewhere: the copy becomes the primary and the entry keeps its favourite flag and last
// use. An entry with its primary here and no other copy is erased.
void VstLibrary::pruneModuleEntries (const juce::XmlElement& report)
{
    const auto key = getModuleKey (currentTarget.getFullPathName());
    juce::StringArray keep;
    for (auto* plugin : report.getChildWithTagNameIterator ("PLUGIN"))
    {
        juce::PluginDescription d;
        if (d.loadFromXml (*plugin))
            keep.add (makeEntryKey (d, acceptedClassUid (*plugin)));
    }

    for (auto& e : entries)
    {
        if (keep.contains (e.key))
            continue;
        // Copies at this module go first, so the promotion below cannot pick one of them.
        e.copies.erase (std::remove_if (e.copies.begin(), e.copies.end(), [&] (const auto& c)
                                        {
                                            return getModuleKey (c) == key;
                                        }),
                        e.copies.end());
        if (getModuleKey (e.description) == key && ! e.copies.empty())
        {
            e.description = e.copies.front();
            e.copies.erase (e.copies.begin());
            e.status = {};
            updateEntryStatus (e);
        }
    }

    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const Entry& e)
                                   {
                                       return getModuleKey (e.description) == key && ! keep.contains (e.key);
                                   }),
                   entries.end());
}

void VstLibrary::finishIndexing()
{
    const bool wasLimited = limited || ! folderQueue.isEmpty() || ! moduleQueue.isEmpty();
    const bool coversAllFolders = runCoversAllFolders;
    releaseScanner();
    deleteChildFiles();
    // Has to be false before resumeIndexing below, since startIndexing returns at once while a run
    // is active.
    indexing = false;
    statusText = (wasLimited ? "Indexing limit reached; partial library kept. " : "Library ready: ") + juce::String ((int)entries.size())
                 + " effects; " + juce::String (cacheHits) + " cached; " + juce::String (unavailableScans) + " unavailable scans";
    // Settles the resume point. A limit keeps what stopAtLimit chose; failing that, a continued
    // listing that failed is taken up from where it began; failing that, a run that resumed or
    // covered all folders clears it. A run over other folders that simply finishes leaves an
    // earlier point untouched.
    if (! stoppedAtLimit && failedListingFolder.isNotEmpty())
    {
        resumeFolder = failedListingFolder;
        resumeFrom = failedListingFrom;
    }
    else if (stoppedAtLimit)
        statusText << ". "
                   << (modulesLeft > 1   ? juce::String (modulesLeft) + " modules left to index."
                       : modulesLeft > 0 ? juce::String ("1 module left to index.")
                                         : juce::String ("More folders left to index."));
    else if (resumesLeftover || coversAllFolders)
    {
        resumeFolder = {};
        resumeFrom = 0;
    }
    dirty = true;
    saveCache();
    ++revision;

    // While the user waits the run goes on at once with its next part, until the library is
    // complete; a quiet run leaves the rest to the next start or refresh.
    const bool movedOn = resumeFolder != runStartFolder || resumeFrom > runStartFrom;
    // These tests keep a run from repeating itself without end: it must have processed a module
    // and stopped in another folder or further on than it started. From 0, a stop at 64 goes on; a
    // stop at the same place does not.
    if (stoppedAtLimit && timeLimited == 0 && modulesProcessed > 0 && movedOn)
    {
        continuesRun = true;
        resumeIndexing (forceRescan, allowanceMs, 0);
    }
}

// Ends the run and its child while keeping the entries and any resume point from an earlier run.
// An interrupted child is journalled as cancelled, and a validation cancelled this way leaves its
// record not reusable.
void VstLibrary::cancelIndexing()
{
    if (scanner != nullptr)
    {
        // A child that has just ended is interrupted too: its result was not taken yet.
        const bool interrupted = indexing && scanner->hasProcess();
        bool present = false;
        const auto progress = readAcceptedFile (sibling (reportFile, ".progress"), present);
        if (! scanner->terminate())
        {
            indexing = false;
            statusText = "Owned scanner did not exit; cleanup not confirmed";
            ++revision;
            return;
        }
        if (interrupted)
            recordScanStep (ScanOutcome::cancelled, progress != nullptr ? progress->getStringAttribute ("stage") : juce::String ("Process startup"),
                            progress.get(), (int)scanner->exitCode());
        exitWatch.reset();
        scanner.reset();
    }

    deleteChildFiles();
    if (indexing)
        statusText = "Indexing cancelled. Indexed effects kept.";
    indexing = false;
    saveCache();
    ++revision;
}

void VstLibrary::queueModule (const juce::String& modulePath)
{
    if (! indexing || moduleQueue.size() >= maxQueuedModules)
        return;
    // A listing later in the run passes over a module whose key is noted here. No order or
    // fingerprint is noted with it, so it cannot be taken from the cache unless a listing of this
    // run named it too.
    queuedModuleKeys.addIfNotAlreadyThere (getModuleKey (modulePath));
    moduleQueue.add (modulePath);
}

// Ends only the current validation; the run goes on with the next module. The skipped one gets no
// failure row, but its record is no longer reusable, so it is validated again when next queued.
void VstLibrary::skipCurrentModule()
{
    if (! indexing || scanner == nullptr || listing)
        return;

    bool present = false;
    const auto progress = readAcceptedFile (sibling (reportFile, ".progress"), present);
    if (! scanner->terminate())
    {
        statusText = "Owned scanner did not exit; indexing stopped";
        indexing = false;
        ++revision;
        return;
    }
    recordScanStep (ScanOutcome::skipped, progress != nullptr ? progress->getStringAttribute ("stage") : juce::String ("Process startup"), progress.get(),
                    (int)scanner->exitCode());
    // A skip uses up one of the run's 64 validations like a finished one, and limited makes the
    // summary speak of a partial library.
    ++modulesProcessed;
    limited = true;
    saveCache();
    advanceIndexing();
}

void VstLibrary::releaseScanner()
{
    // The watch goes before the process whose descriptor it watches. With no child this does
    // nothing more.
    exitWatch.reset();
    if (scanner != nullptr)
        scanner->terminate();
    scanner.reset();
}

void VstLibrary::deleteChildFiles()
{
    // An empty reportFile means there is nothing to remove, so calling this again, as
    // finishIndexing does after advanceIndexing, has no effect.
    if (reportFile == juce::File())
        return;
    for (const auto& suffix : { ".progress", ".rootpid", ".pid", ".desc", ".desc.progress", ".desc.rootpid" })
        sibling (reportFile, suffix).deleteFile();
    reportFile.deleteFile();
    reportFile = juce::File();
}
} // namespace rvl
