/*
 * Captures the playback streams of a chosen process tree into one sink and judges which route that
 * tree takes relative to the mixer's output. Callers only store a request and raise an event. The
 * capture thread turns the request into a claimed process with open monitor streams, while the
 * monitor thread publishes the snapshots that the capture thread resolves its target from. The
 * request sequence and the capture generation tell either thread whether a result it worked out
 * slowly still applies.
 */
#include "io/CaptureService.h"

#include "io/CaptureTargetResolver.h"
#include "io/RouteClassifier.h"
#include "platform/DesktopWindows.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <cerrno>

/*  Implementation notes
    Each thread has its own connection to the sound server and runs that connection's loop
    as its wait, so stream data, server events and the wake events all end one poll. The
    request and the publication are copied under their mutexes, never both held at once.
    The route word is changed only by atomic read-modify-writes: the monitor publishes its
    class with one compare-exchange from the word it read at the start of its pass, so a
    change marked meanwhile (a server event, a new target) is never overwritten. Capture
    follows the tree's playback streams: the server ends a monitor stream when its stream
    moves to another sink, and the next refresh opens it again on the new sink.
    The mixer's output is the sink its audio device's own playback stream plays on (the
    sound server's ALSA PCMs have one), whatever that device is called. ALSA opens that
    stream anew after every xrun, so the sink last seen holds until the device changes, and
    neither that churn nor a sink's idle / running switch marks the route unknown. */

namespace rvl::io
{
namespace
{
constexpr int snapshotIntervalMs = 200;
constexpr int claimRetryMs = 500;
constexpr int errorRetryMs = 2000;
constexpr int openTimeoutMs = 5000;
constexpr int monitorIntervalMs = 750;
constexpr int fragmentFrames = 480; // 10 ms
constexpr int mixLagFrames = 1920; // 40 ms
// A stream that stays silent is reopened after 300 ms, then 600, 1200, 2400, 4800 and from there
// on 5000.
constexpr std::uint64_t firstPatienceMs = 300, maxPatienceMs = 5000;

std::uint64_t nowMs() { return (std::uint64_t)juce::Time::getMillisecondCounterHiRes(); }

bool contains (const std::vector<std::uint32_t>& items, std::uint32_t item)
{
    return std::find (items.begin(), items.end(), item) != items.end();
}
} // namespace

CaptureService::CaptureService (platform::ApplicationCaptureSink& s, bool startThreads, CaptureService* ownerService,
                                std::atomic<std::uint64_t>* routeWord)
    : sink (s)
    , owner (ownerService)
    , routeSignal (std::make_shared<RouteSignal> (routeWord))
{
    // Without threads there are no server connections and no mixer either; the object then only
    // stores requests and reports idle.
    if (! startThreads)
        return;
    captureServer = std::make_unique<platform::PulseContext> ("Ravelinthorpe capture");
    monitorServer = std::make_unique<platform::PulseContext> ("Ravelinthorpe route monitor");
    // Runs inside the mixer's add and remove, so the sink is called on whichever thread calls
    // those.
    mixer = std::make_unique<CaptureMixer> (mixLagFrames, [this] (const float* frames, int n)
                                            {
                                                sink.captureFrames (frames, n);
                                                framesDelivered.fetch_add ((std::uint64_t)n, std::memory_order_relaxed);
                                            });
    // Started only after the connections and the mixer exist, because both thread functions
    // dereference them without a check.
    monitorThread = std::thread ([this]
                                 {
                                     platform::nameCurrentThread ("rvl-capture-mon");
                                     runMonitor();
                                 });
    captureThread = std::thread ([this]
                                 {
                                     platform::nameCurrentThread ("rvl-capture");
                                     runCapture();
                                 });
}

CaptureService::~CaptureService()
{
    // The flag is set before the events, so a thread woken by one already sees it. Both joins must
    // finish before the members are destroyed, as the threads use them to the end.
    stopping.store (true);
    wake.set();
    routeSignal->getEvent().set();
    if (monitorThread.joinable())
        monitorThread.join();
    if (captureThread.joinable())
        captureThread.join();
}

void CaptureService::setTarget (const platform::CaptureTarget& target)
{
    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        request.target = target;
        // Counts up even when the target is the same as before, so setting it again makes the
        // capture thread release and start over.
        ++request.sequence;
    }
    // The old verdict is withdrawn here, on the caller's thread, and not only once the capture
    // thread gets round to the request.
    routeSignal->markUnknown();
    wake.set();
    if (! captureThread.joinable())
        setStatus (0, 0, true); // a source without threads stays idle
}

