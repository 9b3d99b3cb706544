/*
 * Checks that voice effect settings, packed into 64-bit words, survive being published into a
 * shared block and read back, and that a version counter records the edits. A test usually starts
 * from a fresh block at version 1, edits it through a whole-block publish, a per-effect publisher
 * or a switch, then compares the words and the counter. An accepted edit counts once however many
 * words it touches, and a rejected one not at all. Words stored directly by a test bypass the
 * counter. Two word orders meet here: PF indexes positions in the published block, P those in the
 * parameter block, and engineToDocument maps between them.
 */
#include "dsp/PublishedVoiceFx.h"
#include "dsp/VoiceFxCodecs.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using P = VoiceFxParameters;
using PF = PublishedVoiceFx;

// The one is made 64 bits wide before the shift, so bit (63) is well defined; shifting a plain int
// that far would not be.
constexpr std::uint64_t bit (int i) { return std::uint64_t { 1 } << i; }

VoiceFxParameters read (const PublishedVoiceFx& p)
{
    VoiceFxParameters out;
    readPublishedVoiceFx (p, out);
    return out;
}

/** A valid block with every extended group present and both studio switches on. */
VoiceFxParameters customBlock()
{
    auto b = makeDefaultVoiceFx();
    b.words[0] |= bit (63);
    b.words[2] = encodeEqBandWord ({ 5000.0, 1.5, 6.0 });
    b.words[P::studioCompressor] |= bit (63);
    b.words[P::voiceColor] = 0x123ull | bit (63);
    b.words[P::voiceNoise] = encodeVoiceNoiseWord ({ 3, 90, 200, 20 }) | bit (63);
    fx2::EqState eq;
    eq.enabled = true;
    eq.bands = fx2::makeDefaultEqBands();
    eq.bands[3].gainDb = 4.5;
    b.setGroup (P::voiceEq, encodeEqWords (eq));
    // Every group gets values that differ from the defaults, so a word that is dropped or lands in
    // the wrong place shows up in the comparison.
    b.setGroup (P::voiceComp, encodeCompWords ({ -30.0, 4.0, 6.0, 5.0, 200.0, 10.0, 100.0, 80.0, 3.0, 20.0, true, true, false, true }));
    b.words[P::voiceDeEss] = encodeDeEssWord ({ 7000.0, 6.0, 40.0, 80.0, true, true });
    fx2::DenoiseState dn;
    dn.enabled = true;
    dn.learnedProfile = true;
    dn.profileDb.fill (-70.0f);
    b.setGroup (P::voiceDenoise, encodeDenoiseWords (dn));
    b.words[P::voiceWarmth] = encodeWarmthWord ({ 50.0, 50.0, 50.0, 3000.0, 1.0, true });
    b.words[P::voiceAir] = encodeAirWord ({ 10.0, 20.0, 30.0, 40.0, 6000.0, 12000.0, -1.0, true });
    fx2::ReverbState rv;
    rv.enabled = true;
    b.setGroup (P::voiceReverb, encodeReverbWords (rv));
    fx2::DelayState dl;
    dl.enabled = true;
    dl.timeMs = 250.0;
    b.setGroup (P::voiceDelay, encodeDelayWords (dl));
    return b;
}

TEST (PublishedVoiceFx, newBlockHoldsTheDefaultsAtVersionOne)
{
    PublishedVoiceFx p;
    EXPECT_EQ (p.version.load(), 1u);
    EXPECT_EQ (read (p), makeDefaultVoiceFx());
}

