// Implementation notes: every edit goes through editVocalSettings (or the detail loop
// below), which decodes the word actually stored, changes only the fields the edit names
// and encodes everything again. A writer that got in between makes the compare-exchange
// fail, and the retry decodes that writer's word, so its change survives.

#include "dsp/VocalControls.h"

#include "dsp/PackedFields.h"
#include "dsp/VoiceFxCodecs.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
// Stages occupy bits 0 to 6 of stageMask. The single-bit setters test against this before
// shifting, because a shift by a negative or too large count is undefined.
constexpr int numStages = 7;

/** Truncated toward zero into a range wide enough for every field, so huge reals cannot
    overflow the conversion; the encoder clamps to the field's own range. */
int truncated (double x) noexcept
{
    // A NaN passes through std::clamp unchanged and its conversion to int is undefined, so callers
    // must reject non-finite values first.
    return (int)std::trunc (std::clamp (x, -100000.0, 100000.0));
}

/** Nearest integer, ties to even. */
int roundedHalfEven (double x) noexcept
{
    const double c = std::clamp (x, -100000.0, 100000.0);
    const double f = std::floor (c);
    const double d = c - f;
    auto r = (long long)f;
    // The remainder of a negative odd number is -1 in C++, hence the test against 0 rather than 1.
    // 2.5 has floor 2, which is even, and stays 2; 3.5 becomes 4; -2.5 has floor -3, which is odd,
    // and becomes -2.
    if (d > 0.5 || (d == 0.5 && (r % 2) != 0))
        ++r;
    return (int)r;
}

int clampLevel (int x) noexcept { return std::clamp (x, 0, 100); }

// Clamps before rounding, so the result cannot leave lo..hi when both are whole numbers. Like
// truncated, it needs an argument that is not NaN.
int roundedInto (double x, double lo, double hi) noexcept
{
    return packed::roundHalfAway (std::clamp (x, lo, hi));
}
} // namespace

std::uint64_t VocalControls::setStageEnabled (int stage, bool on) noexcept
{
    // The range test sits inside the edit, so an unknown stage still runs the exchange and returns
    // the word, with no field changed. Switching a stage off leaves effectsOn alone, even when it
    // was the last one on.
    return editVocalSettings ([stage, on] (VocalSettings& s)
                              {
                                  if (stage < 0 || stage >= numStages)
                                      return;
                                  if (on)
                                  {
                                      s.stageMask |= 1 << stage;
                                      s.effectsOn = true;
                                  }
                                  else
                                      s.stageMask &= ~(1 << stage);
                              });
}

std::uint64_t VocalControls::setStageMaskBit (int bit, bool on) noexcept
{
    return editVocalSettings ([bit, on] (VocalSettings& s)
                              {
                                  if (bit >= 0 && bit < numStages)
                                      s.stageMask = on ? (s.stageMask | (1 << bit)) : (s.stageMask & ~(1 << bit));
                              });
}

std::uint64_t VocalControls::setStageMask (std::uint64_t request) noexcept
{
    // A stage whose select bit is 0 keeps its state whatever its value bit says. With select 3 and
    // values 2, a mask of 5 becomes (5 & ~3) | 2 = 6: bit 0 is cleared, bit 1 set and bit 2 kept.
    // effectsOn is not touched.
    const auto select = (int)(request & allVocalStages);
    const auto values = (int)((request >> 32) & allVocalStages);
    return editVocalSettings ([select, values] (VocalSettings& s)
                              {
                                  s.stageMask = (s.stageMask & ~select) | (values & select);
                              });
}

std::uint64_t VocalControls::replaceStageMask (int mask) noexcept
{
    return editVocalSettings ([mask] (VocalSettings& s)
                              {
                                  // Bits outside the known stages are dropped before they reach
                                  // the word. A mask of 0 still switches the effects on, with no
                                  // stage selected.
                                  s.stageMask = mask & allVocalStages;
                                  s.effectsOn = true;
                              });
}

std::uint64_t VocalControls::setEffectsOn (bool on) noexcept
{
    return editVocalSettings ([on] (VocalSettings& s)
                              {
                                  s.effectsOn = on;
                              });
}

std::uint64_t VocalControls::setToneLevel (double value) noexcept
{
    // A refused value returns the current word without an exchange, so the result alone does not
    // tell the caller whether anything was written. The other setters taking a real number follow
    // the same pattern.
    if (! std::isfinite (value))
        return vocalSettings.load (std::memory_order_acquire);
    // The fraction is dropped here, so 49.9 stores 49, while setSimpleKnob rounds to the nearest
    // level. This setter also leaves the stage mask and effectsOn as they are.
    const int v = clampLevel (truncated (value));
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.tone = v;
                              });
}