void CaptureService::setRouteContext (bool running, const juce::String& outputDeviceName, bool asio)
{
    // Lower case, because the monitor compares sink descriptions in lower case too.
    const auto name = outputDeviceName.toLowerCase();
    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        // An unchanged context must not raise the sequence, since that would restart a running
        // capture. contextKnown lets the very first call through even if its values equal the
        // defaults.
        if (request.contextKnown && request.running == running && request.asio == asio && request.outputName == name)
            return;
        request.contextKnown = true;
        request.running = running;
        request.asio = asio;
        request.outputName = name;
        ++request.sequence;
    }
    routeSignal->markUnknown();
    wake.set();
}

CaptureService::Request CaptureService::copyRequest() const
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    return request;
}

// Lets a thread find out, after a call that may have blocked for seconds, whether its copy of the
// request is out of date.
std::uint64_t CaptureService::currentSequence() const
{
    const std::lock_guard<std::mutex> lock (requestMutex);
    return request.sequence;
}

std::vector<platform::CaptureTarget> CaptureService::copyAppSnapshot() const
{
    const std::lock_guard<std::mutex> lock (publicationMutex);
    return published.applications;
}

RouteSnapshot CaptureService::copySnapshot() const
{
    const std::lock_guard<std::mutex> lock (publicationMutex);
    return published;
}

juce::String CaptureService::getDiagnosticText() const
{
    const std::lock_guard<std::mutex> lock (publicationMutex);
    return diagnosticText;
}

// Stores the state for readers every time but tells the sink only about a change, unless force is
// set. This lets the capture loop call it on every pass without flooding the sink.
void CaptureService::setStatus (int code, std::int32_t error, bool force)
{
    status.store (code);
    lastError.store (error);
    {
        const std::lock_guard<std::mutex> lock (statusMutex);
        if (! force && reportedStatus == code && reportedError == error)
            return;
        reportedStatus = code;
        reportedError = error;
    }
    // Called after the mutex is released, so a sink that causes another status report from here
    // does not deadlock.
    sink.captureStatusChanged (code, error);
}

// Claims -------------------------------------------------------------------------------

bool CaptureService::claim (const platform::CaptureTarget& process)
{
    // Two services collide when they name the same executable or when either process lies in the
    // other's tree. If 100 is claimed and 120 is its child, 120 is refused; if 120 is claimed, so
    // is 100. The test and the insertion share one lock, so two services cannot both win. A
    // service's own earlier entry counts as well, so it must be dropped first.
    auto& root = claimsOwner();
    const std::lock_guard<std::mutex> lock (root.publicationMutex);
    const auto& processes = root.published.processes;
    for (const auto& entry : root.claims)
    {
        const auto& other = entry.application;
        if (other.executablePath == process.executablePath || isInProcessTree (processes, other.processId, process.processId)
            || isInProcessTree (processes, process.processId, other.processId))
            return false;
    }
    root.claims.push_back ({ this, process });
    return true;
}

// Removes by service, not by process, so it does nothing when this service holds no claim.
void CaptureService::dropClaim()
{
    auto& root = claimsOwner();
    const std::lock_guard<std::mutex> lock (root.publicationMutex);
    root.claims.erase (std::remove_if (root.claims.begin(), root.claims.end(), [this] (const Claim& c)
                                       {
                                           return c.service == this;
                                       }),
                       root.claims.end());
}

// Capture thread -----------------------------------------------------------------------

