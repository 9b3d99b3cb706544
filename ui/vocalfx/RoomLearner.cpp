/*
 * Gathers noise frames over a timed capture and boils them down to one level per band and a
 * verdict. start() arms the countdown, tick() collects until it returns finished, and getFrames()
 * then holds what evaluateRoomCapture() needs.
 */
#include "ui/vocalfx/RoomLearner.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
RoomCaptureResult evaluateRoomCapture (const std::vector<RoomFrame>& frames)
{
    RoomCaptureResult result;
    const auto n = frames.size();
    if (n < (size_t)RoomLearner::neededFrames)
        return result;

    int voiced = 0;
    float loudest = -120.0f;
    std::vector<float> values (n);
    for (size_t band = 0; band < 24; ++band)
    {
        for (size_t k = 0; k < n; ++k)
            values[k] = frames[k][band];
        std::sort (values.begin(), values.end());
        // With 60 frames this compares sorted values 45 and 15, so a few short peaks do not count
        // as a voice.
        if (values[3 * n / 4] - values[n / 4] > 12.0f)
            ++voiced;
        // A median of -63.3 dB becomes -62.3 and is rounded to -62.5.
        const float level = std::clamp (std::round ((values[n / 2] + 1.0f) * 2.0f) / 2.0f, -120.0f, -20.0f);
        result.profileDb[band] = level;
        loudest = std::max (loudest, level);
    }
    if (voiced >= 8)
        result.outcome = RoomCaptureOutcome::voiceHeard;
    else if (loudest > -24.0f)
        result.outcome = RoomCaptureOutcome::tooLoud;
    else if (loudest < -110.0f)
        result.outcome = RoomCaptureOutcome::silence;
    else
        result.outcome = RoomCaptureOutcome::learned;
    return result;
}

void RoomLearner::start (std::uint32_t frameCounter)
{
    frames.clear();
    frames.reserve ((size_t)fullFrames);
    // A frame published before the start is not taken for a new one.
    lastCounter = frameCounter;
    countdown = captureTicks;
    elapsed = 0;
    firstArrival = lastArrival = -1;
    extended = false;
}

void RoomLearner::stop() { countdown = 0; }

RoomLearner::Step RoomLearner::tick (std::uint32_t frameCounter, const RoomFrame& levels)
{
    if (countdown <= 0)
        return Step::running;
    if (frameCounter != lastCounter)
    {
        lastCounter = frameCounter;
        if (elapsed >= settleTicks && frames.size() < (size_t)longestTicks)
        {
            frames.push_back (levels);
            if (firstArrival < 0)
                firstArrival = elapsed;
            lastArrival = elapsed;
        }
    }
    ++elapsed;
    if (--countdown > 0)
        return countdown % 30 == 0 ? Step::wholeSecond : Step::running;

    // Frames that kept coming, only too slowly: give the capture the time they need.
    const int got = (int)frames.size();
    if (! extended && got >= 2 && got < neededFrames)
    {
        const double gap = (double)(lastArrival - firstArrival) / (got - 1);
        const bool stillArriving = (elapsed - 1 - lastArrival) <= 2.0 * gap + 1.0;
        if (stillArriving)
        {
            extended = true;
            // Example: 27 frames, 4 ticks apart, leave 81 to collect, so the capture runs 324
            // ticks more. The extended flag allows this once, so the next zero ends it.
            countdown = std::min ((int)std::ceil ((fullFrames - got) * gap), longestTicks - elapsed);
            if (countdown > 0)
                return Step::wholeSecond;
        }
    }
    countdown = 0;
    return Step::finished;
}
} // namespace rvl
