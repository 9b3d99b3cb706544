/*
 * Keeps the headphone twins in step with the Voice chain. updateHeadphoneTwins runs
 * stepHeadphoneTwins under the chain mutex; each step compares a fresh plan with twinSet, then
 * dismantles, re-synchronises, builds or clears, and often returns early for the next call to
 * continue. Twins gather in stagedTwins and move into twinSet once the plan is complete, while
 * audioTwinSet is the bare pointer the audio side reads. Serials tie a twin to its source node,
 * and change counts tell when a copy may be due.
 */
#include "dsp/ThreadRole.h"
#include "plugins/EffectLayout.h"
#include "plugins/HeadphoneTwins.h"
#include "plugins/VstHostNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

/*  Implementation notes

    A stream-only Voice effect keeps itself out of the headphones through a second path:
    a copy of the voice taken just before it, noise-reduced, then run through twins
    (second instances) of every later effect. The message thread builds, re-synchronises
    and retires that path in small steps from the upkeep, one plug-in instantiation per
    tick at most; the audio thread renders it without locks.

    Hand-over: a prepared set is published by storing audioTwinSet. To take it away the
    message thread clears `active`, lets the audio side fade out (it reports `quiet`, or
    250 ms pass), stores null and then checks through the headphone gate that no callback
    is still inside. Only then is the set changed or deleted. A set that the protocol or a
    failed preparation takes away at once also loses `active`, so the upkeep republishes
    it when its plan is still current instead of leaving the headphones on the chain's
    own output, stream-only effect included.
*/

namespace rvl
{
namespace
{
constexpr double detachWaitMs = 250.0;
constexpr double resyncQuietMs = 1000.0;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

// A missing instance counts as a difference, so two nodes are never taken for equal without a real
// comparison.
bool statesDiffer (VstHost::Node& source, VstHost::Node& twin)
{
    if (source.instance == nullptr || twin.instance == nullptr)
        return true;
    return stateOf (*source.instance) != stateOf (*twin.instance);
}

// Compares position by position, since twins run in chain order: a set for serials 7, 9 does not
// match a plan of 9, 7.
bool planMatches (const HeadphoneTwinSet& set, const std::vector<std::uint64_t>& serials, std::uint64_t first, bool chainStart)
{
    if (set.firstStreamOnlySerial != first || set.copyPointIsChainStart != chainStart || set.twins.size() != serials.size())
        return false;
    for (size_t i = 0; i < serials.size(); ++i)
        if (set.twins[i].sourceSerial != serials[i])
            return false;
    return true;
}

bool contains (const std::vector<std::uint64_t>& list, std::uint64_t serial)
{
    return std::find (list.begin(), list.end(), serial) != list.end();
}
} // namespace

fx2::DenoiseState headphoneNoiseSettings (int amount) noexcept
{
    fx2::DenoiseState s;
    s.amountDb = (double)amount;
    s.sensitivityPercent = 50.0;
    s.protectPercent = 50.0;
    s.underVoicePercent = 50.0;
    s.holdMs = 160.0;
    s.releaseMs = 160.0;
    s.learnedProfile = false;
    s.enabled = true;
    return s;
}

// Returns null once the node has left the Voice chain. The pointer is owned by the chain and is
// good only while the chain stays unchanged.
VstHost::Node* VstHost::findVoiceNode (std::uint64_t serial) const noexcept
{
    for (const auto& node : chains[voiceChain])
        if (node->serial == serial)
            return node.get();
    return nullptr;
}

std::size_t VstHost::getStagedTwinCount() const noexcept { return stagedTwins.size(); }

// The first stream-only effect marks the copy point, and later effects get a twin unless they are
// stream-only, have no instance or cannot run twice. With serials 3, 5 (stream-only), 8, 9
// (stream-only), 12 the result is first 5, serials 8 and 12, chainStart false. A first serial of 0
// means there is no stream-only effect.
void VstHost::planHeadphoneTwins (std::vector<std::uint64_t>& serials, std::uint64_t& firstSerial, bool& chainStart) const
{
    serials.clear();
    firstSerial = 0;
    chainStart = false;
    const auto& nodes = chains[voiceChain];
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const auto& node = *nodes[i];
        if (firstSerial == 0)
        {
            if (node.streamOnly)
            {
                firstSerial = node.serial;
                chainStart = i == 0;
            }
            continue;
        }
        // Bypass is not examined here, so toggling it does not change the plan or force a rebuild;
        // applyTwinBypass carries it over instead.
        if (! node.streamOnly && node.instance != nullptr && ! contains (cannotRunTwice, node.serial))
            serials.push_back (node.serial);
    }
}

