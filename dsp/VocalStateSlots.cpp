/*  Implementation notes

    The slot bodies of the chain. Every crossfade between two engines runs both only while
    its fade moves; at rest only the engine on the resting side runs. Left and right are the
    same mono voice up to the hosted chain, so the mono custom engines process left and
    copy it to right. */

#include "dsp/VocalProcessorState.h"

#include "dsp/CpuDispatch.h"

#include "dsp/FilterDesign.h"
#include "dsp/MonoPair.h"
#include "dsp/StateSpaceBlock.h"
#include "dsp/VocalProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rvl
{
namespace
{
void copy (float* dst, const float* src, int count) noexcept { std::memcpy (dst, src, sizeof (float) * (size_t)count); }

/** left/right += (other - left/right) x fade, the fade advancing per sample. */
void blendWithFade (FadeRamp& fade, float* left, float* right, const float* otherLeft, const float* otherRight, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        // One step per sample serves both channels, which keeps them at the same mix. A fade of 0
        // keeps the buffer, 1 gives the other engine's output.
        const float f = fade.advance();
        left[k] += (otherLeft[k] - left[k]) * f;
        right[k] += (otherRight[k] - right[k]) * f;
    }
}
} // namespace

// Runs the simple high-pass, band 0 of the custom EQ, or both while the custom EQ fade moves. The
// simple filter takes a fast route when its cutoff rests at the designed value, and otherwise
// redesigns itself while the cutoff glides. Both routes keep their memory in lowCutLeft and
// lowCutRight, so the filter can change route between chunks without losing its state.
RVL_AUDIO_CLONES void VocalProcessorState::processLowCut (bool runSimple, int count) noexcept
{
    auto& band0 = customEq.band (0);
    if (! runSimple)
    {
        band0.process (left, count);
        copy (right, left, count);
        // The cutoff keeps gliding while the simple filter is not running, so it does not resume
        // from an outdated position.
        if (! lowCutCutoff.staysPut())
            for (int k = 0; k < count; ++k)
                lowCutCutoff.advance();
        return;
    }

    const bool moving = customEqMoving;
    // The simple filter works in place, so band 0 needs the untouched input saved first.
    if (moving)
        copy (scratch, left, count);

    // One signal on both channels through sections in the same state: the right one is a
    // copy of the left.
    const bool mono = isMonoPair (left, right, count) && isSameSection (lowCutLeft, lowCutRight);
    if (lowCutCutoff.staysPut() && lowCutCutoff.value == lowCutDesignedHz)
    {
        // The cutoff at rest and designed: the filter alone, its state in registers (the
        // sample stores could alias the sections).
        if (mono)
        {
            // Whole blocks of eight in the block form, designed once per cutoff.
            const int blocks = count - count % StateSpaceBlock::length;
            // A count of 100 sends 96 samples through the block form and leaves 4 for the scalar
            // loop below.
            if (blocks > 0)
            {
                // The bytes of the coefficients are compared, so a redesign of the section
                // elsewhere is noticed here as well.
                if (std::memcmp (&lowCutBlockFor, &lowCutLeft.c, sizeof (lowCutBlockFor)) != 0)
                {
                    lowCutBlock.design (lowCutLeft.c);
                    lowCutBlockFor = lowCutLeft.c;
                }
                // The block form continues from the section's two memories and hands them back, so
                // the scalar tail and later chunks carry on without a jump.
                double state[1][2] = { { lowCutLeft.s1, lowCutLeft.s2 } };
                runStateSpaceBlocks<1> (&lowCutBlock, state, left, blocks);
                lowCutLeft.s1 = state[0][0];
                lowCutLeft.s2 = state[0][1];
            }
            BiquadSection section = lowCutLeft;
            for (int k = blocks; k < count; ++k)
                left[k] = (float)section.process ((double)left[k]);
            lowCutLeft = section;
        }
        else
        {
            // Both channels run side by side in one pair of lanes; without storeTo afterwards the
            // sections would keep their old memories.
            BiquadPair pair (lowCutLeft, lowCutRight);
            for (int k = 0; k < count; ++k)
            {
                const Double2 y = pair.process (Double2 { (double)left[k], (double)right[k] });
                left[k] = (float)y[0];
                right[k] = (float)y[1];
            }
            pair.storeTo (lowCutLeft, lowCutRight);
        }
    }
    else
    {
        for (int k = 0; k < count; ++k)
        {
            const float cur = lowCutCutoff.advance();
            // Designing is limited to every 16th sample, at most 16 designs for 256 samples. If
            // the cutoff arrives between two of these points, the test above still sees a
            // difference on the next call, comes back here and designs the final value at sample
            // 0.
            if ((k & 15) == 0 && cur != lowCutDesignedHz)
            {
                // Holds the smoother's own value, not the limited one below, because the rest test
                // compares it with the smoother.
                lowCutDesignedHz = cur;
                const auto c = (double)cur;
                // Keeps the design frequency between 1 Hz and 0.45 of the rate, which is 21600 Hz
                // at 48000.
                const double f = c > 0.45 * sampleRate ? 0.45 * sampleRate : (c < 1.0 ? 1.0 : c);
                lowCutLeft.c = lowCutRight.c = designCookbookHighPass (f, 1.414213562373095, sampleRate);
            }
            left[k] = (float)lowCutLeft.process ((double)left[k]);
            if (! mono)
                right[k] = (float)lowCutRight.process ((double)right[k]);
        }
    }

    if (moving)
    {
        band0.process (scratch, count);
        for (int k = 0; k < count; ++k)
        {
            // Uses the stored fade values because processEq blends with the same ones in this
            // chunk; advancing the fade here would move it twice.
            left[k] += (scratch[k] - left[k]) * eqFadeValues[k];
            if (! mono)
                right[k] += (scratch[k] - right[k]) * eqFadeValues[k];
        }
    }
    if (mono)
    {
        copy (right, left, count);
        // The right section was not run, so it takes over the left one's memory. This keeps the
        // mono test true next time and gives the right filter a correct start if the channels
        // diverge.
        lowCutRight = lowCutLeft;
    }
}

