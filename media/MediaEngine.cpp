/*
 * Runs the control side of the music player and sound pads: it swaps libraries, starts and halts
 * the engine, and turns user commands into atomics that other threads pick up. A library is loaded
 * and prepared first, then swapped in while rendering is held. Music commands change the transport
 * or track and raise the generation counters, then wake the decode thread where it has new work.
 * Pad commands raise per-slot counters or the pad generation. Texts and the library itself sit
 * behind stateLock, while values that are polled are mirrored in atomics.
 */
#include "media/MediaEngine.h"

#include "media/MediaFormats.h"
#include "platform/ThreadName.h"

#include <cmath>

/*  Implementation notes
    Lock order: commitLock before stateLock; the decode thread takes stateLock only.
    renderBlock raises `rendering` before it tests `holdRender`, and a committer raises
    `holdRender` before it waits for `rendering` to fall, so whatever a commit or a
    preparation swaps is never read by a block in flight.
    The old pad samples of a commit are freed after the locks are released, on the
    committing thread, never on the audio thread. */

namespace rvl
{
MediaEngine::MediaEngine()
    : ring (std::make_unique<MusicFrameRing>())
{
    // Registered before the thread starts, so the decoder finds the list of formats complete.
    registerMediaFormats (formats);
    decodeThread = std::thread ([this]
                                {
                                    platform::nameCurrentThread ("rvl-decode");
                                    runMusicDecoder();
                                });
}

MediaEngine::~MediaEngine()
{
    running.store (false);
    {
        std::lock_guard<std::mutex> lock (stateLock);
        stopRequested.store (true);
    }
    decoderWake.notify_all();
    // Joined here because the thread uses this object's members, and destroying a std::thread that
    // is still joinable ends the program.
    if (decodeThread.joinable())
        decodeThread.join();
}

void MediaEngine::wakeDecoder()
{
    {
        // Taken so that a decoder between its test and its wait cannot miss the wake.
        std::lock_guard<std::mutex> lock (stateLock);
    }
    decoderWake.notify_all();
}

// Callers store the new track and position first and raise the generations afterwards, so a thread
// that sees the new generation also sees the track that belongs to it.
void MediaEngine::restartMusic() noexcept
{
    musicGeneration.fetch_add (1);
    trackGeneration.fetch_add (1);
}

// On true holdRender stays raised and the caller has to lower it once its swap is done; on false
// it is already lowered and nothing may be swapped.
bool MediaEngine::holdRendering()
{
    holdRender.store (true);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (rendering.load() && juce::Time::getMillisecondCounterHiRes() - start < 100.0)
        juce::Thread::sleep (1);
    if (rendering.load())
    {
        holdRender.store (false);
        return false;
    }
    return true;
}

juce::Result MediaEngine::commitLibrary (PreparedMediaLibrary& prepared)
{
    PadSamples retired;
    {
        std::lock_guard<std::mutex> commit (commitLock);
        const auto rate = deviceRate.load();
        // Done before rendering is held, so the audio thread is not kept out while samples are
        // prepared. The rate cannot change meanwhile, since prepareToPlay takes commitLock too. A
        // failure here or in the hold leaves the live library as it was.
        const auto padsReady = preparePadSamples (prepared.samples, prepared.padStatus, prepared.sampleBytes, rate);
        if (padsReady.failed())
            return padsReady;
        prepared.soundStatus = joinPadTexts (prepared.padStatus);

        if (! holdRendering())
            return juce::Result::fail ("Media callback is busy; change cancelled");

        bool playlistChanged = false;
        {
            std::lock_guard<std::mutex> state (stateLock);
            const auto& before = library.playlist;
            const auto& after = prepared.library.playlist;
            // Compared with currentTrack, not library.selected, because selecting or skipping
            // moves only currentTrack. With track 2 playing and library.selected still 0, a
            // library from getLibrary comes back with selected 2 and the music plays on. A track
            // whose name alone changed does not restart it either.
            playlistChanged = before.size() != after.size() || prepared.library.selected != currentTrack.load();
            for (size_t i = 0; ! playlistChanged && i < after.size(); ++i)
                playlistChanged = before[i].id != after[i].id || before[i].path != after[i].path;

            library = prepared.library;
            for (size_t i = 0; i < samples.size(); ++i)
            {
                retired[i] = std::move (samples[i]);
                samples[i] = std::move (prepared.samples[i]);
                padHasSample[i].store (samples[i] != nullptr);
            }
            soundStatus = prepared.soundStatus;
            padStatus = prepared.padStatus;
            if (playlistChanged)
                musicStatus = {};
            sampleBytes.store (prepared.sampleBytes);
            loop.store (library.loop);
            fade.store (library.fade);
            if (playlistChanged)
            {
                requestedTrack.store (library.selected);
                currentTrack.store (library.selected);
            }
        }
        updatePadReadiness (rate);
        if (playlistChanged)
        {
            transport.store (0);
            musicPosition.store (0.0);
            musicDuration.store (0.0);
            restartMusic();
        }
        // Raised before the hold ends, so the first block that renders again meets the new samples
        // together with a new generation.
        padGeneration.fetch_add (1);
        holdRender.store (false);
        commitRevision.fetch_add (1);
        libraryRevision.fetch_add (1);
    }
    wakeDecoder();
    return juce::Result::ok();
}

juce::Result MediaEngine::applyLibrary (const MediaLibrary& newLibrary)
{
    PreparedMediaLibrary prepared;
    const auto loaded = loadLibrary (newLibrary, prepared);
    return loaded.failed() ? loaded : commitLibrary (prepared);
}

MediaLibrary MediaEngine::getLibrary() const
{
    std::lock_guard<std::mutex> state (stateLock);
    auto copy = library;
    copy.selected = std::max (0, currentTrack.load());
    return copy;
}

// A refused rate changes nothing. After that check the engine is marked not running and the
// transport stopped, and each failure leaves it so until a later call succeeds.
bool MediaEngine::prepareToPlay (double rate)
{
    if (! isMediaRate (rate))
        return false;

    std::lock_guard<std::mutex> commit (commitLock);
    running.store (false);
    transport.store (0);
    musicPosition.store (0.0);
    restartMusic();
    padGeneration.fetch_add (1);
    if (! holdRendering())
        return false;

    bool prepared = false;
    {
        // The live samples are prepared in place here, so stateLock is held throughout and calls
        // such as getStatusText wait for it.
        std::lock_guard<std::mutex> state (stateLock);
        deviceRate.store (rate);
        std::uint64_t bytes = sampleBytes.load();
        prepared = preparePadSamples (samples, padStatus, bytes, rate).wasOk();
        sampleBytes.store (bytes);
        soundStatus = joinPadTexts (padStatus);
        updatePadReadiness (rate);
    }

    // The meters and the renderer's own fields may be written from this thread only because
    // holdRendering has succeeded.
    for (size_t i = 0; i < meters.size(); ++i)
        meters[i].reset (false);
    lastTrack = -1;
    lastMono = false;

    holdRender.store (false);
    running.store (prepared);
    return prepared;
}

int MediaEngine::haltTransport() noexcept
{
    running.store (false);
    const auto previous = transport.exchange (0);
    musicPosition.store (0.0);
    restartMusic();
    padGeneration.fetch_add (1);
    return previous;
}

// A pad not prepared for this rate counts as fallback only if its source rate differs. At 48000 Hz
// an unprepared 44100 Hz sample is a fallback, while an unprepared 48000 Hz one counts in neither
// figure.
void MediaEngine::updatePadReadiness (double rate)
{
    int cached = 0, fallback = 0;
    for (const auto& sample : samples)
    {
        if (sample == nullptr)
            continue;
        if (sample->isPreparedAt (rate))
            ++cached;
        else if (sample->sourceRate != rate)
            ++fallback;
    }
    cachedPads.store (cached);
    fallbackPads.store (fallback);
}

bool MediaEngine::playMusic()
{
    if (! running.load())
        return false;
    // Only a stopped transport restarts the track; from paused or stopping the generations stay,
    // so playback continues where it was.
    if (transport.load() == 0)
    {
        requestedTrack.store (currentTrack.load());
        restartMusic();
    }
    transport.store (1);
    wakeDecoder();
    return true;
}

void MediaEngine::pauseMusic() noexcept
{
    auto playing = 1;
    // Swaps 1 for 2 and nothing else, so a pause during a stop does not turn the stop into a
    // pause.
    transport.compare_exchange_strong (playing, 2);
}

void MediaEngine::stopMusic() noexcept
{
    auto state = transport.load();
    // A failed exchange reloads state, so if haltTransport sets 0 in between, the loop ends
    // instead of moving a stopped transport to 3.
    while (state != 0 && ! transport.compare_exchange_weak (state, 3))
    {
    }
}

void MediaEngine::selectTrack (int index)
{
    index = std::max (0, index);
    requestedTrack.store (index);
    currentTrack.store (index);
    musicPosition.store (0.0);
    restartMusic();
    wakeDecoder();
}

void MediaEngine::skipTrack (int step)
{
    int n = 0;
    {
        // Released before selectTrack, whose wakeDecoder locks the same non-recursive mutex.
        std::lock_guard<std::mutex> state (stateLock);
        n = (int)library.playlist.size();
    }
    if (n < 1)
        return;
    // Adding n wraps a step back: with 5 tracks, -1 from track 0 gives 4 % 5 = 4, and +1 from
    // track 4 gives 10 % 5 = 0. A step of -7 from track 0 leaves -2, which becomes 0. The 64-bit
    // sum cannot overflow.
    auto t = (int)(((std::int64_t)step + currentTrack.load() + n) % n);
    selectTrack (t < 0 ? 0 : t);
}

void MediaEngine::setLoopAndFade (int newLoop, bool newFade)
{
    std::lock_guard<std::mutex> state (stateLock);
    library.fade = newFade;
    library.loop = juce::jlimit (0, 2, newLoop);
    loop.store (library.loop);
    fade.store (newFade);
    // commitRevision stays as it is, so an open rename token remains valid.
    libraryRevision.fetch_add (1);
}

bool MediaEngine::triggerPad (const juce::String& id)
{
    if (! running.load())
        return false;
    std::lock_guard<std::mutex> state (stateLock);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (library.pads[i].id != id || samples[i] == nullptr)
            continue;
        const auto old = padTrigger[i].load();
        // The low 32 bits count triggers and the high 32 carry the pad generation: count 7 under
        // generation 3 becomes 8 with 3 above it. The mask wraps the count to 0 without carrying
        // into the generation.
        const auto count = (std::uint64_t) (((std::uint32_t)old + 1u) & 0xffffffffu);
        padTrigger[i].store (count | (padGeneration.load() << 32));
        return true;
    }
    return false;
}

