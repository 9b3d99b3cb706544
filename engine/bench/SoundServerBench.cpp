/*
 * Brings the engine live on a private sound server, puts a second stream beside it on the same
 * sink, and compares how often each runs dry. The engine starts first, because its performance
 * report supplies the sample rate for the plain client. That client works on a thread of its own
 * and passes its state, latency and underflow count to the bench thread through atomics. The bench
 * thread meanwhile runs the message loop until the time is up, then reads both counts before it
 * takes anything down.
 */
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "engine/bench/EngineBenchSupport.h"
#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/PulseServer.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

/*  The engine on the sound-server backend at its default latency (the device's default
    buffer at the sink's rate), playing to a null sink of a private PulseAudio server and
    recording from a null source there, and in the same minutes a plain libpulse client of
    the bench's own writing silence to the same sink at the same latency (two of the
    engine's blocks, a request of one block), on a real-time thread as the engine's is.
    Counters: the underruns of each (the engine's "xrunCount", the plain client's underflow
    notifications), their ratio, the latency the engine started and settled at, the load.

    RVL_PULSE_BENCH_SECONDS sets the run's length (300 by default). */

namespace
{
using namespace rvl;

constexpr int blockFrames = 480;

// atoi gives 0 for text that does not begin with a number, so such a setting falls back to 300, as
// do an unset, zero or negative one.
int pulseBenchSeconds()
{
    const char* text = std::getenv ("RVL_PULSE_BENCH_SECONDS");
    const int seconds = text != nullptr ? std::atoi (text) : 0;
    return seconds > 0 ? seconds : 300;
}

/** Plays silence to one sink in whole blocks on a thread of its own, and counts what the
    server reports as underflows of its stream. */
class PlainClient
{
public:
    // Destroying a std::thread that is still joinable ends the process, so the bench's early
    // return after a failed start() depends on this call.
    ~PlainClient() { stop(); }