// Makes no engine choice of its own: the fade, the smoother and the time constants go to the noise
// stage in one call.
void VocalProcessorState::processDenoise (int count) noexcept
{
    noise.process (left, right, count, denoiseFade, sendF, noiseStage, removedNoise);
}

// Innermost of the three nested EQ choices: tone filter at fade 0, studio strip at the other end.
void VocalProcessorState::processStudioTone (int count) noexcept
{
    if (! studioEqFade.isMoving())
    {
        if (studioEqFade.value == 0.0f)
            tone.process (left, right, count);
        else
            studioStrip.process (left, right, count);
        return;
    }
    // Both engines work in place, so the second one needs its own copy of the input.
    copy (scratchLeft, left, count);
    copy (scratchRight, right, count);
    tone.process (left, right, count);
    studioStrip.process (scratchLeft, scratchRight, count);
    blendWithFade (studioEqFade, left, right, scratchLeft, scratchRight, count);
}

// Middle EQ choice, between the colour strip and whatever processStudioTone selects.
void VocalProcessorState::processSimpleEq (int count) noexcept
{
    if (! colourFade.isMoving())
    {
        if (colourFade.value != 0.0f)
            colourStrip.process (left, right, count);
        else
            processStudioTone (count);
        return;
    }
    // The studio/tone pair uses the scratch pair itself, so the colour copy goes in the
    // return scratch buffers.
    copy (scratchReturnLeft, left, count);
    copy (scratchReturnRight, right, count);
    processStudioTone (count);
    colourStrip.process (scratchReturnLeft, scratchReturnRight, count);
    blendWithFade (colourFade, left, right, scratchReturnLeft, scratchReturnRight, count);
}

// Outermost EQ choice. The three levels use separate buffers (scratch, the return pair and the
// left/right scratch pair), so all three fades can move in the same chunk without overwriting each
// other's copies.
void VocalProcessorState::processEq (int count) noexcept
{
    if (! customEqMoving)
    {
        // The flag and eqFadeValues describe this chunk and must be set before the slot runs; the
        // fade's own value is only consulted at rest.
        if (customEqFade.value == 0.0f)
        {
            processSimpleEq (count);
        }
        else
        {
            customEq.processBands (left, count);
            copy (right, left, count);
        }
        return;
    }
    copy (scratch, left, count);
    processSimpleEq (count);
    customEq.processBands (scratch, count);
    for (int k = 0; k < count; ++k)
    {
        left[k] += (scratch[k] - left[k]) * eqFadeValues[k];
        right[k] += (scratch[k] - right[k]) * eqFadeValues[k];
    }
}

// Nested inside processCompressor, which holds its copy in scratch; this level therefore has to
// stay with the left/right scratch pair.
void VocalProcessorState::processSimpleCompressor (int count) noexcept
{
    if (! studioCompressorFade.isMoving())
    {
        if (studioCompressorFade.value == 0.0f)
            simpleCompressor.process (left, right, count);
        else
            studioCompressor.process (left, right, count);
        return;
    }
    copy (scratchLeft, left, count);
    copy (scratchRight, right, count);
    simpleCompressor.process (left, right, count);
    studioCompressor.process (scratchLeft, scratchRight, count);
    blendWithFade (studioCompressorFade, left, right, scratchLeft, scratchRight, count);
}

