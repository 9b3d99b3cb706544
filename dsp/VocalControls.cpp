/*
 * Applies presets, knob moves and host words to the voice controls, and answers whether detailed
 * effects currently outrank the simple knobs. The state is split between a simple settings word, a
 * detail word with override bits, and the published effect records with their enable bits. A knob
 * move first clears whatever overrides that knob and then stores its level, while
 * deriveDisabledCustomFx goes the other way and turns the simple settings into enabled custom
 * records. Words are re-encoded before they are stored, which lets isEditedFromPreset compare them
 * directly.
 */
#include "dsp/VocalControls.h"

#include "dsp/PackedFields.h"
#include "dsp/VoiceFxMapping.h"

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;
} // namespace

void VocalControls::applyBuiltInVoicePreset (int index) noexcept
{
    publishVoiceFx (published, makeDefaultVoiceFx());
    vocalDetailSettings.exchange (defaultVocalDetailSettingsWord);
    // The settings word goes last, with release order: a reader that acquires it also sees the
    // default effects and detail word written before it.
    vocalSettings.store (encodeVocalSettings (getBuiltInVoicePreset (index)), std::memory_order_release);
}

void VocalControls::resetVocalDetailSettings() noexcept
{
    vocalDetailSettings.exchange (defaultVocalDetailSettingsWord);
}

std::uint64_t VocalControls::storeVocalSettingsKnob (int knob, int value) noexcept
{
    return editVocalSettings ([knob, value] (VocalSettings& s)
                              {
                                  // This runs ahead of the switch, so an unknown knob number
                                  // changes no level but still switches the effects on.
                                  s.effectsOn = true;
                                  switch (knob)
                                  {
                                      case toneKnob:
                                          s.tone = value;
                                          s.stageMask |= StageEq;
                                          break;
                                      case compressionKnob:
                                          s.compression = value;
                                          // One knob drives two stages, so both are switched on
                                          // together. The value is passed on as given; limiting it
                                          // is left to the encoder.
                                          s.stageMask |= StageCompressor | StageDeEsser;
                                          break;
                                      case reverbSendAKnob:
                                          s.reverbSendA = value;
                                          s.stageMask |= StageReverb;
                                          // As in setStreamReverbLevel, the link is read from the
                                          // word being edited, so a retry respects a link changed
                                          // in between.
                                          if (s.reverbSendsLinked)
                                              s.reverbSendB = value;
                                          break;
                                      case echoLevelKnob:
                                          s.echoLevel = value;
                                          s.stageMask |= StageEcho;
                                          break;
                                      case reverbSendBKnob:
                                          s.reverbSendB = value;
                                          s.stageMask |= StageReverb;
                                          s.reverbSendsLinked = false;
                                          break;
                                      default:
                                          break;
                                  }
                              });
}

std::uint64_t VocalControls::clearDetailOverrides (int bits) noexcept
{
    auto expected = vocalDetailSettings.load (std::memory_order_acquire);
    for (;;)
    {
        auto d = decodeVocalDetailSettings (expected);
        // Only the flags are cleared; the detail values themselves are left as decoded. A bit that
        // is already clear does no harm.
        d.overrides &= ~bits;
        if (vocalDetailSettings.compare_exchange_weak (expected, encodeVocalDetailSettings (d)))
            return expected;
    }
}

void VocalControls::setSimpleKnob (int knob, double value) noexcept
{
    // Returning here, before anything is cleared, keeps the overrides intact when the value is
    // refused.
    if (! std::isfinite (value))
        return;

    const auto v = packed::roundHalfAway (packed::clampPassingNaN (value, 0.0, 100.0));

    // Overrides are cleared before the level is stored, otherwise the detailed effects would go on
    // deciding the sound and the knob would seem dead. The reverb and echo knobs skip this step
    // and only store their level.
    if (knob == toneKnob)
    {
        clearDetailOverrides (OverrideToneBands);
        published.clearEnableBit (PF::studioEqPosition);
        published.clearEnableBit (PF::voiceColorPosition);
        published.clearEnableBit (PF::eqPosition);
    }
    else if (knob == compressionKnob)
    {
        clearDetailOverrides (OverrideCompression | OverrideDeEss);
        published.clearEnableBit (PF::studioCompressorPosition);
        published.clearEnableBit (PF::compPosition);
        published.clearEnableBit (PF::deEssPosition);
    }

    storeVocalSettingsKnob (knob, v);
}

