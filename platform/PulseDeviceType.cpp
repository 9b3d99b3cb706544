#include "platform/PulseDeviceType.h"

#include "platform/AudioDeviceTypes.h"
#include "platform/DuplexBlocks.h"
#include "platform/PulseContext.h"
#include "platform/ThreadName.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

/*  Implementation notes
    A device owns one connection (a PulseContext, not marked as one of the program's own
    connections: its streams are the program's audio device) with a record stream on the
    source and a playback stream on the sink. open() connects both, corked, on the calling
    thread; start() calls audioDeviceAboutToStart there and then hands the connection to a
    thread of the device's own that runs its loop; stop() ends that thread and joins it, so
    after stop() no callback runs, and the loop belongs to the caller again.

    The playback stream's requests are the clock: each request is answered in whole blocks
    of the open buffer size, each block one callback fed from the recorded frames
    (DuplexBlocks). Without a playback stream the record stream's arrivals are the clock.
    Both streams live on the one loop thread, so the blocks need no lock, and every buffer
    is made in open(): between the library's callbacks and the program's callback nothing
    locks or allocates. (The library's own stream writes and reads take its pool's memory
    and locks, as an ALSA write does inside the kernel's library.)

    Streams are made with PA_STREAM_DONT_MOVE: when the source or sink goes away the server
    ends the stream rather than moving the program onto another device, and the device
    stops as a lost device, which the engine's connection check sees.

    Latency: the playback stream starts at two blocks (the one the server plays and the one
    the callback makes), asked for with PA_STREAM_ADJUST_LATENCY so that the server sizes
    the sink's own buffer from it. Each underflow the server reports for this stream counts
    one dropout and, at most once per half second, raises the target by one step (a whole
    number of blocks, at least 10 ms) up to about 100 ms more. The dropouts are only what
    the server reports for the two streams: the recording's start fill grows by a block when
    a block finds the recording late (DuplexBlocks), which shows in the input latency. What
    the device reports as its latencies is what it runs at now. A new open starts low again.

    Two clocks: a duplex device's source need not run at its sink's pace (another device,
    or a source that rounds each delivery down to whole frames, as the null source does by
    about 0.1 %). The record stream is made with PA_STREAM_VARIABLE_RATE, and the rate the
    blocks ask for is sent to the server, which resamples the recording to it; a server that
    refuses is asked no more. */

namespace rvl::platform
{
namespace
{
constexpr const char* clientName = "Ravelinthorpe";
constexpr int connectTimeoutMs = 3000;
constexpr int maximumChannels = 8;
constexpr double latencyStepSeconds = 0.010;
constexpr double latencyHeadroomSeconds = 0.100;
constexpr double latencyRaiseHoldMs = 500.0;

struct EndpointInfo
{
    juce::String name;
    juce::String description;
    juce::StringArray channelNames;
    double nativeRate = 0.0; // the rate the server runs the device at
};

struct ServerDevices
{
    std::vector<EndpointInfo> sources, sinks;
};

/** The server's lists as the type shows them: monitors left out, the default first. */
ServerDevices readServerDevices (PulseContext& context)
{
    ServerDevices devices;
    const auto sources = context.listSources();
    const auto sinks = context.listSinks();
    const auto defaults = context.getServerDefaults();
    if (! sources || ! sinks)
        return devices;
    const auto named = [] (const juce::String& name, const juce::String& description, const juce::StringArray& channels,
                           std::uint32_t rate)
    {
        EndpointInfo info { name, description.isNotEmpty() ? description : name, channels, (double)rate };
        if (info.channelNames.isEmpty())
            info.channelNames = { "Left", "Right" };
        return info;
    };
    for (const auto& source : *sources)
        if (! source.isMonitor && source.name.isNotEmpty())
            devices.sources.push_back (named (source.name, source.description, source.channelNames, source.sampleRate));
    for (const auto& sink : *sinks)
        if (sink.name.isNotEmpty())
            devices.sinks.push_back (named (sink.name, sink.description, sink.channelNames, sink.sampleRate));
    const auto defaultFirst = [] (std::vector<EndpointInfo>& list, const juce::String& defaultName)
    {
        std::stable_partition (list.begin(), list.end(), [&] (const EndpointInfo& e)
                               {
                                   return e.name == defaultName;
                               });
    };
    if (defaults)
    {
        defaultFirst (devices.sources, defaults->sourceName);
        defaultFirst (devices.sinks, defaults->sinkName);
    }
    return devices;
}

enum class DeviceFault : int
{
    none,
    serverLost,
    sourceLost,
    sinkLost
};

class PulseAudioDevice final : public juce::AudioIODevice
{
public:
    PulseAudioDevice (const juce::String& ofType, const EndpointInfo* sinkInfo, const EndpointInfo* sourceInfo)
        : juce::AudioIODevice (sinkInfo != nullptr ? sinkInfo->name : sourceInfo->name, ofType)
        , context (clientName, false)
    {
        if (sinkInfo != nullptr)
            sink = *sinkInfo;
        if (sourceInfo != nullptr)
            source = *sourceInfo;
        // Until an open asks for a rate this is the current one, which the device manager
        // prefers: the sink's own (else the source's) spares the server a resampler.
        const auto offered = getAvailableSampleRates();
        for (auto native : { sink.nativeRate, source.nativeRate })
            if (offered.contains (native))
            {
                sampleRate = native;
                break;
            }
    }

