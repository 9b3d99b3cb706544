/*
 * Checks how a VstHost takes over a saved project. prepareProjectRestore builds the new chains in
 * a PreparedVstProject beside the live ones, while the record holds the chain mutex and keeps the
 * app lanes stopped; commitProjectRestore exchanges the two sets, and the lanes run again once the
 * record is reset. A refused or abandoned restore must leave a HostPicture equal to the one taken
 * before. Other tests switch lanes between applications with setAppInsertOwner, whose bank
 * remembers an application's chain as text, and cover interrupted loads, open editors and the
 * headphone path.
 */
#include "plugins/EditorLease.h"
#include "plugins/HeadphoneTwins.h"
#include "plugins/PreparedVstProject.h"
#include "plugins/tests/ChainFixtures.h"
#include "plugins/tests/HostTestSupport.h"
#include "storage/AppInsertChecks.h"
#include "storage/ProjectVstChain.h"
#include "storage/VocalProcessingPayload.h"
#include "tests/support/HeldElsewhere.h"

#include <atomic>
#include <thread>

using namespace rvl;
using namespace rvl::test;

namespace
{
const juce::String appA ("/usr/bin/player-a"), appB ("/usr/bin/player-b"), appC ("/usr/bin/player-c");

// The state stays empty, and the row keeps the rowId it was made with, by which the commit test
// finds it again in the live chain.
PluginRow fixtureRow (const juce::String& fixture, bool streamOnly = false)
{
    PluginRow row;
    row.description = describeFixture (fixture);
    row.streamOnly = streamOnly;
    return row;
}

juce::String fixtureChain (std::initializer_list<const char*> fixtures, bool bypassFirst = false)
{
    std::vector<FixtureEffect> effects;
    for (const auto* name : fixtures)
    {
        FixtureEffect e;
        e.description = describeFixture (name);
        e.state = {};
        effects.push_back (e);
    }
    // front() on an empty vector is undefined, so a chain without effects ignores the flag.
    // fixtureChain ({}) is valid and gives the text of an empty chain.
    if (bypassFirst && ! effects.empty())
        effects.front().bypass = true;
    return makeChainText (effects);
}

// One entry for each of four Returns or app lanes, in index order. An empty text means an empty
// Return or a lane without an owner, so texts (appB, {}, appC) fills lanes 0 and 2 only.
std::array<juce::String, 4> texts (juce::String a = {}, juce::String b = {}, juce::String c = {}, juce::String d = {})
{
    return { a, b, c, d };
}

/** What a failed restore must leave alone: every chain's nodes, revisions and owners. */
struct HostPicture
{
    // Serials are kept in chain order, so a rebuilt or moved node shows even when it runs the same
    // plugin with the same settings.
    std::vector<std::vector<std::uint64_t>> serials;
    std::vector<ChainToken> tokens;
    std::uint64_t generation = 0;
    AppInsertOwnerBank bank;
    std::array<juce::String, numAppLanes> owners;
    int headphoneNoise = 0;

    bool operator== (const HostPicture& other) const
    {
        // The sizes are compared first because the loop indexes both vectors by the length of this
        // one.
        if (tokens.size() != other.tokens.size())
            return false;
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].revision != other.tokens[i].revision || tokens[i].appOwner != other.tokens[i].appOwner)
                return false;
        return serials == other.serials && generation == other.generation && bank == other.bank && owners == other.owners
               && headphoneNoise == other.headphoneNoise;
    }
};

class ProjectRestore : public HostTest
{
protected:
    // Take it before a prepare or after the record is reset: while a record holds the chain mutex,
    // getChainSnapshot is refused and the chains cannot be read.
    HostPicture picture()
    {
        HostPicture p;
        for (int chain = 0; chain < numVstChains; ++chain)
        {
            const auto s = snapshot (chain);
            std::vector<std::uint64_t> serials;
            for (const auto& e : s.effects)
                serials.push_back (e.nodeSerial);
            p.serials.push_back (serials);
            p.tokens.push_back (s.token);
        }
        p.generation = host->getGeneration();
        EXPECT_TRUE (host->copyAppInsertBank (p.bank));
        for (int lane = 0; lane < numAppLanes; ++lane)
        {
            juce::String name;
            EXPECT_TRUE (host->getAppLaneOwner (lane, p.owners[(size_t)lane], name));
        }
        p.headphoneNoise = host->getHeadphoneNoiseAmount();
        return p;
    }

    bool lanesOpen() const
    {
        for (int lane = 0; lane < numAppLanes; ++lane)
            if (isGateClosed (host->getLaneGateWord (lane)))
                return false;
        return true;
    }

