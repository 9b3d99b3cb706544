/*
 * Checks decoded pad sounds and gives each a copy at the device rate where the memory limits allow
 * it. preparePadSamples first validates the pads and frees copies made for another rate, then
 * compares the summed memory with the limits, and last calls resampleTo for pads that have no
 * fitting copy, keeping the byte sum up to date. resampleTo renders through a SincResampler and
 * stores a result code, which padFallbackText turns into the status text. The source is never
 * changed here, so a pad without a copy still has its sound.
 */
#include "media/PadSample.h"

#include "media/MediaFormats.h"
#include "media/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace rvl
{
namespace
{
std::uint64_t bufferBytes (const juce::AudioBuffer<float>& b) noexcept
{
    return (std::uint64_t)b.getNumSamples() * (std::uint64_t)b.getNumChannels() * 4u;
}
} // namespace

std::uint64_t PadSample::memoryBytes() const noexcept { return bufferBytes (source) + bufferBytes (prepared); }
std::uint64_t PadSample::sourceBytes() const noexcept { return bufferBytes (source); }

void PadSample::freePrepared()
{
    prepared = juce::AudioBuffer<float>();
    preparedRate = 0.0;
}

int PadSample::resampleTo (double deviceRate, std::uint64_t budgetBytes, int quality)
{
    // A copy that is already right is kept only while it fits the budget; otherwise it is freed
    // below and the size is judged again.
    if (isPreparedAt (deviceRate) && memoryBytes() <= budgetBytes)
        return lastPrepareResult;

    freePrepared();
    const auto finish = [this] (int result)
    {
        lastPrepareResult = result;
        return result;
    };

    // Equal rates need no copy, so this returns with prepared empty.
    if (sourceRate == deviceRate)
        return finish (sourceAtDeviceRate);
    const int n = source.getNumSamples();
    if (! isMediaRate (sourceRate) || ! isMediaRate (deviceRate) || source.getNumChannels() != 2 || n < 1)
        return finish (fallbackQuality);

    const auto m = (std::uint64_t)std::ceil ((double)n * deviceRate / sourceRate);
    const auto sourceSize = 8u * (std::uint64_t)n;
    // Eight bytes hold one stereo float frame. A 10 s sound at 44.1 kHz takes 3,528,000 bytes and
    // its 48 kHz copy 3,840,000, together over the 6,291,456 of one pad, so it gets
    // fallbackMemory. Testing the source size first keeps the unsigned subtraction from wrapping.
    if (budgetBytes < sourceSize || 8u * m > budgetBytes - sourceSize)
        return finish (fallbackMemory);

    SincResampler resampler;
    juce::AudioBuffer<float> out;
    try
    {
        resampler.prepare (sourceRate, deviceRate, quality);
        out.setSize (2, (int)m);
    }
    catch (const std::exception&)
    {
        return finish (fallbackQuality);
    }

    // Windows that reach past either end are copied, zero-padded, into fixed scratch.
    static_assert (SincResampler::maxTaps == 2304);
    std::array<float, SincResampler::maxTaps> scratchLeft {}, scratchRight {};
    const float* inLeft = source.getReadPointer (0);
    const float* inRight = source.getReadPointer (1);
    float* outLeft = out.getWritePointer (0);
    float* outRight = out.getWritePointer (1);
    const int taps = resampler.getTaps();
    const int lead = resampler.getLeadFrames();
    for (int k = 0; k < (int)m; ++k)
    {
        // Computed from k each time, so rounding errors do not add up over a long sound.
        const double p = (double)k * sourceRate / deviceRate;
        const auto whole = std::floor (p);
        const auto first = (std::int64_t)whole - lead;
        const double fraction = p - whole;
        // At 44.1 to 48 kHz with quality 64 there are 64 taps and a lead of 31, so output frame 0
        // would start at -31 and takes the scratch path.
        if (first >= 0 && first + taps <= n)
        {
            resampler.interpolate (inLeft + first, inRight + first, fraction, outLeft[k], outRight[k]);
            continue;
        }
        for (int j = 0; j < taps; ++j)
        {
            const auto i = first + j;
            const bool inside = i >= 0 && i < n;
            scratchLeft[(size_t)j] = inside ? inLeft[i] : 0.0f;
            scratchRight[(size_t)j] = inside ? inRight[i] : 0.0f;
        }
        resampler.interpolate (scratchLeft.data(), scratchRight.data(), fraction, outLeft[k], outRight[k]);
    }

    // Stored only once every frame is rendered; the failures above leave prepared empty and
    // preparedRate at 0.
    prepared = std::move (out);
    preparedRate = deviceRate;
    return finish (resampled);
}

juce::String padFallbackText (int result)
{
    if (result == PadSample::fallbackMemory)
        return "Sound ready (linear fallback: sample memory limit). ";
    if (result == PadSample::fallbackQuality)
        return "Sound ready (linear fallback: quality preparation unavailable). ";
    return {};
}

juce::Result preparePadSamples (PadSamples& samples, PadTexts& padStatus, std::uint64_t& totalBytes, double deviceRate)
{
    std::uint64_t sum = 0;
    bool padOverLimit = false;
    for (auto& sample : samples)
    {
        if (sample == nullptr)
            continue;
        const int frames = sample->source.getNumSamples();
        if (sample->source.getNumChannels() != 2 || frames < 1 || frames > PadLimits::maxFrames
            || ! isMediaRate (sample->sourceRate) || (double)frames > sample->sourceRate * 10.0)
            return juce::Result::fail ("Invalid sound sample payload");
        if (! sample->isPreparedAt (deviceRate))
            sample->freePrepared();
        sum += sample->memoryBytes();
        padOverLimit = padOverLimit || sample->memoryBytes() > PadLimits::padBytes;
    }

    // Over a limit, all copies go, also those at the right rate, and the sum restarts from the
    // sources; the last loop then rebuilds within the budget.
    if (sum > PadLimits::totalBytes || padOverLimit)
    {
        sum = 0;
        for (auto& sample : samples)
            if (sample != nullptr)
            {
                sample->freePrepared();
                sum += sample->memoryBytes();
            }
        if (sum > PadLimits::totalBytes)
            return juce::Result::fail ("Sound sample payload exceeds18 MiB");
    }

    for (size_t i = 0; i < samples.size(); ++i)
    {
        auto& sample = samples[i];
        if (sample == nullptr)
            continue;
        padStatus[i] = {};
        if (sample->isPreparedAt (deviceRate))
            continue;
        const auto s = sample->sourceBytes();
        const auto o = sample->memoryBytes() - s;
        // sum still holds this pad's source, which the budget must cover as well, so s is taken
        // out of it first.
        const auto budget = std::min (PadLimits::totalBytes - (sum - s), PadLimits::padBytes);
        const auto result = sample->resampleTo (deviceRate, budget, PadLimits::quality);
        sum = sum - s - o + sample->memoryBytes();
        padStatus[i] = padFallbackText (result);
    }

    totalBytes = sum;
    return juce::Result::ok();
}
} // namespace rvl
