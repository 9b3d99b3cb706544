/*  Implementation notes

    prepare() follows a fixed order: the simple stages first, then the applied copy of the
    published words and every detailed stage from it, then the simple words, a reset and
    finally the fades settled at their targets. Anything prepare() sets that the simple
    words also drive (the echo's band limit and ping-pong, the low-cut target) is set
    again by applyVocalDetailSettings afterwards, so the words win.

    applyParameters() decides per custom stage between a fresh start (enabled now, off
    before and its fade at exactly 0) and a glide in place; only the fresh start resets
    the stage's memories, so edits while speaking never click.

    The warmth and air stages follow the same fresh-start rule with their own fades, whose
    targets the block process sets every block. */

#include "dsp/VocalProcessorState.h"

#include "dsp/EnvelopeCoefficients.h"
#include "dsp/FilterDesign.h"
#include "dsp/RealtimeThread.h"
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
// Prepares, retunes and clears the per-rate state of the voice chain. prepare() brings every stage
// up from the published words and the simple settings; after that, applyParameters() acts on the
// differences between new words and the applied copy, while applyVocalSettings() and
// applyVocalDetailSettings() carry the simple controls. Most changes only move targets that the
// stages and fades then approach. The headphone echo sends depend on both the applied words and
// the last simple settings, so both routes recompute them. sampleRate must be set before any of
// these calls.
constexpr double pi = 3.141592653589793;
constexpr std::uint64_t enableBit = std::uint64_t { 1 } << 63;

bool isEnabled (std::uint64_t word) noexcept { return (word & enableBit) != 0; }

// A tone of 50 is flat and the ends are 0 and 100. Tone 75 gives t = 0.5 and gains of -1, -0.25,
// 1.5 and 1; the second gain uses the magnitude, so it dips in both directions.
void toneGains (int tone, float out[4]) noexcept
{
    const float t = (float)(tone - 50) / 50.0f;
    out[0] = -2.0f * t;
    out[1] = -0.5f * std::abs (t);
    out[2] = 3.0f * t;
    out[3] = 2.0f * t;
}

std::array<std::uint64_t, 7> eqWordsOf (const VoiceFxParameters& p) noexcept { return p.group<7> (VoiceFxParameters::voiceEq); }
std::array<std::uint64_t, 2> compWordsOf (const VoiceFxParameters& p) noexcept { return p.group<2> (VoiceFxParameters::voiceComp); }
std::array<std::uint64_t, 4> denoiseWordsOf (const VoiceFxParameters& p) noexcept { return p.group<4> (VoiceFxParameters::voiceDenoise); }
std::array<std::uint64_t, 2> reverbWordsOf (const VoiceFxParameters& p) noexcept { return p.group<2> (VoiceFxParameters::voiceReverb); }
std::array<std::uint64_t, 2> delayWordsOf (const VoiceFxParameters& p) noexcept { return p.group<2> (VoiceFxParameters::voiceDelay); }

// Compares the whole group word by word, so a change of the enable bit alone also counts as a
// difference.
template <std::size_t n>
bool groupDiffers (const VoiceFxParameters& a, const VoiceFxParameters& b, std::size_t first) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        if (a.words[first + i] != b.words[first + i])
            return true;
    return false;
}
} // namespace

std::unique_ptr<VocalProcessorState> VocalProcessorState::create()
{
    return std::unique_ptr<VocalProcessorState> (new VocalProcessorState());
}

// Accepts a null owner or an empty one and leaves the owner empty, so a second call does nothing.
// The delay lines are released before the object itself is deleted.
void destroyDspState (VocalStateOwner* owner) noexcept
{
    if (owner == nullptr || *owner == nullptr)
        return;
    noteRealtimeFree();
    (*owner)->releaseDelayLines();
    owner->reset();
}

void VocalProcessorState::releaseDelayLines() noexcept
{
    simpleEcho.release();
    simpleReverb.release();
    customDelay.release();
    customReverb.release();
}

void VocalProcessorState::prepareSimpleLowCut() noexcept
{
    lowCutLeft.c = lowCutRight.c = designCookbookHighPass (std::min (90.0, 0.45 * sampleRate), 1.414213562373095, sampleRate);
    lowCutDesignedHz = -1.0f;
    lowCutLeft.clearMemories();
    lowCutRight.clearMemories();
}

