/*
 * Turns captured application audio into the Stream's music, the headphones' music and the effect
 * sends. setupCaptureLanes has to go first: it fills a shared decision with the lanes that may be
 * touched, heard, previewed and sent, and the later steps work from it. For each chunk
 * renderCaptureLanes fills the lane blocks before mixCaptureBlock sums them, because the mix
 * reuses the samples, gains and ring positions stored there; rendering can still withdraw a lane's
 * permission. prepareLaneSends keeps the delayed sends free of audio from an earlier source. The
 * last two methods hand meters, route confirmations and totals to other threads.
 */
#include "engine/AudioEngine.h"

#include "engine/CaptureLanes.h"
#include "engine/LaneGateEntry.h"

#include <algorithm>
#include <cmath>

/*  Implementation notes
    The capture lanes' part of the audio callback. Per callback the lanes' route words
    decide what may reach the headphones and whether the headphones may preview the
    Stream; per chunk each active lane reads its ring through its resampler, runs its
    insert chain and is gated into the mix frame by frame. Everything here reads atomics
    and audio-thread state only: no lock, no allocation, no wait. */

namespace rvl
{
namespace
{
float clampedLaneSample (float x) noexcept { return std::isfinite (x) ? juce::jlimit (-16.0f, 16.0f, x) : 0.0f; }
} // namespace

// Audio thread -------------------------------------------------------------------------

bool AudioEngine::captureAutoAppsAllowed() const noexcept
{
    // A held music lane refuses before anything else is considered. Otherwise the answer is yes
    // while the music lane has no application selected, or when the selected one plays to a
    // separate output.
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
    // Cleared because the loop further down skips a lane without a record or a selection, and such
    // a lane would otherwise keep the flags of the previous callback.
    d = {};
    LaneSetup result;
    result.anyApp = hasApplicationSource();

    lanes.streamMusicLine.setTargetDelay (appDelay);
    for (auto& line : lanes.sendLines)
        line.setTargetDelay (appDelay);

    for (int k = 0; k < numCaptureLanes; ++k)
    {
        d.entered[(size_t)k] = gates.entered (k);
        // The record is taken only when the lane's gate was entered, since setApplicationSource
        // closes that gate and waits for it to drain before changing the record. A lane that was
        // not entered counts as inactive for the whole callback.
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
        // A generation of -1 means no stream has been seen yet, so the first one does not ask for
        // the insert chain to be prepared again.
        if (block.generationSeen != -1)
            vstHost.setLaneNeedsReprepare (k, true);
        // Raising the change count makes the word differ from the acknowledged one, which ends an
        // acceptance given for the previous stream. For this to work the callers must read the
        // word after this step, as they do.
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

    // This flag latches: nothing in the callback clears it, so a lane that ran effects on an
    // unsuitable route stays out of the headphones even if the route improves. A new selection or
    // prepareCaptureLanes resets it.
    if (d.capturing[0] && vstHost.getAppEffectCount (0) > 0 && (obs0 || class0 != platform::routeSeparateEndpoint || hold0 == routeword::holdMusicHeld))
        lanes.blocked[0].store (1);
    const bool blocked0 = lanes.blocked[0].load() != 0;
    // With no application selected, entering the gate is enough. A selected one must be capturing,
    // not held, and either on a separate output or on an unverified route whose word equals the
    // acknowledged word exactly, so any later change of the word withdraws the acceptance.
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
    // The preview is stricter than the headphone music. An accepted unverified route sets allowed
    // for the music lane, yet still fails here because the class is not a separate endpoint. With
    // no application on any lane only the outputs, the tap and the OBS flag count.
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
        // Lanes 1-3 have no case for an accepted unverified route: only a separate output will do.
        // They also follow the music lane's hold, read once above so that they all judge by the
        // same value.
        d.safe[kk] = d.capturing[kk] && routeword::routeClassOf (word) == platform::routeSeparateEndpoint && ! obs
                     && hold0 != routeword::holdMusicHeld;
        if (d.capturing[kk] && vstHost.getAppEffectCount (k) > 0 && ! d.safe[kk])
            lanes.blocked[kk].store (1);
        d.allowed[kk] = d.safe[kk] && lanes.blocked[kk].load() == 0;
        d.sendMusic[kk] = ! obs;
        if (record->routeGate.noteRoute (word, record->source.getRing().getWritten()))
            result.routeChanged = true;
        record->routeGate.setAllowed (d.allowed[kk]);
        // The flag can only go from true to false in this loop, so one selected lane that is
        // refused, or whose gate has not opened yet, is enough to forbid the preview.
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
        // A changed selection count means the delay line and the returns may still hold the
        // previous application's sound, so both are emptied before the new one feeds them.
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
        // The send lines stand still while no return is active, because the mix does not process
        // them then. On the first callback with a return they would play whatever was left inside,
        // hence the clearing.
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
            // An unsafe frame can still sit in the delay line after the lane turns safe, so the
            // countdown waits for it to leave. With a delay of 480 and callbacks of 128 it is set
            // to 608, then runs 480, 352, 224, 96, 0: the fifth safe callback sets sendSafe.
            // Without a delay the first one does.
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
        // An inactive lane's block is read by nobody (the mix skips the lane), so it is not
        // written either: 4 KiB a lane a chunk that would only evict the chain's state.
        if (! d.active[k])
            continue;

        auto& ring = record->source.getRing();
        auto& control = lanes.controls[k];
        for (int i = 0; i < n; ++i)
        {
            StereoFrame frame;
            // When capture stops, the last frame shrinks by 3 percent per frame instead of
            // dropping to zero at once, which would click. From 1.0 it is near 0.05 after 100
            // frames.
            if (d.capturing[k])
                frame = record->resampler.readFrame (ring);
            else
                frame = { block.last.left * 0.97f, block.last.right * 0.97f };
            block.last = frame;
            // Stored because the gate is applied later, in the mix, and needs the ring position
            // that belongs to this frame.
            block.positions[(size_t)i] = ring.getRead();
            const auto g = control.advance();
            block.left[(size_t)i] = g.trim * frame.left;
            block.right[(size_t)i] = g.trim * frame.right;
            // The sends are taken here, ahead of the insert chain, so they carry the sound without
            // the lane's inserts.
            block.sends[(size_t)i] = { g.stream * g.trim * frame.left, g.stream * g.trim * frame.right };
            // The gains advance once per frame, so the mix must reuse these stored values; a
            // second advance would run the ramps at double speed.
            block.gains[(size_t)i] = g;
        }
        if (! d.capturing[k])
            continue;
        vstHost.processAppInsertChain ((int)k, block.left.data(), block.right.data(), n);
        // Checked again after the chain has run, since the effect count may have changed since
        // setup. Closing the gate here still comes before the mix gates this same chunk.
        if (vstHost.getAppEffectCount ((int)k) > 0 && ! d.safe[k])
        {
            lanes.blocked[k].store (1);
            record->routeGate.noteRoute (record->source.getRouteWord().load(), ring.getWritten());
            record->routeGate.setAllowed (false);
            d.allowed[k] = false;
        }
    }
}

void AudioEngine::mixCaptureBlock (int n) noexcept
{
    auto& lanes = *captureLanes;
    auto& d = lanes.decision;
    float* const streamMusic = lanes.streamMusic.data();
    float* const phonesMusic = lanes.phonesMusic.data();
    std::fill_n (streamMusic, 2 * n, 0.0f);
    std::fill_n (phonesMusic, 2 * n, 0.0f);
    // Lane by lane over the chunk: each frame still sums the lanes in lane order.
    for (size_t k = 0; k < lanes.blocks.size(); ++k)
    {
        if (! d.active[k])
            continue;
        const auto& block = lanes.blocks[k];
        auto& gate = d.lane[k]->routeGate;
        auto& laneStreamMeter = lanes.controls[k].getStreamMeter();
        auto& laneHeadphonesMeter = lanes.controls[k].getHeadphonesMeter();
        for (int i = 0; i < n; ++i)
        {
            const auto& g = block.gains[(size_t)i];
            const StereoFrame frame { block.left[(size_t)i], block.right[(size_t)i] };
            // Only the headphones' copy passes the gate. The Stream takes the ungated frame, so a
            // lane refused for the headphones is still streamed.
            const auto gated = gate.gateFrame (frame, block.positions[(size_t)i]);
            const StereoFrame phones { gated.left * g.headphones * g.mute, gated.right * g.headphones * g.mute };
            const StereoFrame stream { g.stream * g.mute * frame.left, g.stream * g.mute * frame.right };
            laneStreamMeter.addFrame (stream.left, stream.right);
            laneHeadphonesMeter.addFrame (phones.left, phones.right);
            streamMusic[2 * i] += stream.left;
            streamMusic[2 * i + 1] += stream.right;
            phonesMusic[2 * i] += phones.left;
            phonesMusic[2 * i + 1] += phones.right;
        }
    }

    auto& musicMeter = rmsMeters[capturedMusicMeter];
    for (int i = 0; i < 2 * n; i += 2)
    {
        // Clamped after the lanes are summed and before the delay line, so the meter shows the
        // music ahead of its delay.
        streamMusic[i] = clampedLaneSample (streamMusic[i]);
        streamMusic[i + 1] = clampedLaneSample (streamMusic[i + 1]);
        musicMeter.addFrame (streamMusic[i], streamMusic[i + 1], false);
    }
    lanes.streamMusicLine.processBlock (streamMusic, n);

    if (anyReturnActive)
    {
        const bool musicMuted = streamMixer.getLevelControl (StreamMixer::streamMusicLevel).load().muted;
        for (size_t k = 0; k < lanes.sendLines.size(); ++k)
        {
            const bool sending = d.active[k] && d.sendMusic[k];
            auto& line = lanes.sendLines[k];
            auto& sends = lanes.sends[k];
            for (int i = 0; i < n; ++i)
            {
                // The line is fed silence when the lane is not sending, and keeps running while
                // the music is muted, so its contents stay in step with time and no old sound
                // appears on unmuting.
                const auto delayed = line.processFrame (sending ? lanes.blocks[k].sends[(size_t)i] : StereoFrame {});
                sends[(size_t)i] = musicMuted ? StereoFrame {} : delayed;
            }
        }
    }
}

void AudioEngine::publishCaptureLaneMeters() noexcept
{
    auto& lanes = *captureLanes;
    // Lanes that were not entered are left alone, because setApplicationSource may be resetting
    // their meters at that moment.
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
    // This is the confirmation canListenToStream waits for: it becomes true only after the gate
    // has been allowed and has opened in a callback.
    for (auto* record : lanes.decision.lane)
        if (record != nullptr)
            record->source.getHeadphoneMusicConfirmed().store (record->routeGate.isAllowed() && record->routeGate.isOpened(),
                                                               std::memory_order_relaxed);
    // Totals run over the published records rather than the entered ones, so they do not dip while
    // a lane's gate is closed for a selection.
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
