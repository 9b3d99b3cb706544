/*
 * Settles the channel layout of a hosted effect by trying candidates on the instance itself, so a
 * successful call leaves the plug-in set to the layout it returns.
 */
#include "plugins/EffectLayout.h"

#include "dsp/RealtimeDelete.h"

namespace rvl
{
namespace
{
juce::AudioChannelSet canonicalSet (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

bool notePluginOperation() noexcept
{
    noteRealtimeStateOperation();
    return onAudioThread;
}

EffectLayout chooseEffectLayout (juce::AudioPluginInstance& instance, int describedInputs)
{
    // Results are ignored here; the channel totals checked below catch a bus that stays on. A
    // stereo main bus with a stereo side input would total 4 and be refused.
    for (int i = instance.getBusCount (true); --i >= 1;)
        instance.getBus (true, i)->enable (false);
    for (int i = instance.getBusCount (false); --i >= 1;)
        instance.getBus (false, i)->enable (false);

    const std::pair<int, int> monoFirst[] = { { 1, 1 }, { 2, 2 }, { 1, 2 } };
    const std::pair<int, int> stereoFirst[] = { { 2, 2 }, { 1, 1 }, { 1, 2 } };
    const auto& candidates = describedInputs == 1 ? monoFirst : stereoFirst;

    for (const auto& [inputs, outputs] : candidates)
    {
        // The layout is read afresh for each candidate, so a refused attempt does not carry over
        // into the next one.
        auto layout = instance.getBusesLayout();
        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
            return {};
        layout.inputBuses.getReference (0) = canonicalSet (inputs);
        layout.outputBuses.getReference (0) = canonicalSet (outputs);
        if (! instance.setBusesLayout (layout))
            continue;
        // A wrong total ends the search with ok false instead of moving on to the next candidate.
        const auto totalIn = instance.getTotalNumInputChannels();
        const auto totalOut = instance.getTotalNumOutputChannels();
        if (totalIn < 1 || totalIn > 2 || totalOut < 1 || totalOut > 2)
            return {};
        return { inputs, outputs, true };
    }
    return {};
}
} // namespace rvl