    /** A live host with something in every kind of chain and lane 0 owned by appA. */
    void fillLiveHost()
    {
        add (voiceChain, "RvlGain");
        add (streamChain, "RvlGain");
        add (sharedReturn1, "RvlGain");
        // The owner comes before the effect, so RvlGain goes into appA's chain; an owner set
        // afterwards would swap in that application's remembered chain.
        ASSERT_TRUE (host->setAppInsertOwner (0, appA, "Player A").wasOk());
        add (appInsert1, "RvlGain");
    }

    // The defaults describe a project with empty Returns, an empty bank and no lane owners.
    // exclusive is true for a preset project and false for a legacy one, which accepts more Voice
    // states.
    juce::Result prepare (PreparedVstProject& record, const Vst3Payload& voice, const Vst3Payload& stream, bool exclusive,
                          const VstHost::ReturnChainTexts& returns = {}, const AppInsertOwnerBank& bank = {},
                          const VstHost::LaneTexts& lanes = {}, const VstHost::LaneTexts& names = {})
    {
        return host->prepareProjectRestore (record, voice, stream, exclusive, returns, bank, lanes, names);
    }
};
} // namespace

TEST_F (ProjectRestore, preparedChainsWaitBesideTheLiveHostAndCommitTogether)
{
    fillLiveHost();
    prepareAndRelease();
    const auto before = picture();
    const auto oldVoiceSerial = before.serials[voiceChain].at (0);

    Vst3Payload voice;
    voice.headphoneNoise = 12;
    voice.rows = { fixtureRow ("RvlParams"), fixtureRow ("RvlGain", true) };
    voice.rows[1].bypassed = true;
    Vst3Payload stream;
    // Marked stream-only although it sits in the Stream chain, to show later that the mark is
    // dropped there.
    stream.rows = { fixtureRow ("RvlLatency", true) };
    const auto returns = texts (fixtureChain ({ "RvlGain" }), {}, fixtureChain ({ "RvlParams", "RvlGain" }, true));
    // Lane 0 asks for appB, which this bank knows, and lane 2 for appC, which it does not; appC
    // therefore becomes a third entry with an empty chain. appA stays remembered without a lane.
    const AppInsertOwnerBank bank { { appA, "Player A", fixtureChain ({ "RvlParams" }) },
                                    { appB, "Player B", fixtureChain ({ "RvlGain", "RvlGain" }) } };

    PreparedVstProject record;
    ASSERT_TRUE (prepare (record, voice, stream, true, returns, bank, texts (appB, {}, appC), texts ("Player B", {}, "Player C")).wasOk());

    // Nothing live has changed; the lanes are stopped and every other change is refused.
    for (int lane = 0; lane < numAppLanes; ++lane)
        EXPECT_TRUE (isGateClosed (host->getLaneGateWord (lane))) << lane;
    ChainSnapshot ignored;
    EXPECT_FALSE (host->getChainSnapshot (voiceChain, ignored)) << "the record holds the chain mutex";
    EXPECT_EQ (host->addEffect (streamChain, describeFixture ("RvlGain"), {}).getErrorMessage(),
               "Audio configuration is busy. Try again.");
    EXPECT_EQ (host->getChainNodes (voiceChain).at (0)->serial, oldVoiceSerial);
    EXPECT_EQ (host->getGeneration(), before.generation);
    ASSERT_EQ (record.voice.size(), 2u);
    EXPECT_TRUE (record.voice[0]->instance != nullptr);
    EXPECT_EQ (record.voice[0]->generationLink.load(), nullptr) << "a prepared node does not move the live generation";
    // On a live node this change would raise the host's generation. Before the commit the node has
    // no link to that counter, so the change must go unnoticed; the same kind of change is
    // repeated after the commit and has to raise it.
    record.voice[0]->instance->getParameters()[0]->setValueNotifyingHost (0.5f);
    EXPECT_EQ (host->getGeneration(), before.generation);
    ASSERT_EQ (record.bank.size(), 3u) << "an owner the bank did not know gets an empty entry";
    EXPECT_EQ (record.bank[2], (AppInsertOwner { appC, "Player C", writeVstChainXml (Vst3Payload {}) }));

    // An exchange, not a copy: the one-effect Voice chain, the one-entry bank and lane 0's owner
    // move into the record as the new ones go live.
    host->commitProjectRestore (record);

    // The record now holds the previous chains, alive until it goes.
    ASSERT_EQ (record.voice.size(), 1u);
    EXPECT_EQ (record.voice[0]->serial, oldVoiceSerial);
    EXPECT_TRUE (record.voice[0]->instance != nullptr);
    ASSERT_EQ (record.bank.size(), 1u) << "the bank the host had";
    EXPECT_EQ (record.bank[0].path, appA);
    EXPECT_EQ (record.laneIdentities[0], appA);
    // Lets go of the previous chains, the mutex and the lane stop. The gates and the new picture
    // are read only after it.
    record.reset();
    EXPECT_TRUE (lanesOpen());

    const auto after = picture();
    EXPECT_GT (after.generation, before.generation);
    // Exactly one step for each chain, also for one that is empty before and after, so a token
    // from before the restore no longer matches. The lanes get new owner tokens as well, even
    // lanes 1 and 3, which end without an owner.
    for (int chain = 0; chain < numVstChains; ++chain)
        EXPECT_EQ (after.tokens[(size_t)chain].revision, before.tokens[(size_t)chain].revision + 1) << chain;
    for (int lane = 0; lane < numAppLanes; ++lane)
        EXPECT_NE (after.tokens[(size_t)(appInsert1 + lane)].appOwner, before.tokens[(size_t)(appInsert1 + lane)].appOwner);
    EXPECT_EQ (after.owners, texts (appB, {}, appC));
    EXPECT_EQ (after.headphoneNoise, 12);
    ASSERT_EQ (after.bank.size(), 3u);

    const auto voiceNow = snapshot (voiceChain);
    ASSERT_EQ (voiceNow.effects.size(), 2u);
    EXPECT_EQ (voiceNow.effects[0].rowId, voice.rows[0].rowId);
    EXPECT_EQ (voiceNow.effects[1].rowId, voice.rows[1].rowId);
    EXPECT_TRUE (voiceNow.effects[1].streamOnly && voiceNow.effects[1].bypassed);
    const auto streamNow = snapshot (streamChain);
    ASSERT_EQ (streamNow.effects.size(), 1u);
    EXPECT_FALSE (streamNow.effects[0].streamOnly) << "stream-only belongs to the Voice chain";
    EXPECT_TRUE (streamNow.effects[0].loaded);
    EXPECT_GT (host->getChainWord (streamChain), 0) << "latencies are published";

    const std::array<size_t, 4> returnSizes { 1, 0, 2, 0 };
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ (snapshot (sharedReturn1 + index).effects.size(), returnSizes[(size_t)index]) << index;
    EXPECT_TRUE (snapshot (sharedReturn1 + 2).effects[0].bypassed);
    EXPECT_EQ (snapshot (appInsert1).effects.size(), 2u) << "lane 0 runs appB's remembered chain";
    EXPECT_TRUE (snapshot (appInsert1 + 2).effects.empty()) << "a new owner starts empty";
    EXPECT_EQ (snapshot (appInsert1).appIdentity, appB);

    // Every new node now moves the host's generation.
    for (const int chain : { (int)voiceChain, (int)sharedReturn1, (int)appInsert1 })
    {
        const auto generation = host->getGeneration();
        node (chain, 0).instance->getParameters()[0]->setValueNotifyingHost (0.25f);
        EXPECT_GT (host->getGeneration(), generation) << chain;
    }

    // The new chains run.
    host->setVoiceHold (true);
    ASSERT_TRUE (host->prepareToPlay (48000.0, 256));
    host->setVoiceHold (false);
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_TRUE (host->processAppInsertChain (0, l.data(), r.data(), 256));
    EXPECT_GT (node (appInsert1, 0).processCount.load(), 0u);
}

