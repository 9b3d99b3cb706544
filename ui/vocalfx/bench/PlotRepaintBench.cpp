// Repaint cost of the effect pages' plots at scale 1 with live data: the cached background
// is drawn once, then every iteration feeds new live values and paints the whole plot over
// it, as the editor's 30 Hz tick does. A plot slower than 4 ms a frame fails its row.
// One row per plot: add a row to `plots` for a new page.

#include "platform/X11Display.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/tests/PrivateDesktop.h"
#include "ui/vocalfx/AirPlot.h"
#include "ui/vocalfx/DelayPlot.h"
#include "ui/vocalfx/ReverbPlot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
using namespace rvl;

constexpr double budgetMs = 4.0;

struct Gui
{
    std::unique_ptr<test::PrivateDesktop> desktop;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<VelquistLookAndFeel> look;

    Gui()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            desktop = std::make_unique<test::PrivateDesktop>();
            if (! desktop->start())
                std::abort();
        }
        platform::prepareXDisplayForWindows();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        look = std::make_unique<VelquistLookAndFeel>();
        look->applyPalette (true);
    }
};

Gui& gui()
{
    static Gui g;
    return g;
}

/** A plot with its state shown, and what one tick of live data does to it. */
struct PlotRow
{
    const char* name;
    std::function<std::unique_ptr<juce::Component>()> make;
    std::function<void (juce::Component&, int frame)> feed;
};

const PlotRow plots[] = {
    { "Air",
      []
      {
          auto plot = std::make_unique<AirPlot>();
          fx2::AirState s { 60, 80, 70, 75, 5000, 10000, 0, true };
          plot->show (s, true, 48000.0);
          return plot;
      },
      [] (juce::Component& c, int frame)
      {
          auto& plot = static_cast<AirPlot&> (c);
          for (int i = 0; i < SpectrumState::numLevels; ++i)
              plot.spectrum.levelsDb[(size_t)i] = -40.0f + 20.0f * (float)std::sin (0.21 * i + 0.4 * frame);
          plot.setLiveBoost (3.0f + (float)(frame % 7), 6.0f + (float)(frame % 11), true);
      } },
    { "Delay",
      []
      {
          auto plot = std::make_unique<DelayPlot>();
          fx2::DelayState s;
          s.stereo = 1;
          s.timeMs = 180;
          s.repeatsPercent = 70;
          s.enabled = true;
          plot->show (s, true);
          plot->setLabels ("Word", "Drag: time and repeats");
          return plot;
      },
      [] (juce::Component& c, int frame)
      {
          static_cast<DelayPlot&> (c).updateMeters (0.05 + 0.04 * (frame % 5), (double)(frame % 9));
      } },
    { "Reverb",
      []
      {
          auto plot = std::make_unique<ReverbPlot>();
          fx2::ReverbState s;
          s.type = fx2::ReverbType::room;
          s.enabled = true;
          plot->show (s, true);
          plot->setLegends ("Middle", "Bass", "Highs");
          return plot;
      },
      [] (juce::Component& c, int frame)
      {
          static_cast<ReverbPlot&> (c).updateMeters (0.05 + 0.04 * (frame % 5), (double)(frame % 9));
      } },
};

void BM_PlotRepaintWithLiveData (benchmark::State& state)
{
    auto& g = gui();
    const auto& row = plots[state.range (0)];
    state.SetLabel (row.name);
    auto plot = row.make();
    plot->setLookAndFeel (g.look.get());
    plot->setSize (600, 260);
    juce::Image frame (juce::Image::ARGB, plot->getWidth(), plot->getHeight(), true);
    {
        juce::Graphics first (frame);
        plot->paintEntireComponent (first, false); // renders the cached background
    }

    int n = 0;
    double slowestMs = 0.0, totalMs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        row.feed (*plot, n++);
        juce::Graphics painter (frame);
        plot->paintEntireComponent (painter, false);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        slowestMs = std::max (slowestMs, ms);
        totalMs += ms;
    }
    state.counters["meanMs"] = totalMs / std::max (n, 1);
    state.counters["slowestMs"] = slowestMs;
    if (totalMs / std::max (n, 1) > budgetMs)
        state.SkipWithError ("a repaint with live data takes longer than 4 ms");
    plot->setLookAndFeel (nullptr);
}
BENCHMARK (BM_PlotRepaintWithLiveData)->DenseRange (0, (int)std::size (plots) - 1)->Unit (benchmark::kMicrosecond);
} // namespace
