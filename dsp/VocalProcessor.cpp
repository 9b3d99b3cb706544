/*  Implementation notes

    installState writes the processor's published words. The publication assumes one
    writer at a time and every other writer (panels, knob handlers, preset commands) runs
    on the message thread, so installState runs there too: a knob edit then lands either
    before the switch (and is replaced by the new preset's words, as a switch should) or
    after it, never half inside it. The engine closes and drains the vocal gate first,
    so process() cannot run meanwhile. */

#include "dsp/VocalProcessor.h"

#include "dsp/RealtimeThread.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace rvl
{
// Runs audio blocks through one replaceable chain state and publishes what the editor displays.
// createState builds and prepares a candidate; installState swaps it in together with its control
// words and a new mode word; process then renders with whichever state is current. The swap and
// process must never overlap, because the state pointer is not atomic. Mode, flag and generation
// share one atomic word, so a reader gets a matching set from a single load. The rings pass
// entries to a reader through ever-growing write and read counts.
const char* getVocalModeName (int mode) noexcept
{
    switch (mode)
    {
        case 0:
            return "Legacy Combined";
        case 1:
            return "Built-in";
        case 2:
            return "VST3";
        default:
            return "Invalid";
    }
}

VocalProcessor::VocalProcessor()
    : state (VocalProcessorState::create())
{
    // The counters belong to the processor and the state holds only a pointer to them, so totals
    // survive a change of state.
    state->counters = counters.data();
}

VocalProcessor::~VocalProcessor()
{
    destroyDspState (&state);
}

VocalStateOwner VocalProcessor::createState (double sampleRate, const VocalControls& source)
{
    noteRealtimeAllocation();
    auto candidate = VocalProcessorState::create();
    candidate->counters = counters.data();
    try
    {
        candidate->prepare (sampleRate, source);
    }
    catch (...)
    {
        // A prepare that throws part way leaves a half-built candidate; it is torn down like any
        // other state, and the installed state is never touched.
        destroyDspState (&candidate);
        throw;
    }
    return candidate;
}

void VocalProcessor::installState (VocalStateOwner& candidate, const VocalControls& source, std::uint32_t mode, bool flag)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (candidate != nullptr && mode <= 2);
    // The assertion vanishes in release builds, so this check is what stops a null candidate
    // there, before any word has been written.
    if (candidate == nullptr)
        return;

    controls.vocalSettings.store (encodeVocalSettings (decodeVocalSettings (source.vocalSettings.load (std::memory_order_acquire))),
                                  std::memory_order_release);
    controls.vocalDetailSettings.exchange (encodeVocalDetailSettings (decodeVocalDetailSettings (source.vocalDetailSettings.load (std::memory_order_acquire))));

    VoiceFxParameters words;
    readPublishedVoiceFx (source.published, words);
    publishVoiceFx (controls.published, words);

    // After the swap the candidate holds the displaced state, which the last line frees. The
    // caller's owner therefore ends up empty.
    std::swap (state, candidate);
    state->counters = counters.data();

    compressorReduction.exchange (0.0f);
    deEssReduction.exchange (0.0f);
    denoiseReduction.exchange (0.0f);

    const auto old = modeWord.load();
    // Bits 0-1 hold the mode, bit 2 the flag and the rest the generation. From 9 (generation 1,
    // mode 1), installing mode 2 with the flag gives 2 + 4 + (8 + 8) = 22, which is generation 2.
    // The separate load and store rely on there being one writer.
    modeWord.store ((std::uint64_t) (mode & 3u) | ((std::uint64_t) (flag ? 1 : 0) << 2) | ((old & ~std::uint64_t { 7 }) + 8));

    destroyDspState (&candidate);
}

void VocalProcessor::prepare (double sampleRate)
{
    state->prepare (sampleRate, controls);
    compressorReduction.exchange (0.0f);
    deEssReduction.exchange (0.0f);
    denoiseReduction.exchange (0.0f);
}

// Custom wins over studio, and studio over simple. The choice follows the published words, not the
// state's applied copy.
float VocalProcessor::compressorReadout (const VocalProcessorState& s) const noexcept
{
    if (controls.published.isCompEnabled())
        return s.customCompressor.getReadout();
    if (controls.published.isStudioCompressorEnabled())
        return s.studioCompressor.getReadout();
    return s.simpleCompressor.getReadout();
}

