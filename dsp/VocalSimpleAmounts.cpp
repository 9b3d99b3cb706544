// Implementation notes: the simple words change only through compare-exchange loops that
// re-encode the whole word; a custom effect's words are re-encoded whole and followed by
// one version increment, so the audio thread re-reads them on its next block.

#include "dsp/PackedFields.h"
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;

// The mode that setSimpleAmount accepts; a request with another value is refused.
constexpr int builtInMode = 1;

/** Stage-mask bit of knobs 0..5; warmth and air carry their own enable bits. */
constexpr int knobStageBit[6] = { 2, 1, 3, 4, 5, 6 };

bool enabledAt (const PF& p, std::size_t position) noexcept
{
    return packed::flag (p.words[position].load (std::memory_order_acquire), 63);
}

fx2::WarmthState loadWarmth (const PF& p) noexcept
{
    return decodeWarmthWord (p.words[PF::warmthPosition].load (std::memory_order_acquire));
}

fx2::AirState loadAir (const PF& p) noexcept
{
    return decodeAirWord (p.words[PF::airPosition].load (std::memory_order_acquire));
}

fx2::DeEssState loadDeEss (const PF& p) noexcept
{
    return decodeDeEssWord (p.words[PF::deEssPosition].load (std::memory_order_acquire));
}

// The word is stored before the version moves, so a reader that acquires the new version also sees
// the new word. Swapping the two steps would let it pick up the old word and miss the change.
void storeWord (PF& p, std::size_t position, std::uint64_t word) noexcept
{
    p.words[position].store (word, std::memory_order_release);
    p.version.fetch_add (1);
}
} // namespace

// Reads each knob from whichever engine currently owns it, by the inverse of the scaling in
// setSimpleAmount. Rounding to the engines' coarser steps means a value read back can differ
// slightly from the one set.
double VocalControls::getSimpleAmount (int knob) const noexcept
{
    const auto s = readHostSettingsWord (*this);
    const auto d = getVocalDetailSettings (*this);
    switch (knob)
    {
        case 0:
            return s.tone;
        case 1:
            if ((s.stageMask & StageNoise) == 0)
                return 0.0;
            // The custom denoiser's 0..40 dB maps onto 0..100, so 20 dB reads as 50.
            if (published.isDenoiseEnabled())
                return decodeDenoiseWords (published.getDenoiseWords()).amountDb * 2.5;
            // The floor range -80..-18 dB maps onto 1..100, leaving 0 for the stage being off. The
            // default -54 dB gives 26 * 99 / 62 + 1, about 42.5.
            return (s.noiseFloorDb + 80) * 99.0 / 62.0 + 1.0;
        case 2:
            return (d.overrides & OverrideCompression) != 0 ? d.compression : s.compression;
        case 3:
            if (published.isDeEssEnabled())
                return loadDeEss (published).amountDb / 18.0 * 100.0;
            // Without its override the de-esser follows the compression knob: the default 25 gives
            // 16.25.
            return (d.overrides & OverrideDeEss) != 0 ? (double)d.deEss : s.compression * 0.65;
        case 4:
            // One send stands for both, since setSimpleAmount writes the same value to each.
            return s.reverbSendA;
        case 5:
            return s.echoLevel;
        case 6:
        {
            const auto w = loadWarmth (published);
            return w.enabled ? w.warmthPercent : 0.0;
        }
        case 7:
        {
            const auto a = loadAir (published);
            return a.enabled ? a.highAirPercent : 0.0;
        }
        default:
            return 0.0;
    }
}

