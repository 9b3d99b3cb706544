/*
 * Runs the library's indexing against copied fixture bundles and scripted scanner programs, and
 * checks the entries, scan records, journal and status text it leaves. A run first lists folders,
 * journalled as "discovery" steps, and then checks modules in child processes, journalled as
 * "validation" steps. The library moves on when timerCallback() is called, so a test starts a run
 * and then ticks it, either in its own loop or through runIndexingToEnd(). Scan records are kept
 * per module and not for listings, while entries also hold placeholders for modules that failed.
 * Tests of a restart destroy one library before opening the next on the same cache.
 */
#include "platform/ProcessTable.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/LibraryTestSupport.h"
#include "storage/ModulePaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

using rvl::test::copyBundle;
using rvl::test::runIndexingToEnd;

namespace
{
// Adds a folder of plugin bundles to the library fixture. The tests create it as a local object
// instead of using TEST_F, so a loop can start each case with a fresh scratch folder and cache.
// The folder path may use scratch in its initialiser because the base class is built first.
struct Indexing : rvl::test::LibraryFixture
{
    juce::File plugins = scratch.child ("plugins");

    Indexing() { plugins.createDirectory(); }

    // Copies a fixture bundle into the plugins folder, under another name if one is given. The
    // name matters in the failure tests: the placeholder entry of a failed module carries the
    // bundle's name, so a copy called "Victim" is looked up as "Victim" and not as "RvlGain".
    juce::File add (const juce::String& fixture, const juce::String& as = {})
    {
        return copyBundle (rvl::test::fixtureBundle (fixture), plugins, as.isEmpty() ? fixture : as);
    }

    // Returns the first entry with this exact name, or null. The pointer leads into the library's
    // own list, so use it before another run changes the entries.
    static const rvl::VstLibrary::Entry* find (const rvl::VstLibrary& lib, const juce::String& name)
    {
        for (const auto& e : lib.getEntries())
            if (e.description.name == name)
                return &e;
        return nullptr;
    }

    // Picks the journal steps of one kind and keeps their order, which lets a test treat index 0
    // as the first folder listed or the first module validated.
    static juce::Array<juce::var> steps (const rvl::VstLibrary& lib, const juce::String& kind)
    {
        juce::Array<juce::var> result;
        for (const auto& s : lib.getScanJournal())
            if (s["kind"].toString() == kind)
                result.add (s);
        return result;
    }
};

// Counts direct children only; files in subfolders are not included.
int countFiles (const juce::File& folder, const juce::String& pattern)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, pattern);
}
} // namespace

