#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace rvl::platform
{
/** Turns a recorded stream of interleaved frames and a playback stream that asks for
    interleaved frames into fixed blocks of one juce::AudioIODeviceCallback: the active
    input channels in, the active output channels out. Recorded frames wait in a ring;
    a block finds silence where they have not arrived, and a ring that holds more than
    four blocks (a stream that stalled, then caught up) drops its oldest frames to two,
    so the delay does not stay. prepare() makes every buffer; push() and render() neither
    lock nor allocate. [one thread at a time] */
class DuplexBlocks
{
public:
    /** recordChannels/playChannels: the streams' interleaved channel counts (0 for a
        stream that is not there); inputs/outputs: the active channels among them. */
    void prepare (int recordChannels, const juce::BigInteger& inputs, int playChannels, const juce::BigInteger& outputs,
                  int blockSize);

    /** Recorded frames; null data stands for a hole of that length (silence). */
    void push (const float* interleaved, int frames) noexcept;

    /** Frames recorded and not yet handed to a block. */
    int getFramesWaiting() const noexcept { return ringFilled; }

    /** One block through the callback; the block to play is then in getPlayback(). */
    void render (juce::AudioIODeviceCallback& callback) noexcept;

    /** blockSize interleaved frames of playChannels channels. */
    const float* getPlayback() const noexcept { return interleaved.data(); }

    /** Blocks that found fewer frames than they needed (once the recording began) and
        recordings that overflowed the ring. */
    int getXRuns() const noexcept { return xruns; }

private:
    int recordChannels = 0, playChannels = 0, blockSize = 0;
    std::vector<float> ring, inputData, outputData, interleaved;
    int ringFrames = 0, ringRead = 0, ringFilled = 0;
    bool started = false;
    int xruns = 0;
    std::vector<float*> inputPointers, outputPointers;
    std::vector<int> inputChannelIndex, outputChannelIndex;
};
} // namespace rvl::platform
