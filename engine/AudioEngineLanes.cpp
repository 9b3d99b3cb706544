/*
 * Handles the lanes from the control side: it selects an application for a lane, reports route and
 * capture state, and decides whether the Stream may be previewed. setApplicationSource is the
 * central path: under the engine mutex it shuts the callback out of one lane, changes the record,
 * publishes it and lets the callback back in. The route words are shared with the callback without
 * that mutex, so they are changed only by atomic additions and exchanges that raise a change
 * count. createCaptureLanes must run before the rest, which use captureLanes and the music lane's
 * record without checking them.
 */
#include "dsp/ThreadRole.h"
#include "engine/AudioEngine.h"

#include "engine/CaptureLanes.h"
#include "platform/MessageThreadWait.h"
#include "storage/ProjectDocument.h"

/*  Implementation notes
    Four capture lanes bring captured applications into the mix. Lane 0 is the music
    lane; its record exists from construction. Lanes 1-3 get a record on their first
    selection of an application, made with the lane's gate closed and drained, and keep it
    for the engine's life, so the callback reads a published pointer that never dangles.
    Captured music reaches the headphones only through each lane's route gate, and only
    while the route monitor has confirmed a separate output (or the user accepted an
    unverified route on the music lane): the captured copy must never be heard on top of
    the application itself. The music lane's hold state governs every lane. */

namespace rvl
{
namespace
{
/** OBS by its executable's file name: "obs64.exe"/"obs32.exe", or "obs" here. */
bool isObsExecutable (const juce::String& path)
{
    // Both separators are searched, and the later one wins. A path without either gives -1, so the
    // substring starts at 0 and the whole text is compared.
    const auto slash = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    const auto file = path.substring (slash + 1);
    return file.equalsIgnoreCase ("obs64.exe") || file.equalsIgnoreCase ("obs32.exe") || file.equalsIgnoreCase ("obs");
}

bool isLaneIndex (int lane) noexcept { return lane >= 0 && lane < AudioEngine::numCaptureLanes; }
} // namespace

void AudioEngine::createCaptureLanes (platform::ApplicationCaptureFactory factory)
{
    captureLanes = std::make_unique<CaptureLanes>();
    captureLanes->factory = std::move (factory);
    // The music lane gets no parent source, while lanes made by createLaneSource are handed the
    // music lane's source.
    captureLanes->owned[0] = std::make_unique<AppCaptureLane> (nullptr, captureThreads, captureLanes->factory);
    captureLanes->published[0].store (captureLanes->owned[0].get());
}

AppCaptureLane& AudioEngine::musicLane() const noexcept { return *captureLanes->owned[0]; }

std::unique_ptr<AppCaptureLane> AudioEngine::createLaneSource (CaptureSource& musicSource, bool withCaptureThreads)
{
    auto lane = std::make_unique<AppCaptureLane> (&musicSource, withCaptureThreads, captureLanes->factory);
    // A starting rate, so the gate is prepared in any case; setApplicationSource prepares it again
    // with the engine's current rate before the lane is published.
    lane->routeGate.prepare (48000.0);
    return lane;
}

// The mask keeps the index within 0 to 3 instead of reporting a bad one: 5 gives lane 1 and -1
// gives lane 3.
CaptureLaneControl& AudioEngine::getLaneControl (int lane) noexcept { return captureLanes->controls[(size_t)(lane & 3)]; }

CaptureSource* AudioEngine::getLaneSource (int lane) noexcept
{
    // Null covers both a bad index and a lane from 1 to 3 that has never had an application, so
    // callers must check the result.
    if (! isLaneIndex (lane) || captureLanes->owned[(size_t)lane] == nullptr)
        return nullptr;
    return &captureLanes->owned[(size_t)lane]->source;
}

MusicApplication AudioEngine::getLaneApplication (int lane) const
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    if (! isLaneIndex (lane) || captureLanes->owned[(size_t)lane] == nullptr)
        return {};
    return captureLanes->owned[(size_t)lane]->application;
}

bool AudioEngine::tryCopyLaneApplications (std::array<MusicApplication, numCaptureLanes>& applications) const
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    // Does not wait for a selection in progress on another thread. On false the array is untouched
    // and the caller keeps what it had.
    const std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    for (int lane = 0; lane < numCaptureLanes; ++lane)
        applications[(size_t)lane] = captureLanes->owned[(size_t)lane] == nullptr ? MusicApplication {} : captureLanes->owned[(size_t)lane]->application;
    return true;
}