std::uint64_t VocalControls::setStreamReverbLevel (int value) noexcept
{
    const int v = clampLevel (value);
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.reverbSendA = v;
                                  // The link flag is read from the word being edited, not before
                                  // the loop, so a retry after another writer has unlinked the
                                  // sends leaves the headphone level alone.
                                  if (s.reverbSendsLinked)
                                      s.reverbSendB = v;
                              });
}

std::uint64_t VocalControls::setHeadphoneReverbLevel (int value) noexcept
{
    const int v = clampLevel (value);
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.reverbSendB = v;
                                  // Without unlinking, the next Stream edit would overwrite the
                                  // level just set.
                                  s.reverbSendsLinked = false;
                              });
}

std::uint64_t VocalControls::setReverbSendsLinked (bool on) noexcept
{
    return editVocalSettings ([on] (VocalSettings& s)
                              {
                                  s.reverbSendsLinked = on;
                                  // Copying at once makes the two levels agree from the moment of
                                  // linking, not only after the next Stream edit. Unlinking leaves
                                  // both levels where they are.
                                  if (on)
                                      s.reverbSendB = s.reverbSendA;
                              });
}

std::uint64_t VocalControls::setReverbSendLevel (int which, double value) noexcept
{
    if (! std::isfinite (value))
        return vocalSettings.load (std::memory_order_acquire);
    const int v = clampLevel (roundedHalfEven (value));
    // The Stream case reuses the setter that honours the link. The other case changes one level
    // only, so linked sends can differ for a while: with both at 40, setting the headphones to 10
    // gives 40 and 10, and a later Stream level of 50 brings both to 50.
    if (which == 0)
        return setStreamReverbLevel (v);
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.reverbSendB = v;
                              });
}

std::uint64_t VocalControls::setEchoLevel (int value) noexcept
{
    const int v = clampLevel (value);
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.echoLevel = v;
                              });
}

std::uint64_t VocalControls::setEchoLevel (double value) noexcept
{
    if (! std::isfinite (value))
        return vocalSettings.load (std::memory_order_acquire);
    // The rounded int selects the int overload, which clamps to 0..100 and does the edit; 42.5
    // stores 42 and 43.5 stores 44.
    return setEchoLevel (roundedHalfEven (value));
}

std::uint64_t VocalControls::setEchoTime (double milliseconds) noexcept
{
    if (! std::isfinite (milliseconds))
        return vocalSettings.load (std::memory_order_acquire);
    // Truncation comes before the clamp: 4.9 becomes 4 and is raised to 5, and 499.9 stores 499.
    const int v = std::clamp (truncated (milliseconds), 5, 500);
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.echoTimeMs = v;
                              });
}

std::uint64_t VocalControls::setEchoFeedback (double value) noexcept
{
    if (! std::isfinite (value))
        return vocalSettings.load (std::memory_order_acquire);
    // Each step covers 8 units of the argument: 20 gives 2.5 and stores 2, while 56 and above
    // store 7, so 100 gives 12 and is held to 7.
    const int v = std::clamp (truncated (value * 0.125), 0, 7);
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.echoFeedbackStep = v;
                              });
}

std::uint64_t VocalControls::setNoiseFloor (double decibels) noexcept
{
    if (! std::isfinite (decibels))
        return vocalSettings.load (std::memory_order_acquire);
    // Integer division truncates toward zero, so -53 stores -54 and -95 clamps to -80.
    const int code = std::clamp ((truncated (decibels) + 80) / 2, 0, 31);
    return editVocalSettings ([code] (VocalSettings& s)
                              {
                                  // The code counts 2 dB steps up from -80, so its limit of 31
                                  // makes -18 the highest floor. An argument of 0 gives code 40,
                                  // which is held to 31.
                                  s.noiseFloorDb = code * 2 - 80;
                              });
}

std::uint64_t VocalControls::applyNoiseFloorPreset (int preset) noexcept
{
    // Both levels lie on the 2 dB grid that setNoiseFloor uses: -62 is step 9 and -46 is step 17.
    const int db = preset == 3 ? -62 : -46;
    return editVocalSettings ([db] (VocalSettings& s)
                              {
                                  s.noiseFloorDb = db;
                              });
}

std::uint64_t VocalControls::copyToneFrom (const VocalSettings& from) noexcept
{
    // The source may be a struct that was never encoded, so its level is clamped here. Only the
    // level moves; the source's equalizer stage bit and effects switch are not copied.
    const int v = clampLevel (from.tone);
    return editVocalSettings ([v] (VocalSettings& s)
                              {
                                  s.tone = v;
                              });
}

std::uint64_t VocalControls::copyNoiseFloorFrom (const VocalSettings& from) noexcept
{
    // Going through the setter puts a source value that is odd or out of range onto the 2 dB grid.
    // An int converted to double is finite, so the copy is not refused.
    return setNoiseFloor ((double)from.noiseFloorDb);
}

