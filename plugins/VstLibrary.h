#pragma once

#include "platform/MessageLoopWatch.h"
#include "plugins/ScanOutcome.h"
#include "plugins/ScannerProcess.h"
#include "plugins/VstLibraryEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rvl
{
/** The program's index of the VST3 effects it can offer: at most 512 entries, filled by
    indexing runs of scanner child processes of the program itself and kept in
    "scan-cache.xml". Shared by std::shared_ptr between the windows that show it; every
    member is read and written on the message thread only, so it keeps no lock. Its 100 ms
    tick supervises the running scanner child, writes the cache when it changed and
    re-derives the status of four entries; the end of the running child also runs its
    supervision step at once, from the message loop, without waiting for the tick.
    [message thread] */
class VstLibrary : private juce::Timer
{
public:
    using Entry = VstLibraryEntry;

    static constexpr int maxEntries = 512;
    static constexpr int maxCustomFolders = 8;

    /** Reads the cache file (a missing or refused one loads nothing) and starts the tick;
        indexing never starts here: with indexOnFirstRun the first tick indexes the default
        and custom folders when no cache was loaded. */
    VstLibrary (juce::File cacheFile, bool indexOnFirstRun);
    ~VstLibrary() override;

    // ---- what viewers read --------------------------------------------------------
    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    std::uint64_t getRevision() const noexcept { return revision; }
    const juce::StringArray& getCustomFolders() const noexcept { return customFolders; }
    bool isIndexing() const noexcept { return indexing; }
    bool isListing() const noexcept { return listing; }
    bool hasScanner() const noexcept { return scanner != nullptr; }
    const juce::Array<juce::var>& getScanJournal() const noexcept { return scanJournal; }
    const std::map<juce::String, ScanModuleRecord>& getScanRecords() const noexcept { return scanRecords; }
    bool isCacheLoaded() const noexcept { return cacheLoaded; }
    /** How many indexing runs this library started (the parts of a run the user waits for
        count as one); 0: its queue never received a module. */
    std::uint64_t getIndexingRunCount() const noexcept { return indexingRuns; }
    /** The validations and skips of the current (or last) part of a run, at most 64;
        modules taken from the cache are not counted. */
    int getModulesProcessed() const noexcept { return modulesProcessed; }
    const juce::File& getCacheFile() const noexcept { return cacheFile; }

    // ---- what the scanner self-tests read and steer -----------------------------------
    bool isForcedRun() const noexcept { return forceRescan; }
    const juce::StringArray& getModuleQueue() const noexcept { return moduleQueue; }
    /** Appends a module to the running run's candidates still to validate, after the others. */
    void queueModule (const juce::String& modulePath);
    /** Whether the run is a quiet, time-limited one (background and start-up indexing). */
    bool isTimeLimited() const noexcept { return timeLimited != 0; }
    const juce::File& getCurrentTarget() const noexcept { return currentTarget; }
    /** The running (or last) child's report file; none once its files were removed. */
    const juce::File& getReportFile() const noexcept { return reportFile; }
    /** Validation and listing children the current (or last) run launched, and modules it took from the cache. */
    int getValidationLaunches() const noexcept { return validationLaunches; }
    int getListingLaunches() const noexcept { return listingLaunches; }
    int getCacheHits() const noexcept { return cacheHits; }
    const juce::String& getScannerFixture() const noexcept { return scannerFixture; }
    /** The per-module allowance of the run; set directly it is taken as it is, unclamped. */
    int getModuleAllowance() const noexcept { return allowanceMs; }
    void setModuleAllowance (int ms) noexcept { allowanceMs = ms; }
    /** When a time-limited run stops starting children (high-resolution ms counter). */
    double getRunDeadline() const noexcept { return runDeadline; }
    void setRunDeadline (double ms) noexcept { runDeadline = ms; }
    double getChildStart() const noexcept { return childStart; }
    double getChildDeadline() const noexcept { return childDeadline; }
    /** Stops the 100 ms tick; the caller then drives timerCallback itself. */
    void stopTick() { stopTimer(); }

    // ---- entries, search, favourites ----------------------------------------------
    std::vector<Entry> search (const juce::String& query, const juce::String& filter, bool byManufacturer) const;
    juce::Array<juce::PluginDescription> getSupportedDescriptions() const;
    void setFavorite (const juce::String& key, bool favorite);
    void markRecentlyUsed (const juce::String& key);
    void setLoadFailure (const juce::String& key, const juce::String& reason);
    /** The module's last scan as a person reads it: outcome / stage / time / how the child
        ended / detail, parts joined by " / "; empty without a record. */
    juce::String describeModuleScan (const juce::String& modulePath) const;
    /** False when the module's binary is there but is no shared object for this machine, so
        another scan cannot load it. */
    bool canRetryModule (const juce::String& modulePath) const;
    bool didModuleTimeOut (const juce::String& modulePath) const;
    void updateEntryStatus (Entry& entry);
    void addOrMergeEntry (Entry entry);

    // ---- folders and indexing -------------------------------------------------------
    juce::Result addCustomFolders (const juce::StringArray& folders);
    juce::Result removeCustomFolder (const juce::String& folder);
    /** A scan of a location the user chose: a folder is added as a custom folder, a module
        is validated again to its completion, however long it takes (after 5 s the status
        says so; Skip and Cancel end it). extendedAllowance is accepted and has no effect:
        a chosen scan has no deadline to extend. */
    void scanChosenLocation (const juce::File& location, bool extendedAllowance = false);
    void refreshLibrary (bool timeLimited);
    void startIndexing (const juce::StringArray& items, bool forceRescan, int allowance, int timeLimited);
    void startInitialIndexing();
    /** Where the last run that stopped at its limit left off: the folder the next run goes
        on in (empty once the library is complete), the module of it that run starts from,
        and how many modules that run knew were left. */
    const juce::String& getResumeFolder() const noexcept { return resumeFolder; }
    int getResumeFrom() const noexcept { return resumeFrom; }
    int getModulesLeft() const noexcept { return modulesLeft; }
    void skipCurrentModule();
    void cancelIndexing();

    /** The 100 ms tick; may also be called directly to drive a run without the timer. */
    void timerCallback() override;

    // ---- cache file ---------------------------------------------------------------
    void saveCache();
    void importKnownPluginList (const juce::XmlElement& root);

    // ---- wiring the application object provides; tests inject their own ------------
    /** The executable started as a scanner child; by default scannerExecutableFor the running
        executable. */
    void setScannerExecutable (const juce::File& executable) { scannerExecutable = executable; }
    /** A self-test fixture name passed to every validation child; empty in normal use. */
    void setScannerFixture (const juce::String& name) { scannerFixture = name; }
    /** The folders refreshLibrary and the first run index before the custom ones. */
    void setDefaultFolders (const juce::StringArray& folders) { defaultFolders = folders; }
    /** How long after its start a time-limited run may start children: 30,000 ms; tests
        shorten it. */
    void setRunAllowance (double ms) { runAllowanceMs = ms; }
    /** How long a listing child may run: 5000 ms; tests on a slow build lengthen it. */
    void setListingAllowance (double ms) { listingAllowanceMs = ms; }

private:
    // indexing steps
    void advanceIndexing();
    void stopAtLimit();
    void indexAllFolders (int timeLimited);
    void resumeIndexing (bool forceRescan, int allowance, int timeLimited);
    void startIndexing (const juce::StringArray& items, bool forceRescan, int allowance, int timeLimited,
                        const std::function<void()>& beforeFirstListing);
    void startNextListing();
    bool launchScanner (bool listingChild);
    bool canReuseModuleScan (const ScanModuleRecord& record, const juce::String& key) const;
    void recordScanStep (ScanOutcome outcome, const juce::String& stage, const juce::XmlElement* element, int exitCode);
    void markModuleFailed (ScanOutcome outcome);
    void recordSkippedModule (const juce::String& path, const juce::String& detail);
    void forgetFolderTakenForAModule();
    void pruneModuleEntries (const juce::XmlElement& report);
    void finishIndexing();
    void superviseChild();
    void processListing (bool timedOut, int exitCode, const juce::XmlElement* report, const juce::XmlElement* progress,
                         ScanOutcome outcome, const juce::String& stage);
    void processValidation (bool timedOut, int exitCode, const juce::XmlElement* report, const juce::XmlElement* progress,
                            ScanOutcome outcome, const juce::String& stage);
    std::unique_ptr<juce::XmlElement> readAcceptedFile (const juce::File& file, bool& present) const;
    void releaseScanner();
    void watchScannerExit();
    void scannerExited();
    void deleteChildFiles();
    void loadCache();
    void loadLibraryElement (const juce::XmlElement& root);
    juce::StringArray defaultAndCustomFolders() const;

    juce::File cacheFile;
    juce::File currentTarget;
    juce::File reportFile;
    std::vector<Entry> entries;
    juce::String statusText;
    juce::StringArray moduleQueue;
    juce::StringArray folderQueue;
    juce::StringArray customFolders;
    juce::StringArray queuedModuleKeys;
    std::map<juce::String, int> listingFrom; // a queued folder's next listing starts at this module
    std::map<juce::String, int> listedOrder; // a queued module's place in its folder's listing
    juce::String listedFolder;
    int listedMore = 0;
    int currentListingFrom = 0;
    juce::String resumeFolder;
    int resumeFrom = 0;
    int modulesLeft = 0;
    juce::String runStartFolder;
    juce::String failedListingFolder;
    int failedListingFrom = 0;
    int runStartFrom = 0;
    bool stoppedAtLimit = false;
    bool resumesLeftover = false;
    bool runCoversAllFolders = false;
    bool continuesRun = false; // the next start is the next part of the run the user waits for
    std::unique_ptr<ScannerProcess> scanner;
    std::map<juce::String, ScanModuleRecord> scanRecords;
    std::map<juce::String, juce::String> listedFingerprints;
    juce::Array<juce::var> scanJournal;
    juce::String requestId;
    juce::String scannerFixture;
    juce::String lastDetail;
    int timeLimited = 1;
    int lastShownSeconds = -1;
    int cacheHits = 0;
    int validationLaunches = 0, listingLaunches = 0;
    int allowanceMs = 5000;
    double runDeadline = 0.0;
    double childDeadline = 0.0;
    double childStart = 0.0;
    double lastSaveTime = 0.0;
    bool indexing = false;
    bool listing = false;
    bool cacheLoaded = false;
    bool indexOnFirstRun = false;
    bool firstTickDone = false;
    bool dirty = false;
    bool forceRescan = false;
    bool limited = false;
    int modulesProcessed = 0;
    std::uint64_t indexingRuns = 0;
    int unavailableScans = 0;
    std::uint64_t statusCursor = 0;
    std::uint64_t revision = 0;

    // After scanner: destroyed first, as it watches the scanner's descriptor.
    std::unique_ptr<platform::MessageLoopWatch> exitWatch;

    juce::File scannerExecutable;
    juce::StringArray defaultFolders;
    double runAllowanceMs = 30000.0;
    double listingAllowanceMs = 5000.0;

    JUCE_DECLARE_NON_COPYABLE (VstLibrary)
};
} // namespace rvl
