#pragma once

#include "dsp/AirStage.h"
#include "dsp/Biquad.h"
#include "dsp/CustomCompressor.h"
#include "dsp/CustomDeEsser.h"
#include "dsp/CustomEq.h"
#include "dsp/DelayStage.h"
#include "dsp/NoiseStage.h"
#include "dsp/Ramps.h"
#include "dsp/ReverbStage.h"
#include "dsp/SimpleCompressor.h"
#include "dsp/SimpleDeEsser.h"
#include "dsp/SimpleEcho.h"
#include "dsp/SimpleReverb.h"
#include "dsp/StateSpaceBlock.h"
#include "dsp/StateVariableSection.h"
#include "dsp/StudioCompressor.h"
#include "dsp/StudioEqStrip.h"
#include "dsp/ToneFilter.h"
#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxParameters.h"
#include "dsp/VoiceFxRecords.h"
#include "dsp/WarmthStage.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace rvl
{
struct VocalControls;
class VocalProcessor;

/** The per-sample-rate DSP state of the whole built-in voice chain: every stage, fade,
    smoother and work buffer. Built and prepared off the audio thread (prepare allocates the
    delay lines), then swapped into the processor while its vocal path is closed; from then
    on only the audio thread touches it. */
class VocalProcessorState
{
public:
    static constexpr int maxBlock = 256;
    static constexpr int numCounters = 9;
    static constexpr int ambienceRingSize = 16384;

    /** A new default state; throws std::bad_alloc when memory is exhausted. [not audio thread] */
    static std::unique_ptr<VocalProcessorState> create();

    /** Designs every stage for a rate (outside 8000..192000 Hz or not finite: 48000) from a
        control block, and leaves the chain settled and silent. Allocates. [not audio thread] */
    void prepare (double sampleRate, const VocalControls& controls);

    /** Re-applies the stages whose words changed; never allocates. [audio thread] */
    void applyParameters (const VoiceFxParameters& next) noexcept;

    /** Clears filter memories, envelopes and delay state; parameters and fades stay. [audio thread] */
    void reset() noexcept;

    /** Targets of the simple stages and send levels from the simple words. [audio thread] */
    void applyVocalSettings (const VocalSettings& s, bool initial) noexcept;
    void applyVocalDetailSettings (const VocalSettings& s, const VocalDetailSettings& d) noexcept;
    void updateHeadphoneEchoSends() noexcept;

    /** The expander's time constants from the voiceNoise word. */
    void setNoiseStageParameters (std::uint64_t voiceNoiseWord) noexcept;

    /** Frees the delay lines. [any thread] */
    void releaseDelayLines() noexcept;

    // Slot bodies on the left and right work buffers. [audio thread]
    void processLowCut (bool runSimple, int count) noexcept;
    void processDenoise (int count) noexcept;
    void processEq (int count) noexcept;
    void processSimpleEq (int count) noexcept;
    void processStudioTone (int count) noexcept;
    void processCompressor (int count) noexcept;
    void processSimpleCompressor (int count) noexcept;
    void processDeEsser (int count) noexcept;
    void processWarmth (FadeRamp& fade, int count, bool tapped, VocalProcessor& processor) noexcept;
    void processAir (FadeRamp& fade, int count, bool tapped, VocalProcessor& processor) noexcept;
    void processDelay (int count) noexcept;
    void processReverb (int count) noexcept;

    /** Stereo ambience for one mono sample, at the ambience level. [audio thread] */
    std::pair<float, float> renderAmbience (float x) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }

    /** The expander's time constants as set by setNoiseStageParameters. */
    using NoiseStageParameters = NoiseStage::ExpanderParameters;

    // The fields below are the state's own; the block process in VocalProcessor reads and
    // advances them directly, as one unit with the stage bodies above.
    std::atomic<std::uint64_t>* counters = nullptr;
    double sampleRate = 48000.0;
    bool prepared = false;
    bool idleReset = false;
    std::uint64_t cachedSettingsWord = ~std::uint64_t { 0 };
    std::uint64_t cachedDetailWord = ~std::uint64_t { 0 };

    Smoother lowCutCutoff;
    float lowCutDesignedHz = -1.0f; // the cutoff the simple low cut's sections were designed for
    VocalSettings last;

    BiquadSection lowCutLeft, lowCutRight;
    StateSpaceBlock lowCutBlock; // the mono low cut's block form, for lowCutBlockFor
    BiquadCoefficients lowCutBlockFor { 0.0, 0.0, 0.0, 0.0, 0.0 };
    ToneFilter tone;
    SimpleCompressor simpleCompressor;
    StudioEqStrip studioStrip, colourStrip;
    StudioCompressor studioCompressor;
    VoiceFxParameters applied;
    CustomEq customEq;
    CustomDeEsser customDeEsser;
    NoiseStage noise;
    WarmthStage warmth;
    AirStage air;
    ReverbStage customReverb;
    DelayStage customDelay;
    CustomCompressor customCompressor;
    SimpleDeEsser simpleDeEsser;
    fx2::DelayState delay;

    struct Ambience
    {
        float ring[ambienceRingSize] {};
        int taps[6] {};
        float lowPass = 0.0f, band = 0.0f;
        float lowPassCoefficient = 0.0f, bandCoefficient = 0.0f;
        int write = 0, fill = 0;
        Smoother level;
    } ambience;

    SimpleReverb simpleReverb;
    SimpleEcho simpleEcho;

    FadeRamp studioEqFade, studioCompressorFade, colourFade;
    bool customEqMoving = false; // the custom EQ fade moved in this chunk; eqFadeValues hold it
    FadeRamp customEqFade, customCompressorFade, customDeEssFade, denoiseFade;
    FadeRamp warmthFade, airFade, customReverbFade, customDelayFade;

    std::uint32_t cachedBypassMask = 0;
    FadeRamp compareGains[5];
    int lastListenMode = -1;
    SvfCoefficients listenBand;
    double listenM1 = 0.0, listenM2 = 0.0;
    int lastListenBand = -1;
    FadeRamp listenFade;
    float levelPeak = 0.0f, levelReduction = 0.0f;
    int levelSampleCount = 0;

    Smoother sendA, sendB, sendC, sendD, sendE, sendF;
    FadeRamp wetFade, outputFade;
    FadeRamp stageFades[7];
    NoiseStageParameters noiseStage;
    float noiseReductionReadout = 0.0f;

    float dry[maxBlock] {}, left[maxBlock] {}, right[maxBlock] {};
    float dryLeft[maxBlock] {}, dryRight[maxBlock] {};
    float reverbIn[maxBlock] {}, delayInLeft[maxBlock] {}, delayInRight[maxBlock] {};
    float reverbOutLeft[maxBlock] {}, reverbOutRight[maxBlock] {};
    float delayOutLeft[maxBlock] {}, delayOutRight[maxBlock] {};
    float reverbSendFade[maxBlock] {}, echoSendFade[maxBlock] {}, wetValues[maxBlock] {};
    float deEssListen[maxBlock] {}, removedNoise[maxBlock] {};
    float tapBefore[maxBlock] {}, eqFadeValues[maxBlock] {};
    float streamEchoSend[maxBlock] {}, headphoneEchoSend[maxBlock] {};
    float scratch[maxBlock] {}, scratchLeft[maxBlock] {}, scratchRight[maxBlock] {};
    float scratchReturnLeft[maxBlock] {}, scratchReturnRight[maxBlock] {};

private:
    VocalProcessorState() = default;
    void prepareSimpleLowCut() noexcept;
};

/** The owned form in which states are created, installed and freed. */
using VocalStateOwner = std::unique_ptr<VocalProcessorState>;

/** Frees a state: nothing for null; on the audio thread counts a real-time free; releases
    the delay lines, then the block. [any thread] */
void destroyDspState (VocalStateOwner* owner) noexcept;
} // namespace rvl