std::uint64_t AudioEngine::getLaneSelectionCount() const noexcept
{
    // Each counter only goes up, so a changed sum shows that some lane was selected or cleared,
    // though not which one.
    std::uint64_t count = 0;
    for (const auto& selections : captureLanes->selectionCounter)
        count += selections.load();
    return count;
}

bool AudioEngine::setApplicationSource (int lane, const MusicApplication& application, const MusicAppSelection* levels)
{
    if (! isLaneIndex (lane))
        return false;
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    auto& lanes = *captureLanes;
    auto& music = musicLane();

    // A process started since the last selection must count as well.
    if (application.processId != 0)
        music.source.refreshProcessSnapshot();
    // One application on two lanes would be captured twice and summed twice in the mix, so the
    // request is refused before the gate is touched. Clearing a lane skips this check.
    if (! application.isEmpty())
        for (int other = 0; other < numCaptureLanes; ++other)
        {
            const auto& record = lanes.owned[(size_t)other];
            if (other == lane || record == nullptr || record->application.isEmpty())
                continue;
            if (music.source.isSameApplication (record->application, application))
                return false;
        }

    GateWord& gate = laneGates[(size_t)lane];
    // Once the gate is closed and drained the callback is no longer inside the lane, and the
    // record, the meters and the insert owner can change. If it does not drain in time, the gate
    // is opened again and the old selection stays.
    closeGate (gate);
    if (! waitForGateDrain (gate))
    {
        openGate (gate);
        return false;
    }

    try
    {
        std::unique_ptr<AppCaptureLane> created;
        // Only the first application on lanes 1-3 makes a record. It stays in a local until the
        // host has agreed, so a refusal simply discards it.
        if (lane > 0 && ! application.isEmpty() && lanes.owned[(size_t)lane] == nullptr)
        {
            created = createLaneSource (music.source, captureThreads);
            const auto rate = (double)sampleRate.load();
            created->resampler.prepare (rate);
            created->routeGate.prepare (rate);
        }

        // The lane's insert chain follows its application; the host refuses while busy.
        if (vstHost.setAppInsertOwner (lane, application.executablePath, application.displayName).failed())
        {
            openGate (gate);
            return false;
        }

        if (created != nullptr)
            lanes.owned[(size_t)lane] = std::move (created);

        // The block belonged to the previous application. If the new one also runs effects on an
        // unsuitable route, the callback sets it again.
        lanes.blocked[(size_t)lane].store (0);
        auto& control = lanes.controls[(size_t)lane];
        control.getStreamMeter().reset (false);
        control.getHeadphonesMeter().reset (false);
        // prepareLaneSends compares this count with the one it saw last and empties the send line
        // when they differ.
        lanes.selectionCounter[(size_t)lane].fetch_add (1);
        // The new application's route is not confirmed yet, so the preview goes off and has to be
        // asked for again.
        streamMixer.setListenToStream (false);

        const bool obs = isObsExecutable (application.executablePath);
        auto* record = lanes.owned[(size_t)lane].get();
        if (record != nullptr)
        {
            record->source.getHeadphoneMusicConfirmed().store (false);
            record->application = application;
            record->source.setTarget (application);
            // Without saved levels the lane keeps the ones it has.
            if (levels != nullptr)
                control.applySavedLevels (levels->input, levels->stream, levels->headphones, levels->mute);
            record->isObs.store (obs);
            record->applicationSelected.store (! application.isEmpty());
            // Published after the fields are set, so a callback that finds the pointer also finds
            // a complete record. For a lane that already had one, this stores the same pointer.
            lanes.published[(size_t)lane].store (record);
            // Takes the engine mutex a second time on this thread, which works because the mutex
            // is recursive.
            setCaptureTargets (deviceOpen.load() && ! stopped.load());
        }
    }
    catch (...)
    {
        // The gate has to open on this path as well, or the callback could never enter the lane
        // again.
        openGate (gate);
        return false;
    }

    openGate (gate);
    return true;
}

