/*
 * Tests the plug-in scanner and its cache with real child processes, and times it in a separate
 * benchmark. The reliability run builds one library after another on cache files in the report
 * folder, starts a scan, waits for it with a limit, and compares launches, cache hits and outcome
 * with what the scenario must give. Faults are produced by naming a scanner fixture, which the
 * library's child then acts out. The benchmark measures a cold, a warm and a selective scan per
 * module and repetition, where the later modes depend on the cache the cold one saved. Both entry
 * points hand their policy and a body to the common suite runner.
 */
#include "selfcheck/plugins/ScannerSelfTests.h"

#include "platform/ProcessExitWatch.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/ScanOutcome.h"
#include "plugins/ScannerProcess.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/plugins/LibraryWaits.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/JsonText.h"
#include "storage/LibraryCache.h"
#include "storage/ModulePaths.h"
#include "ui/rack/PluginBrowser.h"

/*  Implementation notes
    Both runs drive their libraries by hand (LibraryWaits); nothing is pumped for a fixed
    time. The cache
    file "reliable.xml" carries state from the cold scan onward, so the scenarios run in
    their order and a leftover cache from an earlier run makes the cold scan a cache hit. */

namespace rvl
{
namespace
{
// Upper bounds in milliseconds, not expected durations: a wait ends as soon as the library is
// done, and reaching the bound makes the check or sample fail.
constexpr double waitLimitMs = 12000.0;
constexpr double benchmarkLimitMs = 20000.0;
constexpr int repetitions = 5;

double now() { return juce::Time::getMillisecondCounterHiRes(); }

/** The modules of a plug-in set file: every element's "path"; none for a file that is
    missing, unreadable, not an array, empty, or whose elements (all, or the first) lack one. */
std::optional<juce::StringArray> readPluginSet (const juce::StringArray& tokens, bool firstOnly)
{
    const auto file = selftest::optionFile (tokens, "--plugin-set");
    // Files above 1 MiB (1048576 bytes) are refused before anything is loaded into memory.
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > 1048576)
        return std::nullopt;
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    const auto* items = parsed.getArray();
    if (items == nullptr || items->isEmpty())
        return std::nullopt;
    juce::StringArray paths;
    for (const auto& item : *items)
    {
        const auto path = item["path"].toString();
        // Indexing a value that is not an object yields an empty text, so reading the path before
        // this test does no harm.
        if (! item.isObject() || path.isEmpty())
            return std::nullopt;
        paths.add (path);
        // With firstOnly the elements after the first are not looked at, so a set with a broken
        // second element still serves the reliability run but is refused by the benchmark.
        if (firstOnly)
            break;
    }
    return paths;
}

juce::String refuseReliabilitySet (const juce::StringArray& tokens)
{
    // An empty text means the arguments are accepted; anything else is the refusal shown to the
    // user. Reading the file here lets the suite body rely on a first path.
    return readPluginSet (tokens, true) ? juce::String() : juce::String ("--scanner-reliability-selftest needs \"--plugin-set\" naming a JSON array whose first element has \"path\"");
}

juce::String refuseBenchmarkSet (const juce::StringArray& tokens)
{
    return readPluginSet (tokens, false) ? juce::String() : juce::String ("--scanner-benchmark needs \"--plugin-set\" naming a non-empty JSON array whose elements have \"path\"");
}

const selftest::SuitePolicy& reliabilityPolicy()
{
    // Built once, at the first call, and then handed out by reference for the rest of the program.
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--scanner-reliability-selftest", "scanner-reliability.json");
        p.options = { { "--plugin-set", true } };
        p.secondRun = selftest::SecondRun::suiteDecides; // its cold scan hits the first run's cache
        p.observedForm = selftest::ObservedForm::always;
        p.pump = { 100, 2, false };
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
        p.failedWriteExitCode = 1;
        p.refuseArguments = refuseReliabilitySet;
        return p;
    }();
    return policy;
}

const selftest::SuitePolicy& benchmarkPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--scanner-benchmark", "scanner-benchmark.json");
        p.options = { { "--plugin-set", true } };
        p.secondRun = selftest::SecondRun::suiteDecides; // stops at the first run's cache files
        p.pump = { 100, 2, false };
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        p.refuseArguments = refuseBenchmarkSet;
        return p;
    }();
    return policy;
}

using selftest::latestValidationOutcome;
using selftest::waitForIndexing;
using selftest::waitOutListing;
using selftest::waitRound;

std::unique_ptr<VstLibrary> makeLibrary (const juce::File& cacheFile, const juce::String& fixture = {})
{
    return selftest::makeDrivenLibrary (cacheFile, fixture);
}

