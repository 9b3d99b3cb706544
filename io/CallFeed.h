#pragma once

#include "dsp/FrameTap.h"
#include "io/CallFeedReader.h"
#include "platform/SinkPlayback.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rvl
{
/** The call feed's state, copied out by value. */
struct CallFeedStatus
{
    static constexpr int off = 0, opening = 1, sending = 2, retrying = 3, noCable = 4;

    int state = off;
    juce::String message;
    float outputPeak = 0.0f; // the last buffer's peak while sending, else 0
    std::uint64_t underruns = 0;
    std::uint64_t resyncs = 0;
};

/** The executable's stem when it names a known call application, else empty. */
juce::String detectCallApplication (const juce::String& executablePath);

/** Plays the engine's Call mix into a virtual cable (a sound-server sink whose other side a
    call application uses as its microphone). Its own thread opens the cable, renders the
    ring through a CallFeedReader and retries every 2 s after a failure, so a cable that
    comes back is used again without the user. start, stop and getStatus run on the
    message thread. */
class CallFeed
{
public:
    struct Endpoint
    {
        juce::String id; // the sink's name
        juce::String name; // what the user reads
        bool operator== (const Endpoint& other) const { return id == other.id && name == other.name; }
    };

    using PlaybackFactory = std::function<std::unique_ptr<platform::SinkPlayback>()>;

    /** playback makes the sound-server stream; libpulse when empty. */
    explicit CallFeed (CallFeedTap& tap, PlaybackFactory playback = {});
    ~CallFeed();

    /** The sound server's virtual cables, "CABLE Input" first; empty without a server. */
    static std::vector<Endpoint> findVirtualCables();

    /** Keeps the cables of a list of outputs and puts them in the order the user sees. */
    static std::vector<Endpoint> selectVirtualCables (std::vector<Endpoint> outputs);

    static bool isVirtualCableName (const juce::String& name);

    /** Starts feeding the cable (stopping a running feed first); an empty id asks the user
        to choose one. */
    void start (const Endpoint& endpoint);

    /** Ends the feed and waits for its thread. Never call it on that thread. */
    void stop();

    CallFeedStatus getStatus() const;

    /** Whether the feed's thread exists (from start with a cable to stop). [message thread] */
    bool hasThread() const noexcept { return worker.joinable(); }

    CallFeedReader& getReader() noexcept { return reader; }

    static constexpr int retryMs = 2000;
    static constexpr int reopenMs = 50;
    static constexpr int renderWaitMs = 500;

    CallFeed (const CallFeed&) = delete;
    CallFeed& operator= (const CallFeed&) = delete;

private:
    void run (juce::String sinkName);
    juce::String runSession (const juce::String& sinkName);
    void setState (int state, const juce::String& message);
    bool waitForStop (int milliseconds);

    CallFeedTap& tap;
    CallFeedReader reader;
    std::unique_ptr<platform::SinkPlayback> playback;
    std::vector<float> buffer;
    std::thread worker;
    std::atomic<bool> stopFlag { true };

    mutable std::mutex statusMutex;
    int state = CallFeedStatus::off;
    juce::String message;

    std::mutex stopMutex;
    std::condition_variable stopEvent;
    bool stopSignalled = false;
};
} // namespace rvl