CaptureStatus AudioEngine::getLaneRouteState (int lane) const
{
    CaptureStatus status;
    if (! isLaneIndex (lane))
        return status;
    const auto* record = captureLanes->published[(size_t)lane].load();
    if (record == nullptr)
        return status;
    record->source.getStatus (status);
    const bool blocked = captureLanes->blocked[(size_t)lane].load() != 0;
    if (lane == 0)
    {
        status.usable = status.usable && ! record->isObs.load() && ! blocked;
        return status;
    }
    const auto musicHold = routeword::holdStateOf (musicLane().source.getRouteWord().load());
    // Lanes 1-3 need more than their source's own verdict: a separate output, and no hold on the
    // music lane. This mirrors the rule in setupCaptureLanes.
    status.usable = status.usable && musicHold != routeword::holdMusicHeld && status.routeClass == platform::routeSeparateEndpoint
                    && ! record->isObs.load() && ! blocked;
    return status;
}

bool AudioEngine::isLaneCapturing (int lane) const noexcept
{
    if (! isLaneIndex (lane))
        return false;
    const auto* record = captureLanes->published[(size_t)lane].load();
    return record != nullptr && record->applicationSelected.load() && record->source.isCapturing();
}

bool AudioEngine::hasApplicationSource() const noexcept
{
    // The callback calls this too, so it reads the published atomics and never the owned records
    // or the mutex.
    for (const auto& published : captureLanes->published)
        if (const auto* record = published.load(); record != nullptr && record->applicationSelected.load())
            return true;
    return false;
}

bool AudioEngine::isLaneBlocked (int lane) const noexcept
{
    return isLaneIndex (lane) && captureLanes->blocked[(size_t)lane].load() != 0;
}

bool AudioEngine::getMusicMonitorState() const
{
    // True means captured music can be heard on at least one lane, or that there is none to hear.
    // One good lane is enough here, whereas canListenToStream needs all selected lanes to be good.
    if (! hasApplicationSource())
        return true;
    auto& music = musicLane();
    if (routeword::holdStateOf (music.source.getRouteWord().load()) == routeword::holdMusicHeld)
        return false;
    if (! music.isObs.load() && ! isLaneBlocked (0))
    {
        CaptureStatus status;
        music.source.getStatus (status);
        if (status.usable)
            return true;
    }
    for (int lane = 1; lane < numCaptureLanes; ++lane)
    {
        auto* record = captureLanes->published[(size_t)lane].load();
        if (record != nullptr && record->applicationSelected.load() && ! isLaneBlocked (lane) && ! record->isObs.load()
            && routeword::routeClassOf (record->source.getRouteWord().load()) == platform::routeSeparateEndpoint
            && record->source.isCapturing())
            return true;
    }
    return false;
}

bool AudioEngine::canListenToStream() const
{
    auto& music = musicLane();
    // These conditions hold even without a captured application: a running device, an active tap,
    // present outputs, and no OBS on the music lane.
    if (! deviceOpen.load() || stopped.load() || (const_cast<StreamTapRing&> (streamTap).getState() & 1) == 0
        || ! outputsPresent.load() || music.isObs.load())
        return false;
    if (! hasApplicationSource())
        return true;

    const auto musicWord = music.source.getRouteWord().load();
    if (routeword::holdStateOf (musicWord) == routeword::holdMusicHeld)
        return false;
    const bool musicSelected = music.applicationSelected.load();
    // The confirmation comes from finishCaptureLanes, so after a new selection this stays false
    // until a callback has run with the lane's gate open.
    if (musicSelected
        && (! music.source.getHeadphoneMusicConfirmed().load() || ! music.source.isMusicRouteUsable() || isLaneBlocked (0)))
        return false;
    for (int lane = 1; lane < numCaptureLanes; ++lane)
    {
        if (isLaneBlocked (lane))
            return false;
        auto* record = captureLanes->published[(size_t)lane].load();
        if (record == nullptr || ! record->applicationSelected.load())
            continue;
        if (! record->source.getHeadphoneMusicConfirmed().load() || ! record->source.isMusicRouteUsable())
            return false;
    }
    // Asked on top of the confirmation, because an accepted unverified route can open the gate for
    // the music but must not open the preview.
    if (musicSelected && routeword::routeClassOf (musicWord) != platform::routeSeparateEndpoint)
        return false;
    for (int lane = 1; lane < numCaptureLanes; ++lane)
    {
        auto* record = captureLanes->published[(size_t)lane].load();
        if (record != nullptr && record->applicationSelected.load()
            && (record->isObs.load() || routeword::routeClassOf (record->source.getRouteWord().load()) != platform::routeSeparateEndpoint))
            return false;
    }
    return true;
}