void VocalProcessorState::processCompressor (int count) noexcept
{
    if (! customCompressorFade.isMoving())
    {
        if (customCompressorFade.value == 0.0f)
        {
            processSimpleCompressor (count);
        }
        else
        {
            customCompressor.process (left, count);
            copy (right, left, count);
        }
        return;
    }
    copy (scratch, left, count);
    processSimpleCompressor (count);
    customCompressor.process (scratch, count);
    // The custom engine is mono, so its single output blends into both channels.
    blendWithFade (customCompressorFade, left, right, scratch, scratch, count);
}

void VocalProcessorState::processDeEsser (int count) noexcept
{
    if (! customDeEssFade.isMoving())
    {
        if (customDeEssFade.value == 0.0f)
        {
            simpleDeEsser.process (left, right, count);
        }
        else
        {
            customDeEsser.process (left, count, deEssListen);
            copy (right, left, count);
        }
        return;
    }
    copy (scratch, left, count);
    simpleDeEsser.process (left, right, count);
    // Only the custom engine is given deEssListen; with the simple de-esser at rest this slot
    // leaves that buffer alone.
    customDeEsser.process (scratch, count, deEssListen);
    blendWithFade (customDeEssFade, left, right, scratch, scratch, count);
}

namespace
{
/** The shared wrapper of the warmth and air stages: the stage runs on a copy of the
    left buffer, which its fade blends back in; an idle stage does not advance. */
template <typename Stage>
void runTappedStage (VocalProcessorState& s, FadeRamp& fade, int count, bool tapped, VocalProcessor& processor, Stage& stage) noexcept
{
    // The tap needs the signal from before the stage, which overwrites left below.
    if (tapped && count > 0)
        std::memcpy (s.tapBefore, s.left, sizeof (float) * (size_t)count);

    // Taken before the loop advances the fade, so the power report at the end knows whether the
    // stage ran in this chunk.
    const bool idle = fade.isIdle();
    if (! idle)
    {
        std::memcpy (s.scratch, s.left, sizeof (float) * (size_t)count);
        stage.process (s.scratch, count);
        if (fade.isMoving())
            for (int k = 0; k < count; ++k)
                s.left[k] += (s.scratch[k] - s.left[k]) * fade.advance();
        else
            std::memcpy (s.left, s.scratch, sizeof (float) * (size_t)count);
        std::memcpy (s.right, s.left, sizeof (float) * (size_t)count);
    }

    if (! tapped)
        return;
    double before = 0.0, after = 0.0;
    for (int k = 0; k < count; ++k)
    {
        // Samples are pushed even when the stage is idle; before and after are then equal.
        processor.pushTap (s.tapBefore[k], s.left[k]);
        before += (double)s.tapBefore[k] * (double)s.tapBefore[k];
        after += (double)s.left[k] * (double)s.left[k];
    }
    // Powers are reported only when the stage ran, its fade is no longer moving and the input is
    // loud enough to compare. The limit is a mean square of 0.0001, an RMS of 0.01 or -40 dB
    // relative to 1.0; for 256 samples the sum must reach 0.0256.
    if (! idle && ! fade.isMoving() && before >= count * 0.0001)
        processor.updateTapPowers ((float)(before / count), (float)(after / count), count, s.sampleRate);
}
} // namespace

void VocalProcessorState::processWarmth (FadeRamp& fade, int count, bool tapped, VocalProcessor& processor) noexcept
{
    runTappedStage (*this, fade, count, tapped, processor, warmth);
}

void VocalProcessorState::processAir (FadeRamp& fade, int count, bool tapped, VocalProcessor& processor) noexcept
{
    runTappedStage (*this, fade, count, tapped, processor, air);
}

