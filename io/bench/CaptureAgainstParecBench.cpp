// Application capture beside parec recording the same playback stream, on a private
// PulseAudio server with a null sink: the CPU seconds each spends per second of captured
// audio, and the latency of a click from the player's write to its arrival (our ring,
// polled every millisecond as the engine's callback would, and parec's output). The player
// is pacat fed through a FIFO at the real-time rate; clicks are single frames at 0.9.
// Counters: cpu_per_captured_s and parec_cpu_per_captured_s with their ratio, median click
// latencies in ms and their ratio. Without pulseaudio the benchmark is skipped.

#include "dsp/StereoFrameRing.h"
#include "io/CaptureService.h"
#include "tests/support/PulseServer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace
{
using namespace rvl;
using Clock = std::chrono::steady_clock;

// User and system time of all threads of this process, so the player's writer thread is counted
// too; the benchmark takes it off as a baseline.
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec + 1.0e-6 * (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double childCpuSeconds (int pid)
{
    // The command name stands in brackets and may itself hold spaces or brackets, so splitting
    // starts after the last closing one.
    const auto fields = juce::StringArray::fromTokens (
        juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", "");
    // A process that is gone has no stat text to read, which leaves too few fields and gives 0.
    if (fields.size() < 13)
        return 0.0;
    return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double)sysconf (_SC_CLK_TCK);
}

/** The ring the engine would read, with a reader that notes when a click arrives. */
struct TimedSink final : platform::ApplicationCaptureSink
{
    std::unique_ptr<CaptureRing> ring = makeStereoFrameRing<captureRingFrames>();
    std::atomic<bool> running { false };
    void captureStreamStarted() noexcept override { running = true; }
    // Does no more than copy into the ring; the clicks are looked for by the ringReader thread, so
    // the measured latency includes the trip through the ring.
    void captureFrames (const float* frames, int n) noexcept override { ring->pushInterleaved (frames, (std::size_t)n); }
    void captureStreamStopped() noexcept override { running = false; }
    void captureStatusChanged (int, std::int32_t) override { }
    void routeClassified (int, const juce::String&) override { }
};

/** Writes silence at the real-time rate, and a click when asked; notes each click's time. */
struct FifoPlayer
{
    // Owned from start() on and closed by finish(); -1 means there is none.
    int fd = -1;
    std::atomic<bool> stop { false }, clickWanted { false };
    // In ticks of the steady clock, the same clock both readers use, so the times can be
    // subtracted.
    std::atomic<Clock::rep> clickWritten { 0 };
    std::thread thread;

    void start (int descriptor)
    {
        fd = descriptor;
        thread = std::thread ([this]
                              {
                                  // 480 stereo frames, 10 ms at 48000 Hz, matching the 10 ms step
                                  // of the deadline below.
                                  std::vector<float> block (2 * 480, 0.0f);
                                  auto next = Clock::now();
                                  while (! stop)
                                  {
                                      // exchange takes the request and clears it in one step, so
                                      // one request gives one click.
                                      const bool click = clickWanted.exchange (false);
                                      block[0] = block[1] = click ? 0.9f : 0.0f;
                                      // Noted before the write, so time spent blocked on a full
                                      // FIFO counts as latency.
                                      if (click)
                                          clickWritten = Clock::now().time_since_epoch().count();
                                      if (::write (fd, block.data(), block.size() * sizeof (float)) < 0)
                                          break;
                                      // The deadline moves by a fixed step and not from the time
                                      // of waking, so late wake-ups do not add up and the rate
                                      // stays real-time.
                                      next += std::chrono::milliseconds (10);
                                      std::this_thread::sleep_until (next);
                                  }
                              });
    }

    void finish()
    {
        // The thread is joined before the descriptor is closed, since it writes to it. A second
        // call finds nothing to join and fd at -1, so the destructor may follow an explicit
        // finish().
        stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    ~FifoPlayer() { finish(); }
};

// Takes a copy to sort. With an even count it gives the upper of the two middle values: 1, 2, 3, 4
// gives 3.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void captureAgainstParec (benchmark::State& state)
{
    if (! test::PulseServer::isInstalled())
    {
        state.SkipWithError ("pulseaudio is not installed");
        return;
    }
    std::signal (SIGPIPE, SIG_IGN); // a player that dies must not end the benchmark
    test::PulseServer server;
    if (! server.start() || server.loadNullSink ("mixer_out", "mixer out") < 0 || server.loadNullSink ("other_out", "other out") < 0)
    {
        state.SkipWithError ("the private sound server did not start");
        return;
    }
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (server.getFolder().getFileName() + "-bench");
    folder.createDirectory();
    const auto playFifo = folder.getChildFile ("play"), recordFifo = folder.getChildFile ("record");
    ::mkfifo (playFifo.getFullPathName().toRawUTF8(), 0600);
    ::mkfifo (recordFifo.getFullPathName().toRawUTF8(), 0600);

    platform::ChildProcess player, parec;
    player.launch ({ "/usr/bin/pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20",
                     "--device=other_out", playFifo.getFullPathName() });
    FifoPlayer writer;
    // Opening a FIFO for writing blocks until it has a reader, so this waits for the player to
    // open its end.
    writer.start (::open (playFifo.getFullPathName().toRawUTF8(), O_WRONLY));

    for (auto _ : state)
    {
        // Baseline: the player's writer alone.
        const auto window = [] (double seconds)
        {
            std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        };
        auto cpu0 = processCpuSeconds();
        window (3.0);
        // Valid as a deduction because the capture window below also lasts 3 s.
        const auto baseline = processCpuSeconds() - cpu0;

        // Declared before the capture service, so it is destroyed after it and outlives its
        // callbacks.
        TimedSink sink;
        io::CaptureService capture (sink, true, nullptr, nullptr);
        capture.setRouteContext (true, "mixer out", false);
        capture.setTarget ({ 0, 0, "/usr/bin/pacat", "pacat" });
        // Waits at most 500 * 10 ms, or 5 s. If the capture is still not running, the benchmark
        // goes on, and with no frames delivered its cost reads 0.
        for (int i = 0; i < 500 && capture.getStatus() != platform::captureRunning; ++i)
            window (0.01);
        // Lets the start-up cost pass before the measured window opens.
        window (1.0);
        cpu0 = processCpuSeconds();
        auto frames0 = capture.getFramesDelivered();
        window (3.0);
        // Taken before either reader thread exists, so their polling is not charged to the
        // capture.
        const auto ours = processCpuSeconds() - cpu0 - baseline;
        const auto capturedSeconds = (double)(capture.getFramesDelivered() - frames0) / 48000.0;

        int input = -1;
        // The first tab-separated column is the stream's index; with several streams the last one
        // listed is used, and with none it stays -1.
        for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "short", "sink-inputs" })))
            if (line.isNotEmpty())
                input = line.upToFirstOccurrenceOf ("\t", false, false).getIntValue();
        parec.launch ({ "/usr/bin/pacat", "--record", "--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=10",
                        "--monitor-stream=" + juce::String (input), recordFifo.getFullPathName() });
        // Blocks in the same way until the recorder opens its end for writing.
        const int parecOut = ::open (recordFifo.getFullPathName().toRawUTF8(), O_RDONLY);
        std::atomic<bool> stopReaders { false };
        std::atomic<std::uint64_t> parecBytes { 0 };
        std::atomic<Clock::rep> parecClick { 0 }, ourClick { 0 };
        std::thread parecReader ([&]
                                 {
                                     std::vector<float> buffer (4096);
                                     while (! stopReaders)
                                     {
                                         const auto n = ::read (parecOut, buffer.data(), buffer.size() * sizeof (float));
                                         // 0 means the recorder has closed its end, which is how
                                         // this thread gets out of a blocking read at the end.
                                         if (n <= 0)
                                             break;
                                         parecBytes += (std::uint64_t)n;
                                         for (std::size_t k = 0; k < (std::size_t)n / sizeof (float); ++k)
                                             if (buffer[k] > 0.5f)
                                                 parecClick = Clock::now().time_since_epoch().count();
                                     }
                                 });
        window (1.0);
        const auto parecCpu0 = childCpuSeconds (parec.processId());
        const auto bytes0 = parecBytes.load();
        window (3.0);
        const auto parecCpu = childCpuSeconds (parec.processId()) - parecCpu0;
        // A frame is two 4-byte floats, 8 bytes, so 1,152,000 bytes make 3 s.
        const auto parecSeconds = (double)(parecBytes.load() - bytes0) / (48000.0 * 8.0);

        std::thread ringReader ([&]
                                {
                                    StereoFrame frame;
                                    while (! stopReaders)
                                    {
                                        // Empties the ring before it sleeps; the pause can add
                                        // about a millisecond to a click's latency.
                                        while (sink.ring->pop (frame))
                                            if (frame.left > 0.5f)
                                                ourClick = Clock::now().time_since_epoch().count();
                                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                    }
                                });
        std::vector<double> ourLatency, parecLatency;
        for (int click = 0; click < 7; ++click)
        {
            // Both arrival times are cleared before the click is asked for, so a click that never
            // arrives leaves 0.
            ourClick = 0;
            parecClick = 0;
            writer.clickWanted = true;
            window (0.5);
            const auto written = writer.clickWritten.load();
            // Holds only for an arrival after the write; the 0 of a lost click fails the test, so
            // lost clicks are left out and do not count as fast ones.
            if (ourClick.load() > written)
                ourLatency.push_back (std::chrono::duration<double, std::milli> (Clock::duration (ourClick.load() - written)).count());
            if (parecClick.load() > written)
                parecLatency.push_back (std::chrono::duration<double, std::milli> (Clock::duration (parecClick.load() - written)).count());
        }
        // The flag alone would not wake a reader blocked on the FIFO; ending the recorder gives it
        // end of file. Both threads must be joined before the locals they refer to go away.
        stopReaders = true;
        parec.terminate (1000);
        parecReader.join();
        ringReader.join();
        ::close (parecOut);

        const auto oursPerSecond = capturedSeconds > 0.0 ? ours / capturedSeconds : 0.0;
        const auto parecPerSecond = parecSeconds > 0.0 ? parecCpu / parecSeconds : 0.0;
        state.counters["cpu_per_captured_s"] = oursPerSecond;
        state.counters["parec_cpu_per_captured_s"] = parecPerSecond;
        // Below 1 means the capture spends less CPU than the recorder; 0 means there was no
        // recorder figure to divide by.
        state.counters["cpu_ours_over_parec"] = parecPerSecond > 0.0 ? oursPerSecond / parecPerSecond : 0.0;
        state.counters["click_ms"] = median (ourLatency);
        state.counters["parec_click_ms"] = median (parecLatency);
        state.counters["click_ours_over_parec"] = median (parecLatency) > 0.0 ? median (ourLatency) / median (parecLatency) : 0.0;
        // Out of 7 clicks, this tells how many values the median rests on; a median of 0 goes with
        // a count of 0.
        state.counters["clicks_seen"] = (double)ourLatency.size();
        state.counters["parec_clicks_seen"] = (double)parecLatency.size();
    }
    // Stops the writer and closes the FIFO before the player is ended and the folder with both
    // FIFOs is deleted.
    writer.finish();
    player.terminate (1000);
    folder.deleteRecursively();
}
} // namespace

// One iteration, as the fixed windows alone take 3 + 1 + 3 + 1 + 3 + 7 * 0.5 = 14.5 s. The results
// are in the counters, not in the iteration time.
BENCHMARK (captureAgainstParec)->Unit (benchmark::kMillisecond)->Iterations (1);

namespace
{
// One route snapshot of this machine's processes without a sound server: the route
// monitor of the music lane takes one at least every 750 ms.
void routeSnapshotOfTheProcesses (benchmark::State& state)
{
    std::size_t processes = 0;
    // Without a watched list the whole process table is read. With no windows and no streams there
    // are no candidates, so the time is that of reading and indexing the processes.
    for (auto _ : state)
        processes = rvl::io::takeRouteSnapshot (nullptr, nullptr).processes.size();
    // Reported beside the time because the work grows with the number of processes.
    state.counters["processes"] = (double)processes;
}
} // namespace

BENCHMARK (routeSnapshotOfTheProcesses)->Unit (benchmark::kMillisecond);
