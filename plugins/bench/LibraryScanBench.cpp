// Indexing throughput of the plug-in library: modules per second through real scanner
// children for 50 copies of a fixture bundle with a cold cache and with a warm one, and
// what a crashing module adds to a run. The library's own 100 ms timer drives every run
// through the message loop, as it does in the program.
#include "plugins/VstLibrary.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>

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
};

RunFigures indexOnce (const juce::File& cache, const juce::File& modules)
{
    rvl::VstLibrary library (cache, false);
    library.setScannerExecutable (juce::File (RVL_SCANNER_HOST));
    library.setDefaultFolders ({});
    const auto start = juce::Time::getMillisecondCounterHiRes();
    library.startIndexing ({ modules.getFullPathName() }, false, 5000, 0);
    while (library.isIndexing())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    RunFigures f;
    f.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    for (const auto& step : library.getScanJournal())
    {
        if (step["kind"].toString() == "discovery")
            f.listingMs += (double)step["elapsedMs"];
        else if ((bool)step["cacheHit"])
            ++f.cacheHits;
        else
            ++f.validationChildren;
        if (step["outcome"].toString() == "Crash")
            f.crashChildMs = (double)step["elapsedMs"];
    }
    return f;
}

void report (benchmark::State& state, const RunFigures& f, int modules)
{
    state.SetIterationTime (f.seconds);
    state.counters["modules_per_s"] = modules / f.seconds;
    state.counters["validation_children"] = f.validationChildren;
    state.counters["cache_hits"] = f.cacheHits;
    state.counters["listing_ms"] = f.listingMs;
}

void BM_IndexColdCache (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    Folder folder;
    const auto modules = makeModules (folder.path.getChildFile ("modules"), bundleCount, false);
    int run = 0;
    for (auto _ : state)
        report (state, indexOnce (folder.path.getChildFile ("cold" + juce::String (run++) + "/scan-cache.xml"), modules), bundleCount);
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
    for (auto _ : state)
    {
        const auto a = indexOnce (folder.path.getChildFile ("a" + juce::String (run) + "/scan-cache.xml"), clean);
        const auto b = indexOnce (folder.path.getChildFile ("b" + juce::String (run++) + "/scan-cache.xml"), crashing);
        state.SetIterationTime (b.seconds);
        state.counters["run_without_crash_ms"] = a.seconds * 1000.0;
        state.counters["run_with_crash_ms"] = b.seconds * 1000.0;
        state.counters["crash_added_ms"] = (b.seconds - a.seconds) * 1000.0;
        state.counters["crash_child_ms"] = b.crashChildMs;
    }
}
} // namespace

BENCHMARK (BM_IndexColdCache)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_IndexWarmCache)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CrashingModuleCost)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
