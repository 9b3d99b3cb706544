#include "selfcheck/UiBench.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

/*  The UI bench's figures, one row per configuration, with the machine's load beside them:
    the paint and refresh times mean little on a machine that builds meanwhile. The bench runs
    once, in this process, on a private X server, so no window reaches the user's desktop. */

namespace rvl
{
namespace
{
struct BenchRun
{
    int exitCode = -1;
    juce::var figures;
    double loadBefore = -1.0, loadAfter = -1.0;
};

double loadAverage()
{
    double load[1] = { -1.0 };
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

const BenchRun& benchRun()
{
    static const BenchRun result = []
    {
        BenchRun r;
        static test::PrivateDesktop desktop; // DISPLAY set before the framework opens one, kept to the end
        if (! test::PrivateDesktop::isInstalled() || ! desktop.start())
            return r;
        juce::ScopedJuceInitialiser_GUI gui;
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-ui-bench-" + juce::Uuid().toString());
        folder.createDirectory();
        r.loadBefore = loadAverage();
        r.exitCode = runUiBench ({ "--ui-bench", "--report-dir", folder.getFullPathName() });
        r.loadAfter = loadAverage();
        r.figures = juce::JSON::parse (folder.getChildFile ("ui-bench.json"));
        folder.deleteRecursively();
        return r;
    }();
    return result;
}

void UiBenchConfiguration (benchmark::State& state, int index)
{
    const auto& run = benchRun();
    for (auto _ : state)
        benchmark::DoNotOptimize (run.exitCode);
    const auto* list = run.figures.getArray();
    if (run.exitCode != 0 || list == nullptr || list->size() <= index)
    {
        state.SkipWithError (("the UI bench did not run (exit code " + juce::String (run.exitCode) + ")").toRawUTF8());
        return;
    }
    const auto& f = list->getReference (index);
    state.SetLabel ((f["apps"].toString() + " apps " + f["width"].toString() + "x" + f["height"].toString()).toStdString());
    state.counters["pixelsPerFrame"] = (double)f["pixelsPerFrame"];
    state.counters["movedFrames"] = (double)f["movedFrames"];
    state.counters["paintP50Ms"] = (double)f["paintP50Ms"];
    state.counters["paintP95Ms"] = (double)f["paintP95Ms"];
    state.counters["pollP95Ms"] = (double)f["pollP95Ms"];
    state.counters["timerP50Ms"] = (double)f["timerP50Ms"];
    state.counters["timerP95Ms"] = (double)f["timerP95Ms"];
    state.counters["load1Before"] = run.loadBefore;
    state.counters["load1After"] = run.loadAfter;
}

BENCHMARK_CAPTURE (UiBenchConfiguration, apps0_1280x800, 0)->Iterations (1);
BENCHMARK_CAPTURE (UiBenchConfiguration, apps0_1920x1080, 1)->Iterations (1);
BENCHMARK_CAPTURE (UiBenchConfiguration, apps4_1280x800, 2)->Iterations (1);
BENCHMARK_CAPTURE (UiBenchConfiguration, apps4_1920x1080, 3)->Iterations (1);
} // namespace
} // namespace rvl
