/*
 * Plays stereo float audio to one named sink of the sound server. open() connects a context,
 * checks that the sink exists and connects a corked stream; start() uncorks it, after which the
 * caller alternates waitWritable() and write(), and close() takes down stream and context. Each
 * step that waits does so in pump(), which runs the loop on the calling thread. An interrupt stays
 * in force until resetInterrupt(), so later waits also give up unless their condition already
 * holds.
 */
#include "platform/SinkPlayback.h"

#include "platform/PulseContext.h"
#include "platform/PulseLoopWake.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>

/*  Implementation notes
    Each object runs its own pa_mainloop on the thread that drives it: every call polls the
    loop until its answer arrives or its deadline passes, so nothing waits on a callback
    thread. interrupt() sets a flag and wakes the poll through an eventfd the loop watches,
    so no other thread calls into the library. The stream is created with PA_STREAM_DONT_MOVE: when its sink goes
    away the server ends the stream instead of moving the call onto the speakers. */

namespace rvl::platform
{
namespace
{
using Clock = std::chrono::steady_clock;
// The limit for each single wait, not for a whole call: open() waits for the connection, the sink
// lookup and the stream, so it can take up to 9 seconds.
constexpr int connectTimeoutMs = 3000;

class PulseSinkPlayback final : public SinkPlayback
{
public:
    explicit PulseSinkPlayback (const juce::String& name)
        : clientName (name)
        , loop (pa_mainloop_new())
    {
        if (loop != nullptr)
            wake.attach (pa_mainloop_get_api (loop));
    }

    ~PulseSinkPlayback() override
    {
        close();
        // The watch event belongs to the loop, so it goes before the loop is freed. Left to the
        // destructor of wake, which runs after this body, it would be released through a loop that
        // no longer exists.
        wake.detach();
        if (loop != nullptr)
            pa_mainloop_free (loop);
    }

    std::vector<SoundSink> listSinks() override
    {
        std::vector<SoundSink> sinks;
        // An open connection is borrowed and left as it was, so listing does not end a stream that
        // is playing. Only a connection made for this listing is closed at the end.
        const bool hadContext = context != nullptr;
        if (! hadContext && ! connectContext())
            return sinks;
        struct Query
        {
            std::vector<SoundSink>* sinks;
            bool done = false;
        } query { &sinks };
        auto* op = pa_context_get_sink_info_list (
            context, [] (pa_context*, const pa_sink_info* info, int eol, void* user)
            {
                auto& q = *static_cast<Query*> (user);
                if (eol != 0 || info == nullptr)
                {
                    q.done = true;
                    return;
                }
                q.sinks->push_back ({ juce::String::fromUTF8 (info->name),
                                      juce::String::fromUTF8 (info->description != nullptr ? info->description : "") });
            },
            &query);
        // The wait also ends when the connection breaks, and pump() then returns true, so
        // query.done is tested once more: a list cut off halfway is returned as empty, not as
        // complete.
        if (op == nullptr || ! pump ([&]
                                     {
                                         return query.done || ! contextGood();
                                     },
                                     connectTimeoutMs)
            || ! query.done)
            sinks.clear();
        if (op != nullptr)
            pa_operation_unref (op);
        if (! hadContext)
            close();
        return sinks;
    }

