#pragma once

#include "dsp/GateWord.h"

#include <atomic>
#include <cstdint>

namespace rvl
{
/** The vocal gate and the fade words of a live vocal switch. The coordinator writes a
    fade command (request id x 4 + 1 fade out, + 2 fade in); the audio thread takes it
    over at the next chunk, ramps the voice over 15 ms and acknowledges: a fade out once
    the gate is closed and drained, a fade in once the gain is back at 1 with no fault. */
class VocalFade
{
public:
    static constexpr std::uint64_t commandNone = 0;
    static constexpr std::uint64_t commandFadeOut = 1;
    static constexpr std::uint64_t commandFadeIn = 2;

    VocalFade() noexcept = default;

    /** Command, acknowledgements and fault cleared, gain 1, step from the rate, gate
        closed then opened. [device preparation, or the coordinator while audio cannot run it] */
    void reset (double rate) noexcept;

    /** [coordinator] */
    void requestFadeOut (std::uint64_t requestId) noexcept { fadeCommand.store (requestId * 4 + commandFadeOut); }
    void requestFadeIn (std::uint64_t requestId) noexcept { fadeCommand.store (requestId * 4 + commandFadeIn); }
    void setCommittedRequestId (std::uint64_t id) noexcept { committedRequestId.store (id); }
    void clearFault() noexcept { faultWord.store (0); }

    std::uint64_t getFadeOutAck() const noexcept { return fadeOutAck.load(); }
    std::uint64_t getFadeInAck() const noexcept { return fadeInAck.load(); }
    std::uint64_t getFaultWord() const noexcept { return faultWord.load(); }
    float getPublishedGain() const noexcept { return publishedGain.load(); }
    GateWord& getGate() noexcept { return gate; }
    int getFadeFrames() const noexcept;

    /** One chunk. `render` runs the vocal processor into the two interleaved stereo outputs
        and returns whether the VST3 vocal mode runs with a faulted Voice effect.
        [audio thread] */
    template <typename Render>
    void processChunk (int numFrames, float* headphoneVoice, float* streamVoice, Render&& render) noexcept
    {
        takeOverCommand();
        {
            GatePass pass (gate);
            if (pass)
            {
                const bool vstFaulted = render();
                applyFade (numFrames, headphoneVoice, streamVoice, vstFaulted);
            }
            else
            {
                silence (numFrames, headphoneVoice, streamVoice);
            }
        }
        acknowledge();
    }

private:
    void takeOverCommand() noexcept;
    void applyFade (int numFrames, float* headphoneVoice, float* streamVoice, bool vstFaulted) noexcept;
    void acknowledge() noexcept;
    static void silence (int numFrames, float* a, float* b) noexcept;

    GateWord gate { gateClosedBit };
    std::atomic<std::uint64_t> fadeCommand { 0 };
    std::atomic<std::uint64_t> fadeOutAck { 0 };
    std::atomic<std::uint64_t> fadeInAck { 0 };
    std::atomic<std::uint64_t> committedRequestId { 0 };
    std::atomic<std::uint64_t> faultWord { 0 };
    std::atomic<float> publishedGain { 1.0f };
    std::uint64_t commandInForce = 0;
    float gain = 1.0f;
    float step = 1.0f / 720.0f;
};
} // namespace rvl
