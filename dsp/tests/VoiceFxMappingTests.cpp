/*
 * Checks how the simple voice controls are turned into full effect states, and that these states
 * survive the packed 64-bit words they are published in. A typical test fills a fresh
 * VocalControls, through its knobs, its settings words or raw published words, calls one derive
 * function and compares the result with hand-written numbers. The later tests call
 * deriveDisabledCustomFx, which runs the derivations and publishes them, and read the words, flags
 * and version counter back. Tests share no state, since each builds its own controls, so they can
 * run in any order.
 */
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using P = VoiceFxParameters;
using PF = PublishedVoiceFx;

// The one must be 64 bits wide before the shift, because shifting a plain int to positions such as
// 50 or 63 would be undefined.
constexpr std::uint64_t bit (int i) { return std::uint64_t { 1 } << i; }

// Packs a pad point as two 12-bit two's complement fields, x in bits 0 to 11 and y in bits 12 to
// 23. The masks keep the sign bits of a negative value out of its neighbours: -500 becomes 3596.
std::uint64_t pointA (int x, int y) { return (std::uint64_t) (x & 0xfff) | ((std::uint64_t) (y & 0xfff) << 12); }
// The same layout moved to bits 26 to 49, which leaves bits 24 and 25 free for the style number
// and bits 50 and up for flags.
std::uint64_t pointB (int x, int y) { return pointA (x, y) << 26; }

// Reads the current settings, edits them and stores the whole word again, so fields the edit
// leaves alone keep their values. The load and the store are separate steps, so a write in between
// would be lost. The plain function pointer accepts only lambdas without captures.
void setSettings (VocalControls& c, void (*edit) (VocalSettings&))
{
    auto s = readHostSettingsWord (c);
    edit (s);
    c.vocalSettings.store (encodeVocalSettings (s));
}

// Replaces the whole detail word. The last field is the mask that says which values count as
// overrides, so the callers also fill in fields that are meant to be ignored.
void setDetails (VocalControls& c, const VocalDetailSettings& d)
{
    c.vocalDetailSettings.store (encodeVocalDetailSettings (d));
}

TEST (VoiceFxMapping, simpleToneGains)
{
    struct Case
    {
        int tone;
        std::array<double, 4> db;
    };
    // The gains scale with the distance from 50, where all are zero. At 75 that is half of full
    // travel, so the outer band gets half of -2.0, which is -1.0. The second band uses the size of
    // the distance and not its sign, so it is -0.5 at both ends while the others flip.
    const Case cases[] = {
        { 50, { 0.0, 0.0, 0.0, 0.0 } },
        { 75, { -1.0, -0.25, 1.5, 1.0 } },
        { 100, { -2.0, -0.5, 3.0, 2.0 } },
        { 0, { 2.0, -0.5, -3.0, -2.0 } },
    };
    for (const auto& c : cases)
    {
        const auto g = simpleToneGainsDb (c.tone);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (g[k], c.db[k], 1e-12) << c.tone << " band " << k;
    }
}