void CaptureService::pulseFrames (std::uint32_t sinkInput, const float* interleaved, int numFrames) noexcept
{
    // Frames that arrive while the streams are still being opened are discarded here, so the sink
    // gets none before it has been told of the start.
    if (capturing.load (std::memory_order_relaxed))
        mixer->add (sinkInput, interleaved, numFrames);
}

void CaptureService::pulseDiscontinuity (std::uint32_t) noexcept
{
    discontinuities.fetch_add (1);
    if (capturing.load())
        sink.captureStreamStarted(); // a new generation: the engine starts this lane afresh
}

void CaptureService::releaseCapture()
{
    // Cleared first, so frames that still arrive during the teardown no longer reach the mixer.
    const bool was = capturing.exchange (false);
    // The process id is tested as well because openCapture can have succeeded without capturing
    // being set yet, when the request changed meanwhile. With neither set, the call only clears
    // leftovers and the sink hears nothing.
    if (was || capturedPid.load() != 0)
    {
        sink.captureStreamStopped();
        routeSignal->markUnknown();
        routeSignal->markUnavailable();
        routeDoubt.store (platform::doubtNone);
        // A monitor pass that began before this point now fails its generation check and cannot
        // publish a verdict on the ended capture.
        captureGeneration.fetch_add (1);
    }
    capturedPid.store (0);
    capturedStart = 0;
    streams.clear();
    mixer->clear();
    dropClaim();
}

// Brings the open monitor streams in line with what the process tree plays now: lists inputs and
// sinks, closes what is ended, unwanted or stuck, then opens what is missing. Returns 0 or an
// error number. A single stream that fails to open is no error.
int CaptureService::refreshStreams()
{
    auto& server = *captureServer;
    // A lost connection without a recorded error still has to return something other than 0, which
    // callers take as success.
    if (! server.isReady())
        return server.getLastError() != 0 ? server.getLastError() : ECONNRESET;
    const auto inputs = server.listSinkInputs();
    const auto sinks = server.listSinks();
    if (! inputs.has_value() || ! sinks.has_value())
        return server.isReady() ? ETIMEDOUT : server.getLastError();

    const auto pid = capturedPid.load();
    const auto now = nowMs();
    std::map<std::uint32_t, juce::String> wanted; // sink input -> monitor source of its sink
    std::vector<std::uint32_t> playing;
    // An input whose sink is not in the list is left out, which closes its stream below. A corked
    // input keeps its stream but does not count as playing, so its silence is not held against it.
    for (const auto& input : *inputs)
        if (input.processId != 0 && isInLiveProcessTree (input.processId, pid, capturedStart))
            for (const auto& s : *sinks)
                if (s.index == input.sinkIndex)
                {
                    wanted[input.index] = s.monitorSource;
                    if (! input.corked)
                        playing.push_back (input.index);
                }

    // Carries the longer patience over to the second loop, because erasing the stream also erases
    // its old value. Streams that merely ended start again at 300 ms.
    std::map<std::uint32_t, std::uint64_t> patience;
    for (auto it = streams.begin(); it != streams.end();)
    {
        auto& stream = it->second;
        // A monitor stream attached while its input is still starting can stay silent for
        // good; one that delivered nothing while its input plays is opened again, with more
        // patience each time (a sink that renders in long blocks delivers late, not never).
        const bool silent = stream.monitor->getFramesReceived() == 0 && contains (playing, it->first)
                            && now - stream.openedMs > stream.patienceMs;
        if (stream.monitor->isEnded() || wanted.count (it->first) == 0 || silent)
        {
            if (silent)
                patience[it->first] = std::min<std::uint64_t> (stream.patienceMs * 2, maxPatienceMs);
            // Without this the mixer would go on waiting for a stream that delivers nothing more,
            // and hold the others back up to the lag.
            mixer->remove (it->first);
            it = streams.erase (it);
        }
        else
            ++it;
    }

    for (const auto& [index, monitor] : wanted)
    {
        if (streams.count (index) != 0)
            continue;
        auto stream = std::make_unique<platform::PulseMonitorStream> (server, index, *this);
        const auto result = stream->open (monitor, fragmentFrames, openTimeoutMs, &stopping);
        // Cancelling or losing the connection affects every stream, so the whole refresh stops
        // here.
        if (result == ECANCELED || ! server.isReady())
            return result != 0 ? result : server.getLastError();
        if (result == 0)
            streams[index] = { std::move (stream), nowMs(), patience.count (index) != 0 ? patience[index] : firstPatienceMs };
        // Any other failure: the stream ended or moved while it was opened; the next refresh sees.
    }
    return 0;
}