TEST (PublishedVoiceFx, publicationStoresEveryWordInEngineOrderWithOneIncrement)
{
    PublishedVoiceFx p;
    const auto block = customBlock();
    ASSERT_TRUE (block.isValid());
    EXPECT_TRUE (publishVoiceFx (p, block));
    EXPECT_EQ (p.version.load(), 2u);
    EXPECT_EQ (read (p), block);
    // Comparing through the map matters because the round trip above would also pass if writer and
    // reader shared the same wrong order.
    for (std::size_t i = 0; i < P::numWords; ++i)
        EXPECT_EQ (p.words[i].load(), block.words[engineToDocument[i]]) << "engine position " << i;

    EXPECT_EQ (p.getReverbWords(), block.group<2> (P::voiceReverb));
    EXPECT_EQ (p.getDelayWords(), block.group<2> (P::voiceDelay));
    EXPECT_EQ (p.getDenoiseWords(), block.group<4> (P::voiceDenoise));
    EXPECT_EQ (p.getEqWords(), block.group<7> (P::voiceEq));
    EXPECT_TRUE (p.isStudioToneEnabled() && p.isVoiceColorEnabled() && p.isEqEnabled() && p.isCompEnabled()
                 && p.isReverbEnabled() && p.isDelayEnabled() && p.isDeEssEnabled() && p.isDenoiseEnabled());
}

TEST (PublishedVoiceFx, invalidBlockStoresNothing)
{
    const auto good = customBlock();
    struct Case
    {
        const char* name;
        std::size_t index;
        std::uint64_t word;
    };
    // Each case damages one word of a block that is otherwise valid. The first overwrites the low
    // 16 bits with 10, the third puts 5 into the ten bits from 18 to 27, and the last zeroes the
    // first delay word while the second keeps its contents.
    const Case cases[] = {
        { "studio band 2 at 10 Hz", 2, (good.words[2] & ~0xffffull) | 10 },
        { "non-canonical de-esser", P::voiceDeEss, good.words[P::voiceDeEss] | bit (40) },
        { "compressor attack field 5", P::studioCompressor, (good.words[4] & ~(0x3ffull << 18)) | (5ull << 18) },
        { "delay second word alone", P::voiceDelay, 0 },
    };
    for (const auto& c : cases)
    {
        PublishedVoiceFx p;
        // A good block goes in first and brings the version to 2, so a partial write of the bad
        // one would show against known contents rather than against defaults.
        ASSERT_TRUE (publishVoiceFx (p, good));
        auto bad = good;
        bad.words[c.index] = c.word;
        EXPECT_FALSE (publishVoiceFx (p, bad)) << c.name;
        EXPECT_EQ (p.version.load(), 2u) << c.name;
        EXPECT_EQ (read (p), good) << c.name;
    }
}

TEST (PublishedVoiceFx, resetReturnsToDefaultsAtVersionOne)
{
    PublishedVoiceFx p;
    publishVoiceFx (p, customBlock());
    // A second edit brings the version to 3, so the reset has to set the counter back to 1 rather
    // than raise it.
    p.publishDelay ({});
    resetPublishedVoiceFx (p);
    EXPECT_EQ (p.version.load(), 1u);
    EXPECT_EQ (read (p), makeDefaultVoiceFx());
}

TEST (PublishedVoiceFx, perEffectPublishersStoreTheirGroupAndBumpTheVersionOnce)
{
    PublishedVoiceFx p;
    fx2::CompState comp;
    comp.enabled = true;
    p.publishComp (comp);
    fx2::DeEssState deEss;
    p.publishDeEss (deEss);
    fx2::DenoiseState dn;
    p.publishDenoise (dn);
    fx2::ReverbState rv;
    rv.type = fx2::ReverbType::plate;
    p.publishReverb (rv);
    fx2::DelayState dl;
    dl.enabled = true;
    p.publishDelay (dl);
    fx2::EqState eq;
    p.publishEq (eq);
    // Six publishers on a block that began at 1 give 7, although the groups they store span from
    // one word to seven.
    EXPECT_EQ (p.version.load(), 7u);

    const auto b = read (p);
    EXPECT_EQ (b.group<2> (P::voiceComp), encodeCompWords (comp));
    EXPECT_EQ (b.words[P::voiceDeEss], encodeDeEssWord (deEss));
    EXPECT_EQ (b.group<4> (P::voiceDenoise), encodeDenoiseWords (dn));
    EXPECT_EQ (b.group<2> (P::voiceReverb), encodeReverbWords (rv));
    EXPECT_EQ (b.group<2> (P::voiceDelay), encodeDelayWords (dl));
    EXPECT_EQ (b.group<7> (P::voiceEq), encodeEqWords (eq));
    EXPECT_TRUE (b.isValid());
    EXPECT_TRUE (p.isCompEnabled());
    // Publishing a state does not switch the effect on: the enabled flag travels inside the state,
    // and this one kept its default.
    EXPECT_FALSE (p.isDeEssEnabled());
    EXPECT_TRUE (p.isDelayEnabled());
}

