/*
 * Mixes one block of pads and music into the phones and stream buffers. renderBlock first applies
 * generation changes and pad commands, because idleBlock and renderPads judge and play the state
 * those steps leave behind. It then renders the pads for the whole block, takes at most one music
 * frame from the ring per output frame, and scales both by four smoothed levels on the way to the
 * outputs, the optional taps and the meters. Voices, fadeGain and smoothed carry over from block
 * to block, so sounds and ramps continue across block borders.
 */
#include "media/MediaEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/*  Implementation notes
    Everything here runs on the audio thread between raising and clearing `rendering`.
    Commands arrive as counters (trigger, stop, generations) compared with the last seen
    values, so none is lost while a block runs and none is applied twice. */

namespace rvl
{
namespace
{
// Clamps to -16..16, so 20 becomes 16. The finite test has to come first: NaN fails both
// comparisons and would otherwise be returned unchanged.
float limitSample (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    return x < -16.0f ? -16.0f : (x > 16.0f ? 16.0f : x);
}

// Moves value towards target by at most step and lands exactly on it: 0.95 with step 0.1 towards 1
// gives 1, not 1.05. Tests such as fadeGain == 0.0f rely on that exact landing.
float glide (float value, float target, float step) noexcept
{
    if (value < target)
        return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

/** Linear interpolation inside one buffer channel; 0 at or past its end. */
float valueAt (const float* b, int n, double p) noexcept
{
    const auto i = (int)std::floor (p);
    if (i >= n || i < 0)
        return 0.0f;
    // On the last sample both neighbours are the same one, so its value is held instead of reading
    // past the buffer.
    const auto j = i + 1 < n ? i + 1 : n - 1;
    return b[i] + (b[j] - b[i]) * (float)(p - i);
}
} // namespace

void MediaEngine::renderPads (float* out, int frames, double rate) noexcept
{
    // The crossfade lasts 5 ms at any rate; at 48,000 Hz the weight drops by 1/240 per frame.
    const auto fadeStep = (float)(1.0 / (rate * 0.005));
    for (size_t pad = 0; pad < voices.size(); ++pad)
    {
        if (! padPlaying[pad].load() || samples[pad] == nullptr)
            continue;
        auto& voice = voices[pad];
        const auto& sample = *samples[pad];
        // A copy prepared for this rate is read sample by sample. Otherwise the source is stepped
        // at its own pace and interpolated: 44,100 Hz on a 48,000 Hz device advances 0.91875
        // frames per output frame.
        const bool usePrepared = sample.isPreparedAt (rate);
        const auto& buffer = usePrepared ? sample.prepared : sample.source;
        const double step = usePrepared ? 1.0 : sample.sourceRate / rate;
        const int n = buffer.getNumSamples();
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (1);
        for (int i = 0; i < frames; ++i)
        {
            // w is the share of the sound as it ran before the last trigger. It starts at 1, so a
            // retriggered pad leaves from its old waveform without a jump.
            const auto w = voice.crossfade;
            out[2 * i] += (1.0f - w) * valueAt (left, n, voice.position) + w * valueAt (left, n, voice.previousPosition);
            out[2 * i + 1] += (1.0f - w) * valueAt (right, n, voice.position) + w * valueAt (right, n, voice.previousPosition);
            voice.position += step;
            voice.previousPosition += step;
            voice.crossfade = w - fadeStep > 0.0f ? w - fadeStep : 0.0f;
            // Only the new position ends the pad. The previous one may run past the end earlier,
            // where valueAt gives 0.
            if (voice.position >= n)
            {
                padPlaying[pad].store (false);
                break;
            }
        }
    }
}

bool MediaEngine::idleBlock() const noexcept
{
    // Playing (1) reads the ring and stopping (3) ends at the next silent frame; stopped (0)
    // and paused (2) do neither.
    const auto state = transport.load();
    // A pause that is still fading out has a non-zero fadeGain and must be rendered until it
    // reaches 0.
    if (fadeGain != 0.0f || state == 1 || state == 3)
        return false;
    for (const auto& playing : padPlaying)
        if (playing.load())
            return false;
    return true;
}

void MediaEngine::renderBlock (float* phones, float* stream, int frames, float* musicTap, float* padsTap) noexcept
{
    // The upper limit protects padFrames, which holds maxBlockFrames stereo frames. A refused
    // block leaves the buffers as they were.
    if (frames < 1 || frames > maxBlockFrames)
        return;
    // Clearing comes before the hold check so that a held or stopped engine puts out silence. The
    // taps may be null; phones and stream are written without a check further down.
    for (auto* buffer : { phones, stream, musicTap, padsTap })
        if (buffer != nullptr)
            juce::FloatVectorOperations::clear (buffer, 2 * frames);

    // The flag goes up before holdRender is read. A thread that sets holdRender and then sees
    // rendering false knows that no later block gets past the check. Each return from here on has
    // to clear the flag again.
    rendering.exchange (true);
    if (holdRender.load() || ! running.load())
    {
        rendering.store (false);
        return;
    }

    const auto rate = deviceRate.load();
    const auto generation = musicGeneration.load();
    // The flush must precede the acknowledgement: the decoder starts queueing once it sees the new
    // number, and a later flush would drop its first frames. The zero gain makes the new music
    // fade in, and track -1 matches no entry, so the first frame resets the meters.
    if (generation != lastMusicGeneration)
    {
        ring->flush();
        lastMusicGeneration = generation;
        fadeGain = 0.0f;
        acknowledgedGeneration.store (generation);
        meters[musicToPhones].reset (lastMono);
        meters[musicToStream].reset (lastMono);
        lastTrack = -1;
    }

    if (const auto pads = padGeneration.load(); pads != lastPadGeneration)
    {
        for (size_t i = 0; i < voices.size(); ++i)
        {
            padPlaying[i].store (false);
            voices[i].lastTrigger = 0;
            // Taking over the current stop count marks earlier stops as done, so they cannot act
            // on the new samples.
            voices[i].lastStop = padStop[i].load();
        }
        lastPadGeneration = pads;
        meters[padsToPhones].reset (false);
        meters[padsToStream].reset (false);
    }

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto& voice = voices[i];
        // Stops are handled before triggers, so a pad that got both since the last block starts
        // again, with no remainder of the old sound.
        if (const auto stop = padStop[i].load(); stop != voice.lastStop)
        {
            padPlaying[i].store (false);
            voice.lastStop = stop;
        }
        const auto trigger = padTrigger[i].load();
        // The upper half of a trigger holds the low 32 bits of the pad generation it was made for:
        // 0x0000000500000001 plays only while the generation is 5. A refused trigger is not marked
        // as seen, so one for a generation this block has not picked up yet is tested again next
        // time.
        if (trigger != voice.lastTrigger && (trigger >> 32) == (lastPadGeneration & 0xffffffffu) && samples[i] != nullptr)
        {
            const auto& sample = *samples[i];
            const auto length = sample.isPreparedAt (rate) ? sample.prepared.getNumSamples() : sample.source.getNumSamples();
            // A sounding pad keeps its old position for the crossfade. A silent one gets the
            // length, where valueAt gives 0, so the crossfade becomes a plain 5 ms fade-in.
            voice.previousPosition = padPlaying[i].load() ? voice.position : (double)length;
            voice.position = 0.0;
            voice.crossfade = 1.0f;
            padPlaying[i].store (true);
            voice.lastTrigger = trigger;
        }
    }

