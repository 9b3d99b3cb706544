/*  Implementation notes

    The block process of the vocal processor: at most 256 samples per pass so every work
    buffer is a fixed array. A pass takes one of three paths, chosen at its start: the
    hosted chain alone ("VST3"), an idle path (held and silent, or effects off and faded
    out), or the full chain. Every fade and smoother keeps moving on the idle paths so that
    a chain that wakes up starts from settled values and clean filters.

    Order of the full chain: low cut, noise, EQ, compressor, warmth, de-esser, air,
    wet/dry, hosted chain, sends, delay, echo into reverb, reverb, then the output mix with
    ambience and listen. */

#include "dsp/VocalProcessor.h"

#include "dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace rvl
{
namespace
{
/** Flush-to-zero and denormals-are-zero for one pass, restored on every return. */
class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushDenormals() noexcept
        : saved (_mm_getcsr())
    {
        // OR-ing the bits into the saved word leaves rounding mode and exception masks unchanged.
        _mm_setcsr (saved | 0x8040u);
    }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};

// A missing buffer, NaN or infinity becomes 0, because one such sample could stay in a recursive
// filter's memories for good. The limit of 16 leaves about 24 dB of room above full scale.
float conditionInput (const float* input, int k) noexcept
{
    if (input == nullptr || ! std::isfinite (input[k]))
        return 0.0f;
    return std::clamp (input[k], -16.0f, 16.0f);
}

float monitorGainAt (const float* monitorGain, int k) noexcept
{
    if (monitorGain == nullptr || ! std::isfinite (monitorGain[k]))
        return 0.0f;
    return std::clamp (monitorGain[k], 0.0f, 1.0f);
}

constexpr std::uint64_t enableBit = std::uint64_t { 1 } << 63;

float linearToDb (float x) noexcept
{
    return x > 0.0f ? std::max (20.0f * std::log10 (x), -150.0f) : -150.0f;
}
} // namespace

