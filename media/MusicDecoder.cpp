/*
 * Feeds the ring with resampled music frames for renderBlock. Each pass of the loop picks up a new
 * track generation, waits while nothing may be queued, opens the current track if no reader is
 * held, and then pushes a burst of frames. DecoderState belongs to this thread alone; it meets the
 * others through atomics, the ring, and the library and musicStatus under stateLock. Position
 * counts source frames, and a window of decoded audio slides along with it.
 */
#include "media/MediaEngine.h"
#include "media/MediaFormats.h"
#include "media/SincResampler.h"

#include <chrono>
#include <cmath>
#include <exception>

/*  Implementation notes
    The decode thread follows the track generation, renderBlock the music generation; the
    engine always raises both together. After a restart the thread waits until renderBlock
    has flushed the ring of the old generation (acknowledgedGeneration), so no stale frame
    is queued behind the new ones. A failure is reported only while both generations are
    those of the restart that opened the track, so a track the user already left cannot
    overwrite the state of the new one. */

namespace rvl
{
namespace
{
// Has to exceed the filter's taps. With 2,304 taps, a fresh window serves 4,098 further source
// frames before it is refilled.
constexpr int windowFrames = 6402;
// A window starting here would end at -93,597, before any frame a track asks for, so the range
// test in the burst loop forces a fill.
constexpr std::int64_t noWindow = -99999;
// A burst may still start at exactly this level, so the queue reaches at most 15,872 + 256 =
// 16,128 frames.
constexpr std::uint64_t queueThreshold = 15872;
constexpr int burstFrames = 256;

struct DecoderState
{
    juce::AudioFormatManager formats;
    juce::AudioBuffer<float> window { 2, windowFrames };
    SincResampler resampler;
    // The rates the resampler was last prepared for; 0 matches no real rate and forces a new
    // preparation.
    double preparedSource = 0.0, preparedOutput = 0.0;
    std::vector<MediaItem> playlist;
    std::unique_ptr<juce::AudioFormatReader> reader;
    int track = 0;
    double position = 0.0; // in source frames
    std::int64_t windowStart = noWindow;
    bool windowLoopOne = false;
    std::uint64_t trackGeneration = 0, musicGeneration = 0;
    bool ended = false;

    // Drops what belongs to one file. The resampler stays, so a next track at the same rate needs
    // no new preparation.
    void closeTrack()
    {
        reader.reset();
        position = 0.0;
        windowStart = noWindow;
    }

    /** Reads `count` frames from the file at `from` into the window at `offset`, mono into
        both channels. */
    bool readInto (int offset, std::int64_t from, int count)
    {
        const bool stereo = reader->numChannels > 1;
        if (! reader->read (&window, offset, count, from, true, stereo) || mediaReadFailed (*reader))
            return false;
        if (! stereo)
            window.copyFrom (1, offset, window, 0, offset, count);
        return true;
    }