    // Returns true only once the stream is ready. The sink and rate are written before the thread
    // exists, so run() reads them without a lock. After a false return the thread may still be
    // running until stop() joins it. An object serves one start, since quit and state are not
    // reset.
    bool start (const juce::String& sinkName, int rate)
    {
        sink = sinkName.toStdString();
        sampleRate = rate;
        thread = std::thread ([this]
                              {
                                  platform::nameCurrentThread ("plain-client");
                                  run();
                              });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (state.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return state.load() == 1;
    }

    void stop()
    {
        quit.store (true);
        if (thread.joinable())
            thread.join();
    }

    int underflows() const noexcept { return underflowCount.load(); }
    int latency() const noexcept { return latencyFrames.load(); }

private:
    void run()
    {
        platform::requestRealtimeForCurrentThread();
        auto* loop = pa_mainloop_new();
        auto* context = pa_context_new_with_proplist (pa_mainloop_get_api (loop), "Plain client", nullptr);
        pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        // The second test ends the wait when the connection fails; waiting for READY alone would
        // then go on for ever.
        while (pa_context_get_state (context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
            pa_mainloop_iterate (loop, 1, nullptr);
        pa_stream* stream = nullptr;
        if (pa_context_get_state (context) == PA_CONTEXT_READY)
        {
            const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, (std::uint32_t)sampleRate, 2 };
            pa_channel_map map;
            pa_channel_map_init_stereo (&map);
            stream = pa_stream_new (context, "Silence", &spec, &map);
            const auto blockBytes = (std::uint32_t)blockFrames * 8u;
            // In field order: maximum left to the server, target 7680 bytes (960 frames of 8
            // bytes), playback from one block on, refill requests of one block, and the fragment
            // size, which matters only for recording, left open.
            pa_buffer_attr attributes { (std::uint32_t)-1, 2 * blockBytes, blockBytes, blockBytes, (std::uint32_t)-1 };
            pa_stream_set_underflow_callback (
                stream, [] (pa_stream*, void* user)
                {
                    static_cast<PlainClient*> (user)->underflowCount.fetch_add (1);
                },
                this);
            // With this flag the target takes in the sink's own latency, so the server may grant a
            // different buffer from the one asked for; the granted size is read back below.
            pa_stream_connect_playback (stream, sink.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
            while (pa_stream_get_state (stream) == PA_STREAM_CREATING)
                pa_mainloop_iterate (loop, 1, nullptr);
        }
        const bool ready = stream != nullptr && pa_stream_get_state (stream) == PA_STREAM_READY;
        if (ready)
            if (const auto* a = pa_stream_get_buffer_attr (stream))
                latencyFrames.store ((int)(a->tlength / 8u));
        // Set after the latency, so that a successful start() means latency() is filled in, and
        // set on failure too, so that start() need not sit out its 10 seconds.
        state.store (ready ? 1 : 2);
        const std::vector<float> silence ((size_t)blockFrames * 2, 0.0f);
        while (ready && ! quit.load() && pa_stream_get_state (stream) == PA_STREAM_READY)
        {
            // A bounded wait, so that stop() is seen without waking the loop from outside.
            if (pa_mainloop_prepare (loop, 50000) < 0 || pa_mainloop_poll (loop) < 0 || pa_mainloop_dispatch (loop) < 0)
                break;
            // Writes whole blocks only: of 5000 writable bytes, 3840 are filled and 1160 wait for
            // a later pass. (size_t)-1 is libpulse's error value and would otherwise pass for a
            // huge space. With no free callback, pa_stream_write copies the data, so one silent
            // buffer serves every write.
            for (auto writable = pa_stream_writable_size (stream); writable != (size_t)-1 && writable >= silence.size() * 4;
                 writable -= silence.size() * 4)
                pa_stream_write (stream, silence.data(), silence.size() * 4, nullptr, 0, PA_SEEK_RELATIVE);
        }
        if (stream != nullptr)
        {
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
        }
        pa_context_disconnect (context);
        pa_context_unref (context);
        pa_mainloop_free (loop);
    }

    std::string sink;
    int sampleRate = 44100;
    std::thread thread;
    std::atomic<bool> quit { false };
    // state is 0 while run() is connecting, 1 once the stream is ready and 2 if it failed.
    std::atomic<int> state { 0 }, underflowCount { 0 }, latencyFrames { 0 };
};

void soundServerAgainstPlainClient (benchmark::State& state)
{
    const int seconds = pulseBenchSeconds();
    if (! test::PulseServer::isInstalled())
    {
        state.SkipWithError ("pulseaudio is not installed");
        return;
    }

    for (auto _ : state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        test::PulseServer server;
        if (! server.start() || server.loadNullSink ("bench_phones", "Headphones") < 0
            || server.loadNullSource ("bench_mic", "Microphone") < 0)
        {
            state.SkipWithError ("the private sound server did not start");
            return;
        }

        test::EngineFolder folder;
        auto engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        auto controller = createAudioConfigurationController (*engine);
        bench::configureFullVoiceChain (*engine);
        AudioConfigurationRequest request;
        request.backend = 0;
        request.inputDeviceName = "bench_mic";
        request.outputDeviceName = "bench_phones";
        if (! bench::connectAndGoLive (*controller, *engine, request))
        {
            state.SkipWithError (("the engine did not go live on the sound server: " + controller->getStatus().text).c_str());
            return;
        }
        const auto report = [&]
        {
            return engine->getPerformanceReport (true);
        };
        const auto startReport = report();
        const int rate = (int)(double)startReport["sampleRate"];

        PlainClient plain;
        if (! plain.start ("bench_phones", rate > 0 ? rate : 44100))
        {
            state.SkipWithError ("the plain client did not start");
            return;
        }

        const auto begin = std::chrono::steady_clock::now();
        double loadSum = bench::loadAverage();
        int loadSamples = 1;
        for (int s = 1; s <= seconds; ++s)
        {
            while (std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count() < (double)s)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            // One sample at the start and one at every tenth second make 31 for a 300-second run.
            if (s % 10 == 0)
            {
                loadSum += bench::loadAverage();
                ++loadSamples;
            }
        }
        const auto endReport = report();
        // Read before stop(), so that nothing from taking the stream down is counted.
        const int plainUnderflows = plain.underflows();
        plain.stop();

        const int engineUnderruns = (int)endReport["xrunCount"];
        state.counters["seconds"] = seconds;
        state.counters["rate"] = rate;
        state.counters["engine_underruns"] = engineUnderruns;
        state.counters["plain_underruns"] = plainUnderflows;
        // With no plain underflow the divisor becomes 1: 7 engine underruns against 0 give a ratio
        // of 7.
        state.counters["ratio"] = (double)engineUnderruns / (double)std::max (1, plainUnderflows);
        state.counters["engine_latency_start"] = (int)startReport["reportedOutputSamples"];
        state.counters["engine_latency_settled"] = (int)endReport["reportedOutputSamples"];
        state.counters["plain_latency"] = plain.latency();
        state.counters["callbacks"] = (double)(juce::int64)endReport["callbackCount"];
        state.counters["load_avg"] = loadSum / loadSamples;

        // The controller was made from a reference to the engine, so it goes first, and both go
        // while the server object still exists.
        controller.reset();
        engine.reset();
    }
}
} // namespace

// The body already lasts a set number of seconds, so the count is fixed at one; otherwise the
// library could repeat the whole run.
BENCHMARK (soundServerAgainstPlainClient)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
