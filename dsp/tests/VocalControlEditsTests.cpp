/*
 * Checks the edit methods of VocalControls, which change single fields inside packed 64-bit words.
 * A table drives most of the work: each case prepares a settings record, runs one edit and
 * describes the fields that should differ, and a shared loop compares the whole word afterwards.
 * Further tests cover words holding out-of-range values, the detail settings with their override
 * bits, the published voice noise word, and threads editing different fields at once.
 */
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using namespace rvl;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

VocalSettings settingsOf (const VocalControls& c) { return decodeVocalSettings (c.vocalSettings.load()); }

/** A start record, one edit and the record expected afterwards. */
struct EditCase
{
    const char* name;
    // Receives the settings of a fresh VocalControls, so a case sets only the fields its edit
    // depends on.
    std::function<void (VocalSettings&)> start;
    std::function<void (VocalControls&)> edit;
    // Applied to a copy of the start record. A field it leaves alone is thereby expected to keep
    // its start value.
    std::function<void (VocalSettings&)> expect;
};

// Runs every case on its own VocalControls, so no case sees the result of another. The lambda none
// serves both as a start that keeps the defaults and as an expectation that nothing changes.
TEST (VocalControlEdits, eachEditChangesOnlyItsFieldsAndReturnsTheWordItReplaced)
{
    const auto none = [] (VocalSettings&) {};
    const std::vector<EditCase> cases = {
        { "stream reverb while linked moves both sends", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = true;
          },
          [] (VocalControls& c)
          {
              c.setStreamReverbLevel (40);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendA = s.reverbSendB = 40;
          } },
        { "headphone reverb unlinks", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = true;
          },
          [] (VocalControls& c)
          {
              // The Stream send is not in the expectation, so it has to keep its level when the
              // headphone send leaves the link.
              c.setHeadphoneReverbLevel (30);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendB = 30;
              s.reverbSendsLinked = false;
          } },
        { "the page's headphone send keeps the link", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = true;
          },
          [] (VocalControls& c)
          {
              // Send index 1 is the headphone send and 0 the Stream send. Unlike
              // setHeadphoneReverbLevel, this path leaves the link flag set even though the two
              // levels may now differ. The tie 22.5 goes to the even 22.
              c.setReverbSendLevel (1, 22.5);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendB = 22;
          } },
        { "the page's Stream send rounds ties to even and follows the link", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = true;
          },
          [] (VocalControls& c)
          {
              // 23.5 goes up to 24 where 22.5 went down to 22. The two cases together rule out
              // both truncation and rounding halves away from zero.
              c.setReverbSendLevel (0, 23.5);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendA = s.reverbSendB = 24;
          } },
        { "linking copies the Stream level", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = false;
              s.reverbSendA = 33;
              s.reverbSendB = 5;
          },
          [] (VocalControls& c)
          {
              // Linking needs one common level, and the Stream side wins: send B goes from 5 to
              // 33.
              c.setReverbSendsLinked (true);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendsLinked = true;
              s.reverbSendB = 33;
          } },
        { "unlinking changes no level", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = true;
              s.reverbSendA = 33;
              s.reverbSendB = 33;
          },
          [] (VocalControls& c)
          {
              c.setReverbSendsLinked (false);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendsLinked = false;
          } },
        { "a stage switched off leaves effectsOn", [] (VocalSettings& s)
          {
              s.effectsOn = true;
          },
          [] (VocalControls& c)
          {
              // Stages are addressed by bit index here: 3 is StageCompressor and 5 is StageReverb.
              c.setStageEnabled (3, false);
          },
          [] (VocalSettings& s)
          {
              s.stageMask &= ~StageCompressor;
          } },
        { "a stage switched on sets effectsOn", [] (VocalSettings& s)
          {
              s.effectsOn = false;
              s.stageMask = 0;
          },
          [] (VocalControls& c)
          {
              c.setStageEnabled (5, true);
          },
          [] (VocalSettings& s)
          {
              s.effectsOn = true;
              s.stageMask = StageReverb;
          } },
        { "the mask bit alone never sets effectsOn", [] (VocalSettings& s)
          {
              s.effectsOn = false;
              s.stageMask = 0;
          },
          [] (VocalControls& c)
          {
              // Same stage as the case before, but through the method that edits only the mask, so
              // effectsOn must stay false.
              c.setStageMaskBit (5, true);
          },
          [] (VocalSettings& s)
          {
              s.stageMask = StageReverb;
          } },
        { "a selected mask writes only its bits", [] (VocalSettings& s)
          {
              s.stageMask = 0b1100100;
          },
          [] (VocalControls& c)
          {
              // The low half selects the bits to write and the high half holds their values.
              // Selecting 0b101 with values 0b001 sets bit 0 and clears bit 2, while bits 5 and 6
              // are not selected and stay set.
              c.setStageMask ((std::uint64_t { 0b001 } << 32) | 0b101);
          },
          [] (VocalSettings& s)
          {
              s.stageMask = 0b1100001;
          } },
        { "a replaced mask takes every stage bit and switches the effects on", [] (VocalSettings& s)
          {
              s.stageMask = 0b1100101;
              s.effectsOn = false;
          },
          [] (VocalControls& c)
          {
              // Bit 7 lies outside the stage mask and is dropped, which leaves 0b0000010.
              c.replaceStageMask (0b10000010);
          },
          [] (VocalSettings& s)
          {
              s.stageMask = 0b0000010;
              s.effectsOn = true;
          } },
        { "effects off", none, [] (VocalControls& c)
          {
              c.setEffectsOn (false);
          },
          [] (VocalSettings& s)
          {
              s.effectsOn = false;
          } },
        { "tone truncates", none, [] (VocalControls& c)
          {
              // This edit drops the fraction, whereas setSimpleKnob rounds the same field.
              c.setToneLevel (61.9);
          },
          [] (VocalSettings& s)
          {
              s.tone = 61;
          } },
        { "tone clamps", none, [] (VocalControls& c)
          {
              // 1e12 does not fit an int, and converting such a double is undefined in C++, so the
              // limit has to be applied before the conversion.
              c.setToneLevel (1e12);
          },
          [] (VocalSettings& s)
          {
              s.tone = 100;
          } },
        { "tone refuses NaN", none, [] (VocalControls& c)
          {
              // A NaN compares false with every bound, so a plain clamp cannot be relied on to
              // catch it. The edit must leave the word as it was.
              c.setToneLevel (nan);
          },
          none },
        { "noise floor -53 stores -54", none, [] (VocalControls& c)
          {
              // Levels are stored in steps of 2 dB and an odd value goes to the lower step, so -53
              // becomes -54.
              c.setNoiseFloor (-53.0);
          },
          [] (VocalSettings& s)
          {
              s.noiseFloorDb = -54;
          } },
        { "noise floor -10 stores -18", none, [] (VocalControls& c)
          {
              // The stored range is -80 to -18 dB, and this case and the next go past one end
              // each.
              c.setNoiseFloor (-10.0);
          },
          [] (VocalSettings& s)
          {
              s.noiseFloorDb = -18;
          } },
        { "noise floor -95 stores -80", none, [] (VocalControls& c)
          {
              c.setNoiseFloor (-95.0);
          },
          [] (VocalSettings& s)
          {
              s.noiseFloorDb = -80;
          } },
        { "noise floor refuses infinity", none, [] (VocalControls& c)
          {
              c.setNoiseFloor (-inf);
          },
          none },
        { "noise preset 3", none, [] (VocalControls& c)
          {
              c.applyNoiseFloorPreset (3);
          },
          [] (VocalSettings& s)
          {
              s.noiseFloorDb = -62;
          } },
        { "noise preset 4", none, [] (VocalControls& c)
          {
              c.applyNoiseFloorPreset (4);
          },
          [] (VocalSettings& s)
          {
              s.noiseFloorDb = -46;
          } },
        { "feedback 40 is step 5", none, [] (VocalControls& c)
          {
              // A feedback step covers 8 units, so 40 / 8 gives step 5.
              c.setEchoFeedback (40.0);
          },
          [] (VocalSettings& s)
          {
              s.echoFeedbackStep = 5;
          } },
        { "feedback 100 is step 7", none, [] (VocalControls& c)
          {
              // 100 / 8 would be 12.5, which is held at the highest step, 7.
              c.setEchoFeedback (100.0);
          },
          [] (VocalSettings& s)
          {
              s.echoFeedbackStep = 7;
          } },
        { "feedback refuses NaN", none, [] (VocalControls& c)
          {
              c.setEchoFeedback (nan);
          },
          none },
        { "echo time clamps to 5", none, [] (VocalControls& c)
          {
              // The stored echo time runs from 5 to 500 ms. The upper end is met in the copy case
              // below.
              c.setEchoTime (2.9);
          },
          [] (VocalSettings& s)
          {
              s.echoTimeMs = 5;
          } },
        { "echo time refuses infinity", none, [] (VocalControls& c)
          {
              c.setEchoTime (inf);
          },
          none },
        { "echo level from a real ties to even", none, [] (VocalControls& c)
          {
              c.setEchoLevel (12.5);
          },
          [] (VocalSettings& s)
          {
              s.echoLevel = 12;
          } },
        { "echo level clamps", none, [] (VocalControls& c)
          {
              c.setEchoLevel (250);
          },
          [] (VocalSettings& s)
          {
              s.echoLevel = 100;
          } },
        { "copy echo", none, [] (VocalControls& c)
          {
              VocalSettings r;
              // The source record is deliberately out of range: copying applies the same limits as
              // the single edits, so 140 becomes 100 and 900 becomes 500.
              r.echoLevel = 140;
              r.echoTimeMs = 900;
              r.echoFeedbackStep = 3;
              c.copyEchoFrom (r);
          },
          [] (VocalSettings& s)
          {
              s.echoLevel = 100;
              s.echoTimeMs = 500;
              s.echoFeedbackStep = 3;
          } },
        { "copy reverb sends keeps the link", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = true;
          },
          [] (VocalControls& c)
          {
              VocalSettings r;
              // Unequal levels are copied as they are. The link flag belongs to the target and
              // stays set, and neither send overwrites the other.
              r.reverbSendA = 7;
              r.reverbSendB = 70;
              c.copyReverbSendsFrom (r);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendA = 7;
              s.reverbSendB = 70;
          } },
        { "copy noise floor", none, [] (VocalControls& c)
          {
              VocalSettings r;
              // An odd level goes through the same 2 dB steps as setNoiseFloor, so -31 is stored
              // as -32.
              r.noiseFloorDb = -31;
              c.copyNoiseFloorFrom (r);
          },
          [] (VocalSettings& s)
          {
              s.noiseFloorDb = -32;
          } },
        { "copy tone", none, [] (VocalControls& c)
          {
              VocalSettings r;
              r.tone = 77;
              c.copyToneFrom (r);
          },
          [] (VocalSettings& s)
          {
              s.tone = 77;
          } },
        { "reverb page word", [] (VocalSettings& s)
          {
              s.reverbSendsLinked = false;
          },
          [] (VocalControls& c)
          {
              // The settings are read from the third word: bits 0 to 7 hold send A, the next eight
              // hold send B and bit 16 holds the link flag. 200 is limited to 100, and the start
              // is unlinked so that the flag visibly changes.
              const std::uint64_t w[] = { 0, 0, (1u << 16) | (200u << 8) | 12u };
              c.applyReverbSendWord (w);
          },
          [] (VocalSettings& s)
          {
              s.reverbSendA = 12;
              s.reverbSendB = 100;
              s.reverbSendsLinked = true;
          } },
        { "delay page word", none, [] (VocalControls& c)
          {
              // Only the low byte counts as the level. The bits above it must be ignored, and 150
              // is then limited to 100.
              const std::uint64_t w[] = { 0, 0, 0xff00 | 150u };
              c.applyEchoLevelWord (w);
          },
          [] (VocalSettings& s)
          {
              s.echoLevel = 100;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VocalControls controls;
        auto start = settingsOf (controls);
        c.start (start);
        controls.vocalSettings.store (encodeVocalSettings (start));
        const auto before = controls.vocalSettings.load();

        auto expected = start;
        c.expect (expected);
        c.edit (controls);
        EXPECT_EQ (settingsOf (controls), expected);
        // Decoding could hide stray bits, so the raw word is compared as well and must equal the
        // canonical encoding.
        EXPECT_EQ (controls.vocalSettings.load(), encodeVocalSettings (expected));

        // EditCase::edit returns void, so the replaced word is checked through setEffectsOn, with
        // the start word put back first.
        controls.vocalSettings.store (before);
        EXPECT_EQ (controls.setEffectsOn (true), before) << "every edit returns the word it replaced";
    }
}