TEST (VstLibraryIndexing, indexesRealModulesAndReusesThemFromTheirFingerprintsAfterARestart)
{
    Indexing t;
    const auto gain = t.add ("RvlGain");
    t.add ("RvlMono");
    t.add ("RvlSynth");
    copyBundle (rvl::test::scannerFixture ("RvlNeedsGone.vst3"), t.plugins, "RvlNeedsGone");
    {
        // This library ends with the block, so it is gone before the second one opens the same
        // cache.
        auto lib = t.open();
        ASSERT_TRUE (lib->addCustomFolders ({ t.plugins.getFullPathName() }).wasOk());
        ASSERT_TRUE (runIndexingToEnd (*lib));
        // The four effects include those that cannot be used: RvlSynth, and the placeholder for
        // RvlNeedsGone. These two are also the unavailable scans. Nothing is cached on a first
        // run.
        EXPECT_EQ (lib->getStatusText(), "Library ready: 4 effects; 0 cached; 2 unavailable scans");
        EXPECT_EQ (lib->getIndexingRunCount(), 1u);

        const auto* entry = Indexing::find (*lib, "RvlGain");
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->status, "Available");
        EXPECT_TRUE (entry->available);
        EXPECT_TRUE (rvl::isClassUidText (entry->classUid));
        // The key is built from the class id alone, with no path in it, so the same effect keeps
        // its key wherever its bundle lies.
        EXPECT_EQ (entry->key, "vst3|" + entry->classUid);

        const auto* synth = Indexing::find (*lib, "RvlSynth");
        ASSERT_NE (synth, nullptr);
        EXPECT_EQ (synth->status, "Unsupported: instrument");
        EXPECT_FALSE (synth->available);

        const auto* gone = Indexing::find (*lib, "RvlNeedsGone");
        ASSERT_NE (gone, nullptr);
        EXPECT_EQ (gone->status, "Scan failed: Missing Dependency; use Retry selected");
        EXPECT_EQ (gone->description.manufacturerName, "Unknown");
        EXPECT_FALSE (gone->available);

        const auto& record = lib->getScanRecords().at (gain.getFullPathName());
        EXPECT_TRUE (record.success);
        EXPECT_EQ (record.fingerprint.length(), 64);
        EXPECT_EQ (countFiles (t.cache.getParentDirectory(), "*"), 1); // only the cache: every child's files are removed
    }

    // A restart reads the cache; a refresh lists the folder and starts no validation child
    // for the modules whose fingerprints are unchanged.
    auto lib = t.open();
    ASSERT_EQ (lib->getEntries().size(), 4u);
    EXPECT_EQ (lib->getIndexingRunCount(), 0u) << "reading the cache starts no run";
    lib->refreshLibrary (false);
    EXPECT_EQ (lib->getIndexingRunCount(), 1u);
    ASSERT_TRUE (runIndexingToEnd (*lib));
    // RvlGain and RvlMono come from the cache. The two unavailable modules did not change either,
    // but an unsuccessful result is not reused, so they are validated again.
    EXPECT_EQ (lib->getStatusText(), "Library ready: 4 effects; 2 cached; 2 unavailable scans");
    int hits = 0;
    for (const auto& s : Indexing::steps (*lib, "validation"))
    {
        if ((bool)s["cacheHit"])
        {
            ++hits;
            EXPECT_EQ (s["stage"].toString(), "Validated fingerprint cache");
            // A cache hit starts no child, so the step has no exit code to report.
            EXPECT_FALSE (s.hasProperty ("exitCode"));
        }
        else
            EXPECT_TRUE (s["module"].toString().contains ("RvlSynth") || s["module"].toString().contains ("RvlNeedsGone")) << s["module"].toString();
    }
    // One hit each for RvlGain and RvlMono.
    EXPECT_EQ (hits, 2);

    // A changed module file is validated again; a forced rescan validates even an unchanged one.
    const auto so = gain.getChildFile ("Contents/x86_64-linux/RvlGain.so");
    // One more byte at the end changes the file and so its fingerprint, but the shared library can
    // still be loaded. RvlGain is therefore validated again with success, and RvlMono remains the
    // one cached module.
    ASSERT_TRUE (so.appendText ("x"));
    lib->refreshLibrary (false);
    ASSERT_TRUE (runIndexingToEnd (*lib));
    EXPECT_EQ (lib->getStatusText(), "Library ready: 4 effects; 1 cached; 2 unavailable scans");

    lib->scanChosenLocation (t.plugins.getChildFile ("RvlMono.vst3"));
    ASSERT_TRUE (runIndexingToEnd (*lib));
    // The cached and unavailable numbers cover this run, which touched RvlMono alone and ignored
    // its cache. The effect count covers the whole library, so it stays at four.
    EXPECT_EQ (lib->getStatusText(), "Library ready: 4 effects; 0 cached; 0 unavailable scans");
}