void VocalProcessorState::prepare (double rate, const VocalControls& controls)
{
    // NaN, infinity and rates outside 8000 to 192000 Hz fall back to 48000, so a request for 4000
    // prepares at 48000. Everything below uses fs, not the raw argument.
    const double fs = (std::isfinite (rate) && rate >= 8000.0 && rate <= 192000.0) ? rate : 48000.0;
    sampleRate = fs;
    // Goes back to true only at the very end, so a throw part way leaves the state marked
    // unprepared.
    prepared = false;

    prepareSimpleLowCut();
    tone.prepare (fs);
    simpleCompressor.prepare (fs);
    simpleDeEsser.prepare (fs);
    simpleReverb.prepare (fs);
    simpleEcho.prepare (fs);

    // Every detailed stage below is built from this one copy, and applyParameters() later compares
    // against it, so the comparison starts from exactly what was prepared.
    readPublishedVoiceFx (controls.published, applied);

    const std::uint64_t* studioWords = &applied.words[VoiceFxParameters::studioEq];
    studioStrip.prepare (fs, studioWords);
    studioCompressor.prepare (fs, applied.words[VoiceFxParameters::studioCompressor]);
    studioEqFade.setLength (0.01, fs);
    // Snapping makes a stage that is already enabled start at full level instead of fading in
    // after a prepare.
    studioEqFade.snapTo (isEnabled (applied.words[VoiceFxParameters::studioEq]) ? 1.0f : 0.0f);
    studioCompressorFade.setLength (0.01, fs);
    studioCompressorFade.snapTo (isEnabled (applied.words[VoiceFxParameters::studioCompressor]) ? 1.0f : 0.0f);

    // One colour word expands into a set of words laid out like the studio EQ's, which is why the
    // strip is handed the studioEq position.
    const auto colour = designVoiceColorEq (applied.words[VoiceFxParameters::voiceColor]);
    colourStrip.prepare (fs, &colour.words[VoiceFxParameters::studioEq]);
    colourFade.setLength (0.02, fs);
    colourFade.snapTo (isEnabled (applied.words[VoiceFxParameters::voiceColor]) ? 1.0f : 0.0f);

    static constexpr double tapMs[6] = { 6.3, 11.7, 18.9, 27.1, 43.3, 61.1 };
    // Milliseconds become whole samples: 6.3 ms at 48000 Hz is 302.4, rounded to 302.
    for (int i = 0; i < 6; ++i)
        ambience.taps[i] = (int)std::lround (fs * 0.001 * tapMs[i]);
    // One-pole feedback factors, closer to 1 for lower corners: at 48000 Hz, 240 Hz gives about
    // 0.969 and 3700 Hz about 0.616.
    ambience.lowPassCoefficient = (float)std::exp (-2.0 * pi * 240.0 / fs);
    ambience.bandCoefficient = (float)std::exp (-2.0 * pi * 3700.0 / fs);
    ambience.level.coefficient = onePoleCoefficient (0.02, fs);
    ambience.write = ambience.fill = 0;
    ambience.lowPass = ambience.band = 0.0f;
    ambience.level.snapTo (0.0f);

    const auto eq = decodeEqWords (eqWordsOf (applied));
    customEq.prepare (fs, eq.bands, eq.outputDb);
    customEqFade.setLength (0.02, fs);
    customEqFade.snapTo (eq.enabled ? 1.0f : 0.0f);

    listenFade.setLength (0.02, fs);
    listenFade.snapTo (0.0f);
    lastListenBand = -1;
    listenM1 = listenM2 = 0.0;
    // Must be cleared before applyVocalSettings() runs below, because that call gates the stage
    // fade targets with this mask.
    cachedBypassMask = 0;
    for (auto& g : compareGains)
    {
        g.setLength (0.01, fs);
        g.snapTo (1.0f);
    }
    lastListenMode = -1;

    const auto comp = decodeCompWords (compWordsOf (applied));
    customCompressor.prepare (fs, comp);
    customCompressorFade.setLength (0.02, fs);
    customCompressorFade.snapTo (comp.enabled ? 1.0f : 0.0f);

    const auto deEss = decodeDeEssWord (applied.words[VoiceFxParameters::voiceDeEss]);
    customDeEsser.prepare (fs, deEss);
    customDeEssFade.setLength (0.02, fs);
    customDeEssFade.snapTo (deEss.enabled ? 1.0f : 0.0f);

    const auto denoise = decodeDenoiseWords (denoiseWordsOf (applied));
    noise.prepare (fs, denoise);
    denoiseFade.setLength (0.02, fs);
    denoiseFade.snapTo (denoise.enabled ? 1.0f : 0.0f);
    const auto warmthState = decodeWarmthWord (applied.words[VoiceFxParameters::voiceWarmth]);
    warmth.prepare (fs, warmthState);
    warmthFade.setLength (0.02, fs);
    warmthFade.snapTo (warmthState.enabled ? 1.0f : 0.0f);
    const auto airState = decodeAirWord (applied.words[VoiceFxParameters::voiceAir]);
    air.prepare (fs, airState);
    airFade.setLength (0.02, fs);
    airFade.snapTo (airState.enabled ? 1.0f : 0.0f);
    const auto reverb = decodeReverbWords (reverbWordsOf (applied));
    customReverb.prepare (fs, reverb);
    customReverbFade.setLength (0.02, fs);
    customReverbFade.snapTo (reverb.enabled ? 1.0f : 0.0f);
    // Kept as a member, unlike the other decoded settings, which are needed only while their stage
    // is being prepared.
    delay = decodeDelayWords (delayWordsOf (applied));
    customDelay.prepare (fs, delay);
    customDelayFade.setLength (0.02, fs);
    customDelayFade.snapTo (delay.enabled ? 1.0f : 0.0f);

    levelPeak = levelReduction = 0.0f;
    levelSampleCount = 0;

    simpleEcho.setInputGainTarget (1.0f);
    simpleEcho.setBandLimitTarget (0.08f);
    simpleEcho.setPingPongTarget (1.0f);

    setNoiseStageParameters (applied.words[VoiceFxParameters::voiceNoise]);

    for (auto* s : { &sendA, &sendB, &sendC, &sendD, &sendE, &sendF })
        s->coefficient = onePoleCoefficient (0.02, fs);

    wetFade.setLength (0.01, fs);
    outputFade.setLength (0.005, fs);
    for (auto& f : stageFades)
        f.setLength (0.005, fs);

    const auto settingsWord = controls.vocalSettings.load (std::memory_order_acquire);
    const auto settings = decodeVocalSettings (settingsWord);
    // Passing true forces every setter to run; otherwise values that happen to match those left in
    // last would be skipped on freshly prepared stages.
    applyVocalSettings (settings, true);

    reset();

    lowCutCutoff.coefficient = onePoleCoefficient (0.02, fs);
    // The cutoff starts at 90 and the detail settings then set its target, so an override of 120
    // Hz is reached by gliding up from 90.
    lowCutCutoff.snapTo (90.0f);
    cachedDetailWord = controls.vocalDetailSettings.load (std::memory_order_acquire);
    applyVocalDetailSettings (settings, decodeVocalDetailSettings (cachedDetailWord));

    // The same scale factors as the targets in applyVocalSettings(), so the smoothers start where
    // they would settle: a send of 100 starts at 0.45.
    sendA.snapTo ((float)settings.reverbSendA * 0.0045f);
    sendB.snapTo ((float)settings.reverbSendB * 0.0045f);
    sendC.snapTo ((float)settings.echoLevel * 0.0035f);
    sendF.snapTo ((float)settings.noiseFloorDb);
    // The targets of these two sends were worked out by updateHeadphoneEchoSends() during
    // applyVocalSettings(), so the values only need to catch up.
    sendD.value = sendD.target;
    sendE.value = sendE.target;
    wetFade.snapTo (settings.effectsOn ? 1.0f : 0.0f);
    // Unlike the wet fade, this one starts at 0 whatever the settings say.
    outputFade.snapTo (0.0f);
    for (int i = 0; i < 7; ++i)
        stageFades[i].snapTo ((settings.stageMask >> i) & 1 ? 1.0f : 0.0f);

    // Stores the word decoded above rather than loading again, so an edit that arrives during
    // prepare still differs from the cached word.
    cachedSettingsWord = settingsWord;
    prepared = true;
    idleReset = true;
}