// Splits long blocks, brings changed settings into the state, sets the fade targets and hands the
// pass to one path. Both outputs are interleaved stereo and must hold 2 * count floats. The mono
// input may be null, which counts as silence, and so may monitorGain, which mutes the monitor.
void VocalProcessor::processBlock (VocalProcessorState& s, const float* input, const float* monitorGain, int count, bool held,
                                   float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext,
                                   std::uint32_t mode, bool flag, MonitorAlternative* alternative) noexcept
{
    if (count < 1 || monitorOut == nullptr || streamOut == nullptr)
        return;

    if (count > VocalProcessorState::maxBlock)
    {
        // A block of 600 samples runs as passes of 256, 256 and 88. The outputs move by two floats
        // per sample, the inputs by one, and a null input stays null because an offset would make
        // it look like a valid pointer.
        for (int offset = 0; offset < count; offset += VocalProcessorState::maxBlock)
        {
            const int n = std::min (VocalProcessorState::maxBlock, count - offset);
            processBlock (s, input != nullptr ? input + offset : nullptr, monitorGain != nullptr ? monitorGain + offset : nullptr,
                          n, held, monitorOut + 2 * offset, streamOut + 2 * offset, callback, callbackContext, mode, flag, alternative);
        }
        return;
    }

    // Cleared before the path is chosen, because of the three paths only the full chain writes a
    // new value; otherwise an old reduction would stay on display.
    s.noiseReductionReadout = 0.0f;
    if (alternative != nullptr)
        alternative->active = 0;

    if (! s.prepared)
    {
        std::fill (monitorOut, monitorOut + 2 * count, 0.0f);
        std::fill (streamOut, streamOut + 2 * count, 0.0f);
        return;
    }

    const ScopedFlushDenormals noDenormals;
    this->count (samples, (std::uint64_t)count);

    if (mode == (std::uint32_t)VocalMode::vst3)
    {
        processVst3Path (s, input, monitorGain, count, held, monitorOut, streamOut, callback, callbackContext, flag, alternative);
        return;
    }
    if (mode == (std::uint32_t)VocalMode::builtIn)
        callback = nullptr;

    const auto settingsWord = controls.vocalSettings.load (std::memory_order_acquire);
    const auto detailWord = controls.vocalDetailSettings.load (std::memory_order_acquire);
    if (settingsWord != s.cachedSettingsWord || detailWord != s.cachedDetailWord)
    {
        const auto settings = decodeVocalSettings (settingsWord);
        s.applyVocalSettings (settings, false);
        s.applyVocalDetailSettings (settings, decodeVocalDetailSettings (detailWord));
        s.cachedSettingsWord = settingsWord;
        s.cachedDetailWord = detailWord;
    }

    VoiceFxParameters published;
    readPublishedVoiceFx (controls.published, published);
    if (published != s.applied)
        s.applyParameters (published);

    const auto bypass = bypassMask.load (std::memory_order_relaxed);
    if (bypass != s.cachedBypassMask)
    {
        s.cachedBypassMask = bypass;
        // Slot i aims at 1 when its stageMask bit is set and its bypass bit is clear. With all
        // stages on and bypass 0x08, slot 3, the compressor, fades to 0 and the others keep 1.
        for (int i = 0; i < 7; ++i)
            s.stageFades[i].target = ((s.last.stageMask >> i) & 1) != 0 && ((bypass >> i) & 1) == 0 ? 1.0f : 0.0f;
    }

    const auto& w = s.applied.words;
    s.warmthFade.target = (w[VoiceFxParameters::voiceWarmth] & enableBit) != 0 && (s.cachedBypassMask & (1u << 7)) == 0 ? 1.0f : 0.0f;
    s.airFade.target = (w[VoiceFxParameters::voiceAir] & enableBit) != 0 && (s.cachedBypassMask & (1u << 8)) == 0 ? 1.0f : 0.0f;
    compareTarget = std::clamp (compareGain.load (std::memory_order_relaxed), 0.1f, 8.0f);
    s.outputFade.target = held ? 0.0f : 1.0f;

    for (int k = 0; k < count; ++k)
        s.dry[k] = s.left[k] = s.right[k] = conditionInput (input, k);

    // Both tests need a fade value of exactly 0, so a hold or a switch-off first runs through the
    // full chain until its fade has arrived and nothing is cut off abruptly. A silent hold takes
    // precedence and passes no callback, so the hosted chain rests; with the effects merely off it
    // still receives the signal.
    const bool silentHold = held && s.outputFade.value == 0.0f;
    const bool effectsIdle = ! s.last.effectsOn && s.wetFade.value == 0.0f;
    if (silentHold)
        processIdlePath (s, monitorGain, count, held, true, monitorOut, streamOut, nullptr, nullptr);
    else if (effectsIdle)
        processIdlePath (s, monitorGain, count, held, false, monitorOut, streamOut, callback, callbackContext);
    else
        processFullChain (s, monitorGain, count, held, monitorOut, streamOut, callback, callbackContext);
}

// The hosted chain works in place on the conditioned input, and the built-in stages are left out.
// Without a callback, or with flag set, the input gets the output fade alone. During a hold the
// callback keeps running until that fade has reached 0.
void VocalProcessor::processVst3Path (VocalProcessorState& s, const float* input, const float* monitorGain, int count, bool held,
                                      float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext,
                                      bool flag, MonitorAlternative* alternative) noexcept
{
    s.outputFade.target = held ? 0.0f : 1.0f;
    for (int k = 0; k < count; ++k)
        s.left[k] = s.right[k] = conditionInput (input, k);

    if (! (held && s.outputFade.value == 0.0f) && ! flag && callback != nullptr)
    {
        this->count (pluginCallbacks);
        callback (callbackContext, s.left, s.right, count, held);
    }

    // Read after the callback, because processBlock set active to 0 at the start of the pass; any
    // other value therefore belongs to this pass.
    const bool useAlternative = alternative != nullptr && alternative->active != 0;
    for (int k = 0; k < count; ++k)
    {
        const float p = s.outputFade.advance();
        const float g = monitorGainAt (monitorGain, k);
        const float l = s.left[k], r = s.right[k];
        streamOut[2 * k] = p * l;
        streamOut[2 * k + 1] = p * r;
        if (useAlternative)
        {
            // The weight crossfades per sample: 0 keeps the chain's output, 1 takes the
            // alternative, and 0.25 with l = 0.4 and an alternative of 0.8 gives 0.5. The stream
            // does not take part.
            monitorOut[2 * k] = p * g * (l + alternative->weight[k] * (alternative->left[k] - l));
            monitorOut[2 * k + 1] = p * g * (r + alternative->weight[k] * (alternative->right[k] - r));
        }
        else
        {
            monitorOut[2 * k] = p * l * g;
            monitorOut[2 * k + 1] = p * r * g;
        }
    }
    compressorReduction.store (0.0f, std::memory_order_relaxed);
    deEssReduction.store (0.0f, std::memory_order_relaxed);
}