// Turns the delay input pair into the delay output pair with the simple echo, the custom delay or
// a blend of both. Unlike the insert slots it leaves its input in place, so both engines can read
// the same samples.
void VocalProcessorState::processDelay (int count) noexcept
{
    auto& p = customDelayFade;
    if (p.value <= 0.0f && p.value == p.target)
    {
        simpleEcho.process (delayInLeft, delayInRight, delayOutLeft, delayOutRight, count);
        return;
    }

    // The custom delay takes a mono input: 0.6 on the left and 0.2 on the right become 0.4.
    for (int k = 0; k < count; ++k)
        scratch[k] = 0.5f * (delayInLeft[k] + delayInRight[k]);
    if (! p.isMoving())
    {
        // Cleared first so that no samples from an earlier chunk remain in the buffers the custom
        // delay receives.
        std::fill (delayOutLeft, delayOutLeft + count, 0.0f);
        std::fill (delayOutRight, delayOutRight + count, 0.0f);
        customDelay.process (scratch, left, delayOutLeft, delayOutRight, count);
        return;
    }

    simpleEcho.process (delayInLeft, delayInRight, delayOutLeft, delayOutRight, count);
    // The return scratch pair is free here because the EQ slot finishes with it before returning.
    std::fill (scratchReturnLeft, scratchReturnLeft + count, 0.0f);
    std::fill (scratchReturnRight, scratchReturnRight + count, 0.0f);
    customDelay.process (scratch, left, scratchReturnLeft, scratchReturnRight, count);
    for (int k = 0; k < count; ++k)
    {
        const float v = p.advance();
        delayOutLeft[k] += (scratchReturnLeft[k] - delayOutLeft[k]) * v;
        delayOutRight[k] += (scratchReturnRight[k] - delayOutRight[k]) * v;
    }
}

void VocalProcessorState::processReverb (int count) noexcept
{
    auto& p = customReverbFade;
    if (p.value == p.target)
    {
        if (p.value == 0.0f)
            simpleReverb.process (reverbIn, reverbOutLeft, reverbOutRight, count);
        else
            customReverb.process (reverbIn, left, reverbOutLeft, reverbOutRight, count);
        return;
    }
    // Both reverbs hear the same input during a fade. The custom output goes to its own cleared
    // pair, so the simple output survives for the blend.
    simpleReverb.process (reverbIn, reverbOutLeft, reverbOutRight, count);
    std::fill (scratchReturnLeft, scratchReturnLeft + count, 0.0f);
    std::fill (scratchReturnRight, scratchReturnRight + count, 0.0f);
    customReverb.process (reverbIn, left, scratchReturnLeft, scratchReturnRight, count);
    for (int k = 0; k < count; ++k)
    {
        const float v = p.advance();
        reverbOutLeft[k] += (scratchReturnLeft[k] - reverbOutLeft[k]) * v;
        reverbOutRight[k] += (scratchReturnRight[k] - reverbOutRight[k]) * v;
    }
}

// Band-limits the voice, writes it to a ring and mixes six delayed taps into a stereo pair. The
// level smoother advances once per call, so the method has to be called once per sample.
std::pair<float, float> VocalProcessorState::renderAmbience (float x) noexcept
{
    auto& a = ambience;
    const float level = a.level.advance();
    // Once the level is zero and staying there, the state is rewound. The ring need not be
    // cleared: with fill at 0, old samples stay unread until new ones have replaced them.
    if (level == 0.0f && a.level.target == 0.0f)
    {
        a.write = a.fill = 0;
        a.lowPass = a.band = 0.0f;
        return { 0.0f, 0.0f };
    }
    // A one-pole low-pass is subtracted from the input to remove the lows, and a second one then
    // smooths the remainder, leaving a band.
    a.lowPass = (1.0f - a.lowPassCoefficient) * x + a.lowPassCoefficient * a.lowPass;
    const float hp = x - a.lowPass;
    a.band = (1.0f - a.bandCoefficient) * hp + a.bandCoefficient * a.band;
    a.ring[a.write] = std::clamp (a.band, -1.0f, 1.0f);

    float t[6];
    // A tap stays silent until enough samples have been written since the restart. Adding the ring
    // size keeps the index positive: write 10 with a tap of 100 gives 16294. The mask works
    // because the size is a power of two.
    for (int i = 0; i < 6; ++i)
        t[i] = a.fill >= a.taps[i] ? a.ring[(a.write - a.taps[i] + ambienceRingSize) & (ambienceRingSize - 1)] : 0.0f;
    const float mid = 0.22f * t[0] + 0.18f * t[1] + 0.15f * t[2] + 0.12f * t[3] + 0.09f * t[4] + 0.06f * t[5];
    const float side = 0.04f * t[0] - 0.05f * t[1] + 0.05f * t[2] - 0.04f * t[3] + 0.035f * t[4] - 0.025f * t[5];

    a.write = (a.write + 1) & (ambienceRingSize - 1);
    // Stops one below the ring size, the longest delay the ring can hold, so the counter never
    // overflows.
    if (a.fill < ambienceRingSize - 1)
        ++a.fill;
    // The side part enters with opposite signs, so the first tap weighs 0.26 on the left and 0.18
    // on the right. Summed to mono it cancels, leaving twice the mid.
    return { (mid + side) * level, (mid - side) * level };
}
} // namespace rvl