TEST_F (ProjectRestore, everyRefusalLeavesTheHostExactlyAsItWas)
{
    fillLiveHost();
    prepareAndRelease();

    Vst3Payload plain;
    plain.rows = { fixtureRow ("RvlGain") };
    Vst3Payload foreignState = plain;
    // Eight bytes with NULs inside, hence the explicit length. The same payload is refused in a
    // preset project and accepted in a legacy one below.
    foreignState.rows[0].state = juce::MemoryBlock ("VC2!\0\0\0\0", 8);
    FixtureEffect foreignEffect;
    foreignEffect.description = describeFixture ("RvlGain");
    foreignEffect.state = juce::MemoryBlock ("not a host state", 16);

    // A bank of 32 is at the limit and is refused only when a lane needs one more owner; 33
    // entries are refused by themselves.
    AppInsertOwnerBank full;
    for (int i = 0; i < 32; ++i)
        full.push_back ({ "/opt/app" + juce::String (i), "App", fixtureChain ({}) });
    auto overFull = full;
    overFull.push_back ({ "/opt/app32", "App", fixtureChain ({}) });

    struct Case
    {
        const char* name;
        Vst3Payload voice;
        bool exclusive;
        VstHost::ReturnChainTexts returns;
        AppInsertOwnerBank bank;
        VstHost::LaneTexts lanes;
        juce::String expected;
    };
    // Each row breaks one rule and names the message it must get. The foreign Voice state is
    // paired with exclusive set to true because a legacy project would take it, while foreign
    // states in a Return or in the bank are refused even with it false.
    const std::vector<Case> cases = {
        { "33 owners", plain, true, {}, overFull, {}, "Maximum 32 remembered app insert owners; nothing evicted" },
        { "a full bank and an unknown lane owner", plain, true, {}, full, texts ({}, appC), "App owner bank full; project unchanged" },
        { "a relative lane owner", plain, true, {}, {}, texts ("bin/player"), "Invalid app insert owner" },
        { "one application on two lanes", plain, true, {}, {}, texts (appA, {}, appA), "Application already owns another capture slot" },
        { "a foreign Voice state in a preset project", foreignState, true, {}, {}, {}, "Invalid VST3 host state; project unchanged" },
        { "an unreadable Return", plain, false, texts ({}, "<RavelinthorpeVstChain version=\"2\"/>"), {}, {}, "Invalid/unsupported VST chain" },
        { "a Return that is no XML", plain, false, texts ("<!DOCTYPE x><RavelinthorpeVstChain version=\"1\"/>"), {}, {}, "Unsupported XML markup" },
        { "a foreign Return state", plain, false, texts ({}, {}, {}, makeChainText ({ foreignEffect })), {}, {}, "Invalid Return VST3 state" },
        { "a foreign state in the bank", plain, false, {}, { { appB, "B", makeChainText ({ foreignEffect }) } }, {}, "Invalid app VST3 host state" },
    };

    const auto before = picture();
    for (const auto& c : cases)
    {
        // A fresh record for each case, so nothing carries over. It is reset before the checks, as
        // a record still holding the mutex would block the picture.
        PreparedVstProject record;
        EXPECT_EQ (prepare (record, c.voice, {}, c.exclusive, c.returns, c.bank, c.lanes).getErrorMessage(), c.expected) << c.name;
        record.reset();
        EXPECT_TRUE (lanesOpen()) << c.name;
        EXPECT_TRUE (picture() == before) << c.name;
    }

    // A legacy project takes any state its chain reader accepted.
    PreparedVstProject legacy;
    // Prepared but not committed: the reset throws the built chains away and the live host keeps
    // its own.
    EXPECT_TRUE (prepare (legacy, foreignState, {}, false).wasOk());
    legacy.reset();
    EXPECT_TRUE (picture() == before);
}

