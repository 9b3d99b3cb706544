/*
 * Follows one selected application: its frames pass from the platform capture into the ring, and a
 * route word tells whether that music may be used. setTarget and setRouteContext first reset the
 * local state and then inform the capture, whose callbacks report streams, status and route class
 * back. Separate methods decide whether two selections are the same application, by path or by
 * process tree, using the process list of the source that snapshotOwner returns.
 */
#include "engine/CaptureSource.h"

#include "io/CaptureService.h"

#include <juce_events/juce_events.h>

#include <unordered_map>

/*  Implementation notes
    The platform capture reports from its own threads. Frames go straight into the ring
    (its single producer); the capturing flag, the generation and the route word are
    atomics the audio callback reads once per block. The route word is only ever changed
    by read-modify-write, since the engine and the route monitor both write it. Status and
    texts sit behind a small mutex that the audio thread never takes. */

namespace rvl
{
CaptureSource::CaptureSource (CaptureSource* ownerSource, bool captureThreads, const platform::ApplicationCaptureFactory& factory)
    : owner (ownerSource)
    , ring (makeStereoFrameRing<captureRingFrames>())
{
    // Checked before the capture is created, since the capture receives this object and delivers
    // frames into the ring.
    if (ring == nullptr)
        throw std::bad_alloc();
    if (factory)
        capture = factory (*this, captureThreads);
    else
    {
        // Without a factory, a source that has an owner passes on the owner's capture; one without
        // passes null.
        capture = io::createApplicationCapture (*this, captureThreads, owner != nullptr ? owner->capture.get() : nullptr, &routeWord);
        // A non-owning view of capture. It stays null when a factory made the capture, so each use
        // tests it first.
        service = dynamic_cast<io::CaptureService*> (capture.get());
    }
}

// Destroyed explicitly while the ring, the mutex and the atomics its callbacks use still exist.
CaptureSource::~CaptureSource() { capture.reset(); }

// Replaces the class bits and adds oneChange, so the word differs even if the class stays the
// same, and an acknowledgement of the earlier word stops matching. A failed exchange reloads old,
// which keeps what another writer has just put there.
void CaptureSource::setRouteClass (int routeClass) noexcept
{
    auto old = routeWord.load();
    while (! routeWord.compare_exchange_weak (old, ((old + routeword::oneChange) & ~routeword::classMask)
                                                       | ((std::uint64_t)routeClass & routeword::classMask)))
    {
    }
}

// An empty application deselects: the status becomes idle and the route unavailable. Any other
// selection starts as activating and unverified until the capture reports.
void CaptureSource::setTarget (const MusicApplication& application)
{
    requestSequence.fetch_add (1);
    {
        const std::lock_guard<std::mutex> lock (statusMutex);
        target = application;
        statusCode = application.isEmpty() ? platform::captureIdle : platform::captureActivating;
        errorCode = 0;
    }
    // Cleared before the route changes, so captureFrames stops accepting frames and
    // isMusicRouteUsable refuses at once.
    capturing.store (false);
    generation.fetch_add (1);
    setRouteClass (application.isEmpty() ? platform::routeUnavailable : platform::routeUnverified);
    if (! application.isEmpty())
        refreshProcessSnapshot();

    // Called last and outside statusMutex. Earlier, a prompt captureStreamStarted could be undone
    // by the store above; under the lock, a status callback on this thread would block on the
    // mutex.
    if (capture != nullptr)
        capture->setTarget ({ application.processId, application.creationTime, application.executablePath, application.displayName });
}

void CaptureSource::setRouteContext (bool running, const juce::String& outputDeviceName, bool isAsio)
{
    const auto device = outputDeviceName.toLowerCase();
    {
        const std::lock_guard<std::mutex> lock (statusMutex);
        // An unchanged context returns here, so repeated calls do not throw away a finished
        // classification. Device names are compared without regard to case.
        if (contextKnown && contextRunning == running && contextAsio == isAsio && contextDevice == device)
            return;
        contextKnown = true;
        contextRunning = running;
        contextAsio = isAsio;
        contextDevice = device;
    }
    // A new output context makes an earlier verdict stale, so the route must be classified again.
    // An unavailable route stays unavailable.
    if (routeword::routeClassOf (routeWord.load()) != platform::routeUnavailable)
        setRouteClass (platform::routeUnverified);
    if (capture != nullptr)
        capture->setRouteContext (running, outputDeviceName, isAsio);
}

void CaptureSource::getStatus (CaptureStatus& out) const
{
    {
        const std::lock_guard<std::mutex> lock (statusMutex);
        out.statusCode = statusCode;
        out.hresult = errorCode;
        out.targetProcessId = target.processId;
    }
    // The process actually captured, when the service knows one, replaces the selected one.
    if (service != nullptr && service->getCapturedProcessId() != 0)
        out.targetProcessId = service->getCapturedProcessId();
    // Read once, so the class, the hold state and the acknowledgement all describe the same word.
    const auto word = const_cast<CaptureSource*> (this)->routeWord.load();
    out.routeWord = word;
    out.routeClass = routeword::routeClassOf (word);
    out.holdState = routeword::holdStateOf (word);
    out.acknowledged = word == acknowledgedWord.load();
    out.routeDoubt = service != nullptr ? service->getRouteDoubt() : platform::doubtNone;
    out.usable = isMusicRouteUsable();
}

// A separate endpoint needs no consent. An unverified route needs both the accepted hold state and
// an acknowledgement of exactly this word: once setRouteClass has changed the word, an earlier
// consent no longer counts.
bool CaptureSource::isMusicRouteUsable() const noexcept
{
    const auto word = routeWord.load();
    const auto routeClass = routeword::routeClassOf (word);
    const auto hold = routeword::holdStateOf (word);
    // A stopped capture or a held route overrides every route class.
    if (! capturing.load() || hold == routeword::holdMusicHeld)
        return false;
    return routeClass == platform::routeSeparateEndpoint
           || (routeClass == platform::routeUnverified && hold == routeword::holdUnverifiedAccepted && word == acknowledgedWord.load());
}

void CaptureSource::takeProcessSnapshot()
{
    // The window's thread never walks /proc (milliseconds each time): there the route
    // monitor's last list serves, which holds every process an application can come from.
    std::vector<platform::ProcessInfo> processes;
    if (service != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        for (const auto& p : service->copySnapshot().processes)
            processes.push_back ({ (int)p.processId, (int)p.parentProcessId, 0, p.creationTime, 'R', {} });
    else
        processes = platform::listProcesses();
    // The list is gathered before the lock is taken, so readers wait for no more than the move.
    const std::lock_guard<std::mutex> lock (snapshotMutex);
    processSnapshot = std::move (processes);
}

namespace
{
struct ProcessLink
{
    std::uint32_t parent = 0;
    std::uint64_t start = 0;
};

/** One process an ancestor of the other, or both one process, in this process list. */
bool sameTree (const std::unordered_map<std::uint32_t, ProcessLink>& byPid, const MusicApplication& a, const MusicApplication& b)
{
    // A process counts only when the list saw it with the selection's creation time.
    const auto present = [&] (const MusicApplication& app)
    {
        // A process id can be reused, so the start time must match too; a creationTime of 0 means
        // unknown and skips that test.
        const auto found = byPid.find (app.processId);
        return found != byPid.end() && (app.creationTime == 0 || found->second.start == app.creationTime);
    };
    const auto descends = [&] (std::uint32_t child, std::uint32_t ancestor)
    {
        auto pid = child;
        // The limit ends the walk if the list contains a loop of parents.
        for (int depth = 0; depth < 256; ++depth)
        {
            const auto found = byPid.find (pid);
            if (found == byPid.end() || found->second.parent == pid || found->second.parent == 0)
                return false;
            // With 300 a child of 200 and 200 a child of 100, descends (300, 100) steps to 200,
            // then to 100, and returns true.
            pid = found->second.parent;
            if (pid == ancestor)
                return true;
        }
        return false;
    };
    if (! present (a) || ! present (b))
        return false;
    // Either one may be the ancestor, so both directions are tried. Two siblings under a common
    // parent do not match.
    return a.processId == b.processId || descends (a.processId, b.processId) || descends (b.processId, a.processId);
}
} // namespace

bool CaptureSource::isSameApplication (const MusicApplication& a, const MusicApplication& b) const
{
    // An equal, non-empty path is enough, even for two unrelated processes of one program.
    if (a.executablePath.isNotEmpty() && a.executablePath == b.executablePath)
        return true;
    if (a.processId == 0 || b.processId == 0)
        return false;

    const auto& root = snapshotOwner();
    std::unordered_map<std::uint32_t, ProcessLink> byPid;
    {
        // The lock covers the copy into the map; the tree walk runs after it is released. A
        // negative parent id becomes 0, which ends a walk.
        const std::lock_guard<std::mutex> lock (root.snapshotMutex);
        for (const auto& p : root.processSnapshot)
            if (p.pid > 0)
                byPid.emplace ((std::uint32_t)p.pid, ProcessLink { (std::uint32_t)juce::jmax (0, p.parentPid), p.startTime });
    }
    return sameTree (byPid, a, b);
}

// Like isSameApplication, but it takes the process list from the capture service instead of the
// stored snapshot. Without a service, only equal paths can match.
bool CaptureSource::isSameMonitoredApplication (const MusicApplication& a, const MusicApplication& b) const
{
    if (a.executablePath.isNotEmpty() && a.executablePath == b.executablePath)
        return true;
    const auto* root = snapshotOwner().service;
    if (a.processId == 0 || b.processId == 0 || root == nullptr)
        return false;
    std::unordered_map<std::uint32_t, ProcessLink> byPid;
    for (const auto& p : root->copySnapshot().processes)
        byPid.emplace (p.processId, ProcessLink { p.parentProcessId, p.creationTime });
    return sameTree (byPid, a, b);
}

// Returns an empty list when the root source has no capture service.
std::vector<MusicApplication> CaptureSource::copyAppSnapshot() const
{
    std::vector<MusicApplication> applications;
    const auto* root = snapshotOwner().service;
    if (root == nullptr)
        return applications;
    for (const auto& app : root->copyAppSnapshot())
        applications.push_back ({ app.processId, app.startTime, app.executablePath, app.displayName, app.streamName });
    return applications;
}

juce::String CaptureSource::getDiagnosticText() const
{
    if (service != nullptr)
        return service->getDiagnosticText();
    const std::lock_guard<std::mutex> lock (statusMutex);
    return diagnosticText;
}

void CaptureSource::captureStreamStarted() noexcept
{
    // Advanced before the flag is set, so a reader that sees capturing as true also sees the new
    // generation.
    generation.fetch_add (1);
    capturing.store (true);
}

void CaptureSource::captureFrames (const float* interleaved, int numFrames) noexcept
{
    // Frames that arrive while no stream counts as running, such as late ones after setTarget, are
    // dropped here.
    if (interleaved != nullptr && numFrames > 0 && capturing.load (std::memory_order_relaxed))
        ring->pushInterleaved (interleaved, (std::size_t)numFrames);
}

void CaptureSource::captureStreamStopped() noexcept { capturing.store (false); }

void CaptureSource::captureStatusChanged (int code, std::int32_t error)
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    statusCode = code;
    errorCode = error;
}

void CaptureSource::routeClassified (int routeClass, const juce::String& diagnostic)
{
    {
        const std::lock_guard<std::mutex> lock (statusMutex);
        diagnosticText = diagnostic;
    }
    // The word changes only when the class does, so a repeated report of the same class does not
    // cancel an acknowledgement. The diagnostic text above is renewed either way.
    if (routeword::routeClassOf (routeWord.load()) != (routeClass & 3))
        setRouteClass (routeClass & 3);
}
} // namespace rvl