    ~PulseAudioDevice() override { close(); }

    const juce::String& getSourceName() const noexcept { return source.name; }
    const juce::String& getSinkName() const noexcept { return sink.name; }

    juce::StringArray getOutputChannelNames() override { return sink.channelNames; }
    juce::StringArray getInputChannelNames() override { return source.channelNames; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 88200.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 480, 512, 960, 1024, 2048 }; }
    int getDefaultBufferSize() override { return 480; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int buffer) override
    {
        close();
        fault.store ((int)DeviceFault::none);
        openError.clear();
        sampleRate = rate > 0.0 ? rate : 48000.0;
        blockSize = buffer > 0 ? buffer : getDefaultBufferSize();

        activeInputs = inputs;
        activeInputs.setRange (source.channelNames.size(), juce::jmax (0, activeInputs.getHighestBit() + 1), false);
        activeOutputs = outputs;
        activeOutputs.setRange (sink.channelNames.size(), juce::jmax (0, activeOutputs.getHighestBit() + 1), false);
        if (source.name.isEmpty())
            activeInputs.clear();
        if (sink.name.isEmpty())
            activeOutputs.clear();
        if (activeInputs.isZero() && activeOutputs.isZero())
            return openError = "no channels";

        if (const auto code = context.connect (connectTimeoutMs); code != 0)
            return openError = "The sound server cannot be reached (" + describePulseError (code) + ").";

        prepareLatency();
        prepareBuffers();
        auto* pulse = static_cast<pa_context*> (context.getNativeContext());
        if (! activeInputs.isZero())
            if (const auto error = connectStream (pulse, true); error.isNotEmpty())
                return failOpen (error);
        if (! activeOutputs.isZero())
            if (const auto error = connectStream (pulse, false); error.isNotEmpty())
                return failOpen (error);
        if (const auto error = waitReady(); error.isNotEmpty())
            return failOpen (error);
        measureLatencies();
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        disconnectStream (record);
        disconnectStream (playback);
        context.disconnect();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || loopThread.joinable())
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        quit.store (false);
        running.store (true);
        loopThread = std::thread ([this]
                                  {
                                      runLoop();
                                  });
    }

    void stop() override
    {
        if (! loopThread.joinable())
            return;
        quit.store (true);
        context.wakeup();
        loopThread.join();
        running.store (false);
        auto* stopped = callback;
        callback = nullptr;
        if (stopped != nullptr)
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return running.load() && fault.load() == (int)DeviceFault::none; }

    juce::String getLastError() override
    {
        switch ((DeviceFault)fault.load())
        {
            case DeviceFault::serverLost:
                return "The sound server went away.";
            case DeviceFault::sourceLost:
                return "The microphone is no longer on the sound server.";
            case DeviceFault::sinkLost:
                return "The headphones are no longer on the sound server.";
            case DeviceFault::none:
                break;
        }
        return openError;
    }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return outputLatency.load(); }
    int getInputLatencyInSamples() override { return inputLatency.load(); }
    /** The underflows and overflows the server reported for this device's streams. A block
        whose recording came late is no dropout of a stream: it shows in the input latency. */
    int getXRunCount() const noexcept override { return serverUnderflows.load() + serverOverflows.load(); }