TEST_F (ProjectRestore, busyMutexAndRunningRendersAreRefused)
{
    fillLiveHost();
    prepareAndRelease();

    {
        // prepare must give up instead of waiting for the mutex, since the holder is released only
        // after the call has returned.
        test::HeldElsewhere holder (host->getChainMutex());
        PreparedVstProject record;
        const auto result = prepare (record, {}, {}, false);
        holder.release();
        EXPECT_EQ (result.getErrorMessage(), "Plugin lifecycle busy; project unchanged");
        // Checked without a reset: a prepare refused for the busy mutex leaves neither the lock
        // nor the lane stop in the record.
        EXPECT_FALSE (record.lock.owns_lock());
        EXPECT_FALSE (record.laneStop.isHeld());
    }

    // A callback stuck inside the Stream chain, then one inside an app lane.
    for (const int chain : { (int)streamChain, (int)appInsert1 + 1 })
    {
        add (chain, "RvlStall");
        // The stall effect goes to the end of the chain: index 1 behind RvlGain in the Stream
        // chain, index 0 in the empty lane 1.
        const auto index = (int)host->getChainNodes (chain).size() - 1;
        ASSERT_TRUE (host->callWithEffect (chain, index, [] (juce::AudioPluginInstance& p)
                                           {
                                               p.getParameters()[0]->setValueNotifyingHost (0.2f);
                                           })
                         .wasOk());
        prepareAndRelease();
        auto& stalled = node (chain, index);
        // Read before the thread starts. A changed count then shows that the render has entered
        // the stall effect, so prepare really meets a running callback.
        const auto count = stalled.processCount.load();
        std::thread render ([this, chain]
                            {
                                std::vector<float> l (256, 1.0f), r (256, 1.0f);
                                host->processChain (chain, l.data(), r.data(), 256);
                            });
        while (stalled.processCount.load() == count)
            std::this_thread::yield();

        // Taken here and not at the start, because adding the stall effect has already changed the
        // serials and revisions.
        const auto inside = picture();
        PreparedVstProject record;
        EXPECT_EQ (prepare (record, {}, {}, false).getErrorMessage(), "Plugin rendering active; project unchanged") << chain;
        record.reset();
        // A std::thread destroyed while joinable ends the program, so the checks between its start
        // and this join are EXPECTs, which do not leave the function.
        render.join();
        EXPECT_TRUE (lanesOpen());
        EXPECT_TRUE (picture() == inside) << chain;

        // With the render finished the same request succeeds. The record goes at the end of the
        // pass and gives the mutex back, which the add of the next pass needs.
        PreparedVstProject again;
        EXPECT_TRUE (prepare (again, {}, {}, false).wasOk()) << "nothing inside any more";
    }
}

