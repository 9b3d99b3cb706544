#pragma once

#include "dsp/MixLevelControl.h"
#include "dsp/PeakMeter.h"
#include "media/MusicFrameRing.h"
#include "media/PreparedMediaLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace rvl
{
/** The token of one pad rename: the slot as the rename dialog saw it. */
struct PadRenameInfo
{
    int index = -1;
    juce::String id, name, path;
    std::uint64_t commitRevision = 0;
};

/** The player of the music playlist and the three sound pads. A decode thread turns the
    current track into device-rate frames; renderBlock mixes them and the pads into the
    headphone and Stream buses from the audio callback. Library changes are loaded, then
    committed while the audio thread is outside renderBlock.

    Transport: 0 stopped, 1 playing, 2 paused, 3 stopping. Play, pause and stop fade over
    10 ms, or 500 ms with the library's fade option; levels glide over 10 ms; a pad fades
    in, or crossfades from its old playback on a retrigger, over 5 ms.

    Everything but renderBlock runs on the message thread, except prepareToPlay and
    haltTransport, which the thread that starts and stops the device also calls. */
class MediaEngine
{
public:
    static constexpr int maxBlockFrames = 256;
    static constexpr std::int64_t maxMusicFileBytes = 8589934592; // 8 GiB

    enum Level
    {
        musicToPhones = 0,
        musicToStream = 1,
        padsToPhones = 2,
        padsToStream = 3
    };

    /** Starts the decode thread. */
    MediaEngine();
    /** Stops and joins the decode thread. */
    ~MediaEngine();

    /** Validates a library and decodes its pads for the current device rate; out is
        touched only on success. Takes none of the engine's locks. [message thread] */
    juce::Result loadLibrary (const MediaLibrary& library, PreparedMediaLibrary& out);

    /** Takes a loaded library over; fails with "Media callback is busy; change cancelled"
        when the audio thread stays inside renderBlock for 100 ms. [message thread] */
    juce::Result commitLibrary (PreparedMediaLibrary& prepared);

    /** loadLibrary then commitLibrary; the first failure. [message thread] */
    juce::Result applyLibrary (const MediaLibrary& library);

    /** The committed library, with the track that plays now as `selected`. */
    MediaLibrary getLibrary() const;

    /** False for a rate that is not finite or lies outside 8000..192000 Hz, when the audio
        thread stays inside renderBlock for 100 ms, or when the pads cannot be prepared;
        true marks the engine running. */
    bool prepareToPlay (double rate);

    /** Not running, transport stopped, position 0, music, track and pad generations +1;
        returns the previous transport. [any thread] */
    int haltTransport() noexcept;

    /** False while not running. From stopped the current track starts from its start;
        from paused or stopping the music fades back in where it is. */
    bool playMusic();
    void pauseMusic() noexcept;
    void stopMusic() noexcept;
    void selectTrack (int index);
    void skipTrack (int step);
    void setLoopAndFade (int loop, bool fade);

    /** False while not running or when no slot with the id has a sample. */
    bool triggerPad (const juce::String& id);
    void stopPad (const juce::String& id);
    void stopAllSounds() noexcept;
    bool isPadPlaying (int index) const noexcept;
    bool padHasSampleAt (int index) const noexcept;

    std::optional<PadRenameInfo> getPadRenameInfo (int index);
    /** Fails with "Sound assignment changed. Open Rename again." when the slot changed since
        the token was taken. */
    juce::Result renamePad (const PadRenameInfo& info, const juce::String& newName);

    juce::String getStatusText() const;
    juce::String getMusicStatus() const;
    juce::String getSoundStatus() const;
    juce::String getPadStatus (int index) const;

    /** "WAV file, AIFF file, ..." and "*.wav;*.aiff;..." of the registered formats. */
    juce::String getSupportedFormatNames() const;
    juce::String getSupportedWildcard() const;

    /** Interleaved stereo outputs of 1..256 frames, cleared and then filled; the taps (the
        music-only and pads-only signal for the Shared FX Return sends) may be null.
        Another frame count writes nothing. No lock, no allocation, no file. [audio thread] */
    void renderBlock (float* phones, float* stream, int frames, float* musicTap, float* padsTap) noexcept;

    MixLevelControl& getLevel (int index) noexcept { return levels[(size_t)index]; }
    PeakMeter& getMeter (int index) noexcept { return meters[(size_t)index]; }

    bool isRunning() const noexcept { return running.load(); }
    int getTransport() const noexcept { return transport.load(); }
    int getCurrentTrack() const noexcept { return currentTrack.load(); }
    double getMusicPosition() const noexcept { return musicPosition.load(); }
    double getMusicDuration() const noexcept { return musicDuration.load(); }
    double getDeviceRate() const noexcept { return deviceRate.load(); }
    std::uint64_t getLibraryRevision() const noexcept { return libraryRevision.load(); }
    std::uint64_t getCommitRevision() const noexcept { return commitRevision.load(); }
    std::uint64_t getMusicGeneration() const noexcept { return musicGeneration.load(); }
    std::uint64_t getTrackGeneration() const noexcept { return trackGeneration.load(); }
    std::uint64_t getPadGeneration() const noexcept { return padGeneration.load(); }
    /** The music generation whose ring flush renderBlock has done. */
    std::uint64_t getAcknowledgedGeneration() const noexcept { return acknowledgedGeneration.load(); }

    // Figures for the performance report. [any thread]
    std::uint64_t getMusicUnderrunFrames() const noexcept { return musicUnderrunFrames.load(); }
    int getMusicFilterTaps() const noexcept { return musicFilterTaps.load(); }
    int getMusicCoefficientBytes() const noexcept { return musicCoefficientBytes.load(); }
    int getMusicKernelReservedBytes() const noexcept { return musicKernelReservedBytes.load(); }
    /** The rate pair the music resampler was last prepared for; 0 before any. */
    double getMusicSourceRate() const noexcept { return musicSourceRate.load(); }
    double getMusicOutputRate() const noexcept { return musicOutputRate.load(); }
    /** Frames queued for renderBlock. */
    int getBufferedMusicFrames() const noexcept { return (int)ring->queued(); }
    int getCachedPads() const noexcept { return cachedPads.load(); }
    int getFallbackPads() const noexcept { return fallbackPads.load(); }
    /** Memory of the committed pad samples. */
    std::uint64_t getSampleBytes() const noexcept { return sampleBytes.load(); }

    /** Counts the pads played from a prepared buffer and those played by linear
        interpolation from their source. [message thread, under the change locks] */
    void updatePadReadiness (double rate);

    MediaEngine (const MediaEngine&) = delete;
    friend struct MediaEngineTestAccess;
    MediaEngine& operator= (const MediaEngine&) = delete;

private:
    struct PadVoice
    {
        std::uint64_t lastTrigger = 0, lastStop = 0;
        double position = 0.0, previousPosition = 0.0;
        float crossfade = 0.0f;
    };

    /** Raises holdRender and waits at most 100 ms for the audio thread to leave renderBlock. */
    bool holdRendering();
    void restartMusic() noexcept;
    void wakeDecoder();
    void runMusicDecoder();
    void renderPads (float* out, int frames, double rate) noexcept;
    /** Whether a block would be silence throughout: no music, no fade, no pad. [audio thread] */
    bool idleBlock() const noexcept;

    std::atomic<int> cachedPads { 0 }, fallbackPads { 0 };
    std::array<MixLevelControl, 4> levels { MixLevelControl (0.5f), MixLevelControl (0.65f), MixLevelControl (0.5f), MixLevelControl (0.65f) };
    std::array<PeakMeter, 4> meters;
    std::atomic<std::uint64_t> libraryRevision { 0 };
    std::atomic<std::uint64_t> musicUnderrunFrames { 0 };
    std::atomic<int> musicFilterTaps { 0 }, musicCoefficientBytes { 0 }, musicKernelReservedBytes { 0 };
    std::atomic<double> musicSourceRate { 0.0 }, musicOutputRate { 0.0 };
    juce::AudioFormatManager formats;
    mutable std::mutex stateLock;
    std::mutex commitLock;
    std::condition_variable decoderWake;
    MediaLibrary library;
    std::atomic<std::uint64_t> commitRevision { 0 };
    juce::String musicStatus, soundStatus;
    PadTexts padStatus;
    PadSamples samples;
    std::unique_ptr<MusicFrameRing> ring;
    std::atomic<bool> stopRequested { false }, running { false }, holdRender { false }, rendering { false };
    std::atomic<double> deviceRate { 48000.0 };
    std::atomic<double> musicPosition { 0.0 }, musicDuration { 0.0 };
    std::atomic<int> transport { 0 };
    std::atomic<int> requestedTrack { 0 }, currentTrack { 0 };
    std::atomic<int> loop { 0 };
    std::atomic<bool> fade { false };
    std::atomic<std::uint64_t> musicGeneration { 1 }, trackGeneration { 1 }, padGeneration { 1 };
    std::atomic<std::uint64_t> acknowledgedGeneration { 0 };
    std::array<std::atomic<std::uint64_t>, 3> padTrigger {}, padStop {};
    std::array<std::atomic<bool>, 3> padPlaying {}, padHasSample {};
    std::atomic<std::uint64_t> sampleBytes { 0 };

    // Renderer state. [audio thread]
    std::array<PadVoice, 3> voices {};
    std::uint64_t lastMusicGeneration = 0, lastPadGeneration = 0;
    int lastTrack = -1;
    bool lastMono = false;
    float fadeGain = 0.0f;
    std::array<float, 4> smoothed { 0.5f, 0.65f, 0.5f, 0.65f };

    std::thread decodeThread; // last, so that it starts after every member it reads
};
} // namespace rvl
