#pragma once

#include "dsp/FrameTap.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace rvl
{
/** What the recorder is doing, copied out by value. */
struct RecorderStatus
{
    static constexpr int idle = 0, recording = 1, ended = 2, failed = 3;

    int state = idle;
    juce::File file;
    juce::String message;
    double elapsedSeconds = 0.0;
    std::int64_t droppedFrames = 0;
    std::int64_t freeBytes = 0;
};

/** "hh:mm:ss" of whole seconds; hours do not wrap, negative times read 00:00:00. */
juce::String formatElapsedTime (double seconds);

/** Writes the Stream mix after its limiter into a new 24-bit stereo WAV file: the engine
    pushes frames into the recorder tap while its gate is open, the writer thread drains
    them every 40 ms, flushes every 3 s of audio and watches the free space. The file ends
    when the user stops, the device restarts (one file holds one rate), the disk fills or
    writing fails; the final status says which. start, stop and getStatus run on the
    message thread. */
class StreamRecorder
{
public:
    using FreeSpaceQuery = std::function<std::int64_t (const juce::File&)>;
    using Clock = std::function<juce::Time()>;

    static constexpr std::int64_t minimumFreeToStart = 0x40000000; // 1 GiB
    static constexpr std::int64_t minimumFreeWhileRecording = 0xC800000; // 200 MiB
    static constexpr int blockFrames = 4096;
    static constexpr size_t streamBufferBytes = 65536;

    explicit StreamRecorder (RecorderTap& tap);
    ~StreamRecorder();

    /** Starts a new file in folder; a refusal leaves the state as it was and no file. */
    juce::Result start (const juce::File& folder, bool audioRunning);

    /** Ends the file, when one is open; returns once it is complete. */
    void stop();

    RecorderStatus getStatus() const;
    bool isRecording() const { return getStatus().state == RecorderStatus::recording; }

    /** Replaces the free-space query (statvfs by default); the next start uses it. */
    void setFreeSpaceQuery (FreeSpaceQuery query);

    /** Replaces the clock that names new files (tests). */
    void setClock (Clock clock);

    StreamRecorder (const StreamRecorder&) = delete;
    StreamRecorder& operator= (const StreamRecorder&) = delete;

private:
    struct Session;
    void writerLoop (std::unique_ptr<Session> session);

    RecorderTap& tap;
    FreeSpaceQuery freeSpace;
    Clock clock;
    std::thread writer;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    RecorderStatus status;
};
} // namespace rvl
