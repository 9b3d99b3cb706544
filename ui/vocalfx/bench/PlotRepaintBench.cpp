// One repaint of an effects-editor plot with live data, at scale 1 under Xvfb, as the
// editor's 30 Hz tick asks for it: the cached grid is drawn, the live parts are drawn anew.
// Each row of `plots` is one plot with its size and the live data it gets before each
// frame; a frame over the 4 ms budget reports an error.

#include "platform/X11Display.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/tests/PrivateDesktop.h"
#include "ui/vocalfx/AirPlot.h"
#include "ui/vocalfx/DelayPlot.h"
#include "ui/vocalfx/EqPlot.h"
#include "ui/vocalfx/ReverbPlot.h"
#include "ui/vocalfx/WarmthPage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
using namespace rvl;

// Compared with the mean of a run, not with its slowest frame.
constexpr double budgetMs = 4.0;

/** A plot ready to paint and the step that moves its live data to frame i. */
struct LivePlot
{
    std::unique_ptr<juce::Component> component;
    // Works through raw pointers into the plot and its data, so it may be called only while this
    // LivePlot still holds them.
    std::function<void (int)> feed;
    std::shared_ptr<void> keepAlive; // what the plot reads, such as a spectrum
};

struct PlotRow
{
    const char* name;
    int width, height;
    // A factory rather than a finished plot: the table is filled during static initialisation,
    // before JUCE runs, and a component is made only when its benchmark starts.
    std::function<LivePlot()> make;
};

/** Speech-like spectrum levels that move every frame. */
void moveSpectrum (SpectrumState& s, int frame)
{
    // The wave depends on i + frame, so it moves along by one level each frame. Level 0 swings
    // between -38 and -22 dB.
    for (int i = 0; i < SpectrumState::numLevels; ++i)
        s.levelsDb[(size_t)i] = -30.0f - 0.25f * (float)i + 8.0f * std::sin (0.37f * (float)(i + frame));
}

LivePlot eqPlot (bool dragging)
{
    auto spectrum = std::make_shared<SpectrumState>();
    resetSpectrumState (*spectrum);
    auto plot = std::make_unique<EqPlot>();
    plot->setAdvanced (true);
    plot->setSpectrum (spectrum.get());
    // The raw pointers are taken before the owners move into the result. Moving a smart pointer
    // leaves its object in place, so they stay valid.
    auto* p = plot.get();
    auto* s = spectrum.get();
    return { std::move (plot), [p, s, dragging] (int frame)
             {
                 moveSpectrum (*s, frame);
                 if (dragging) // a handle follows the mouse: the curve is rebuilt too
                 {
                     auto state = p->getDisplayState();
                     // Band 3 swings within 6 dB either way and between 1000 and 3000 Hz, so the
                     // state differs from frame to frame and the curve cannot be reused.
                     state.bands[3].gainDb = 6.0 * std::sin (0.1 * frame);
                     state.bands[3].frequencyHz = 2000.0 + 1000.0 * std::cos (0.05 * frame);
                     p->setDisplayState (state);
                 }
             },
             spectrum };
}

const PlotRow plots[] = {
    { "EqPlot/spectrum", 610, 238, []
      {
          return eqPlot (false);
      } },
    { "EqPlot/spectrumWhileDragging", 610, 238, []
      {
          return eqPlot (true);
      } },
    { "WarmthPlot/inputLevel", 610, 200, []
      {
          auto plot = std::make_unique<WarmthPlot>();
          auto* p = plot.get();
          return LivePlot { std::move (plot), [p] (int frame)
                            {
                                // The level fed runs from 0.05 to 0.55: above 0, where the plot
                                // draws its dots, and inside the 0.6 ends of its axes.
                                p->setInputLevel (0.3f + 0.25f * std::sin (0.2f * (float)frame));
                            },
                            nullptr };
      } },
    { "AirPlot/spectrumAndBoost", 600, 260, []
      {
          auto plot = std::make_unique<AirPlot>();
          fx2::AirState s { 60, 80, 70, 75, 5000, 10000, 0, true };
          plot->show (s, true, 48000.0);
          auto* p = plot.get();
          return LivePlot { std::move (plot), [p] (int frame)
                            {
                                for (int i = 0; i < SpectrumState::numLevels; ++i)
                                    p->spectrum.levelsDb[(size_t)i] = -40.0f + 20.0f * (float)std::sin (0.21 * i + 0.4 * frame);
                                // The remainders by 7 and 11 step the two boosts through 3 to 9
                                // and 6 to 16; the pair repeats only after 77 frames.
                                p->setLiveBoost (3.0f + (float)(frame % 7), 6.0f + (float)(frame % 11), true);
                            },
                            nullptr };
      } },
    { "DelayPlot/meters", 600, 260, []
      {
          auto plot = std::make_unique<DelayPlot>();
          fx2::DelayState s;
          s.stereo = 1;
          s.timeMs = 180;
          s.repeatsPercent = 70;
          s.enabled = true;
          plot->show (s, true);
          plot->setLabels ("Word", "Drag: time and repeats");
          auto* p = plot.get();
          return LivePlot { std::move (plot), [p] (int frame)
                            {
                                // Gives levels of 0.05 to 0.21 beside values of 0 to 8, a pair
                                // that repeats after 45 frames.
                                p->updateMeters (0.05 + 0.04 * (frame % 5), (double)(frame % 9));
                            },
                            nullptr };
      } },
    { "ReverbPlot/meters", 600, 260, []
      {
          auto plot = std::make_unique<ReverbPlot>();
          fx2::ReverbState s;
          s.type = fx2::ReverbType::room;
          s.enabled = true;
          plot->show (s, true);
          plot->setLegends ("Middle", "Bass", "Highs");
          auto* p = plot.get();
          return LivePlot { std::move (plot), [p] (int frame)
                            {
                                p->updateMeters (0.05 + 0.04 * (frame % 5), (double)(frame % 9));
                            },
                            nullptr };
      } },
};