    Outcome open (const juce::String& sinkName, int sampleRate, int& bufferFrames) override
    {
        close();
        bufferFrames = 0;
        if (! connectContext())
            return interruptRequested() ? Outcome::interrupted : Outcome::notConnected;

        struct Lookup
        {
            bool done = false, found = false;
        } lookup;
        auto* op = pa_context_get_sink_info_by_name (
            context, sinkName.toRawUTF8(), [] (pa_context*, const pa_sink_info* info, int eol, void* user)
            {
                auto& l = *static_cast<Lookup*> (user);
                // The callback comes once with the sink and once more with eol set to end the
                // answer. An unknown name gives only a negative eol, which leaves done true and
                // found false.
                if (eol != 0)
                    l.done = true;
                else if (info != nullptr)
                    l.found = true;
            },
            &lookup);
        const bool answered = op != nullptr && pump ([&]
                                                     {
                                                         return lookup.done || ! contextGood();
                                                     },
                                                     connectTimeoutMs);
        if (op != nullptr)
            pa_operation_unref (op);
        // Tested before the answer, because an interrupted wait also leaves answered false and
        // would otherwise be reported as notConnected.
        if (interruptRequested())
            return Outcome::interrupted;
        if (! answered || ! lookup.found)
            return Outcome::notConnected;

        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, (std::uint32_t)sampleRate, 2 };
        pa_channel_map map;
        pa_channel_map_init_stereo (&map);
        // Marked on the stream as well as on the connection: a server that does not copy a
        // client's properties onto its streams must still tell this one from the device's.
        auto* props = pa_proplist_new();
        pa_proplist_sets (props, ownConnectionProperty, "1");
        stream = pa_stream_new_with_proplist (context, "Call", &spec, &map, props);
        pa_proplist_free (props);
        if (stream == nullptr)
            return Outcome::cannotOpen;

        // 40 ms held by the server, topped up in 10 ms steps.
        const auto bytesPerMs = (std::uint32_t)sampleRate * 8u / 1000u;
        // A frame is two 4-byte floats, 8 bytes. At 48000 Hz that is 384 bytes per ms, so the
        // target is 15360 bytes (1920 frames) and the request step 3840 bytes (480 frames). The
        // fields set to -1 are left to the server.
        pa_buffer_attr attr { (std::uint32_t)-1, 40 * bytesPerMs, (std::uint32_t)-1, 10 * bytesPerMs, (std::uint32_t)-1 };
        const auto flags = (pa_stream_flags_t)(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback (stream, sinkName.toRawUTF8(), &attr, flags, nullptr, nullptr) != 0)
            return Outcome::cannotInitialise;
        // The result is not needed: a time-out leaves the stream in CREATING and a refusal leaves
        // it FAILED, and the test for READY below turns both into cannotInitialise.
        pump ([&]
              {
                  return pa_stream_get_state (stream) != PA_STREAM_CREATING || ! contextGood();
              },
              connectTimeoutMs);
        if (interruptRequested())
            return Outcome::interrupted;
        if (pa_stream_get_state (stream) != PA_STREAM_READY)
            return Outcome::cannotInitialise;

        const auto* actual = pa_stream_get_buffer_attr (stream);
        // The server may grant other sizes than those asked for, so waiting and the reported
        // buffer follow the granted ones; the requested values stand in only when none are
        // available.
        minimumRequest = actual != nullptr && actual->minreq > 0 ? actual->minreq : 10 * bytesPerMs;
        bufferFrames = (int)((actual != nullptr ? actual->tlength : 40 * bytesPerMs) / 8u);
        return Outcome::ok;
    }

    Outcome start() override
    {
        if (! streamGood())
            return Outcome::refusedStart;
        // -1 means no answer yet, 0 refused, positive accepted. A time-out leaves -1, which counts
        // as refused.
        int success = -1;
        auto* op = pa_stream_cork (
            stream, 0, [] (pa_stream*, int ok, void* user)
            {
                *static_cast<int*> (user) = ok;
            },
            &success);
        if (op == nullptr)
            return Outcome::refusedStart;
        pump ([&]
              {
                  return success >= 0 || ! streamGood();
              },
              connectTimeoutMs);
        pa_operation_unref (op);
        return success > 0 ? Outcome::ok : Outcome::refusedStart;
    }

    Outcome waitWritable (int timeoutMs, int& frames) override
    {
        frames = 0;
        std::size_t writable = 0;
        const bool ready = pump ([&]
                                 {
                                     // A broken stream ends the wait at once instead of using up
                                     // the time-out; the state is tested again below to tell this
                                     // from real room.
                                     if (! streamGood())
                                         return true;
                                     writable = pa_stream_writable_size (stream);
                                     // pa_stream_writable_size reports an error as the largest
                                     // size_t, which would pass the size comparison on its own.
                                     // Waiting for a full request step keeps the caller from
                                     // waking for a handful of frames.
                                     return writable != (std::size_t)-1 && writable >= minimumRequest;
                                 },
                                 timeoutMs);
        if (! streamGood() || writable == (std::size_t)-1)
            return Outcome::disconnected;
        if (interruptRequested())
            return Outcome::interrupted;
        // A time-out is not an error: it gives ok with 0 frames. With 3840 writable bytes the
        // caller gets 480 frames.
        frames = ready ? (int)(writable / 8u) : 0;
        return Outcome::ok;
    }

