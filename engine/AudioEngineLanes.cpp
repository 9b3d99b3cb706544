#include "engine/AudioEngine.h"

#include "engine/CaptureLanes.h"
#include "engine/LaneGateEntry.h"
#include "storage/ProjectDocument.h"

#include <cmath>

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
float clampedLaneSample (float x) noexcept { return std::isfinite (x) ? juce::jlimit (-16.0f, 16.0f, x) : 0.0f; }

/** OBS by its executable's file name: "obs64.exe"/"obs32.exe", or "obs" here. */
bool isObsExecutable (const juce::String& path)
{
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
    captureLanes->owned[0] = std::make_unique<AppCaptureLane> (nullptr, captureThreads, captureLanes->factory);
    captureLanes->published[0].store (captureLanes->owned[0].get());
}

AppCaptureLane& AudioEngine::musicLane() const noexcept { return *captureLanes->owned[0]; }

std::unique_ptr<AppCaptureLane> AudioEngine::createLaneSource (CaptureSource& musicSource, bool withCaptureThreads)
{
    auto lane = std::make_unique<AppCaptureLane> (&musicSource, withCaptureThreads, captureLanes->factory);
    lane->routeGate.prepare (48000.0);
    return lane;
}

CaptureLaneControl& AudioEngine::getLaneControl (int lane) noexcept { return captureLanes->controls[(size_t)(lane & 3)]; }

CaptureSource* AudioEngine::getLaneSource (int lane) noexcept
{
    if (! isLaneIndex (lane) || captureLanes->owned[(size_t)lane] == nullptr)
        return nullptr;
    return &captureLanes->owned[(size_t)lane]->source;
}

MusicApplication AudioEngine::getLaneApplication (int lane) const
{
    std::lock_guard<std::recursive_mutex> lock (engineMutex);
    if (! isLaneIndex (lane) || captureLanes->owned[(size_t)lane] == nullptr)
        return {};
    return captureLanes->owned[(size_t)lane]->application;
}