    std::array<float, 4> targets {};
    for (size_t i = 0; i < targets.size(); ++i)
        targets[i] = levels[i].load().target();

    const auto levelStep = (float)(1.0 / (rate * 0.01));
    if (idleBlock())
    {
        // Stopped, faded out and no pad sounding: every frame is the silence the buffers
        // already hold, and only the levels move on.
        for (int i = 0; i < frames; ++i)
            for (size_t k = 0; k < smoothed.size(); ++k)
                smoothed[k] = glide (smoothed[k], targets[k], levelStep);
        for (auto& meter : meters)
            meter.publish();
        rendering.store (false);
        return;
    }

    // The pads of the whole block first, then music and levels frame by frame.
    float padFrames[2 * maxBlockFrames];
    juce::FloatVectorOperations::clear (padFrames, 2 * frames);
    renderPads (padFrames, frames, rate);

    // Even without the fade option the gain ramps over 10 ms, to avoid clicks: 1/480 per frame at
    // 48,000 Hz, against 1/24,000 for the half-second fade.
    const auto fadeStep = (float)(1.0 / (rate * (fade.load() ? 0.5 : 0.01)));
    for (int i = 0; i < frames; ++i)
    {
        auto state = transport.load();
        fadeGain = glide (fadeGain, state == 1 ? 1.0f : 0.0f, fadeStep);
        float musicLeft = 0.0f, musicRight = 0.0f;
        // A fade-out still consumes frames, since it needs sound to fade. Once the gain is 0 a
        // paused ring is left alone, and playback resumes with the next queued frame.
        if (state == 1 || fadeGain > 0.0f)
        {
            MusicFrame entry;
            // A frame from another generation is taken out and dropped. It counts as an underrun,
            // like an empty ring, but only while playing.
            if (! ring->pop (entry) || entry.generation != generation)
            {
                if (state == 1)
                    musicUnderrunFrames.fetch_add (1);
            }
            else if (entry.end != 0)
            {
                // The end marker carries no sound, so the transport stops at once and the gain
                // needs no ramp.
                transport.store (0);
                musicPosition.store (0.0);
                fadeGain = 0.0f;
            }
            else
            {
                if (entry.track != lastTrack || (entry.mono != 0) != lastMono)
                {
                    lastTrack = entry.track;
                    lastMono = entry.mono != 0;
                    meters[musicToPhones].reset (lastMono);
                    meters[musicToStream].reset (lastMono);
                }
                musicPosition.store (entry.position);
                musicDuration.store (entry.duration);
                currentTrack.store (entry.track);
                musicLeft = entry.left;
                musicRight = entry.right;
            }
        }
        // Only a stop that is still a stop ends here: a Play meanwhile keeps its 1. The load
        // first spares every silent frame a locked exchange.
        if (auto stopping = 3; fadeGain == 0.0f && transport.load() == stopping && transport.compare_exchange_strong (stopping, 0))
        {
            musicPosition.store (0.0);
            restartMusic();
        }

        for (size_t k = 0; k < smoothed.size(); ++k)
            smoothed[k] = glide (smoothed[k], targets[k], levelStep);

        const float ml = musicLeft * fadeGain, mr = musicRight * fadeGain;
        const float pl = padFrames[2 * i], pr = padFrames[2 * i + 1];
        const float mhL = ml * smoothed[0], mhR = mr * smoothed[0];
        const float msL = ml * smoothed[1], msR = mr * smoothed[1];
        const float phL = pl * smoothed[2], phR = pr * smoothed[2];
        const float psL = pl * smoothed[3], psR = pr * smoothed[3];

        phones[2 * i] = limitSample (mhL + phL);
        phones[2 * i + 1] = limitSample (mhR + phR);
        stream[2 * i] = limitSample (msL + psL);
        stream[2 * i + 1] = limitSample (msR + psR);
        if (musicTap != nullptr)
        {
            // The taps carry the stream side after its levels, so the two add up to the stream as
            // long as no limit cuts in.
            musicTap[2 * i] = limitSample (msL);
            musicTap[2 * i + 1] = limitSample (msR);
        }
        if (padsTap != nullptr)
        {
            padsTap[2 * i] = limitSample (psL);
            padsTap[2 * i + 1] = limitSample (psR);
        }

        // Meters get the values before limitSample, each source on its own.
        meters[musicToPhones].addFrame (mhL, mhR);
        meters[musicToStream].addFrame (msL, msR);
        meters[padsToPhones].addFrame (phL, phR);
        meters[padsToStream].addFrame (psL, psR);
    }
    for (auto& meter : meters)
        meter.publish();

    rendering.store (false);
}
} // namespace rvl