TEST_F (ProjectRestore, anInterruptedLoadSkipsItsModuleAndKeepsReturnsUnloaded)
{
    const auto marked = describeFixture ("RvlGain");
    ASSERT_TRUE (host->getDataFolder().createDirectory().wasOk());
    // The marker names a module whose load was cut short, as a crash would leave it. The folder
    // has to exist before the file can be written.
    ASSERT_TRUE (host->getLoadingMarkerFile().replaceWithText (marked.fileOrIdentifier + "\n"));

    Vst3Payload voice;
    voice.rows = { fixtureRow ("RvlGain") };
    // RvlGain sits second in the second Return, among effects the marker does not name, so both
    // reasons for staying unloaded occur: held after the crash, and recovery mode.
    const auto returns = texts (fixtureChain ({ "RvlParams" }), fixtureChain ({ "RvlLatency", "RvlGain" }));
    const AppInsertOwnerBank bank { { appA, "A", fixtureChain ({ "RvlParams" }) } };

    PreparedVstProject record;
    ASSERT_TRUE (prepare (record, voice, {}, true, returns, bank, texts (appA), texts ("A")).wasOk());
    ASSERT_EQ (record.voice.size(), 1u);
    EXPECT_EQ (record.voice[0]->instance, nullptr);
    EXPECT_EQ (record.voice[0]->statusText, "Off: this plugin crashed while loading. Turn it on to load it again.");
    for (const auto& nodes : record.returns)
        for (const auto& n : nodes)
        {
            EXPECT_EQ (n->instance, nullptr);
            EXPECT_EQ (n->statusText, n->heldAfterCrash ? "Off: this plugin crashed while loading. Turn it on to load it again."
                                                        : "Recovery mode: Retry unavailable to load this effect.");
        }
    EXPECT_TRUE (record.returns[1][1]->heldAfterCrash) << "the crashed module is held in a Return too";
    ASSERT_EQ (record.apps[0].size(), 1u);
    EXPECT_EQ (record.apps[0][0]->instance, nullptr) << "remembered app chains load in recovery mode too";
    EXPECT_TRUE (host->isRecoveryModeActive());
    record.reset();

    // A legacy project holds the module back too: loading it would crash every start.
    PreparedVstProject legacy;
    // exclusive is false here, yet the outcome is the same: RvlGain is held, and RvlParams, which
    // the marker does not name, stays unloaded as well.
    ASSERT_TRUE (prepare (legacy, voice, {}, false, returns).wasOk());
    EXPECT_EQ (legacy.voice[0]->instance, nullptr);
    EXPECT_TRUE (legacy.voice[0]->heldAfterCrash);
    EXPECT_TRUE (legacy.voice[0]->bypassed) << "held off, so the mic is not held for it";
    EXPECT_TRUE (host->isRecoveryModeActive());
    EXPECT_EQ (legacy.returns[0][0]->instance, nullptr);
}

TEST_F (ProjectRestore, aRememberedChainRebuiltOnAWorkerLoadsItsPluginsWhileTheMessageThreadRuns)
{
    // The device worker selects the application: its remembered chain is built off the
    // message thread, which only dispatches meanwhile.
    ASSERT_TRUE (host->setAppInsertOwner (1, appA, "Player A").wasOk());
    add (appInsert1 + 1, "RvlParams");
    ASSERT_TRUE (host->callWithEffect (appInsert1 + 1, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           p.getParameters()[0]->setValueNotifyingHost (0.25f);
                                       })
                     .wasOk());
    // Giving the lane to appB stores appA's chain, with its parameter at 0.25, in the bank. Only
    // then is there something for the worker to rebuild.
    ASSERT_TRUE (host->setAppInsertOwner (1, appB, "Player B").wasOk());

    std::atomic<bool> done { false };
    // Starts as a failure so that a worker which stored nothing cannot pass. It is a plain
    // variable, read only after done is seen and the worker has been joined.
    juce::Result result = juce::Result::fail ("not run");
    std::thread worker ([&]
                        {
                            result = host->setAppInsertOwner (1, appA, "Player A");
                            done.store (true);
                        });
    // The plugin load relies on the message thread, so a plain join here could leave the two
    // threads waiting for each other. The loop dispatches in 5 ms slices for at most 10 seconds.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (! done.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (done.load()) << "the worker's load never ended";
    worker.join();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto lane = snapshot (appInsert1 + 1);
    ASSERT_EQ (lane.effects.size(), 1u);
    EXPECT_TRUE (lane.effects[0].loaded) << lane.effects[0].statusText;
    EXPECT_FLOAT_EQ (node (appInsert1 + 1, 0).instance->getParameters()[0]->getValue(), 0.25f) << "the state came back";
}