bool AudioEngine::setApplicationSource (int lane, const MusicApplication& application, const MusicAppSelection* levels)
{
    if (! isLaneIndex (lane))
        return false;
    std::lock_guard<std::recursive_mutex> lock (engineMutex);
    auto& lanes = *captureLanes;
    auto& music = musicLane();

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
    closeGate (gate);
    if (! waitForGateDrain (gate))
    {
        openGate (gate);
        return false;
    }

    try
    {
        std::unique_ptr<AppCaptureLane> created;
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

        lanes.blocked[(size_t)lane].store (0);
        auto& control = lanes.controls[(size_t)lane];
        control.getStreamMeter().reset (false);
        control.getHeadphonesMeter().reset (false);
        lanes.selectionCounter[(size_t)lane].fetch_add (1);
        streamMixer.setListenToStream (false);

        const bool obs = isObsExecutable (application.executablePath);
        auto* record = lanes.owned[(size_t)lane].get();
        if (record != nullptr)
        {
            record->source.getHeadphoneMusicConfirmed().store (false);
            record->application = application;
            record->source.setTarget (application);
            if (levels != nullptr)
                control.applySavedLevels (levels->input, levels->stream, levels->headphones, levels->mute);
            record->isObs.store (obs);
            record->applicationSelected.store (! application.isEmpty());
            lanes.published[(size_t)lane].store (record);
            setCaptureTargets (deviceOpen.load() && ! stopped.load());
        }
    }
    catch (...)
    {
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
    if (! deviceOpen.load() || stopped.load() || (const_cast<StreamTapRing&> (streamTap).getState() & 1) == 0
        || ! outputsPresent.load() || music.isObs.load())
        return false;
    if (! hasApplicationSource())
        return true;

    const auto musicWord = music.source.getRouteWord().load();
    if (routeword::holdStateOf (musicWord) == routeword::holdMusicHeld)
        return false;
    const bool musicSelected = music.applicationSelected.load();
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

void AudioEngine::setListenToStream (bool wanted) { streamMixer.setListenToStream (wanted && canListenToStream()); }

std::uint64_t AudioEngine::setMusicMonitorDirect() noexcept
{
    auto& word = musicLane().source.getRouteWord();
    auto old = word.load();
    while (! word.compare_exchange_weak (old, (((old + routeword::oneChange) & ~std::uint64_t { 8 }) | 4)))
    {
    }
    streamMixer.setListenToStream (false);
    return old;
}

void AudioEngine::setMusicMonitorAutomatic() noexcept
{
    auto& word = musicLane().source.getRouteWord();
    auto old = word.load();
    word.compare_exchange_strong (old, (old + routeword::oneChange) & ~routeword::holdMask);
}

void AudioEngine::invalidateCaptureLanes() noexcept
{
    for (const auto& published : captureLanes->published)
        if (auto* record = published.load(); record != nullptr)
        {
            record->source.getRouteWord().fetch_add (routeword::oneChange);
            record->source.getHeadphoneMusicConfirmed().store (false);
        }
}

void AudioEngine::setCaptureTargets (bool running)
{
    std::lock_guard<std::recursive_mutex> lock (engineMutex);
    const auto device = currentRequest.outputDeviceName;
    const bool asio = currentRequest.backend == 2;
    for (auto& record : captureLanes->owned)
        if (record != nullptr)
            record->source.setRouteContext (running, device, asio);
}

void AudioEngine::prepareCaptureLanes (double rate) noexcept
{
    auto& lanes = *captureLanes;
    for (size_t k = 0; k < lanes.owned.size(); ++k)
    {
        if (auto* record = lanes.owned[k].get())
        {
            record->resampler.prepare (rate);
            record->routeGate.prepare (rate);
        }
        lanes.controls[k].prepare (rate);
        lanes.blocked[k].store (0);
        lanes.blocks[k].last = {};
        lanes.sendLines[k].prepare (rate);
        lanes.sendCountdown[k] = 0;
    }
    lanes.streamMusicLine.prepare (rate);
    lanes.anyReturnWasActive = false;
}

// Audio thread -------------------------------------------------------------------------

bool AudioEngine::captureAutoAppsAllowed() const noexcept
{
    const auto& music = musicLane();
    const auto word = const_cast<AppCaptureLane&> (music).source.getRouteWord().load (std::memory_order_relaxed);
    if (routeword::holdStateOf (word) == routeword::holdMusicHeld)
        return false;
    return ! music.applicationSelected.load (std::memory_order_relaxed) || routeword::routeClassOf (word) == platform::routeSeparateEndpoint;
}

AudioEngine::LaneSetup AudioEngine::setupCaptureLanes (const LaneGateEntry& gates, bool present, int appDelay) noexcept
{
    auto& lanes = *captureLanes;
    auto& d = lanes.decision;
    d = {};
    LaneSetup result;
    result.anyApp = hasApplicationSource();

    lanes.streamMusicLine.setTargetDelay (appDelay);
    for (auto& line : lanes.sendLines)
        line.setTargetDelay (appDelay);

    for (int k = 0; k < numCaptureLanes; ++k)
    {
        d.entered[(size_t)k] = gates.entered (k);
        d.lane[(size_t)k] = d.entered[(size_t)k] ? lanes.published[(size_t)k].load (std::memory_order_acquire) : nullptr;
        d.active[(size_t)k] = d.lane[(size_t)k] != nullptr;
    }

    // A new capture stream: old frames go, the resampler and gate start over, and the
    // lane's insert chain is re-prepared before it runs again.
    const auto noteSourceChange = [this, &lanes] (int k, AppCaptureLane& record) noexcept
    {
        auto& block = lanes.blocks[(size_t)k];
        const auto generation = (std::int64_t)record.source.getGeneration();
        if (generation == block.generationSeen)
            return;
        if (block.generationSeen != -1)
            vstHost.setLaneNeedsReprepare (k, true);
        record.source.getRouteWord().fetch_add (routeword::oneChange);
        record.source.getHeadphoneMusicConfirmed().store (false, std::memory_order_relaxed);
        record.source.getRing().skip();
        record.resampler.restart (record.source.getRing());
        block.generationSeen = generation;
        lanes.controls[(size_t)k].getStreamMeter().reset (false);
        lanes.controls[(size_t)k].getHeadphonesMeter().reset (false);
    };

    auto& music = musicLane();
    if (d.entered[0])
        noteSourceChange (0, music);
    d.capturing[0] = d.active[0] && music.source.isCapturing();
    const auto word0 = music.source.getRouteWord().load();
    const auto class0 = routeword::routeClassOf (word0);
    const auto hold0 = routeword::holdStateOf (word0);
    const auto acknowledged0 = music.source.getAcknowledgedWord().load();
    const bool selected0 = music.applicationSelected.load (std::memory_order_relaxed);
    const bool obs0 = music.isObs.load (std::memory_order_relaxed);

    if (d.capturing[0] && vstHost.getAppEffectCount (0) > 0 && (obs0 || class0 != platform::routeSeparateEndpoint || hold0 == routeword::holdMusicHeld))
        lanes.blocked[0].store (1);
    const bool blocked0 = lanes.blocked[0].load() != 0;
    d.allowed[0] = d.entered[0] && ! obs0 && ! blocked0
                   && (! selected0
                       || (d.capturing[0] && hold0 != routeword::holdMusicHeld
                           && (class0 == platform::routeSeparateEndpoint
                               || (class0 == platform::routeUnverified && hold0 == routeword::holdUnverifiedAccepted && acknowledged0 == word0))));
    if (d.entered[0])
    {
        if (music.routeGate.noteRoute (word0, music.source.getRing().getWritten()))
            result.routeChanged = true;
        music.routeGate.setAllowed (d.allowed[0]);
    }

    const bool tapActive = (streamTap.getState() & 1) != 0;
    result.previewAllowed = present && tapActive && ! obs0
                            && ! (result.anyApp
                                  && (hold0 == routeword::holdMusicHeld
                                      || (selected0
                                          && (! d.allowed[0] || class0 != platform::routeSeparateEndpoint || ! music.routeGate.isAllowed()
                                              || ! music.routeGate.isOpened()))));
    result.anyAudible = d.capturing[0] && d.allowed[0];
    d.safe[0] = d.capturing[0] && class0 == platform::routeSeparateEndpoint && hold0 != routeword::holdMusicHeld;
    d.sendMusic[0] = selected0 && ! obs0;
    lanes.controls[0].refreshTargets();

    for (int k = 1; k < numCaptureLanes; ++k)
    {
        auto* record = d.lane[(size_t)k];
        if (record == nullptr || ! record->applicationSelected.load (std::memory_order_relaxed))
            continue;
        noteSourceChange (k, *record);
        const auto kk = (size_t)k;
        d.capturing[kk] = record->source.isCapturing();
        const auto word = record->source.getRouteWord().load();
        const bool obs = record->isObs.load (std::memory_order_relaxed);
        d.safe[kk] = d.capturing[kk] && routeword::routeClassOf (word) == platform::routeSeparateEndpoint && ! obs
                     && hold0 != routeword::holdMusicHeld;
        if (d.capturing[kk] && vstHost.getAppEffectCount (k) > 0 && ! d.safe[kk])
            lanes.blocked[kk].store (1);
        d.allowed[kk] = d.safe[kk] && lanes.blocked[kk].load() == 0;
        d.sendMusic[kk] = ! obs;
        if (record->routeGate.noteRoute (word, record->source.getRing().getWritten()))
            result.routeChanged = true;
        record->routeGate.setAllowed (d.allowed[kk]);
        result.previewAllowed = result.previewAllowed && d.allowed[kk] && record->routeGate.isOpened();
        result.anyAudible = result.anyAudible || d.allowed[kk];
        record->resampler.updateDrift (record->source.getRing());
        lanes.controls[kk].refreshTargets();
    }

    if (d.entered[0])
        music.resampler.updateDrift (music.source.getRing());
    return result;
}

void AudioEngine::prepareLaneSends (int numSamples) noexcept
{
    auto& lanes = *captureLanes;
    auto& d = lanes.decision;
    if (anyReturnActive)
    {
        for (size_t k = 0; k < lanes.sendLines.size(); ++k)
        {
            const auto identity = lanes.selectionCounter[k].load (std::memory_order_relaxed);
            if (identity == lanes.sendSourceSeen[k])
                continue;
            lanes.sendSourceSeen[k] = identity;
            for (size_t r = 0; r < returns.size(); ++r)
                if (returnActive[r])
                    returns[r].zeroAppSend ((int)k);
            lanes.sendLines[k].clear();
        }
        if (! lanes.anyReturnWasActive)
            for (auto& line : lanes.sendLines)
                line.clear();
    }
    lanes.anyReturnWasActive = anyReturnActive;

    for (size_t k = 0; k < lanes.sendLines.size(); ++k)
    {
        auto& countdown = lanes.sendCountdown[k];
        if (! d.safe[k])
        {
            const auto delay = lanes.sendLines[k].getLargestDelay();
            countdown = delay >= 1 ? delay + numSamples : 0;
            d.sendSafe[k] = false;
        }
        else
        {
            countdown = juce::jmax (0, countdown - numSamples);
            d.sendSafe[k] = countdown == 0;
        }
    }
}

void AudioEngine::renderCaptureLanes (int n) noexcept
{
    auto& lanes = *captureLanes;
    auto& d = lanes.decision;
    for (size_t k = 0; k < lanes.blocks.size(); ++k)
    {
        auto& block = lanes.blocks[k];
        auto* record = d.lane[k];
        if (! d.active[k])
        {
            for (int i = 0; i < n; ++i)
            {
                block.left[(size_t)i] = block.right[(size_t)i] = 0.0f;
                block.sends[(size_t)i] = {};
                block.gains[(size_t)i] = { 1.0f, 1.0f, 1.0f, 1.0f };
            }
            continue;
        }

        auto& ring = record->source.getRing();
        auto& control = lanes.controls[k];
        for (int i = 0; i < n; ++i)
        {
            StereoFrame frame;
            if (d.capturing[k])
                frame = record->resampler.readFrame (ring);
            else
                frame = { block.last.left * 0.97f, block.last.right * 0.97f };
            block.last = frame;
            block.positions[(size_t)i] = ring.getRead();
            const auto g = control.advance();
            block.left[(size_t)i] = g.trim * frame.left;
            block.right[(size_t)i] = g.trim * frame.right;
            block.sends[(size_t)i] = { g.stream * g.trim * frame.left, g.stream * g.trim * frame.right };
            block.gains[(size_t)i] = g;
        }
        if (! d.capturing[k])
            continue;
        vstHost.processAppInsertChain ((int)k, block.left.data(), block.right.data(), n);
        if (vstHost.getAppEffectCount ((int)k) > 0 && ! d.safe[k])
        {
            lanes.blocked[k].store (1);
            record->routeGate.noteRoute (record->source.getRouteWord().load(), ring.getWritten());
            record->routeGate.setAllowed (false);
            d.allowed[k] = false;
        }
    }
}

void AudioEngine::mixCaptureFrame (int i, StereoFrame& streamMusic, StereoFrame& phonesMusic, std::array<StereoFrame, 4>& sends) noexcept
{
    auto& lanes = *captureLanes;
    auto& d = lanes.decision;
    streamMusic = phonesMusic = {};
    for (size_t k = 0; k < lanes.blocks.size(); ++k)
    {
        sends[k] = {};
        if (! d.active[k])
            continue;
        auto& block = lanes.blocks[k];
        const auto& g = block.gains[(size_t)i];
        const StereoFrame frame { block.left[(size_t)i], block.right[(size_t)i] };
        const auto gated = d.lane[k]->routeGate.gateFrame (frame, block.positions[(size_t)i]);
        const StereoFrame phones { gated.left * g.headphones * g.mute, gated.right * g.headphones * g.mute };
        const StereoFrame stream { g.stream * g.mute * frame.left, g.stream * g.mute * frame.right };
        lanes.controls[k].getStreamMeter().addFrame (stream.left, stream.right);
        lanes.controls[k].getHeadphonesMeter().addFrame (phones.left, phones.right);
        if (anyReturnActive && d.sendMusic[k])
            sends[k] = block.sends[(size_t)i];
        streamMusic.left += stream.left;
        streamMusic.right += stream.right;
        phonesMusic.left += phones.left;
        phonesMusic.right += phones.right;
    }

    streamMusic = { clampedLaneSample (streamMusic.left), clampedLaneSample (streamMusic.right) };
    rmsMeters[capturedMusicMeter].addFrame (streamMusic.left, streamMusic.right, false);
    streamMusic = lanes.streamMusicLine.processFrame (streamMusic);

    if (anyReturnActive)
    {
        const bool musicMuted = streamMixer.getLevelControl (StreamMixer::streamMusicLevel).load().muted;
        for (size_t k = 0; k < sends.size(); ++k)
        {
            const auto delayed = lanes.sendLines[k].processFrame (sends[k]);
            sends[k] = musicMuted ? StereoFrame {} : delayed;
        }
    }
}

void AudioEngine::publishCaptureLaneMeters() noexcept
{
    auto& lanes = *captureLanes;
    for (size_t k = 0; k < lanes.controls.size(); ++k)
        if (lanes.decision.entered[k])
        {
            lanes.controls[k].getStreamMeter().publish();
            lanes.controls[k].getHeadphonesMeter().publish();
        }
}

void AudioEngine::finishCaptureLanes() noexcept
{
    auto& lanes = *captureLanes;
    for (auto* record : lanes.decision.lane)
        if (record != nullptr)
            record->source.getHeadphoneMusicConfirmed().store (record->routeGate.isAllowed() && record->routeGate.isOpened(),
                                                               std::memory_order_relaxed);
    std::uint64_t underruns = 0, resyncs = 0;
    for (const auto& published : lanes.published)
        if (const auto* record = published.load (std::memory_order_acquire); record != nullptr)
        {
            underruns += record->resampler.getUnderruns();
            resyncs += record->resampler.getResyncs();
        }
    lanes.underrunTotal.store (underruns, std::memory_order_relaxed);
    lanes.resyncTotal.store (resyncs, std::memory_order_relaxed);
    lanes.musicDrift.store ((float)musicLane().resampler.getDrift(), std::memory_order_relaxed);
}
} // namespace rvl