TEST (VstLibraryIndexing, everyFailedChildIsClassifiedByItsExitCodeAndReport)
{
    struct Case
    {
        const char* fixture;
        const char* outcome;
        const char* detail;
        int exitCode;
    };
    // The high codes do not fit a signed int, so the casts turn them into the negative values that
    // the record's exitCode holds. In the last two cases the child exits with 0 and still fails: a
    // clean exit is not enough, the report must also match the request, the module and the policy.
    const Case cases[] = {
        { "crash", "Crash", "Worker exit 0xc0000005", (int)0xC0000005u },
        { "teardown", "Crash", "Worker exit 0xc0000005", (int)0xC0000005u },
        { "missing", "Missing Dependency", "Worker exit 0xc0000135", (int)0xC0000135u },
        { "other", "Other Failure", "Worker exit 0x7", 7 },
        { "malformed", "Other Failure", "Report request, module or policy mismatch", 0 },
        { "stale", "Other Failure", "Report request, module or policy mismatch", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        Indexing t;
        // The bundle is an ordinary RvlGain that would validate well. The failure comes from the
        // scanner fixture chosen below.
        const auto module = t.add ("RvlGain", "Victim");
        auto lib = t.open();
        lib->setScannerFixture (c.fixture);
        lib->scanChosenLocation (module);
        ASSERT_TRUE (runIndexingToEnd (*lib));

        // Checked before at(), which throws on a missing key. The journal is printed so that a
        // failure shows what the run did instead.
        ASSERT_EQ (lib->getScanRecords().count (module.getFullPathName()), 1u) << juce::JSON::toString (juce::var (lib->getScanJournal()));
        const auto& record = lib->getScanRecords().at (module.getFullPathName());
        EXPECT_EQ (record.outcome, c.outcome);
        EXPECT_EQ (record.detail, c.detail);
        EXPECT_EQ (record.exitCode, c.exitCode);
        EXPECT_FALSE (record.success);
        const auto* placeholder = Indexing::find (*lib, "Victim");
        ASSERT_NE (placeholder, nullptr);
        EXPECT_EQ (placeholder->status, "Scan failed: " + juce::String (c.outcome) + "; use Retry selected");
        EXPECT_FALSE (placeholder->available);
        // The placeholder counts as an effect, so one failed module gives "1 effects" and "1
        // unavailable scans" together.
        EXPECT_EQ (lib->getStatusText(), "Library ready: 1 effects; 0 cached; 1 unavailable scans");
    }
}

TEST (VstLibraryIndexing, aCrashBeforeAnyStageIsDescribedWithItsExitCode)
{
    Indexing t;
    const auto module = t.add ("RvlGain", "Victim");
    auto lib = t.open();
    lib->setScannerFixture ("crash");
    lib->scanChosenLocation (module);
    ASSERT_TRUE (runIndexingToEnd (*lib));
    // The description joins outcome, stage, elapsed time and ending with slashes. The time differs
    // from run to run, so the test compares the text before it and the text after it.
    const auto text = lib->describeModuleScan (module.getFullPathName());
    EXPECT_TRUE (text.startsWith ("Crash / Synthetic fixture: crash / ")) << text;
    EXPECT_TRUE (text.endsWith (" ms / ended by signal 11 (SIGSEGV)")) << text;
    // The signal name appears in the description only. The stored detail keeps the exit code form
    // that the classification tests expect.
    EXPECT_EQ (lib->getScanRecords().at (module.getFullPathName()).detail, "Worker exit 0xc0000005") << "the record keeps its value";
}

TEST (VstLibraryIndexing, anUnsupportedReportWithoutEffectsAddsANamedPlaceholder)
{
    Indexing t;
    const auto module = t.add ("RvlGain", "Lonely");
    auto lib = t.open();
    lib->setScannerFixture ("unsupported");
    lib->scanChosenLocation (module);
    ASSERT_TRUE (runIndexingToEnd (*lib));
    // The report names no effect, so the entry takes its name from the bundle. Without it the
    // module would not show in the library at all.
    const auto* e = Indexing::find (*lib, "Lonely");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->description.manufacturerName, "Unknown");
    EXPECT_EQ (e->description.category, "Unavailable");
    EXPECT_EQ (e->status, "Scan failed: Unsupported; use Retry selected");
    EXPECT_FALSE (e->available);
}

TEST (VstLibraryIndexing, aHungValidationInATimeLimitedRunEndsAtItsDeadline)
{
    Indexing t;
    const auto module = t.add ("RvlGain", "Sleepy");
    auto lib = t.open();
    lib->setScannerFixture ("hang");
    // The last argument makes the run time-limited, so the module gets a deadline. Passing 0
    // there, as other tests do, lets a validation run until it completes or is skipped.
    lib->startIndexing ({ module.getFullPathName() }, true, 1000, 1); // clamped to 5000 ms
    EXPECT_EQ (lib->getStatusText(), "Indexing installed effects (you can search now)");
    ASSERT_TRUE (runIndexingToEnd (*lib));

    const auto journal = Indexing::steps (*lib, "validation");
    ASSERT_EQ (journal.size(), 1);
    EXPECT_EQ (journal[0]["outcome"].toString(), "Timeout");
    EXPECT_EQ (journal[0]["detail"].toString(), "Independent module deadline expired");
    EXPECT_EQ (journal[0]["stage"].toString(), "Synthetic fixture: hang");
    EXPECT_DOUBLE_EQ ((double)journal[0]["allowanceMs"], 5000.0);
    const auto elapsed = (double)journal[0]["elapsedMs"];
    // The deadline must not fire early. The 600 ms above it leave room for the tick that notices
    // it and for ending the child.
    EXPECT_GE (elapsed, 5000.0);
    EXPECT_LT (elapsed, 5600.0);
    EXPECT_TRUE (lib->didModuleTimeOut (module.getFullPathName()));
}