bool VstHost::isTwinPlanCurrent() const
{
    if (twinSet == nullptr)
        return true;
    std::vector<std::uint64_t> serials;
    std::uint64_t first = 0;
    bool chainStart = false;
    planHeadphoneTwins (serials, first, chainStart);
    return first != 0 && planMatches (*twinSet, serials, first, chainStart);
}

// Does not wait, so a callback may still be using the set afterwards. The set therefore stays
// owned by twinSet, and tryDetachHeadphonePath must succeed before it is changed or deleted.
void VstHost::takeHeadphonePathAway() noexcept
{
    audioTwinSet.store (nullptr);
    if (twinSet != nullptr)
        twinSet->active.store (false);
}

// Made to be called again on later ticks until it returns true; false means the set must not be
// touched yet. If the pointer is already null, the fade is skipped and only the gate is checked.
bool VstHost::tryDetachHeadphonePath()
{
    if (twinSet == nullptr)
        return true;
    if (audioTwinSet.load() != nullptr)
    {
        twinSet->active.store (false);
        const auto now = nowMs();
        // Set by the first call only, with 0 meaning unset. A first call at 1000 ms gives 1250,
        // and later calls keep that limit instead of pushing it back.
        if (detachDeadline == 0.0)
            detachDeadline = now + detachWaitMs;
        // The deadline matters when no callback is running, because then nobody would report
        // `quiet`.
        if (! twinSet->quiet.load() && now < detachDeadline)
            return false; // still fading out
        audioTwinSet.store (nullptr);
    }

    // A callback that enters after the store finds no set; one still inside shows in the count.
    const auto word = closeGate (headphoneGate);
    // The gate is reopened at once, whatever the result; `word` keeps what was seen at closing,
    // and an undrained gate is simply tried again by the next call.
    openGate (headphoneGate);
    if (! isGateDrained (word))
        return false;
    detachDeadline = 0.0;
    return true;
}

// Copies the whole state first, then evens out parameters that still differ. False means the twin
// cannot follow its source: makeHeadphoneTwin then drops it, and a re-sync marks it faulted.
bool VstHost::syncTwinFromSource (HeadphoneTwin& entry, Node& source)
{
    notePluginOperation();
    if (source.instance == nullptr || entry.twin == nullptr || entry.twin->instance == nullptr)
        return false;
    auto& twin = *entry.twin->instance;

    const auto state = stateOf (*source.instance);
    entry.sourceChangeCount = source.stateChangeCount.load();
    if (state.getSize() > 0)
        twin.setStateInformation (state.getData(), (int)state.getSize());

    const auto& from = source.instance->getParameters();
    const auto& to = twin.getParameters();
    // Parameters are paired by index below, which only works when both lists have the same length.
    if (from.size() != to.size())
        return false;
    // Differences up to one millionth are left alone: 0.5 against 0.5000004 stays, 0.25 against
    // 0.3 is set.
    for (int i = 0; i < from.size(); ++i)
        if (from[i]->isAutomatable())
            if (const auto value = from[i]->getValue(); std::abs (value - to[i]->getValue()) > 1.0e-6f)
                to[i]->setValue (value);
    return true;
}

