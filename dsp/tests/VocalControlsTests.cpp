/*
 * Checks how VocalControls keeps its settings word, detail word and published effects block
 * consistent with each other. Knob edits change the settings word and switch on the stages they
 * belong to. The simple tone and compression knobs also turn off the published effects and
 * override bits that would otherwise replace them. Other tests cover applying a preset, detecting
 * edits against it, cleaning words that come from the host, two threads writing at once, and
 * running without memory allocation.
 */
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
using namespace rvl;
using PF = PublishedVoiceFx;
using VC = VocalControls;

// The constant is widened to 64 bits before the shift. An int shifted by 63 would be undefined.
constexpr std::uint64_t bit (int i) { return std::uint64_t { 1 } << i; }

// Collects the published block into a plain struct, so tests can compare all of it with one
// equality check.
VoiceFxParameters read (const VocalControls& c)
{
    VoiceFxParameters out;
    readPublishedVoiceFx (c.published, out);
    return out;
}

// Changes the override bits and keeps the detail values. The load and the store are separate
// steps, so call it only while no other thread edits the detail word.
void setOverrides (VocalControls& c, int bits)
{
    auto d = getVocalDetailSettings (c);
    d.overrides = bits;
    c.vocalDetailSettings.store (encodeVocalDetailSettings (d));
}

// A new block must already equal preset 1 in every part, or isEditedFromPreset would report an
// edit before the user made one.
TEST (VocalControls, defaultBlockIsTheNormalPresetUnedited)
{
    VocalControls c;
    EXPECT_EQ (c.vocalDetailSettings.load(), defaultVocalDetailSettingsWord);
    EXPECT_EQ (c.vocalSettings.load(), encodeVocalSettings (getBuiltInVoicePreset (1)));
    EXPECT_EQ (c.published.version.load(), 1u);
    EXPECT_EQ (read (c), makeDefaultVoiceFx());
    EXPECT_FALSE (c.isEditedFromPreset());
    EXPECT_FALSE (c.isToneOverridden());
    EXPECT_FALSE (c.isCompressionOverridden());
}

