#include "selfcheck/plugins/C6ExtensionSelfTest.h"

#include "platform/ProcessExitWatch.h"
#include "plugins/VstHost.h"
#include "selfcheck/plugins/LibraryWaits.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/ModulePaths.h"
#include "ui/rack/PluginBrowser.h"

#include <algorithm>
#include <array>
#include <stdexcept>

/*  Implementation notes
    One library, M, carries the journey; its tick is stopped and every wait drives it by
    hand (LibraryWaits). The worker and its descendant are watched through descriptors
    opened on the ids their ".rootpid" and ".pid" files hold while they run (the library
    removes both files when its child ends); the suite never ends them itself. The Stream
    chain of an independent host stands in for the audio callback between message passes. */

namespace rvl
{
namespace
{
constexpr int block = 256;
const juce::String clearClassUid = "ABCDEF019182FAEB5370746E636C6572";
const juce::String warning = "Taking longer than usual";

double now() { return juce::Time::getMillisecondCounterHiRes(); }

const selftest::SuitePolicy& extensionPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--c6-extension-selftest", "extension-results.json");
        p.options = { { "--clear", true }, { "--vst2", true }, { "--fixture", true }, { "--host-only", false } };
        p.observedForm = selftest::ObservedForm::always;
        p.leadingSection = true;
        p.pump = { 100, 2, false };
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
        p.failedWriteExitCode = 1;
        return p;
    }();
    return policy;
}

/** The decimal process id a scanner child wrote into the file; 0 when it is missing, empty
    or not a short number. */
int readProcessId (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > 32)
        return 0;
    const auto text = file.loadFileAsString().trim();
    return text.containsOnly ("0123456789") ? text.getIntValue() : 0;
}

/** The suite's window around the browser, which it shows without owning it. */
class ScannerWindow final : public juce::DocumentWindow
{
public:
    explicit ScannerWindow (juce::Component& content)
        : juce::DocumentWindow ("Completion-based scanner", juce::Colours::black, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, false);
        centreWithSize (850, 650);
        setVisible (true);
        toFront (true);
    }

    void closeButtonPressed() override { setVisible (false); }
};

class ExtensionSuite
{
public:
    ExtensionSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , clear (selftest::optionFile (tokens, "--clear"))
        , second (selftest::optionFile (tokens, "--vst2"))
        , fixture (selftest::optionFile (tokens, "--fixture"))
        , hostOnly (tokens.contains ("--host-only"))
    {
    }

    int runAll();

private:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    void record (const juce::String& name, bool passed, const juce::String& observed = {}) { log.record (name, passed, observed); }
    void require (const juce::String& name, bool passed) { log.require (name, passed); }