// On success the twin waits in stagedTwins. On any failure, exceptions included, the source goes
// on the cannotRunTwice list, so the next plan leaves it out and the build can go on without it.
bool VstHost::makeHeadphoneTwin (Node& source)
{
    notePluginOperation();
    HeadphoneTwin entry;
    entry.sourceSerial = source.serial;
    bool made = false;
    try
    {
        entry.twin = std::make_unique<Node>();
        auto& twin = *entry.twin;
        twin.description = source.description;
        twin.rowId = source.rowId;
        twin.classUid = source.classUid;
        twin.bypassed = source.bypassed;
        if (source.instance != nullptr)
            twin.state = stateOf (*source.instance);
        if (source.instance != nullptr && instantiateEffect (twin))
        {
            // The twin's own changes are not changes of the hosted plug-ins.
            twin.generationLink = nullptr;
            // The source now holds a bare pointer into the twin, so every way out that destroys
            // the twin has to clear this target first.
            source.setMirrorTarget (twin.instance.get());
            // A twin whose state bytes differ even right after a copy is remembered in
            // stateDiffers, since comparing bytes can then no longer show that nothing changed.
            made = syncTwinFromSource (entry, source);
            if (made)
                entry.stateDiffers = statesDiffer (source, twin);
        }
    }
    catch (...)
    {
        made = false;
    }

    if (made)
    {
        stagedTwins.push_back (std::move (entry));
        return true;
    }
    source.setMirrorTarget (nullptr);
    cannotRunTwice.push_back (source.serial);
    setStatusText (source.description.name + " cannot run twice. The headphones skip it; Stream is unchanged.");
    return false; // the new node dies with entry, after the mirroring into it has stopped
}

// Stops the mirroring before destroying the twin. The source may already have left the chain. The
// entry stays behind with a null twin, and callers erase such entries.
void VstHost::retireTwin (HeadphoneTwin& entry)
{
    if (auto* source = findVoiceNode (entry.sourceSerial))
        source->setMirrorTarget (nullptr);
    entry.twin.reset();
}

// Stops a running worker and starts it afresh if offloading is wanted. The worker object is kept
// when it is not, so other code must ask isRunning() and not just test the pointer.
void VstHost::updateTwinOffload (Node& twin)
{
    if (twin.heavyWorker != nullptr && twin.heavyWorker->isRunning())
        twin.heavyWorker->stop();
    if (! isOffloadWanted (twin))
        return;
    if (twin.heavyWorker == nullptr)
        twin.heavyWorker = std::make_unique<HeavyPluginWorker>();
    twin.heavyHost = this;
    twin.voiceSide = true;
    try
    {
        twin.heavyWorker->start (getHeavyWorkerLatency(), &twin, &VstHost::heavyProcess, &VstHost::heavyEnter, &VstHost::heavyLeave);
    }
    catch (...)
    {
        twin.heavyWorker->stop(); // no thread: the twin stays in the callback
    }
}

// Writes plain fields that the audio side also uses, such as fade, fadeGain and warmupRemaining.
// The upkeep therefore calls it only before a set is published or after it has been detached.
void VstHost::prepareHeadphoneTwins (HeadphoneTwinSet& set, bool full)
{
    std::int64_t latency = 0;
    for (auto& entry : set.twins)
    {
        auto& twin = *entry.twin;
        twin.fade = twin.bypassed ? 0.0f : 1.0f;
        updateTwinOffload (twin);
        latency += twin.latency.load();
        if (twin.heavyWorker != nullptr && twin.heavyWorker->isRunning())
            latency += twin.heavyWorker->getLatency();
    }

    if (full)
    {
        for (auto& reducer : set.noiseReducers)
            reducer.prepare (sampleRate, headphoneNoiseSettings (0));
        // No amount from 0 up equals -1, so the first rendered block applies the real noise
        // setting.
        set.appliedNoiseAmount = -1;
    }
    else
    {
        for (auto& reducer : set.noiseReducers)
            reducer.reset();
    }

    set.fadeGain = 0.0f;
    // The path stays silent until delayed audio has come through. At 48000 Hz with 512 frames of
    // latency this is 2400 + 512 = 2912 frames; in blocks of 256 the count reaches 0 in the
    // twelfth block, and the fade-in starts with the thirteenth.
    const auto warmup = latency + (std::int64_t) (0.05 * sampleRate);
    set.warmupRemaining = (std::int32_t)std::min<std::int64_t> (warmup, std::numeric_limits<std::int32_t>::max());
    set.quiet.store (true);
}