struct Gui
{
    // Members are destroyed from the last to the first: the look-and-feel, then JUCE, then the
    // display both ran on. Keep this order.
    std::unique_ptr<test::PrivateDesktop> desktop;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<VelquistLookAndFeel> look;

    Gui()
    {
        // Uses the display that is already set, and starts a private one only without it. No plot
        // can be measured if that fails, so the program aborts.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            desktop = std::make_unique<test::PrivateDesktop>();
            if (! desktop->start())
                std::abort();
        }
        // This step and a display have to come before the JUCE initialiser, and the look-and-feel
        // is made after it.
        platform::prepareXDisplayForWindows();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        look = std::make_unique<VelquistLookAndFeel>();
    }

    static Gui& get()
    {
        // Made at the first benchmark run rather than at program start, so registering or listing
        // the benchmarks opens no display.
        static Gui g;
        return g;
    }
};

void repaintWithLiveData (benchmark::State& state, const PlotRow& row)
{
    auto& gui = Gui::get();
    // The library may call this function several times to settle the iteration count; each call
    // starts with a new plot and a new cached background.
    auto plot = row.make();
    auto& c = *plot.component;
    c.setLookAndFeel (gui.look.get());
    c.setSize (row.width, row.height);
    juce::Image frame (juce::Image::ARGB, row.width, row.height, true);
    const auto paint = [&]
    {
        juce::Graphics g (frame);
        // Paints straight into the image, without a window. The image has no transform, so the
        // plot sees scale 1 each time and keeps its cached background.
        c.paintEntireComponent (g, true);
    };
    paint(); // the grid image is made once, outside the timing

    int i = 0;
    double totalMs = 0.0, worstMs = 0.0;
    for (auto _ : state)
    {
        // The time covers feeding and painting together, because feeding may rebuild a curve, as
        // in the dragging row.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        plot.feed (++i);
        paint();
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        totalMs += ms;
        worstMs = std::max (worstMs, ms);
    }
    // Detached before the summary; the plot must not keep a look-and-feel that could go before it.
    c.setLookAndFeel (nullptr);
    // The lower bound of 1 avoids dividing by zero when no iteration ran.
    const double meanMs = totalMs / std::max<double> (1.0, (double)state.iterations());
    state.counters["meanMs"] = meanMs;
    state.counters["worstMs"] = worstMs;
    // One slow frame does not fail the run: a mean of 3 ms passes even with a worst of 20 ms,
    // which shows only in its counter.
    if (meanMs > budgetMs)
        state.SkipWithError ("a repaint with live data is over the 4 ms budget");
}

int registerPlots()
{
    // The lambda runs long after this function returned. Capturing row by reference works because
    // it names an element of the static table, not a local copy.
    for (const auto& row : plots)
        benchmark::RegisterBenchmark ((std::string ("PlotRepaint/") + row.name).c_str(), [&row] (benchmark::State& s)
                                      {
                                          repaintWithLiveData (s, row);
                                      })
            ->Unit (benchmark::kMillisecond);
    return 0;
}
// Registers the plots before main() starts. It must stay below the table, since objects in one
// source file are initialised in the order they are defined.
const int registered = registerPlots();
} // namespace