// Connects if needed and opens the streams of one process. It also succeeds when the process plays
// nothing yet: the capture then runs without streams until a later refresh finds one.
int CaptureService::openCapture (const platform::CaptureTarget& process)
{
    streams.clear();
    mixer->clear();
    auto& server = *captureServer;
    if (! server.isReady())
        if (const auto result = server.connect (openTimeoutMs, &stopping); result != 0)
            return result;
    // Must be set before refreshStreams, which reads the id and the start time to decide which
    // inputs belong to the tree.
    capturedPid.store (process.processId);
    capturedStart = process.startTime;
    const auto result = refreshStreams();
    if (result != 0)
    {
        // Back to 0, so a later releaseCapture does not announce the stop of a capture that never
        // started.
        capturedPid.store (0);
        streams.clear();
    }
    return result;
}

// Each pass handles a new request first, then a lost connection, then the choice of process, then
// opening or refreshing its streams, and finally waits in the connection's loop. Everything that
// touches the streams or the mixer happens on this thread.
void CaptureService::runCapture()
{
    auto& server = *captureServer;
    // Lets another thread end the wait in iterate, which would otherwise last up to 200 ms.
    wake.setWaker ([&server]
                   {
                       server.wakeup();
                   });
    // The largest possible value differs from the first request's sequence, so the first pass
    // takes the branch for a new request.
    std::uint64_t seenSequence = ~std::uint64_t { 0 };
    std::uint64_t nextSnapshot = 0, retryTime = 0, nextRefresh = 0;
    CaptureTargetResolver resolver;
    std::optional<platform::CaptureTarget> found;

    while (! stopping.load())
    {
        const auto req = copyRequest();
        if (req.sequence != seenSequence)
        {
            releaseCapture();
            seenSequence = req.sequence;
            // A new target does not wait out the delay left over from the previous one.
            retryTime = nextSnapshot = 0;
            found.reset();
            resolver.reset (req.target, copyAppSnapshot());
            if (! server.isReady())
                server.connect (1000, &stopping);
            setStatus (server.isReady() ? 0 : 5, 0, true);
        }

        if (req.running && ! req.target.isEmpty())
        {
            auto now = nowMs();
            if (! server.isReady())
            {
                // Reported once: releasing sets the id to 0, so later passes without a connection
                // only retry, every two seconds.
                if (capturedPid.load() != 0)
                {
                    releaseCapture();
                    setStatus (4, server.getLastError());
                    retryTime = now + errorRetryMs;
                }
                if (now >= retryTime)
                {
                    if (server.connect (1000, &stopping) != 0)
                        retryTime = nowMs() + errorRetryMs;
                    // Read again because connecting may have taken up to a second, and the times
                    // below build on it.
                    now = nowMs();
                }
            }

            if (now >= nextSnapshot)
            {
                nextSnapshot = now + snapshotIntervalMs;
                // Resolved at most every 200 ms; in between, found keeps the last answer.
                found = resolver.resolve (copyAppSnapshot());
            }

            if (found.has_value())
            {
                // The start time is compared too, because the system can give the id of an ended
                // process to a new one.
                const bool same = capturedPid.load() == found->processId && capturedStart == found->startTime;
                if (same)
                {
                    if (now >= nextRefresh)
                    {
                        nextRefresh = now + snapshotIntervalMs;
                        // ECANCELED is not treated as a failure: it comes from stopping, which the
                        // loop condition handles.
                        if (const auto result = refreshStreams(); result != 0 && result != ECANCELED)
                        {
                            releaseCapture();
                            setStatus (4, result);
                            retryTime = nowMs() + errorRetryMs;
                        }
                    }
                }
                else if (now >= retryTime && server.isReady())
                {
                    // Has to come before claim, which would otherwise collide with this service's
                    // own entry for the previous process.
                    releaseCapture();
                    setStatus (1, 0);
                    if (! claim (*found))
                    {
                        setStatus (3, 0);
                        // Another service may give the process up at any time, so the claim is
                        // tried again after 500 ms and not after the longer error delay.
                        retryTime = now + claimRetryMs;
                        continue;
                    }
                    const auto result = openCapture (*found);
                    // Opening can block for up to five seconds per stream. If the request changed
                    // meanwhile, the streams belong to the old target and are dropped before the
                    // sink hears of a start.
                    if (currentSequence() != req.sequence)
                    {
                        releaseCapture();
                        continue;
                    }
                    if (result != 0)
                    {
                        // Enough on its own here, because a failed openCapture leaves neither
                        // streams nor a process id behind.
                        dropClaim();
                        retryTime = now + errorRetryMs;
                        setStatus (4, result);
                    }
                    else
                    {
                        // The order matters. The new generation invalidates monitor passes begun
                        // earlier, the sink learns of the start before the flag lets the first
                        // frame through, and the event at the end makes the monitor judge the
                        // route now instead of after its 750 ms interval.
                        captureGeneration.fetch_add (1);
                        sink.captureStreamStarted();
                        capturing.store (true);
                        nextRefresh = nowMs() + snapshotIntervalMs;
                        setStatus (2, 0);
                        routeSignal->getEvent().set();
                    }
                }
            }
            else
            {
                // The process is gone, so its claim is given up as well and another service can
                // take it.
                if (capturedPid.load() != 0)
                    releaseCapture();
                if (server.isReady())
                    setStatus (3, 0);
            }
            // A wake that is already pending is consumed and the loop starts over at once.
            // Otherwise stream data and server events are handled for up to 100 ms.
            if (! wake.take())
                server.iterate (100);
        }
        else if (! wake.take())
            server.iterate (200);
    }

    // Removed before disconnecting, so a late wake no longer calls into the connection.
    wake.setWaker ({});
    releaseCapture();
    streams.clear();
    server.disconnect();
    setStatus (0, 0);
}

