// Indexing throughput of the plug-in library: modules per second through real scanner
// children for 50 copies of a fixture bundle with a cold cache and with a warm one, and
// what a crashing module adds to a run. The children are the ones the program starts for a
// user's scan (its small scanner beside it, else the program itself); the cold runs
// alternate with runs through the test scanner host, so the cost of the program's child
// shows beside it in the same minutes. The
// library's own 100 ms timer and its watch on the child's end drive every run through the
// message loop, which waits in poll as the program's does (a test pump's 1 ms naps would
// add up to a millisecond to every child).
#include "plugins/ScannerDispatch.h"
#include "plugins/VstLibrary.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int bundleCount = 50;

struct Folder
{
    juce::File path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-scan-bench-" + juce::Uuid().toString());
    Folder() { path.createDirectory(); }
    ~Folder() { path.deleteRecursively (false); }
};

// Copies a bundle; with a new plug-in code the copy is another effect (its class IDs end in
// the manufacturer and plug-in codes, "RvlfFgai" for the gain fixture), not a second
// location of the same one.
void copyBundle (const juce::File& bundle, const juce::File& into, const juce::String& name, const char* newCode = nullptr)
{
    const auto arch = into.getChildFile (name + ".vst3/Contents/x86_64-linux");
    arch.createDirectory();
    juce::MemoryBlock bytes;
    bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so").loadFileAsData (bytes);
    if (newCode != nullptr)
    {
        auto* data = static_cast<char*> (bytes.getData());
        for (size_t i = 0; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "RvlfFgai", 8) == 0)
                std::memcpy (data + i + 4, newCode, 4);
    }
    arch.getChildFile (name + ".so").replaceWithData (bytes.getData(), bytes.getSize());
}

juce::File makeModules (const juce::File& into, int count, bool withCrash)
{
    const auto gain = juce::File (RVL_FIXTURE_PLUGIN_DIR).getChildFile ("RvlGain.vst3");
    for (int i = 0; i < count; ++i)
    {
        const auto code = "G" + juce::String (i).paddedLeft ('0', 3);
        copyBundle (gain, into, "Gain" + juce::String (i).paddedLeft ('0', 2), code.toRawUTF8());
    }
    if (withCrash)
        copyBundle (juce::File (RVL_SCANNER_FIXTURE_DIR).getChildFile ("RvlCrashOnLoad.vst3"), into, "RvlCrashOnLoad");
    return into;
}

struct RunFigures
{
    double seconds = 0.0;
    int validationChildren = 0;
    int cacheHits = 0;
    double listingMs = 0.0;
    double crashChildMs = 0.0;
    double validationChildMs = 0.0; // launch to the tick that saw the end, summed
    double validationWorkMs = 0.0; // the children's own stage times, summed
    double fingerprintMs = 0.0; // the children's "Fingerprint before validation" stages, summed
};

const juce::File programChild = rvl::scannerExecutableFor (juce::File (RVL_PROGRAM_EXECUTABLE));
const juce::File testHostChild { RVL_SCANNER_HOST };

RunFigures indexOnce (const juce::File& cache, const juce::File& modules, const juce::File& child = programChild)
{
    rvl::VstLibrary library (cache, false);
    library.setScannerExecutable (child);
    library.setDefaultFolders ({});
    const auto start = juce::Time::getMillisecondCounterHiRes();
    library.startIndexing ({ modules.getFullPathName() }, false, 5000, 0);
    while (library.isIndexing())
        juce::dispatchNextMessageOnSystemQueue (false);

    RunFigures f;
    f.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    for (const auto& step : library.getScanJournal())
    {
        if (step["kind"].toString() == "discovery")
            f.listingMs += (double)step["elapsedMs"];
        else if ((bool)step["cacheHit"])
            ++f.cacheHits;
        else
        {
            ++f.validationChildren;
            f.validationChildMs += (double)step["elapsedMs"];
            if (const auto* stages = step["stages"].getArray())
                for (const auto& stage : *stages)
                {
                    f.validationWorkMs += (double)stage["ms"];
                    if (stage["stage"].toString() == "Fingerprint before validation")
                        f.fingerprintMs += (double)stage["ms"];
                }
        }
        if (step["outcome"].toString() == "Crash")
            f.crashChildMs = (double)step["elapsedMs"];
    }
    return f;
}

double loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

double meanChildMs (const RunFigures& f)
{
    return f.validationChildren > 0 ? f.validationChildMs / f.validationChildren : 0.0;
}

