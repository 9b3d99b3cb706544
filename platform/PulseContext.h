#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rvl::platform
{
/** One sink of the sound server: a render endpoint. */
struct PulseSinkInfo
{
    std::uint32_t index = 0;
    juce::String name; // the server's identifier, compared exactly
    juce::String description; // what people see
    juce::String monitorSource;
    bool muted = false;
    double volume = 1.0; // loudest channel, linear
    juce::StringArray channelNames; // one per channel, as the server's channel map names them
    std::uint32_t sampleRate = 0;
};

/** One source of the sound server: a capture endpoint. */
struct PulseSourceInfo
{
    std::uint32_t index = 0;
    juce::String name; // the server's identifier, compared exactly
    juce::String description; // what people see
    bool isMonitor = false; // the monitor of a sink, not a microphone
    juce::StringArray channelNames;
    std::uint32_t sampleRate = 0;
};

/** The server's current default devices, by name (empty where it has none). */
struct PulseServerDefaults
{
    juce::String sinkName;
    juce::String sourceName;
};

/** One sink input: a playback stream of a client. */
struct PulseSinkInputInfo
{
    std::uint32_t index = 0;
    std::uint32_t sinkIndex = 0;
    std::uint32_t processId = 0; // application.process.id, 0 when the client did not say
    juce::String applicationName;
    bool muted = false;
    bool hasVolume = false;
    double volume = 1.0; // loudest channel, linear
    bool corked = false;
    bool ownConnection = false; // played by one of this program's own connections, not its audio device
};

/** The client property that marks this program's own connections (capture, route monitor,
    call feed), so that its audio device's stream can be told apart from them. */
constexpr const char* ownConnectionProperty = "ravelinthorpe.connection";

/** A change the server announced. */
struct PulseEvent
{
    enum Facility : int
    {
        sink,
        sinkInput,
        server,
        other
    };
    enum Kind : int
    {
        added,
        changed,
        removed
    };
    Facility facility = other;
    Kind kind = changed;
    std::uint32_t index = 0;
};

/** One connection to the sound server (PulseAudio or PipeWire's pulse server) on a main
    loop that its owning thread runs with iterate(). Every call but wakeup() belongs to
    that one thread and must not be made from inside a stream's callback. Nothing is
    auto-spawned: without a running server connect() fails. */
class PulseContext
{
public:
    /** ownConnection marks the connection with ownConnectionProperty; the audio device's
        own connection leaves it unmarked. */
    explicit PulseContext (const juce::String& clientName, bool ownConnection = true);
    ~PulseContext();

    /** Connects (dropping an earlier connection) and waits until it is ready, at most
        timeoutMs or until cancel turns true; 0, or the library's error code. */
    int connect (int timeoutMs, const std::atomic<bool>* cancel = nullptr);
    void disconnect();
    bool isReady() const;
    /** The library's code of the last failure (connection lost, refused ...). */
    int getLastError() const noexcept { return lastError; }
    /** Grows by one whenever a connection is made; streams of an older one are dead. */
    std::uint64_t getConnectionNumber() const noexcept { return connectionNumber; }

    /** Waits at most timeoutMs for the connection's events and dispatches them. */
    void iterate (int timeoutMs);
    /** Ends a running iterate() early. [any thread] */
    void wakeup() noexcept;

    std::optional<std::vector<PulseSinkInfo>> listSinks (int timeoutMs = 2000);
    std::optional<std::vector<PulseSourceInfo>> listSources (int timeoutMs = 2000);
    std::optional<PulseServerDefaults> getServerDefaults (int timeoutMs = 2000);
    std::optional<std::vector<PulseSinkInputInfo>> listSinkInputs (int timeoutMs = 2000);
    std::optional<PulseSinkInputInfo> getSinkInput (std::uint32_t index, int timeoutMs = 2000);

    /** Asks for sink, sink input and server events, which takeEvents() then returns. */
    bool subscribe (int timeoutMs = 2000);
    std::vector<PulseEvent> takeEvents();

    /** The library's context, for the streams of this connection; null when not ready. */
    void* getNativeContext() const noexcept;

    PulseContext (const PulseContext&) = delete;
    PulseContext& operator= (const PulseContext&) = delete;

    struct Native;

private:
    std::unique_ptr<Native> native;
    int lastError = 0;
    std::uint64_t connectionNumber = 0;
};

/** Text of a library error code. */
juce::String describePulseError (int code);
} // namespace rvl::platform