// Route monitor thread -----------------------------------------------------------------

namespace
{
/** Whether a watched sink changed in what the route depends on: the server also announces
    every idle / running switch, which a stream opened anew causes. */
bool sinkChanged (platform::PulseContext& server, const std::vector<platform::PulseSinkInfo>& before, std::uint32_t index)
{
    // If the list cannot be read, the sink counts as changed: an extra check costs little, a
    // missed change would leave a stale verdict standing.
    const auto sinks = server.listSinks();
    if (! sinks.has_value())
        return true;
    const auto now = std::find_if (sinks->begin(), sinks->end(), [index] (const platform::PulseSinkInfo& s)
                                   {
                                       return s.index == index;
                                   });
    const auto was = std::find_if (before.begin(), before.end(), [index] (const platform::PulseSinkInfo& s)
                                   {
                                       return s.index == index;
                                   });
    // A sink that has gone, or was not in the earlier list, counts as changed. Its running state
    // is deliberately not compared.
    return now == sinks->end() || was == before.end() || now->name != was->name || now->description != was->description
           || now->muted != was->muted || now->volume != was->volume;
}
} // namespace

// Decides whether the server's events touch the route described by watch, and marks the route
// unknown at most once per call.
void CaptureService::handleEvents (platform::PulseContext& server, const Watch& watch)
{
    bool changed = false;
    for (const auto& event : server.takeEvents())
    {
        // One relevant event settles it, so the rest need no further queries to the server.
        if (changed)
            break;
        switch (event.facility)
        {
            case platform::PulseEvent::sinkInput:
                // Any event on a known stream of the tree counts, including its removal. An
                // unknown stream is looked up to see whose it is; a removed one is skipped, as it
                // was not among those the verdict rests on.
                if (contains (watch.sinkInputs, event.index))
                    changed = true;
                else if (event.kind != platform::PulseEvent::removed && watch.pid != 0)
                    if (const auto input = server.getSinkInput (event.index); input.has_value() && input->processId != 0)
                    {
                        // The device's own stream comes and goes with every xrun; only a
                        // stream of it on another sink is a new route.
                        if (input->processId == watch.self && ! input->ownConnection)
                            changed = input->sinkIndex != watch.outputSink;
                        else
                            changed = isInLiveProcessTree (input->processId, watch.pid, watch.start);
                    }
                break;
            case platform::PulseEvent::sink:
                // A sink that appears or disappears always counts. A mere change counts only for a
                // watched sink, and only if sinkChanged finds a difference.
                changed = event.kind != platform::PulseEvent::changed || (contains (watch.sinks, event.index) && sinkChanged (server, watch.sinkStates, event.index));
                break;
            case platform::PulseEvent::server:
                changed = true;
                break;
            default:
                break;
        }
    }
    if (changed)
        routeSignal->markUnknown();
}