// An edit decodes the whole word and encodes it again, so fields it does not touch are brought
// into range too.
TEST (VocalControlEdits, anyEditWritesEveryOtherFieldBackCanonical)
{
    VocalControls c;
    // tone 127, preset code 6, echo time 2: values no encoder writes.
    const std::uint64_t raw = 127u | (std::uint64_t { 6 } << 35) | (std::uint64_t { 2 } << 51);
    c.vocalSettings.store (raw);
    // The return value is the word exactly as it was stored, with the out-of-range fields still in
    // it. Afterwards tone 127 reads 100, preset code 6 reads 4 and echo time 2 reads 5.
    EXPECT_EQ (c.setEchoFeedback (8.0), raw);
    const auto s = settingsOf (c);
    EXPECT_EQ (c.vocalSettings.load() & 0x7f, 100u);
    EXPECT_EQ ((c.vocalSettings.load() >> 35) & 7, 4u);
    EXPECT_EQ ((c.vocalSettings.load() >> 51) & 0x1ff, 5u);
    EXPECT_EQ (s.echoFeedbackStep, 1);
}

// Field 0 is the low cut, 1 to 4 are the tone bands, 5 compression, 6 de-ess, 7 echo mix and 8 the
// echo switch. Each edit must set the override bit of its own group and no other.
TEST (VocalControlEdits, detailSettingsRoundClampAndSetTheirOverrideBit)
{
    const struct
    {
        int field;
        double value;
        std::function<void (VocalDetailSettings&)> expect;
    } cases[] = {
        { 0, 89.5, [] (VocalDetailSettings& d)
          {
              d.lowCutHz = 90;
              d.overrides = OverrideLowCut;
          } },
        { 0, 1e30, [] (VocalDetailSettings& d)
          {
              d.lowCutHz = 240;
              d.overrides = OverrideLowCut;
          } },
        { 0, nan, [] (VocalDetailSettings& d)
          {
              // Unlike the settings edits above, NaN is not refused here. It stores the lowest
              // corner, 40 Hz, and still sets the override bit.
              d.lowCutHz = 40;
              d.overrides = OverrideLowCut;
          } },
        { 2, 2.25, [] (VocalDetailSettings& d)
          {
              // Bands are given in dB and kept in half dB: 2.25 dB is 4.5 halves, which rounds
              // away from zero to 5. Field 2 is band index 1.
              d.toneBandHalfDb[1] = 5;
              d.overrides = OverrideToneBands;
          } },
        { 4, -40.0, [] (VocalDetailSettings& d)
          {
              // -40 dB would be -80 halves and is held at -24, that is -12 dB.
              d.toneBandHalfDb[3] = -24;
              d.overrides = OverrideToneBands;
          } },
        { 5, 33.5, [] (VocalDetailSettings& d)
          {
              d.compression = 34;
              d.overrides = OverrideCompression;
          } },
        { 6, 120.0, [] (VocalDetailSettings& d)
          {
              d.deEss = 100;
              d.overrides = OverrideDeEss;
          } },
        { 7, -3.0, [] (VocalDetailSettings& d)
          {
              d.echoMix = 0;
              d.overrides = OverrideEchoMix;
          } },
        { 8, 0.4, [] (VocalDetailSettings& d)
          {
              d.echoOn = false;
              d.overrides = OverrideEchoOn;
          } },
        { 99, 0.5, [] (VocalDetailSettings& d)
          {
              // A field number past the last one acts as the echo switch. The switch turns on from
              // 0.5 upwards, so 0.4 above is off.
              d.echoOn = true;
              d.overrides = OverrideEchoOn;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "field " << c.field << " value " << c.value);
        VocalControls controls;
        auto expected = getVocalDetailSettings (controls);
        c.expect (expected);
        // Each case starts with new controls, so the word replaced is the default one.
        EXPECT_EQ (controls.setDetailSetting (c.field, c.value), defaultVocalDetailSettingsWord);
        EXPECT_EQ (getVocalDetailSettings (controls), expected);
    }
}

// The enable flag sits in bit 63, above the settings, and decoding must not let it disturb them.
// The version is read before the second publish, so the check counts a single call.
TEST (VocalControlEdits, theVoiceNoiseWordCarriesItsEnableBitAndBumpsTheVersionOnce)
{
    VocalControls c;
    const auto version = c.published.version.load();
    const VoiceNoiseSettings s { 5, 120, 300, 30 };
    c.published.publishVoiceNoise (s, true);
    const auto word = c.published.words[PublishedVoiceFx::voiceNoisePosition].load();
    EXPECT_EQ (word >> 63, 1u);
    EXPECT_EQ (decodeVoiceNoiseWord (word), s);
    EXPECT_EQ (c.published.version.load(), version + 1);
    c.published.publishVoiceNoise (s, false);
    // Publishing the same settings as disabled may change nothing but the enable bit.
    EXPECT_EQ (c.published.words[PublishedVoiceFx::voiceNoisePosition].load(), word & ~(std::uint64_t { 1 } << 63));
}

// Two threads edit different fields of the settings word while a third edits the detail word. An
// edit that stored a stale copy of the word could undo another thread's last write, and the final
// values would then be wrong.
TEST (VocalControlEdits, concurrentWritersOfDifferentFieldsLoseNothing)
{
    VocalControls c;
    c.setReverbSendsLinked (false);
    constexpr int rounds = 20000;
    std::thread a ([&]
                   {
                       for (int i = 0; i < rounds; ++i)
                           c.setToneLevel ((double)(i % 101));
                   });
    std::thread b ([&]
                   {
                       for (int i = 0; i < rounds; ++i)
                           c.setHeadphoneReverbLevel (i % 101);
                   });
    std::thread d ([&]
                   {
                       // Cycles through fields 1 to 4, the four tone bands, so 3 dB ends up as 6
                       // half decibels in each of them.
                       for (int i = 0; i < rounds; ++i)
                           c.setDetailSetting (1 + i % 4, 3.0);
                   });
    a.join();
    b.join();
    d.join();
    const auto s = settingsOf (c);
    // The last round writes 19999 % 101 = 1 to both fields. The joins above make those writes
    // visible to this thread.
    EXPECT_EQ (s.tone, (rounds - 1) % 101);
    EXPECT_EQ (s.reverbSendB, (rounds - 1) % 101);
    EXPECT_EQ (getVocalDetailSettings (c).toneBandHalfDb, (std::array<int, 4> { 6, 6, 6, 6 }));
}
} // namespace