TEST (VoiceFxMapping, voiceColorCurvesFollowTheirRule)
{
    struct Band
    {
        double hz, q, db;
    };
    struct Case
    {
        const char* name;
        std::uint64_t word;
        Band bands[4];
    };
    const Band flat3 { 12000.0, 0.71, 0.0 };
    // Each row selects one rule through the flag or style bits. The first also carries a point A
    // away from the centre, to show that bit 50 makes point B count instead. The last sets bit 63,
    // which must not change the rule.
    const Case cases[] = {
        { "point B at (1000, 0)", bit (50) | pointB (1000, 0) | pointA (-500, 500), { { 250.0, 0.71, -1.6 }, { 620.0, 0.78, -0.4 }, { 2750.0, 0.74, 0.9 }, flat3 } },
        { "quadrant style 2 at (-1000, 1000)", (2ull << 24) | pointA (-1000, 1000), { { 210.0, 0.71, 1.9 }, { 340.0, 0.82, -1.6 }, { 2850.0, 0.9, 2.8 }, { 5700.0, 0.71, -2.9 } } },
        { "quadrant style 1 at (500, -500)", (1ull << 24) | pointA (500, -500), { { 210.0, 0.71, -0.6 }, { 340.0, 0.82, -1.9 }, { 2850.0, 0.9, 0.2 }, { 5700.0, 0.71, 0.5 } } },
        { "curve set D at (1000, 0)", bit (52) | pointA (1000, 0), { { 280.0, 0.71, -3.5 }, { 560.0, 0.78, -1.2 }, { 2850.0, 0.71, 1.4 }, { 5200.0, 0.71, 3.1 } } },
        { "curve set C at (600, 800)", bit (51) | pointA (600, 800), { { 275.0, 0.71, -1.8 }, { 475.0, 0.72, -2.0 }, { 2850.0, 0.66, 3.2 }, flat3 } },
        { "first pad at (1000, 0)", pointA (1000, 0) | bit (63), { { 180.0, 0.71, -2.5 }, { 1200.0, 0.9, -0.8 }, { 4500.0, 0.8, 0.8 }, { 12000.0, 0.71, 2.5 } } },
    };
    for (const auto& c : cases)
    {
        const auto eq = designVoiceColorEq (c.word);
        for (std::size_t k = 0; k < 4; ++k)
        {
            const auto band = decodeEqBandWord (eq.words[k]);
            EXPECT_EQ (band.frequencyHz, c.bands[k].hz) << c.name << " band " << k;
            EXPECT_NEAR (band.q, c.bands[k].q, 1e-12) << c.name << " band " << k;
            EXPECT_NEAR (band.gainDb, c.bands[k].db, 1e-9) << c.name << " band " << k;
        }
        // The top bit of the first word has to stay clear, even for the row whose input word has
        // bit 63 set.
        EXPECT_EQ (eq.words[0] >> 63, 0u) << c.name;
        EXPECT_TRUE (eq.isValid()) << c.name;
        // The design may write only the first four words; the rest must match the defaults.
        for (std::size_t i = 4; i < P::numWords; ++i)
            EXPECT_EQ (eq.words[i], makeDefaultVoiceFx().words[i]) << c.name;
    }

    // The pad's centre is flat in every rule.
    for (const std::uint64_t flags : { bit (50), bit (52), bit (51), std::uint64_t { 1 } << 24, std::uint64_t { 2 } << 24, std::uint64_t { 0 } })
    {
        const auto eq = designVoiceColorEq (flags | bit (63));
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ (decodeEqBandWord (eq.words[k]).gainDb, 0.0) << std::hex << flags;
    }
}

