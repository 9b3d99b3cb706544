/*
 * Records a single sink input through a libpulse record stream. open() creates the stream, ties it
 * to the sink input and runs the context's loop until the server reports it ready. From then on
 * data arrives whenever the owning thread iterates the context: the library calls readCallback,
 * which passes each block through deliver() to the receiver, while overflowCallback reports gaps.
 * Native is the user pointer of both callbacks and leads back to the stream object.
 */
#include "platform/PulseCapture.h"

#include <pulse/pulseaudio.h>

#include <cerrno>

namespace rvl::platform
{
struct PulseMonitorStream::Native
{
    pa_stream* stream = nullptr;
    PulseMonitorStream* owner = nullptr;
};

namespace
{
// Two channels of 4-byte floats: 8 bytes a frame.
constexpr int bytesPerFrame = 2 * (int)sizeof (float);

void readCallback (pa_stream* stream, std::size_t, void* user)
{
    auto& self = *static_cast<PulseMonitorStream::Native*> (user);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size (stream) > 0)
    {
        // Zero bytes mean an empty buffer, where nothing may be dropped. Null data with a length
        // is a hole in the recording: it goes on as silence and has to be dropped like a real
        // block.
        if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // The block belongs to the library and is valid until the drop, so the receiver has to be
        // done with it when deliver() returns.
        self.owner->deliver (data, (int)(bytes / bytesPerFrame));
        pa_stream_drop (stream);
    }
}

void overflowCallback (pa_stream*, void* user)
{
    auto& self = *static_cast<PulseMonitorStream::Native*> (user);
    self.owner->deliverDiscontinuity();
}
} // namespace

PulseMonitorStream::PulseMonitorStream (PulseContext& c, std::uint32_t input, PulseFrameReceiver& r)
    : context (c)
    , sinkInput (input)
    , receiver (r)
    , native (std::make_unique<Native>())
{
    native->owner = this;
}

PulseMonitorStream::~PulseMonitorStream() { close(); }

void PulseMonitorStream::deliver (const void* data, int numFrames) noexcept
{
    // Holes count too, so the figure follows the stream's time and not just its audible data.
    framesReceived += (std::uint64_t)numFrames;
    receiver.pulseFrames (sinkInput, static_cast<const float*> (data), numFrames);
}

void PulseMonitorStream::deliverDiscontinuity() noexcept { receiver.pulseDiscontinuity (sinkInput); }

void PulseMonitorStream::close()
{
    if (native->stream == nullptr)
        return;
    // The callbacks go first: they hold a pointer to native, and the library may keep the stream
    // for a while after our reference is released.
    pa_stream_set_read_callback (native->stream, nullptr, nullptr);
    pa_stream_set_overflow_callback (native->stream, nullptr, nullptr);
    // A stream that was never connected, has failed or has ended cannot be disconnected; it just
    // loses its reference.
    if (PA_STREAM_IS_GOOD (pa_stream_get_state (native->stream)))
        pa_stream_disconnect (native->stream);
    pa_stream_unref (native->stream);
    native->stream = nullptr;
}

bool PulseMonitorStream::isEnded() const
{
    return native->stream == nullptr || ! PA_STREAM_IS_GOOD (pa_stream_get_state (native->stream));
}

int PulseMonitorStream::open (const juce::String& monitorSource, int fragmentFrames, int timeoutMs, const std::atomic<bool>* cancel)
{
    // A repeated open() starts over with a new stream and a count of zero.
    close();
    framesReceived = 0;
    auto* pulse = static_cast<pa_context*> (context.getNativeContext());
    if (pulse == nullptr)
        return context.getLastError() != 0 ? context.getLastError() : PA_ERR_BADSTATE;

    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, 48000, 2 };
    pa_channel_map map;
    pa_channel_map_init_stereo (&map);
    native->stream = pa_stream_new (pulse, "Application capture", &spec, &map);
    if (native->stream == nullptr)
        return pa_context_errno (pulse);
    // Has to precede the connect call, which is when the library sends the choice of sink input to
    // the server.
    if (pa_stream_set_monitor_stream (native->stream, sinkInput) < 0)
    {
        // The error code is read before close(), whose own library calls could replace it.
        const auto code = pa_context_errno (pulse);
        close();
        return code;
    }
    pa_stream_set_read_callback (native->stream, readCallback, native.get());
    pa_stream_set_overflow_callback (native->stream, overflowCallback, native.get());

    pa_buffer_attr attributes;
    attributes.maxlength = (std::uint32_t)-1;
    attributes.tlength = (std::uint32_t)-1;
    attributes.prebuf = (std::uint32_t)-1;
    attributes.minreq = (std::uint32_t)-1;
    // The values of -1 leave the choice to the server; fragsize sets how much arrives at a time.
    // 480 frames ask for 480 * 8 = 3840 bytes, and anything under 64 frames is raised to 64, or
    // 512 bytes.
    attributes.fragsize = (std::uint32_t) (juce::jmax (64, fragmentFrames) * bytesPerFrame);
    const auto flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // Named explicitly: without a device the server takes the default source, which
    // carries nothing of an input that plays on another sink.
    if (pa_stream_connect_record (native->stream, monitorSource.toRawUTF8(), &attributes, flags) < 0)
    {
        const auto code = pa_context_errno (pulse);
        close();
        return code;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        const auto state = pa_stream_get_state (native->stream);
        if (state == PA_STREAM_READY)
            return 0;
        if (! PA_STREAM_IS_GOOD (state) || ! context.isReady())
        {
            // When the connection was lost, iterate() has already released the context, so the
            // code comes from PulseContext, which saved it. A code of 0 is replaced below, since 0
            // means success to the caller.
            auto code = context.isReady() ? pa_context_errno (pulse) : context.getLastError();
            close();
            return code != 0 ? code : PA_ERR_NOENTITY;
        }
        if (cancel != nullptr && cancel->load())
        {
            close();
            return ECANCELED;
        }
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
        {
            close();
            return PA_ERR_TIMEOUT;
        }
        // Slices of at most 20 ms let the loop look at cancel and the deadline even when the
        // server stays silent.
        context.iterate ((int)juce::jmin (20.0, left));
    }
}
} // namespace rvl::platform