void VocalProcessor::processIdlePath (VocalProcessorState& s, const float* monitorGain, int count, bool held, bool silentHold,
                                      float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext) noexcept
{
    // idleReset records that the reset is done, so a long idle stretch does it once;
    // processFullChain clears the mark.
    if (! s.idleReset)
    {
        s.reset();
        s.idleReset = true;
    }

    FadeRamp* fades[] = { &s.wetFade, &s.customEqFade, &s.customCompressorFade, &s.customDeEssFade, &s.denoiseFade,
                          &s.warmthFade, &s.airFade, &s.customReverbFade, &s.customDelayFade, &s.listenFade,
                          &s.studioEqFade, &s.studioCompressorFade, &s.colourFade };
    for (int k = 0; k < count; ++k)
    {
        // dryLeft stores the output fade here, since no stage runs that would need it as a dry
        // copy. The ramps can then all advance before the callback, and both output loops below
        // read the same fade values.
        s.dryLeft[k] = s.outputFade.advance();
        for (auto* f : fades)
            f->advance();
        for (auto* m : { &s.sendA, &s.sendB, &s.sendC, &s.sendD, &s.sendF })
            m->advance();
        for (auto& f : s.stageFades)
            f.advance();
    }

    if (callback != nullptr)
    {
        this->count (pluginCallbacks);
        callback (callbackContext, s.left, s.right, count, held);
        for (int k = 0; k < count; ++k)
        {
            const float p = s.dryLeft[k], g = monitorGainAt (monitorGain, k);
            streamOut[2 * k] = p * s.left[k];
            streamOut[2 * k + 1] = p * s.right[k];
            monitorOut[2 * k] = streamOut[2 * k] * g;
            monitorOut[2 * k + 1] = streamOut[2 * k + 1] * g;
        }
        return;
    }

    for (int k = 0; k < count; ++k)
    {
        const float y = silentHold ? 0.0f : s.dryLeft[k] * s.dry[k];
        const float g = monitorGainAt (monitorGain, k);
        streamOut[2 * k] = streamOut[2 * k + 1] = y;
        monitorOut[2 * k] = monitorOut[2 * k + 1] = y * g;
    }
}

// Runs one of slots 0 to 4 in place on left and right, blending it with a copy of its input while
// its fade moves. Slots 5 and 6 do not come here: processFullChain uses their fades for the reverb
// and echo sends.
void VocalProcessor::runSlot (VocalProcessorState& s, int slot, int count) noexcept
{
    auto& fade = s.stageFades[slot];
    if (fade.isIdle())
        return;
    // Once the fade has settled on the stage there is nothing to blend, so no dry copy.
    const bool settled = fade.value == 1.0f && fade.target == 1.0f;
    if (! settled)
    {
        std::memcpy (s.dryLeft, s.left, sizeof (float) * (size_t)count);
        std::memcpy (s.dryRight, s.right, sizeof (float) * (size_t)count);
    }
    counters[(size_t)slot].fetch_add (1);

    switch (slot)
    {
        case 0:
            s.processLowCut (runSimpleLowCut, count);
            break;
        case 1:
            s.processDenoise (count);
            break;
        case 2:
            s.processEq (count);
            break;
        case 3:
            s.processCompressor (count);
            break;
        default:
            s.processDeEsser (count);
            break;
    }
    if (settled)
        return;

    for (int k = 0; k < count; ++k)
    {
        const float f = fade.advance();
        s.left[k] = s.dryLeft[k] + (s.left[k] - s.dryLeft[k]) * f;
        s.right[k] = s.dryRight[k] + (s.right[k] - s.dryRight[k]) * f;
    }
}

