/*
 * Checks how an engine with stopped audio switches its voice processing between the legacy,
 * built-in and VST3 workflows. Activation checks the payload, builds any new plug-in chain beside
 * the running one and installs it only if the lifecycle did not change meanwhile. A refusal has to
 * leave the engine as it was, which the tests prove by comparing an EnginePicture from before with
 * one from after. Payloads are read back through the active and inactive captures. Activation is
 * also tried against running audio, a change during the build, a pending live switch and a held
 * engine mutex.
 */
#include "engine/ProjectRestore.h"
#include "engine/VocalSwitchCoordinator.h"
#include "engine/tests/EngineTestAccess.h"
#include "engine/tests/RestoreTestSupport.h"
#include "selfcheck/PresetUiDevice.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/tests/ProjectFixtures.h"
#include "tests/support/EngineTestSupport.h"

#include <future>
#include <thread>

namespace rvl
{
namespace
{
using namespace rvl::test;

// Workflow numbers as activateVocalWhileStopped takes them and as the engine reports them in its
// mode; 3 serves below as an invalid one.
constexpr std::uint32_t legacyCombined = 0, builtInMode = 1, vst3Mode = 2;

// Each test starts with one RvlGain effect in the voice chain, so a chain that was kept can be
// told from one that was replaced.
class VocalActivation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        ASSERT_TRUE (host().addEffect (voiceChain, describeFixture ("RvlGain"), {}).wasOk());
    }

    VstHost& host() { return engine->getVstHost(); }

    // Builds the same content afresh on each call, so a test can compare captured words with the
    // result of another call.
    BuiltInPayload otherWords() const
    {
        BuiltInPayload payload;
        payload.settings = encodeVocalSettings (getBuiltInVoicePreset (4));
        payload.fx = makeCustomStudioFx();
        return payload;
    }

    // Members are destroyed in reverse order: the engine goes first, while its folder and the JUCE
    // runtime still exist.
    juce::ScopedJuceInitialiser_GUI gui;
    EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;
};
} // namespace

TEST_F (VocalActivation, aWorkflowAloneChangesOnlyTheModeAndTheLegacyFiles)
{
    const auto before = EnginePicture::of (*engine);

    // A null payload asks for the mode alone, so neither the plug-in chain nor the built-in words
    // may change.
    ASSERT_TRUE (engine->activateVocalWhileStopped (builtInMode, nullptr).wasOk());
    auto now = EnginePicture::of (*engine);
    EXPECT_EQ (now.mode, (std::int32_t)builtInMode);
    // The generation has to rise with the switch, so a change can be noticed even if the mode
    // later returns to its old value.
    EXPECT_GT (now.modeGeneration, before.modeGeneration);
    EXPECT_EQ (now.serials, before.serials) << "the VST3 chain stays as it was";
    EXPECT_EQ (now.settings, before.settings);
    EXPECT_EQ (now.fx, before.fx);
    // In an exclusive workflow the save is refused, so the chain in use there cannot overwrite the
    // legacy defaults.
    EXPECT_EQ (host().saveLegacyDefaultChains().getErrorMessage(), "Legacy defaults are read-only in exclusive workflow");

    ASSERT_TRUE (engine->activateVocalWhileStopped (legacyCombined, nullptr).wasOk());
    EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)legacyCombined);
    EXPECT_TRUE (host().saveLegacyDefaultChains().wasOk()) << "the legacy workflow switches its files back on";
    EXPECT_STREQ (getVocalWorkflowName (2), "VST3");
    EXPECT_STREQ (getVocalWorkflowName (3), "Invalid");
}

