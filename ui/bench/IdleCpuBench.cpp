// The program's own CPU with nothing changing: the built program started under a private X
// server with a window manager, its audio on a private JACK dummy server, measured per
// thread from /proc while its window is shown, fully covered by another client's window and
// minimised. Each phase's busiest threads go to standard error by name, with their context
// switches a second (about one per wake-up of a thread that sleeps in between).
// RVL_IDLE_SECONDS sets each measurement's length (20 s); RVL_IDLE_BASELINE names another
// build of the program, measured just before in the same run, for a ratio.

#include "platform/ChildProcess.h"
#include "tests/support/JackServer.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace
{
using namespace rvl;

struct ThreadUse
{
    long long ticks = 0; // clock ticks of CPU
    long long switches = 0; // context switches: every sleep and every wake-up
};

/** CPU and context switches per thread of a process, from /proc/PID/task/TID/stat and status. */
std::map<int, ThreadUse> threadUse (int pid)
{
    std::map<int, ThreadUse> use;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (pid) + "/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto text = entry.getFile().getChildFile ("stat").loadFileAsString();
        juce::StringArray fields;
        fields.addTokens (text.fromLastOccurrenceOf (")", false, false), " ", {});
        fields.removeEmptyStrings();
        if (fields.size() <= 12)
            continue;
        auto& thread = use[entry.getFile().getFileName().getIntValue()];
        thread.ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue(); // utime and stime (fields 14 and 15)
        for (const auto& line : juce::StringArray::fromLines (entry.getFile().getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                thread.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return use;
}

struct ThreadShare
{
    double percent = 0.0, switchesPerSecond = 0.0;
    juce::String name; // "name (tid)"
};

struct Share
{
    double total = 0.0, mainThread = 0.0, switchesPerSecond = 0.0; // percent of one core; the whole process's switches
    std::vector<ThreadShare> threads; // busiest first
};

juce::String threadName (int pid, int tid)
{
    return juce::File ("/proc/" + juce::String (pid) + "/task/" + juce::String (tid) + "/comm").loadFileAsString().trim() + " ("
           + juce::String (tid) + ")";
}

void printShare (const char* program, const char* phase, const Share& share)
{
    std::fprintf (stderr, "%s %s: %.2f %% of one core, message thread %.2f %%, %.0f context switches/s\n", program, phase,
                  share.total, share.mainThread, share.switchesPerSecond);
    for (size_t i = 0; i < share.threads.size() && i < 8 && (share.threads[i].percent > 0.0 || share.threads[i].switchesPerSecond >= 1.0); ++i)
        std::fprintf (stderr, "    %6.2f %%  %6.1f /s  %s\n", share.threads[i].percent, share.threads[i].switchesPerSecond,
                      share.threads[i].name.toRawUTF8());
}

/** A plain window of this process over the whole screen, override-redirect so the window
    manager leaves it where it is: every window below it is fully covered. */
struct ScreenCover
{
    xcb_connection_t* c = xcb_connect (nullptr, nullptr);
    ScreenCover()
    {
        auto* screen = xcb_setup_roots_iterator (xcb_get_setup (c)).data;
        const auto window = xcb_generate_id (c);
        const std::uint32_t values[] = { screen->black_pixel, 1 };
        xcb_create_window (c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window (c, window);
        std::free (xcb_get_input_focus_reply (c, xcb_get_input_focus (c), nullptr));
    }
    ~ScreenCover() { xcb_disconnect (c); }
};

Share measure (int pid, double seconds)
{
    const auto before = threadUse (pid);
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto after = threadUse (pid);
    const auto hz = (double)::sysconf (_SC_CLK_TCK);
    Share share;
    for (const auto& [tid, now] : after)
    {
        const auto found = before.find (tid);
        const auto start = found != before.end() ? found->second : ThreadUse {};
        const ThreadShare thread { 100.0 * (double)(now.ticks - start.ticks) / hz / seconds,
                                   (double)(now.switches - start.switches) / seconds, threadName (pid, tid) };
        share.total += thread.percent;
        share.switchesPerSecond += thread.switchesPerSecond;
        if (tid == pid)
            share.mainThread = thread.percent;
        share.threads.push_back (thread);
    }
    std::sort (share.threads.begin(), share.threads.end(), [] (const auto& a, const auto& b)
               {
                   return a.percent != b.percent ? a.percent > b.percent : a.switchesPerSecond > b.switchesPerSecond;
               });
    return share;
}

juce::String run (const juce::StringArray& arguments)
{
    juce::ChildProcess child;
    if (! child.start (arguments))
        return {};
    auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (5000);
    return out;
}

/** The program's top-level window, once it is mapped. */
juce::String windowOf (int pid, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto found = juce::StringArray::fromLines (run ({ "/usr/bin/xdotool", "search", "--onlyvisible", "--pid", juce::String (pid) }));
        for (const auto& line : found)
            if (line.trim().containsOnly ("0123456789") && line.trim().isNotEmpty())
                return line.trim();
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    return {};
}

struct Figures
{
    Share shown, covered, minimised;
    bool ok = false;
};

Figures measureProgram (const juce::String& program, double seconds)
{
    Figures figures;
    const auto home = juce::File::createTempFile ("rvl-idle-home");
    const auto data = home.getChildFile ("share");
    data.getChildFile ("Ravelinthorpe").createDirectory();
    // A user who chose the JACK server's "system" ports.
    data.getChildFile ("Ravelinthorpe/Ravelinthorpe-settings.xml")
        .replaceWithText ("<Ravelinthorpe audioBackend=\"asio\" microphone=\"system\" headphones=\"system\" inputChannel=\"0\" "
                          "outputChannel=\"0\" setupCollapsed=\"0\"/>");
    home.getChildFile ("run").createDirectory();
    ::chmod (home.getChildFile ("run").getFullPathName().toRawUTF8(), 0700);

    platform::ChildProcess app;
    // No sound server of the user's: the capture path finds none.
    if (! app.launch ({ "/usr/bin/env", "HOME=" + home.getFullPathName(), "XDG_DATA_HOME=" + data.getFullPathName(),
                        "XDG_CONFIG_HOME=" + home.getChildFile ("config").getFullPathName(),
                        "XDG_RUNTIME_DIR=" + home.getChildFile ("run").getFullPathName(), "PULSE_SERVER=unix:/nonexistent",
                        program }))
        return figures;
    const auto window = windowOf (app.processId(), 30000);
    if (window.isNotEmpty())
    {
        std::this_thread::sleep_for (std::chrono::seconds (8)); // start-up and the first device open settle
        figures.shown = measure (app.processId(), seconds);
        {
            const ScreenCover cover;
            std::this_thread::sleep_for (std::chrono::seconds (3));
            figures.covered = measure (app.processId(), seconds);
        }
        std::this_thread::sleep_for (std::chrono::seconds (3));
        run ({ "/usr/bin/xdotool", "windowminimize", window });
        std::this_thread::sleep_for (std::chrono::seconds (3));
        figures.minimised = measure (app.processId(), seconds);
        figures.ok = app.isRunning();
    }
    ::kill (app.processId(), SIGTERM);
    for (int i = 0; i < 100 && app.isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    app.terminate();
    home.deleteRecursively();
    return figures;
}

/** Puts DISPLAY back as it was: the window benches after this one open theirs. */
struct DisplayKept
{
    juce::String display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    ~DisplayKept()
    {
        if (display.isNotEmpty())
            ::setenv ("DISPLAY", display.toRawUTF8(), 1);
        else
            ::unsetenv ("DISPLAY");
    }
};

void BM_ProgramIdleCpuOnJack (benchmark::State& state)
{
    if (! test::PrivateDesktop::isInstalled() || ! juce::File ("/usr/bin/xdotool").existsAsFile() || ! test::JackServer::isInstalled())
    {
        state.SkipWithError ("Xvfb, openbox, xdotool or jackd missing");
        return;
    }
    const auto seconds = juce::jmax (2.0, juce::SystemStats::getEnvironmentVariable ("RVL_IDLE_SECONDS", "20").getDoubleValue());
    const auto baseline = juce::SystemStats::getEnvironmentVariable ("RVL_IDLE_BASELINE", {});
    const DisplayKept display;
    test::PrivateDesktop desktop;
    test::JackServer jack;
    if (! desktop.start() || ! jack.start())
    {
        state.SkipWithError ("private desktop or JACK server did not start");
        return;
    }
    for (auto _ : state)
    {
        Figures now, before;
        if (baseline.isNotEmpty())
            before = measureProgram (baseline, seconds);
        now = measureProgram (RVL_PROGRAM_EXECUTABLE, seconds);
        for (const auto& [name, figures] : { std::pair<const char*, const Figures&> { "before", before }, { "now", now } })
            if (figures.ok)
            {
                printShare (name, "shown", figures.shown);
                printShare (name, "covered", figures.covered);
                printShare (name, "minimised", figures.minimised);
            }
        if (! now.ok)
        {
            state.SkipWithError ("the program's window did not appear or the program ended");
            break;
        }
        state.counters["shown_cpu_pct"] = now.shown.total;
        state.counters["shown_main_pct"] = now.shown.mainThread;
        state.counters["covered_cpu_pct"] = now.covered.total;
        state.counters["covered_main_pct"] = now.covered.mainThread;
        state.counters["minimised_cpu_pct"] = now.minimised.total;
        state.counters["minimised_main_pct"] = now.minimised.mainThread;
        state.counters["shown_switches_per_s"] = now.shown.switchesPerSecond;
        state.counters["minimised_switches_per_s"] = now.minimised.switchesPerSecond;
        if (before.ok)
        {
            state.counters["before_shown_cpu_pct"] = before.shown.total;
            state.counters["before_covered_cpu_pct"] = before.covered.total;
            state.counters["before_minimised_cpu_pct"] = before.minimised.total;
            state.counters["covered_ratio"] = now.covered.total / juce::jmax (0.01, before.covered.total);
            state.counters["shown_ratio"] = now.shown.total / juce::jmax (0.01, before.shown.total);
            state.counters["minimised_ratio"] = now.minimised.total / juce::jmax (0.01, before.minimised.total);
        }
        double load[3] {};
        if (::getloadavg (load, 3) > 0)
            state.counters["load_average"] = load[0];
    }
    jack.stop();
}
BENCHMARK (BM_ProgramIdleCpuOnJack)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