// Glides to compareTarget while a stage named in bits is bypassed, and back to 1 afterwards.
// processBlock limits the target to 0.1 to 8, about -20 to +18 dB. Resting at 1 skips the loop;
// resting at another gain must still multiply.
void VocalProcessor::applyCompareGain (VocalProcessorState& s, int index, std::uint32_t bits, int count) noexcept
{
    auto& g = s.compareGains[index];
    g.target = (s.cachedBypassMask & bits) != 0 ? compareTarget : 1.0f;
    if (g.value == g.target && g.target == 1.0f)
        return;
    for (int k = 0; k < count; ++k)
    {
        const float v = g.advance();
        s.left[k] *= v;
        s.right[k] *= v;
    }
}

void VocalProcessor::processFullChain (VocalProcessorState& s, const float* monitorGain, int count, bool held,
                                       float* monitorOut, float* streamOut, HostedChainCallback callback, void* callbackContext) noexcept
{
    s.idleReset = false;
    const auto& words = s.applied.words;

    // The EQ fade is stepped here, before slot 0, and kept in eqFadeValues; stepping it again
    // later in the pass would double its speed.
    const bool eqMoving = s.customEqFade.isMoving();
    s.customEqMoving = eqMoving;
    if (eqMoving)
        for (int k = 0; k < count; ++k)
            s.eqFadeValues[k] = s.customEqFade.advance();
    // eqMoving was taken before the steps above, so the simple low cut still runs in the block in
    // which the fade reaches 1 and drops out in the next.
    runSimpleLowCut = eqMoving || s.customEqFade.value == 0.0f;
    runSlot (s, 0, count);

    const int listen = listenMode.load (std::memory_order_relaxed);
    // runSlot may skip the noise stage, and the buffer would then still hold noise from an earlier
    // pass. The last mode counts too, because its signal goes on fading out after the mode has
    // changed.
    if (listen == ListenMode::removedNoise || s.lastListenMode == ListenMode::removedNoise)
        std::fill (s.removedNoise, s.removedNoise + count, 0.0f);

    runSlot (s, 1, count);

    if (! held && s.stageFades[1].value > 0.0f)
    {
        const bool custom = (words[VoiceFxParameters::voiceDenoise] & enableBit) != 0;
        const auto& reducer = s.noise.getReducer();
        const float noiseGain = custom ? std::pow (10.0f, -reducer.getAverageReductionDb() / 20.0f) : s.noise.getExpanderGain();
        // Shows the reduction left after both fades, not the reducer's own. A noise gain of 0.5
        // with both fades at 1 reads 6 dB; with the stage only half faded in the argument is 0.75
        // and the readout 2.5 dB.
        if (noiseGain < 1.0f)
            s.noiseReductionReadout = -linearToDb (1.0f - s.stageFades[1].value * s.wetFade.value * (1.0f - noiseGain));
        if (custom && denoiseRowsEnabled.load (std::memory_order_relaxed) != 0)
        {
            for (int band = 0; band < NoiseReducer::numBands; ++band)
            {
                auto& row = denoiseRows[band];
                row.levelDb.store (reducer.getBandLevelDb (band), std::memory_order_relaxed);
                row.floorDb.store (reducer.getBandFloorDb (band), std::memory_order_relaxed);
                row.gainDb.store (reducer.getBandGainDb (band), std::memory_order_relaxed);
                if (band == 0)
                    denoiseRowsGeneration.fetch_add (1, std::memory_order_release);
            }
        }
    }

    const auto tap = (TapPoint)tapMode.load (std::memory_order_relaxed);
    // runSlot overwrites left and uses dryLeft itself, so the tap needs its own copy of the input.
    if (tap == TapPoint::eq)
        std::memcpy (s.tapBefore, s.left, sizeof (float) * (size_t)count);
    runSlot (s, 2, count);
    if (tap == TapPoint::eq)
        for (int k = 0; k < count; ++k)
            pushTap (s.tapBefore[k], s.left[k]);
    applyCompareGain (s, 0, (1u << 0) | (1u << 2), count);

    if (isEqBandListen (listen))
    {
        // The low 16 bits hold the frequency in Hz and the ten bits above them Q times 100: 1000
        // and 141 mean 1 kHz and 1.41. The cap at 0.45 * fs keeps tan away from its pole at half
        // the sample rate, and the lower limit on Q keeps 1 / q finite for a field of 0.
        const auto bandWord = words[VoiceFxParameters::voiceEq + 1 + (size_t)listen];
        const double fs = s.sampleRate;
        const double f = std::min (std::clamp ((double)(bandWord & 0xffff), 20.0, 20000.0), 0.45 * fs);
        const double q = std::clamp ((double)((bandWord >> 16) & 0x3ff) / 100.0, 0.7, 4.0);
        const double g = std::tan (3.141592653589793 * f / fs);
        const double k = 1.0 / q;
        s.listenBand = SvfCoefficients::make (g, k, 0.0, k, 0.0);
        if (listen != s.lastListenBand)
            s.listenM1 = s.listenM2 = 0.0;
        s.lastListenBand = listen;
    }

    // De-esser and noise listening wait until the custom stage's fade has reached 1; until then
    // the target stays 0 and the monitor returns to, or stays on, the normal mix.
    float listenTarget = 0.0f;
    if (isEqBandListen (listen) && words[VoiceFxParameters::voiceEq] != 0)
        listenTarget = 1.0f;
    else if (listen == ListenMode::deEsser && s.customDeEssFade.value == 1.0f)
        listenTarget = 1.0f;
    else if (listen == ListenMode::removedNoise && s.denoiseFade.value == 1.0f)
        listenTarget = 1.0f;
    s.listenFade.target = listenTarget;
    // A negative mode leaves lastListenMode alone, so mixOutput still knows which signal to fade
    // out.
    if (listen >= 0)
        s.lastListenMode = listen;
    const bool listenActive = s.listenFade.isMoving() || s.listenFade.value > 0.0f;

    const bool levelTap = levelTapEnabled.load (std::memory_order_relaxed) != 0;
    float peak = 0.0f;
    double before = 0.0;
    if (levelTap)
        for (int k = 0; k < count; ++k)
        {
            peak = std::max (peak, std::abs (s.left[k]));
            before += (double)s.left[k] * (double)s.left[k];
        }

    runSlot (s, 3, count);

    if (levelTap)
    {
        double after = 0.0;
        for (int k = 0; k < count; ++k)
            after += (double)s.left[k] * (double)s.left[k];
        // Blocks with a mean square up to 0.0001, or -40 dB, are left out so that pauses do not
        // pull the averages down. While the compressor is bypassed the averages also stand still.
        if ((s.cachedBypassMask & (1u << 3)) == 0 && before > count * 0.0001)
        {
            // One-pole averaging with a 3 s time constant, scaled to the block length: 256 samples
            // at 48 kHz give a of about 0.0018. An average still at 0 takes the block's value at
            // once instead of creeping up over seconds.
            const auto a = (float)(1.0 - std::exp (-count / (3.0 * s.sampleRate)));
            const auto mb = (float)(before / count), ma = (float)(after / count);
            const float pre = preCompressorPower.load (std::memory_order_relaxed);
            const float post = postCompressorPower.load (std::memory_order_relaxed);
            preCompressorPower.store (pre > 0.0f ? pre + a * (mb - pre) : mb, std::memory_order_relaxed);
            postCompressorPower.store (post > 0.0f ? post + a * (ma - post) : ma, std::memory_order_relaxed);
        }
        float r = 0.0f;
        if ((s.last.stageMask & StageCompressor) != 0 && (s.cachedBypassMask & (1u << 3)) == 0)
            r = compressorReadout (s);
        s.levelPeak = std::max (s.levelPeak, peak);
        s.levelReduction = std::max (s.levelReduction, r);
        s.levelSampleCount += count;
        // Short blocks are gathered, keeping the largest peak and reduction, until at least 256
        // samples have passed: with blocks of 100 a level is pushed after 300.
        if (s.levelSampleCount >= 256)
        {
            pushLevel (s.levelPeak, s.levelReduction);
            s.levelPeak = s.levelReduction = 0.0f;
            s.levelSampleCount = 0;
        }
    }
    else
    {
        s.levelSampleCount = 0;
    }

    applyCompareGain (s, 1, 1u << 3, count);

    s.processWarmth (s.warmthFade, count, tap == TapPoint::warmth, *this);
    if (tap == TapPoint::warmth)
        warmthReadout.store (s.warmthFade.value > 0.0f ? s.warmth.getPeakDisplay() : 0.0f, std::memory_order_relaxed);
    applyCompareGain (s, 3, 1u << 7, count);

    if (tap == TapPoint::deEsser)
        std::memcpy (s.tapBefore, s.left, sizeof (float) * (size_t)count);
    if (listenActive && listen == ListenMode::deEsser)
        std::fill (s.deEssListen, s.deEssListen + count, 0.0f);
    runSlot (s, 4, count);
    if (tap == TapPoint::deEsser)
        for (int k = 0; k < count; ++k)
            pushTap (s.tapBefore[k], s.left[k]);
    applyCompareGain (s, 2, 1u << 4, count);

    s.processAir (s.airFade, count, tap == TapPoint::air, *this);
    if (tap == TapPoint::air)
    {
        const bool on = s.airFade.value > 0.0f;
        airReadouts[0].store (on ? (float)s.air.getMidGainDb() : 0.0f, std::memory_order_relaxed);
        airReadouts[1].store (on ? (float)s.air.getHighGainDb() : 0.0f, std::memory_order_relaxed);
    }
    applyCompareGain (s, 4, 1u << 8, count);

    if (callback != nullptr)
    {
        // The hosted chain must receive the finished wet/dry mix, so the blend happens here and
        // not in mixOutput. wetValues keeps the ramp for mixOutput, because advancing wetFade
        // twice in a pass would double its speed.
        for (int k = 0; k < count; ++k)
        {
            const float wv = s.wetFade.advance();
            s.wetValues[k] = wv;
            s.left[k] = s.dry[k] + (s.left[k] - s.dry[k]) * wv;
            s.right[k] = s.dry[k] + (s.right[k] - s.dry[k]) * wv;
        }
        this->count (pluginCallbacks);
        callback (callbackContext, s.left, s.right, count, held);
    }

    fillRamp (s.stageFades[5], s.reverbSendFade, count);
    fillRamp (s.stageFades[6], s.echoSendFade, count);
    fillRamp (s.sendC, s.streamEchoSend, count);
    fillRamp (s.sendD, s.headphoneEchoSend, count);
    // The echo fade scales the delay's input and, through both send levels, its output, so
    // switching the stage off also fades repeats already in the delay. Without a callback, left
    // and right are still fully wet here.
    for (int k = 0; k < count; ++k)
    {
        const float rf = s.reverbSendFade[k], ef = s.echoSendFade[k];
        s.reverbIn[k] = (s.left[k] + s.right[k]) * 0.5f * rf;
        s.delayInLeft[k] = s.left[k] * ef;
        s.delayInRight[k] = s.right[k] * ef;
        s.streamEchoSend[k] = ef * s.streamEchoSend[k];
        s.headphoneEchoSend[k] = ef * s.headphoneEchoSend[k];
    }
    std::fill (s.reverbOutLeft, s.reverbOutLeft + count, 0.0f);
    std::fill (s.reverbOutRight, s.reverbOutRight + count, 0.0f);

    this->count (delayBlocks);
    s.processDelay (count);

    // This has to sit between processDelay, which makes the echo, and processReverb, which
    // consumes reverbIn. The one reverb serves both outputs and takes the stream's echo level,
    // which already contains the echo fade. A send resting at 0 skips the loop.
    if (s.sendE.value != s.sendE.target || s.sendE.target > 0.0f)
        for (int k = 0; k < count; ++k)
            s.reverbIn[k] += (s.delayOutLeft[k] + s.delayOutRight[k]) * 0.5f * s.sendE.advance() * s.streamEchoSend[k] * s.reverbSendFade[k];

    if (tap == TapPoint::delay)
    {
        float p = 0.0f;
        for (int k = 0; k < count; ++k)
            p = std::max ({ p, std::abs (s.delayOutLeft[k]), std::abs (s.delayOutRight[k]) });
        delayPeak.store (p, std::memory_order_relaxed);
        delayReadout.store (s.customDelayFade.value > 0.0f ? s.customDelay.getDuckingDb() : 0.0f, std::memory_order_relaxed);
    }

    this->count (reverbBlocks);
    s.processReverb (count);

    if (tap == TapPoint::reverb)
    {
        float p = 0.0f;
        for (int k = 0; k < count; ++k)
            p = std::max ({ p, std::abs (s.reverbOutLeft[k]), std::abs (s.reverbOutRight[k]) });
        reverbPeak.store (p, std::memory_order_relaxed);
        reverbReadout.store (s.customReverbFade.value > 0.0f ? s.customReverb.getDuckingDb() : 0.0f, std::memory_order_relaxed);
    }

    float ambienceTarget = 0.0f;
    const auto colour = words[VoiceFxParameters::voiceColor];
    if (s.last.effectsOn && (s.last.stageMask & StageEq) != 0 && (words[VoiceFxParameters::voiceEq] & enableBit) == 0
        && (colour & enableBit) != 0 && ((colour >> 50) & 1) != 0)
    {
        // Bits 38 to 49 hold a 12-bit two's complement number in thousandths. A field of 500 gives
        // r = 0.5 and a level of 0.02625; 0xC18 is 3096 - 4096 = -1000, which is raised to 0.
        auto y = (int)((colour >> 38) & 0xfff);
        if (y >= 0x800)
            y -= 0x1000;
        const float r = (float)std::max (y, 0) * 0.001f;
        ambienceTarget = 0.105f * r * r;
    }
    s.ambience.level.target = ambienceTarget;
    // Stays true while the level still glides down to 0, so ambience that is switched off fades
    // instead of stopping dead.
    const bool ambienceActive = s.ambience.level.value != ambienceTarget || ambienceTarget > 0.0f;

    mixOutput (s, monitorGain, count, callback != nullptr, ambienceActive, listenActive, monitorOut, streamOut);

    // A fade-out that ended in this pass sends the next one to an idle path if nothing changes;
    // setting idleReset spares it a second reset. This must follow mixOutput, which advances the
    // output fade and still reads the state's buffers.
    if ((held && s.outputFade.value == 0.0f) || (! s.last.effectsOn && s.wetFade.value == 0.0f))
    {
        s.reset();
        s.idleReset = true;
    }
}

