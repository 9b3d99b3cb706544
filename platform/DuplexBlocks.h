#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace rvl::platform
{
/** Turns a recorded stream of interleaved frames and a playback stream that asks for
    interleaved frames into fixed blocks of one juce::AudioIODeviceCallback: the active
    input channels in, the active output channels out. Recorded frames wait in a ring
    until it holds the start fill; from then on each block takes its frames from the ring.
    The two streams' requests come at their own moments, so the start fill is what lets a
    late recording still be in time. A block that finds less than it needs plays silence,
    leaves what is there for later and waits for the start fill again, which then grows
    by one block up to its limit; a ring that holds two blocks more than the start fill
    (a stream that stalled, then caught up) drops its oldest frames down to it, so the
    delay does not stay. The recording's clock is not the playback's (another device, or
    a server that rounds each delivery to whole frames), so the blocks also measure the
    ring's mean fill over each second and ask for the recording's rate to be nudged
    (getRecordingPace(), a factor for the server's resampler) until that fill holds where
    it was when the blocks began to take: without it the slack drains at the clocks'
    difference and every drained slack is a block of silence. prepare() makes every
    buffer; push() and render() neither lock nor allocate. [one thread at a time] */
class DuplexBlocks
{
public:
    /** recordChannels/playChannels: the streams' interleaved channel counts (0 for a
        stream that is not there); inputs/outputs: the active channels among them. */
    void prepare (int recordChannels, const juce::BigInteger& inputs, int playChannels, const juce::BigInteger& outputs,
                  int blockSize, int startFill, int maximumStartFill);

    /** Measures the ring's fill over windows of about a second at this rate, from the next
        prepare() on; 0 leaves the pace at 1. */
    void followRecordingClock (double sampleRate) noexcept { paceRate = sampleRate; }

    /** Recorded frames; null data stands for a hole of that length (silence). */
    void push (const float* interleaved, int frames) noexcept;

    /** Frames recorded and not yet handed to a block. */
    int getFramesWaiting() const noexcept { return ringFilled; }

    /** One block through the callback; the block to play is then in getPlayback().
        catchingUp: the playback asked for this block at once after another (it refills a
        buffer that ran dry or grew), so a recording that runs short meanwhile is not late
        and the start fill does not grow for it. */
    void render (juce::AudioIODeviceCallback& callback, bool catchingUp = false) noexcept;

    /** blockSize interleaved frames of playChannels channels. */
    const float* getPlayback() const noexcept { return interleaved.data(); }

    /** Blocks that found fewer frames than they needed (once the recording began), piles
        dropped and recordings that overflowed the ring. */
    int getXRuns() const noexcept { return xruns; }

    /** The frames the ring must hold before blocks take the recording. */
    int getStartFill() const noexcept { return startFill; }

    /** The factor the recording's rate should be multiplied by (above 1 when it comes
        slower than the blocks take it), within 0.5 % of 1. */
    double getRecordingPace() const noexcept { return 1.0 + paceCorrection; }

private:
    void followFill (int framesWaiting) noexcept;
    void restartFillWindow() noexcept;

    int recordChannels = 0, playChannels = 0, blockSize = 0;
    std::vector<float> ring, inputData, outputData, interleaved;
    int ringFrames = 0, ringRead = 0, ringFilled = 0;
    int startFill = 0, maximumStartFill = 0;
    bool started = false; // the recording has been taken from at least once
    bool taking = false; // the ring held the start fill and has not run short since
    int xruns = 0;

    // The pace: a proportional-integral loop on the mean fill of each window.
    double paceRate = 0.0, paceCorrection = 0.0, paceIntegral = 0.0, paceSetPoint = 0.0;
    bool paceHasSetPoint = false;
    int paceWindowBlocks = 0, paceBlocks = 0;
    long long paceFillSum = 0;
    std::vector<float*> inputPointers, outputPointers;
    std::vector<int> inputChannelIndex, outputChannelIndex;
};
} // namespace rvl::platform