TEST (VstLibraryIndexing, aCompletionBasedValidationCountsSecondsAndCanBeSkipped)
{
    Indexing t;
    const auto module = t.add ("RvlGain", "Waiter");
    auto lib = t.open();
    lib->setScannerFixture ("wait");
    lib->scanChosenLocation (module);

    // The seconds count from the child's own start, which a loaded machine delays, so wait
    // for the fifth second rather than for a fixed time.
    const juce::String fifthSecond ("Taking longer than usual: Waiter.vst3 / 5 s elapsed / Skip or Cancel");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool sawValidating = false;
    while (juce::Time::getMillisecondCounterHiRes() - start < 60000.0)
    {
        lib->timerCallback();
        // This text lasts for the first second of the validation, so the loop remembers having
        // seen it while it polls every 20 ms.
        sawValidating = sawValidating || lib->getStatusText() == "Validating Waiter.vst3 / 0 s elapsed / Skip or Cancel";
        // Also stops when the run has ended, so that an early failure shows in the checks below
        // and does not use up the full 60 seconds.
        if (lib->getStatusText() == fifthSecond || ! lib->isIndexing())
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    EXPECT_TRUE (sawValidating);
    EXPECT_EQ (lib->getStatusText(), fifthSecond);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 5000.0); // the child started after start
    // These three hold before the skip: the run is active, a child exists, and it is validating a
    // module, not listing a folder.
    ASSERT_TRUE (lib->isIndexing());
    ASSERT_TRUE (lib->hasScanner());
    ASSERT_FALSE (lib->isListing());

    lib->skipCurrentModule();
    // No tick is needed between the skip and this check. The skipped module was the last one, so
    // the run ends inside the call.
    EXPECT_FALSE (lib->isIndexing());
    EXPECT_EQ (lib->getScanRecords().at (module.getFullPathName()).outcome, "Skipped");
    // A skipped module leaves the run incomplete, so the status is that of a partial library and
    // not "Library ready".
    EXPECT_TRUE (lib->getStatusText().startsWith ("Indexing limit reached; partial library kept. ")) << lib->getStatusText();
    EXPECT_TRUE (Indexing::find (*lib, "Waiter") == nullptr); // a skip is not a failure
}

TEST (VstLibraryIndexing, cancellingEndsTheChildAndItsGrandchildAndKeepsIndexedEffects)
{
    Indexing t;
    const auto module = t.add ("RvlGain", "Family");
    auto lib = t.open();
    // With this fixture the child starts a process of its own and leaves that process's id in a
    // file beside its report.
    lib->setScannerFixture ("descendants");
    lib->scanChosenLocation (module);

    const auto folder = t.cache.getParentDirectory();
    juce::File pidFile;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < 60000.0)
    {
        lib->timerCallback();
        const auto found = folder.findChildFiles (juce::File::findFiles, false, "scan-*.xml.pid");
        // The file can exist before its number has been written. An empty file reads as 0, so the
        // loop waits for a positive id.
        if (! found.isEmpty() && found[0].loadFileAsString().getIntValue() > 0)
        {
            pidFile = found[0];
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_TRUE (pidFile.existsAsFile());
    // Taken before the cancel, while the process still exists. The start time goes with the id
    // because the system may give a freed id to another process; the pair still names this one.
    const auto grandchild = rvl::platform::readProcess (pidFile.loadFileAsString().getIntValue());
    ASSERT_TRUE (grandchild.has_value());

    lib->cancelIndexing();
    // Checked without waiting, so the grandchild must already have ended when cancelIndexing()
    // returns.
    EXPECT_FALSE (rvl::platform::isProcessAlive (grandchild->pid, grandchild->startTime));
    EXPECT_EQ (lib->getStatusText(), "Indexing cancelled. Indexed effects kept.");
    EXPECT_EQ (lib->getScanRecords().at (module.getFullPathName()).outcome, "Cancelled");
    // The pattern covers the files beside the report, such as the id file read above.
    EXPECT_EQ (countFiles (folder, "scan-*.xml.*"), 0);
}

/** Whether every child of this process has ended (one not yet reaped counts as ended). */
bool childrenEnded()
{
    // Linux lists children separately for each thread, under the thread that started them, so each
    // thread of this process is visited.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream children (task.getChildFile ("children").getFullPathName().toStdString());
        for (std::string pid; children >> pid;)
        {
            // If the child has been reaped since its id was read, this file cannot be opened. The
            // text then stays empty, no bracket is found and the child counts as ended.
            std::ifstream stat ("/proc/" + pid + "/stat");
            std::string text;
            std::getline (stat, text);
            // The line reads "id (name) state ...", and the name may itself hold blanks and
            // brackets. The search therefore runs from the end: in "42 (a) b) Z 1" the last
            // bracket is the one after "b", and the state stands two characters further on. Z
            // marks a child that has ended but is not yet reaped.
            const auto close = text.rfind (')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z')
                return false;
        }
    }
    return true;
}