// Stream and monitor share the voice, ambience, delay and reverb signals but have their own echo
// and reverb levels; the monitor also takes monitorGain and the listen signal. On the full chain
// outputFade, sendA and sendB advance nowhere else, so this must run once per pass.
RVL_AUDIO_CLONES void VocalProcessor::mixOutput (VocalProcessorState& s, const float* monitorGain, int count, bool wetInPlace, bool ambienceActive,
                                                 bool listenActive, float* monitorOut, float* streamOut) noexcept
{
    // Every ramp and side signal first, each into a run of its own, so that the mix itself
    // is one loop of plain arithmetic; the order of every sum and product is the one a
    // single per-sample loop would use.
    alignas (32) float wet[VocalProcessorState::maxBlock], out[VocalProcessorState::maxBlock];
    alignas (32) float streamReverb[VocalProcessorState::maxBlock], headphoneReverb[VocalProcessorState::maxBlock];
    alignas (32) float gains[VocalProcessorState::maxBlock];
    alignas (32) float ambienceLeft[VocalProcessorState::maxBlock], ambienceRight[VocalProcessorState::maxBlock];
    if (wetInPlace)
        std::copy_n (s.wetValues, count, wet);
    else
        fillRamp (s.wetFade, wet, count);
    fillRamp (s.outputFade, out, count);
    fillRamp (s.sendA, streamReverb, count);
    fillRamp (s.sendB, headphoneReverb, count);
    for (int k = 0; k < count; ++k)
    {
        streamReverb[k] = s.reverbSendFade[k] * streamReverb[k];
        headphoneReverb[k] = s.reverbSendFade[k] * headphoneReverb[k];
        gains[k] = monitorGainAt (monitorGain, k);
    }
    if (ambienceActive)
    {
        for (int k = 0; k < count; ++k)
            std::tie (ambienceLeft[k], ambienceRight[k]) = s.renderAmbience ((s.left[k] + s.right[k]) * 0.5f);
    }
    else
    {
        std::fill_n (ambienceLeft, count, 0.0f);
        std::fill_n (ambienceRight, count, 0.0f);
    }

    // The hosted chain took the wet signal already blended with the dry one.
    alignas (32) float blendedLeft[VocalProcessorState::maxBlock], blendedRight[VocalProcessorState::maxBlock];
    const float* wetLeft = s.left;
    const float* wetRight = s.right;
    if (! wetInPlace)
    {
        for (int k = 0; k < count; ++k)
        {
            blendedLeft[k] = s.dry[k] + (s.left[k] - s.dry[k]) * wet[k];
            blendedRight[k] = s.dry[k] + (s.right[k] - s.dry[k]) * wet[k];
        }
        wetLeft = blendedLeft;
        wetRight = blendedRight;
    }

    for (int k = 0; k < count; ++k)
    {
        // The voice already contains the wet fade, while ambience, echo and reverb get it here and
        // so vanish with the effects. With p = 1, wv = 0.5, l = 0.4, es = 0.5, dl = 0.2 and the
        // rest 0, the left stream sample is 0.4 + 0.5 * 0.1 = 0.45.
        const float wv = wet[k], p = out[k], rs = streamReverb[k], rh = headphoneReverb[k];
        const float es = s.streamEchoSend[k], eh = s.headphoneEchoSend[k];
        const float l = wetLeft[k], r = wetRight[k];
        const float g = gains[k];
        const float al = ambienceLeft[k], ar = ambienceRight[k];
        const float dl = s.delayOutLeft[k], dr = s.delayOutRight[k];
        const float vl = s.reverbOutLeft[k], vr = s.reverbOutRight[k];
        streamOut[2 * k] = p * (l + wv * (al + es * dl + rs * vl));
        streamOut[2 * k + 1] = p * (r + wv * (ar + es * dr + rs * vr));
        monitorOut[2 * k] = g * p * (l + wv * (al + eh * dl + rh * vl));
        monitorOut[2 * k + 1] = g * p * (r + wv * (ar + eh * dr + rh * vr));
    }

    if (! listenActive)
        return;
    for (int k = 0; k < count; ++k)
    {
        const float lf = s.listenFade.advance();
        float sig;
        if (s.lastListenMode == ListenMode::deEsser)
            sig = s.deEssListen[k];
        else if (s.lastListenMode == ListenMode::removedNoise)
            sig = s.removedNoise[k];
        else
        {
            // A state-variable band-pass on the dry input, so the band is heard without the other
            // stages. bp and lp both need the old memories, so the two are computed before either
            // memory is updated.
            const double t = (double)s.dry[k] - s.listenM2;
            const double bp = s.listenBand.a1 * s.listenM1 + s.listenBand.a2 * t;
            const double lp = s.listenM2 + s.listenBand.a2 * s.listenM1 + s.listenBand.a3 * t;
            s.listenM1 = 2.0 * bp - s.listenM1;
            s.listenM2 = 2.0 * lp - s.listenM2;
            sig = (float)(s.listenBand.m1 * bp);
        }
        // Scaled like the mix it replaces, so a hold fades it out and a monitor gain of 0 mutes
        // it. The stream output is left as it is.
        sig *= out[k] * gains[k];
        float& ml = monitorOut[2 * k];
        float& mr = monitorOut[2 * k + 1];
        ml += (sig - ml) * lf;
        mr += (sig - mr) * lf;
    }
}
} // namespace rvl