std::uint64_t VocalControls::copyReverbSendsFrom (const VocalSettings& from) noexcept
{
    const int a = clampLevel (from.reverbSendA), b = clampLevel (from.reverbSendB);
    // The link flag is not copied. A linked destination can therefore hold two different levels
    // until the next Stream edit or relinking.
    return editVocalSettings ([a, b] (VocalSettings& s)
                              {
                                  s.reverbSendA = a;
                                  s.reverbSendB = b;
                              });
}

std::uint64_t VocalControls::copyEchoFrom (const VocalSettings& from) noexcept
{
    const int level = clampLevel (from.echoLevel);
    const int time = std::clamp (from.echoTimeMs, 5, 500);
    const int step = std::clamp (from.echoFeedbackStep, 0, 7);
    // All three echo fields change in one exchange, so a reader cannot see the new time with the
    // old feedback. The clamps above repeat the ranges of the individual setters.
    return editVocalSettings ([=] (VocalSettings& s)
                              {
                                  s.echoLevel = level;
                                  s.echoTimeMs = time;
                                  s.echoFeedbackStep = step;
                              });
}

std::uint64_t VocalControls::applyReverbSendWord (std::span<const std::uint64_t> words) noexcept
{
    // The span must reach index 2; a shorter one changes nothing and returns the current word.
    if (words.size() < 3)
        return vocalSettings.load (std::memory_order_acquire);
    const auto w = words[2];
    // A byte can hold up to 255, so each level is capped at 100. The word 0x1FF32 gives 50 for
    // Stream, 255 capped to 100 for the headphones, and linked. Both levels are stored as sent,
    // without the copy that setReverbSendsLinked makes.
    const int a = std::min ((int)(w & 0xff), 100);
    const int b = std::min ((int)((w >> 8) & 0xff), 100);
    const bool linked = ((w >> 16) & 1) != 0;
    return editVocalSettings ([=] (VocalSettings& s)
                              {
                                  s.reverbSendA = a;
                                  s.reverbSendB = b;
                                  s.reverbSendsLinked = linked;
                              });
}

std::uint64_t VocalControls::applyEchoLevelWord (std::span<const std::uint64_t> words) noexcept
{
    if (words.size() < 3)
        return vocalSettings.load (std::memory_order_acquire);
    // Bits above the low byte are ignored, and the int overload does the edit.
    return setEchoLevel (std::min ((int)(words[2] & 0xff), 100));
}

void PublishedVoiceFx::publishVoiceNoise (const VoiceNoiseSettings& settings, bool enabled) noexcept
{
    // Bit 63 carries the enable flag, so the encoded settings are masked to the 63 bits below it
    // and cannot switch the effect on by themselves.
    const auto word = (encodeVoiceNoiseWord (settings) & packed::mask (63)) | (enabled ? packed::bit (63) : 0);
    words[voiceNoisePosition].exchange (word);
    // The version goes up after the word is in place, so a reader that sees the new number also
    // finds the new word.
    version.fetch_add (1);
}

std::uint64_t VocalControls::setDetailSetting (int field, double value) noexcept
{
    if (! std::isfinite (value))
        value = 0.0;
    // This loop edits the detail word, which editVocalSettings does not reach. Each pass starts
    // again from the word found by the failed exchange, so a concurrent change to another field is
    // kept.
    auto expected = vocalDetailSettings.load (std::memory_order_acquire);
    for (;;)
    {
        auto d = decodeVocalDetailSettings (expected);
        if (field == 0)
        {
            // A non-finite value has become 0 by now, so it stores the lower limit of 40 Hz and
            // still sets the override bit.
            d.lowCutHz = roundedInto (value, 40.0, 240.0);
            d.overrides |= OverrideLowCut;
        }
        else if (field >= 1 && field <= 4)
        {
            // Gains are kept in half-decibel units, so the limits of 24 mean 12 dB either way. 3.3
            // dB doubles to 6.6, rounds to 7 and is held as 3.5 dB.
            d.toneBandHalfDb[(size_t)(field - 1)] = roundedInto (value * 2.0, -24.0, 24.0);
            d.overrides |= OverrideToneBands;
        }
        else if (field == 5)
        {
            d.compression = roundedInto (value, 0.0, 100.0);
            d.overrides |= OverrideCompression;
        }
        else if (field == 6)
        {
            d.deEss = roundedInto (value, 0.0, 100.0);
            d.overrides |= OverrideDeEss;
        }
        else if (field == 7)
        {
            d.echoMix = roundedInto (value, 0.0, 100.0);
            d.overrides |= OverrideEchoMix;
        }
        else
        {
            // Negative field numbers and those above 7 land here as well, so callers must pass
            // only numbers they mean.
            d.echoOn = value >= 0.5;
            d.overrides |= OverrideEchoOn;
        }
        // The weak exchange may fail even when the word is unchanged; the loop then simply repeats
        // the same edit.
        if (vocalDetailSettings.compare_exchange_weak (expected, encodeVocalDetailSettings (d)))
            return expected;
    }
}
} // namespace rvl