// Turning the preview off always goes through; a request to turn it on is quietly dropped when it
// is not possible now.
void AudioEngine::setListenToStream (bool wanted) { streamMixer.setListenToStream (wanted && canListenToStream()); }

std::uint64_t AudioEngine::setMusicMonitorDirect() noexcept
{
    auto& word = musicLane().source.getRouteWord();
    auto old = word.load();
    // A failed exchange reloads old, so every attempt builds on the latest word. After success old
    // still holds the replaced word, and that is what the caller gets.
    while (! word.compare_exchange_weak (old, (((old + routeword::oneChange) & ~std::uint64_t { 8 }) | 4)))
    {
    }
    streamMixer.setListenToStream (false);
    return old;
}

void AudioEngine::setMusicMonitorAutomatic() noexcept
{
    // A loop: the route monitor and the capture change the word at any moment, and the
    // user's Resume must never be lost to one of their changes.
    auto& word = musicLane().source.getRouteWord();
    auto old = word.load();
    // Clearing the whole hold field drops a hold and an acceptance alike, and the raised count
    // keeps an earlier acknowledged word from matching.
    while (! word.compare_exchange_weak (old, (old + routeword::oneChange) & ~routeword::holdMask))
    {
    }
}

int AudioEngine::setMusicMonitorOverride() noexcept
{
    auto& source = musicLane().source;
    // Results: 0 accepted, 2 the application plays directly, 3 nothing is capturing or the route
    // is unavailable, 4 the route word changed meanwhile and the caller may ask again.
    if (stopped.load() || ! source.isCapturing())
        return 3;
    auto& word = source.getRouteWord();
    auto seen = word.load();
    streamMixer.setListenToStream (false);
    if (word.load() != seen)
        return 4;
    const auto routeClass = routeword::routeClassOf (seen);
    if (routeClass == platform::routeDirectPlayback)
        return 2;
    if (routeClass == platform::routeUnavailable)
        return 3;
    const auto accepted = ((seen + routeword::oneChange) & ~routeword::holdMask)
                          | ((std::uint64_t)routeword::holdUnverifiedAccepted << routeword::holdShift);
    // One attempt and no loop, since the user accepted the route seen above and not whatever
    // replaced it. Until the acknowledged word is stored below, the callback finds the two words
    // unequal and keeps an unverified route silent.
    if (! word.compare_exchange_strong (seen, accepted))
        return 4;
    // The render path hears an unverified route only while its word is the acknowledged one.
    if (routeClass == platform::routeUnverified)
        source.getAcknowledgedWord().store (accepted);
    streamMixer.getLevelControl (StreamMixer::phonesMusicLevel).setMuted (false);
    return 0;
}

void AudioEngine::invalidateCaptureLanes() noexcept
{
    for (const auto& published : captureLanes->published)
        if (auto* record = published.load(); record != nullptr)
        {
            // The new count voids an acceptance, and the cleared flag keeps the preview refused
            // until a callback confirms the lane again.
            record->source.getRouteWord().fetch_add (routeword::oneChange);
            record->source.getHeadphoneMusicConfirmed().store (false);
        }
}

void AudioEngine::setCaptureTargets (bool running)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    const auto device = currentRequest.outputDeviceName;
    const bool asio = currentRequest.backend == 2;
    for (auto& record : captureLanes->owned)
        if (record != nullptr)
            record->source.setRouteContext (running, device, asio);
}

void AudioEngine::prepareCaptureLanes (double rate) noexcept
{
    auto& lanes = *captureLanes;
    // Controls and send lines are prepared for lanes without a record too, since
    // setApplicationSource later prepares only the record's resampler and gate.
    for (size_t k = 0; k < lanes.owned.size(); ++k)
    {
        if (auto* record = lanes.owned[k].get())
        {
            record->resampler.prepare (rate);
            record->routeGate.prepare (rate);
        }
        lanes.controls[k].prepare (rate);
        lanes.blocked[k].store (0);
        // Cleared so that a lane which is not capturing does not fade out from a frame rendered
        // before the restart.
        lanes.blocks[k].last = {};
        lanes.sendLines[k].prepare (rate);
        lanes.sendCountdown[k] = 0;
    }
    lanes.streamMusicLine.prepare (rate);
    // Makes the next callback with an active return count as the first one, which empties the send
    // lines.
    lanes.anyReturnWasActive = false;
}
} // namespace rvl