TEST (VstLibraryIndexing, cancellingAListingRecordsADiscoveryStepAndNoScanRecord)
{
    // Cancelled while the child lists, or after it ended but before its result was taken.
    for (const bool afterTheChildEnded : { false, true })
    {
        SCOPED_TRACE (afterTheChildEnded ? "after the child ended" : "while it lists");
        Indexing t;
        auto lib = t.open();
        lib->startIndexing ({ t.plugins.getFullPathName() }, false, 5000, 0);
        // The run is still in its listing phase here, because the test has not called
        // timerCallback().
        ASSERT_TRUE (lib->isListing());
        if (afterTheChildEnded)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            while (! childrenEnded() && juce::Time::getMillisecondCounterHiRes() - start < 30000.0)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            ASSERT_TRUE (childrenEnded());
            // The child has ended but the library has not been ticked, so it still counts as
            // listing. This is the gap in which the second case cancels.
            ASSERT_TRUE (lib->isListing());
        }
        lib->cancelIndexing();
        const auto steps = Indexing::steps (*lib, "discovery");
        // Exactly one step: the cancel must not be journalled a second time when the child had
        // already ended.
        ASSERT_EQ (steps.size(), 1);
        EXPECT_EQ (steps[0]["outcome"].toString(), "Cancelled");
        EXPECT_TRUE (lib->getScanRecords().empty());
    }
}

TEST (VstLibraryIndexing, theFirstTickIndexesWhenNoCacheWasLoaded)
{
    Indexing t;
    t.add ("RvlGain");
    {
        auto lib = t.open (true);
        // No call in this test starts a run. The first tick does, and it needs folders to look in,
        // so they are set before any tick.
        lib->setDefaultFolders ({ t.plugins.getFullPathName() });
        ASSERT_TRUE (runIndexingToEnd (*lib));
        EXPECT_EQ (lib->getEntries().size(), 1u);
    }
    auto again = t.open (true);
    // One tick is enough to show it, as the first tick is the one that would have started the run.
    again->timerCallback();
    EXPECT_FALSE (again->isIndexing()); // a loaded cache means no first-run indexing
}

TEST (VstLibraryIndexing, aLaunchFailureIsAnOtherFailureAtProcessLaunch)
{
    Indexing t;
    const auto module = t.add ("RvlGain");
    auto lib = t.open();
    lib->setScannerExecutable (t.scratch.child ("no-such-executable"));
    lib->scanChosenLocation (module);
    // The launch fails within the call above, so the run is over without a tick.
    EXPECT_FALSE (lib->isIndexing());
    // A module chosen directly still begins with a discovery step. The failed launch is therefore
    // found under that kind, and no validation follows.
    const auto steps = Indexing::steps (*lib, "discovery");
    ASSERT_EQ (steps.size(), 1);
    EXPECT_EQ (steps[0]["outcome"].toString(), "Other Failure");
    EXPECT_EQ (steps[0]["stage"].toString(), "Process launch");
    // The failed listing counts as an unavailable scan although it leaves no entry, so the two
    // numbers differ.
    EXPECT_EQ (lib->getStatusText(), "Library ready: 0 effects; 0 cached; 1 unavailable scans");
}

TEST (VstLibraryIndexing, aModuleThatCrashesOnLoadIsACrashAtTheStageItReached)
{
    Indexing t;
    copyBundle (rvl::test::scannerFixture ("RvlCrashOnLoad.vst3"), t.plugins, "RvlCrashOnLoad");
    const auto gain = t.add ("RvlGain");
    auto lib = t.open();
    // Both modules lie in one folder and are validated in the same run, each in its own child.
    lib->startIndexing ({ t.plugins.getFullPathName() }, false, 5000, 0);
    ASSERT_TRUE (runIndexingToEnd (*lib));

    const auto crashed = t.plugins.getChildFile ("RvlCrashOnLoad.vst3").getFullPathName();
    const auto& record = lib->getScanRecords().at (crashed);
    EXPECT_EQ (record.outcome, "Crash");
    // The stage is the last one the child reached before it died, which tells a crash while
    // loading from one at startup.
    EXPECT_EQ (record.stage, "JUCE discovery (module/factory/description)");
    EXPECT_EQ (record.detail, "Worker exit 0xc0000005");
    // The crash took only its own child: the next module was still validated.
    EXPECT_EQ (lib->getScanRecords().at (gain.getFullPathName()).outcome, "Success");
    ASSERT_NE (Indexing::find (*lib, "RvlGain"), nullptr);
    EXPECT_EQ (Indexing::find (*lib, "RvlCrashOnLoad")->status, "Scan failed: Crash; use Retry selected");
}

