/*
 * Checks how the simple knobs 0 to 7 of VocalControls map to the packed words behind them. Most
 * tests build a fresh VocalControls, optionally put a custom stage in place, write one amount from
 * 0 to 100 and then decode the affected word to see what was stored. Two kinds of storage are
 * involved: the simple settings and detail words, and the published effect words, whose version
 * counter tells readers that something changed. The tests therefore compare the counter as well as
 * the values, and refused writes must leave all of it alone.
 */
#include "dsp/PackedFields.h"
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;
// Processing mode passed as the first argument of setSimpleAmount. The refusal table below shows
// modes 0 and 2 being turned down, so successful writes need this one.
constexpr int builtIn = 1;

std::uint64_t word (const VocalControls& c, std::size_t position) { return c.published.words[position].load(); }
VocalSettings settings (const VocalControls& c) { return readHostSettingsWord (c); }
VocalDetailSettings details (const VocalControls& c) { return getVocalDetailSettings (c); }

// Sets bit 63, the enable flag, directly in the word. The other bits stay as they are and the
// version is not bumped, so a test can switch a stage on without counting as a published change.
void enable (VocalControls& c, std::size_t position) { c.published.words[position].fetch_or (packed::bit (63)); }

// Puts the custom noise reducer in charge of knob 1. Everything but the amount and the enable flag
// keeps its default.
void publishEnabledDenoise (VocalControls& c, double amountDb)
{
    fx2::DenoiseState d;
    d.amountDb = amountDb;
    d.enabled = true;
    c.published.publishDenoise (d);
}

// The range goes into amountDb, the field that knob 3 scales: 18 dB reads as 100 and 9 dB as 50.
void publishEnabledDeEss (VocalControls& c, double rangeDb)
{
    fx2::DeEssState d;
    d.amountDb = rangeDb;
    d.enabled = true;
    c.published.publishDeEss (d);
}
} // namespace