    // Loads the window from file frame first, which is negative near the start of a track because
    // the filter reaches back before the current frame.
    bool fillWindow (std::int64_t first, bool loopOne)
    {
        const auto length = reader->lengthInSamples;
        window.clear();
        windowStart = first;
        windowLoopOne = loopOne;
        if (loopOne)
        {
            for (int done = 0; done < windowFrames;)
            {
                // The remainder keeps the sign of first, hence the correction: with first -100 and
                // length 1,000 the window begins with frames 900 to 999 and goes on at 0. A file
                // shorter than the window is repeated until it is full.
                auto at = (first + done) % length;
                if (at < 0)
                    at += length;
                const auto count = (int)std::min<std::int64_t> (windowFrames - done, length - at);
                if (! readInto (done, at, count))
                    return false;
                done += count;
            }
            return true;
        }

        // Frames before the start or past the end of the file stay silent.
        const auto from = std::max<std::int64_t> (first, 0);
        const auto to = std::min<std::int64_t> (first + windowFrames, length);
        // With first -1,000 the file's frame 0 lands at offset 1,000. An empty range is a success
        // and leaves pure silence.
        return to <= from || readInto ((int)(from - first), from, (int)(to - from));
    }
};
} // namespace

void MediaEngine::runMusicDecoder()
{
    DecoderState d;
    registerMediaFormats (d.formats);

    const auto stillCurrent = [this, &d]
    {
        return musicGeneration.load() == d.musicGeneration && trackGeneration.load() == d.trackGeneration;
    };
    // Setting ended parks the thread in the waiting branch until a new track generation arrives. A
    // message that is no longer current is dropped.
    const auto fail = [this, &d, &stillCurrent] (const juce::String& message)
    {
        if (stillCurrent())
        {
            {
                std::lock_guard<std::mutex> state (stateLock);
                musicStatus = message;
            }
            transport.store (0);
            d.ended = true;
        }
    };

    while (! stopRequested.load())
    {
        // The number is read before the playlist and the requested track, and that same number is
        // stored at the end. A change in between therefore shows up as a difference on the next
        // pass.
        if (const auto tracks = trackGeneration.load(); tracks != d.trackGeneration)
        {
            d.musicGeneration = musicGeneration.load();
            {
                std::lock_guard<std::mutex> state (stateLock);
                d.playlist = library.playlist;
            }
            const auto n = (int)d.playlist.size();
            d.track = n == 0 ? 0 : juce::jlimit (0, n - 1, requestedTrack.load());
            d.closeTrack();
            d.ended = false;
            d.trackGeneration = tracks;
        }

        if (! running.load() || d.musicGeneration != acknowledgedGeneration.load() || transport.load() == 0 || d.ended
            || ring->queued() > queueThreshold)
        {
            // Stopped music waits for a Play, a track or a library, which all wake it; a
            // playing one polls for the audio thread's acknowledgement and room in the ring.
            const bool stopped = ! running.load() || transport.load() == 0 || d.ended;
            std::unique_lock<std::mutex> state (stateLock);
            // Tests again under the lock, so a request that came in since the checks above is not
            // slept on; the timeout limits the delay of a missed wake.
            if (! stopRequested.load() && trackGeneration.load() == d.trackGeneration)
                decoderWake.wait_for (state, std::chrono::milliseconds (stopped ? 250 : 10));
            continue;
        }

        if (d.reader == nullptr)
        {
            if (d.playlist.empty())
            {
                transport.store (0);
                continue;
            }
            const auto& item = d.playlist[(size_t)d.track];
            d.reader = openMediaReader (d.formats, item.path, maxMusicFileBytes);
            // The later code depends on these limits: the loop wrap divides by the length, and the
            // window has two channels.
            if (d.reader == nullptr || ! isMediaRate (d.reader->sampleRate) || d.reader->numChannels < 1
                || d.reader->numChannels > 2 || d.reader->lengthInSamples < 1)
            {
                d.reader.reset();
                fail ("Missing or unsupported BGM: " + item.name);
                continue;
            }

            const auto fileRate = d.reader->sampleRate;
            const auto outputRate = deviceRate.load();
            if (fileRate != d.preparedSource || outputRate != d.preparedOutput)
            {
                try
                {
                    d.resampler.prepare (fileRate, outputRate, SincResampler::maxQuality);
                    d.preparedSource = fileRate;
                    d.preparedOutput = outputRate;
                }
                catch (const std::exception&)
                {
                    // A failed preparation may leave the resampler unusable, so the stored rates
                    // must not match the next track.
                    d.preparedSource = d.preparedOutput = 0.0;
                    d.reader.reset();
                    fail ("Could not prepare BGM resampling; playback stopped");
                    continue;
                }
            }
            musicFilterTaps.store (d.resampler.getTaps());
            musicCoefficientBytes.store (d.resampler.getTableBytes());
            musicKernelReservedBytes.store (d.resampler.getReservedBytes());
            musicSourceRate.store (d.preparedSource);
            musicOutputRate.store (d.preparedOutput);
            if (stillCurrent())
            {
                std::lock_guard<std::mutex> state (stateLock);
                musicStatus = {};
            }
        }

        const auto fileRate = d.reader->sampleRate;
        const auto length = d.reader->lengthInSamples;
        // Source frames per output frame, 0.91875 for 44,100 Hz to 48,000 Hz. It uses the prepared
        // rates, so the pace agrees with the filter even if deviceRate changes meanwhile.
        const auto step = d.preparedSource / d.preparedOutput;
        const auto lead = d.resampler.getLeadFrames();
        const auto taps = d.resampler.getTaps();
        const bool mono = d.reader->numChannels == 1;
        for (int f = 0; f < burstFrames; ++f)
        {
            if (stopRequested.load() || trackGeneration.load() != d.trackGeneration)
                break;

            // Read for each frame, so a new loop mode takes effect within a burst.
            const auto loopMode = loop.load();
            if (d.position >= (double)length)
            {
                if (loopMode == 1)
                {
                    // Keeps the fraction past the end: 1,000.4 in a file of 1,000 frames goes on
                    // at 0.4, without a timing jump.
                    d.position = std::fmod (d.position, (double)length);
                }
                else if (d.track + 1 < (int)d.playlist.size() || loopMode == 2)
                {
                    // Playlist loop wraps from the last track to 0; a single track is simply
                    // opened again on the next pass.
                    d.track = (d.track + 1) % (int)d.playlist.size();
                    d.closeTrack();
                    break;
                }
                else
                {
                    MusicFrame end;
                    end.generation = d.musicGeneration;
                    end.track = d.track;
                    end.position = (double)length / fileRate;
                    end.end = 1;
                    // If the ring is full, ended stays false and a later pass tries the marker
                    // again.
                    if (ring->push (end))
                        d.ended = true;
                    break;
                }
            }

            const auto whole = std::trunc (d.position);
            const auto first = (std::int64_t)whole - lead;
            const bool loopOne = loopMode == 1;
            // Refills when any tap would fall outside the window, or when loop-one was switched,
            // because the window's edges then hold silence instead of wrapped audio or the
            // reverse.
            if (first < d.windowStart || first + taps > d.windowStart + windowFrames || loopOne != d.windowLoopOne)
            {
                if (! d.fillWindow (first, loopOne))
                {
                    fail ("BGM decoding failed");
                    break;
                }
            }

            MusicFrame frame;
            const auto k = (int)(first - d.windowStart);
            d.resampler.interpolate (d.window.getReadPointer (0, k), d.window.getReadPointer (1, k), d.position - whole,
                                     frame.left, frame.right);
            frame.generation = d.musicGeneration;
            frame.track = d.track;
            frame.position = d.position / fileRate;
            frame.mono = mono ? 1 : 0;
            frame.duration = (double)length / fileRate;
            // A full ring ends the burst before the position moves, so the same frame is computed
            // again later and none is skipped.
            if (! ring->push (frame))
                break;
            d.position += step;
        }
    }
}
} // namespace rvl
