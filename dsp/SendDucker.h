#pragma once

#include <algorithm>
#include <cmath>

namespace rvl
{
/** The ducking of a delay or reverb return by the dry voice: a peak follower on the key,
    a gain target set at each 16-sample control step, and a linear glide towards it.
    Shared so that both returns duck by the same law. [audio thread, prepare on any] */
struct SendDucker
{
    void prepare (double sampleRate, double attackSeconds, double releaseSeconds) noexcept
    {
        attack = (float)std::exp (-1.0 / (attackSeconds * sampleRate));
        release = (float)std::exp (-1.0 / (releaseSeconds * sampleRate));
    }

    void reset() noexcept
    {
        envelope = 0.0f;
        gain = 1.0f;
        step = 0.0f;
    }

    /** Control step: amount 0..1 of the return's ducking, maxDb its depth at full voice. */
    void updateTarget (float amount, float maxDb) noexcept
    {
        // Below 0.005 the key is under -46 dB, where the level is 0 and the target 1: no
        // logarithm or power for a quiet voice.
        // Above 0.0795 (-22 dB, with a margin over the logarithm's rounding) the level is 1;
        // a loud voice then repeats the depth step after step, and its gain is kept.
        const float key = envelope + 1e-6f;
        const float level = key < 0.005f ? 0.0f : key > 0.0795f ? 1.0f
                                                                : std::clamp ((20.0f * std::log10 (key) + 46.0f) / 24.0f, 0.0f, 1.0f);
        duckingDb = maxDb * amount * level;
        if (duckingDb != keptDb && amount != 0.0f && level != 0.0f)
        {
            keptDb = duckingDb;
            keptGain = std::pow (10.0f, -duckingDb / 20.0f);
        }
        const float target = amount == 0.0f || level == 0.0f ? 1.0f : keptGain;
        step = (target - gain) * 0.12f / 16.0f;
        if (target == 1.0f && std::abs (gain - 1.0f) < 1e-6f)
        {
            gain = 1.0f;
            step = 0.0f;
        }
    }

    /** Per sample: follows the key's peak level, with the attack while the key is above
        the envelope and the release otherwise. Both glides are computed: towards a rising
        key the faster one (the smaller coefficient) lands higher, from a falling key the
        slower one does, and rounding keeps that order, so the larger of the two is the
        glide the comparison would pick, without a branch the key's noise mispredicts. */
    void follow (float key) noexcept
    {
        const float keyLevel = std::abs (key);
        const float d = envelope - keyLevel;
        const float viaAttack = d * attack + keyLevel, viaRelease = d * release + keyLevel;
        envelope = attack <= release ? std::max (viaAttack, viaRelease) : std::min (viaAttack, viaRelease);
    }

    /** Per sample: moves the gain one step towards its target. */
    void advance() noexcept { gain += step; }

    /** Sample n of a run that goes through control steps: updateTarget at the samples
        nextStep, nextStep + 16 and so on, then follow and advance. The gain it takes. */
    float runSample (int n, float key, int& nextStep, float amount, float maxDb) noexcept
    {
        if (n == nextStep)
        {
            updateTarget (amount, maxDb);
            nextStep += 16;
        }
        follow (key);
        advance();
        return gain;
    }

    float envelope = 0.0f, attack = 0.0f, release = 0.0f;
    float gain = 1.0f, step = 0.0f, duckingDb = 0.0f;
    float keptDb = -1.0f, keptGain = 1.0f; // the last depth's gain, 10^(-keptDb / 20)
};
} // namespace rvl
