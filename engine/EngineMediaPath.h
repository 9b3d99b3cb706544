#pragma once

#include "engine/AlignmentDelayLine.h"
#include "media/MediaEngine.h"

#include <array>

namespace rvl
{
/** The engine's side of the media engine: the one MediaEngine, its four chunk buffers
    (headphones, Stream, music-only and pads-only taps, interleaved stereo) and the delay
    lines that align them with the Stream: the Stream media line and the music and pads
    send lines of the Shared FX Returns. Everything is allocated at construction. */
class EngineMediaPath
{
public:
    static constexpr int chunkFrames = MediaEngine::maxBlockFrames;

    MediaEngine& getMediaEngine() noexcept { return media; }

    /** The media engine prepared for the rate, then the three lines. False when the media
        engine refuses. [device preparation] */
    bool prepare (double rate);

    /** Stops the transport. [any thread] */
    void halt() noexcept { media.haltTransport(); }

    /** The Stream media line and both send lines move to mediaDelay. [audio thread] */
    void setTargetDelay (int mediaDelay) noexcept;

    /** Zeroes the music and pads send lines (the Returns just became active). [audio thread] */
    void clearSendLines() noexcept;

    /** Renders n frames and delays the Stream output; with taps (a Return is active) the
        two taps are rendered and delayed too, else they stay silent. [audio thread] */
    void render (int n, bool withTaps) noexcept;

    StereoFrame getHeadphoneFrame (int i) const noexcept { return frameOf (phones, i); }
    const float* getHeadphoneBlock() const noexcept { return phones.data(); } // interleaved
    StereoFrame getStreamFrame (int i) const noexcept { return frameOf (stream, i); }
    const float* getMusicTap() const noexcept { return musicTap.data(); }
    const float* getPadsTap() const noexcept { return padsTap.data(); }
    const AlignmentDelayLine& getStreamMediaLine() const noexcept { return streamMediaLine; }

private:
    using Block = std::array<float, 2 * chunkFrames>;
    static StereoFrame frameOf (const Block& b, int i) noexcept { return { b[(size_t)(2 * i)], b[(size_t)(2 * i + 1)] }; }

    MediaEngine media;
    Block phones {}, stream {}, musicTap {}, padsTap {};
    AlignmentDelayLine streamMediaLine, musicSendLine, padsSendLine;
};
} // namespace rvl
