// The message thread's busy time per second with four players of a private sound server
// captured by a running engine: the program's window (shown, on a private X server), its
// audio on the shared backend of that server, four players each captured by a lane of its
// own, with nothing changing. The loop runs as the program's own does, waiting in the
// framework's dispatch step until there is something to do. Beside it, one walk of /proc,
// which the once-a-second follow-up of the chosen applications used to make on this thread,
// and the same window with the four players still playing but released, as the anchor.
// RVL_PLAYERS_SECONDS sets the measurement's length (10 s).

#include "engine/AudioEngine.h"
#include "platform/ProcessTable.h"
#include "platform/X11Display.h"
#include "storage/UserDataLocations.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/PulseServer.h"
#include "tests/support/ThreadCpuClock.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindow.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The framework's dispatch step, which its own dispatch loop repeats (see
// platform/MessagePump.cpp): with false it waits for the next message or display event.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using namespace rvl;

/** One display for every window bench of the run, kept until it ends. */
bool ensureDisplay()
{
    static std::unique_ptr<test::PrivateDesktop> desktop;
    if (desktop == nullptr && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        if (! test::PrivateDesktop::isInstalled())
            return false;
        desktop = std::make_unique<test::PrivateDesktop>();
        if (! desktop->start())
            return false;
    }
    return true;
}

/** Runs the message loop as the program does for about ms milliseconds; the wall time it took. */
double runLoopFor (double ms)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - start < ms)
        juce::dispatchNextMessageOnSystemQueue (false);
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void BM_MessageThreadWithFourCapturedPlayers (benchmark::State& state)
{
    if (! test::PulseServer::isInstalled() || ! juce::File ("/usr/bin/pacat").existsAsFile() || ! juce::File ("/usr/bin/sox").existsAsFile())
    {
        state.SkipWithError ("pulseaudio, pacat or sox missing");
        return;
    }
    if (! ensureDisplay())
    {
        state.SkipWithError ("no private X server (Xvfb, openbox, xprop)");
        return;
    }
    platform::prepareXDisplayForWindows();
    const juce::ScopedJuceInitialiser_GUI gui;

    test::PulseServer server;
    if (! server.start() || server.loadNullSink ("mixer_out", "Mixer Out") < 0 || server.loadNullSink ("other_out", "Other Out") < 0
        || server.loadNullSource ("mic", "Microphone") < 0)
    {
        state.SkipWithError ("the private sound server did not start");
        return;
    }
    const auto root = juce::File::createTempFile ("rvl-bench-players");
    root.createDirectory();
    const auto tone = root.getChildFile ("tone.wav");
    {
        juce::ChildProcess sox;
        if (! sox.start (juce::StringArray { "/usr/bin/sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.getFullPathName(),
                                             "synth", "600", "sine", "440", "vol", "0.5" })
            || ! sox.waitForProcessToFinish (60000))
        {
            state.SkipWithError ("sox did not write the tone");
            return;
        }
    }
    // Four applications of their own: copies of the player under four names.
    std::vector<std::unique_ptr<platform::ChildProcess>> players;
    for (int k = 0; k < 4; ++k)
    {
        const auto copy = root.getChildFile ("player" + juce::String (k + 1));
        juce::File ("/usr/bin/pacat").copyFileTo (copy);
        copy.setExecutePermission (true);
        players.push_back (std::make_unique<platform::ChildProcess>());
        players.back()->launch ({ copy.getFullPathName(), "--playback", "--latency-msec=20", "--device=other_out",
                                  "--file-format=wav", tone.getFullPathName() });
    }

    // The user's devices: the shared backend, the mixer on its own sink.
    const auto home = root.getChildFile ("home");
    const auto data = home.getChildFile ("share").getChildFile ("Ravelinthorpe");
    data.createDirectory();
    data.getChildFile ("Ravelinthorpe-settings.xml")
        .replaceWithText ("<Ravelinthorpe audioBackend=\"shared\" microphone=\"mic\" headphones=\"mixer_out\" inputChannel=\"0\" "
                          "outputChannel=\"0\" setupCollapsed=\"0\"/>");
    test::EngineFolder vst;
    auto engine = std::make_unique<AudioEngine> (false, false, std::string {}, vst.path(), true);
    auto window = std::make_unique<MainWindow> (*engine, makeUserDataLocations (home, home.getChildFile ("share"), home));
    auto& main = window->getMainComponent();
    const bool opened = test::pumpUntil ([&]
                                         {
                                             return main.getStatusCopy().runtime.deviceOpen && ! main.getStatusCopy().busy;
                                         },
                                         30000);

    // The four players chosen, as the chooser would.
    auto& section = *main.getCapturedApps();
    auto* source = engine->getLaneSource (0);
    std::vector<MusicApplication> chosen;
    test::pumpUntil ([&]
                     {
                         chosen.clear();
                         for (const auto& app : source->copyAppSnapshot())
                             if (app.displayName.startsWith ("player"))
                                 chosen.push_back (app);
                         return opened && chosen.size() == 4;
                     },
                     20000);
    // Each of the four toggled as the chooser would, once the section is idle.
    const auto toggleEachPlayer = [&]
    {
        for (const auto& app : chosen)
        {
            test::pumpUntil ([&]
                             {
                                 return ! section.isBusy (0) && ! section.isBusy (1) && ! section.isBusy (2) && ! section.isBusy (3)
                                        && ! main.getStatusCopy().busy;
                             },
                             10000);
            section.toggleMusicApp (app);
        }
    };
    toggleEachPlayer();
    int capturing = 0;
    test::pumpUntil ([&]
                     {
                         capturing = 0;
                         for (int k = 0; k < 4; ++k)
                             capturing += engine->isLaneCapturing (k) ? 1 : 0;
                         return capturing == 4;
                     },
                     30000);
    // The user is in another application: the pointer rests outside the window, so no tip
    // shows. Then settled: the routes classified, the cards worded.
    const auto outside = window->getScreenBounds().getBottomLeft() + juce::Point<int> (-1, 1);
    juce::Desktop::setMousePosition (juce::Desktop::getInstance().getDisplays().getTotalBounds (true).getConstrainedPoint (outside));
    runLoopFor (3000.0);

    const auto seconds = juce::jmax (1.0, juce::SystemStats::getEnvironmentVariable ("RVL_PLAYERS_SECONDS", "10").getDoubleValue());
    for (auto _ : state)
    {
        // For a profiler that attaches to this thread for the measurement alone.
        std::fprintf (stderr, "measuring the message thread (%d) for %.0f s\n", (int)::getpid(), seconds);
        const auto before = test::threadCpuMilliseconds();
        const auto scans = platform::processScansOnThisThread();
        const auto wallMs = runLoopFor (seconds * 1000.0);
        state.counters["busy_ms_per_s"] = (test::threadCpuMilliseconds() - before) / (wallMs / 1000.0);
        state.counters["proc_walks_per_s"] = (double)(platform::processScansOnThisThread() - scans) / (wallMs / 1000.0);
    }
    int captured = 0;
    for (int k = 0; k < 4; ++k)
        captured += engine->isLaneCapturing (k) ? 1 : 0;
    state.counters["players_captured"] = captured;
    state.counters["players_offered"] = (double)chosen.size();
    state.counters["players_chosen"] = (double)section.getChosenCount();
    state.counters["window_shown"] = main.isShowing() ? 1 : 0;
    state.counters["tip_shown"] = juce::ComponentPeer::getNumPeers() > 1 ? 1 : 0;
    state.counters["pointer_over_window"] = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() != nullptr ? 1 : 0;
    {
        const auto start = test::threadCpuMilliseconds();
        const auto processes = platform::listProcesses();
        state.counters["one_proc_walk_ms"] = test::threadCpuMilliseconds() - start;
        state.counters["processes"] = (double)processes.size();
    }
    double load[3] {};
    if (::getloadavg (load, 3) > 0)
        state.counters["load_average"] = load[0];
    if (captured != 4 || ! main.isShowing())
        state.SkipWithError ("the four players were not captured in a shown window");

    // The anchor beside it: the same window and engine with the same four players still
    // playing, no longer captured. What capturing them costs this thread is the difference.
    toggleEachPlayer();
    const bool released = test::pumpUntil ([&]
                                           {
                                               for (int k = 0; k < 4; ++k)
                                                   if (engine->isLaneCapturing (k))
                                                       return false;
                                               return section.getChosenCount() == 0;
                                           },
                                           30000);
    runLoopFor (3000.0);
    {
        const auto before = test::threadCpuMilliseconds();
        const auto wallMs = runLoopFor (seconds * 1000.0);
        const auto uncaptured = (test::threadCpuMilliseconds() - before) / (wallMs / 1000.0);
        state.counters["uncaptured_busy_ms_per_s"] = uncaptured;
        state.counters["capture_adds_ms_per_s"] = state.counters["busy_ms_per_s"].value - uncaptured;
    }
    if (! released)
        state.SkipWithError ("the four players were not released for the anchor");

    if (auto* controller = window->beginShutdown())
    {
        controller->markClosing();
        controller->stop();
        test::pumpUntil ([controller]
                         {
                             return controller->isFinished();
                         },
                         5000);
    }
    window.reset();
    engine.reset();
    for (auto& p : players)
        p->terminate();
    server.stop();
    root.deleteRecursively();
}
BENCHMARK (BM_MessageThreadWithFourCapturedPlayers)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

