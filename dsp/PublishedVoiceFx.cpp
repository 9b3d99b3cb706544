/*
 * Keeps the voice-effect settings in an array of atomic 64-bit words that can be replaced whole,
 * by group or by single field, and read back without a lock. Publishers encode a state into its
 * words; the switches and voice color setters change only selected bits of a word and keep the
 * rest. Each successful change ends by raising version, after its words are stored. Positions in
 * this array differ from those in a VoiceFxParameters block, so publishVoiceFx scatters the words
 * and readPublishedVoiceFx maps them back through engineToDocument.
 */
#include "dsp/PublishedVoiceFx.h"

#include "dsp/PackedFields.h"
#include "dsp/VoiceFxCodecs.h"

#include <algorithm>

// Implementation notes: positions 0-6 are stored with exchanges (sequentially
// consistent), every other word with a release store; read-modify-writes are
// sequentially consistent. Within a group the first word goes last so that a reader
// never sees a group switched on before its settings have landed, and the studio tone
// is held off while its four band words change.

namespace rvl
{
namespace
{
using P = VoiceFxParameters;
// Bit 63 is the on/off switch of the words handled here; clearing it alone keeps the settings, so
// switching on again brings them back.
constexpr std::uint64_t enableMask = packed::bit (63);

template <std::size_t n>
void storeGroup (PublishedVoiceFx& target, std::size_t position, const std::array<std::uint64_t, n>& group) noexcept
{
    // Starts at 1 because word 0 carries the switch. Its release store comes after the loop, so a
    // reader that acquires the new word 0 also sees settings at least that new.
    for (std::size_t i = 1; i < n; ++i)
        target.words[position + i].store (group[i], std::memory_order_release);
    target.words[position].store (group[0], std::memory_order_release);
}

template <std::size_t n>
std::array<std::uint64_t, n> loadGroup (const PublishedVoiceFx& source, std::size_t position) noexcept
{
    std::array<std::uint64_t, n> out {};
    // Ascending order matters: word 0 is acquired first and the settings after it, the reverse of
    // storeGroup's order.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = source.words[position + i].load (std::memory_order_acquire);
    return out;
}

void bump (PublishedVoiceFx& target) noexcept
{
    // Must follow the word stores: a reader that acquires the new count then also sees the words
    // written before it.
    target.version.fetch_add (1);
}
} // namespace

PublishedVoiceFx::PublishedVoiceFx() noexcept
{
    resetPublishedVoiceFx (*this);
}

void PublishedVoiceFx::publishEq (const fx2::EqState& s) noexcept
{
    storeGroup (*this, eqPosition, encodeEqWords (s));
    bump (*this);
}

void PublishedVoiceFx::publishComp (const fx2::CompState& s) noexcept
{
    storeGroup (*this, compPosition, encodeCompWords (s));
    bump (*this);
}

void PublishedVoiceFx::publishDeEss (const fx2::DeEssState& s) noexcept
{
    words[deEssPosition].store (encodeDeEssWord (s), std::memory_order_release);
    bump (*this);
}

void PublishedVoiceFx::publishDenoise (const fx2::DenoiseState& s) noexcept
{
    storeGroup (*this, denoisePosition, encodeDenoiseWords (s));
    bump (*this);
}

void PublishedVoiceFx::publishReverb (const fx2::ReverbState& s) noexcept
{
    storeGroup (*this, reverbPosition, encodeReverbWords (s));
    bump (*this);
}

void PublishedVoiceFx::publishDelay (const fx2::DelayState& s) noexcept
{
    storeGroup (*this, delayPosition, encodeDelayWords (s));
    bump (*this);
}

void PublishedVoiceFx::setVoiceColorEnabled (bool on) noexcept
{
    auto& word = words[voiceColorPosition];
    // Switching on also clears usePointBBit, undoing that part of selectSpaceMode in the same
    // exchange; switching off touches bit 63 alone.
    if (on)
        word.exchange ((word.load (std::memory_order_acquire) & ~packed::bit (voiceFxBits::usePointBBit)) | enableMask);
    else
        word.fetch_and (~enableMask);
    bump (*this);
}

void PublishedVoiceFx::setStudioToneEnabled (bool on) noexcept
{
    if (on)
    {
        // Studio tone takes over from voice color, whose switch goes off while its points and
        // strength stay. Switching studio tone off does not bring voice color back.
        words[studioEqPosition].fetch_or (enableMask);
        words[voiceColorPosition].fetch_and (~enableMask);
    }
    else
    {
        words[studioEqPosition].fetch_and (~enableMask);
    }
    bump (*this);
}

void PublishedVoiceFx::setCustomEqEnabled (bool on) noexcept
{
    // A first word of exactly 0 means no EQ has been stored, so switching on publishes the default
    // bands. Any other value keeps its bands and only gains bit 63.
    if (on && words[eqPosition].load (std::memory_order_acquire) == 0)
    {
        fx2::EqState fresh;
        fresh.bands = fx2::makeDefaultEqBands();
        fresh.enabled = true;
        // publishEq raises version itself, so the early return keeps this to one count per change.
        publishEq (fresh);
        return;
    }

    if (on)
        words[eqPosition].fetch_or (enableMask);
    else
        words[eqPosition].fetch_and (~enableMask);
    bump (*this);
}

// Replaces the bits under fieldMask and keeps the others. fieldBits must already be shifted into
// place and lie inside fieldMask, because they are ORed in unmasked and a stray bit would alter a
// neighbouring field.
void PublishedVoiceFx::setVoiceColorField (std::uint64_t fieldMask, std::uint64_t fieldBits) noexcept
{
    auto& word = words[voiceColorPosition];
    word.exchange ((word.load (std::memory_order_acquire) & ~fieldMask) | fieldBits);
    bump (*this);
}

void PublishedVoiceFx::setVoiceColorPoint (int x, int y) noexcept
{
    // The first point fills bits 0 to 23.
    setVoiceColorField (packed::mask (24), packVoiceColorPoint (x, y));
}

void PublishedVoiceFx::setVoiceColorPointB (int x, int y) noexcept
{
    // The second point has the same width but starts at bit 26, so it fills bits 26 to 49 and
    // leaves the first point alone.
    setVoiceColorField (packed::mask (24) << 26, packVoiceColorPointB (x, y));
}

void PublishedVoiceFx::restoreLegacyVoiceColor() noexcept
{
    // Zero field bits clear both curve set flags; the points, the strength and the switch stay as
    // they were.
    setVoiceColorField (packed::bit (voiceFxBits::curveSetCBit) | packed::bit (voiceFxBits::curveSetDBit), 0);
}

void PublishedVoiceFx::setVoiceColorStrength (int strength) noexcept
{
    // Clamping comes before the cast, so -1 becomes 0 and 5 becomes 2; an unclamped value could
    // spill out of the two-bit field.
    const auto clamped = (std::uint64_t)std::clamp (strength, 0, 2);
    setVoiceColorField (packed::mask (2) << voiceFxBits::curveStyleShift, clamped << voiceFxBits::curveStyleShift);
}

void PublishedVoiceFx::selectSpaceMode() noexcept
{
    using namespace voiceFxBits;
    // All three flags are in the mask but only usePointBBit is set again, so one exchange changes
    // the mode and no reader sees a mixture of old and new flags.
    const auto flags = packed::bit (usePointBBit) | packed::bit (curveSetCBit) | packed::bit (curveSetDBit);
    setVoiceColorField (flags, packed::bit (usePointBBit));
}

std::array<std::uint64_t, 7> PublishedVoiceFx::getEqWords() const noexcept { return loadGroup<7> (*this, eqPosition); }
std::array<std::uint64_t, 2> PublishedVoiceFx::getReverbWords() const noexcept { return loadGroup<2> (*this, reverbPosition); }
std::array<std::uint64_t, 2> PublishedVoiceFx::getDelayWords() const noexcept { return loadGroup<2> (*this, delayPosition); }
std::array<std::uint64_t, 4> PublishedVoiceFx::getDenoiseWords() const noexcept { return loadGroup<4> (*this, denoisePosition); }

bool PublishedVoiceFx::getEqHeaderFlag() const noexcept
{
    return packed::flag (words[eqPosition].load (std::memory_order_acquire), 2);
}

void PublishedVoiceFx::clearEnableBit (std::size_t position) noexcept
{
    // An atomic AND, so a change made to the word's other bits at the same moment is not lost.
    words[position].fetch_and (~enableMask);
    bump (*this);
}

bool PublishedVoiceFx::enableBitAt (std::size_t position) const noexcept
{
    return (words[position].load (std::memory_order_acquire) & enableMask) != 0;
}

bool publishVoiceFx (PublishedVoiceFx& target, const VoiceFxParameters& block) noexcept
{
    // A rejected block leaves the words and version untouched.
    if (! block.isValid())
        return false;

    const auto& w = block.words;
    auto& t = target.words;

    // Word 0 goes in twice: first with bit 63 clear, then, once words 1 to 3 have landed, with its
    // real switch. If the block has it off, both writes store the same value.
    t[0].exchange (w[0] & ~enableMask);
    t[1].exchange (w[1]);
    t[2].exchange (w[2]);
    t[3].exchange (w[3]);
    t[0].exchange (w[0]);
    // From here the index in the block is no longer the index in the array, so the source is named
    // through P.
    t[4].exchange (w[P::studioCompressor]);
    t[5].exchange (w[P::voiceColor]);
    t[6].exchange (w[P::voiceNoise]);

    storeGroup (target, PublishedVoiceFx::eqPosition, block.group<7> (P::voiceEq));
    storeGroup (target, PublishedVoiceFx::compPosition, block.group<2> (P::voiceComp));
    t[PublishedVoiceFx::deEssPosition].store (w[P::voiceDeEss], std::memory_order_release);
    storeGroup (target, PublishedVoiceFx::denoisePosition, block.group<4> (P::voiceDenoise));
    t[PublishedVoiceFx::warmthPosition].store (w[P::voiceWarmth], std::memory_order_release);
    t[PublishedVoiceFx::airPosition].store (w[P::voiceAir], std::memory_order_release);
    storeGroup (target, PublishedVoiceFx::reverbPosition, block.group<2> (P::voiceReverb));
    storeGroup (target, PublishedVoiceFx::delayPosition, block.group<2> (P::voiceDelay));

    bump (target);
    return true;
}

void resetPublishedVoiceFx (PublishedVoiceFx& target) noexcept
{
    // Count and words go to 0 first; publishing a valid default block then leaves version at 1.
    target.version.store (0, std::memory_order_relaxed);
    for (auto& w : target.words)
        w.store (0, std::memory_order_relaxed);
    publishVoiceFx (target, makeDefaultVoiceFx());
}

void readPublishedVoiceFx (const PublishedVoiceFx& source, VoiceFxParameters& out) noexcept
{
    // Here i is the position in the published array and engineToDocument[i] the place of the same
    // word in the block.
    for (std::size_t i = 0; i < VoiceFxParameters::numWords; ++i)
        out.words[engineToDocument[i]] = source.words[i].load (std::memory_order_acquire);
}
} // namespace rvl