// Depends on sampleRate, so it must follow any rate change. The noise stage gets the new hold
// length in the same step, keeping it in line with the new parameters.
void VocalProcessorState::setNoiseStageParameters (std::uint64_t word) noexcept
{
    noiseStage = NoiseStage::expanderParametersFor (word, sampleRate);
    noise.limitHold (noiseStage.holdSamples);
}

// Setters run only for values that differ from last, while plain targets are assigned each time.
// Tone, compression and de-essing are set here without regard to the detail overrides, so
// applyVocalDetailSettings() has to follow, as it does in prepare().
void VocalProcessorState::applyVocalSettings (const VocalSettings& s, bool initial) noexcept
{
    if (initial || s.tone != last.tone)
    {
        float g[4];
        toneGains (s.tone, g);
        tone.setGains (g[0], g[1], g[2], g[3]);
    }
    if (initial || s.compression != last.compression)
    {
        // One knob drives both stages: a compression of 80 gives the compressor 0.8 and the
        // de-esser 0.52.
        simpleCompressor.setAmount ((float)s.compression * 0.01f);
        simpleDeEsser.setAmount ((float)s.compression * 0.0065f);
    }
    if (initial || s.echoTimeMs != last.echoTimeMs)
        simpleEcho.setDelaySeconds (s.echoTimeMs * 0.001);
    // The cap keeps the feedback below 1 so that repeats die away: step 11 gives 0.88, while step
    // 12 would give 0.96 and is held at 0.95.
    if (initial || s.echoFeedbackStep != last.echoFeedbackStep)
        simpleEcho.setFeedbackTarget (std::min (0.95f, 0.08f * (float)s.echoFeedbackStep));

    sendA.target = (float)s.reverbSendA * 0.0045f;
    sendB.target = (float)s.reverbSendB * 0.0045f;
    sendC.target = (float)s.echoLevel * 0.0035f;
    sendF.target = (float)s.noiseFloorDb;
    wetFade.target = s.effectsOn ? 1.0f : 0.0f;

    // A stage is on only if its mask bit is set and its bypass bit is clear: mask 0b111 with
    // bypass 0b010 leaves stages 0 and 2 on.
    for (int i = 0; i < 7; ++i)
        stageFades[i].target = ((s.stageMask >> i) & 1) != 0 && ((cachedBypassMask >> i) & 1) == 0 ? 1.0f : 0.0f;

    // Must come before the sends are updated, since they read the echo level from last.
    last = s;
    updateHeadphoneEchoSends();
}

