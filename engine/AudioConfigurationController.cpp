/*
 * Accepts audio device requests from callers and has one worker thread carry out the newest after
 * a debounce. post() is the common entry: it numbers the request, updates the status, replaces the
 * pending slot and wakes run(). The worker then runs queued tasks and either applies the request
 * or polls the host's runtime report. A newer sequence number marks older work as superseded, and
 * readers get copies of the status. After stop(), the worker must be joined, by isFinished() or
 * the destructor, before the host goes away.
 */
#include "engine/AudioConfigurationController.h"

#include "platform/MessageThreadWait.h"
#include "platform/ThreadName.h"

#include <chrono>

/*  Implementation notes
    The mutex guards the status, the pending slot, the tasks, the remembered maps and the
    working requests. Host calls run without it, except holdAudio (post, stop) and goLive
    (publication), which never block. `sequence` and `stopping` are atomics so that the
    still-current check handed to the host can read them without the mutex while the
    worker is inside a device operation. */

namespace rvl
{
namespace
{
// A steady clock, so that setting the system time cannot stretch or cut a debounce.
std::int64_t steadyNowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr std::int64_t oneDayNs = 86400LL * 1000000000LL;

// What a reader of the status can show from a report: of the callback count only whether
// samples came at all, since it moves on every idle pass while audio runs.
bool showsTheSame (const AudioRuntimeReport& a, const AudioRuntimeReport& b)
{
    // A callback count going from 0 to 512 is a change here; from 512 to 1024 it is not.
    return a.deviceOpen == b.deviceOpen && a.micHeld == b.micHeld && a.p99LowerBound == b.p99LowerBound
           && a.xrunsAvailable == b.xrunsAvailable && (a.callbackCount == 0) == (b.callbackCount == 0)
           && a.sampleRate == b.sampleRate && a.reportedInputMs == b.reportedInputMs
           && a.reportedOutputMs == b.reportedOutputMs && a.p99Us == b.p99Us && a.actualBuffer == b.actualBuffer
           && a.xrunCount == b.xrunCount && a.engineStatus == b.engineStatus && a.routingText == b.routingText
           && a.musicStatus == b.musicStatus && a.activeInputMask == b.activeInputMask
           && a.activeOutputMask == b.activeOutputMask && a.captureDiagnostic == b.captureDiagnostic;
}
} // namespace

AudioConfigurationController::AudioConfigurationController (std::unique_ptr<AudioConfigurationHost> h,
                                                            AudioConfigurationRequest initialRequest, int debounce,
                                                            DebounceClock clock)
    : host (std::move (h))
    , debounceMs (debounce)
    , debounceClock (clock ? std::move (clock) : DebounceClock (steadyNowNs))
    , appliedRequest (initialRequest)
{
    // Filled before the thread starts, so these writes need no lock.
    status.requested = initialRequest;
    status.applied = initialRequest;
    worker = std::thread ([this]
                          {
                              platform::nameCurrentThread (workerThreadName);
                              run();
                          });
    refresh();
}

AudioConfigurationController::~AudioConfigurationController()
{
    stop();
    if (worker.joinable())
    {
        // The worker's last device close may ask for the message thread, which this can be.
        const platform::MessageThreadWaitMark mark;
        worker.join();
    }
    // Only after the join, because run() uses the host up to its last lines.
    host.reset();
}

// Returns the new sequence number, or 0 with nothing changed when stop() has begun or a live
// request is refused. A request that has not been taken yet is replaced, not queued behind.
std::int64_t AudioConfigurationController::post (AudioConfigurationRequest request, int runMode, bool isRefresh,
                                                 bool driverPanel, bool isRestore, VocalModeRevision liveRecord,
                                                 bool wantLive, std::int64_t expectedSequence)
{
    std::int64_t s = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (stopping.load())
            return 0;
        // A live request is refused once liveLatched is set, or when another request came after
        // the caller read the sequence: expected 7, now 8, nothing is posted.
        if (wantLive && (liveLatched || expectedSequence != sequence.load()))
            return 0;

        // keepRunState matches neither branch, so the earlier wish to run or not is carried into
        // the pending request.
        if (runMode == startAudio)
            status.audioRequested = true;
        else if (runMode == stopAudioRun)
            status.audioRequested = false;

        // fetch_add returns the old value, so 4 gives s = 5. From here isSuperseded(4) is true,
        // even while the worker is inside a device operation.
        s = sequence.fetch_add (1) + 1;
        // An ordinary request withdraws an earlier live one by setting this to 0, while the latch
        // stays set.
        liveSequence = wantLive ? s : 0;
        liveLatched = liveLatched || wantLive;

        // Capabilities describe one backend and device pair. The comparison must precede the
        // assignment to status.requested below; a change of channel, rate or buffer keeps them.
        if (request.backend != status.requested.backend || request.inputDeviceName != status.requested.inputDeviceName
            || request.outputDeviceName != status.requested.outputDeviceName)
            status.capabilities = {};

        status.requested = request;
        status.sequence = s;
        status.busy = true;
        status.succeeded = true;
        status.restored = false;
        status.text = isRefresh ? "Refreshing audio devices..." : driverPanel ? "Opening driver panel. Mic muted."
                                                                              : "Switching audio device...";
        publish (true);
        ++status.requestRevision;

        Pending p;
        p.request = std::move (request);
        p.sequence = s;
        p.start = status.audioRequested;
        p.refresh = isRefresh;
        p.driverPanel = driverPanel;
        p.restore = isRestore;
        // Milliseconds to nanoseconds: a debounce of 250 adds 250,000,000. Each post sets a new
        // due time, so quick changes in a row end in a single device switch.
        p.dueTimeNs = debounceClock() + (std::int64_t)debounceMs * 1000000LL;
        p.liveRecord = liveRecord;
        p.wantLive = wantLive;
        pending = std::move (p);

        // The microphone is held at once; the device itself waits for the debounce.
        if (! isRefresh)
            host->holdAudio();
    }
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    wake.notify_all();
    return s;
}