/** Writes an element as a document with the framework's CR LF line ends. */
bool writeXmlDocument (const juce::XmlElement& element, const juce::File& file)
{
    return file.replaceWithText (element.toString(), false, false, nullptr);
}

// Puts an entry into the library without any scan, through the same import that takes a known
// plug-in list. The class ID is set as an extra attribute because createXml does not write one.
void importDescription (VstLibrary& library, const juce::PluginDescription& description, const juce::String& classUid)
{
    juce::XmlElement root ("KNOWNPLUGINS");
    // Released because addChildElement makes the root the owner, which deletes the element with
    // itself.
    auto* plugin = description.createXml().release();
    plugin->setAttribute ("classUid", classUid);
    root.addChildElement (plugin);
    library.importKnownPluginList (root);
}

/** Rectangles overlap in area; one of zero width or height overlaps nothing. */
bool overlaps (juce::Rectangle<int> a, juce::Rectangle<int> b) { return ! a.isEmpty() && ! b.isEmpty() && ! a.getIntersection (b).isEmpty(); }

// Searches depth first: a child is compared before its own children, and the first match ends the
// search. The root's own title is not compared.
juce::Component* findChildTitled (juce::Component& root, const juce::String& title)
{
    for (auto* child : root.getChildren())
    {
        if (child->getTitle() == title)
            return child;
        if (auto* found = findChildTitled (*child, title))
            return found;
    }
    return nullptr;
}

// Runs the scenarios in the fixed order of runAll. They share the module under test, the class ID
// found by coldScan and, above all, the files in the report folder: a scenario may start from the
// favorites and scan records an earlier one left in "reliable.xml".
class ReliabilitySuite
{
public:
    // The members are initialised in the order of their declaration, so module is ready when
    // modulePath is taken from it. Should the set no longer be readable, indexing the empty array
    // gives an empty text and module becomes an empty file.
    ReliabilitySuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , module (fileFromPathText (readPluginSet (tokens, true).value_or (juce::StringArray {})[0]))
        , modulePath (module.getFullPathName())
    {
    }

    int runAll();

private:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    void record (const juce::String& name, bool passed, const juce::String& observed = {}) { log.record (name, passed, observed); }
    /** finished, and the run's counters and outcome as the checks name them. */
    bool ran (const VstLibrary& library, bool finished, int launches, int hits, const juce::String& outcome) const
    {
        // A negative count switches that comparison off: ran (library, finished, 1, -1, "Success")
        // demands exactly one validation launch and accepts any number of cache hits.
        return finished && (launches < 0 || library.getValidationLaunches() == launches) && (hits < 0 || library.getCacheHits() == hits)
               && latestValidationOutcome (library) == outcome;
    }

    void digest();
    void missingModule();
    bool coldScan();
    void warmRestart();
    void syntheticFaults();
    void independentDeadline();
    void cancel();
    void batchBudget();
    void ownedDescendants();
    void fingerprint();
    void manifestFallback();
    void supervisorAndBrowser();
    void alternateCopy();
    void scanPolicy();
    void classification();
    void launchFailure();
    void legacyIdentity();

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder, module;
    juce::String modulePath;
    juce::String classUid; // U: the class ID the cold scan found
};

int ReliabilitySuite::runAll()
{
    digest();
    missingModule();
    // Without an entry from the cold scan there is no class ID or cache to compare with, so the
    // run ends with 3 before the result document is begun.
    if (! coldScan())
        return 3;
    warmRestart();
    syntheticFaults();
    independentDeadline();
    cancel();
    batchBudget();
    ownedDescendants();
    fingerprint();
    manifestFallback();
    supervisorAndBrowser();
    alternateCopy();
    scanPolicy();
    classification();
    launchFailure();
    legacyIdentity();

    // Reached with failed checks too; they are in the log, and finish turns them into the exit
    // code under the suite's policy.
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("syntheticFaults", true);
    object->setProperty ("physicalAudio", false);
    object->setProperty ("OBSRun", false);
    return run.finish (results);
}