// Each override bit picks the detail value over the one derived from the simple settings. A
// cleared bit restores the simple value, so the call can be repeated with any mix of bits.
void VocalProcessorState::applyVocalDetailSettings (const VocalSettings& s, const VocalDetailSettings& d) noexcept
{
    lowCutCutoff.target = (d.overrides & OverrideLowCut) != 0 ? (float)d.lowCutHz : 90.0f;

    float g[4];
    // The four bands are overridden together, never singly. Values are in half decibels, so -5
    // means -2.5 dB.
    if ((d.overrides & OverrideToneBands) != 0)
        for (int k = 0; k < 4; ++k)
            g[k] = (float)d.toneBandHalfDb[(size_t)k] * 0.5f;
    else
        toneGains (s.tone, g);
    tone.setGains (g[0], g[1], g[2], g[3]);

    simpleCompressor.setAmount ((float)((d.overrides & OverrideCompression) != 0 ? d.compression : s.compression) * 0.01f);
    // The two sources scale differently: an override of 40 gives 0.4, while a compression of 40
    // gives 0.26.
    simpleDeEsser.setAmount ((d.overrides & OverrideDeEss) != 0 ? (float)d.deEss * 0.01f : (float)s.compression * 0.0065f);
    simpleEcho.setBandLimitTarget ((d.overrides & OverrideEchoMix) != 0 ? (float)d.echoMix * 0.01f : 0.08f);
    // The target drops to 0 only when the override is present and switches the echo off; without
    // the override, echoOn is ignored.
    simpleEcho.setPingPongTarget ((d.overrides & OverrideEchoOn) != 0 && ! d.echoOn ? 0.0f : 1.0f);
}

