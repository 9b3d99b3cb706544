#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace rvl
{
/** Music files and sound pads as the audio engine drives them: prepared for the device
    rate whenever the device starts, halted whenever audio stops, rendered once per chunk
    from the callback. The library, the pads and the music decoder are not here yet, so
    there is nothing to play: a prepared engine renders silence into every output.

    Transport: 0 stopped, 1 playing, 2 paused, 3 stopping. */
class MediaEngine
{
public:
    static constexpr int maxBlockFrames = 256;

    MediaEngine() = default;
    ~MediaEngine();

    /** False for a rate that is not finite or lies outside 8000..192000 Hz, or when the
        audio thread stays inside renderBlock for 100 ms; true marks the engine running.
        [message thread or the thread that starts the device] */
    bool prepareToPlay (double rate);

    /** Not running, transport stopped, position 0, music, track and pad generations +1;
        returns the previous transport. [any thread] */
    int haltTransport() noexcept;

    /** Interleaved stereo outputs of 1..256 frames, cleared and then filled; the taps (the
        music-only and pads-only signal for the Shared FX Return sends) may be null.
        Another frame count writes nothing. [audio thread] */
    void renderBlock (float* phones, float* stream, int frames, float* musicTap, float* padsTap) noexcept;

    bool isRunning() const noexcept { return running.load(); }
    int getTransport() const noexcept { return transport.load(); }
    double getMusicPosition() const noexcept { return musicPosition.load(); }
    double getDeviceRate() const noexcept { return deviceRate.load(); }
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
    /** Frames queued for renderBlock; without a decoder nothing is ever queued. */
    int getBufferedMusicFrames() const noexcept { return 0; }
    int getCachedPads() const noexcept { return cachedPads.load(); }
    int getFallbackPads() const noexcept { return fallbackPads.load(); }
    /** Memory of the committed pad samples. */
    std::uint64_t getSampleBytes() const noexcept { return sampleBytes.load(); }

    MediaEngine (const MediaEngine&) = delete;
    MediaEngine& operator= (const MediaEngine&) = delete;

private:
    /** Raises holdRender and waits at most 100 ms for the audio thread to leave renderBlock. */
    bool holdRendering();

    std::mutex commitLock; // serialises preparations
    std::atomic<bool> running { false }, holdRender { false }, rendering { false };
    std::atomic<double> deviceRate { 48000.0 };
    std::atomic<double> musicPosition { 0.0 };
    std::atomic<int> transport { 0 };
    std::atomic<std::uint64_t> musicGeneration { 1 }, trackGeneration { 1 }, padGeneration { 1 };
    std::atomic<std::uint64_t> acknowledgedGeneration { 0 };
    std::uint64_t lastMusicGeneration = 0; // audio thread only

    // Nothing decodes, plays or prepares pads yet, so these keep their starting values.
    std::atomic<std::uint64_t> musicUnderrunFrames { 0 }, sampleBytes { 0 };
    std::atomic<int> musicFilterTaps { 0 }, musicCoefficientBytes { 0 }, musicKernelReservedBytes { 0 };
    std::atomic<double> musicSourceRate { 0.0 }, musicOutputRate { 0.0 };
    std::atomic<int> cachedPads { 0 }, fallbackPads { 0 };
};
} // namespace rvl
