#include "plugins/HeadphoneTwins.h"
#include "plugins/SampleConditioning.h"
#include "plugins/VstHostNode.h"

/*  Implementation notes

    Audio side of the headphone path: runs after the last Voice effect in a block where
    the copy was taken, inside the headphone gate. It takes no lock, allocates nothing and
    does a fixed amount of work: the noise reducers, the twins and a per-frame gain ramp
    that the vocal processor uses to crossfade its headphone voice toward the path.
*/

namespace rvl
{
namespace
{
void loadTwinInput (VstHost::Node& twin, const float* left, const float* right, int frames) noexcept
{
    const int channels = juce::jmax (twin.numInputs, twin.numOutputs);
    if (twin.buffer.getNumChannels() != channels || twin.buffer.getNumSamples() != frames)
        twin.buffer.setSize (channels, frames, false, false, true); // within the 2 x 256 held: no allocation
    auto* c0 = twin.buffer.getWritePointer (0);
    auto* c1 = channels > 1 ? twin.buffer.getWritePointer (1) : nullptr;
    if (twin.numInputs == 1)
    {
        for (int i = 0; i < frames; ++i)
            c0[i] = (left[i] + right[i]) * 0.5f;
        if (c1 != nullptr)
            juce::FloatVectorOperations::clear (c1, frames);
        return;
    }
    juce::FloatVectorOperations::copy (c0, left, frames);
    if (c1 != nullptr)
        juce::FloatVectorOperations::copy (c1, right, frames);
}
} // namespace

void VstHost::renderHeadphonePath (HeadphoneTwinSet& set, int frames, bool profiling) noexcept
{
    if (frames < 1 || frames > Node::maxFrames)
        return;
    if (! set.active.load() && set.fadeGain == 0.0f)
    {
        set.quiet.store (true);
        return; // the view stays invalid: the headphones hear the chain's own output
    }
    set.quiet.store (false);

    const auto amount = headphoneNoiseAmount.load();
    if (amount != set.appliedNoiseAmount)
    {
        set.appliedNoiseAmount = amount;
        const auto settings = headphoneNoiseSettings (amount);
        for (auto& reducer : set.noiseReducers)
            reducer.updateSettings (settings);
    }

    auto* left = headphoneLeft.data();
    auto* right = headphoneRight.data();
    set.noiseReducers[0].process (left, frames, nullptr);
    if (set.copyPointIsChainStart)
        std::copy_n (left, frames, right);
    else
        set.noiseReducers[1].process (right, frames, nullptr);

    for (size_t k = 0; k < set.twins.size(); ++k)
    {
        auto& twin = *set.twins[k].twin;
        if (twin.faulted.load() || twin.instance == nullptr || (twin.bypassed && twin.fade == 0.0f))
            continue;

        const auto start = profiling ? PluginCallProfiler::nowNs() : 0;
        bool threw = false;
        loadTwinInput (twin, left, right, frames);
        if (twin.heavyWorker != nullptr && twin.heavyWorker->isRunning())
        {
            renderOffloaded (twin, left, right, frames);
            writeNodeOutput (twin, left, right, frames, sampleRate);
        }
        else
        {
            // Only this thread writes it (the worker counts its own calls); readers need a recent count.
            twin.processCount.store (twin.processCount.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            twin.midi.clear();
            try
            {
                twin.instance->processBlock (twin.buffer, twin.midi);
            }
            catch (...)
            {
                threw = true;
                twin.faulted.store (true);
                twin.needsReprepare.store (true);
            }
            if (! threw)
                writeNodeOutput (twin, left, right, frames, sampleRate);
        }
        if (profiling)
            profiler.recordPluginCall (twin.serial, voiceChain, 100 + (int)k, frames, PluginCallProfiler::nowNs() - start,
                                       twin.bypassed, threw);
    }

    // Decided before this block's count-down: the path fades in only after its warm-up.
    const float step = (float)(1.0 / (0.02 * sampleRate));
    const float target = set.active.load() && set.warmupRemaining <= 0 ? 1.0f : 0.0f;
    float gain = set.fadeGain;
    for (int i = 0; i < frames; ++i)
    {
        gain += juce::jlimit (-step, step, target - gain);
        headphoneGain[(size_t)i] = gain;
    }
    set.fadeGain = gain;
    set.warmupRemaining = juce::jmax (set.warmupRemaining - frames, 0);

    headphoneView.left = left;
    headphoneView.right = right;
    headphoneView.weight = headphoneGain.data();
    headphoneView.active = 1;
}
} // namespace rvl
