// The message thread's busy time per second while the window holds four players of a
// private sound server in its application slots: the window's own tick, meters and
// once-a-second follow-up of the chosen applications, with nothing changing. Beside it, one
// walk of /proc, which that follow-up used to make on this thread every second. The engine
// runs on a device double, so the lanes are chosen but not captured (players_captured).

#include "engine/AudioEngine.h"
#include "platform/ProcessTable.h"
#include "platform/X11Display.h"
#include "tests/support/PulseServer.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace
{
using namespace rvl;

double threadCpuMs()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

/** One display for every window bench of the run, kept until it ends. */
void ensureDisplay()
{
    static std::unique_ptr<test::PrivateDesktop> desktop;
    if (desktop == nullptr && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        desktop = std::make_unique<test::PrivateDesktop>();
        if (! desktop->start())
            std::abort();
    }
}

void BM_MessageThreadWithFourCapturedPlayers (benchmark::State& state)
{
    if (! test::PulseServer::isInstalled() || ! juce::File ("/usr/bin/pacat").existsAsFile() || ! juce::File ("/usr/bin/sox").existsAsFile())
    {
        state.SkipWithError ("pulseaudio, pacat or sox missing");
        return;
    }
    ensureDisplay();
    platform::prepareXDisplayForWindows();
    const juce::ScopedJuceInitialiser_GUI gui;

    test::PulseServer server;
    if (! server.start() || server.loadNullSink ("other_out", "Other Out") < 0)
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
                                             "synth", "120", "sine", "440", "vol", "0.5" })
            || ! sox.waitForProcessToFinish (20000))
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

    test::EngineFolder vst;
    auto devices = std::make_shared<test::FakeDeviceHost::Shared>();
    auto engine = std::make_unique<AudioEngine> (false, true, std::string {}, vst.path(), true);
    auto main = std::make_unique<MainComponent> (engine.get(), false, root.getChildFile ("settings.xml"), std::nullopt,
                                                 UserDataLocations {}, [devices]
                                                 {
                                                     return std::make_unique<test::FakeDeviceHost> (devices);
                                                 });
    main->setSize (1280, 800);
    main->addToDesktop (0);
    main->setVisible (true);
    test::pumpUntil ([&]
                     {
                         return ! main->getController()->getStatus().busy;
                     },
                     10000);
    engine->goLive();

    // The four players chosen, as the chooser would.
    auto& section = *main->getCapturedApps();
    auto* source = engine->getLaneSource (0);
    std::vector<MusicApplication> chosen;
    test::pumpUntil ([&]
                     {
                         chosen.clear();
                         for (const auto& app : source->copyAppSnapshot())
                             if (app.displayName.startsWith ("player"))
                                 chosen.push_back (app);
                         return chosen.size() == 4;
                     },
                     15000);
    for (const auto& app : chosen)
    {
        test::pumpUntil ([&]
                         {
                             return ! section.isBusy (0) && ! section.isBusy (1) && ! section.isBusy (2) && ! section.isBusy (3);
                         },
                         10000);
        section.toggleMusicApp (app);
    }
    int capturing = 0;
    test::pumpUntil ([&]
                     {
                         capturing = 0;
                         for (int k = 0; k < 4; ++k)
                             capturing += engine->isLaneCapturing (k) ? 1 : 0;
                         return capturing == 4;
                     },
                     20000);
    test::pumpFor (2000);

    const auto seconds = 10.0;
    for (auto _ : state)
    {
        const auto before = threadCpuMs();
        const auto scans = platform::processScansOnThisThread();
        test::pumpFor ((int)(seconds * 1000.0));
        state.counters["busy_ms_per_s"] = (threadCpuMs() - before) / seconds;
        state.counters["proc_walks_per_s"] = (double)(platform::processScansOnThisThread() - scans) / seconds;
    }
    state.counters["players_captured"] = capturing;
    state.counters["players_offered"] = (double)chosen.size();
    state.counters["players_chosen"] = (double)std::count_if (section.getSlots().begin(), section.getSlots().end(), [] (const MusicApplication& a)
                                                              {
                                                                  return ! a.isEmpty();
                                                              });
    {
        const auto start = threadCpuMs();
        const auto processes = platform::listProcesses();
        state.counters["one_proc_walk_ms"] = threadCpuMs() - start;
        state.counters["processes"] = (double)processes.size();
    }
    double load[3] {};
    if (::getloadavg (load, 3) > 0)
        state.counters["load_average"] = load[0];

    if (auto* controller = main->beginShutdown())
    {
        controller->stop();
        test::pumpUntil ([controller]
                         {
                             return controller->isFinished();
                         },
                         5000);
    }
    main.reset();
    engine->stopAudio();
    engine.reset();
    for (auto& p : players)
        p->terminate();
    server.stop();
    root.deleteRecursively();
}
BENCHMARK (BM_MessageThreadWithFourCapturedPlayers)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