void VocalProcessor::process (const float* input, const float* monitorGain, int count, bool held,
                              float* monitorOut, float* streamOut, HostedChainCallback callback,
                              void* callbackContext, MonitorAlternative* alternative) noexcept
{
    // Loaded once per block, so the mode and flag rendered and the word recorded at the end belong
    // together.
    const auto word = modeWord.load (std::memory_order_acquire);
    const auto mode = (std::uint32_t) (word & 3u);
    processBlock (*state, input, monitorGain, count, held, monitorOut, streamOut, callback, callbackContext,
                  mode, ((word >> 2) & 1u) != 0, alternative);

    auto& s = *state;
    denoiseReduction.store (s.noiseReductionReadout, std::memory_order_relaxed);
    // In mode 2 these two readouts are not refreshed here, whereas the denoise readout above is
    // stored in every mode.
    if (mode != 2)
    {
        compressorReduction.store (compressorReadout (s), std::memory_order_relaxed);
        const bool customDeEss = (s.applied.words[VoiceFxParameters::voiceDeEss] >> 63) != 0;
        deEssReduction.store (customDeEss ? s.customDeEsser.getReadout() : s.simpleDeEsser.getReadout(), std::memory_order_relaxed);
    }

    // An empty block, a null output or an unprepared state does not count as rendered, so the
    // previous record stands.
    if (count > 0 && monitorOut != nullptr && streamOut != nullptr && s.prepared)
        lastRenderedModeWord.store (word, std::memory_order_release);
}

VocalModeStatus VocalProcessor::getModeStatus() const noexcept
{
    const auto word = modeWord.load (std::memory_order_acquire);
    const auto rendered = lastRenderedModeWord.load (std::memory_order_acquire);
    VocalModeStatus status;
    status.mode = (std::int32_t) (word & 3u);
    status.generation = word >> 3;
    status.flag = ((word >> 2) & 1u) != 0;
    // All ones marks "nothing rendered yet". Modes 0 to 2 never set both low bits, so no word
    // installed with one of them can equal it.
    status.hasRendered = rendered != ~std::uint64_t { 0 };
    status.renderedMode = status.hasRendered ? (std::int32_t) (rendered & 3u) : 0;
    status.renderedGeneration = status.hasRendered ? rendered >> 3 : 0;
    return status;
}

VocalProcessorCounters VocalProcessor::getCounters() const noexcept
{
    VocalProcessorCounters c;
    // Each counter is loaded on its own, so the set is not a snapshot of one instant while audio
    // runs.
    c.lowCutBlocks = counters[lowCutBlocks].load();
    c.denoiseBlocks = counters[denoiseBlocks].load();
    c.eqBlocks = counters[eqBlocks].load();
    c.compressorBlocks = counters[compressorBlocks].load();
    c.deEsserBlocks = counters[deEsserBlocks].load();
    c.reverbBlocks = counters[reverbBlocks].load();
    c.delayBlocks = counters[delayBlocks].load();
    c.pluginCallbacks = counters[pluginCallbacks].load();
    c.samples = counters[samples].load();
    return c;
}

void VocalProcessor::pushTap (float before, float after) noexcept
{
    const auto w = tapRingWrite.load (std::memory_order_relaxed);
    // A full ring drops the new entry and counts it, rather than overwriting one the reader may be
    // using.
    if (w - tapRingRead.load (std::memory_order_acquire) >= tapRingSize)
    {
        tapRingDropped.fetch_add (1);
        return;
    }
    // The mask replaces a modulo and needs a power-of-two size: count 8193 lands in slot 1. The
    // release store that follows makes the entry visible before the new count.
    tapRing[w & (tapRingSize - 1)] = { before, after };
    tapRingWrite.store (w + 1, std::memory_order_release);
}

void VocalProcessor::pushLevel (float peak, float reductionDb) noexcept
{
    const auto w = levelRingWrite.load (std::memory_order_relaxed);
    if (w - levelRingRead.load (std::memory_order_acquire) >= levelRingSize)
    {
        levelRingDropped.fetch_add (1);
        return;
    }
    levelRing[w & (levelRingSize - 1)] = { peak, reductionDb };
    levelRingWrite.store (w + 1, std::memory_order_release);
}

void VocalProcessor::updateTapPowers (float meanBefore, float meanAfter, int count, double sampleRate) noexcept
{
    // The weight follows the block length, giving a three-second average whatever the block size:
    // 480 samples at 48000 Hz give about 0.0033.
    const float a = 1.0f - std::exp (-(float)count / (float)(3.0 * sampleRate));
    const float oldBefore = tapPowerBefore.load (std::memory_order_relaxed);
    const float oldAfter = tapPowerAfter.load (std::memory_order_relaxed);
    // A stored power of 0 means no history, so the first mean is taken whole instead of creeping
    // up from zero.
    tapPowerBefore.store (oldBefore > 0.0f ? oldBefore + a * (meanBefore - oldBefore) : meanBefore, std::memory_order_relaxed);
    tapPowerAfter.store (oldAfter > 0.0f ? oldAfter + a * (meanAfter - oldAfter) : meanAfter, std::memory_order_relaxed);
}
} // namespace rvl