TEST (VoiceFxMapping, simpleCompressorFollowsTheKnobOrTheOverride)
{
    struct Case
    {
        const char* name;
        int knob;
        int overrideValue;
        double threshold, ratio, leveler, makeup;
    };
    // Threshold follows -10 - 0.18 * value and ratio follows 1 + 0.04 * value, so 25 gives -14.5
    // and 2.0. The leveler is a whole number: 30 percent of 25 is 7.5, and the row expects 8.
    const Case cases[] = {
        { "default 25", 25, -1, -14.5, 2.0, 8.0, 2.9 },
        { "none", 0, -1, -10.0, 1.0, 0.0, 0.0 },
        { "full", 100, -1, -28.0, 5.0, 30.0, 18.0 },
        { "override beats the knob", 0, 100, -28.0, 5.0, 30.0, 18.0 },
        { "override of 0", 90, 0, -10.0, 1.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        VocalControls controls;
        controls.storeVocalSettingsKnob (VocalControls::compressionKnob, c.knob);
        // Here -1 means that no override is stored. Zero is a real override, as the last row
        // shows: it beats a knob at 90.
        if (c.overrideValue >= 0)
            setDetails (controls, { 90, {}, c.overrideValue, 16, 8, true, OverrideCompression });

        const auto r = deriveSimpleCompressor (controls);
        EXPECT_NEAR (r.thresholdDb, c.threshold, 1e-12) << c.name;
        EXPECT_NEAR (r.ratio, c.ratio, 1e-12) << c.name;
        EXPECT_EQ (r.levelerPercent, c.leveler) << c.name;
        EXPECT_NEAR (r.makeupDb, c.makeup, 1e-12) << c.name;
        EXPECT_EQ (r.kneeDb, 8.0) << c.name;
        EXPECT_EQ (r.attackMs, 3.0) << c.name;
        EXPECT_EQ (r.releaseMs, 80.0) << c.name;
        EXPECT_EQ (r.detectorLowCutHz, 20.0) << c.name;
        EXPECT_EQ (r.rangeDb, 24.0) << c.name;
        EXPECT_FALSE (r.autoRelease || r.detectorRms || r.autoLoudness) << c.name;
        // The state is enabled even in the rows with ratio 1 and no makeup.
        EXPECT_TRUE (r.enabled) << c.name;
        // Packing to words and back may cost a little precision, hence the wider tolerance below.
        const auto stored = decodeCompWords (encodeCompWords (r));
        EXPECT_NEAR (stored.makeupDb, c.makeup, 1e-9) << c.name << " survives storage";
        EXPECT_NEAR (stored.thresholdDb, c.threshold, 1e-9) << c.name << " survives storage";
    }
}

TEST (VoiceFxMapping, studioCompressorIsCarriedOverWhenOn)
{
    VocalControls c;
    // Bit 63 switches the studio compressor on. Its four values are then copied as they are, while
    // knee, range, makeup and leveler take fixed values that differ from the knob-based ones.
    c.published.words[PF::studioCompressorPosition].store (encodeStudioCompressorWord ({ -33.0, 6.5, 20.0, 250.0 }) | bit (63));
    const auto r = deriveSimpleCompressor (c);
    EXPECT_EQ (r.thresholdDb, -33.0);
    EXPECT_EQ (r.ratio, 6.5);
    EXPECT_EQ (r.attackMs, 20.0);
    EXPECT_EQ (r.releaseMs, 250.0);
    EXPECT_EQ (r.kneeDb, 0.0);
    EXPECT_EQ (r.rangeDb, 40.0);
    EXPECT_EQ (r.makeupDb, 0.0);
    EXPECT_EQ (r.levelerPercent, 0.0);
}

// Builds the expected state for a flat tone: default bands, EQ enabled, and band 0 as the low cut.
// Tests then overwrite just the bands they expect to move.
fx2::EqState defaultCustom (double lowCutHz)
{
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.enabled = true;
    eq.bands[0].frequencyHz = lowCutHz;
    return eq;
}

TEST (VoiceFxMapping, customEqContinuesFromTheActiveToneSource)
{
    {
        VocalControls c;
        EXPECT_EQ (deriveCustomEq (c), defaultCustom (90.0)) << "flat tone: defaults, low cut at 90 Hz";
    }
    {
        VocalControls c;
        setDetails (c, { 150, {}, 25, 16, 8, true, OverrideLowCut });
        EXPECT_EQ (deriveCustomEq (c), defaultCustom (150.0));
    }
    {
        VocalControls c;
        c.storeVocalSettingsKnob (VocalControls::toneKnob, 100);
        auto expected = defaultCustom (90.0);
        // The four simple tone bands land in custom bands 1, 2, 3 and 5. Band 4 has no simple
        // counterpart and stays default.
        expected.bands[1] = { fx2::EqBandType::lowShelf, 180.0, 0.71, -2.0, true };
        expected.bands[2] = { fx2::EqBandType::bell, 1200.0, 0.9, -0.5, true };
        expected.bands[3] = { fx2::EqBandType::bell, 4500.0, 0.8, 3.0, true };
        expected.bands[5] = { fx2::EqBandType::highShelf, 12000.0, 0.71, 2.0, true };
        EXPECT_EQ (deriveCustomEq (c), expected) << "tone knob 100";
    }
    {
        VocalControls c;
        // One step off centre is 0.02 of full travel, so band 1 gets -0.04 dB, which rounds to
        // zero in 0.1 dB steps, and band 3 gets 0.06 dB, which rounds to 0.1.
        c.storeVocalSettingsKnob (VocalControls::toneKnob, 51); // 0.04 dB stays default, 0.06 dB moves
        const auto eq = deriveCustomEq (c);
        EXPECT_EQ (eq.bands[1], fx2::makeDefaultEqBands()[1]);
        EXPECT_EQ (eq.bands[3], (fx2::EqBand { fx2::EqBandType::bell, 4500.0, 0.8, 0.1, true }));
    }
    {
        VocalControls c;
        c.storeVocalSettingsKnob (VocalControls::toneKnob, 0);
        // Saved gains are in half decibels, so -24 becomes -12.0 and 10 becomes 5.0. The zero in
        // second place leaves band 2 at its default, where the knob at 0 would have given -0.5.
        setDetails (c, { 90, { -24, 0, 24, 10 }, 25, 16, 8, true, OverrideToneBands });
        auto expected = defaultCustom (90.0);
        expected.bands[1] = { fx2::EqBandType::lowShelf, 180.0, 0.71, -12.0, true };
        expected.bands[3] = { fx2::EqBandType::bell, 4500.0, 0.8, 12.0, true };
        expected.bands[5] = { fx2::EqBandType::highShelf, 12000.0, 0.71, 5.0, true };
        EXPECT_EQ (deriveCustomEq (c), expected) << "saved band gains win over the knob";
    }
    {
        VocalControls c;
        c.published.setVoiceColorPoint (1000, 0);
        c.published.setVoiceColorEnabled (true);
        c.published.words[PF::studioEqPosition].fetch_or (bit (63)); // colour has priority
        const auto eq = deriveCustomEq (c);
        EXPECT_NEAR (eq.bands[1].gainDb, -2.5, 1e-9);
        EXPECT_NEAR (eq.bands[2].gainDb, -0.8, 1e-9);
        EXPECT_NEAR (eq.bands[3].gainDb, 0.8, 1e-9);
        EXPECT_NEAR (eq.bands[5].gainDb, 2.5, 1e-9);
        EXPECT_EQ (eq.bands[5].frequencyHz, 12000.0);
        EXPECT_EQ (eq.bands[4], fx2::makeDefaultEqBands()[4]);
    }
    {
        VocalControls c;
        // The second studio word feeds custom band 2 with its own frequency, Q and gain, not those
        // of the tone knob.
        c.published.words[1].store (encodeEqBandWord ({ 900.0, 8.0, -7.3 }));
        c.published.setStudioToneEnabled (true);
        const auto eq = deriveCustomEq (c);
        EXPECT_EQ (eq.bands[2], (fx2::EqBand { fx2::EqBandType::bell, 900.0, 8.0, -7.3, true }));
        EXPECT_EQ (eq.bands[1], fx2::makeDefaultEqBands()[1]) << "flat studio band stays default";
    }
}

TEST (VoiceFxMapping, disabledCustomEffectsAreDerivedAndPublished)
{
    VocalControls c;
    const auto before = c.published.version.load();
    EXPECT_TRUE (c.deriveDisabledCustomFx());
    // The version rises by one for each effect published, here all six.
    EXPECT_EQ (c.published.version.load(), before + 6);

    auto& p = c.published;
    EXPECT_TRUE (p.isEqEnabled() && p.isCompEnabled() && p.isDeEssEnabled() && p.isDenoiseEnabled() && p.isReverbEnabled() && p.isDelayEnabled());
    EXPECT_TRUE (c.isToneOverridden());
    EXPECT_TRUE (c.isCompressionOverridden());

    VoiceFxParameters block;
    readPublishedVoiceFx (p, block);
    EXPECT_TRUE (block.isValid());
    // A fresh controls object supplies the expected EQ, because c itself now has its custom
    // effects switched on.
    EXPECT_EQ (decodeEqWords (block.group<7> (P::voiceEq)), deriveCustomEq (VocalControls {}));
    EXPECT_EQ (decodeReverbWords (block.group<2> (P::voiceReverb)), deriveSimpleReverb());

    const auto deEss = decodeDeEssWord (block.words[P::voiceDeEss]);
    EXPECT_EQ (deEss.frequencyHz, 7000.0);
    EXPECT_TRUE (deEss.focused);

    const auto delay = decodeDelayWords (block.group<2> (P::voiceDelay));
    EXPECT_EQ (delay.type, fx2::DelayType::radio) << "Radio while the band limit is on";
    EXPECT_EQ (delay.stereo, 1);
    EXPECT_EQ (delay.timeMs, 180.0);
    EXPECT_EQ (delay.repeatsPercent, 16.0);
    EXPECT_EQ (delay.characterPercent, 8.0);

    // Nothing left to derive.
    const auto words = block;
    EXPECT_FALSE (c.deriveDisabledCustomFx());
    EXPECT_EQ (c.published.version.load(), before + 6);
    readPublishedVoiceFx (p, block);
    EXPECT_EQ (block, words);
}

TEST (VoiceFxMapping, onlyTheDisabledEffectsArePublished)
{
    VocalControls c;
    fx2::CompState comp;
    comp.enabled = true;
    // A ratio of 11 is beyond the 5.0 that the full compression knob gives, so finding it
    // afterwards proves the compressor was not derived again.
    comp.ratio = 11.0;
    c.published.publishComp (comp);
    fx2::ReverbState reverb;
    reverb.enabled = true;
    reverb.type = fx2::ReverbType::room;
    c.published.publishReverb (reverb);
    const auto before = c.published.version.load();

    EXPECT_TRUE (c.deriveDisabledCustomFx());
    // Two of the six effects were already on, so only four are published.
    EXPECT_EQ (c.published.version.load(), before + 4);
    EXPECT_EQ (decodeCompWords ({ c.published.words[14].load(), c.published.words[15].load() }).ratio, 11.0);
    EXPECT_EQ (decodeReverbWords (c.published.getReverbWords()).type, fx2::ReverbType::room);
}

TEST (VoiceFxMapping, deEsserAndNoiseCandidates)
{
    struct DeEssCase
    {
        const char* name;
        int knob;
        int overrides;
        int deEss;
        double amountDb, sensitivity;
    };
    // The rows fit an amount of 0.14 * s and a sensitivity of 35 + 0.4 * s. An override of 50 is
    // used as s directly, giving 7.0 and 55, while compression 40 acts like s = 25. Without the
    // override bit the stored 16 is ignored.
    const DeEssCase deEssCases[] = {
        { "compression 40", 40, 0, 16, 3.5, 45.0 },
        { "override 50", 40, OverrideDeEss, 50, 7.0, 55.0 },
        { "none", 0, 0, 16, 0.0, 35.0 },
    };
    for (const auto& d : deEssCases)
    {
        VocalControls c;
        c.storeVocalSettingsKnob (VocalControls::compressionKnob, d.knob);
        setDetails (c, { 90, {}, 25, d.deEss, 8, true, d.overrides });
        const auto r = deriveSimpleDeEsser (c);
        EXPECT_EQ (r.amountDb, d.amountDb) << d.name;
        EXPECT_EQ (r.sensitivityPercent, d.sensitivity) << d.name;
        EXPECT_EQ (r.releaseMs, 60.0) << d.name;
    }

    struct NoiseCase
    {
        int floorDb;
        double sensitivity;
    };
    // From -54 downwards the sensitivity rises by 1.25 per dB: -70 gives 50 + 20 = 70, and -80
    // gives 82.5, rounded to 83. At -18 the row expects 20, not the 5 that this slope would reach.
    const NoiseCase noiseCases[] = { { -80, 83.0 }, { -18, 20.0 }, { -54, 50.0 }, { -70, 70.0 } };
    for (const auto& n : noiseCases)
    {
        VocalControls c;
        auto s = readHostSettingsWord (c);
        s.noiseFloorDb = n.floorDb;
        c.vocalSettings.store (encodeVocalSettings (s));
        const auto r = deriveSimpleDenoise (c);
        EXPECT_EQ (r.sensitivityPercent, n.sensitivity) << n.floorDb;
        EXPECT_EQ (r.amountDb, 20.0);
        EXPECT_EQ (r.holdMs, 160.0);
        EXPECT_FALSE (r.learnedProfile);
    }

    struct ExpanderCase
    {
        std::uint64_t word;
        double amount, hold, release;
    };
    // With bit 63 set, the word supplies hold, release and amount, held within limits: hold 5 and
    // release 10 both rise to 20, amount 2 rises to 6 and 60 drops to 36. The last row has the
    // same fields as the second but no bit 63, so they are ignored.
    const ExpanderCase expanders[] = {
        { bit (63), 12.0, 80.0, 160.0 },
        { encodeVoiceNoiseWord ({ 5, 5, 10, 2 }) | bit (63), 6.0, 20.0, 20.0 },
        { encodeVoiceNoiseWord ({ 5, 500, 1000, 60 }) | bit (63), 36.0, 500.0, 1000.0 },
        { encodeVoiceNoiseWord ({ 5, 5, 10, 2 }), 20.0, 160.0, 160.0 },
    };
    for (const auto& e : expanders)
    {
        VocalControls c;
        c.published.words[PF::voiceNoisePosition].store (e.word);
        const auto r = deriveSimpleDenoise (c);
        EXPECT_EQ (r.amountDb, e.amount) << std::hex << e.word;
        EXPECT_EQ (r.holdMs, e.hold) << std::hex << e.word;
        EXPECT_EQ (r.releaseMs, e.release) << std::hex << e.word;
    }
}

TEST (VoiceFxMapping, delayCandidateFollowsTheSimpleEcho)
{
    VocalControls c;
    setSettings (c, [] (VocalSettings& s)
                 {
                     s.echoTimeMs = 333;
                     s.echoFeedbackStep = 7;
                 });
    // The mask marks the echo mix and the echo switch as overrides, so the 0 and the false count
    // as chosen values.
    setDetails (c, { 90, {}, 25, 16, 0, false, OverrideEchoMix | OverrideEchoOn });
    const auto r = deriveSimpleDelay (c);
    EXPECT_EQ (r.type, fx2::DelayType::clean) << "Clean without band limit";
    EXPECT_EQ (r.stereo, 0) << "Center when ping-pong is off";
    EXPECT_EQ (r.timeMs, 333.0);
    // Feedback step 7 becomes 56 percent, which is 8 percent per step.
    EXPECT_EQ (r.repeatsPercent, 56.0);
    EXPECT_EQ (r.characterPercent, 0.0);
    EXPECT_TRUE (r.levelsLinked);
    EXPECT_EQ (decodeDelayWords (encodeDelayWords (r)), r);
}

TEST (VoiceFxMapping, derivationAllocatesNothing)
{
    VocalControls c;
    // Opened after the controls are built, so that only the derivation, the publishing and the EQ
    // design are counted.
    test::AllocationScope scope;
    EXPECT_TRUE (c.deriveDisabledCustomFx());
    // Only the work matters here, so the result is dropped. The point lies off centre to avoid the
    // flat case.
    designVoiceColorEq (bit (52) | pointA (300, 300));
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace
