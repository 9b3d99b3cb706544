/*
 * Runs one media chunk: the media engine fills the headphone, Stream and tap buffers, then the
 * Stream and the taps pass through their delay lines, while the headphone buffer is left
 * undelayed.
 */
#include "engine/EngineMediaPath.h"

namespace rvl
{
bool EngineMediaPath::prepare (double rate)
{
    if (! media.prepareToPlay (rate))
        return false;
    for (auto* line : { &streamMediaLine, &musicSendLine, &padsSendLine })
        line->prepare (rate);
    return true;
}

void EngineMediaPath::setTargetDelay (int mediaDelay) noexcept
{
    for (auto* line : { &streamMediaLine, &musicSendLine, &padsSendLine })
        line->setTargetDelay (mediaDelay);
}

void EngineMediaPath::clearSendLines() noexcept
{
    musicSendLine.clear();
    padsSendLine.clear();
}

void EngineMediaPath::render (int n, bool withTaps) noexcept
{
    // n must not exceed chunkFrames, since each buffer holds 2 * chunkFrames interleaved floats.
    // Null tap pointers mean no taps are wanted.
    media.renderBlock (phones.data(), stream.data(), n, withTaps ? musicTap.data() : nullptr,
                       withTaps ? padsTap.data() : nullptr);
    streamMediaLine.processBlock (stream.data(), n);
    if (withTaps)
    {
        musicSendLine.processBlock (musicTap.data(), n);
        padsSendLine.processBlock (padsTap.data(), n);
    }
}
} // namespace rvl