// Headphones get their own level only when the custom delay is enabled with unlinked levels;
// otherwise they follow the simple echo level. At 50 percent the send is 0.175. The send into the
// reverb is 0 while the custom delay is off.
void VocalProcessorState::updateHeadphoneEchoSends() noexcept
{
    const auto d = decodeDelayWords (delayWordsOf (applied));
    sendD.target = d.enabled && ! d.levelsLinked ? 0.0035f * (float)d.headphonesPercent : 0.0035f * (float)last.echoLevel;
    sendE.target = d.enabled ? (float)d.intoReverbPercent * 0.01f : 0.0f;
}

// Clears signal history but keeps gains, targets and stage fades, so the chain carries on with the
// same settings from silence.
void VocalProcessorState::reset() noexcept
{
    lowCutLeft.clearMemories();
    lowCutRight.clearMemories();
    tone.clear();
    customEq.clear();
    customCompressor.clear();
    customDeEsser.clear();
    listenM1 = listenM2 = 0.0;
    simpleCompressor.clear();
    studioStrip.clear();
    colourStrip.clear();
    studioCompressor.clear();
    simpleDeEsser.clear();
    // Only the positions return to zero; the stored ambience samples are not wiped.
    ambience.write = ambience.fill = 0;
    ambience.lowPass = ambience.band = 0.0f;
    ambience.level.snapTo (0.0f);
    noise.reset();
    warmth.clear();
    air.clear();
    simpleReverb.reset();
    simpleEcho.reset();
    customReverb.clear();
    customDelay.clear();
    noiseReductionReadout = 0.0f;
}

