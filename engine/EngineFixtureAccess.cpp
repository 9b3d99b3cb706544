/*
 * Gives fixtures a running engine without an opened device, and narrow access to its gates,
 * counters, voice buffers and plug-in chains. A fixture attaches first, which prepares the engine
 * and opens the callback gate, and can then render or inspect on its own threads. Access goes
 * through the engine's own atomics, gates and mutexes where a helper needs them; the voice buffers
 * are read without a lock, so those reads belong on the rendering thread.
 */
#include "engine/EngineFixtureAccess.h"

#include "engine/AudioEngine.h"
#include "engine/CaptureSource.h"
#include "plugins/VstHostNode.h"

#include <algorithm>

/*  Implementation notes
    The steps are those of a real device start (AudioEngineDevices.cpp) after the device
    has opened: the start is armed, the engine prepares itself, and only a status word that
    no stop or fault has touched since the start began is moved to running. The prepared
    epoch is recorded as a real start records it, so that a later go-live accepts it. */

namespace rvl
{
bool EngineFixtureAccess::attach (AudioEngine& engine, juce::AudioIODevice& device, const AttachOptions& options)
{
    auto& word = engine.getStatusWord();
    // Taken before the preparation, so that any change during it shows up in the comparison below.
    const auto snapshot = word.load();

    engine.deviceOpening.exchange (true);
    engine.audioDeviceAboutToStart (&device);
    // As openDevice does once the start returned: a refused start leaves nothing armed.
    engine.deviceOpening.store (false);
    if (engine.stopped.load())
        return false;

    // A failed exchange reloads current, and the check runs again on the new word. A mute toggled
    // meanwhile passes the masked comparison and is kept, because the new word is built from
    // current and not from snapshot; any other changed bit ends the attach.
    for (auto current = word.load();;)
    {
        if ((current & ~statusUserMuted) != (snapshot & ~statusUserMuted))
            return false;
        if (word.compare_exchange_strong (current, (current & ~statusStopped) | statusSafetyHold))
            break;
    }

    engine.preparedEpoch.exchange (statusEpochOf (snapshot));
    engine.deviceOpen.exchange (true);
    // Opened only after the status word, epoch and device flag are set, so that a pass let in
    // finds the engine already marked as running.
    openGate (engine.callbackGate);

    auto& tap = engine.streamTap;
    tap.attach();
    tap.activate (tap.getState() & ~std::uint64_t { 1 });
    tap.resync();

    if (options.clearSafetyHold)
        clearSafetyHoldUnlessStopped (word);

    // The word is read again after the optional clearing above. Without voiceHoldFromStatus the
    // Voice chain stays held even when the safety hold was cleared.
    engine.vstHost.setVoiceHold (options.voiceHoldFromStatus ? isStatusHeld (word.load()) : true);
    if (options.tellCaptureSources)
        engine.setCaptureTargets (true);
    engine.vstHost.serviceDeferredWork();
    return true;
}

std::unique_lock<std::recursive_mutex> EngineFixtureAccess::tryHoldLifecycle (AudioEngine& engine)
{
    // The mutex is recursive: a thread that already holds it succeeds again, so only another
    // thread can learn here that it is busy.
    return std::unique_lock<std::recursive_mutex> (engine.engineMutex, std::try_to_lock);
}

bool EngineFixtureAccess::enterCallbackGate (AudioEngine& engine) noexcept { return tryEnterGate (engine.callbackGate); }

void EngineFixtureAccess::leaveCallbackGate (AudioEngine& engine) noexcept { leaveGate (engine.callbackGate); }

bool EngineFixtureAccess::enterLaneGate (AudioEngine& engine, int lane) noexcept
{
    // The mask keeps the index within four gates by wrapping: lane 5 uses gate 1.
    return tryEnterGate (engine.laneGates[(size_t)(lane & 3)]);
}

void EngineFixtureAccess::leaveLaneGate (AudioEngine& engine, int lane) noexcept { leaveGate (engine.laneGates[(size_t)(lane & 3)]); }

bool EngineFixtureAccess::isPreparedForDevice (const AudioEngine& engine) noexcept
{
    const auto prepared = engine.preparedCounter.load();
    // Zero never counts as prepared, even when both counters are zero. A prepared count of 3
    // against a preparation count of 4 is stale and gives false.
    return prepared != 0 && prepared == engine.preparationCounter.load();
}

bool EngineFixtureAccess::exchangeLaneCapturing (AudioEngine& engine, int lane, bool capturing)
{
    auto* source = engine.getLaneSource (lane);
    return source != nullptr && source->capturing.exchange (capturing);
}

float EngineFixtureAccess::streamVoiceLeft (const AudioEngine& engine, int frame)
{
    // Samples are interleaved, so the left one of a frame is at twice its number. Frames are
    // clamped: 300 reads frame 255, at index 510.
    return engine.streamVoice[(size_t)(2 * juce::jlimit (0, AudioEngine::chunkFrames - 1, frame))];
}

void EngineFixtureAccess::copyVoiceBlocks (const AudioEngine& engine, float* streamVoice, float* headphoneVoice)
{
    std::copy (engine.streamVoice.begin(), engine.streamVoice.end(), streamVoice);
    std::copy (engine.headphoneVoice.begin(), engine.headphoneVoice.end(), headphoneVoice);
}

bool EngineFixtureAccess::faultFirstVoiceEffect (AudioEngine& engine) noexcept
{
    auto& host = engine.vstHost;
    {
        const std::lock_guard<std::mutex> lock (host.chainMutex);
        const auto& nodes = host.chains[voiceChain];
        if (nodes.empty())
            return false;
        nodes.front()->faulted.exchange (true);
    }
    // Called after the inner block has released chainMutex, so the report does not run under that
    // lock.
    host.reportVocalFault();
    return true;
}

bool EngineFixtureAccess::readFirstStreamEffectCalls (AudioEngine& engine, std::uint64_t& calls) noexcept
{
    if (! tryEnterGate (engine.callbackGate))
        return false;
    auto& host = engine.vstHost;
    bool read = false;
    // Counted in before paused is read. In the reverse order a pause could begin between the two
    // steps and find no render to wait for.
    host.activeRenders.fetch_add (1);
    if (! host.paused.load())
    {
        const auto& nodes = host.chains[streamChain];
        if (! nodes.empty())
        {
            calls = nodes.front()->processCount.load();
            read = true;
        }
    }
    host.activeRenders.fetch_sub (1);
    leaveGate (engine.callbackGate);
    return read;
}

void EngineFixtureAccess::addPluginFormat (AudioEngine& engine, std::unique_ptr<juce::AudioPluginFormat> format)
{
    // The format list takes ownership of the raw pointer; a null format is ignored.
    if (format != nullptr)
        engine.vstHost.fixtureFormats.addFormat (format.release());
}
} // namespace rvl