TEST (VstLibraryIndexing, aRevalidatedModuleDropsTheEffectItNoLongerHoldsUnlessACopyLivesElsewhere)
{
    Indexing t;
    const auto other = t.scratch.child ("other");
    other.createDirectory();
    // The last argument is a four-letter code that becomes part of the class id, so another code
    // makes another effect and the same code makes the same one.
    const auto module = rvl::test::copyGainAsAnotherEffect (t.plugins, "Shifty", "Aaaa");
    const auto lone = rvl::test::copyGainAsAnotherEffect (t.plugins, "Lone", "Bbbb");
    rvl::test::copyGainAsAnotherEffect (other, "Shifty", "Aaaa"); // the same effect at another location

    auto lib = t.open();
    lib->startIndexing ({ t.plugins.getFullPathName(), other.getFullPathName() }, false, 5000, 0);
    ASSERT_TRUE (runIndexingToEnd (*lib));
    // Three bundles but two entries: the two "Shifty" bundles hold the same class id and share
    // one.
    ASSERT_EQ (lib->getEntries().size(), 2u);

    // Both modules now hold another effect than before.
    rvl::test::copyGainAsAnotherEffect (t.plugins, "Shifty", "Cccc");
    // The bundle paths stay the same while the class ids inside them change, as when a plugin is
    // replaced by another version with a new id.
    rvl::test::copyGainAsAnotherEffect (t.plugins, "Lone", "Dddd");
    lib->scanChosenLocation (module);
    ASSERT_TRUE (runIndexingToEnd (*lib));
    lib->scanChosenLocation (lone);
    ASSERT_TRUE (runIndexingToEnd (*lib));

    juce::StringArray uids;
    // The last eight hex digits are the ASCII codes of the four letters: "Aaaa" is 41616161 and
    // "Cccc" is 43636363. With the parent folder added, one text shows both which effect an entry
    // is and where it lies.
    for (const auto& e : lib->getEntries())
        uids.add (e.classUid.getLastCharacters (16) + "@" + juce::File (e.description.fileOrIdentifier).getParentDirectory().getFileName());
    // The entries' own order is not under test, so the texts are sorted before they are joined.
    uids.sort (false);
    // "Aaaa" survives at its other location; "Bbbb" had no other location and is gone.
    EXPECT_EQ (uids.joinIntoString (","), "52766C6641616161@other,52766C6643636363@plugins,52766C6644646464@plugins");
}

TEST (VstLibraryIndexing, theSixtyFifthModuleOfAQuietRunIsNeitherQueuedNorValidatedInIt)
{
    Indexing t;
    const auto a = t.scratch.child ("a"), b = t.scratch.child ("b");
    for (int i = 0; i < 40; ++i)
        rvl::test::makeBundleFolder (a, "A" + juce::String (i));
    // Together 70 modules for a limit of 64: the first folder gives 40, the second fills the other
    // 24 places, and 6 of its bundles are left out.
    for (int i = 0; i < 30; ++i)
        rvl::test::makeBundleFolder (b, "B" + juce::String (i));

    // A quiet run: the next run takes up what this one leaves (a run the user waits for
    // is followed by it at once).
    auto lib = t.open();
    lib->setScannerExecutable (rvl::test::writeUnloadableModuleScanner (t.scratch.child ("tools")));
    // Large enough that the run stops at the module limit and not at its time limit, even on a
    // slow machine.
    lib->setRunAllowance (600000.0);
    lib->startIndexing ({ a.getFullPathName(), b.getFullPathName() }, false, 5000, 1);
    ASSERT_TRUE (runIndexingToEnd (*lib));
    EXPECT_EQ (Indexing::steps (*lib, "validation").size(), 64);
    // The limit is on modules, not on folders. The second folder is still listed, as 24 places
    // were free when its turn came.
    EXPECT_EQ (Indexing::steps (*lib, "discovery").size(), 2);
    EXPECT_EQ (lib->getScanRecords().size(), 64u);
}