// Table test for accepted writes. A row's setUp chooses whether a custom stage owns the knob,
// which changes the word that the same knob writes to.
TEST (VocalSimpleAmounts, eachKnobWritesItsWordAndReadsTheAmountBack)
{
    // Written value, the amount read back, and what the write must have left in the words.
    struct Case
    {
        const char* name;
        int knob;
        // The two differ where the stored grid is coarser than the knob: noise 50 lands on a floor
        // of -50 dB, which reads back as about 48.9.
        double value, readBack;
        // Null leaves the defaults in place. The loop also takes a non-null setUp as the sign that
        // a custom stage owns the knob, so a row with any other kind of setup would break its
        // version check.
        std::function<void (VocalControls&)> setUp;
        std::function<void (const VocalControls&)> check;
    };
    const Case cases[] = {
        { "tone stores the level alone", 0, 73.0, 73.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (settings (c).tone, 73);
              EXPECT_EQ (settings (c).stageMask, allVocalStages);
          } },
        { "noise 1 is the lowest floor", 1, 1.0, 1.0, nullptr,
          [] (const VocalControls& c)
          {
              // Knob values 1 to 100 span the floors -80 to -18 dB; 0 is set apart as the off
              // position.
              EXPECT_EQ (settings (c).noiseFloorDb, -80);
          } },
        { "noise 100 is the highest floor", 1, 100.0, 100.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (settings (c).noiseFloorDb, -18);
          } },
        { "noise 50 rounds to an even floor", 1, 50.0, (-50 + 80) * 99.0 / 62.0 + 1.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (settings (c).noiseFloorDb, -50); // 2 x round (15.34) - 80
          } },
        { "noise 0 turns the stage off and keeps the floor", 1, 0.0, 0.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (settings (c).stageMask & StageNoise, 0);
              // -54 is the floor the controls start with. Keeping it means that switching the
              // stage off does not lose the setting.
              EXPECT_EQ (settings (c).noiseFloorDb, -54);
          } },
        { "noise with the custom denoiser sets its amount", 1, 63.0, 62.5,
          [] (VocalControls& c)
          {
              publishEnabledDenoise (c, 10.0);
          },
          [] (const VocalControls& c)
          {
              // The custom amount spans 40 dB: 63 gives 25.2 dB, which is 50.4 half-dB steps and
              // stores as 25 dB, hence the read-back of 25 / 40 x 100 = 62.5.
              EXPECT_DOUBLE_EQ (decodeDenoiseWords (c.published.getDenoiseWords()).amountDb, 25.0); // round (50.4) x 0.5
              EXPECT_NE (settings (c).stageMask & StageNoise, 0);
          } },
        { "noise 1 with the custom denoiser keeps half a dB", 1, 1.0, 1.25,
          [] (VocalControls& c)
          {
              publishEnabledDenoise (c, 10.0);
          },
          [] (const VocalControls& c)
          {
              // 1 asks for 0.4 dB, or 0.8 of a step, and rounds up to one step of 0.5 dB. That
              // reads back as 1.25, so the lowest position does not collapse into off.
              EXPECT_DOUBLE_EQ (decodeDenoiseWords (c.published.getDenoiseWords()).amountDb, 0.5);
          } },
        { "noise 0 with the custom denoiser keeps its amount", 1, 0.0, 0.0,
          [] (VocalControls& c)
          {
              publishEnabledDenoise (c, 10.0);
          },
          [] (const VocalControls& c)
          {
              // Zero clears the stage bit and leaves the published word untouched, so the 10 dB
              // are still there and no version bump follows.
              EXPECT_DOUBLE_EQ (decodeDenoiseWords (c.published.getDenoiseWords()).amountDb, 10.0);
              EXPECT_EQ (settings (c).stageMask & StageNoise, 0);
          } },
        { "compression sets its override", 2, 61.6, 62.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (details (c).compression, 62);
              EXPECT_NE (details (c).overrides & OverrideCompression, 0);
              // The base setting keeps its 25; the knob's 62 lives in the detail word and takes
              // effect through the override flag.
              EXPECT_EQ (settings (c).compression, 25);
          } },
        { "de-esser sets its override", 3, 40.0, 40.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (details (c).deEss, 40);
              EXPECT_NE (details (c).overrides & OverrideDeEss, 0);
          } },
        { "de-esser with the custom de-esser sets its range", 3, 50.0, 50.0,
          [] (VocalControls& c)
          {
              publishEnabledDeEss (c, 3.0);
          },
          [] (const VocalControls& c)
          {
              // Half of the 18 dB range. With the custom stage enabled the write goes to its word
              // instead of the detail word, so the override flag stays clear.
              EXPECT_DOUBLE_EQ (decodeDeEssWord (word (c, PF::deEssPosition)).amountDb, 9.0);
              EXPECT_EQ (details (c).overrides & OverrideDeEss, 0);
          } },
        { "reverb moves both returns", 4, 44.0, 44.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (settings (c).reverbSendA, 44);
              EXPECT_EQ (settings (c).reverbSendB, 44);
          } },
        { "delay stores the shared level", 5, 30.0, 30.0, nullptr,
          [] (const VocalControls& c)
          {
              EXPECT_EQ (settings (c).echoLevel, 30);
          } },
        { "warmth switches the stage on with its amount", 6, 70.0, 70.0, nullptr,
          [] (const VocalControls& c)
          {
              const auto w = decodeWarmthWord (word (c, PF::warmthPosition));
              EXPECT_TRUE (w.enabled);
              EXPECT_DOUBLE_EQ (w.warmthPercent, 70.0);
          } },
        { "air moves the mid air by 0.6 of the step", 7, 60.0, 60.0, nullptr,
          [] (const VocalControls& c)
          {
              const auto a = decodeAirWord (word (c, PF::airPosition));
              EXPECT_TRUE (a.enabled);
              EXPECT_DOUBLE_EQ (a.highAirPercent, 60.0);
              // The knob sets the high air to 60 and shifts the mid air by 0.6 of the distance the
              // high air moved, which ends at 41.
              EXPECT_DOUBLE_EQ (a.midAirPercent, 41.0);
          } },
        { "air below a half rounds to off", 7, 0.4, 0.0, nullptr,
          [] (const VocalControls& c)
          {
              // 0.4 is rounded to 0 before the on/off decision, so the stage ends up off and not
              // on at a tiny amount. The word is still written, and the version check below
              // expects a bump here too.
              EXPECT_FALSE (decodeAirWord (word (c, PF::airPosition)).enabled);
          } },
        { "out of range values clamp", 5, 250.0, 100.0, nullptr, nullptr },
        { "halves round away from zero", 0, 12.5, 13.0, nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VocalControls controls;
        if (c.setUp)
            c.setUp (controls);
        // Read after setUp, because publishing the custom stage may itself move the counter.
        const auto version = controls.published.version.load();
        EXPECT_TRUE (controls.setSimpleAmount (builtIn, c.knob, c.value));
        EXPECT_NEAR (controls.getSimpleAmount (c.knob), c.readBack, 1e-9);
        if (c.check)
            c.check (controls);
        // Every simple word stays canonical; custom words are followed by one bump.
        const auto s = controls.vocalSettings.load();
        // Decoding and encoding again must give the identical word; a stray bit or an out-of-range
        // field would show up as a difference.
        EXPECT_EQ (s, encodeVocalSettings (decodeVocalSettings (s)));
        // Knobs 6 and 7 live in published words at any value, zero included. The rows with a setUp
        // write a published word unless the value is 0, which just clears the stage bit.
        const bool customWord = c.knob >= 6 || (c.setUp != nullptr && c.value > 0.0);
        EXPECT_EQ (controls.published.version.load(), version + (customWord ? 1 : 0));
    }
}