void VocalProcessorState::applyParameters (const VoiceFxParameters& next) noexcept
{
    // A reference, not a copy: applied may be overwritten only after the last comparison, or every
    // later group would look unchanged.
    const auto& old = applied;
    const auto& w = next.words;
    using P = VoiceFxParameters;

    const bool studioToneNow = isEnabled (w[P::studioEq]);
    // Whichever of the two tone stages is coming in gets cleared, so it does not start with
    // memories from when it was last in use.
    if (studioToneNow != isEnabled (old.words[P::studioEq]))
    {
        if (studioToneNow)
            studioStrip.clear();
        else
            tone.clear();
    }

    const bool studioCompNow = isEnabled (w[P::studioCompressor]);
    if (studioCompNow != isEnabled (old.words[P::studioCompressor]))
    {
        if (studioCompNow)
            studioCompressor.clear();
        else
            simpleCompressor.clear();
    }

    if (w[P::voiceColor] != old.words[P::voiceColor])
    {
        const auto colour = designVoiceColorEq (w[P::voiceColor]);
        // The colour strip always glides to its new bands, with no fresh start even when it was
        // off.
        colourStrip.setBandTargets (&colour.words[P::studioEq]);
        colourFade.target = isEnabled (w[P::voiceColor]) ? 1.0f : 0.0f;
    }

    if (groupDiffers<7> (next, old, P::voiceEq))
    {
        const auto eq = decodeEqWords (eqWordsOf (next));
        const bool wasOn = isEnabled (old.words[P::voiceEq]);
        // The exact zero matters: if the EQ is switched back on while its fade is still at 0.3, it
        // is still sounding, and preparing it again would cut its memories mid-signal.
        if (eq.enabled && ! wasOn && customEqFade.value == 0.0f)
            customEq.prepare (sampleRate, eq.bands, eq.outputDb);
        else
            customEq.setTargets (eq.bands, eq.outputDb);
        customEqFade.target = eq.enabled ? 1.0f : 0.0f;
        // A fade of exactly 1 means the custom EQ had fully taken over, so the stages returning
        // hold outdated memories. Switched off at 0.6, they are still part of the crossfade, and
        // clearing them would be heard.
        if (! eq.enabled && wasOn && customEqFade.value == 1.0f)
        {
            lowCutLeft.clearMemories();
            lowCutRight.clearMemories();
            tone.clear();
            studioStrip.clear();
            colourStrip.clear();
        }
    }

    if (groupDiffers<2> (next, old, P::voiceComp))
    {
        const auto comp = decodeCompWords (compWordsOf (next));
        const bool wasOn = isEnabled (old.words[P::voiceComp]);
        if (comp.enabled && ! wasOn && customCompressorFade.value == 0.0f)
            customCompressor.prepare (sampleRate, comp);
        else
            customCompressor.setState (comp);
        customCompressorFade.target = comp.enabled ? 1.0f : 0.0f;
        // Both alternatives are cleared, because either the simple or the studio compressor may be
        // the one that takes over.
        if (! comp.enabled && wasOn && customCompressorFade.value == 1.0f)
        {
            simpleCompressor.clear();
            studioCompressor.clear();
        }
    }

    if (w[P::voiceDeEss] != old.words[P::voiceDeEss])
    {
        const auto deEss = decodeDeEssWord (w[P::voiceDeEss]);
        const bool wasOn = isEnabled (old.words[P::voiceDeEss]);
        if (deEss.enabled && ! wasOn && customDeEssFade.value == 0.0f)
            customDeEsser.prepare (sampleRate, deEss);
        else
            customDeEsser.setState (deEss);
        customDeEssFade.target = deEss.enabled ? 1.0f : 0.0f;
        if (! deEss.enabled && wasOn && customDeEssFade.value == 1.0f)
            simpleDeEsser.clear();
    }

    if (groupDiffers<4> (next, old, P::voiceDenoise))
    {
        const auto denoise = decodeDenoiseWords (denoiseWordsOf (next));
        // The old enable state and the fade are handed over, and no denoise fade target is set
        // here, unlike the neighbouring groups.
        noise.applyDenoise (denoise, isEnabled (old.words[P::voiceDenoise]), denoiseFade);
    }

    if (groupDiffers<2> (next, old, P::voiceReverb))
    {
        const auto reverb = decodeReverbWords (reverbWordsOf (next));
        const bool wasOn = isEnabled (old.words[P::voiceReverb]);
        if (reverb.enabled && ! wasOn && customReverbFade.value == 0.0f)
            customReverb.setState (reverb);
        else
            customReverb.setTargets (reverb);
        customReverbFade.target = reverb.enabled ? 1.0f : 0.0f;
        if (! reverb.enabled && wasOn && customReverbFade.value == 1.0f)
            simpleReverb.reset();
    }

    if (groupDiffers<2> (next, old, P::voiceDelay))
    {
        const bool wasOn = isEnabled (old.words[P::voiceDelay]);
        delay = decodeDelayWords (delayWordsOf (next));
        // The new parameters go in before the fresh-start test, because snapToTargets() has to
        // jump to the new targets and not the previous ones.
        customDelay.setParameters (delay);
        if (delay.enabled && ! wasOn && customDelayFade.value == 0.0f)
        {
            customDelay.snapToTargets();
            customDelay.clear();
        }
        customDelayFade.target = delay.enabled ? 1.0f : 0.0f;
        if (! delay.enabled && wasOn && customDelayFade.value == 1.0f)
            simpleEcho.reset();
    }

    if (w[P::voiceWarmth] != old.words[P::voiceWarmth])
    {
        const auto warmthState = decodeWarmthWord (w[P::voiceWarmth]);
        // The old enable bit is not consulted, so an edit to an enabled stage whose fade is still
        // at 0 also starts it afresh.
        if (warmthState.enabled && warmthFade.value == 0.0f)
            warmth.prepare (sampleRate, warmthState);
        else
            warmth.setTargets (warmthState);
    }

    if (w[P::voiceAir] != old.words[P::voiceAir])
    {
        const auto airState = decodeAirWord (w[P::voiceAir]);
        if (airState.enabled && airFade.value == 0.0f)
            air.prepare (sampleRate, airState);
        else
            air.setSettings (airState);
    }

    if (w[P::voiceNoise] != old.words[P::voiceNoise])
        setNoiseStageParameters (w[P::voiceNoise]);

    // Runs after the clear above, so a strip that has just been switched on starts with empty
    // memories and then receives its bands.
    if (groupDiffers<4> (next, old, P::studioEq))
        studioStrip.setBandTargets (&w[P::studioEq]);

    if (w[P::studioCompressor] != old.words[P::studioCompressor])
        studioCompressor.setWord (w[P::studioCompressor]);

    studioEqFade.target = studioToneNow ? 1.0f : 0.0f;
    studioCompressorFade.target = studioCompNow ? 1.0f : 0.0f;

    applied = next;
    // Has to come after the assignment, because the sends are decoded from applied; the other way
    // round they would lag one change behind.
    updateHeadphoneEchoSends();
}
} // namespace rvl