std::int64_t AudioConfigurationController::configure (AudioConfigurationRequest request, int runMode)
{
    return post (std::move (request), runMode, false, false, false, {}, false, 0);
}

// While a request is busy this goes out as a full one, not as a refresh: it replaces the pending
// slot, and a mere refresh there would lose the switch being waited for.
void AudioConfigurationController::refresh()
{
    AudioConfigurationRequest request;
    bool isRefresh = false;
    {
        std::lock_guard<std::mutex> lock (mutex);
        request = status.requested;
        isRefresh = ! status.busy;
    }
    // Called outside the lock because post() takes the same mutex.
    post (std::move (request), keepRunState, isRefresh, false, false, {}, false, 0);
}

void AudioConfigurationController::selectDeviceByName (const std::string& driver)
{
    AudioConfigurationRequest request;
    {
        std::lock_guard<std::mutex> lock (mutex);
        request.backend = 2;
        request.inputDeviceName = driver;
        request.outputDeviceName = driver;
        // -1 stands for a channel not chosen yet. A remembered request for this driver replaces
        // the whole request, timer1ms included.
        request.inputChannel = -1;
        request.outputChannel = -1;
        request.timer1ms = status.requested.timer1ms;
        if (auto found = rememberedByAsioDriver.find (driver); found != rememberedByAsioDriver.end())
            request = found->second;
    }
    configure (std::move (request), keepRunState);
}

// Prefers the request remembered for the backend. Otherwise devices carry over only between
// backends other than 2: from 0 to 1 the names are kept, from 0 to 2 the request starts empty.
void AudioConfigurationController::selectBackend (int backend)
{
    AudioConfigurationRequest request;
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (auto found = rememberedByBackend.find (backend); found != rememberedByBackend.end())
        {
            request = found->second;
        }
        else if (backend != 2 && status.requested.backend != 2)
        {
            request = status.requested;
        }
        else
        {
            request = {};
        }
        // Set last, as a copied request still has the previous backend's number. Rate and buffer
        // go back to 0, since the earlier values may not exist on the new backend.
        request.backend = backend;
        request.sampleRate = 0.0;
        request.bufferSize = 0;
        if (backend == 2 && request.inputDeviceName.empty())
        {
            request.inputChannel = -1;
            request.outputChannel = -1;
        }
    }
    configure (std::move (request), keepRunState);
}

// Reposts the current request with the panel flag; as it is no refresh, post() holds the
// microphone.
void AudioConfigurationController::openDriverPanel()
{
    post (getRequestedConfiguration(), keepRunState, false, true, false, {}, false, 0);
}

std::int64_t AudioConfigurationController::restore (AudioConfigurationRequest request)
{
    return post (std::move (request), startAudio, false, false, true, {}, false, 0);
}

// Queues a live restore and returns without waiting for the worker.
void AudioConfigurationController::restoreAndWait (AudioConfigurationRequest request, VocalModeRevision liveRecord,
                                                   std::int64_t expectedSequence)
{
    post (std::move (request), startAudio, false, false, true, liveRecord, true, expectedSequence);
}

void AudioConfigurationController::markClosing()
{
    std::lock_guard<std::mutex> lock (mutex);
    // With the latch set, post() refuses further live requests; ordinary ones still pass.
    liveLatched = true;
    liveSequence = 0;
}

