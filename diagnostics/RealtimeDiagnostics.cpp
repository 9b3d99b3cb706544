/*
 * Captures engine snapshots on the message thread and stores them on a writer thread. sample()
 * queues a snapshot; runWriter() appends it as one JSON line to the partial file and keeps the
 * line in memory, and once completion is requested it wraps the kept lines in a header as the
 * final file. The mutex guards the queue and the writer's flags, while write results return
 * through atomics. Both instrumentation switches are turned off when the capture ends, whether by
 * the limit, a write failure or finish().
 */
#include "diagnostics/RealtimeDiagnostics.h"

#include "engine/AudioEngine.h"
#include "platform/FileSystem.h"
#include "platform/LocalPathText.h"
#include "platform/ThreadName.h"
#include "storage/AtomicFile.h"
#include "storage/JsonText.h"

#include <chrono>

namespace rvl
{
namespace
{
constexpr const char* partialName = "realtime.partial.jsonl";
constexpr const char* finalName = "realtime.json";

juce::var makeHeader()
{
    auto* o = new juce::DynamicObject();
    juce::var header (o);
    o->setProperty ("schema", 2);
    o->setProperty ("complete", true);
    o->setProperty ("snapshotLimit", RealtimeDiagnostics::snapshotLimit);
    o->setProperty ("physicalLatencyVerified", false);
    o->setProperty ("audioRecorded", false);
    o->setProperty ("pluginTimingSemantics",
                    "Bounded deferred per-instance wall-clock profiling; join instanceId to chains.nodes.timingInstanceId. Removed "
                    "instances retain cached identity within the instance limit. Observe loss counters; no causality or vendor "
                    "CPU-time claim. Final live snapshot can omit an in-flight callback.");
    o->setProperty ("scope", "Opt-in telemetry only; normal application controls audio. No forced device configuration, unmute, "
                             "routing change or plugin bypass. Snapshots are live, not transactional. Owners: 0 Vocal, 1 Stream, "
                             "2-5 Returns A-D, 6-9 Apps.");
    return header;
}
} // namespace

juce::Result RealtimeDiagnostics::checkOutputFolder (const juce::String& path)
{
    if (! isAbsoluteLocalPath (path))
        return juce::Result::fail ("Realtime diagnostics require a new absolute output directory.");
    if (platform::existsNoFollow (juce::File (path)))
        return juce::Result::fail ("Realtime diagnostics will not overwrite an existing directory.");
    return juce::Result::ok();
}

RealtimeDiagnostics::RealtimeDiagnostics (AudioEngine& e, const juce::File& outputFolder)
    : engine (e)
    , folder (outputFolder)
    , startMs (juce::Time::getMillisecondCounterHiRes())
{
    switchInstrumentation (true);
    // The thread is the last member declared, so the queue, the flags and the condition variables
    // it uses already exist when it starts.
    writer = std::thread ([this]
                          {
                              platform::nameCurrentThread ("rvl-rt-diag");
                              runWriter();
                          });
}

RealtimeDiagnostics::~RealtimeDiagnostics()
{
    // Completion is requested before stop, and the writer honours stop only when nothing is left
    // to write. If the wait in finish() times out, the join below waits for the remainder.
    finish();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stop = true;
    }
    work.notify_all();
    if (writer.joinable())
        writer.join();
}

void RealtimeDiagnostics::switchInstrumentation (bool on)
{
    engine.getVstHost().setProfilerEnabled (on);
    engine.getStageTimer().setEnabled (on);
}

bool RealtimeDiagnostics::sample()
{
    if (finished)
        return false;

    // The writer can't end the capture itself, so its failure is picked up at the next sample. No
    // snapshot is taken then, but the final report is still requested.
    if (writeFailureSeen.load())
    {
        switchInstrumentation (false);
        finished = true;
        enqueue ({}, true);
        return false;
    }

    const auto began = juce::Time::getMillisecondCounterHiRes();
    auto snapshot = engine.getStatusSnapshot();
    if (auto* o = snapshot.getDynamicObject())
    {
        o->setProperty ("elapsedMs", began - startMs);
        // A snapshot can't contain its own full cost, so it carries that of the one before; the
        // first one has 0.
        o->setProperty ("previousSampleMessageThreadMs", previousSampleMs);
    }

    // The 120th snapshot is still queued, together with the completion request, although this call
    // returns false.
    const bool last = ++snapshotCount >= snapshotLimit;
    if (last)
    {
        finished = true;
        switchInstrumentation (false);
    }
    enqueue (snapshot, last);
    previousSampleMs = juce::Time::getMillisecondCounterHiRes() - began;
    return ! finished;
}