TEST_F (VocalActivation, payloadsAreCheckedAgainstTheWorkflowBeforeAnythingIsBuilt)
{
    const VocalProcessingPayload builtIn (otherWords());
    const VocalProcessingPayload hosted (fixturePayload ({ "RvlParams" }));
    auto tooMany = fixturePayload ({});
    // Thirteen copies of one good row make the payload itself invalid although its plug-in exists.
    // The expected text is taken from the validator, so this case follows its wording.
    for (int i = 0; i < 13; ++i)
        tooMany.rows.push_back (hosted.vst3().rows[0]);
    const VocalProcessingPayload oversized (tooMany);
    auto missing = fixturePayload ({ "RvlParams" });
    PluginRow gone;
    // The first row names a plug-in that loads and the second one that does not, so a single bad
    // row has to turn down the whole payload.
    gone.description = describeMissingModule (juce::File (folder.path()));
    missing.rows.push_back (gone);
    const VocalProcessingPayload withMissing (missing);

    struct Case
    {
        const char* name;
        std::uint32_t workflow;
        const VocalProcessingPayload* payload;
        juce::String expected;
    };
    const std::vector<Case> cases = {
        { "workflow 3", 3, nullptr, "Invalid vocal workflow" },
        { "built-in payload for VST3", vst3Mode, &builtIn, "Snapshot does not match the requested exclusive workflow" },
        { "VST3 payload for built-in", builtInMode, &hosted, "Snapshot does not match the requested exclusive workflow" },
        { "13 rows", vst3Mode, &oversized, validateProcessingPayload (oversized).getErrorMessage() },
        { "a missing second plug-in", vst3Mode, &withMissing, "Vocal snapshot not activated: " + juce::String::fromUTF8 ("Missing plugin \xe2\x80\x94 state retained") },
    };
    // One picture serves all five cases, so a change left behind by an earlier refusal would show
    // in the later ones too.
    const auto before = EnginePicture::of (*engine);
    for (const auto& c : cases)
    {
        EXPECT_EQ (engine->activateVocalWhileStopped (c.workflow, c.payload).getErrorMessage(), c.expected) << c.name;
        EXPECT_TRUE (EnginePicture::of (*engine) == before) << c.name;
    }
    ChainSnapshot ignored;
    EXPECT_TRUE (host().getChainSnapshot (voiceChain, ignored)) << "a failed build releases the chain mutex";

    // The legacy workflow takes either kind.
    ASSERT_TRUE (engine->activateVocalWhileStopped (legacyCombined, &builtIn).wasOk());
    // A built-in payload replaces the settings words and leaves the serials of the hosted chain
    // alone; the hosted payload after it does the reverse.
    EXPECT_EQ (engine->getVocalProcessor().controls.vocalSettings.load(), builtIn.builtIn().settings);
    EXPECT_EQ (EnginePicture::of (*engine).serials, before.serials);
    ASSERT_TRUE (engine->activateVocalWhileStopped (legacyCombined, &hosted).wasOk());
    EXPECT_EQ (effectNames (host(), voiceChain), std::vector<juce::String> { "RvlParams" });
    EXPECT_EQ (engine->getVocalProcessor().controls.vocalSettings.load(), builtIn.builtIn().settings)
        << "a VST3 payload keeps the engine's own words";
}

TEST_F (VocalActivation, aVst3PayloadReplacesTheVoiceChainAndRunsOnceTheDeviceOpens)
{
    // Bypass, noise amount and the stream-only mark are given values that can be followed into the
    // engine below.
    auto payload = fixturePayload ({ "RvlParams", "RvlGain" });
    payload.bypassed = true;
    payload.headphoneNoise = 11;
    payload.rows[1].streamOnly = true;
    // Nodes are built anew for the payload, so the first one has to show another serial than this,
    // while its row id is carried over from the payload.
    const auto oldSerial = host().getChainNodes (voiceChain).at (0)->serial;
    const auto status = engine->getStatus();

    const VocalProcessingPayload hosted (payload);
    ASSERT_TRUE (engine->activateVocalWhileStopped (vst3Mode, &hosted).wasOk());
    EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)vst3Mode);
    EXPECT_TRUE (engine->getVocalProcessingMode().flag) << "the bypass flag reaches the processor";
    EXPECT_TRUE (engine->isVocalBypassed());
    EXPECT_EQ (host().getHeadphoneNoiseAmount(), 11);
    const auto& nodes = host().getChainNodes (voiceChain);
    ASSERT_EQ (nodes.size(), 2u);
    EXPECT_NE (nodes[0]->serial, oldSerial);
    EXPECT_EQ (nodes[0]->rowId, payload.rows[0].rowId);
    EXPECT_TRUE (nodes[1]->streamOnly);
    EXPECT_EQ (engine->getStatus(), status) << "the microphone stays held";

    // The active payload comes back out of the live chain, with the engine's bypass flag.
    VocalProcessingPayload captured;
    // Row ids have to survive the way into the engine and back, so that a captured payload still
    // names the same rows.
    ASSERT_TRUE (engine->captureActiveVocalPayload (captured).wasOk());
    ASSERT_TRUE (captured.isVst3());
    ASSERT_EQ (captured.vst3().rows.size(), 2u);
    EXPECT_EQ (captured.vst3().rows[0].rowId, payload.rows[0].rowId);
    EXPECT_TRUE (captured.vst3().bypassed);
    VocalProcessingPayload inactive;
    // Inactive means the kind that is not running now. After the switch to built-in further down,
    // the same call returns the two VST3 rows instead.
    ASSERT_TRUE (engine->captureInactiveVocalPayload (inactive).wasOk());
    EXPECT_TRUE (inactive.isBuiltIn()) << "while VST3 runs, the inactive voice is the built-in words";

    // Without the payload's bypass the new chain renders once the device runs.
    payload.bypassed = false;
    // VST3 is already the mode, yet activating it again is accepted and takes over the cleared
    // bypass flag.
    const VocalProcessingPayload active (payload);
    ASSERT_TRUE (engine->activateVocalWhileStopped (vst3Mode, &active).wasOk());
    EXPECT_FALSE (engine->getVocalProcessingMode().flag);
    // The device is attached only after the activation because activation insists on a closed one.
    // Going live then lets the rendered blocks reach the new chain.
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    ASSERT_TRUE (engine->goLive());
    std::vector<float> left (256), right (256);
    for (int i = 0; i < 4; ++i)
        renderFixtureBlock (*engine, left.data(), right.data());
    EXPECT_GT (host().getChainNodes (voiceChain).at (0)->processCount.load(), 0u);

    // Running audio refuses; stopped again, the built-in mode keeps the chain retained.
    const auto words = VocalProcessingPayload (otherWords());
    EXPECT_EQ (engine->activateVocalWhileStopped (builtInMode, &words).getErrorMessage(),
               "Vocal activation requires a closed device, drained callbacks and locked microphone safety");
    // Stopping meets the conditions named in the refusal above, so the same call with the same
    // payload succeeds next.
    engine->stopAudio();
    ASSERT_TRUE (engine->activateVocalWhileStopped (builtInMode, &words).wasOk());
    ASSERT_TRUE (engine->captureInactiveVocalPayload (inactive).wasOk());
    ASSERT_TRUE (inactive.isVst3());
    EXPECT_EQ (inactive.vst3().rows.size(), 2u);
    ASSERT_TRUE (engine->captureActiveVocalPayload (captured).wasOk());
    ASSERT_TRUE (captured.isBuiltIn());
    EXPECT_EQ (captured.builtIn().settings, otherWords().settings);
    EXPECT_EQ (captured.builtIn().fx, otherWords().fx);
}

