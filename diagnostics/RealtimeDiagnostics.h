#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace rvl
{
class AudioEngine;

/** An opt-in capture of the running engine's status: one snapshot a second, at most 120,
    appended to "realtime.partial.jsonl" and finally written whole into "realtime.json".
    While it captures, the engine's stage timing and the plug-in call profiler are on.
    Files are written on a writer thread of its own; the message thread only takes the
    snapshot and queues it. */
class RealtimeDiagnostics
{
public:
    static constexpr int snapshotLimit = 120;
    static constexpr int drainWaitMs = 30000;

    /** Ok for an absolute path that does not exist yet; the caller creates the folder. */
    static juce::Result checkOutputFolder (const juce::String& path);

    /** Starts capturing; a writer thread that cannot start throws std::system_error. [message thread] */
    RealtimeDiagnostics (AudioEngine& engine, const juce::File& folder);
    ~RealtimeDiagnostics();

    /** Takes one snapshot; false once the capture is over. [message thread] */
    bool sample();

    /** Queues a record (nothing for a void one) and, with complete, asks for the final report. */
    void enqueue (const juce::var& record, bool complete);

    /** Ends the capture if it still runs and waits up to 30 s for the writer to drain. */
    void finish();

    /** Waits up to timeoutMs for the writer to report the final file; true when it was
        written. [message thread] */
    bool waitForFinalReport (int timeoutMs);

    bool isFinished() const noexcept { return finished; }
    bool lastWriteSucceeded() const noexcept { return lastWriteOk.load(); }

    RealtimeDiagnostics (const RealtimeDiagnostics&) = delete;
    RealtimeDiagnostics& operator= (const RealtimeDiagnostics&) = delete;

private:
    void runWriter();
    bool writeFinalReport();
    bool appendLine (const juce::String& line);
    void switchInstrumentation (bool on);

    AudioEngine& engine;
    juce::File folder;
    double startMs = 0.0;
    int snapshotCount = 0;
    bool finished = false;
    double previousSampleMs = 0.0;

    juce::StringArray writtenLines; // writer thread only

    std::mutex mutex;
    std::condition_variable work, drained;
    std::deque<juce::var> queue;
    bool completionRequested = false, finalWritten = false, writerIdle = true, stop = false;
    std::atomic<bool> lastWriteOk { true }, writeFailureSeen { false };
    std::thread writer;
};
} // namespace rvl
