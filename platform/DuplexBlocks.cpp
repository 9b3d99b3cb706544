#include "platform/DuplexBlocks.h"

#include <algorithm>

namespace rvl::platform
{
void DuplexBlocks::prepare (int recordCount, const juce::BigInteger& inputs, int playCount, const juce::BigInteger& outputs,
                            int size, int fill, int maximumFill)
{
    recordChannels = juce::jmax (0, recordCount);
    playChannels = juce::jmax (0, playCount);
    blockSize = juce::jmax (1, size);
    startFill = juce::jmax (blockSize, fill);
    maximumStartFill = juce::jmax (startFill, maximumFill);
    // Room for the largest start fill, the pile above it and the frames of one arrival.
    ringFrames = maximumStartFill + 4 * blockSize;
    ring.assign ((size_t)(ringFrames * juce::jmax (1, recordChannels)), 0.0f);
    ringRead = ringFilled = 0;
    started = taking = false;
    xruns = 0;

    inputPointers.clear();
    inputChannelIndex.clear();
    outputPointers.clear();
    outputChannelIndex.clear();
    for (int c = 0; c < recordChannels; ++c)
        if (inputs[c])
            inputChannelIndex.push_back (c);
    for (int c = 0; c < playChannels; ++c)
        if (outputs[c])
            outputChannelIndex.push_back (c);
    inputData.assign ((size_t)blockSize * juce::jmax ((size_t)1, inputChannelIndex.size()), 0.0f);
    outputData.assign ((size_t)blockSize * juce::jmax ((size_t)1, outputChannelIndex.size()), 0.0f);
    interleaved.assign ((size_t)(blockSize * juce::jmax (1, playChannels)), 0.0f);
    for (size_t n = 0; n < inputChannelIndex.size(); ++n)
        inputPointers.push_back (inputData.data() + n * (size_t)blockSize);
    for (size_t n = 0; n < outputChannelIndex.size(); ++n)
        outputPointers.push_back (outputData.data() + n * (size_t)blockSize);
}

void DuplexBlocks::push (const float* data, int frames) noexcept
{
    if (recordChannels == 0)
        return;
    bool overflowed = false;
    for (int f = 0; f < frames; ++f)
    {
        if (ringFilled == ringFrames)
        {
            ringRead = (ringRead + 1) % ringFrames;
            --ringFilled;
            overflowed = true;
        }
        auto* frame = ring.data() + (size_t)(((ringRead + ringFilled) % ringFrames) * recordChannels);
        for (int c = 0; c < recordChannels; ++c)
            frame[c] = data != nullptr ? data[(size_t)(f * recordChannels + c)] : 0.0f;
        ++ringFilled;
    }
    // Frames that piled up before the first block took any were never due.
    if (overflowed && started)
        ++xruns;
}

void DuplexBlocks::render (juce::AudioIODeviceCallback& callback) noexcept
{
    int available = 0;
    if (recordChannels > 0)
    {
        if (ringFilled > startFill + 2 * blockSize)
        {
            const auto dropped = ringFilled - startFill;
            ringRead = (ringRead + dropped) % ringFrames;
            ringFilled -= dropped;
            if (started)
                ++xruns;
        }
        if (! taking && ringFilled >= startFill)
            taking = true;
        if (taking && ringFilled < blockSize)
        {
            // Ran short: what is there stays for the next blocks, after a longer wait.
            taking = false;
            startFill = juce::jmin (startFill + blockSize, maximumStartFill);
            ++xruns;
        }
        available = taking ? blockSize : 0;
    }
    for (size_t n = 0; n < inputPointers.size(); ++n)
    {
        auto* out = inputPointers[n];
        const auto c = inputChannelIndex[n];
        for (int f = 0; f < available; ++f)
            out[f] = ring[(size_t)(((ringRead + f) % ringFrames) * recordChannels + c)];
        std::fill (out + available, out + blockSize, 0.0f);
    }
    if (available > 0)
    {
        ringRead = (ringRead + available) % ringFrames;
        ringFilled -= available;
        started = true;
    }

    std::fill (outputData.begin(), outputData.end(), 0.0f);
    callback.audioDeviceIOCallbackWithContext (inputPointers.data(), (int)inputPointers.size(), outputPointers.data(),
                                               (int)outputPointers.size(), blockSize, {});

    std::fill (interleaved.begin(), interleaved.end(), 0.0f);
    for (size_t n = 0; n < outputPointers.size(); ++n)
    {
        const auto* in = outputPointers[n];
        const auto c = (size_t)outputChannelIndex[n];
        for (int f = 0; f < blockSize; ++f)
            interleaved[(size_t)f * (size_t)playChannels + c] = in[f];
    }
}
} // namespace rvl::platform