private:
    struct Stream
    {
        pa_stream* stream = nullptr;
        int channels = 0;
    };

    static void disconnectStream (Stream& s)
    {
        if (s.stream == nullptr)
            return;
        pa_stream_set_read_callback (s.stream, nullptr, nullptr);
        pa_stream_set_write_callback (s.stream, nullptr, nullptr);
        pa_stream_set_underflow_callback (s.stream, nullptr, nullptr);
        pa_stream_set_overflow_callback (s.stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD (pa_stream_get_state (s.stream)))
            pa_stream_disconnect (s.stream);
        pa_stream_unref (s.stream);
        s.stream = nullptr;
    }

    juce::String failOpen (const juce::String& error)
    {
        disconnectStream (record);
        disconnectStream (playback);
        context.disconnect();
        return openError = error;
    }

    /** The latency steps of this open: the first at the request, the last about 100 ms above it. */
    void prepareLatency()
    {
        const auto minimumStep = (int)std::ceil (latencyStepSeconds * sampleRate);
        stepFrames = blockSize * juce::jmax (1, (minimumStep + blockSize - 1) / blockSize);
        maximumStep = juce::jmax (1, (int)std::ceil (latencyHeadroomSeconds * sampleRate / stepFrames));
        latencyStep = 0;
        lastRaiseMs = -1.0e9;
        raisePending = false;
        serverUnderflows.store (0);
        serverOverflows.store (0);
        blockXRuns.store (0);
    }

    void prepareBuffers()
    {
        record.channels = juce::jlimit (1, maximumChannels, source.channelNames.size());
        playback.channels = juce::jlimit (1, maximumChannels, sink.channelNames.size());
        // With a playback stream as the clock the recording gets a block and a half of slack to
        // start with: a block for a recording that arrives just after a request, half a block
        // for the two streams' jitter. Alone, its own arrivals are the clock and need none.
        const bool duplex = ! activeInputs.isZero() && ! activeOutputs.isZero();
        const auto startSlack = 2 * blockSize + blockSize / 2;
        blocks.followRecordingClock (duplex ? sampleRate : 0.0);
        recordRate = (int)sampleRate;
        recordRatePending = recordRateUnsupported = false;
        blocks.prepare (activeInputs.isZero() ? 0 : record.channels, activeInputs, activeOutputs.isZero() ? 0 : playback.channels,
                        activeOutputs, blockSize, duplex ? startSlack : blockSize, duplex ? startSlack + maximumStep * stepFrames : blockSize);
    }

    /** The playback stream's request at a latency step: the callback's block as the least
        the server asks for, the target two blocks plus the steps taken, and playing from
        the first block on. The server rounds the target to its own figure, which need not
        be whole blocks; a start that waited for all of it would never come, as the blocks
        are written whole. */
    pa_buffer_attr playbackAttributes (int step) const noexcept
    {
        const auto frameBytes = (std::uint32_t) (playback.channels * (int)sizeof (float));
        pa_buffer_attr attributes;
        attributes.maxlength = (std::uint32_t)-1;
        attributes.prebuf = (std::uint32_t)blockSize * frameBytes;
        attributes.tlength = (std::uint32_t) (2 * blockSize + step * stepFrames) * frameBytes;
        attributes.minreq = (std::uint32_t)blockSize * frameBytes;
        attributes.fragsize = (std::uint32_t)-1;
        return attributes;
    }

    juce::String connectStream (pa_context* pulse, bool forRecording)
    {
        auto& s = forRecording ? record : playback;
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, (std::uint32_t)sampleRate, (std::uint8_t)s.channels };
        pa_channel_map map;
        pa_channel_map_init_auto (&map, (unsigned)s.channels, PA_CHANNEL_MAP_DEFAULT);
        s.stream = pa_stream_new (pulse, forRecording ? "Microphone" : "Headphones", &spec, &map);
        if (s.stream == nullptr)
            return "The sound server refused a stream (" + describePulseError (pa_context_errno (pulse)) + ").";

        const auto blockBytes = (std::uint32_t) (blockSize * s.channels * (int)sizeof (float));
        auto attributes = playbackAttributes (latencyStep);
        if (forRecording)
        {
            attributes.tlength = attributes.minreq = attributes.prebuf = (std::uint32_t)-1;
            attributes.fragsize = blockBytes;
        }
        auto flags = (pa_stream_flags_t)(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // The playback's clock paces a duplex device; the server resamples the recording to it.
        if (forRecording && ! activeOutputs.isZero())
            flags = (pa_stream_flags_t)(flags | PA_STREAM_VARIABLE_RATE);
        int result = 0;
        if (forRecording)
        {
            pa_stream_set_read_callback (s.stream, readCallback, this);
            pa_stream_set_overflow_callback (s.stream, overflowCallback, this);
            result = pa_stream_connect_record (s.stream, source.name.toRawUTF8(), &attributes, flags);
        }
        else
        {
            pa_stream_set_write_callback (s.stream, writeCallback, this);
            pa_stream_set_underflow_callback (s.stream, underflowCallback, this);
            result = pa_stream_connect_playback (s.stream, sink.name.toRawUTF8(), &attributes, flags, nullptr, nullptr);
        }
        if (result < 0)
            return "The sound server refused a stream (" + describePulseError (pa_context_errno (pulse)) + ").";
        return {};
    }

    juce::String waitReady()
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + connectTimeoutMs;
        for (;;)
        {
            if (! context.isReady())
                return "The sound server went away.";
            bool allReady = true;
            for (auto* s : { &record, &playback })
            {
                if (s->stream == nullptr)
                    continue;
                const auto state = pa_stream_get_state (s->stream);
                if (! PA_STREAM_IS_GOOD (state))
                    return s == &record ? "The microphone cannot be opened on the sound server."
                                        : "The headphones cannot be opened on the sound server.";
                allReady = allReady && state == PA_STREAM_READY;
            }
            if (allReady)
                return {};
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0)
                return "The sound server did not answer in time.";
            context.iterate ((int)juce::jmin (50.0, left));
        }
    }

    /** What the server holds for the playback stream, and the recording's fragment plus the
        start fill above one block. */
    void measureLatencies() noexcept
    {
        int output = blockSize, input = blockSize;
        if (playback.stream != nullptr)
            if (const auto* a = pa_stream_get_buffer_attr (playback.stream))
                output = (int)(a->tlength / (std::uint32_t) (playback.channels * (int)sizeof (float)));
        if (record.stream != nullptr)
            if (const auto* a = pa_stream_get_buffer_attr (record.stream))
                input = (int)(a->fragsize / (std::uint32_t) (record.channels * (int)sizeof (float)));
        outputLatency.store (output);
        inputLatency.store (input + blocks.getStartFill() - blockSize);
    }

    // [loop thread, from here on]

    void runLoop()
    {
        nameCurrentThread ("rvl-audio");
        rendering = true;
        for (auto* s : { &record, &playback })
            if (s->stream != nullptr)
            {
                if (s == &record)
                    if (auto* op = pa_stream_flush (s->stream, nullptr, nullptr))
                        pa_operation_unref (op);
                if (auto* op = pa_stream_cork (s->stream, 0, nullptr, nullptr))
                    pa_operation_unref (op);
            }
        while (! quit.load())
        {
            context.iterate (100);
            if (const auto lost = findFault(); lost != DeviceFault::none)
            {
                fault.store ((int)lost);
                rendering = false;
                return;
            }
            if (playback.stream != nullptr)
                renderWritable (pa_stream_writable_size (playback.stream));
            publishBlockXRuns();
        }
        // Corked again for a later start(); the request leaves with this last pass of the loop.
        for (auto* s : { &record, &playback })
            if (s->stream != nullptr && context.isReady())
                if (auto* op = pa_stream_cork (s->stream, 1, nullptr, nullptr))
                    pa_operation_unref (op);
        context.iterate (0);
        rendering = false;
    }

    DeviceFault findFault() const
    {
        if (! context.isReady())
            return DeviceFault::serverLost;
        if (record.stream != nullptr && ! PA_STREAM_IS_GOOD (pa_stream_get_state (record.stream)))
            return DeviceFault::sourceLost;
        if (playback.stream != nullptr && ! PA_STREAM_IS_GOOD (pa_stream_get_state (playback.stream)))
            return DeviceFault::sinkLost;
        return DeviceFault::none;
    }

    static void readCallback (pa_stream* stream, std::size_t, void* user)
    {
        auto& self = *static_cast<PulseAudioDevice*> (user);
        const auto frameBytes = (std::size_t)self.record.channels * sizeof (float);
        while (pa_stream_readable_size (stream) > 0)
        {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
                return;
            self.blocks.push (static_cast<const float*> (data), (int)(bytes / frameBytes));
            pa_stream_drop (stream);
        }
        if (self.playback.stream == nullptr && self.rendering)
            while (self.blocks.getFramesWaiting() >= self.blockSize && ! self.quit.load())
                self.blocks.render (*self.callback);
    }

    static void writeCallback (pa_stream*, std::size_t bytes, void* user)
    {
        static_cast<PulseAudioDevice*> (user)->renderWritable (bytes);
    }

    static void underflowCallback (pa_stream*, void* user)
    {
        auto& self = *static_cast<PulseAudioDevice*> (user);
        if (! self.rendering)
            return;
        self.serverUnderflows.fetch_add (1);
        self.raisePlaybackLatency();
    }

    static void overflowCallback (pa_stream*, void* user)
    {
        auto& self = *static_cast<PulseAudioDevice*> (user);
        if (self.rendering)
            self.serverOverflows.fetch_add (1);
    }

    /** One step more for the playback stream, unless one is on its way or came just now. */
    void raisePlaybackLatency() noexcept
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (raisePending || latencyStep >= maximumStep || now - lastRaiseMs < latencyRaiseHoldMs)
            return;
        const auto attributes = playbackAttributes (latencyStep + 1);
        auto* op = pa_stream_set_buffer_attr (
            playback.stream, &attributes, [] (pa_stream*, int success, void* user)
            {
                auto& self = *static_cast<PulseAudioDevice*> (user);
                self.raisePending = false;
                if (success != 0)
                    self.measureLatencies();
            },
            this);
        if (op == nullptr)
            return;
        // Cancelled by the library with the stream, so the answer never outlives the device.
        pa_operation_unref (op);
        ++latencyStep;
        raisePending = true;
        lastRaiseMs = now;
    }

    /** The blocks' count for other threads; a late recording also shows in the input latency. */
    void publishBlockXRuns() noexcept
    {
        const auto count = blocks.getXRuns();
        if (count != blockXRuns.load (std::memory_order_relaxed))
        {
            blockXRuns.store (count, std::memory_order_relaxed);
            measureLatencies();
        }
    }

    void renderWritable (std::size_t bytes) noexcept
    {
        if (! rendering || bytes == (std::size_t)-1 || playback.stream == nullptr)
            return;
        const auto blockBytes = (std::size_t) (blockSize * playback.channels) * sizeof (float);
        // Blocks after the first of one request refill the server's buffer faster than the
        // recording comes (after an underflow or a raise), so they may find it short.
        for (bool first = true; bytes >= blockBytes && ! quit.load(); bytes -= blockBytes, first = false)
        {
            blocks.render (*callback, ! first);
            if (pa_stream_write (playback.stream, blocks.getPlayback(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
        }
        publishBlockXRuns();
        followRecordingPace();
    }

    /** Asks the server for the recording's rate the blocks want, one request at a time. */
    void followRecordingPace() noexcept
    {
        if (record.stream == nullptr || recordRatePending || recordRateUnsupported)
            return;
        const auto wanted = (int)std::lround (sampleRate * blocks.getRecordingPace());
        if (wanted == recordRate)
            return;
        auto* op = pa_stream_update_sample_rate (
            record.stream, (std::uint32_t)wanted, [] (pa_stream*, int success, void* user)
            {
                auto& self = *static_cast<PulseAudioDevice*> (user);
                self.recordRatePending = false;
                // A server that cannot follow is asked no more.
                if (success == 0)
                    self.recordRateUnsupported = true;
            },
            this);
        if (op == nullptr)
        {
            recordRateUnsupported = true;
            return;
        }
        pa_operation_unref (op);
        recordRate = wanted;
        recordRatePending = true;
    }

    EndpointInfo sink, source;
    PulseContext context;
    Stream record, playback;
    bool opened = false;
    juce::String openError;
    double sampleRate = 48000.0;
    int blockSize = 480;
    std::atomic<int> inputLatency { 0 }, outputLatency { 0 };
    juce::BigInteger activeInputs, activeOutputs;

    juce::AudioIODeviceCallback* callback = nullptr; // set before the loop thread starts, cleared after it ends
    std::thread loopThread;
    std::atomic<bool> quit { false }, running { false };
    std::atomic<int> fault { (int)DeviceFault::none };
    std::atomic<int> serverUnderflows { 0 }, serverOverflows { 0 }, blockXRuns { 0 };

    // Used only by the loop thread while it runs.
    DuplexBlocks blocks;
    bool rendering = false; // only inside runLoop: the streams' requests before start() wait for it
    int stepFrames = 0, maximumStep = 0, latencyStep = 0; // set by open()
    double lastRaiseMs = 0.0;
    bool raisePending = false;
    int recordRate = 0; // the recording's rate last asked of the server
    bool recordRatePending = false, recordRateUnsupported = false;
};

class PulseDeviceType final : public juce::AudioIODeviceType, public DeviceDescriptions
{
public:
    explicit PulseDeviceType (const juce::String& name)
        : juce::AudioIODeviceType (name)
    {
    }

    void scanForDevices() override
    {
        std::lock_guard<std::mutex> scanLock (scanMutex);
        // One connection serves the scans; a server that restarted meanwhile is reached again.
        auto found = scanContext.isReady() ? readServerDevices (scanContext) : ServerDevices {};
        if (found.sinks.empty() && found.sources.empty() && scanContext.connect (connectTimeoutMs) == 0)
            found = readServerDevices (scanContext);
        std::lock_guard<std::mutex> listLock (listMutex);
        devices = std::move (found);
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        std::lock_guard<std::mutex> listLock (listMutex);
        juce::StringArray names;
        for (const auto& e : wantInputNames ? devices.sources : devices.sinks)
            names.add (e.name);
        return names;
    }

    juce::StringArray getDeviceDescriptions (bool wantInputNames) const override
    {
        std::lock_guard<std::mutex> listLock (listMutex);
        juce::StringArray names;
        for (const auto& e : wantInputNames ? devices.sources : devices.sinks)
            names.add (e.description);
        return names;
    }

    int getDefaultDeviceIndex (bool forInput) const override
    {
        std::lock_guard<std::mutex> listLock (listMutex);
        return (forInput ? devices.sources : devices.sinks).empty() ? -1 : 0;
    }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        auto* pulse = dynamic_cast<PulseAudioDevice*> (device);
        if (pulse == nullptr)
            return -1;
        return getDeviceNames (asInput).indexOf (asInput ? pulse->getSourceName() : pulse->getSinkName());
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        std::lock_guard<std::mutex> listLock (listMutex);
        const auto find = [] (const std::vector<EndpointInfo>& list, const juce::String& name) -> const EndpointInfo*
        {
            if (name.isEmpty())
                return nullptr;
            for (const auto& e : list)
                if (e.name == name)
                    return &e;
            return nullptr;
        };
        const auto* sink = find (devices.sinks, outputName);
        const auto* source = find (devices.sources, inputName);
        // A name asked for that the server no longer has is no device.
        if ((outputName.isNotEmpty() && sink == nullptr) || (inputName.isNotEmpty() && source == nullptr)
            || (sink == nullptr && source == nullptr))
            return nullptr;
        return new PulseAudioDevice (getTypeName(), sink, source);
    }

private:
    std::mutex scanMutex;
    PulseContext scanContext { clientName };
    mutable std::mutex listMutex;
    ServerDevices devices;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> createPulseDeviceType (const juce::String& typeName)
{
    return std::make_unique<PulseDeviceType> (typeName);
}

juce::StringArray describeDevices (const juce::AudioIODeviceType& type, bool wantInputNames)
{
    const auto names = type.getDeviceNames (wantInputNames);
    if (const auto* described = dynamic_cast<const DeviceDescriptions*> (&type))
    {
        const auto descriptions = described->getDeviceDescriptions (wantInputNames);
        if (descriptions.size() == names.size())
            return descriptions;
    }
    return names;
}
} // namespace rvl::platform