    void journey();
    void journeyRecord (const juce::String& name, double elapsedMs, const VstLibrary& library);
    juce::File childFile (const juce::String& suffix) const;
    void waitForDescendant();
    void watchWorkerAndDescendant();
    juce::String latestOutcome() const { return selftest::latestValidationOutcome (*manual); }
    juce::TextButton& button (const juce::String& name);
    static void click (juce::TextButton& b)
    {
        if (b.onClick)
            b.onClick();
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder, clear, second, fixture;
    bool hostOnly;
    juce::Array<juce::var> journeys;

    // Alive from where they are made to the end of the journey, released in reverse.
    std::unique_ptr<VstLibrary> manual, reopened, startup;
    std::unique_ptr<PluginBrowser> browser;
    std::unique_ptr<ScannerWindow> window;
    std::unique_ptr<VstHost> host;
    platform::WatchedProcess worker, descendant;
    std::array<float, block> left {}, right {};
};

int ExtensionSuite::runAll()
{
    juce::String error;
    if (! hostOnly)
    {
        try
        {
            journey();
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
        catch (...)
        {
            error = "Unknown exception";
        }
        if (error.isNotEmpty())
        {
            log.setSection ("journey");
            record ("Focused checkpoint completed", false, error);
        }
    }
    worker = {};
    descendant = {};
    host.reset();
    window.reset();
    browser.reset();
    startup.reset();
    reopened.reset();
    manual.reset();

    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("journeys", journeys);
    object->setProperty ("error", error);
    object->setProperty ("physicalAudio", false);
    object->setProperty ("listening", "NOT_TESTED");
    object->setProperty ("experimentalVst2", false);
    return run.finish (results);
}

void ExtensionSuite::journeyRecord (const juce::String& name, double elapsedMs, const VstLibrary& library)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("elapsedMs", elapsedMs);
    o->setProperty ("attempts", library.getScanJournal());
    o->setProperty ("validationLaunches", library.getValidationLaunches());
    o->setProperty ("cacheHits", library.getCacheHits());
    journeys.add (juce::var (o));
}

juce::File ExtensionSuite::childFile (const juce::String& suffix) const
{
    const auto& report = manual->getReportFile();
    return report == juce::File() ? juce::File() : report.getSiblingFile (report.getFileName() + suffix);
}

void ExtensionSuite::waitForDescendant()
{
    const auto start = now();
    while (manual->isIndexing() && (manual->isListing() || ! childFile (".pid").existsAsFile()) && now() - start < 8000.0)
        selftest::waitRound (*manual);
}

void ExtensionSuite::watchWorkerAndDescendant()
{
    worker = platform::WatchedProcess (readProcessId (childFile (".rootpid")));
    descendant = platform::WatchedProcess (readProcessId (childFile (".pid")));
}

juce::TextButton& ExtensionSuite::button (const juce::String& name)
{
    auto* b = browser->findButton (name);
    if (b == nullptr)
        throw std::runtime_error ("The browser has no \"" + name.toStdString() + "\" button");
    return *b;
}

void ExtensionSuite::journey()
{
    log.setSection ("scanner");
    const auto clearPath = clear.getFullPathName();

    // An ordinary manual scan of Clear waits for its child to complete.
    manual = selftest::makeDrivenLibrary (file ("manual-library.xml"));
    auto t0 = now();
    manual->scanChosenLocation (clear);
    require ("Ordinary manual scan uses completion waiting", ! manual->isTimeLimited());
    int passes = 0;
    bool warned = false;
    const bool completed = selftest::waitForIndexing (*manual, 90000.0, [&]
                                                      {
                                                          ++passes;
                                                          warned = warned || manual->getStatusText().contains (warning);
                                                      });
    journeyRecord ("Clear ordinary manual", now() - t0, *manual);

    const auto latest = selftest::latestValidationRecord (*manual);
    require ("Installed Clear completes without extended retry", completed && latest["outcome"].toString() == "Success");
    record ("Clear warning after 5 seconds is not Timeout", warned && (bool)latest["completionBased"] && (double)latest["allowanceMs"] == 0.0);
    const auto& entries = manual->getEntries();
    require ("Clear native full ID and stereo retained",
             entries.size() == 1 && entries[0].classUid == clearClassUid && entries[0].description.version == "1.1.1"
                 && entries[0].description.numInputChannels == 2 && entries[0].description.numOutputChannels == 2 && entries[0].available);
    record ("UI message pump continues throughout Clear validation", passes > 100, juce::String (passes));

    // A second library on the same cache takes Clear's success from it.
    reopened = selftest::makeDrivenLibrary (file ("manual-library.xml"));
    reopened->startIndexing ({ clearPath }, false, 5000, 0);
    require ("Success fingerprint cache survives reopen",
             selftest::waitForIndexing (*reopened, 10000.0) && reopened->getValidationLaunches() == 0 && reopened->getCacheHits() == 1);
    journeyRecord ("Clear warm fingerprint", 0.0, *reopened);

    // The browser's rescan starts a completion-based scan at once.
    browser = std::make_unique<PluginBrowser> (*manual, true, "Vocal", nullptr);
    browser->stopTimer();
    window = std::make_unique<ScannerWindow> (*browser);
    manual->setScannerFixture ("descendants");
    browser->refreshResults();
    click (button ("Rescan selected"));
    require ("Rescan UI no longer opens a 20-second menu",
             manual->isIndexing() && ! manual->isTimeLimited() && juce::Component::getCurrentlyModalComponent (0) == nullptr);

    waitForDescendant();
    require ("Infinite fixture spawned an owned descendant", ! manual->isListing() && childFile (".pid").existsAsFile());
    watchWorkerAndDescendant();
    require ("Track live worker and descendant by owned handles", worker.isRunning() && descendant.isRunning());

    // An independent chain on the fixture module, loaded while the worker hangs.
    host = std::make_unique<VstHost> (file ("responsive-audio").getFullPathName());
    host->prepareToPlay (48000.0, block);
    host->setVoiceHold (false);
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (types, fixture.getFullPathName());
    const auto added = types.isEmpty() ? juce::Result::fail ("No plug-in type") : host->addEffect (1, *types[0], {});
    const auto stream = selftest::viewChain (*host, 1);
    require ("Independent VST3 chain is actually loaded during infinite scan",
             ! types.isEmpty() && added.wasOk() && ! stream.empty() && stream[0].instance != nullptr);

    int blocks = 0;
    double longestTick = 0.0;
    while (manual->isIndexing() && now() - manual->getChildStart() < 5300.0)
    {
        const auto tick = now();
        left.fill (0.05f);
        right.fill (-0.03f);
        host->processChain (1, left.data(), right.data(), block);
        selftest::waitRound (*manual);
        ++blocks;
        longestTick = std::max (longestTick, now() - tick);
    }
    browser->timerCallback();
    auto& skip = button ("Skip plugin");
    require ("Infinite hang is still alive after warning threshold",
             manual->isIndexing() && manual->getStatusText().contains (warning) && skip.isEnabled());
    record ("Audio callbacks continue while scanner waits", blocks > 100 && longestTick < 1000.0,
            juce::String (blocks) + " blocks; max service tick " + juce::String (longestTick, 2) + " ms");
    record ("Scanner warning and Skip controls screenshot", selftest::saveComponentPng (*browser, file ("manual-hang-warning.png")));

    // Skip ends this module's worker and its descendant, and the run goes on.
    manual->queueModule (second.getFullPathName());
    manual->setScannerFixture ({});
    auto t1 = now();
    click (skip);
    const auto skipMs = now() - t1;
    record ("Skip terminates worker and descendant only", worker.waitForEnd (0) && descendant.waitForEnd (0) && skipMs < 1500.0,
            juce::String (skipMs, 2) + " ms");
    require ("Skip continues queued candidate rather than cancelling", manual->isIndexing());
    require ("Next real plugin succeeds after Skip", selftest::waitForIndexing (*manual, 30000.0) && latestOutcome() == "Success");
    journeyRecord ("Infinite hang Skip and recovery", skipMs, *manual);
    const auto& records = manual->getScanRecords();
    const auto clearRecord = records.find (getModuleKey (getModuleBundleRoot (clear).getFullPathName()));
    record ("Skipped Clear cannot enter success cache", clearRecord == records.end() || ! clearRecord->second.success);

    // Cancel ends the whole run and its process tree.
    manual->setScannerFixture ("descendants");
    manual->scanChosenLocation (clear);
    waitForDescendant();
    watchWorkerAndDescendant();
    require ("Cancel fixture owns two live processes", worker.isRunning() && descendant.isRunning());
    t1 = now();
    click (button ("Cancel indexing"));
    const auto cancelMs = now() - t1;
    const bool treeEnded = worker.waitForEnd (0) && descendant.waitForEnd (0);
    record ("Cancel ends whole session and owned process tree",
            ! manual->isIndexing() && treeEnded && cancelMs < 1500.0 && latestOutcome() == "Cancelled", juce::String (cancelMs, 2) + " ms");
    journeyRecord ("Infinite hang Cancel", cancelMs, *manual);
    manual->setScannerFixture ({});

    // Background indexing keeps its bound.
    manual->setScannerFixture ("hang");
    t0 = now();
    manual->startIndexing ({ clearPath }, true, 5000, 1);
    require ("Background worker retains bounded 5-second policy", selftest::waitForIndexing (*manual, 8000.0) && latestOutcome() == "Timeout");
    journeyRecord ("Background bounded hang", now() - t0, *manual);
    manual->setScannerFixture ({});

    // A native crash of a manual scan is a crash, and the next scan recovers.
    manual->setScannerFixture ("crash");
    manual->scanChosenLocation (second);
    require ("Manual native crash is recorded, not a Timeout", selftest::waitForIndexing (*manual, 8000.0) && latestOutcome() == "Crash");
    journeyRecord ("Manual crash", 0.0, *manual);
    manual->setScannerFixture ({});
    manual->scanChosenLocation (second);
    require ("Scan recovers after crash/cancel", selftest::waitForIndexing (*manual, 30000.0) && latestOutcome() == "Success");

    // Start-up indexing is admitted without waiting for any plug-in.
    window->clearContentComponent();
    startup = std::make_unique<VstLibrary> (file ("startup-empty.xml"), true);
    startup->stopTick();
    t0 = now();
    startup->startInitialIndexing();
    const auto admissionMs = now() - t0;
    record ("Startup admission returns without waiting for plugin", startup->isIndexing() && startup->isTimeLimited() && admissionMs < 1000.0);
    startup->cancelIndexing();
    startup.reset();
}
} // namespace

int runC6ExtensionSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (extensionPolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   ExtensionSuite suite (run, tokens);
                                   return suite.runAll();
                               });
}
} // namespace rvl
