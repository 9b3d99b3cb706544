#pragma once

#include "dsp/CaptureResampler.h"
#include "engine/AlignmentDelayLine.h"
#include "engine/CaptureLaneControl.h"
#include "engine/CaptureSource.h"
#include "engine/MonitorRouteGate.h"

#include <array>
#include <atomic>
#include <memory>

namespace rvl
{
/** One capture lane's application record: its source, the resampler and route gate
    that bring the capture into the mix, and the selection flags the callback reads.
    Lane 0's record lives as long as the engine; lanes 1-3 get one on their first
    selection of an application and keep it (with an empty application) afterwards. */
struct AppCaptureLane
{
    AppCaptureLane (CaptureSource* owner, bool captureThreads, const platform::ApplicationCaptureFactory& factory)
        : source (owner, captureThreads, factory)
    {
    }

    CaptureSource source;
    CaptureResampler resampler;
    MonitorRouteGate routeGate;
    MusicApplication application; // message thread, engine mutex
    std::atomic<bool> applicationSelected { false };
    std::atomic<bool> isObs { false };
};

/** The audio thread's per-chunk work area of one lane. */
struct CaptureLaneBlock
{
    static constexpr int frames = 256;

    std::array<float, frames> left {}, right {};
    std::array<LaneGains, frames> gains {};
    std::array<StereoFrame, frames> sends {};
    std::array<std::uint64_t, frames> positions {};
    StereoFrame last;
    std::int64_t generationSeen = -1;
};

/** The per-callback decisions about the lanes. [audio thread] */
struct LaneDecisions
{
    std::array<AppCaptureLane*, 4> lane {}; // the records of the lanes that are active this callback
    std::array<bool, 4> entered {}, active {}, capturing {}, safe {}, allowed {}, sendMusic {}, sendSafe {};
};

/** Everything the engine keeps for its four capture lanes; allocated once with the engine. */
struct CaptureLanes
{
    static constexpr int numLanes = 4;

    platform::ApplicationCaptureFactory factory;
    std::array<std::unique_ptr<AppCaptureLane>, numLanes> owned;
    std::array<std::atomic<AppCaptureLane*>, numLanes> published {};
    std::array<CaptureLaneControl, numLanes> controls;
    std::array<std::atomic<std::uint8_t>, numLanes> blocked {};
    std::array<std::atomic<std::uint64_t>, numLanes> selectionCounter {};
    std::array<CaptureLaneBlock, numLanes> blocks;

    // The captured music for the Stream and the four lanes' Return sends, aligned.
    AlignmentDelayLine streamMusicLine;
    std::array<AlignmentDelayLine, numLanes> sendLines;
    std::array<int, numLanes> sendCountdown {};
    std::array<std::uint64_t, numLanes> sendSourceSeen {};
    // One chunk of the lanes' sum, interleaved: the aligned Stream music and the headphone
    // music; and each lane's aligned send (written only while a Return is active).
    std::array<float, 2 * CaptureLaneBlock::frames> streamMusic {}, phonesMusic {};
    std::array<std::array<StereoFrame, CaptureLaneBlock::frames>, numLanes> sends {};
    bool anyReturnWasActive = false;
    LaneDecisions decision;

    std::atomic<std::uint64_t> underrunTotal { 0 }, resyncTotal { 0 };
    std::atomic<float> musicDrift { 0.0f };
};
} // namespace rvl