// Covers staged twins as well as those in the set, so a twin waiting to be published is not left
// with an old preparation. Workers stop first, because they must not run an instance that is being
// reset.
void VstHost::reprepareHeadphoneTwins (bool full)
{
    try
    {
        auto reprepare = [this] (HeadphoneTwin& entry)
        {
            auto& twin = *entry.twin;
            if (twin.heavyWorker != nullptr)
                twin.heavyWorker->stop();
            if (twin.instance != nullptr)
            {
                twin.instance->reset();
                prepareEffect (twin);
            }
        };
        if (twinSet != nullptr)
            for (auto& entry : twinSet->twins)
                reprepare (entry);
        for (auto& entry : stagedTwins)
            reprepare (entry);
        if (twinSet != nullptr)
            prepareHeadphoneTwins (*twinSet, full);
    }
    catch (...)
    {
        takeHeadphonePathAway(); // the headphones keep hearing the chain's own output
    }
}

// Reaches only twins already in the set; staged ones take over the bypass when the set is built.
void VstHost::applyTwinBypass (const Node& source)
{
    if (twinSet == nullptr)
        return;
    for (auto& entry : twinSet->twins)
    {
        if (entry.sourceSerial != source.serial)
            continue;
        auto& twin = *entry.twin;
        twin.bypassed = source.bypassed;
        // Returning from bypass clears the old audio inside the plug-in and fades in from 0. Going
        // into bypass leaves `fade` alone, because the renderer keeps running the twin until it
        // has reached 0.
        if (! twin.bypassed && twin.instance != nullptr)
        {
            twin.instance->reset();
            twin.fade = 0.0f;
        }
        updateTwinOffload (twin);
    }
}

// Adds the effects before the copy point to the twins after it. With latencies of 100, 300
// (stream-only) and 64, the headphones get 164 while the full chain has 464. Bypassed or faulted
// nodes add nothing, and a running worker adds its own delay.
std::int32_t VstHost::headphonePathLatency() const noexcept
{
    if (! isHeadphonePathRendered() || ! isTwinPlanCurrent())
        return chainLatency[voiceChain].load();

    const auto active = [] (const Node& node) -> std::int64_t
    {
        if (node.instance == nullptr || node.bypassed || node.faulted.load())
            return 0;
        return (std::int64_t)node.latency.load() + (node.heavyWorker != nullptr && node.heavyWorker->isRunning() ? node.heavyWorker->getLatency() : 0);
    };
    // Summed in 64 bits so the total cannot wrap before it is capped to the 32-bit result.
    std::int64_t sum = 0;
    for (const auto& node : chains[voiceChain])
    {
        if (node->serial == twinSet->firstStreamOnlySerial)
            break;
        sum += active (*node);
    }
    for (const auto& entry : twinSet->twins)
        sum += active (*entry.twin);
    return (std::int32_t)std::min<std::int64_t> (sum, std::numeric_limits<std::int32_t>::max());
}

void VstHost::updateHeadphoneTwins()
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock() || isEditorOpening())
        return;
    try
    {
        stepHeadphoneTwins();
    }
    catch (...)
    {
        takeHeadphonePathAway();
    }
}