    Outcome write (const float* interleaved, int frames) override
    {
        // With no free callback given, the library copies the samples, so the caller may reuse its
        // buffer as soon as this returns.
        if (! streamGood() || pa_stream_write (stream, interleaved, (std::size_t)frames * 8u, nullptr, 0, PA_SEEK_RELATIVE) != 0)
            return Outcome::disconnected;
        return Outcome::ok;
    }

    void close() override
    {
        // The stream goes before the context it was made on. Both pointers become null, so a
        // repeated close does nothing, and the loop stays for the next open.
        if (stream != nullptr)
        {
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
            stream = nullptr;
        }
        if (context != nullptr)
        {
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
    }

    void interrupt() override
    {
        // The flag is set before the wake. The other way round, the loop could wake, find no flag
        // and poll again until its deadline.
        interruptFlag.store (true);
        wake.wake();
    }

    void resetInterrupt() override { interruptFlag.store (false); }

private:
    bool interruptRequested() const noexcept { return interruptFlag.load(); }
    bool contextGood() const noexcept { return context != nullptr && pa_context_get_state (context) == PA_CONTEXT_READY; }
    bool streamGood() const noexcept { return contextGood() && stream != nullptr && pa_stream_get_state (stream) == PA_STREAM_READY; }

    /** Runs the loop until done() holds, the time is up or an interrupt; true when done() held. */
    template <typename Done>
    bool pump (Done done, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            // Dispatch what is already there first, without blocking.
            while (pa_mainloop_iterate (loop, 0, nullptr) > 0)
            {
            }
            // Tested before the deadline and the interrupt, so an answer that has already arrived
            // counts even with a time-out of 0 or a pending interrupt.
            if (done())
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds> (deadline - Clock::now()).count();
            if (left <= 0 || interruptRequested())
                return false;
            // The prepare call takes microseconds in an int: 3000 ms becomes 3000000. A wake that
            // comes between prepare and poll is not lost, because the eventfd stays readable until
            // drained.
            if (pa_mainloop_prepare (loop, (int)left) < 0 || pa_mainloop_poll (loop) < 0 || pa_mainloop_dispatch (loop) < 0)
                return false;
            if (done())
                return true;
        }
    }

    bool connectContext()
    {
        if (loop == nullptr)
            return false;
        auto* props = pa_proplist_new();
        pa_proplist_sets (props, PA_PROP_APPLICATION_NAME, clientName.toRawUTF8());
        pa_proplist_sets (props, PA_PROP_MEDIA_ROLE, "phone");
        pa_proplist_sets (props, ownConnectionProperty, "1");
        context = pa_context_new_with_proplist (pa_mainloop_get_api (loop), clientName.toRawUTF8(), props);
        pa_proplist_free (props);
        // NOAUTOSPAWN makes a missing server a plain failure instead of having the library start
        // one.
        if (context == nullptr || pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        {
            close();
            return false;
        }
        pump ([&]
              {
                  const auto s = pa_context_get_state (context);
                  return s == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (s);
              },
              connectTimeoutMs);
        // Refusal, time-out and interrupt all end here with the context released, so a caller
        // finds either a ready context or none.
        if (! contextGood())
        {
            close();
            return false;
        }
        return true;
    }

    juce::String clientName;
    pa_mainloop* loop = nullptr;
    PulseLoopWake wake;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::size_t minimumRequest = 0;
    std::atomic<bool> interruptFlag { false };
};
} // namespace

std::unique_ptr<SinkPlayback> createPulseSinkPlayback (const juce::String& clientName)
{
    return std::make_unique<PulseSinkPlayback> (clientName);
}
} // namespace rvl::platform