// Collects the captured process and every claimed one, so one snapshot can serve all services that
// copy it. The id may appear twice. The result refers to a member that the next call overwrites.
const std::vector<std::uint32_t>& CaptureService::watchedProcesses (std::uint32_t pid)
{
    watched.clear();
    if (pid != 0)
        watched.push_back (pid);
    const std::lock_guard<std::mutex> lock (publicationMutex);
    for (const auto& claim : claims)
        watched.push_back (claim.application.processId);
    return watched;
}

// Each pass notes the current state, takes a snapshot, works out the output and what to watch,
// judges the route and publishes it if nothing changed meanwhile. It then waits for an event or
// 750 ms, handling server events as they come.
void CaptureService::runMonitor()
{
    auto& server = *monitorServer;
    auto& event = routeSignal->getEvent();
    event.setWaker ([&server]
                    {
                        server.wakeup();
                    });
    std::unique_ptr<platform::DesktopWindows> windows;
    // A service with an owner copies the owner's snapshot and does not need its own access to the
    // windows.
    if (owner == nullptr)
        windows = std::make_unique<platform::DesktopWindows>();

    std::uint64_t nextConnect = 0, lastFingerprint = 0;
    bool firstPass = true;
    Watch watch;
    MixerOutput lastOutput;
    juce::String outputContext;
    while (! stopping.load())
    {
        // All of this is read before the snapshot, so that any change during the pass shows up in
        // the comparison before publishing.
        const auto req = copyRequest();
        const auto pid = capturedPid.load();
        const auto generation = captureGeneration.load();
        const bool isCapturing = capturing.load();
        auto word = routeSignal->getWord().load();

        // nextConnect is 0 while connected and subscribed; otherwise it is the earliest time for
        // the next attempt.
        if (! server.isReady() && nowMs() >= nextConnect)
        {
            if (server.connect (1000, &stopping) == 0 && server.subscribe())
                nextConnect = 0;
            else
                nextConnect = nowMs() + errorRetryMs;
        }

        auto snapshot = owner != nullptr ? owner->copySnapshot() : takeRouteSnapshot (&server, windows.get(), &watchedProcesses (pid));

        const auto context = req.outputName + (req.running ? "|on" : "|off") + (req.asio ? "|jack" : "");
        // The output last seen bridges short gaps in the device's stream, but it must not survive
        // a change of device, running state or driver type.
        if (context != outputContext)
            lastOutput = {};
        outputContext = context;
        const auto output = findMixerOutput (snapshot, req.outputName, &lastOutput);
        if (output.endpointId.isNotEmpty())
            lastOutput = output;
        // Rebuilt on every pass, so events during the wait are compared with the same state the
        // verdict came from.
        watch = {};
        watch.pid = pid;
        watch.self = snapshot.selfProcessId;
        for (const auto& p : snapshot.processes)
            if (p.processId == pid)
                watch.start = p.creationTime;
        for (const auto& s : snapshot.sessions)
            if (pid != 0 && isInProcessTree (snapshot.processes, s.processId, pid))
                watch.sinkInputs.push_back (s.sinkInput);
        if (const auto sinks = server.isReady() ? server.listSinks() : std::nullopt; sinks.has_value())
            for (const auto& s : *sinks)
            {
                // While the output's sink is known, its exact name decides. Without it, the
                // description is compared with the device name.
                const bool isOutput = output.endpointId.isNotEmpty() ? s.name == output.endpointId : s.description.toLowerCase() == output.name;
                const bool carriesTree = std::any_of (snapshot.sessions.begin(), snapshot.sessions.end(), [&] (const SessionEntry& e)
                                                      {
                                                          return e.endpointId == s.name && contains (watch.sinkInputs, e.sinkInput);
                                                      });
                if (isOutput)
                    watch.outputSink = s.index;
                if (isOutput || carriesTree)
                {
                    watch.sinks.push_back (s.index);
                    // Keeps the sink as it was at this pass; sinkChanged compares against this
                    // copy.
                    watch.sinkStates.push_back (s);
                }
            }

        const auto fingerprint = computeRouteFingerprint (snapshot, pid);
        // Catches changes that no server event announced. The first pass has nothing to compare
        // with.
        if (! firstPass && fingerprint != lastFingerprint)
        {
            routeSignal->markUnknown();
            // Marking changes the word, so publishing from the value read earlier would fail; this
            // pass already reflects the change and may go on from the new one.
            word = routeSignal->getWord().load();
        }
        firstPass = false;
        lastFingerprint = fingerprint;

        // While nothing is captured there is nothing to judge, and the default verdict is used.
        const auto verdict = isCapturing ? judgeMusicRoute (snapshot, pid, output, req.asio) : RouteVerdict {};
        const int routeClass = verdict.routeClass;
        auto text = describeMusicRoute (snapshot, pid, routeClass, req.asio);
        if (output.endpointId.isNotEmpty() && ! req.asio)
            text << "\nMixer output: " << output.name << " (" << output.endpointId << "), seen from its playback stream";
        {
            const std::lock_guard<std::mutex> lock (publicationMutex);
            // Moved from here on, so the verdict and the text have to be finished before this
            // line.
            published = std::move (snapshot);
            diagnosticText = text;
        }

        // Each test covers a change the others can miss: a capture started or stopped, another
        // process, a new request, or a mark set on the word itself. The doubt is stored only with
        // a published verdict, so the two belong together.
        if (captureGeneration.load() == generation && capturedPid.load() == pid && currentSequence() == req.sequence
            && routeSignal->publish (word, routeClass))
            routeDoubt.store (verdict.doubt);

        const auto deadline = nowMs() + monitorIntervalMs;
        while (! stopping.load() && ! event.take())
        {
            const auto now = nowMs();
            // Leaving here also keeps the unsigned difference below from wrapping round.
            if (now >= deadline)
                break;
            server.iterate ((int)juce::jmin<std::uint64_t> (deadline - now, monitorIntervalMs));
            handleEvents (server, watch);
            // Runs once per lost connection, because nextConnect is no longer 0 afterwards. The
            // next pass then tries to connect without delay.
            if (! server.isReady() && nextConnect == 0)
            {
                routeSignal->markUnknown(); // the server went away: everything it said is void
                nextConnect = nowMs();
            }
        }
    }
    event.setWaker ({});
    server.disconnect();
}

std::unique_ptr<platform::ApplicationCapture> createApplicationCapture (platform::ApplicationCaptureSink& sink, bool startThreads,
                                                                        platform::ApplicationCapture* owner,
                                                                        std::atomic<std::uint64_t>* routeWord)
{
    // The cast gives null for no owner as well as for an owner of another type; the new service
    // then takes its own snapshots.
    return std::make_unique<CaptureService> (sink, startThreads, dynamic_cast<CaptureService*> (owner), routeWord);
}
} // namespace rvl::io