void report (benchmark::State& state, const RunFigures& f, int modules)
{
    state.SetIterationTime (f.seconds);
    state.counters["modules_per_s"] = modules / f.seconds;
    state.counters["validation_children"] = f.validationChildren;
    state.counters["cache_hits"] = f.cacheHits;
    state.counters["listing_ms"] = f.listingMs;
    state.counters["mean_child_ms"] = meanChildMs (f);
    state.counters["mean_child_work_ms"] = f.validationChildren > 0 ? f.validationWorkMs / f.validationChildren : 0.0;
    // Launch to the supervision step that saw the end, less the child's own stages.
    state.counters["mean_child_wait_ms"] = f.validationChildren > 0 ? (f.validationChildMs - f.validationWorkMs) / f.validationChildren : 0.0;
    state.counters["mean_fingerprint_ms"] = f.validationChildren > 0 ? f.fingerprintMs / f.validationChildren : 0.0;
    state.counters["load_average"] = loadAverage();
}

void BM_IndexColdCache (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    std::fprintf (stderr, "program's scanner child: %s\n", programChild.getFullPathName().toRawUTF8());
    Folder folder;
    const auto modules = makeModules (folder.path.getChildFile ("modules"), bundleCount, false);
    int run = 0;
    double programSeconds = 0.0, hostSeconds = 0.0, programChildMs = 0.0, hostChildMs = 0.0;
    for (auto _ : state)
    {
        // Which one goes first alternates, so neither always meets a cache the other warmed.
        const auto cache = [&] (const char* who)
        {
            return folder.path.getChildFile ("cold" + juce::String (run) + who + "/scan-cache.xml");
        };
        RunFigures program, host;
        if (run % 2 == 0)
        {
            program = indexOnce (cache ("program"), modules, programChild);
            host = indexOnce (cache ("host"), modules, testHostChild);
        }
        else
        {
            host = indexOnce (cache ("host"), modules, testHostChild);
            program = indexOnce (cache ("program"), modules, programChild);
        }
        ++run;
        report (state, program, bundleCount);
        programSeconds += program.seconds;
        hostSeconds += host.seconds;
        programChildMs += meanChildMs (program);
        hostChildMs += meanChildMs (host);
    }
    // Over every round: the program's children and the test host's in the same minutes.
    state.counters["program_modules_per_s"] = bundleCount * run / programSeconds;
    state.counters["host_modules_per_s"] = bundleCount * run / hostSeconds;
    state.counters["program_child_ms"] = programChildMs / run;
    state.counters["host_child_ms"] = hostChildMs / run;
}

void BM_IndexWarmCache (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    Folder folder;
    const auto modules = makeModules (folder.path.getChildFile ("modules"), bundleCount, false);
    const auto warm = folder.path.getChildFile ("warm/scan-cache.xml");
    indexOnce (warm, modules);
    int run = 0;
    for (auto _ : state)
    {
        const auto cache = folder.path.getChildFile ("run" + juce::String (run++) + "/scan-cache.xml");
        cache.getParentDirectory().createDirectory();
        warm.copyFileTo (cache);
        // A restart keeps the whole data folder: the children's digest store too.
        warm.getSiblingFile ("scan-digests").copyDirectoryTo (cache.getSiblingFile ("scan-digests"));
        report (state, indexOnce (cache, modules), bundleCount);
    }
}

void BM_CrashingModuleCost (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    Folder folder;
    constexpr int good = 10;
    const auto clean = makeModules (folder.path.getChildFile ("clean"), good, false);
    const auto crashing = makeModules (folder.path.getChildFile ("crashing"), good, true);
    int run = 0;
    double added = 0.0, crashChild = 0.0, goodChild = 0.0, with = 0.0, without = 0.0;
    for (auto _ : state)
    {
        const auto a = indexOnce (folder.path.getChildFile ("a" + juce::String (run) + "/scan-cache.xml"), clean);
        const auto b = indexOnce (folder.path.getChildFile ("b" + juce::String (run++) + "/scan-cache.xml"), crashing);
        state.SetIterationTime (b.seconds);
        added += (b.seconds - a.seconds) * 1000.0;
        crashChild += b.crashChildMs;
        goodChild += a.validationChildren > 0 ? a.validationChildMs / a.validationChildren : 0.0;
        with += b.seconds * 1000.0;
        without += a.seconds * 1000.0;
    }
    // Means over the iterations: single runs on a loaded machine vary by whole ticks.
    state.counters["crash_added_ms"] = added / run;
    state.counters["crash_child_ms"] = crashChild / run;
    state.counters["mean_good_child_ms"] = goodChild / run;
    state.counters["run_with_crash_ms"] = with / run;
    state.counters["run_without_crash_ms"] = without / run;
}
} // namespace

BENCHMARK (BM_IndexColdCache)->Iterations (4)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_IndexWarmCache)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CrashingModuleCost)->Iterations (6)->UseManualTime()->Unit (benchmark::kMillisecond);