// Covers reads whose result comes from somewhere other than a previous write of the same knob.
TEST (VocalSimpleAmounts, amountsReadFromTheWordsTheKnobsDoNotOwn)
{
    VocalControls c;
    // No override is set yet, so the value is derived from the default compression: 25 x 0.65 =
    // 16.25.
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (3), 25 * 0.65) << "the de-esser follows compression until overridden";
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (6), 0.0) << "an unused warmth reads 0";
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (7), 0.0);
    // Knob numbers just outside 0 to 7 read as 0.
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (-1), 0.0);
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (8), 0.0);

    c.setStageMaskBit (1, false);
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (1), 0.0) << "a stage that is off reads 0 whatever its floor";

    // Once enabled, the custom de-esser takes over the read: its full 18 dB range shows as 100
    // instead of the 16.25 above.
    publishEnabledDeEss (c, 18.0);
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (3), 100.0);

    // Detail setting 5 holds the compression override, the same value that knob 2 reads and
    // writes.
    c.setDetailSetting (5, 80.0);
    EXPECT_DOUBLE_EQ (c.getSimpleAmount (2), 80.0);
}

// Each row has one reason for refusal: a wrong mode, a non-finite value, an unknown knob or a
// stage that another control owns.
TEST (VocalSimpleAmounts, refusedWritesChangeNothing)
{
    struct Case
    {
        const char* name;
        int mode, knob;
        double value;
        std::function<void (VocalControls&)> setUp;
    };
    const Case cases[] = {
        { "legacy combined processing", 0, 0, 10.0, nullptr },
        { "VST3 processing", 2, 6, 10.0, nullptr },
        { "NaN", builtIn, 5, std::numeric_limits<double>::quiet_NaN(), nullptr },
        { "infinity", builtIn, 7, std::numeric_limits<double>::infinity(), nullptr },
        { "unknown knob", builtIn, 8, 10.0, nullptr },
        { "tone under the custom EQ", builtIn, 0, 10.0, [] (VocalControls& c)
          {
              enable (c, PF::eqPosition);
          } },
        { "tone under saved band gains", builtIn, 0, 10.0, [] (VocalControls& c)
          {
              // A saved band gain blocks the tone knob even though no published effect word is
              // enabled.
              c.setDetailSetting (1, 3.0);
          } },
        { "compression under the studio compressor", builtIn, 2, 10.0, [] (VocalControls& c)
          {
              enable (c, PF::studioCompressorPosition);
          } },
        { "reverb with separate returns", builtIn, 4, 10.0, [] (VocalControls& c)
          {
              c.setReverbSendsLinked (false);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VocalControls controls;
        if (c.setUp)
            c.setUp (controls);
        // Snapshots come after setUp, so the comparison covers the refused write alone.
        const auto s = controls.vocalSettings.load(), d = controls.vocalDetailSettings.load();
        const auto v = controls.published.version.load();
        // The whole published block is compared, since an unchanged version would not reveal a
        // word that was altered without a bump.
        VoiceFxParameters before, after;
        readPublishedVoiceFx (controls.published, before);
        EXPECT_FALSE (controls.setSimpleAmount (c.mode, c.knob, c.value));
        readPublishedVoiceFx (controls.published, after);
        EXPECT_EQ (controls.vocalSettings.load(), s);
        EXPECT_EQ (controls.vocalDetailSettings.load(), d);
        EXPECT_EQ (controls.published.version.load(), v);
        EXPECT_TRUE (before == after);
    }
}

// Zero must act as a bypass: the amount stays stored, and the same amount written again restores
// the same word.
TEST (VocalSimpleAmounts, warmthAndAirAtZeroSwitchOffAndKeepTheirSettings)
{
    for (const int knob : { 6, 7 })
    {
        SCOPED_TRACE (knob);
        VocalControls c;
        const auto position = knob == 6 ? PF::warmthPosition : PF::airPosition;
        ASSERT_TRUE (c.setSimpleAmount (builtIn, knob, 80.0));
        const auto on = word (c, position);
        ASSERT_TRUE (c.setSimpleAmount (builtIn, knob, 0.0));
        EXPECT_FALSE (c.isSimpleKnobStageOn (knob));
        EXPECT_EQ (word (c, position), on & ~packed::bit (63)) << "only the enable bit changed";
        ASSERT_TRUE (c.setSimpleAmount (builtIn, knob, 80.0));
        // For air this holds because the mid air moves by the step from the stored high air. That
        // is still 80, so the step is 0; measuring from the 0 shown while off would push the mid
        // air up.
        EXPECT_EQ (word (c, position), on);
    }
}

// Separates two questions about a knob: whether another control has taken it over, and whether its
// stage is running.
TEST (VocalSimpleAmounts, overridesAndStagesFollowTheirWords)
{
    VocalControls c;
    for (int k = 0; k < VocalControls::numSimpleKnobs; ++k)
        EXPECT_FALSE (c.isSimpleKnobOverridden (k)) << k;
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE (c.isSimpleKnobStageOn (k)) << k;

    struct Case
    {
        const char* name;
        std::size_t position;
        int knob;
    };
    // Enable bits that take a knob away from the user, three for tone and two for compression.
    const Case toneAndComp[] = {
        { "custom EQ", PF::eqPosition, 0 },
        { "voice colour", PF::voiceColorPosition, 0 },
        { "studio tone", PF::studioEqPosition, 0 },
        { "custom compressor", PF::compPosition, 2 },
        { "studio compressor", PF::studioCompressorPosition, 2 },
    };
    for (const auto& t : toneAndComp)
    {
        VocalControls o;
        enable (o, t.position);
        EXPECT_TRUE (o.isSimpleKnobOverridden (t.knob)) << t.name;
    }

    VocalControls d;
    d.setDetailSetting (5, 50.0);
    d.setDetailSetting (6, 50.0);
    EXPECT_FALSE (d.isSimpleKnobOverridden (2)) << "the compression override is the knob's own value";
    EXPECT_FALSE (d.isSimpleKnobOverridden (3));

    // Stage bits by knob: tone 2, noise 1, compression 3, de-esser 4, reverb 5, delay 6.
    constexpr int bits[6] = { 2, 1, 3, 4, 5, 6 };
    // Fresh controls for each k, with one stage cleared. Checking all six knobs catches a swapped
    // bit, for instance between tone (bit 2) and noise (bit 1).
    for (int k = 0; k < 6; ++k)
    {
        VocalControls s;
        s.setStageMaskBit (bits[k], false);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ (s.isSimpleKnobStageOn (j), j != k) << k << " " << j;
    }
    // c has been read but not written so far, so warmth is the single change and air must stay
    // off.
    enable (c, PF::warmthPosition);
    EXPECT_TRUE (c.isSimpleKnobStageOn (6));
    EXPECT_FALSE (c.isSimpleKnobStageOn (7));
}

// Sources are added from weakest to strongest and none is removed, so each result shows the newer
// source winning over those still set.
TEST (VocalSimpleAmounts, toneModeFollowsThePriorityOfItsSources)
{
    VocalControls c;
    EXPECT_EQ (c.getToneMode(), 1);
    // The value is 0.0, yet the mode changes: storing a band gain counts, not its size.
    c.setDetailSetting (2, 0.0);
    EXPECT_EQ (c.getToneMode(), 4);
    enable (c, PF::studioEqPosition);
    EXPECT_EQ (c.getToneMode(), 3);
    enable (c, PF::voiceColorPosition);
    EXPECT_EQ (c.getToneMode(), 2);
}

TEST (VocalSimpleAmounts, studioBandsKeepOnlyBandZerosSwitch)
{
    VocalControls c;
    enable (c, PF::studioEqPosition);
    // Band 2's word gets bit 63 as well, so that the write below has something to clear.
    c.published.words[PF::studioEqPosition + 2].fetch_or (packed::bit (63));
    const auto v = c.published.version.load();

    c.published.setStudioEqBand (0, 250.0, 1.2, 3.5);
    // All three values lie outside their ranges and are stored as the nearest limits: 20000 Hz, Q
    // 0.1 and -18 dB.
    c.published.setStudioEqBand (2, 30000.0, 0.01, -40.0);
    EXPECT_EQ (c.published.version.load(), v + 2);
    // Bit 63 of band 0's word is the switch for the whole studio tone, so rewriting that band must
    // carry it over.
    EXPECT_TRUE (c.published.isStudioToneEnabled());
    EXPECT_EQ (decodeEqBandWord (word (c, 0)), (StudioEqBand { 250.0, 1.2, 3.5 }));
    EXPECT_EQ (word (c, 2) & packed::bit (63), 0u);
    EXPECT_EQ (decodeEqBandWord (word (c, 2)), (StudioEqBand { 20000.0, 0.1, -18.0 })) << "the encoder clamps";

    const auto before = word (c, 1);
    // A NaN frequency and the unknown band 4 are both dropped whole: no word changes and the
    // version stays at v + 2.
    c.published.setStudioEqBand (1, std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0);
    c.published.setStudioEqBand (4, 100.0, 1.0, 0.0);
    EXPECT_EQ (word (c, 1), before);
    EXPECT_EQ (c.published.version.load(), v + 2);
}

TEST (VocalSimpleAmounts, theUpdatedVoiceColorTakesTheActivePointAsPointA)
{
    VocalControls c;
    auto& w = c.published.words[PF::voiceColorPosition];
    // Starts with point B as the active point and with bits 24 and 55 set, two bits that the
    // update has to leave alone.
    w.store (packVoiceColorPoint (100, 200) | packVoiceColorPointB (-300, 400) | packed::bit (50) | packed::bit (51)
             | packed::bit (24) | packed::bit (55));
    c.published.useUpdatedVoiceColor();
    const auto now = w.load();
    EXPECT_EQ (unpackVoiceColorPointA (now), (VoiceColorPoint { -300, 400 }));
    EXPECT_EQ (unpackVoiceColorPointB (now), (VoiceColorPoint { -300, 400 })) << "point B is kept";
    EXPECT_FALSE (packed::flag (now, 50));
    EXPECT_FALSE (packed::flag (now, 51));
    EXPECT_TRUE (packed::flag (now, 52));
    EXPECT_TRUE (packed::flag (now, 63));
    EXPECT_TRUE (packed::flag (now, 24));
    EXPECT_TRUE (packed::flag (now, 55));

    // Both points of a zero word are (0, 0), so the copy changes nothing and just the two flags
    // appear.
    w.store (0);
    c.published.useUpdatedVoiceColor();
    EXPECT_EQ (w.load(), packed::bit (52) | packed::bit (63)) << "a zero word turns on at Neutral";
}

TEST (VocalSimpleAmounts, detailSettingsIgnoreNonFiniteValues)
{
    VocalControls c;
    const auto d = c.vocalDetailSettings.load();
    storeDetailSetting (c, 5, std::numeric_limits<double>::quiet_NaN());
    storeDetailSetting (c, 0, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (c.vocalDetailSettings.load(), d);
    // A finite write to the same setting goes through, which shows that the refusal above was due
    // to the value and not to the index.
    storeDetailSetting (c, 0, 120.0);
    EXPECT_EQ (details (c).lowCutHz, 120);
    EXPECT_NE (details (c).overrides & OverrideLowCut, 0);
}
} // namespace rvl