// Returns false and changes nothing when the mode, value or knob is unacceptable or another
// control overrides the knob. Otherwise it writes to the engine that getSimpleAmount would read
// for that knob.
bool VocalControls::setSimpleAmount (int requestedMode, int knob, double value) noexcept
{
    if (requestedMode != builtInMode || ! std::isfinite (value) || knob < 0 || knob >= numSimpleKnobs
        || isSimpleKnobOverridden (knob))
        return false;

    // Finiteness was checked first because a NaN would pass through the clamp. From here on v is a
    // whole number in 0..100.
    const int v = packed::roundHalfAway (std::clamp (value, 0.0, 100.0));
    switch (knob)
    {
        case 0:
            editVocalSettings ([v] (VocalSettings& s)
                               {
                                   s.tone = v;
                               });
            break;
        case 1:
            if (published.isDenoiseEnabled())
            {
                // At 0 only the stage bit is cleared; the published amount stays as it was. Above
                // 0 the amount goes out before the stage is switched on. Half-dB steps apply: v =
                // 50 gives 40 * 0.5 = 20 dB.
                if (v > 0)
                {
                    auto state = decodeDenoiseWords (published.getDenoiseWords());
                    state.amountDb = std::max (packed::roundHalfAway (0.8 * v) * 0.5, 0.5);
                    published.publishDenoise (state);
                }
                setStageMaskBit (1, v > 0);
            }
            else
            {
                // v = 1 gives -80 dB and v = 100 gives -18 dB, always an even number as the packed
                // field requires. v = 50 gives 15.34, rounded to 15, hence -50 dB. For v = 0 the
                // result is not used.
                const int floorDb = 2 * packed::roundHalfAway ((v - 1) * 31.0 / 99.0) - 80;
                // The edit assigns fixed values rather than adding to old ones, so repeating it in
                // a compare-exchange loop gives the same result.
                editVocalSettings ([v, floorDb] (VocalSettings& s)
                                   {
                                       if (v == 0)
                                       {
                                           s.stageMask &= ~StageNoise;
                                           return;
                                       }
                                       s.stageMask |= StageNoise;
                                       s.noiseFloorDb = floorDb;
                                   });
            }
            break;
        case 2:
            setDetailSetting (5, v);
            break;
        case 3:
            if (published.isDeEssEnabled())
            {
                auto state = loadDeEss (published);
                // Full scale is 18 dB in half-dB steps: v = 50 gives 18 * 0.5 = 9 dB.
                state.amountDb = packed::roundHalfAway (0.36 * v) * 0.5;
                storeWord (published, PF::deEssPosition, encodeDeEssWord (state));
            }
            else
                setDetailSetting (6, v);
            break;
        case 4:
            editVocalSettings ([v] (VocalSettings& s)
                               {
                                   s.reverbSendA = v;
                                   s.reverbSendB = v;
                               });
            break;
        case 5:
            editVocalSettings ([v] (VocalSettings& s)
                               {
                                   s.echoLevel = v;
                               });
            break;
        case 6:
        {
            auto state = loadWarmth (published);
            state.enabled = v > 0;
            // Turning the knob to 0 disables the stage but leaves the last percentage in the word.
            if (v > 0)
                state.warmthPercent = v;
            storeWord (published, PF::warmthPosition, encodeWarmthWord (state));
            break;
        }
        case 7:
        {
            auto state = loadAir (published);
            state.enabled = v > 0;
            if (v > 0)
            {
                // The mid value follows 60 % of the high value's change, so it has to be computed
                // before highAirPercent is overwritten. With high 20, mid 30 and v = 50, mid
                // becomes 30 + 0.6 * 30 = 48.
                state.midAirPercent = std::clamp (packed::roundHalfAway (state.midAirPercent + 0.6 * (v - state.highAirPercent)), 0, 100);
                state.highAirPercent = v;
            }
            storeWord (published, PF::airPosition, encodeAirWord (state));
            break;
        }
        default:
            break;
    }
    return true;
}

// Covers only knobs that setSimpleAmount must refuse. Noise and de-esser are not listed because
// their custom engines accept the knob's value, and a compression override is absent because the
// knob writes that detail itself.
bool VocalControls::isSimpleKnobOverridden (int knob) const noexcept
{
    if (knob == 0)
        return published.isEqEnabled() || published.isVoiceColorEnabled() || published.isStudioToneEnabled()
               || (getVocalDetailSettings (*this).overrides & OverrideToneBands) != 0;
    if (knob == 2)
        return published.isCompEnabled() || published.isStudioCompressorEnabled();
    if (knob == 4)
        return ! readHostSettingsWord (*this).reverbSendsLinked;
    return false;
}

bool VocalControls::isSimpleKnobStageOn (int knob) const noexcept
{
    if (knob == 6)
        return enabledAt (published, PF::warmthPosition);
    if (knob == 7)
        return enabledAt (published, PF::airPosition);
    // This range check also guards the table index below. Knob 3, for example, maps to bit 4, the
    // de-esser stage.
    if (knob < 0 || knob > 5)
        return false;
    return (readHostSettingsWord (*this).stageMask & (1 << knobStageBit[knob])) != 0;
}

// The order of the tests is the priority: voice colour wins over studio tone, which wins over the
// tone band override. Mode 1 means that none of the three is active.
int VocalControls::getToneMode() const noexcept
{
    if (published.isVoiceColorEnabled())
        return 2;
    if (published.isStudioToneEnabled())
        return 3;
    if ((getVocalDetailSettings (*this).overrides & OverrideToneBands) != 0)
        return 4;
    return 1;
}

void storeDetailSetting (VocalControls& controls, int field, double value) noexcept
{
    if (std::isfinite (value))
        controls.setDetailSetting (field, value);
}

void PublishedVoiceFx::setStudioEqBand (int band, double frequencyHz, double q, double gainDb) noexcept
{
    if (band < 0 || band > 3 || ! std::isfinite (frequencyHz) || ! std::isfinite (q) || ! std::isfinite (gainDb))
        return;
    // Bands occupy consecutive words, so the range check above has to come before this index.
    auto& word = words[studioEqPosition + (std::size_t)band];
    // The word of band 0 also carries bit 63, which the encoded band must not wipe out; the other
    // bands are replaced whole.
    const auto keep = band == 0 ? (word.load (std::memory_order_acquire) & packed::bit (63)) : 0;
    word.exchange (encodeEqBandWord ({ frequencyHz, q, gainDb }) | keep);
    version.fetch_add (1);
}

// Takes the point currently in use, A or B, and writes it back through packVoiceColorPoint with
// curveSetDBit and bit 63 set.
void PublishedVoiceFx::useUpdatedVoiceColor() noexcept
{
    auto& word = words[voiceColorPosition];
    const auto current = word.load (std::memory_order_acquire);
    const auto point = packed::flag (current, voiceFxBits::usePointBBit) ? unpackVoiceColorPointB (current)
                                                                         : unpackVoiceColorPointA (current);
    // Two ranges survive unchanged, 26 bits from bit 24 and 10 bits from bit 53. The rest of the
    // word is rebuilt from the point and the two bits set below.
    const auto kept = current & ((packed::mask (26) << 24) | (packed::mask (10) << 53));
    word.exchange (kept | packVoiceColorPoint (point.x, point.y) | packed::bit (voiceFxBits::curveSetDBit)
                   | packed::bit (63));
    version.fetch_add (1);
}
} // namespace rvl
