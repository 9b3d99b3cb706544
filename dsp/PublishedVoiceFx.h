#pragma once

#include "dsp/VoiceFxParameters.h"
#include "dsp/VoiceFxRecords.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace rvl
{
static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread must never take a lock to read a word");

/** The 27 voice-effect words in engine order plus a version counter, published from the
    message thread to the audio thread without locks.

    One writer at a time (the message thread); any number of readers. Readers load words
    with acquire loads and never wait; a snapshot taken during a publication may mix old
    and new words, which the next block's snapshot corrects. Writers store a group's
    other words before its first word (which carries present and enable), and every
    completed write ends with one `version` increment for message-thread observers. */
struct PublishedVoiceFx
{
    // Engine positions of each group's first word.
    static constexpr std::size_t studioEqPosition = 0;
    static constexpr std::size_t studioCompressorPosition = 4;
    static constexpr std::size_t voiceColorPosition = 5;
    static constexpr std::size_t voiceNoisePosition = 6;
    static constexpr std::size_t eqPosition = 7;
    static constexpr std::size_t compPosition = 14;
    static constexpr std::size_t reverbPosition = 16;
    static constexpr std::size_t delayPosition = 18;
    static constexpr std::size_t deEssPosition = 20;
    static constexpr std::size_t warmthPosition = 21;
    static constexpr std::size_t airPosition = 22;
    static constexpr std::size_t denoisePosition = 23;

    std::atomic<std::uint64_t> version { 0 };
    std::array<std::atomic<std::uint64_t>, VoiceFxParameters::numWords> words {};

    /** The default block with `version` 1. [message thread] */
    PublishedVoiceFx() noexcept;

    PublishedVoiceFx (const PublishedVoiceFx&) = delete;
    PublishedVoiceFx& operator= (const PublishedVoiceFx&) = delete;

    /** Encode one effect and store its words, first word last, then bump `version`. [message thread] */
    void publishEq (const fx2::EqState&) noexcept;
    void publishComp (const fx2::CompState&) noexcept;
    void publishDeEss (const fx2::DeEssState&) noexcept;
    void publishDenoise (const fx2::DenoiseState&) noexcept;
    void publishReverb (const fx2::ReverbState&) noexcept;
    void publishDelay (const fx2::DelayState&) noexcept;

    /** The voice noise word with bit 63 = enabled, stored in one exchange, then `version`
        bumped (VocalControlEdits.cpp). [message thread] */
    void publishVoiceNoise (const VoiceNoiseSettings& settings, bool enabled) noexcept;

    /** On also leaves point A in charge (clears `usePointB`). [message thread] */
    void setVoiceColorEnabled (bool on) noexcept;

    /** On switches Voice Color off: the two tone sources exclude each other. [message thread] */
    void setStudioToneEnabled (bool on) noexcept;

    /** On publishes the six default bands when the EQ was never configured, else only
        sets the enable bit so that earlier band edits survive. [message thread] */
    void setCustomEqEnabled (bool on) noexcept;

    /** Store a Voice Color pad point (thousandths, clamped to -1000..1000) as point A or
        point B, keeping every other bit of the word. [message thread] */
    void setVoiceColorPoint (int x, int y) noexcept;
    void setVoiceColorPointB (int x, int y) noexcept;

    /** Studio EQ band 0..3 re-encoded; band 0 keeps its enable bit, the others store it
        clear. A higher band or a non-finite value changes nothing. [message thread] */
    void setStudioEqBand (int band, double frequencyHz, double q, double gainDb) noexcept;

    /** The active pad point becomes point A under the updated mapping, Voice Color on. [message thread] */
    void useUpdatedVoiceColor() noexcept;

    /** Back to the original pad mapping: both later curve flags cleared, the point and
        every other bit kept. [message thread] */
    void restoreLegacyVoiceColor() noexcept;

    /** The pad's strength 0..2 (clamped), kept beside the points. [message thread] */
    void setVoiceColorStrength (int strength) noexcept;

    /** Point B (the Space XY) takes charge; the later curve flags, which only apply to
        point A, are cleared so the word stays valid. [message thread] */
    void selectSpaceMode() noexcept;

    /** Group words in group order, one acquire load each. [any thread] */
    std::array<std::uint64_t, 7> getEqWords() const noexcept;
    std::array<std::uint64_t, 2> getReverbWords() const noexcept;
    std::array<std::uint64_t, 2> getDelayWords() const noexcept;
    std::array<std::uint64_t, 4> getDenoiseWords() const noexcept;

    /** Bit 63 of a group's first word. [any thread] */
    bool isStudioToneEnabled() const noexcept { return enableBitAt (studioEqPosition); }
    bool isStudioCompressorEnabled() const noexcept { return enableBitAt (studioCompressorPosition); }
    bool isVoiceColorEnabled() const noexcept { return enableBitAt (voiceColorPosition); }
    bool isEqEnabled() const noexcept { return enableBitAt (eqPosition); }
    bool isCompEnabled() const noexcept { return enableBitAt (compPosition); }
    bool isReverbEnabled() const noexcept { return enableBitAt (reverbPosition); }
    bool isDelayEnabled() const noexcept { return enableBitAt (delayPosition); }
    bool isDeEssEnabled() const noexcept { return enableBitAt (deEssPosition); }
    bool isDenoiseEnabled() const noexcept { return enableBitAt (denoisePosition); }

    /** Bit 2 of the EQ header (a bit of the stored output level). [any thread] */
    bool getEqHeaderFlag() const noexcept;

    /** Atomically clears bit 63 of one position and bumps `version`. [message thread] */
    void clearEnableBit (std::size_t position) noexcept;

private:
    bool enableBitAt (std::size_t position) const noexcept;
    void setVoiceColorField (std::uint64_t fieldMask, std::uint64_t fieldBits) noexcept;
};

/** Stores the whole block when it is valid and returns true; an invalid block stores
    nothing and leaves `version` unchanged. [message thread] */
bool publishVoiceFx (PublishedVoiceFx& target, const VoiceFxParameters& block) noexcept;

/** Zeroes the block with plain stores, then publishes the default block (version 1).
    Only for blocks no audio thread is reading. [message thread] */
void resetPublishedVoiceFx (PublishedVoiceFx& target) noexcept;

/** Copies the 27 words into `out` in document order, one acquire load each; does not
    read `version`. [any thread] */
void readPublishedVoiceFx (const PublishedVoiceFx& source, VoiceFxParameters& out) noexcept;
} // namespace rvl