TEST_F (ProjectRestore, aSwitchedLaneBringsBackEachApplicationsChain)
{
    ASSERT_TRUE (host->setAppInsertOwner (1, appA, "Player A").wasOk());
    add (appInsert1 + 1, "RvlParams");
    ASSERT_TRUE (host->callWithEffect (appInsert1 + 1, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           p.getParameters()[0]->setValueNotifyingHost (0.25f);
                                       })
                     .wasOk());

    ASSERT_TRUE (host->setAppInsertOwner (1, appB, "Player B").wasOk());
    EXPECT_TRUE (snapshot (appInsert1 + 1).effects.empty());
    add (appInsert1 + 1, "RvlGain");
    add (appInsert1 + 1, "RvlGain");

    ASSERT_TRUE (host->setAppInsertOwner (1, appA, "Player A").wasOk());
    auto lane = snapshot (appInsert1 + 1);
    ASSERT_EQ (lane.effects.size(), 1u);
    EXPECT_EQ (lane.effects[0].name, "RvlParams");
    EXPECT_TRUE (lane.effects[0].loaded);
    EXPECT_FLOAT_EQ (node (appInsert1 + 1, 0).instance->getParameters()[0]->getValue(), 0.25f) << "the state came back";

    ASSERT_TRUE (host->setAppInsertOwner (1, appB, "Player B").wasOk());
    EXPECT_EQ (snapshot (appInsert1 + 1).effects.size(), 2u);

    // The same application again keeps the chain and its owner token.
    const auto token = snapshot (appInsert1 + 1).token;
    const auto serial = snapshot (appInsert1 + 1).effects[0].nodeSerial;
    // Asks for the lane to be prepared again. Choosing the same owner must not rebuild the chain
    // for that, so the node serial, the owner token and the revision stay as read before.
    host->setLaneNeedsReprepare (1, true);
    ASSERT_TRUE (host->setAppInsertOwner (1, appB, "Player B").wasOk());
    EXPECT_EQ (snapshot (appInsert1 + 1).effects[0].nodeSerial, serial);
    EXPECT_EQ (snapshot (appInsert1 + 1).token.appOwner, token.appOwner);
    EXPECT_EQ (snapshot (appInsert1 + 1).token.revision, token.revision);
    prepareAndRelease();
    host->setLaneNeedsReprepare (1, true);
    ASSERT_TRUE (host->setAppInsertOwner (1, appB, "Player B").wasOk());
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_TRUE (host->processAppInsertChain (1, l.data(), r.data(), 256)) << "re-prepared and running";

    // Clearing the owner keeps B's chain in the bank.
    ASSERT_TRUE (host->setAppInsertOwner (1, {}, {}).wasOk());
    EXPECT_TRUE (snapshot (appInsert1 + 1).effects.empty());
    // Possible only because lane 1 was cleared first, as an application may own one lane at a
    // time. Lane 3 gets the two effects remembered when lane 1 let go.
    ASSERT_TRUE (host->setAppInsertOwner (3, appB, "Player B").wasOk());
    EXPECT_EQ (snapshot (appInsert1 + 3).effects.size(), 2u);
}