TEST_F (VocalActivation, aLifecycleChangeDuringASlowBuildKeepsThePriorGraph)
{
    // This plug-in loads slowly enough for another thread to step in while the chain is being
    // built.
    const VocalProcessingPayload slow (fixturePayload ({ "RvlSlowStart" }));
    const auto before = EnginePicture::of (*engine);
    // The file appears while a plug-in is loading, which gives the other thread a sign that the
    // build is under way.
    const auto marker = host().getLoadingMarkerFile();

    // A device request posted while the plug-in loads moves the status word's epoch.
    std::atomic<bool> done { false };
    std::thread poster ([&]
                        {
                            // Waiting for the marker places the request inside the build and not
                            // before it. The done flag ends the wait if activation returns without
                            // the marker having been seen, so the join below cannot hang.
                            while (! done && ! marker.existsAsFile())
                                std::this_thread::yield();
                            engine->holdForReconfiguration();
                        });
    const auto result = engine->activateVocalWhileStopped (vst3Mode, &slow);
    done = true;
    poster.join();
    // The chain was built for the lifecycle seen at the start. When that has moved on by the end,
    // the finished chain is dropped instead of being installed.
    EXPECT_EQ (result.getErrorMessage(), "Audio lifecycle changed during preparation; prior graph retained");
    EXPECT_TRUE (EnginePicture::of (*engine) == before);
    ChainSnapshot ignored;
    EXPECT_TRUE (host().getChainSnapshot (voiceChain, ignored)) << "the discarded candidate released the chain mutex";
}