void VstHost::stepHeadphoneTwins()
{
    // Forgets effects that have left the chain, so the list does not keep growing.
    cannotRunTwice.erase (std::remove_if (cannotRunTwice.begin(), cannotRunTwice.end(),
                                          [this] (std::uint64_t serial)
                                          {
                                              return findVoiceNode (serial) == nullptr;
                                          }),
                          cannotRunTwice.end());

    std::vector<std::uint64_t> plan;
    std::uint64_t first = 0;
    bool chainStart = false;
    planHeadphoneTwins (plan, first, chainStart);

    // Also taken when the last stream-only effect is gone: `first` is then 0, which no built set
    // carries, and the twins moved to staging are retired at the end of this same call.
    if (twinSet != nullptr && ! planMatches (*twinSet, plan, first, chainStart))
    {
        if (! tryDetachHeadphonePath())
            return;
        // Twins still wanted are reused from the staging list, not instantiated again.
        for (auto& entry : twinSet->twins)
            stagedTwins.push_back (std::move (entry));
        twinSet.reset();
        publishChainLatencies();
    }

    if (first != 0 && twinSet != nullptr)
    {
        auto& set = *twinSet;
        bool reprepared = false;
        // The exchange stands left of the `||` so that it runs for each twin; the other way round,
        // one raised flag would leave the later ones uncleared. A raised flag means latencies are
        // published again, as a faulted twin no longer counts.
        for (auto& entry : set.twins)
            reprepared = entry.twin->needsReprepare.exchange (false) || reprepared;
        if (reprepared)
            publishChainLatencies();

        // Needs a detached set. The pointer is stored last, so the audio thread cannot pick up a
        // set that is still being prepared.
        auto republish = [this, &set]
        {
            resyncSince = 0.0;
            prepareHeadphoneTwins (set, true);
            set.active.store (true);
            audioTwinSet.store (&set);
            publishChainLatencies();
        };

        std::uint64_t counterSum = 0;
        bool dirty = false;
        for (auto& entry : set.twins)
        {
            // The lookup cannot fail here: the set matches a plan just made from this chain, and
            // the mutex is still held.
            const auto count = findVoiceNode (entry.sourceSerial)->stateChangeCount.load();
            counterSum += count;
            dirty = dirty || count != entry.sourceChangeCount;
        }
        if (! dirty)
        {
            resyncSince = 0.0;
            // An unchanged but inactive set was taken away by other code, so it is put back once
            // no callback is inside.
            if (! set.active.load() && tryDetachHeadphonePath())
                republish();
            return;
        }

        // A source must stay unchanged for a second before its twin follows.
        const auto now = nowMs();
        // Any new change restarts the wait. If the sum moves at 5000 ms and again at 5600 ms, the
        // copy comes at 6600 ms at the earliest.
        if (resyncSince == 0.0 || counterSum != resyncCounterSum)
        {
            resyncSince = now;
            resyncCounterSum = counterSum;
        }
        if (now - resyncSince < resyncQuietMs)
            return;

        std::vector<HeadphoneTwin*> listed;
        for (auto& entry : set.twins)
        {
            auto& source = *findVoiceNode (entry.sourceSerial);
            const auto count = source.stateChangeCount.load();
            if (count == entry.sourceChangeCount)
                continue;
            // A count can rise without the state ending up different. The new count is then
            // accepted without a detach, so the headphones are not interrupted. With stateDiffers
            // set, the comparison is skipped and the twin is copied.
            if (! entry.stateDiffers && ! statesDiffer (source, *entry.twin))
            {
                entry.sourceChangeCount = count;
                continue;
            }
            listed.push_back (&entry);
        }
        if (listed.empty())
        {
            resyncSince = 0.0;
            return;
        }

        // While the fade runs, resyncSince keeps its value, so the next tick gets back here
        // without waiting another second.
        if (! tryDetachHeadphonePath())
            return;
        for (auto* entry : listed)
        {
            auto& twin = *entry->twin;
            auto& source = *findVoiceNode (entry->sourceSerial);
            // The worker must not process while the state is replaced; republish starts it again
            // through prepareHeadphoneTwins.
            if (twin.heavyWorker != nullptr && twin.heavyWorker->isRunning())
                twin.heavyWorker->stop();
            try
            {
                if (syncTwinFromSource (*entry, source))
                {
                    twin.faulted.store (false);
                    twin.instance->reset();
                    prepareEffect (twin);
                    entry->stateDiffers = statesDiffer (source, twin);
                }
                else
                {
                    // The renderer skips a faulted twin, so one failed copy does not keep the
                    // others from being published again.
                    twin.faulted.store (true);
                }
            }
            catch (...)
            {
                twin.faulted.store (true);
            }
        }
        republish();
        return;
    }

    if (first != 0)
    {
        // Checked only before building. A set that already exists is not removed by this switch
        // here.
        if (! headphonePathEnabled.load())
            return;

        for (auto& entry : stagedTwins)
            if (! contains (plan, entry.sourceSerial))
                retireTwin (entry);
        stagedTwins.erase (std::remove_if (stagedTwins.begin(), stagedTwins.end(),
                                           [] (const HeadphoneTwin& entry)
                                           {
                                               return entry.twin == nullptr;
                                           }),
                           stagedTwins.end());

        // The returned pointers go into stagedTwins and stop being valid as soon as that vector
        // grows or shrinks.
        auto staged = [this] (std::uint64_t serial) -> HeadphoneTwin*
        {
            for (auto& entry : stagedTwins)
                if (entry.sourceSerial == serial)
                    return &entry;
            return nullptr;
        };
        // A plan of three effects with nothing staged takes three ticks to instantiate, and the
        // fourth publishes the set.
        for (const auto serial : plan)
            if (staged (serial) == nullptr)
            {
                makeHeadphoneTwin (*findVoiceNode (serial));
                return; // one instantiation per tick, whatever its outcome
            }

        // Every planned source has a staged twin by now; a plan that changed under us waits
        // for the next tick rather than publishing a set with a hole.
        std::vector<HeadphoneTwin*> ready;
        for (const auto serial : plan)
        {
            auto* entry = staged (serial);
            const auto* voice = findVoiceNode (serial);
            if (entry == nullptr || voice == nullptr)
                return;
            auto* twin = entry->twin.get();
            if (twin == nullptr)
                return;
            // Bypass may have been toggled while the twin was staged, where applyTwinBypass does
            // not reach it.
            twin->bypassed = voice->bypassed;
            ready.push_back (entry);
        }
        auto set = std::make_unique<HeadphoneTwinSet>();
        set->firstStreamOnlySerial = first;
        set->copyPointIsChainStart = chainStart;
        // Plan order is kept, because both planMatches and the renderer go by position. Each moved
        // entry leaves a null twin behind, which the erase below removes.
        for (auto* entry : ready)
            set->twins.push_back (std::move (*entry));
        stagedTwins.erase (std::remove_if (stagedTwins.begin(), stagedTwins.end(),
                                           [] (const HeadphoneTwin& entry)
                                           {
                                               return entry.twin == nullptr;
                                           }),
                           stagedTwins.end());
        prepareHeadphoneTwins (*set, true);
        set->active.store (true);
        set->quiet.store (true);
        // twinSet takes ownership before the bare pointer is published, so the audio side never
        // sees a set without an owner.
        twinSet = std::move (set);
        audioTwinSet.store (twinSet.get());
        publishChainLatencies();
        return;
    }

    // Without a stream-only effect no twin is needed, so mirroring stops and the staged instances
    // are released.
    for (auto& entry : stagedTwins)
        retireTwin (entry);
    stagedTwins.clear();
}
} // namespace rvl

namespace rvl
{
// False means the mutex was busy and nothing was changed, so the request has to be made again.
// Clearing cannotRunTwice gives refused effects another try, which can change the plan and rebuild
// the set.
bool VstHost::requestHeadphoneResync()
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock (chainMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;
    cannotRunTwice.clear();
    if (twinSet != nullptr)
        for (auto& entry : twinSet->twins)
        {
            // Makes the next step skip the byte comparison, so a twin is copied even if its state
            // looks equal.
            entry.stateDiffers = true;
            entry.sourceChangeCount = ~std::uint64_t { 0 }; // never a source's count: the next step copies
        }
    // The quiet second starts anew, so the copy follows after that wait and not at once.
    resyncSince = 0.0;
    return true;
}
} // namespace rvl