bool VocalControls::isToneOverridden() const noexcept
{
    // The enable bits and the detail word are loaded separately, so during an edit the answer can
    // mix older and newer state.
    return published.isEqEnabled() || published.isVoiceColorEnabled() || published.isStudioToneEnabled()
           || (getVocalDetailSettings (*this).overrides & OverrideToneBands) != 0;
}

bool VocalControls::isCompressionOverridden() const noexcept
{
    return published.isCompEnabled() || published.isStudioCompressorEnabled()
           || (getVocalDetailSettings (*this).overrides & (OverrideCompression | OverrideDeEss)) != 0;
}

bool VocalControls::isEditedFromPreset() const noexcept
{
    const auto settings = vocalSettings.load (std::memory_order_acquire);
    // The preset number comes from the same loaded word that is compared, so a concurrent preset
    // change cannot pair one preset's number with another's settings.
    const auto preset = decodeVocalSettings (settings).voicePreset;
    if (settings != encodeVocalSettings (getBuiltInVoicePreset (preset)))
        return true;
    if (vocalDetailSettings.load (std::memory_order_acquire) != defaultVocalDetailSettingsWord)
        return true;

    // The two single-word tests come first, so the whole effect block is read only when both
    // simple words match.
    VoiceFxParameters block;
    readPublishedVoiceFx (published, block);
    return block != makeDefaultVoiceFx();
}

bool VocalControls::deriveDisabledCustomFx() noexcept
{
    // The flags are taken once, so the early return and the publishing steps below act on the same
    // picture. Effects that are already on keep their records untouched.
    const bool eqOn = published.isEqEnabled();
    const bool compOn = published.isCompEnabled();
    const bool deEssOn = published.isDeEssEnabled();
    const bool denoiseOn = published.isDenoiseEnabled();
    const bool reverbOn = published.isReverbEnabled();
    const bool delayOn = published.isDelayEnabled();

    if (eqOn && compOn && deEssOn && denoiseOn && reverbOn && delayOn)
        return false;

    // Every candidate comes from the words as they were before anything is published.
    const auto eq = deriveCustomEq (*this);
    const auto comp = deriveSimpleCompressor (*this);
    const auto deEss = deriveSimpleDeEsser (*this);
    const auto denoise = deriveSimpleDenoise (*this);
    const auto reverb = deriveSimpleReverb();
    const auto delay = deriveSimpleDelay (*this);

    if (! eqOn)
        published.publishEq (eq);
    if (! compOn)
        published.publishComp (comp);
    if (! deEssOn)
        published.publishDeEss (deEss);
    if (! denoiseOn)
        published.publishDenoise (denoise);
    if (! reverbOn)
        published.publishReverb (reverb);
    if (! delayOn)
        published.publishDelay (delay);
    return true;
}

void storeHostDetailsWord (VocalControls& controls, std::uint64_t word) noexcept
{
    // The round trip through the decoder brings a host's word into canonical form; without it,
    // equal settings could differ as words and show as edited.
    controls.vocalDetailSettings.exchange (encodeVocalDetailSettings (decodeVocalDetailSettings (word)));
}

void storeHostSettingsWord (VocalControls& controls, std::uint64_t word) noexcept
{
    // This replaces the whole word. An edit loop running at the same time fails its exchange and
    // is applied again on top of the host's word.
    controls.vocalSettings.store (encodeVocalSettings (decodeVocalSettings (word)), std::memory_order_release);
}

VocalSettings readHostSettingsWord (const VocalControls& controls) noexcept
{
    // Decoding works on a single loaded copy, so all returned fields belong to the same stored
    // word.
    return decodeVocalSettings (controls.vocalSettings.load (std::memory_order_acquire));
}

VocalDetailSettings getVocalDetailSettings (const VocalControls& controls) noexcept
{
    return decodeVocalDetailSettings (controls.vocalDetailSettings.load (std::memory_order_acquire));
}
} // namespace rvl