TEST (VstLibraryIndexing, aHungListingEndsAtItsDeadlineAndTheRunGoesOnWithTheNextFolder)
{
    Indexing t;
    // The listing's own deadline is what ends the hung child in this test, so the fixture must
    // leave it in force.
    t.keepListingDeadline = true;
    const auto hung = t.scratch.child ("hang-here");
    hung.createDirectory();
    t.add ("RvlGain");
    auto lib = t.open();
    lib->setScannerExecutable (rvl::test::writeScriptedScanner (t.scratch.child ("tools"), {}, 0));
    lib->startIndexing ({ hung.getFullPathName(), t.plugins.getFullPathName() }, false, 5000, 0); // completion-based
    ASSERT_TRUE (runIndexingToEnd (*lib));

    const auto listings = Indexing::steps (*lib, "discovery");
    // The hung folder comes first, so the second step shows that the run went on after the
    // timeout.
    ASSERT_EQ (listings.size(), 2) << juce::JSON::toString (juce::var (lib->getScanJournal()));
    EXPECT_EQ (listings[0]["module"].toString(), hung.getFullPathName());
    EXPECT_EQ (listings[0]["outcome"].toString(), "Timeout");
    EXPECT_EQ (listings[0]["stage"].toString(), "Process startup");
    // A completion-based run has no deadline for its validations, but its listings still have one.
    EXPECT_DOUBLE_EQ ((double)listings[0]["allowanceMs"], 5000.0);
    EXPECT_GE ((double)listings[0]["elapsedMs"], 5000.0);
    EXPECT_EQ (listings[1]["outcome"].toString(), "Success");
    EXPECT_EQ (lib->getScanRecords().count (hung.getFullPathName()), 0u); // a listing keeps no record
    ASSERT_NE (Indexing::find (*lib, "RvlGain"), nullptr);
    EXPECT_EQ (lib->getStatusText(), "Library ready: 1 effects; 0 cached; 1 unavailable scans");
}

namespace
{
// Writes one plugin element of a scanner report. @MODULE@ stays as a mark that the scripted
// scanner replaces with the module's path. The id and the file time are written in hex. The name
// goes in unescaped, so it must not hold quotes or other XML marks.
juce::String pluginXml (const juce::String& name, int uniqueId, bool instrument, const juce::File& module)
{
    return "<PLUGIN name=\"" + name + "\" format=\"VST3\" category=\"" + (instrument ? "Instrument" : "Fx")
           + "\" manufacturer=\"Maker\" version=\"1.0\" file=\"@MODULE@\" uniqueId=\"" + juce::String::toHexString (uniqueId)
           + "\" isInstrument=\"" + (instrument ? "1" : "0") + "\" fileTime=\""
           + juce::String::toHexString (module.getLastModificationTime().toMilliseconds())
           + "\" infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\""
           + juce::String::toHexString (uniqueId) + "\" classUid=\"" + rvl::test::fakeUid (uniqueId) + "\"/>";
}

// Wraps plugin elements in a complete report. The caller's attributes carry the outcome and
// whatever belongs to it. The request id is not known until the child is launched, so it is a mark
// too; a report with the wrong id or module would be refused before its content was judged.
juce::String reportXml (const juce::String& attributes, const juce::String& plugins = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS " + attributes
           + " scanVersion=\"4\" requestId=\"@REQUEST@\" module=\"@MODULE@\" stage=\"Report completion\" elapsedMs=\"3.0\">"
           + plugins + "</KNOWNPLUGINS>\n";
}
} // namespace

TEST (VstLibraryIndexing, aSuccessReportThatListsAnInstrumentIsRefusedAsAWhole)
{
    // The second pass sends the same report without the instrument and must succeed, which shows
    // that the instrument alone causes the refusal.
    for (const bool withInstrument : { true, false })
    {
        SCOPED_TRACE (withInstrument ? "with an instrument" : "effects only");
        Indexing t;
        const auto module = t.add ("RvlGain", "Victim");
        auto plugins = pluginXml ("Echo", 0x12, false, module);
        // The valid effect is put first, so a reader that took elements one by one would already
        // have accepted "Echo" when it met the instrument.
        if (withInstrument)
            plugins << pluginXml ("Keys", 0x11, true, module);
        auto lib = t.open();
        // The script exits with 0, so the refusal can come only from the report's content.
        lib->setScannerExecutable (rvl::test::writeScriptedScanner (
            t.scratch.child ("tools"), reportXml ("outcome=\"Success\" idSource=\"Native factory\" cacheable=\"0\"", plugins), 0));
        lib->scanChosenLocation (module);
        ASSERT_TRUE (runIndexingToEnd (*lib));

        const auto& record = lib->getScanRecords().at (module.getFullPathName());
        if (withInstrument)
        {
            EXPECT_EQ (record.outcome, "Other Failure");
            EXPECT_EQ (record.detail, "Invalid report root or plugin description");
            // Nothing from the refused report is kept, not even the id of its valid effect.
            EXPECT_TRUE (record.classIds.isEmpty());
            ASSERT_EQ (lib->getEntries().size(), 1u); // neither effect: only the module's placeholder
            EXPECT_EQ (lib->getEntries()[0].description.name, "Victim");
            EXPECT_EQ (lib->getEntries()[0].status, "Scan failed: Other Failure; use Retry selected");
        }
        else
        {
            EXPECT_EQ (record.outcome, "Success");
            ASSERT_EQ (lib->getEntries().size(), 1u);
            EXPECT_EQ (lib->getEntries()[0].description.name, "Echo");
            EXPECT_EQ (lib->getEntries()[0].status, "Available");
        }
    }
}