void ReliabilitySuite::digest()
{
    // Three bytes without a terminating zero; the stream reads the literal in place, as the last
    // argument asks for no copy.
    juce::MemoryInputStream abc ("abc", 3, false);
    record ("Windows SHA-256 matches the standard known-answer vector",
            sha256OfStream (abc) == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Scans a path that does not exist. It uses a cache file of its own, so the failed entry does not
// end up in the one the later scenarios share. The module must still appear as one entry, marked
// unavailable.
void ReliabilitySuite::missingModule()
{
    auto library = makeLibrary (file ("missing-input.xml"));
    library->scanChosenLocation (file ("NotInstalled.vst3"));
    const bool finished = waitForIndexing (*library, waitLimitMs);
    const auto& entries = library->getEntries();
    record ("Missing module is an explicit non-dependency failure",
            finished && latestValidationOutcome (*library) == "Other Failure" && entries.size() == 1 && ! entries[0].available);
}

// Fills "reliable.xml" for the scenarios after it and learns the class ID they compare with.
// Failed checks are recorded and the run goes on; false is returned just when the scan produced no
// entry at all.
bool ReliabilitySuite::coldScan()
{
    auto library = makeLibrary (file ("reliable.xml"));
    library->startIndexing ({ modulePath }, false, 5000, 1);
    const bool finished = waitForIndexing (*library, waitLimitMs);
    // Exactly one launch is demanded, which holds when no earlier cache answers for the module.
    record ("Cold scan completes native validation", ran (*library, finished, 1, -1, "Success"));
    if (library->getEntries().empty())
        return false;

    // A copy, not a reference: the calls below change the library whose list it came from.
    const auto first = library->getEntries()[0];
    classUid = first.classUid;
    // A class ID has 16 bytes, written as 32 hexadecimal digits; a shorter text would mean that
    // the full ID was not obtained.
    record ("Validated full class ID and channels", classUid.length() == 32 && first.supportedLayout);
    // These two marks are what warmRestart, scanPolicy and alternateCopy later look for, so they
    // must be set before the save.
    library->setFavorite (first.key, true);
    library->markRecentlyUsed (first.key);
    library->saveCache();
    const auto cache = readBoundedXmlFile (file ("reliable.xml"), scanCacheLimitBytes);
    record ("Version-2 cache extension passes import validation", cache != nullptr && validateScanCache (*cache).wasOk());
    return true;
}

// A new library on the saved file plays the part of a program restart: the same request must now
// be answered from the cache, with no validation launch and one hit. Choosing the module
// explicitly must then validate it in spite of that cache.
void ReliabilitySuite::warmRestart()
{
    auto library = makeLibrary (file ("reliable.xml"));
    library->startIndexing ({ modulePath }, false, 5000, 1);
    bool finished = waitForIndexing (*library, waitLimitMs);
    record ("Warm restart skips full validation", ran (*library, finished, 0, 1, "Success"));
    const auto& entries = library->getEntries();
    record ("Cache preserves full ID, favorite and recent",
            entries.size() == 1 && entries[0].classUid == classUid && entries[0].favorite && entries[0].recent > 0);

    library->scanChosenLocation (module);
    finished = waitForIndexing (*library, waitLimitMs);
    // The same library is used again, so zero hits here also shows that the counters belong to one
    // run and do not carry over the hit from above.
    record ("Selective force bypasses success cache", ran (*library, finished, 1, 0, "Success"));
}

// Lets the child fail in seven ways and checks the outcome reported for each. After each fault the
// earlier success must be gone, and a later ordinary scan without a fixture must try the module
// again and succeed, so one failure does not shut a module out.
void ReliabilitySuite::syntheticFaults()
{
    static const std::pair<const char*, const char*> faults[] = {
        { "crash", "Crash" },
        { "missing", "Missing Dependency" },
        { "other", "Other Failure" },
        { "malformed", "Other Failure" },
        { "stale", "Other Failure" },
        { "teardown", "Crash" },
        { "unsupported", "Unsupported" },
    };
    // Scan records are filed under the key of the bundle's root, not under the path as given, so
    // the lookup below has to form the same key.
    const auto root = getModuleKey (getModuleBundleRoot (module).getFullPathName());
    for (const auto& [fixture, expected] : faults)
    {
        auto library = makeLibrary (file ("reliable.xml"), fixture);
        library->scanChosenLocation (module);
        const bool finished = waitForIndexing (*library, waitLimitMs);
        const auto outcome = latestValidationOutcome (*library);
        record ("Synthetic " + juce::String (fixture) + " has evidenced classification", finished && outcome == expected, outcome);
        const auto& records = library->getScanRecords();
        const auto found = records.find (root);
        // Either form will do: the record was dropped, or it was kept and marked as not
        // successful.
        record ("Failed forced scan invalidates old success", found == records.end() || ! found->second.success);
        // Saved and destroyed before the next library opens the same file, so that the retry
        // starts from the failed state on disk and not from the old success.
        library->saveCache();
        library.reset();

        auto retry = makeLibrary (file ("reliable.xml"));
        retry->startIndexing ({ modulePath }, false, 5000, 1);
        const bool retried = waitForIndexing (*retry, waitLimitMs);
        record ("Normal refresh retries failed module without blacklist", ran (*retry, retried, 1, 0, "Success"));
    }
}

// Shows that the limit of the whole run does not shorten the time of a child already started. With
// a child started at 10000 ms, the run's limit is moved to 10001 while the child's own deadline
// must stay at 10600.
void ReliabilitySuite::independentDeadline()
{
    auto library = makeLibrary (file ("reliable.xml"), "hang");
    library->startIndexing ({ modulePath }, true, 600, 1);
    library->setModuleAllowance (600); // startIndexing raises anything below 5000 ms
    waitOutListing (*library);
    const auto start = library->getChildStart();
    library->setRunDeadline (start + 1.0);
    record ("Late module retains complete independent deadline", library->isIndexing() && library->getChildDeadline() - start == 600.0);
    const bool finished = waitForIndexing (*library, waitLimitMs);
    // The lower bound of 600 ms is the proof: had the run's limit ended the child, the scan would
    // have been over after about 1 ms.
    record ("Timeout is not batch-budget truncation", finished && latestValidationOutcome (*library) == "Timeout" && now() - start >= 600.0);
    const auto description = library->describeModuleScan (modulePath);
    record ("Timeout names last observed synthetic stage", description.contains ("Synthetic fixture: hang"), description);
}

// The hanging fixture keeps a child busy, so the cancellation meets a scan in progress. There is
// no wait afterwards: when cancelIndexing returns, indexing must already be over.
void ReliabilitySuite::cancel()
{
    auto library = makeLibrary (file ("reliable.xml"), "hang");
    library->scanChosenLocation (module);
    waitOutListing (*library);
    library->cancelIndexing();
    record ("Cancel remains distinct from plugin failure", ! library->isIndexing() && latestValidationOutcome (*library) == "Cancelled");
}

void ReliabilitySuite::batchBudget()
{
    auto library = makeLibrary (file ("reliable.xml"));
    library->startIndexing ({ modulePath }, false, 5000, 1);
    // Zero on the millisecond counter lies in the past, so the run's time is used up before a
    // validation can start. The module is then put off: no launch, no outcome against it, and a
    // status that says the result is partial.
    library->setRunDeadline (0.0);
    const bool finished = waitForIndexing (*library, waitLimitMs);
    record ("Batch exhaustion defers work without plugin timeout",
            ran (*library, finished, 0, -1, {}) && library->getStatusText().contains ("partial"));
}

// Checks both sides of process ownership. A timeout in the library must also end the process its
// child started, while a worker launched separately here must keep running.
void ReliabilitySuite::ownedDescendants()
{
    ScannerProcess worker;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // Started directly and not through the library, with a fixture that keeps it waiting, so that
    // it is still there when the library's child is killed.
    const bool workerLaunched = worker.launch (
        { executable, "--vst3-scan", modulePath, "--vst3-result", file ("unrelated.xml").getFullPathName(), "--scanner-fixture", "wait" });

    auto library = makeLibrary (file ("reliable.xml"), "descendants");
    library->startIndexing ({ modulePath }, true, 1200, 1);
    library->setModuleAllowance (1200);
    waitOutListing (*library);
    const auto report = library->getReportFile();
    // The name is the report's full name with ".pid" added, as in "scan.xml" and "scan.xml.pid",
    // so it can be formed only once the library has a report file.
    const auto pidFile = report.getSiblingFile (report.getFileName() + ".pid");

    // The library removes its child's files once the child has ended: the id is read while it runs.
    int descendant = 0;
    const auto readId = [&]
    {
        // The first number other than zero is kept, so calling this again is harmless. An empty or
        // half-written file gives 0 and is read again at the next call; the size bound keeps out
        // anything that is not a short number.
        if (descendant == 0 && report != juce::File() && pidFile.existsAsFile() && pidFile.getSize() < 64)
            descendant = pidFile.loadFileAsString().trim().getIntValue();
    };
    readId();
    const bool finished = waitForIndexing (*library, waitLimitMs, readId);
    readId();
    // An id that was never read stays 0 and fails the check, instead of passing as a process that
    // has ended.
    const bool gone = descendant > 0 && platform::hasProcessEnded (descendant, 1000);
    record ("Timeout terminates worker-owned descendant",
            finished && gone && ! library->isIndexing() && latestValidationOutcome (*library) == "Timeout", juce::String (descendant));
    // Must come before the terminate below, which ends this worker in any case.
    record ("Separate owned worker survives other job termination", workerLaunched && worker.isRunning());
    worker.terminate();
}

// Builds a small bundle of text files and changes one thing at a time, comparing each fingerprint
// with the one before: a to b is the content of the binary, b to c an added file, c to d an added
// manifest. No plug-in is loaded.
void ReliabilitySuite::fingerprint()
{
    const auto bundle = file ("fingerprint.vst3");
    const auto binaries = bundle.getChildFile ("Contents/x86_64-linux");
    binaries.createDirectory();
    const auto binary = binaries.getChildFile ("fingerprint.so");
    binary.replaceWithText ("synthetic-binary-A", false, false, nullptr);
    const auto modified = binary.getLastModificationTime();
    const auto a = computeModuleFingerprint (bundle);
    binary.replaceWithText ("synthetic-binary-B", false, false, nullptr);
    // Both texts have 18 characters and the old modification time is put back, so size and time
    // are equal and just the content can tell a from b.
    binary.setLastModificationTime (modified);
    const auto b = computeModuleFingerprint (bundle);
    record ("Fingerprint detects same-size binary edit with restored mtime", a.length() == 64 && a != b);

    binaries.getChildFile ("helper.so").replaceWithText ("synthetic dependency", false, false, nullptr);
    const auto c = computeModuleFingerprint (bundle);
    record ("Fingerprint invalidates added bundle dependency", b != c);

    const auto manifest = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    manifest.getParentDirectory().createDirectory();
    manifest.replaceWithText ("{}", false, false, nullptr);
    const auto d = computeModuleFingerprint (bundle);
    record ("Fingerprint includes module manifest", c != d);
}

// Scans a private copy of the module with a broken, an oversized and a minimal manifest in turn.
// One library on its own cache file does all three, so each scan after the first could be answered
// from the cache if the manifest change went unseen.
void ReliabilitySuite::manifestFallback()
{
    const auto copy = file ("ManifestFallback.vst3");
    // A Linux bundle's module is named after its bundle folder: the copy's is renamed so.
    const auto binaries = juce::String ("Contents/x86_64-linux/");
    // The steps run from left to right and stop at the first failure. For a module "Synth.vst3"
    // the copy's "Synth.so" becomes "ManifestFallback.so". A module that is a single file, or a
    // copy left from an earlier run, makes this false and the remaining checks are not recorded.
    const bool copied = module.isDirectory() && ! copy.exists() && module.copyDirectoryTo (copy)
                        && copy.getChildFile (binaries + module.getFileNameWithoutExtension() + ".so")
                               .moveFileTo (copy.getChildFile (binaries + copy.getFileNameWithoutExtension() + ".so"));
    record ("Local fixture clone created without vendor modifications", copied);
    if (! copied)
        return;

    const auto manifest = copy.getChildFile ("Contents/Resources/moduleinfo.json");
    manifest.getParentDirectory().createDirectory();
    manifest.replaceWithText ("{ broken JSON", false, false, nullptr);
    auto library = makeLibrary (file ("manifest.xml"));
    library->scanChosenLocation (copy);
    bool finished = waitForIndexing (*library, waitLimitMs);
    // Counts are left open here; what matters is that the copy yields the same class ID as the
    // cold scan in spite of the unreadable manifest.
    record ("Malformed moduleinfo falls back to native discovery",
            ran (*library, finished, -1, -1, "Success") && ! library->getEntries().empty() && library->getEntries()[0].classUid == classUid);

    // One byte more than 1 MiB (1048576), all blanks. The changed manifest must lead to one new
    // validation although the scan before succeeded.
    manifest.replaceWithText (juce::String::repeatedString (" ", 1048577), false, false, nullptr);
    library->startIndexing ({ copy.getFullPathName() }, false, 5000, 1);
    finished = waitForIndexing (*library, waitLimitMs);
    record ("Oversized moduleinfo invalidates cache and safely falls back", ran (*library, finished, 1, -1, "Success"));

    manifest.replaceWithText ("{}", false, false, nullptr);
    library->startIndexing ({ copy.getFullPathName() }, false, 5000, 1);
    finished = waitForIndexing (*library, waitLimitMs);
    record ("Manifest change invalidates warm success", ran (*library, finished, 1, 0, "Success"));
}

// Drives the browser by calling its methods and button handler directly, without user input. The
// first scan brings the library to a known success, and the browser then works on that same
// library.
void ReliabilitySuite::supervisorAndBrowser()
{
    auto library = makeLibrary (file ("reliable.xml"));
    library->startIndexing ({ modulePath }, false, 5000, 1);
    waitForIndexing (*library, waitLimitMs);
    record ("Supervisor remains usable after fault journeys", latestValidationOutcome (*library) == "Success");

    PluginBrowser browser (*library, true, "Vocal", nullptr);
    // From here on the browser changes only when this code tells it to; the tick is called by hand
    // further down.
    browser.stopTimer();
    browser.refreshResults();
    auto* rescan = browser.findButton ("Rescan selected");
    record ("Selective Rescan UI enabled for selected module", rescan != nullptr && rescan->isEnabled());

    if (rescan != nullptr && rescan->onClick)
        rescan->onClick();
    // Looked at before any waiting, while the run is still on: forced, nothing left in the queue,
    // and the current target is the selected module.
    record ("Selective Rescan UI starts only selected root", library->isIndexing() && library->isForcedRun() && library->getModuleQueue().isEmpty()
                                                                 && library->getCurrentTarget().getFullPathName() == modulePath);
    const bool finished = waitForIndexing (*library, waitLimitMs);
    record ("Selective UI completes forced validation", ran (*library, finished, 1, 0, "Success"));

    // Replaces the tick of the stopped timer, so the status label takes up the result of the scan
    // that has just ended.
    browser.timerCallback();
    const auto* label = dynamic_cast<juce::Label*> (findChildTitled (browser, "Selected plugin status"));
    // A label that is not found gives an empty text, which fails the check below without touching
    // a null pointer.
    const auto text = label != nullptr ? label->getText() : juce::String();
    record ("Selected details expose reason, stage and time", text.contains ("Report completion") && text.contains ("ms"));

    auto* close = browser.findButton ("Close");
    auto* favorite = browser.findButton ("Favorite");
    // The layout is tested at a small and at a larger size; both record under the same name, so
    // the log holds that check twice.
    for (const auto size : { juce::Point<int> (620, 460), juce::Point<int> (900, 700) })
    {
        browser.setSize (size.x, size.y);
        const auto area = [&browser] (juce::Component* c)
        {
            // Brings a button's bounds into the browser's coordinates, whatever its parent is. A
            // null button becomes an empty rectangle, and that overlaps nothing, which is why
            // rescan is tested for null separately.
            return c != nullptr ? browser.getLocalArea (c, c->getLocalBounds()) : juce::Rectangle<int>();
        };
        const auto bounds = area (rescan);
        record ("Selective action remains within browser bounds", rescan != nullptr && browser.getLocalBounds().contains (bounds)
                                                                      && ! overlaps (bounds, area (close)) && ! overlaps (bounds, area (favorite)));
    }
    record ("Selective Rescan browser screenshot", selftest::saveComponentPng (browser, file ("selective-rescan-browser.png")));
}

// Gives the library a second location for a class it already knows, lets that one crash, and
// checks that the working copy stays the preferred one with its cache intact. Afterwards a class
// that the module does not contain is imported, and a full scan must remove it again.
void ReliabilitySuite::alternateCopy()
{
    auto library = makeLibrary (file ("reliable.xml"));
    if (library->getEntries().empty())
    {
        // The checks are recorded as failed under their usual names, so the report does not simply
        // lack them.
        for (const auto* name : { "Alternate-copy failure does not poison working preferred copy", "Working preferred success cache survives alternate failure",
                                  "Complete successful enumeration reconciles removed classes" })
            record (name, false, "no indexed entry");
        return;
    }
    const auto first = library->getEntries()[0];
    // An empty folder with a bundle's name is enough, since the crash comes from the fixture.
    const auto alternate = file ("FailedAlternate.vst3");
    alternate.createDirectory();
    // Same class ID, other path. The library must treat it as another copy of the known class,
    // hence the single entry expected after the scan.
    auto copy = first.description;
    copy.fileOrIdentifier = alternate.getFullPathName();
    importDescription (*library, copy, first.classUid);

    library->setScannerFixture ("crash");
    library->scanChosenLocation (alternate);
    bool finished = waitForIndexing (*library, waitLimitMs);
    const auto& entries = library->getEntries();
    record ("Alternate-copy failure does not poison working preferred copy",
            finished && entries.size() == 1 && entries[0].available && entries[0].description.fileOrIdentifier == modulePath);

    // The crash fixture is still set, but the scan must be answered from the cache: with no child
    // launched there is nothing for it to act on.
    library->startIndexing ({ modulePath }, false, 5000, 1);
    finished = waitForIndexing (*library, waitLimitMs);
    record ("Working preferred success cache survives alternate failure", finished && library->getCacheHits() == 1 && library->getValidationLaunches() == 0);

    // Cleared before the next scan, which has to enumerate the module successfully to prove that a
    // class is gone.
    library->setScannerFixture ({});
    // Keeps the module's own path but differs in name, number and class ID, so it counts as a
    // further class of the same module.
    auto removed = first.description;
    removed.name = "Removed class fixture";
    removed.uniqueId = first.description.uniqueId + 17;
    importDescription (*library, removed, "0123456789ABCDEF0123456789ABCDEF");
    library->scanChosenLocation (module);
    finished = waitForIndexing (*library, waitLimitMs);
    record ("Complete successful enumeration reconciles removed classes",
            finished && library->search ("Removed class fixture", "All", false).empty() && ! library->getEntries().empty()
                && library->getEntries()[0].favorite);
}

// Pretends that the cache was written under another scan policy, in a copy so that "reliable.xml"
// stays as it is. The plug-ins and their favorites must survive the load, the scan records must
// not, and the next ordinary scan has to validate anew.
void ReliabilitySuite::scanPolicy()
{
    if (auto cache = readBoundedXmlFile (file ("reliable.xml"), scanCacheLimitBytes))
    {
        for (auto* child : cache->getChildWithTagNameIterator ("ScanModule"))
            child->setAttribute ("policy", 5);
        writeXmlDocument (*cache, file ("old-policy.xml"));
    }
    auto library = makeLibrary (file ("old-policy.xml"));
    const auto& entries = library->getEntries();
    record ("Policy mismatch preserves searchable metadata and favorites",
            ! entries.empty() && entries[0].favorite && library->getScanRecords().empty());
    library->startIndexing ({ modulePath }, false, 5000, 1);
    const bool finished = waitForIndexing (*library, waitLimitMs);
    record ("Policy mismatch forces validation instead of trusting cache", ran (*library, finished, 1, 0, "Success"));
}

// Calls the classifier directly with fixed codes; no child is started.
void ReliabilitySuite::classification()
{
    // A child ended by SIGSEGV reports the access-violation code; an ordinary exit code or
    // the loader's generic failure is not a crash.
    record ("Only documented native exception exits classify as Crash",
            classifyScannerExitCode (0xC0000005u) == ScanOutcome::crash && classifyScannerExitCode (1) == ScanOutcome::otherFailure
                && classifyScannerExitCode (255) == ScanOutcome::otherFailure);
}

void ReliabilitySuite::launchFailure()
{
    ScannerProcess process;
    const bool launched = process.launch ({ file ("nonexistent-worker.exe").getFullPathName() });
    // Called even though the launch failed: ending a process that never existed must leave the
    // object without one.
    process.terminate();
    record ("Launch failure is contained and returned", ! launched && ! process.hasProcess());
}

// Loads a list in the older form, with descriptions but neither class IDs nor scan records, and
// marks its entry. The scan then finds the class ID, and the entry has to gain it without losing
// its marks or appearing a second time.
void ReliabilitySuite::legacyIdentity()
{
    const auto reliable = makeLibrary (file ("reliable.xml"));
    if (! reliable->getEntries().empty())
    {
        juce::XmlElement legacy ("KNOWNPLUGINS");
        // The description alone is written, without the "classUid" attribute that
        // importDescription adds.
        legacy.addChildElement (reliable->getEntries()[0].description.createXml().release());
        writeXmlDocument (legacy, file ("legacy-upgrade.xml"));
    }

    auto library = makeLibrary (file ("legacy-upgrade.xml"));
    if (! library->getEntries().empty())
    {
        // Copied out of the list, so both calls use the same key even if the first one changes the
        // entry.
        const auto key = library->getEntries()[0].key;
        library->setFavorite (key, true);
        library->markRecentlyUsed (key);
    }
    library->scanChosenLocation (module);
    const bool finished = waitForIndexing (*library, waitLimitMs);
    const auto& entries = library->getEntries();
    record ("Legacy UID upgrade preserves favorite and recent",
            finished && entries.size() == 1 && entries[0].classUid == classUid && entries[0].favorite && entries[0].recent > 0);
}

// ---- the benchmark ------------------------------------------------------------------

juce::var measure (const juce::File& cacheFile, const juce::String& modulePath, int repeat, const juce::String& mode)
{
    // Taken before the library is made and again after the cache is saved, so loading and writing
    // the cache belong to the measured time.
    const auto t0 = now();
    auto library = makeLibrary (cacheFile);
    // Cold and warm make the same call; they differ just in whether the cache file already holds a
    // result. Selective forces a validation in spite of it.
    if (mode == "selective")
        library->scanChosenLocation (fileFromPathText (modulePath));
    else
        library->startIndexing ({ modulePath }, false, 5000, 1);

    while (library->isIndexing() && now() < t0 + benchmarkLimitMs)
        waitRound (*library);
    const bool finished = ! library->isIndexing();
    // Ends the scan that ran out of time, so the cache is not saved with work still going on; the
    // sample keeps finished as false.
    if (! finished)
        library->cancelIndexing();
    library->saveCache();
    const auto t1 = now();

    int available = 0;
    for (const auto& e : library->getEntries())
        available += e.available ? 1 : 0;
    auto* sample = new juce::DynamicObject();
    sample->setProperty ("repeat", repeat);
    sample->setProperty ("plugin", modulePath);
    sample->setProperty ("mode", mode);
    sample->setProperty ("elapsedMs", t1 - t0);
    // Counted where each child is launched: a loaded machine can run a short child start to
    // end between two looks from here.
    sample->setProperty ("workersObserved", library->getListingLaunches() + library->getValidationLaunches());
    sample->setProperty ("available", available);
    sample->setProperty ("finished", finished);
    sample->setProperty ("message", library->getStatusText());
    sample->setProperty ("attempts", library->getScanJournal());
    sample->setProperty ("validationLaunches", library->getValidationLaunches());
    sample->setProperty ("cacheHits", library->getCacheHits());
    return juce::var (sample);
}

// Decides by the counters, not by the time taken. A warm sample needs one cache hit and no
// validation, a cold or selective one exactly one validation. In addition the scan must have
// finished with at least one available entry and no attempt other than "Success".
bool samplePasses (const juce::var& sample)
{
    if (! (bool)sample["finished"] || (int)sample["available"] < 1)
        return false;
    if (const auto* attempts = sample["attempts"].getArray())
        for (const auto& a : *attempts)
            if (a["outcome"].toString() != "Success")
                return false;
    if (sample["mode"].toString() == "warm")
        return (int)sample["cacheHits"] == 1 && (int)sample["validationLaunches"] == 0;
    return (int)sample["validationLaunches"] == 1;
}

int benchmark (selftest::SuiteRun& run, const juce::StringArray& modules)
{
    const auto folder = run.getReportFolder();
    const auto progress = folder.getChildFile ("benchmark-progress.jsonl");
    juce::Array<juce::var> samples;
    bool passed = true;
    // Two modules give 5 * 2 * 3 = 30 samples. Each pair of repetition and module has its own
    // cache file, from "cache-0-0.xml" to "cache-4-1.xml", so every cold scan starts without one.
    for (int r = 0; r < repetitions; ++r)
        for (int i = 0; i < modules.size(); ++i)
        {
            const auto cacheFile = folder.getChildFile ("cache-" + juce::String (r) + "-" + juce::String (i) + ".xml");
            // A file left from an earlier run would turn the cold scan into a warm one, so the
            // benchmark stops with 3 and writes no result document.
            if (cacheFile.exists())
                return 3;
            // The order matters: cold saves the cache that warm is to hit, and selective shows
            // that the same cache does not prevent a forced scan.
            for (const auto* mode : { "cold", "warm", "selective" })
            {
                const auto sample = measure (cacheFile, fileFromPathText (modules[i]).getFullPathName(), r, mode);
                samples.add (sample);
                passed = passed && samplePasses (sample);
                // The stream starts at the end of an existing file and is closed after one line,
                // so samples already taken remain on disk if a later one breaks off. A file that
                // cannot be opened costs the line but not the run.
                juce::FileOutputStream out (progress);
                if (out.openedOk())
                    out.writeText (toJsonText (sample, true) + "\r\n", false, false, nullptr);
            }
        }

    auto* object = new juce::DynamicObject();
    object->setProperty ("passed", passed);
    object->setProperty ("samples", samples);
    object->setProperty ("coldDefinition", "Empty application index, OS caches not flushed; one module per session; five repetitions per plugin/mode");
    // Written here directly and not through run.finish, so this function picks the exit code
    // itself: 6 for a failed write as well as for a failed sample.
    if (! selftest::writeResults (folder, benchmarkPolicy().resultFile, juce::var (object), benchmarkPolicy().results))
        return 6;
    return passed ? 0 : 6;
}
} // namespace

int runScannerReliabilitySelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (reliabilityPolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   // Created inside the body because it keeps references to the
                                   // run and its log, which exist for this call.
                                   ReliabilitySuite suite (run, tokens);
                                   return suite.runAll();
                               });
}

int runScannerBenchmark (const juce::StringArray& tokens)
{
    return selftest::runSuite (benchmarkPolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   // The set is read again in full; the policy's refusal has
                                   // already turned away a set with an element lacking its path.
                                   return benchmark (run, readPluginSet (tokens, false).value_or (juce::StringArray {}));
                               });
}
} // namespace rvl