void RealtimeDiagnostics::enqueue (const juce::var& record, bool complete)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! record.isVoid())
            queue.push_back (record);
        completionRequested = completionRequested || complete;
        // Cleared under the same lock as the push; otherwise finish() could see the idle state
        // from before this record and return too early.
        writerIdle = false;
    }
    work.notify_all();
}

void RealtimeDiagnostics::finish()
{
    if (! finished)
    {
        switchInstrumentation (false);
        finished = true;
        enqueue ({}, true);
    }
    std::unique_lock<std::mutex> lock (mutex);
    drained.wait_for (lock, std::chrono::milliseconds (drainWaitMs), [this]
                      {
                          return writerIdle;
                      });
}

bool RealtimeDiagnostics::waitForFinalReport (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    drained.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this]
                      {
                          // finalWritten only says that the report was attempted, as it is also
                          // set after a failure. The result therefore needs lastWriteOk too.
                          return finalWritten && writerIdle;
                      });
    return finalWritten && lastWriteOk.load();
}

bool RealtimeDiagnostics::appendLine (const juce::String& line)
{
    // The null line-ending argument leaves "\n" unconverted, and neither UTF-16 nor a byte-order
    // mark is written.
    return folder.getChildFile (partialName).appendText (line + "\n", false, false, nullptr);
}

void RealtimeDiagnostics::runWriter()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        const bool finalDue = completionRequested && ! finalWritten;
        if (! stop && queue.empty() && ! finalDue)
        {
            // Waits without a predicate; the loop tests all conditions again, so a spurious
            // wake-up does no harm.
            work.wait (lock);
            continue;
        }

        if (! queue.empty())
        {
            const auto record = queue.front();
            queue.pop_front();
            // The lock is released during conversion and file access, so that sample() on the
            // message thread doesn't wait for the disk.
            lock.unlock();
            const auto line = toJsonText (record, true);
            // Kept before the append is tried, so a line that could not reach the partial file
            // still gets into the final report.
            writtenLines.add (line);
            const bool ok = appendLine (line);
            lastWriteOk.store (ok);
            if (! ok)
                writeFailureSeen.store (true);
            lock.lock();
        }
        else if (finalDue)
        {
            lock.unlock();
            const bool ok = writeFinalReport();
            lastWriteOk.store (ok);
            if (! ok)
                writeFailureSeen.store (true);
            lock.lock();
            finalWritten = true;
        }
        else if (stop)
        {
            return;
        }

        // Idle means an empty queue and no report due. After the 120th snapshot the first pass
        // appends its line but stays busy because completion was requested; the second pass writes
        // the report and only then wakes the waiting threads.
        if (queue.empty() && ! (completionRequested && ! finalWritten))
        {
            writerIdle = true;
            drained.notify_all();
        }
    }
}

bool RealtimeDiagnostics::writeFinalReport()
{
    auto header = toJsonText (makeHeader(), false).replace ("\r\n", "\n").trimEnd();
    // With its last brace cut off, the header object stays open and takes the snapshots array as
    // one more property; the text after the loop closes both.
    header = header.dropLastCharacters (1).trimEnd(); // the closing brace

    juce::String text;
    text.preallocateBytes ((size_t)header.getNumBytesAsUTF8() + 64);
    text << header << ",\n  \"snapshots\": [\n";
    for (int i = 0; i < writtenLines.size(); ++i)
        text << writtenLines[i] << (i + 1 < writtenLines.size() ? ",\n" : "\n");
    text << "  ]\n}\n";

    if (writeFileAtomically (folder.getChildFile (finalName), text, true).failed())
        return false;
    // The partial file goes only after the final one is in place, so a failed write leaves the
    // captured lines on disk. deleteFile() also returns true when there was no partial file.
    return folder.getChildFile (partialName).deleteFile();
}
} // namespace rvl