TEST (VstLibraryIndexing, aMissingDependencyReportCountsOnlyWithLoaderCode126AfterExitZeroOrFour)
{
    struct Case
    {
        int loaderCode;
        int exitCode;
        const char* outcome;
    };
    // The first case has both the right loader code and an accepted exit code. Each of the others
    // changes one of the two, and that is enough to turn the outcome into "Other Failure".
    const Case cases[] = {
        { 126, 4, "Missing Dependency" },
        { 2, 4, "Other Failure" },
        { 126, 7, "Other Failure" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.loaderCode) + " / exit " + juce::String (c.exitCode));
        Indexing t;
        const auto module = t.add ("RvlGain", "Needy");
        auto lib = t.open();
        const auto report = reportXml ("outcome=\"Missing Dependency\" failureStage=\"Loader evidence probe\" detail=\"No complete "
                                       "supported effect report after Loader evidence probe\" loaderCode=\""
                                       + juce::String (c.loaderCode) + "\"");
        lib->setScannerExecutable (rvl::test::writeScriptedScanner (t.scratch.child ("tools"), report, c.exitCode));
        lib->scanChosenLocation (module);
        ASSERT_TRUE (runIndexingToEnd (*lib));

        const auto& record = lib->getScanRecords().at (module.getFullPathName());
        EXPECT_EQ (record.outcome, c.outcome);
        EXPECT_EQ (record.exitCode, c.exitCode);
        // The record keeps the stage the report ends with, while the stage at which the scan
        // failed stands in the journal step.
        EXPECT_EQ (record.stage, "Report completion");
        const auto steps = Indexing::steps (*lib, "validation");
        ASSERT_EQ (steps.size(), 1);
        // The journal keeps the reported loader code even where the claimed outcome was not
        // accepted, so the reason can still be looked up.
        EXPECT_EQ ((int)steps[0]["loaderCode"], c.loaderCode);
        EXPECT_EQ (steps[0]["failureStage"].toString(), "Loader evidence probe");
        ASSERT_NE (Indexing::find (*lib, "Needy"), nullptr);
        EXPECT_EQ (Indexing::find (*lib, "Needy")->status, "Scan failed: " + juce::String (c.outcome) + "; use Retry selected");
    }
}

TEST (VstLibraryIndexing, aTimeLimitedRunStartsNoChildAfterItsAllowance)
{
    Indexing t;
    t.add ("RvlGain", "First");
    t.add ("RvlGain", "Second");
    const auto later = t.scratch.child ("later");
    copyBundle (rvl::test::fixtureBundle ("RvlMono"), later, "Third");
    auto lib = t.open();
    // The child hangs until its own deadline, which keeps the first validation running when the
    // run's time is up.
    lib->setScannerFixture ("hang");
    // Keeps a slow listing from using up the run before its first validation. The real end is set
    // further down.
    lib->setRunAllowance (600000.0);
    lib->startIndexing ({ t.plugins.getFullPathName(), later.getFullPathName() }, false, 5000, 1);
    // The run ends 3000 ms after its first validation starts, in place of 30,000 ms after the
    // start, so that this hung child outlasts it however long the listing before it took.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Ticks until a child exists that is not a listing, which is the moment the first validation
    // starts. The 180 seconds only keep a broken run from looping for good.
    while (lib->isIndexing() && ! (lib->hasScanner() && ! lib->isListing()) && juce::Time::getMillisecondCounterHiRes() - start < 180000.0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        lib->timerCallback();
    }
    ASSERT_TRUE (lib->hasScanner() && ! lib->isListing()) << lib->getStatusText();
    lib->setRunDeadline (juce::Time::getMillisecondCounterHiRes() + 3000.0);
    ASSERT_TRUE (runIndexingToEnd (*lib));

    // The child running at the run's end keeps its own 5000 ms; nothing starts after it.
    const auto validations = Indexing::steps (*lib, "validation");
    ASSERT_EQ (validations.size(), 1);
    EXPECT_EQ (validations[0]["outcome"].toString(), "Timeout");
    EXPECT_GE ((double)validations[0]["elapsedMs"], 5000.0);
    EXPECT_EQ (Indexing::steps (*lib, "discovery").size(), 1); // the second folder is never listed
    // The one effect is the placeholder of the module that timed out. The module left is the other
    // one in the first folder; "Third" is not counted, because its folder was not listed and the
    // run does not know of it.
    EXPECT_EQ (lib->getStatusText(), "Indexing limit reached; partial library kept. 1 effects; 0 cached; 1 unavailable scans. 1 module left to index.");
}
