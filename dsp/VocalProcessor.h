#pragma once

#include "dsp/HostedChain.h"
#include "dsp/VocalControls.h"
#include "dsp/VocalProcessorState.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace rvl
{
/** Requested and last rendered processing mode with their generations. */
struct VocalModeStatus
{
    std::int32_t mode = 0;
    std::int32_t renderedMode = 0;
    std::uint64_t generation = 0;
    std::uint64_t renderedGeneration = 0;
    bool hasRendered = false;
    bool flag = false;
};

/** Blocks in which each slot ran, hosted-chain calls and samples handed to the processor. */
struct VocalProcessorCounters
{
    std::uint64_t lowCutBlocks = 0, denoiseBlocks = 0, eqBlocks = 0, compressorBlocks = 0, deEsserBlocks = 0;
    std::uint64_t reverbBlocks = 0, delayBlocks = 0, pluginCallbacks = 0, samples = 0;
};

/** Processing modes of the mode word. */
enum class VocalMode : std::uint32_t
{
    legacyCombined = 0,
    builtIn = 1,
    vst3 = 2
};

/** The stage the editor analyses (`tapMode`): the first four feed the tap ring, the last two
    only their readouts. */
enum class TapPoint : std::int32_t
{
    none = 0,
    eq = 1,
    deEsser = 2,
    air = 3,
    warmth = 4,
    reverb = 5,
    delay = 6
};

/** What the headphones solo (`listenMode`): besides these, 0..5 solo that custom EQ band. */
enum class ListenMode : std::int32_t
{
    none = -1,
    deEsser = 100,
    removedNoise = 101
};

constexpr bool isEqBandListen (std::int32_t listen) noexcept { return listen >= 0 && listen <= 5; }
constexpr bool operator== (std::int32_t value, ListenMode mode) noexcept { return value == (std::int32_t)mode; }

/** "Legacy Combined", "Built-in", "VST3", else "Invalid". */
const char* getVocalModeName (int mode) noexcept;

/** The engine-owned host of the built-in voice chain: the control block the message thread
    writes, the processing-mode word, the editor's live controls, what the audio thread
    publishes for display (readouts, band rows, a level ring and a tap ring), nine counters,
    and the swappable per-sample-rate state.

    Threads: the message thread writes `controls` (publication protocol) and the editor
    controls (one atomic store each) and reads readouts and rings; `createState` and
    `prepare` run off the audio thread; `installState` runs on the message thread while the
    engine keeps `process` from running; `process` runs on the audio thread only. */
class VocalProcessor
{
public:
    static constexpr std::size_t levelRingSize = 2048;
    static constexpr std::size_t tapRingSize = 8192;

    struct LevelEntry
    {
        float peak = 0.0f, reductionDb = 0.0f;
    };
    struct TapEntry
    {
        float before = 0.0f, after = 0.0f;
    };
    struct DenoiseRow
    {
        std::atomic<float> levelDb { -120.0f }, floorDb { -120.0f }, gainDb { 0.0f };
    };

    VocalProcessor();
    ~VocalProcessor();

    VocalProcessor (const VocalProcessor&) = delete;
    VocalProcessor& operator= (const VocalProcessor&) = delete;

    /** A new state prepared for a rate from a control block; counted as a real-time
        allocation when called on the audio thread. Throws when memory runs out, leaving
        the processor untouched. [worker or message thread] */
    VocalStateOwner createState (double sampleRate, const VocalControls& source);

    /** Takes over a control block's words, swaps the candidate in, bumps the generation
        and frees the displaced state. Runs on the message thread, so that it never races
        another writer of the published words, and only while `process` cannot run. */
    void installState (VocalStateOwner& candidate, const VocalControls& source, std::uint32_t mode, bool flag);

    /** Prepares the current state in place. Allocates; throws when memory runs out.
        [device thread, before callbacks begin] */
    void prepare (double sampleRate);

    /** One audio block: mono microphone in, interleaved stereo monitor and Stream out.
        [audio thread] */
    void process (const float* input, const float* monitorGain, int count, bool held,
                  float* monitorOut, float* streamOut, HostedChainCallback callback,
                  void* callbackContext, MonitorAlternative* alternative) noexcept;

    VocalModeStatus getModeStatus() const noexcept;
    VocalProcessorCounters getCounters() const noexcept;

    /** The current state, for reports and tests; only the audio thread may change it. */
    const VocalProcessorState& getState() const noexcept { return *state; }

    // Pushed by the stage wrappers. [audio thread]
    void pushTap (float before, float after) noexcept;
    void updateTapPowers (float meanBefore, float meanAfter, int count, double sampleRate) noexcept;

    VocalControls controls;

    // Editor controls, each written with one atomic store. [message thread]
    std::atomic<std::int32_t> tapMode { 0 };
    std::atomic<std::int32_t> listenMode { -1 };
    std::atomic<std::uint32_t> bypassMask { 0 };
    std::atomic<float> compareGain { 1.0f };
    std::atomic<std::uint8_t> levelTapEnabled { 0 };
    std::atomic<std::uint8_t> denoiseRowsEnabled { 0 };

    // Display data, written by the audio thread only.
    std::atomic<float> airReadouts[2] {};
    std::atomic<float> warmthReadout { 0.0f };
    std::atomic<float> reverbPeak { 0.0f }, reverbReadout { 0.0f };
    std::atomic<float> delayPeak { 0.0f }, delayReadout { 0.0f };
    std::atomic<float> tapPowerBefore { 0.0f }, tapPowerAfter { 0.0f };
    std::atomic<std::uint32_t> denoiseRowsGeneration { 0 };
    DenoiseRow denoiseRows[24];
    LevelEntry levelRing[levelRingSize];
    std::atomic<std::uint64_t> levelRingWrite { 0 }, levelRingRead { 0 }, levelRingDropped { 0 };
    std::atomic<float> preCompressorPower { 0.0f }, postCompressorPower { 0.0f };
    TapEntry tapRing[tapRingSize];
    std::atomic<std::uint64_t> tapRingWrite { 0 }, tapRingRead { 0 }, tapRingDropped { 0 };
    std::atomic<float> compressorReduction { 0.0f }, deEssReduction { 0.0f }, denoiseReduction { 0.0f };

private:
    enum Counter
    {
        lowCutBlocks,
        denoiseBlocks,
        eqBlocks,
        compressorBlocks,
        deEsserBlocks,
        reverbBlocks,
        delayBlocks,
        pluginCallbacks,
        samples
    };

    void processBlock (VocalProcessorState& s, const float* input, const float* monitorGain, int count, bool held,
                       float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext,
                       std::uint32_t mode, bool flag, MonitorAlternative* alternative) noexcept;
    void processVst3Path (VocalProcessorState& s, const float* input, const float* monitorGain, int count, bool held,
                          float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext,
                          bool flag, MonitorAlternative* alternative) noexcept;
    void processIdlePath (VocalProcessorState& s, const float* monitorGain, int count, bool held, bool silentHold,
                          float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext) noexcept;
    void processFullChain (VocalProcessorState& s, const float* monitorGain, int count, bool held,
                           float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext) noexcept;
    /** The output mix of the full chain: dry and wet, returns, ambience and listen. */
    void mixOutput (VocalProcessorState& s, const float* monitorGain, int count, bool wetInPlace, bool ambienceActive,
                    bool listenActive, float* monitorOut, float* streamOut) noexcept;
    void runSlot (VocalProcessorState& s, int slot, int count) noexcept;
    void applyCompareGain (VocalProcessorState& s, int index, std::uint32_t bits, int count) noexcept;
    void pushLevel (float peak, float reductionDb) noexcept;
    float compressorReadout (const VocalProcessorState& s) const noexcept;
    void count (Counter c, std::uint64_t n = 1) noexcept { counters[c].fetch_add (n); }

    std::array<std::atomic<std::uint64_t>, VocalProcessorState::numCounters> counters {};
    VocalStateOwner state;
    float compareTarget = 1.0f; // this block's clamped compare gain [audio thread]
    bool runSimpleLowCut = true; // this block's slot-0 path [audio thread]
    std::atomic<std::uint64_t> modeWord { 0 };
    std::atomic<std::uint64_t> lastRenderedModeWord { ~std::uint64_t { 0 } };
};
} // namespace rvl
