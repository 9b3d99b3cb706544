#pragma once

#include "dsp/PublishedVoiceFx.h"
#include "dsp/VocalSettings.h"

#include <atomic>
#include <cstdint>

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

    /** The tone knob shows as overridden: custom EQ, Voice Color or studio tone on, or
        the saved band gains apply. [any thread] */
    bool isToneOverridden() const noexcept;

    /** Custom or studio compressor on, or a compression or de-ess override set. [any thread] */
    bool isCompressionOverridden() const noexcept;

    /** False only while the controls are exactly the chosen built-in preset's. [any thread] */
    bool isEditedFromPreset() const noexcept;

    /** Publishes an enabled record, derived from the simple controls, for each of the six
        custom effects that is off; false when all six were already on. [message thread] */
    bool deriveDisabledCustomFx() noexcept;
};

/** Stores a host's words re-encoded, so a stored word is always canonical. [message thread] */
void storeHostDetailsWord (VocalControls&, std::uint64_t word) noexcept;
void storeHostSettingsWord (VocalControls&, std::uint64_t word) noexcept;

/** The decoded simple words, one acquire load each. [any thread] */
VocalSettings readHostSettingsWord (const VocalControls&) noexcept;
VocalDetailSettings getVocalDetailSettings (const VocalControls&) noexcept;
} // namespace rvl