void MediaEngine::stopPad (const juce::String& id)
{
    std::lock_guard<std::mutex> state (stateLock);
    for (size_t i = 0; i < library.pads.size(); ++i)
        if (library.pads[i].id == id)
            padStop[i].fetch_add (1);
}

void MediaEngine::stopAllSounds() noexcept { padGeneration.fetch_add (1); }

bool MediaEngine::isPadPlaying (int index) const noexcept
{
    // Tests running too, so a halted engine reports no pad as playing whatever its flag still
    // holds.
    return running.load() && index >= 0 && index < 3 && padPlaying[(size_t)index].load();
}

bool MediaEngine::padHasSampleAt (int index) const noexcept
{
    return index >= 0 && index < 3 && padHasSample[(size_t)index].load();
}

std::optional<PadRenameInfo> MediaEngine::getPadRenameInfo (int index)
{
    // commitLibrary raises commitRevision after it has released stateLock, so without commitLock
    // the token could pair a new pad with the old revision.
    std::lock_guard<std::mutex> commit (commitLock);
    std::lock_guard<std::mutex> state (stateLock);
    if (index < 0 || index > 2 || library.pads[(size_t)index].path.isEmpty())
        return std::nullopt;
    const auto& pad = library.pads[(size_t)index];
    return PadRenameInfo { index, pad.id, pad.name, pad.path, commitRevision.load() };
}

