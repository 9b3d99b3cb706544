#include "media/MediaEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/*  Implementation notes
    renderBlock raises `rendering` before it tests `holdRender`, and a preparation raises
    `holdRender` before it waits for `rendering` to fall, so whatever a preparation swaps
    is never read by a block in flight. */

namespace rvl
{
MediaEngine::~MediaEngine() { running.store (false); }

bool MediaEngine::holdRendering()
{
    holdRender.store (true);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (rendering.load() && juce::Time::getMillisecondCounterHiRes() - start < 100.0)
        juce::Thread::sleep (1);
    if (rendering.load())
    {
        holdRender.store (false);
        return false;
    }
    return true;
}

bool MediaEngine::prepareToPlay (double rate)
{
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 192000.0)
        return false;

    std::lock_guard<std::mutex> lock (commitLock);
    running.store (false);
    transport.store (0);
    musicPosition.store (0.0);
    musicGeneration.fetch_add (1);
    trackGeneration.fetch_add (1);
    padGeneration.fetch_add (1);
    if (! holdRendering())
        return false;

    deviceRate.store (rate);
    holdRender.store (false);
    running.store (true);
    return true;
}

int MediaEngine::haltTransport() noexcept
{
    running.store (false);
    const auto previous = transport.exchange (0);
    musicPosition.store (0.0);
    musicGeneration.fetch_add (1);
    trackGeneration.fetch_add (1);
    padGeneration.fetch_add (1);
    return previous;
}

void MediaEngine::renderBlock (float* phones, float* stream, int frames, float* musicTap, float* padsTap) noexcept
{
    if (frames < 1 || frames > maxBlockFrames)
        return;
    for (auto* buffer : { phones, stream, musicTap, padsTap })
        if (buffer != nullptr)
            juce::FloatVectorOperations::clear (buffer, 2 * frames);

    rendering.exchange (true);
    if (! holdRender.load() && running.load())
    {
        // A restart drops what the ring held; with no decoder there is nothing queued.
        if (const auto generation = musicGeneration.load(); generation != lastMusicGeneration)
        {
            lastMusicGeneration = generation;
            acknowledgedGeneration.store (generation);
        }
    }
    rendering.store (false);
}
} // namespace rvl