TEST (PublishedVoiceFx, customEqSwitchPublishesDefaultsOnceThenOnlyToggles)
{
    PublishedVoiceFx p;
    p.setCustomEqEnabled (true);
    // The first switch-on writes the default bands and the enabled flag together, so it still
    // counts as one edit.
    EXPECT_EQ (p.version.load(), 2u);
    auto eq = decodeEqWords (p.getEqWords());
    EXPECT_TRUE (eq.enabled);
    EXPECT_EQ (eq.bands, fx2::makeDefaultEqBands());
    EXPECT_EQ (eq.bands[0].frequencyHz, 85.0);
    EXPECT_EQ (eq.bands[5].frequencyHz, 11000.0);

    eq.bands[2].gainDb = 3.0;
    p.publishEq (eq);
    p.setCustomEqEnabled (false);
    EXPECT_FALSE (p.isEqEnabled());
    p.setCustomEqEnabled (true);
    // The first switch-on gave 2, then the band edit, off and on again add one each: 5.
    EXPECT_EQ (p.version.load(), 5u);
    EXPECT_EQ (decodeEqWords (p.getEqWords()), eq) << "band edits survive the switch";
}

TEST (PublishedVoiceFx, toneSourcesExcludeEachOther)
{
    PublishedVoiceFx p;
    p.setVoiceColorPointB (100, 200);
    p.words[PF::voiceColorPosition].fetch_or (bit (50)); // point B in charge
    p.setVoiceColorEnabled (true);
    EXPECT_TRUE (p.isVoiceColorEnabled());
    EXPECT_EQ (p.words[PF::voiceColorPosition].load() & bit (50), 0u) << "enabling leaves point A in charge";
    EXPECT_EQ (unpackVoiceColorPointB (p.words[PF::voiceColorPosition].load()), (VoiceColorPoint { 100, 200 }));

    const auto before = p.version.load();
    p.setStudioToneEnabled (true);
    EXPECT_TRUE (p.isStudioToneEnabled());
    EXPECT_FALSE (p.isVoiceColorEnabled());
    // Turning one source on and the other off is a single edit, so a reader that follows the
    // version never sees it as two steps.
    EXPECT_EQ (p.version.load(), before + 1);

    p.setStudioToneEnabled (false);
    EXPECT_FALSE (p.isStudioToneEnabled());
    p.setVoiceColorEnabled (false);
    EXPECT_FALSE (p.isVoiceColorEnabled());
    // Studio on, studio off and color off make three; the last counts even though color was
    // already off.
    EXPECT_EQ (p.version.load(), before + 3);
    EXPECT_EQ (read (p).words[0], makeDefaultVoiceFx().words[0]);
}

TEST (PublishedVoiceFx, padPointsAreClampedAndKeepTheOtherBits)
{
    PublishedVoiceFx p;
    // The position word holds point A in bits 0 to 23, the strength in 24 and 25, point B in 26 to
    // 49 and flags above. The bits set here lie outside both points, so a pad edit must leave them
    // alone.
    const auto flags = bit (63) | bit (51) | (2ull << 24);
    p.words[PF::voiceColorPosition].store (flags);
    p.setVoiceColorPoint (9999, -9999);
    p.setVoiceColorPointB (-400, 300);
    const auto w = p.words[PF::voiceColorPosition].load();
    EXPECT_EQ (unpackVoiceColorPointA (w), (VoiceColorPoint { 1000, -1000 }));
    EXPECT_EQ (unpackVoiceColorPointB (w), (VoiceColorPoint { -400, 300 }));
    EXPECT_EQ (w & ~((0xffffffull) | (0xffffffull << 26)), flags);
    // Only the two setters count, 1 + 2 = 3; the direct store of the flags does not.
    EXPECT_EQ (p.version.load(), 3u);
    EXPECT_TRUE (read (p).isValid());

    // The new point must replace the old (1000, -1000) rather than merge with its bits, and a
    // negative coordinate must not spill into the strength or point B.
    p.setVoiceColorPoint (-1, 1);
    EXPECT_EQ (unpackVoiceColorPointA (p.words[PF::voiceColorPosition].load()), (VoiceColorPoint { -1, 1 }));
    EXPECT_EQ (unpackVoiceColorPointB (p.words[PF::voiceColorPosition].load()), (VoiceColorPoint { -400, 300 }));
}