TEST_F (ProjectRestore, ownerChangesThatBreakTheRulesChangeNothing)
{
    ASSERT_TRUE (host->setAppInsertOwner (1, appA, "Player A").wasOk());
    add (appInsert1 + 1, "RvlGain");

    // One slash and 2047 letters make 2048 characters, the longest identity allowed; the case
    // below that appends one letter has 2049.
    const juce::String longPath = "/" + juce::String::repeatedString ("a", 2047);
    ASSERT_TRUE (host->setAppInsertOwner (0, longPath, "Long").wasOk()) << "2048 characters are allowed";
    ASSERT_TRUE (host->setAppInsertOwner (0, {}, {}).wasOk());

    struct Case
    {
        const char* name;
        int lane;
        juce::String identity, displayName, expected;
    };
    // Lanes run from 0 to 3, so 4 is the first invalid one. The other rows aim at lane 2, which
    // has no owner here; the last is well formed, but appA already holds lane 1.
    const std::vector<Case> cases = {
        { "lane 4", 4, appB, "B", "Invalid app insert owner" },
        { "relative path", 2, "bin/player", "B", "Invalid app insert owner" },
        { "network path", 2, "//server/player", "B", "Invalid app insert owner" },
        { "backslash network path", 2, "\\\\server\\player", "B", "Invalid app insert owner" },
        { "2049 characters", 2, longPath + "b", "B", "Invalid app insert owner" },
        { "line feed", 2, "/usr/bin/a\nb", "B", "Invalid app insert owner" },
        { "129-character name", 2, appB, juce::String::repeatedString ("n", 129), "Invalid app insert owner" },
        { "owned by lane 1", 2, appA, "A", "Application already owns another capture slot" },
    };
    const auto before = snapshot (appInsert1 + 2).token;
    for (const auto& c : cases)
        EXPECT_EQ (host->setAppInsertOwner (c.lane, c.identity, c.displayName).getErrorMessage(), c.expected) << c.name;
    EXPECT_EQ (snapshot (appInsert1 + 2).token.appOwner, before.appOwner);

    // Fill the bank to 32 remembered applications through lane 0.
    AppInsertOwnerBank ignoredBank;
    // Goes by the size of the bank, not by a fixed count, because applications used above may
    // already have entries. A failed copy ends the loop too, and the size check below would then
    // show a bank that is not full.
    for (int i = 0; host->copyAppInsertBank (ignoredBank) && ignoredBank.size() < 32; ++i)
        ASSERT_TRUE (host->setAppInsertOwner (0, "/opt/app" + juce::String (i), "App").wasOk());
    // Clearing a lane frees no entry: the bank still has 32. appC would be the 33rd, and its
    // refusal must cost neither a remembered chain nor the one running in lane 1.
    ASSERT_TRUE (host->setAppInsertOwner (0, {}, {}).wasOk());
    AppInsertOwnerBank bankBefore;
    ASSERT_TRUE (host->copyAppInsertBank (bankBefore));
    ASSERT_EQ (bankBefore.size(), 32u);
    const auto laneBefore = snapshot (appInsert1 + 1);
    EXPECT_EQ (host->setAppInsertOwner (1, appC, "C").getErrorMessage(),
               "32 remembered app owners reached; save project before choosing another app. Nothing evicted.");
    AppInsertOwnerBank bankAfter;
    ASSERT_TRUE (host->copyAppInsertBank (bankAfter));
    EXPECT_EQ (bankAfter, bankBefore);
    const auto laneAfter = snapshot (appInsert1 + 1);
    EXPECT_EQ (laneAfter.appIdentity, appA);
    EXPECT_EQ (laneAfter.token.appOwner, laneBefore.token.appOwner);
    ASSERT_EQ (laneAfter.effects.size(), 1u);
    EXPECT_EQ (laneAfter.effects[0].nodeSerial, laneBefore.effects[0].nodeSerial);
    EXPECT_TRUE (lanesOpen());
}

TEST_F (ProjectRestore, aCapturedBankHoldsLiveLaneChainsAndLeavesOutEmptyOnes)
{
    ASSERT_TRUE (host->setAppInsertOwner (0, appA, "Player A").wasOk());
    add (appInsert1, "RvlParams");
    ASSERT_TRUE (host->setAppInsertOwner (0, appB, "Player B").wasOk()); // B stays empty
    ASSERT_TRUE (host->setAppInsertOwner (2, appC, "Player C").wasOk());
    add (appInsert1 + 2, "RvlGain");
    ASSERT_TRUE (host->callWithEffect (appInsert1 + 2, 0, [] (juce::AudioPluginInstance& p)
                                       {
                                           p.getParameters()[0]->setValueNotifyingHost (0.75f);
                                       })
                     .wasOk());

    AppInsertOwnerBank hostBank;
    ASSERT_TRUE (host->copyAppInsertBank (hostBank));
    AppInsertOwnerBank captured;
    // appA's chain has already left its lane and is only remembered, while appC's is still live in
    // lane 2; both must be in the result. appB owns lane 0 but has no effects, so two of the three
    // applications are captured.
    ASSERT_TRUE (host->captureAppInsertBank (captured).wasOk());
    ASSERT_EQ (captured.size(), 2u);
    EXPECT_EQ (captured[0].path, appA);
    EXPECT_EQ (captured[1].path, appC);
    EXPECT_EQ (captured[1].name, "Player C");
    AppInsertOwnerBank unchanged;
    ASSERT_TRUE (host->copyAppInsertBank (unchanged));
    EXPECT_EQ (unchanged, hostBank) << "capturing does not change the host's bank";
    EXPECT_TRUE (lanesOpen());

    // The captured bank restores the live lane with its state.
    PreparedVstProject record;
    // appC moves from lane 2 to lane 1 here, so the 0.75 found there has to come from the captured
    // text.
    ASSERT_TRUE (host->prepareProjectRestore (record, {}, {}, true, {}, captured, texts ({}, appC), texts ({}, "Player C")).wasOk());
    host->commitProjectRestore (record);
    record.reset();
    ASSERT_EQ (snapshot (appInsert1 + 1).effects.size(), 1u);
    EXPECT_FLOAT_EQ (node (appInsert1 + 1, 0).instance->getParameters()[0]->getValue(), 0.75f);
}