TEST_F (VocalActivation, aPresetActivatesInItsOwnMode)
{
    UnifiedVocalPreset vst3Preset;
    vst3Preset.name = "Hosted";
    // No workflow number is passed with a preset: the kind of its payload decides the mode, here
    // VST3 and further down built-in.
    vst3Preset.payload = VocalProcessingPayload (fixturePayload ({ "RvlParams" }));
    ASSERT_TRUE (engine->activateVocalPreset (vst3Preset).wasOk());
    EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)vst3Mode);
    EXPECT_EQ (effectNames (host(), voiceChain), std::vector<juce::String> { "RvlParams" });

    UnifiedVocalPreset builtInPreset;
    builtInPreset.payload = VocalProcessingPayload (otherWords());
    ASSERT_TRUE (engine->activateVocalPreset (builtInPreset).wasOk());
    EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)builtInMode);
    EXPECT_EQ (effectNames (host(), voiceChain), std::vector<juce::String> { "RvlParams" }) << "retained";

    auto& coordinator = engine->getVocalSwitchCoordinator();
    // Activation with stopped audio is recorded in the coordinator as well, so it names the active
    // preset and reports completion although no live switch was requested.
    ASSERT_NE (coordinator.getActivePreset(), nullptr);
    EXPECT_EQ (coordinator.getActivePreset()->id, builtInPreset.id);
    EXPECT_EQ (coordinator.getStatus().state, 7) << "Completed";

    // The name is the only difference from a preset accepted a moment ago, so the refusal can only
    // be down to it.
    UnifiedVocalPreset invalid = builtInPreset;
    invalid.name = {};
    const auto before = EnginePicture::of (*engine);
    const auto refused = engine->activateVocalPreset (invalid);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (EnginePicture::of (*engine) == before);
}
TEST_F (VocalActivation, aPendingLiveSwitchKeepsActivationAndSavingOut)
{
    auto& coordinator = engine->getVocalSwitchCoordinator();
    coordinator.setMemoryProbe ([]
                                {
                                    return true;
                                });
    UnifiedVocalPreset target;
    target.payload = VocalProcessingPayload (otherWords());
    std::uint64_t id = 0;
    // The request only has to stay pending: the coordinator reports busy, and each call below
    // meets it in that state.
    ASSERT_TRUE (coordinator.requestSwitch (target, id).wasOk());
    ASSERT_TRUE (coordinator.isBusy());

    const auto before = EnginePicture::of (*engine);
    // Stopped audio is not enough here. While a switch is pending, a second way of changing the
    // voice is shut out so the two cannot cross.
    EXPECT_EQ (engine->activateVocalWhileStopped (builtInMode, nullptr).getErrorMessage(),
               "Live Vocal request pending; use its coordinator");
    EXPECT_EQ (engine->activateVocalPreset (target).getErrorMessage(), "Live Vocal request pending; use its coordinator");
    // The payload starts out as the VST3 kind, so a refused capture that still wrote built-in
    // words into it would be noticed.
    VocalProcessingPayload out (fixturePayload ({ "RvlGain" }));
    EXPECT_EQ (engine->captureActiveVocalPayload (out).getErrorMessage(), "Wait for the vocal switch before saving");
    EXPECT_EQ (engine->captureInactiveVocalPayload (out).getErrorMessage(), "Wait for the vocal switch before saving");
    EXPECT_TRUE (out.isVst3()) << "a refused capture leaves the caller's payload";
    EXPECT_EQ (engine->restoreProject (PreparedProjectDocument { makeValidProject() }).getErrorMessage(),
               "Project restore requires stopped audio, closed callbacks and locked microphone safety");
    EXPECT_TRUE (EnginePicture::of (*engine) == before);
}

TEST_F (VocalActivation, aBusyLifecycleRefusesAtOnceWithoutWaitingForIt)
{
    // Another thread (the device worker opening a device) holds the engine mutex.
    std::promise<void> locked, release;
    auto released = release.get_future();
    std::thread worker ([&]
                        {
                            // The mutex is recursive, so the test thread could take it again if it
                            // held it itself; only a holder on another thread makes the lifecycle
                            // busy.
                            const std::lock_guard<std::recursive_mutex> lock (EngineTestAccess::engineMutex (*engine));
                            locked.set_value();
                            released.wait();
                        });
    // Without this wait the calls below could run before the worker has the lock, and would then
    // succeed.
    locked.get_future().wait();

    UnifiedVocalPreset preset;
    preset.payload = VocalProcessingPayload (otherWords());
    const auto before = EnginePicture::of (*engine);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The checks up to the join use EXPECT, because an ASSERT would return early and destroy a
    // joinable thread, which ends the process.
    EXPECT_EQ (engine->activateVocalWhileStopped (builtInMode, nullptr).getErrorMessage(),
               "Audio lifecycle is busy; activation refused");
    EXPECT_EQ (engine->activateVocalPreset (preset).getErrorMessage(), "Audio lifecycle is busy; activation refused");
    // The restore gives the same text as for a pending switch, so the message does not tell the
    // two causes apart.
    EXPECT_EQ (engine->restoreProject (PreparedProjectDocument { makeValidProject() }).getErrorMessage(),
               "Project restore requires stopped audio, closed callbacks and locked microphone safety");
    VocalProcessingPayload out (fixturePayload ({ "RvlGain" }));
    EXPECT_EQ (engine->captureInactiveVocalPayload (out).getErrorMessage(), "Audio lifecycle busy; inactive bank retained");
    EXPECT_TRUE (out.isVst3());
    // This capture succeeds and may change the kind of the payload, which is why the VST3 check
    // has to come before it.
    EXPECT_TRUE (engine->captureActiveVocalPayload (out).wasOk()) << "the active capture takes no engine lock";
    // A call that waited without limit would never get here, since the lock is released only
    // below; the time check catches waits that end by a timeout.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0) << "nothing waited for the lock";

    // The release has to come before the join, or each thread would wait for the other.
    release.set_value();
    worker.join();
    EXPECT_TRUE (EnginePicture::of (*engine) == before);
}
} // namespace rvl
