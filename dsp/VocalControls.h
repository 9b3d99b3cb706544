#pragma once

#include "dsp/PublishedVoiceFx.h"
#include "dsp/VocalSettings.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace rvl
{
/** The lock-free control block of the built-in voice chain: the two simple words and the
    published voice-effect words, all atomic 64-bit words.

    Written on the message thread (or on a scratch block); the audio thread loads each
    word once per block and never waits. Every store re-encodes, so readers only ever see
    canonical simple words. The simple words tolerate concurrent writers because each
    read-modify-write is a compare-exchange loop; `published` assumes one writer. */
struct VocalControls
{
    // Knob numbers of `storeVocalSettingsKnob` and `setSimpleKnob`.
    static constexpr int toneKnob = 0;
    static constexpr int compressionKnob = 1;
    static constexpr int reverbSendAKnob = 2;
    static constexpr int echoLevelKnob = 3;
    static constexpr int reverbSendBKnob = 4;

    std::atomic<std::uint64_t> vocalDetailSettings { defaultVocalDetailSettingsWord };
    PublishedVoiceFx published;
    std::atomic<std::uint64_t> vocalSettings { defaultVocalSettingsWord };

    /** Default detail word, default voice-effect block (version 1), preset "Normal". */
    VocalControls() noexcept = default;

    VocalControls (const VocalControls&) = delete;
    VocalControls& operator= (const VocalControls&) = delete;

    /** Every detailed effect back to its default, the detail word reset, then the
        preset's simple controls. [message thread] */
    void applyBuiltInVoicePreset (int index) noexcept;

    void resetVocalDetailSettings() noexcept;

    /** Edits one knob (value clamped to 0..100), switching the effects and the knob's
        stages on; returns the word it replaced. [message thread] */
    std::uint64_t storeVocalSettingsKnob (int knob, int value) noexcept;

    /** Clears the given override bits; returns the word it replaced. [message thread] */
    std::uint64_t clearDetailOverrides (int bits) noexcept;

    /** The panels' knob handler: returns the knob's detailed effects to simple mode and
        stores the knob. A non-finite value changes nothing. [message thread] */
    void setSimpleKnob (int knob, double value) noexcept;

    /** Decode, edit, encode and compare-exchange the vocalSettings word until no other
        writer got in between; returns the word replaced. Allocation-free. [message thread] */
    template <typename Edit>
    std::uint64_t editVocalSettings (Edit&& edit) noexcept
    {
        auto expected = vocalSettings.load (std::memory_order_acquire);
        for (;;)
        {
            auto s = decodeVocalSettings (expected);
            edit (s);
            if (vocalSettings.compare_exchange_weak (expected, encodeVocalSettings (s)))
                return expected;
        }
    }

    // Edits of the simple words (VocalControlEdits.cpp). Each is one compare-exchange loop
    // that writes every field back canonical and returns the word it replaced; a real
    // argument that is NaN or infinite changes nothing. [message thread]

    /** Stage 0..6 on or off; switching one on also switches the effects on. */
    std::uint64_t setStageEnabled (int stage, bool on) noexcept;
    /** The stage bit alone; `effectsOn` is left as it is. */
    std::uint64_t setStageMaskBit (int bit, bool on) noexcept;
    /** Low 32 bits select stage bits, the high 32 bits give their values. */
    std::uint64_t setStageMask (std::uint64_t request) noexcept;
    /** The whole stage mask becomes mask (low 7 bits) and the effects are switched on. */
    std::uint64_t replaceStageMask (int mask) noexcept;
    std::uint64_t setEffectsOn (bool on) noexcept;
    std::uint64_t setToneLevel (double value) noexcept;
    /** While the sends are linked the headphone level follows. */
    std::uint64_t setStreamReverbLevel (int value) noexcept;
    /** Also unlinks the sends. */
    std::uint64_t setHeadphoneReverbLevel (int value) noexcept;
    /** Linking copies the Stream level to the headphones. */
    std::uint64_t setReverbSendsLinked (bool on) noexcept;
    /** 0 the Stream send, else the headphone send with the link kept; ties round to even. */
    std::uint64_t setReverbSendLevel (int which, double value) noexcept;
    std::uint64_t setEchoLevel (int value) noexcept;
    std::uint64_t setEchoLevel (double value) noexcept;
    std::uint64_t setEchoTime (double milliseconds) noexcept;
    /** Step = value x 0.125, truncated, 0..7. */
    std::uint64_t setEchoFeedback (double value) noexcept;
    /** Stores the even dB value at or below the value, -80..-18. */
    std::uint64_t setNoiseFloor (double decibels) noexcept;
    /** -62 dB for 3, else -46 dB. */
    std::uint64_t applyNoiseFloorPreset (int preset) noexcept;
    std::uint64_t copyToneFrom (const VocalSettings&) noexcept;
    std::uint64_t copyNoiseFloorFrom (const VocalSettings&) noexcept;
    std::uint64_t copyReverbSendsFrom (const VocalSettings&) noexcept;
    std::uint64_t copyEchoFrom (const VocalSettings&) noexcept;
    /** The Reverb page's third word: byte 0 Stream, byte 1 headphones, bit 16 linked. */
    std::uint64_t applyReverbSendWord (std::span<const std::uint64_t> words) noexcept;
    /** The Delay page's third word: byte 0 the echo level. */
    std::uint64_t applyEchoLevelWord (std::span<const std::uint64_t> words) noexcept;

    /** Field 0 low cut Hz, 1..4 tone band dB, 5..7 compression, de-ess and echo-mix
        overrides, any other the echo switch; sets the field's override bit. A value that is
        not finite counts as 0. Returns the detail word replaced. [message thread] */
    std::uint64_t setDetailSetting (int field, double value) noexcept;

    /** The tone knob shows as overridden: custom EQ, Voice Color or studio tone on, or
        the saved band gains apply. [any thread] */
    bool isToneOverridden() const noexcept;

    /** Custom or studio compressor on, or a compression or de-ess override set. [any thread] */
    bool isCompressionOverridden() const noexcept;

    /** False only while the controls are exactly the chosen built-in preset's. [any thread] */
    bool isEditedFromPreset() const noexcept;

    // The eight simple amount knobs (VocalSimpleAmounts.cpp): 0 tone, 1 noise control,
    // 2 compression, 3 de-esser, 4 reverb, 5 delay, 6 warmth, 7 air.
    static constexpr int numSimpleKnobs = 8;

    /** The knob's amount 0..100; 0 for an unknown knob. [any thread] */
    double getSimpleAmount (int knob) const noexcept;
    /** Writes the amount; false, with nothing changed, outside Built-in processing
        (requestedMode 1), for a non-finite value or while the knob is overridden. [message thread] */
    bool setSimpleAmount (int requestedMode, int knob, double value) noexcept;
    /** A custom effect (or, for reverb, separate returns) decides instead of the knob. [any thread] */
    bool isSimpleKnobOverridden (int knob) const noexcept;
    bool isSimpleKnobStageOn (int knob) const noexcept;
    /** 1 Simple Tone, 2 Voice Color, 3 Custom EQ, 4 Saved Band Gains. [any thread] */
    int getToneMode() const noexcept;
    std::uint64_t enableStage (int stage, bool on) noexcept { return setStageEnabled (stage, on); }

    /** Publishes an enabled record, derived from the simple controls, for each of the six
        custom effects that is off; false when all six were already on. [message thread] */
    bool deriveDisabledCustomFx() noexcept;
};

/** setDetailSetting for a finite value; NaN and infinities change nothing. [message thread] */
void storeDetailSetting (VocalControls&, int field, double value) noexcept;

/** Stores a host's words re-encoded, so a stored word is always canonical. [message thread] */
void storeHostDetailsWord (VocalControls&, std::uint64_t word) noexcept;
void storeHostSettingsWord (VocalControls&, std::uint64_t word) noexcept;

/** The decoded simple words, one acquire load each. [any thread] */
VocalSettings readHostSettingsWord (const VocalControls&) noexcept;
VocalDetailSettings getVocalDetailSettings (const VocalControls&) noexcept;
} // namespace rvl