/** The floor beside it: the framework's own window, empty, shown on the same kind of
    display, the pointer outside it. What the framework's clocks cost with nothing of ours. */
void BM_MessageThreadWithABareWindow (benchmark::State& state)
{
    if (! ensureDisplay())
    {
        state.SkipWithError ("no private X server (Xvfb, openbox, xprop)");
        return;
    }
    platform::prepareXDisplayForWindows();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto window = std::make_unique<juce::DocumentWindow> ("bare", juce::Colours::grey, juce::DocumentWindow::allButtons);
    window->setUsingNativeTitleBar (true);
    window->setSize (1300, 840);
    window->setVisible (true);
    const auto outside = window->getScreenBounds().getBottomLeft() + juce::Point<int> (-1, 1);
    juce::Desktop::setMousePosition (juce::Desktop::getInstance().getDisplays().getTotalBounds (true).getConstrainedPoint (outside));
    runLoopFor (2000.0);
    const auto seconds = juce::jmax (1.0, juce::SystemStats::getEnvironmentVariable ("RVL_PLAYERS_SECONDS", "10").getDoubleValue());
    for (auto _ : state)
    {
        std::fprintf (stderr, "measuring the bare window's message thread (%d) for %.0f s\n", (int)::getpid(), seconds);
        const auto before = test::threadCpuMilliseconds();
        const auto wallMs = runLoopFor (seconds * 1000.0);
        state.counters["busy_ms_per_s"] = (test::threadCpuMilliseconds() - before) / (wallMs / 1000.0);
    }
    state.counters["window_shown"] = window->isShowing() ? 1 : 0;
    double load[3] {};
    if (::getloadavg (load, 3) > 0)
        state.counters["load_average"] = load[0];
    window.reset();
}
BENCHMARK (BM_MessageThreadWithABareWindow)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
