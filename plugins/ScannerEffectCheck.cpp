/*
 * Settles an effect's main buses on mono or stereo by switching off the extra buses, then offering
 * layouts in order until the instance accepts one.
 */
#include "plugins/ScannerEffectCheck.h"

namespace rvl
{
EffectLayoutChoice negotiateEffectLayout (juce::AudioPluginInstance& instance, int describedInputs)
{
    // Bus 0 is the main bus and is left alone. The result of enable is ignored, so a bus that
    // refuses stays on and still counts in the totals below.
    for (int i = instance.getBusCount (true) - 1; i >= 1; --i)
        if (auto* bus = instance.getBus (true, i))
            bus->enable (false);
    for (int i = instance.getBusCount (false) - 1; i >= 1; --i)
        if (auto* bus = instance.getBus (false, i))
            bus->enable (false);

    const std::pair<int, int> monoFirst[] = { { 1, 1 }, { 2, 2 }, { 1, 2 } };
    const std::pair<int, int> stereoFirst[] = { { 2, 2 }, { 1, 1 }, { 1, 2 } };
    const auto& candidates = describedInputs == 1 ? monoFirst : stereoFirst;

    for (const auto& [in, out] : candidates)
    {
        auto layout = instance.getBusesLayout();
        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
            return {};
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (in);
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (out);
        if (! instance.setBusesLayout (layout))
            continue;

        // The totals cover every enabled bus: a stereo main input plus a stereo side-chain left on
        // gives 4, which ends the negotiation without trying the remaining candidates.
        const auto totalIn = instance.getTotalNumInputChannels();
        const auto totalOut = instance.getTotalNumOutputChannels();
        if (totalIn < 1 || totalIn > 2 || totalOut < 1 || totalOut > 2)
            return {};
        return { in, out, true };
    }
    return {};
}
} // namespace rvl