TEST (PublishedVoiceFx, strengthSpaceModeAndLegacyMappingEditOnlyTheirBits)
{
    PublishedVoiceFx p;
    const auto points = packVoiceColorPoint (512, -375) | packVoiceColorPointB (-300, 750);
    p.words[PF::voiceColorPosition].store (points | bit (63) | bit (52));
    const auto before = p.version.load();

    // Masked to two bits without a clamp, 7 would read back as 3, so the expected 2 tells clamping
    // from truncation.
    p.setVoiceColorStrength (7);
    EXPECT_EQ ((p.words[PF::voiceColorPosition].load() >> 24) & 3, 2u) << "clamped to Strong";
    p.setVoiceColorStrength (-1);
    EXPECT_EQ ((p.words[PF::voiceColorPosition].load() >> 24) & 3, 0u);
    p.setVoiceColorStrength (1);

    p.selectSpaceMode();
    auto w = p.words[PF::voiceColorPosition].load();
    EXPECT_EQ (w, points | bit (63) | bit (50) | (1ull << 24)) << "point B in charge, the updated flag dropped";
    EXPECT_TRUE (read (p).isValid());

    p.setVoiceColorEnabled (true);
    // Enabling has put point A back in charge; bits 51 and 52 are set by hand so that the restore
    // has something to clear while points, strength and bit 63 stay.
    p.words[PF::voiceColorPosition].fetch_or (bit (51) | bit (52));
    p.restoreLegacyVoiceColor();
    w = p.words[PF::voiceColorPosition].load();
    EXPECT_EQ (w, points | bit (63) | (1ull << 24));
    // Three strength edits, the space mode, the enable and the restore make six; the direct
    // fetch_or adds none.
    EXPECT_EQ (p.version.load(), before + 6);
}

// The flag follows the output level, not a switch of its own. The field is (dB + 18) * 10, so
// -17.6 dB gives 4 (binary 100, flag set) and -17.7 dB gives 3 (011, flag clear). Likewise 180
// contains the 4 and 176 = 128 + 32 + 16 does not.
TEST (PublishedVoiceFx, eqHeaderFlagIsBitTwoOfTheHeader)
{
    PublishedVoiceFx p;
    fx2::EqState eq;
    eq.outputDb = -17.6; // field 4
    p.publishEq (eq);
    EXPECT_TRUE (p.getEqHeaderFlag());
    eq.outputDb = -17.7; // field 3
    p.publishEq (eq);
    EXPECT_FALSE (p.getEqHeaderFlag());
    eq.outputDb = 0.0; // field 180
    p.publishEq (eq);
    EXPECT_TRUE (p.getEqHeaderFlag());
    eq.outputDb = -0.4; // field 176
    p.publishEq (eq);
    EXPECT_FALSE (p.getEqHeaderFlag());
}

TEST (PublishedVoiceFx, publicationAndSnapshotAllocateNothing)
{
    PublishedVoiceFx p;
    const auto block = customBlock();
    VoiceFxParameters out;
    // The blocks are built before the scope opens, so only the calls below it are measured.
    test::AllocationScope scope;
    publishVoiceFx (p, block);
    p.publishDelay ({});
    p.setVoiceColorPoint (1, 2);
    readPublishedVoiceFx (p, out);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace
