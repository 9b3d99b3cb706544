#include "platform/DuplexBlocks.h"

#include <algorithm>
#include <cmath>

namespace rvl::platform
{
namespace
{
// A loop of about 0.14 rad/s, damped: a clock difference of 0.1 % moves the fill by about
// two hundred frames at 44.1 kHz before it is taken up, and a window's noise (the chunks of
// both streams fall at their own moments) moves the rate by a few hundredths of a percent.
constexpr double paceProportional = 0.2; // per second
constexpr double paceIntegralGain = 0.02; // per second squared
constexpr double paceLimit = 0.005;
} // namespace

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
    paceCorrection = paceIntegral = 0.0;
    paceWindowBlocks = paceRate > 0.0 ? juce::jmax (1, juce::roundToInt (paceRate / blockSize)) : 0;
    restartFillWindow();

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

void DuplexBlocks::render (juce::AudioIODeviceCallback& callback, bool catchingUp) noexcept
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
            restartFillWindow();
        }
        if (! taking && ringFilled >= startFill)
            taking = true;
        if (taking && ringFilled < blockSize)
        {
            // Ran short: what is there stays for the next blocks, after a longer wait.
            taking = false;
            if (! catchingUp)
                startFill = juce::jmin (startFill + blockSize, maximumStartFill);
            ++xruns;
            restartFillWindow();
        }
        if (taking)
            followFill (ringFilled);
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

void DuplexBlocks::restartFillWindow() noexcept
{
    // The level to hold is measured again; the clocks' difference learnt so far stays.
    paceHasSetPoint = false;
    paceBlocks = 0;
    paceFillSum = 0;
}

void DuplexBlocks::followFill (int framesWaiting) noexcept
{
    if (paceWindowBlocks == 0)
        return;
    paceFillSum += framesWaiting;
    if (++paceBlocks < paceWindowBlocks)
        return;
    const auto mean = (double)paceFillSum / (double)paceBlocks;
    const auto seconds = (double)(paceBlocks * blockSize) / paceRate;
    paceBlocks = 0;
    paceFillSum = 0;
    if (! paceHasSetPoint)
    {
        paceSetPoint = mean;
        paceHasSetPoint = true;
        return;
    }
    // Frames above the level mean the recording comes faster than the blocks take it.
    const auto error = mean - paceSetPoint;
    const auto integral = paceIntegral + error * seconds;
    const auto correction = -(paceProportional * error + paceIntegralGain * integral) / paceRate;
    paceCorrection = juce::jlimit (-paceLimit, paceLimit, correction);
    if (std::abs (correction) <= paceLimit)
        paceIntegral = integral;
}
} // namespace rvl::platform