// Each row starts from zeroed levels with all stages and effects off, so a field or stage the knob
// should not touch shows up as soon as it changes. A level held at 0, as for -7, still switches
// its stage on.
TEST (VocalControls, knobEditsSwitchTheirStagesAndTheEffectsOn)
{
    struct Case
    {
        // The columns after knob and value are the complete expected state, not only the field
        // being edited.
        const char* name;
        int knob, value;
        int tone, compression, sendA, echo, sendB;
        int stageMask;
        bool linked;
    };
    const Case cases[] = {
        { "tone clamps to 100", 0, 150, 100, 0, 0, 0, 0, StageEq, true },
        { "compression", 1, 40, 0, 40, 0, 0, 0, StageCompressor | StageDeEsser, true },
        { "linked Stream send sets both", 2, 40, 0, 0, 40, 0, 40, StageReverb, true },
        { "echo", 3, 20, 0, 0, 0, 20, 0, StageEcho, true },
        { "headphone send unlinks", 4, 12, 0, 0, 0, 0, 12, StageReverb, false },
        { "negative clamps to 0", 3, -7, 0, 0, 0, 0, 0, StageEcho, true },
        { "unknown knob only turns effects on", 7, 50, 0, 0, 0, 0, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        VocalControls controls;
        VocalSettings start {};
        // The link flag is not cleared and keeps its initial value, true. The linked and the
        // unlinking rows depend on that.
        start.tone = start.compression = start.reverbSendA = start.echoLevel = start.reverbSendB = 0;
        start.effectsOn = false;
        start.stageMask = 0;
        controls.vocalSettings.store (encodeVocalSettings (start));

        const auto replaced = controls.storeVocalSettingsKnob (c.knob, c.value);
        EXPECT_EQ (replaced, encodeVocalSettings (start)) << c.name;
        const auto s = readHostSettingsWord (controls);
        EXPECT_TRUE (s.effectsOn) << c.name;
        EXPECT_EQ (s.tone, c.tone) << c.name;
        EXPECT_EQ (s.compression, c.compression) << c.name;
        EXPECT_EQ (s.reverbSendA, c.sendA) << c.name;
        EXPECT_EQ (s.echoLevel, c.echo) << c.name;
        EXPECT_EQ (s.reverbSendB, c.sendB) << c.name;
        EXPECT_EQ (s.stageMask, c.stageMask) << c.name;
        EXPECT_EQ (s.reverbSendsLinked, c.linked) << c.name;
    }
}

// The first edit moves both sends to 40 while they are linked. Setting the headphone send to 12
// breaks the link, so the later 70 reaches the Stream send alone.
TEST (VocalControls, unlinkedHeadphoneSendSurvivesLaterStreamEdits)
{
    VocalControls c;
    c.storeVocalSettingsKnob (VC::reverbSendAKnob, 40);
    c.storeVocalSettingsKnob (VC::reverbSendBKnob, 12);
    c.storeVocalSettingsKnob (VC::reverbSendAKnob, 70);
    const auto s = readHostSettingsWord (c);
    EXPECT_EQ (s.reverbSendA, 70);
    EXPECT_EQ (s.reverbSendB, 12);
    EXPECT_FALSE (s.reverbSendsLinked);
    EXPECT_TRUE (c.isEditedFromPreset());
}

// Turning the simple tone knob has to make it audible again, so the sources that take over from it
// are switched off. Low cut and compression overrides are not tone sources and must survive.
TEST (VocalControls, simpleToneKnobReturnsToneSourcesToSimpleMode)
{
    VocalControls c;
    setOverrides (c, OverrideToneBands | OverrideLowCut | OverrideCompression);
    c.published.setVoiceColorEnabled (true);
    c.published.setCustomEqEnabled (true);
    EXPECT_TRUE (c.isToneOverridden());
    const auto before = c.published.version.load();

    c.setSimpleKnob (VC::toneKnob, 49.5);
    EXPECT_EQ (readHostSettingsWord (c).tone, 50) << "halves round away from zero";
    EXPECT_FALSE (c.published.isVoiceColorEnabled());
    EXPECT_FALSE (c.published.isEqEnabled());
    EXPECT_FALSE (c.published.isStudioToneEnabled());
    // The count matches the three sources checked above. Studio tone was not on beforehand, so the
    // version moves for it even without a change.
    EXPECT_EQ (c.published.version.load(), before + 3);
    EXPECT_EQ (getVocalDetailSettings (c).overrides, OverrideLowCut | OverrideCompression);
    EXPECT_FALSE (c.isToneOverridden());
    EXPECT_TRUE (c.isCompressionOverridden());
    EXPECT_TRUE (read (c).isValid());
}

TEST (VocalControls, simpleCompressionKnobReturnsDynamicsToSimpleMode)
{
    VocalControls c;
    setOverrides (c, OverrideCompression | OverrideDeEss | OverrideEchoOn);
    // Sets the studio compressor's enable bit directly in its word, which is why the version is
    // read only after this setup.
    c.published.words[PF::studioCompressorPosition].fetch_or (bit (63));
    fx2::CompState comp;
    comp.enabled = true;
    c.published.publishComp (comp);
    fx2::DeEssState deEss;
    deEss.enabled = true;
    c.published.publishDeEss (deEss);
    EXPECT_TRUE (c.isCompressionOverridden());
    const auto before = c.published.version.load();

    // 62.4 rounds to 62. The compression and de-ess overrides go together, because this one knob
    // drives both stages.
    c.setSimpleKnob (VC::compressionKnob, 62.4);
    EXPECT_EQ (readHostSettingsWord (c).compression, 62);
    EXPECT_FALSE (c.published.isStudioCompressorEnabled());
    EXPECT_FALSE (c.published.isCompEnabled());
    EXPECT_FALSE (c.published.isDeEssEnabled());
    EXPECT_EQ (c.published.version.load(), before + 3);
    EXPECT_EQ (getVocalDetailSettings (c).overrides, OverrideEchoOn);
    EXPECT_FALSE (c.isCompressionOverridden());
}

// A refused value must stop the edit before its first step. If only the knob store were skipped,
// the overrides and the enabled compressor would still be lost, so all the parts are compared.
TEST (VocalControls, nonFiniteKnobValuesChangeNothing)
{
    for (const double v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
    {
        VocalControls c;
        setOverrides (c, OverrideCompression | OverrideDeEss);
        fx2::CompState comp;
        comp.enabled = true;
        c.published.publishComp (comp);
        const auto settings = c.vocalSettings.load();
        const auto details = c.vocalDetailSettings.load();
        const auto version = c.published.version.load();

        c.setSimpleKnob (VC::compressionKnob, v);
        EXPECT_EQ (c.vocalSettings.load(), settings);
        EXPECT_EQ (c.vocalDetailSettings.load(), details);
        EXPECT_EQ (c.published.version.load(), version);
        EXPECT_TRUE (c.published.isCompEnabled());
    }
}

// The echo knob changes only the settings word. All six override bits and a custom EQ are set
// first, so clearing one by mistake would be noticed.
TEST (VocalControls, echoKnobTouchesNoEffectOrOverride)
{
    VocalControls c;
    setOverrides (c, 0x3f);
    c.published.setCustomEqEnabled (true);
    auto s = readHostSettingsWord (c);
    // Stage mask and effects are switched off so that the edit has to turn both on.
    s.stageMask = 0;
    s.effectsOn = false;
    c.vocalSettings.store (encodeVocalSettings (s));
    const auto version = c.published.version.load();
    const auto block = read (c);

    c.setSimpleKnob (VC::echoLevelKnob, 20.0);
    s = readHostSettingsWord (c);
    EXPECT_EQ (s.echoLevel, 20);
    EXPECT_EQ (s.stageMask, StageEcho);
    EXPECT_TRUE (s.effectsOn);
    EXPECT_EQ (c.published.version.load(), version);
    EXPECT_EQ (read (c), block);
    EXPECT_EQ (getVocalDetailSettings (c).overrides, 0x3f);
}

// Every kind of source is altered first, so a part that the preset fails to reset stays visible in
// the comparisons.
TEST (VocalControls, presetApplicationResetsEverythingElse)
{
    VocalControls c;
    c.published.setCustomEqEnabled (true);
    c.published.setStudioToneEnabled (true);
    c.published.words[PF::studioCompressorPosition].fetch_or (bit (63));
    c.published.publishDelay ({});
    setOverrides (c, OverrideLowCut);
    c.storeVocalSettingsKnob (VC::toneKnob, 90);
    EXPECT_TRUE (c.isEditedFromPreset());

    c.applyBuiltInVoicePreset (2);
    EXPECT_EQ (read (c), makeDefaultVoiceFx());
    EXPECT_FALSE (c.published.isStudioToneEnabled());
    EXPECT_FALSE (c.published.isStudioCompressorEnabled());
    EXPECT_EQ (c.vocalDetailSettings.load(), defaultVocalDetailSettingsWord);
    // Pins the packed word of preset 2 bit for bit, so a change to the preset's values or to the
    // layout fails here.
    EXPECT_EQ (c.vocalSettings.load(), 0xb8c37fd181c611b7ull);
    EXPECT_FALSE (c.isEditedFromPreset());

    // A number past the last preset is stored as 4, the same limit that a host word with preset
    // code 7 meets.
    c.applyBuiltInVoicePreset (9);
    EXPECT_EQ (readHostSettingsWord (c).voicePreset, 4);
    EXPECT_TRUE (c.isEditedFromPreset()) << "Normal values stored under preset 4";
}

// Each block builds new controls and alters a single part, so one difference alone has to be
// enough for the result.
TEST (VocalControls, editedFromPresetNoticesEachPart)
{
    {
        VocalControls c;
        auto s = readHostSettingsWord (c);
        s.effectsOn = false;
        c.vocalSettings.store (encodeVocalSettings (s));
        EXPECT_TRUE (c.isEditedFromPreset()) << "effects switched off";
    }
    {
        VocalControls c;
        c.resetVocalDetailSettings();
        // Writing the default detail word again is not an edit: the comparison is by value, not by
        // whether something was written.
        EXPECT_FALSE (c.isEditedFromPreset());
        setOverrides (c, OverrideEchoMix);
        EXPECT_TRUE (c.isEditedFromPreset()) << "detail word";
    }
    {
        VocalControls c;
        c.published.setVoiceColorPoint (1, 0);
        EXPECT_TRUE (c.isEditedFromPreset()) << "one published bit";
    }
    {
        VocalControls c;
        c.applyBuiltInVoicePreset (0);
        // The comparison is with the preset that was chosen, not with the one a new block starts
        // from.
        EXPECT_FALSE (c.isEditedFromPreset()) << "Dry Voice as chosen";
    }
}

// Words from the host may hold any bits. They must be brought into range on the way in, so that
// encoding what was decoded gives the same word again.
TEST (VocalControls, hostWordsAreStoredCanonical)
{
    VocalControls c;
    storeHostSettingsWord (c, 7ull << 35 | 127ull);
    EXPECT_EQ (readHostSettingsWord (c).voicePreset, 4);
    EXPECT_EQ (readHostSettingsWord (c).tone, 100);
    const auto settings = c.vocalSettings.load();
    EXPECT_EQ (encodeVocalSettings (decodeVocalSettings (settings)), settings);

    // With every bit set, the four unused top bits must be cleared and the low cut held at its
    // maximum of 240 Hz.
    storeHostDetailsWord (c, ~0ull);
    const auto details = c.vocalDetailSettings.load();
    EXPECT_EQ (details >> 60, 0u);
    EXPECT_EQ (encodeVocalDetailSettings (decodeVocalDetailSettings (details)), details);
    EXPECT_EQ (getVocalDetailSettings (c).lowCutHz, 240);

    const auto replaced = c.clearDetailOverrides (OverrideLowCut | OverrideDeEss);
    EXPECT_EQ (replaced, details);
    // Starting from all six override bits, only the two named ones go. The return value is the
    // word before the change.
    EXPECT_EQ (getVocalDetailSettings (c).overrides, 0x3f & ~(OverrideLowCut | OverrideDeEss));
}

TEST (VocalControls, concurrentKnobWritersLoseNoEdit)
{
    // Two writers edit different knobs of the same word; the compare-exchange loop must
    // keep both sets of edits.
    VocalControls c;
    constexpr int rounds = 20000;
    std::thread tone ([&]
                      {
                          for (int i = 0; i <= rounds; ++i)
                              c.storeVocalSettingsKnob (VC::toneKnob, i % 101);
                      });
    for (int i = 0; i <= rounds; ++i)
        c.storeVocalSettingsKnob (VC::echoLevelKnob, (i * 7) % 101);
    tone.join();

    const auto s = readHostSettingsWord (c);
    EXPECT_EQ (s.tone, rounds % 101);
    EXPECT_EQ (s.echoLevel, (rounds * 7) % 101);
    // Each writer also sets its own stage bit in the shared word, so both bits must be there at
    // the end.
    EXPECT_EQ (s.stageMask & (StageEq | StageEcho), StageEq | StageEcho);
}

TEST (VocalControls, knobHandlersAllocateNothing)
{
    VocalControls c;
    // Declared after the controls, so building them lies outside the scope. The preset comparison
    // below is still inside it and has to do without allocation too.
    test::AllocationScope scope;
    c.setSimpleKnob (VC::toneKnob, 30.0);
    c.setSimpleKnob (VC::compressionKnob, 80.0);
    c.storeVocalSettingsKnob (VC::reverbSendBKnob, 3);
    c.applyBuiltInVoicePreset (3);
    EXPECT_FALSE (c.isEditedFromPreset());
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}
} // namespace
