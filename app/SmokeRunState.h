#pragma once

#include <array>
#include <cstdint>

namespace rvl
{
/** What a running smoke run has seen so far; the start-up's arguments stay in
    SmokeArguments. [message thread] */
struct SmokeRunState
{
    bool audioOpened = false;
    bool microphoneStayedMuted = true; // every tick saw a hold bit
    int windowIndex = 0; // routing: 0, 1 or 2
    int settleTicks = 6;
    std::uint64_t streamSamples = 0, windowFrames = 0;
    std::array<float, 3> windowPeaks {};
    bool obsReceived = false;
    std::uint64_t audioStartNs = 0;
    bool deviceStayedRunning = true;
    float maximumLimiterReductionDb = 0.0f;
    int lastPhase = -2;
    std::int64_t lastProgressSlot = -1;
    std::uint64_t obsNonReceivingTicks = 0, musicUnavailableTicks = 0;

    static constexpr int tickMs = 40;
};
} // namespace rvl
