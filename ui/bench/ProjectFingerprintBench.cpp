// The unsaved-change fingerprint runs on every tick and every header paint: its cost on a
// project with ten chains of twelve effects each, when nothing changed and after an edit.
#include "engine/AudioEngine.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/tests/MainWindowTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
juce::PluginDescription describe (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (RVL_FIXTURE_PLUGIN_DIR).getChildFile (name + ".vst3").getFullPathName());
    if (const auto* first = found.getFirst())
        return *first;
    return {};
}

/** One main component over a stopped engine whose ten chains hold twelve effects each. */
struct Window
{
    rvl::test::MainWindowFixture fixture;
    int effects = 0;

    Window()
    {
        fixture.root.createDirectory();
        auto& main = fixture.make();
        fixture.settle();
        const auto gain = describe ("RvlGain");
        auto& host = fixture.engine->getVstHost();
        for (int chain = 0; chain < rvl::numVstChains; ++chain)
            for (int i = 0; i < 12; ++i)
                if (host.addEffect (chain, gain, {}).wasOk())
                    ++effects;
        main.getProjectSession().getSessionLabel();
    }

    static Window& get()
    {
        static Window window;
        return window;
    }
};

void fingerprintUnchanged (benchmark::State& state)
{
    auto& w = Window::get();
    for (auto _ : state)
        benchmark::DoNotOptimize (w.fixture.main->getProjectSession().hasUnsavedChanges());
    state.counters["effects"] = w.effects;
}
BENCHMARK (fingerprintUnchanged)->Unit (benchmark::kMicrosecond);

void fingerprintAfterAnEdit (benchmark::State& state)
{
    auto& w = Window::get();
    for (auto _ : state)
    {
        w.fixture.main->getProjectSession().noteProjectEdit(); // the snapshot differs: the text is built again
        benchmark::DoNotOptimize (w.fixture.main->getProjectSession().hasUnsavedChanges());
    }
    state.counters["effects"] = w.effects;
}
BENCHMARK (fingerprintAfterAnEdit)->Unit (benchmark::kMicrosecond);
} // namespace