// Only signals and does not join, so it returns quickly. The flag is set under the mutex so the
// worker cannot miss it between testing its condition and going to sleep, and post() cannot slip a
// request in afterwards.
void AudioConfigurationController::stop()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        // A second call finds true and leaves, so the sequence and the hold are touched once.
        if (stopping.exchange (true))
            return;
        sequence.fetch_add (1);
        host->holdAudio();
    }
    wake.notify_all();
}

// Meant for polling: it joins only after workerDone is set, when the thread has nothing left but
// to return. Once joined, later calls give true.
bool AudioConfigurationController::isFinished()
{
    if (! stopping.load())
        return false;
    if (! worker.joinable())
        return true;
    if (! workerDone.load())
        return false;
    if (std::this_thread::get_id() == worker.get_id())
        return false; // the worker cannot join itself
    worker.join();
    return true;
}

// Tasks run on the worker in the order they were added, ahead of a request taken in the same pass.
// Those not started when stop() comes are dropped.
void AudioConfigurationController::enqueueTask (std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (stopping.load())
            return;
        tasks.push_back (std::move (task));
    }
    wake.notify_all();
}

AudioConfigurationStatus AudioConfigurationController::getStatus() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return status;
}

AudioConfigurationRequest AudioConfigurationController::getRequestedConfiguration() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return status.requested;
}

bool AudioConfigurationController::isSuperseded (std::int64_t s) const noexcept
{
    return stopping.load() || sequence.load() != s;
}

void AudioConfigurationController::run()
{
    host->beginWorkerThread();

    while (! stopping.load())
    {
        std::optional<Pending> taken;
        std::vector<std::function<void()>> takenTasks;
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The 100 ms limit sets the pace of idleCycle: with nothing queued the wait times out
            // and the loop polls the host.
            if (! pending.has_value() && tasks.empty())
                wake.wait_for (lock, std::chrono::milliseconds (100),
                               [this]
                               {
                                   return stopping.load() || pending.has_value() || ! tasks.empty();
                               });

            // Tested again after each wait, because the lock is free meanwhile and a newer request
            // with a later due time may have taken the slot. Tasks queued during a debounce wait
            // for it too.
            while (pending.has_value() && ! stopping.load())
            {
                const auto now = debounceClock();
                if (now >= pending->dueTimeNs)
                    break;
                auto waitNs = std::min (pending->dueTimeNs - now, oneDayNs);
                // Rounded up: 1 ns left becomes 1 ms. Truncation would give waits of 0 ms and a
                // busy loop until the due time.
                const auto waitMs = (waitNs + 999999) / 1000000;
                wake.wait_for (lock, std::chrono::milliseconds (waitMs));
            }

            if (stopping.load())
                break;

            taken = std::move (pending);
            // Moving from an optional leaves it engaged, so without the reset the same slot would
            // be taken again.
            pending.reset();
            // Swapped out so the tasks run without the mutex and may themselves call methods that
            // lock it.
            takenTasks.swap (tasks);
        }

        for (auto& task : takenTasks)
        {
            if (stopping.load())
                break;
            if (task)
                task();
        }
        if (stopping.load())
            break;

        if (taken.has_value())
            apply (std::move (*taken));
        else
            idleCycle();
    }

    // Audio is stopped on the worker itself, and workerDone comes last because isFinished() joins
    // on it.
    host->stopAudio();
    host->endWorkerThread();
    workerDone.store (true);
}

void AudioConfigurationController::idleCycle()
{
    // Fetched without the mutex. A request posted meanwhile sets busy, and the report is then
    // discarded so it cannot overwrite the new status.
    auto report = host->reportRuntime();
    std::lock_guard<std::mutex> lock (mutex);
    if (stopping.load() || status.busy)
        return;
    // Only a report that changed what a reader shows moves shownRevision: an idle window copies nothing.
    bool changed = ! showsTheSame (status.runtime, report);
    // The device was open in the last report and has closed without a request. Clearing
    // audioRequested keeps a later keepRunState request from starting audio again.
    if (status.runtime.deviceOpen && ! report.deviceOpen)
    {
        status.audioRequested = false;
        status.text = report.engineStatus;
        changed = true;
    }
    // Stored even when nothing shown changed, so the callback count stays current. Moved only
    // after its text was copied above.
    status.runtime = std::move (report);
    publish (changed);
}

// Both callers above hold the mutex, which the plain counters in status need. The atomic copy is
// stored with release order, so the shown revision can also be read without the lock.
void AudioConfigurationController::publish (bool shown) noexcept
{
    ++status.revision;
    if (shown)
        publishedShownRevision.store (++status.shownRevision, std::memory_order_release);
}
} // namespace rvl