juce::Result MediaEngine::renamePad (const PadRenameInfo& info, const juce::String& newName)
{
    std::lock_guard<std::mutex> commit (commitLock);
    std::lock_guard<std::mutex> state (stateLock);
    const auto changed = juce::Result::fail ("Sound assignment changed. Open Rename again.");
    if (info.index < 0 || info.index > 2 || info.commitRevision != commitRevision.load())
        return changed;
    auto& pad = library.pads[(size_t)info.index];
    // A rename does not raise commitRevision, so comparing the name is what rejects a token taken
    // before another rename.
    if (pad.id != info.id || pad.path != info.path || pad.name != info.name || pad.path.isEmpty())
        return changed;
    if (newName == pad.name)
        return juce::Result::ok();

    // Validated on a copy, so a rejected name leaves the pad untouched.
    auto renamed = pad;
    renamed.name = newName;
    if (const auto valid = validateMediaReference (renamed); valid.failed())
        return valid;

    auto& text = padStatus[(size_t)info.index];
    for (const auto* prefix : { "Missing sound: ", "Cannot decode sound: " })
    {
        // Must run while pad.name is still the old name, as the whole text is matched against it:
        // "Missing sound: Horn. " becomes "Missing sound: Bell. ", and other texts stay.
        if (text == prefix + pad.name + ". ")
        {
            text = prefix + newName + ". ";
            soundStatus = joinPadTexts (padStatus);
            break;
        }
    }
    pad.name = newName;
    libraryRevision.fetch_add (1);
    return juce::Result::ok();
}

juce::String MediaEngine::getStatusText() const
{
    std::lock_guard<std::mutex> state (stateLock);
    return (musicStatus + " " + soundStatus).trim();
}

juce::String MediaEngine::getMusicStatus() const
{
    std::lock_guard<std::mutex> state (stateLock);
    return musicStatus;
}

juce::String MediaEngine::getSoundStatus() const
{
    std::lock_guard<std::mutex> state (stateLock);
    return soundStatus;
}

juce::String MediaEngine::getPadStatus (int index) const
{
    std::lock_guard<std::mutex> state (stateLock);
    return index >= 0 && index < 3 ? padStatus[(size_t)index] : juce::String();
}

juce::String MediaEngine::getSupportedFormatNames() const
{
    juce::StringArray names;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add (formats.getKnownFormat (i)->getFormatName());
    return names.joinIntoString (", ");
}

juce::String MediaEngine::getSupportedWildcard() const
{
    return formats.getWildcardForAllFormats();
}
} // namespace rvl