TEST (AppInsertIdentity, rulesAndSameness)
{
    const juce::String longPath = "/" + juce::String::repeatedString ("a", 2047);
    EXPECT_TRUE (isValidAppInsertIdentity ("/usr/bin/player"));
    EXPECT_TRUE (isValidAppInsertIdentity (longPath));
    // The empty string is not a valid identity, though setAppInsertOwner accepts it as the request
    // to clear a lane. A carriage return is refused just as a line feed is.
    for (const auto* bad : { "", "player", "bin/player", "//host/player", "\\\\host\\player", "/usr/bin/a\rb", "/usr/bin/a\nb" })
        EXPECT_FALSE (isValidAppInsertIdentity (bad)) << bad;
    EXPECT_FALSE (isValidAppInsertIdentity (longPath + "a"));
    EXPECT_TRUE (isValidAppInsertName (juce::String::repeatedString ("n", 128)));
    EXPECT_FALSE (isValidAppInsertName (juce::String::repeatedString ("n", 129)));
    EXPECT_FALSE (isValidAppInsertName ("A\nB"));
    EXPECT_TRUE (isSameAppInsertIdentity ("/usr/bin/a", "/usr/bin/a"));
    EXPECT_FALSE (isSameAppInsertIdentity ("/usr/bin/a", "/usr/bin/A")) << "file names are case-sensitive";
}

TEST_F (ProjectRestore, anEditorOfAnyChainKeepsTheProjectOutAndTheLanesRunning)
{
    fillLiveHost();
    prepareAndRelease();
    const auto before = picture();

    // The callback only moves the lease out to this pointer, so the editor counts as open until
    // lease.reset() below.
    std::shared_ptr<VstHost::RackEditorLease> lease;
    ASSERT_TRUE (host->openEditorLease (effectToken (sharedReturn1, 0), [&lease] (std::shared_ptr<VstHost::RackEditorLease> l)
                                        {
                                            lease = std::move (l);
                                        })
                     .wasOk());
    PreparedVstProject record;
    EXPECT_EQ (prepare (record, {}, {}, false).getErrorMessage(), "Close plugin editors before opening a project");
    record.reset();
    EXPECT_TRUE (lanesOpen());
    EXPECT_TRUE (picture() == before);
    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    EXPECT_TRUE (host->processAppInsertChain (0, l.data(), r.data(), 256)) << "the app lanes run again";
    lease.reset();

    // An app lane's editor keeps its owner.
    ASSERT_TRUE (host->openEditorLease (effectToken (appInsert1, 0), [&lease] (std::shared_ptr<VstHost::RackEditorLease> granted)
                                        {
                                            lease = std::move (granted);
                                        })
                     .wasOk());
    // The lease is on an effect of lane 0, whose chain a new owner would replace, so the change is
    // refused until the lease goes.
    EXPECT_EQ (host->setAppInsertOwner (0, appB, "Player B").getErrorMessage(),
               "Close the app plugin editor before changing application");
    EXPECT_EQ (snapshot (appInsert1).appIdentity, appA);
    lease.reset();
    EXPECT_TRUE (host->setAppInsertOwner (0, appB, "Player B").wasOk());
}

TEST_F (ProjectRestore, aCommitTakesTheHeadphonePathAwayUntilUpkeepBuildsNewTwins)
{
    host->setHeadphonePathEnabled (true);
    add (voiceChain, "RvlGain");
    add (voiceChain, "RvlParams");
    ASSERT_TRUE (host->setEffectStreamOnly (0, true).wasOk());
    prepareAndRelease();
    // Each tick is one round of upkeep. The loop stops as soon as the path is rendered, and the
    // limit of 20 turns a path that never comes into a failed check instead of a hang.
    for (int tick = 0; tick < 20 && ! host->isHeadphonePathRendered(); ++tick)
        host->serviceDeferredWork();
    ASSERT_TRUE (host->isHeadphonePathRendered());

    Vst3Payload voice;
    voice.rows = { fixtureRow ("RvlGain", true), fixtureRow ("RvlParams") };
    PreparedVstProject record;
    ASSERT_TRUE (prepare (record, voice, {}, true).wasOk());
    EXPECT_TRUE (host->isHeadphonePathRendered()) << "preparing changes nothing live";
    // The twins belonged to the chain that has just been replaced, so the path goes at once, even
    // though the new rows are again a stream-only RvlGain and an RvlParams.
    host->commitProjectRestore (record);
    EXPECT_FALSE (host->isHeadphonePathRendered());
    record.reset();

    for (int tick = 0; tick < 20 && ! host->isHeadphonePathRendered(); ++tick)
        host->serviceDeferredWork();
    EXPECT_TRUE (host->isHeadphonePathRendered());
    ASSERT_NE (host->getHeadphoneTwinSet(), nullptr);
}
