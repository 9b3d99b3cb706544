/*
 * Restores whole project documents into a real AudioEngine and compares the result with the
 * document, or with a picture of the engine taken before. The fixture builds an engine without a
 * device and puts effects and levels into places the project replaces, so leftovers would show.
 * Documents are wrapped as PreparedProjectDocument and handed to restoreProject(), which accepts
 * them only while audio is stopped and may call a hook that can still refuse. Success replaces
 * chains, Returns, voice settings and mode together; a refusal leaves the picture equal to the one
 * before. The last test covers the plugin files gathered from a project ahead of loading.
 */
#include "engine/ProjectRestore.h"
#include "engine/VocalSwitchCoordinator.h"
#include "engine/tests/RestoreTestSupport.h"
#include "plugins/VstHostNode.h"
#include "plugins/tests/ChainFixtures.h"
#include "plugins/tests/FixturePlugins.h"
#include "selfcheck/PresetUiDevice.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/tests/ProjectFixtures.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/HeldElsewhere.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace rvl
{
namespace
{
using namespace rvl::test;

class EngineRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        // Something live in chains the project replaces.
        auto& host = engine->getVstHost();
        ASSERT_TRUE (host.addEffect (streamChain, test::describeFixture ("RvlGain"), {}).wasOk());
        // The fourth Return, which the test projects leave out: the restore has to empty it, not
        // just fill the ones it has data for.
        ASSERT_TRUE (host.addEffect (sharedReturn1 + 3, test::describeFixture ("RvlGain"), {}).wasOk());
        ASSERT_TRUE (engine->getReturnLane (3).tryAdd (true));
        // Differs from the 1.0 that an unused lane is expected to have afterwards, so a lane that
        // was skipped would be noticed.
        engine->getReturnLane (3).streamLevel.setLevel (0.3f);
    }

    /** A legacy project with a Voice effect, an empty Stream chain, two Returns and an
        application that has a remembered insert chain. */
    ProjectDocument legacyProject()
    {
        auto d = test::makeValidProject();
        d.vocalChainXml = fixtureChain ({ "RvlGain" });
        // An empty text is a valid chain without effects, not a request to keep the current one.
        d.streamChainXml = {};
        d.vocalSettings = encodeVocalSettings (getBuiltInVoicePreset (3));
        d.voiceFx = test::makeCustomStudioFx();
        // The first Return has a different number in every send and level, so values that land in
        // each other's place cannot go unnoticed.
        SharedReturnSettings room;
        room.name = "Room";
        room.chainXml = fixtureChain ({ "RvlParams" });
        room.enabled = true;
        room.vocal = 0.4f;
        room.stream = 0.5f;
        room.headphones = 0.25f;
        room.bgm = 0.1f;
        room.sounds = 0.2f;
        room.vocalOn = false;
        room.soundsOn = false;
        room.mix = 0.75f;
        // The second Return sets only a name and a chain; its remaining controls show the defaults
        // of the document.
        SharedReturnSettings hall;
        hall.name = "Hall";
        hall.chainXml = fixtureChain ({ "RvlGain", "RvlGain" });
        d.sharedReturns = { room, hall };
        d.musicApps[0] = { appA, "Player A", 1.0f, 1.0f, 1.0f, false };
        // The remembered insert chain is tied to the same application as the music slot above.
        d.appInsertOwners = { { appA, "Player A", fixtureChain ({ "RvlGain" }) } };
        return d;
    }

    // Builds the preset form of a project on top of the legacy one. The active payload is what the
    // preset runs; the inactive one belongs to the other mode and must survive the restore.
    ExclusiveProjectDocument exclusiveProject (const VocalProcessingPayload& active, const VocalProcessingPayload& inactive)
    {
        ExclusiveProjectDocument d;
        // Assigns the base part alone, so the fields that the exclusive document adds keep their
        // own initial values until they are set below.
        static_cast<ProjectDocument&> (d) = legacyProject();
        d.exclusive = 1;
        // Differs from the legacy project's empty Stream chain, so a test can tell which kind of
        // document was applied.
        d.streamChainXml = fixtureChain ({ "RvlLatency" });
        d.preset.name = "Stage Voice";
        d.preset.payload = active;
        d.inactivePayload = inactive;
        return d;
    }

    // Works on a copy of the document, so a test can restore the same one again. Without a hook
    // the restore commits unasked.
    juce::Result restore (const ProjectDocument& d, const AudioEngine::RestoreCommitHook& hook = {})
    {
        PreparedProjectDocument prepared { d };
        return engine->restoreProject (prepared, hook);
    }

    juce::Result restore (const ExclusiveProjectDocument& d)
    {
        PreparedProjectDocument prepared { d };
        return engine->restoreProject (prepared);
    }

    // Declared first and therefore destroyed last: the engine goes before its folder, and both
    // before the JUCE message system.
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;
};
} // namespace

TEST_F (EngineRestore, aLegacyProjectReplacesVoiceChainsAndReturnsOnAStoppedEngine)
{
    ASSERT_TRUE (engine->isStoppedForActivation()) << "a new engine has no device";
    const auto statusBefore = engine->getStatus();
    // Taken before the restore, since the generations below must have grown and not merely hold
    // some value.
    const auto before = EnginePicture::of (*engine);

    const auto document = legacyProject();
    const auto result = restore (document);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    auto& host = engine->getVstHost();
    EXPECT_EQ (effectNames (host, voiceChain), std::vector<juce::String> { "RvlGain" });
    EXPECT_TRUE (effectNames (host, streamChain).empty()) << "an empty Stream chain text restores an empty chain";
    EXPECT_EQ (effectNames (host, sharedReturn1), std::vector<juce::String> { "RvlParams" });
    EXPECT_EQ (effectNames (host, sharedReturn1 + 1).size(), 2u);
    EXPECT_TRUE (effectNames (host, sharedReturn1 + 3).empty());
    EXPECT_EQ (effectNames (host, appInsert1), std::vector<juce::String> { "RvlGain" });
    // A larger generation tells that the chains were swapped, which equal effect names alone could
    // not show.
    EXPECT_GT (host.getGeneration(), before.hostGeneration);

    const auto mode = engine->getVocalProcessingMode();
    EXPECT_EQ (mode.mode, (std::int32_t)VocalMode::legacyCombined);
    EXPECT_GT (mode.generation, before.modeGeneration);
    EXPECT_FALSE (engine->isVocalBypassed());
    auto& controls = engine->getVocalProcessor().controls;
    // Decoding and encoding again brings the document's word into the form the engine publishes,
    // so the comparison holds even where that pass changes the word.
    EXPECT_EQ (controls.vocalSettings.load(), encodeVocalSettings (decodeVocalSettings (document.vocalSettings)));
    EXPECT_EQ (controls.vocalDetailSettings.load(), encodeVocalDetailSettings (decodeVocalDetailSettings (document.vocalDetailSettings)));
    VoiceFxParameters fx;
    readPublishedVoiceFx (controls.published, fx);
    EXPECT_EQ (fx, document.voiceFx);
    EXPECT_TRUE (host.saveLegacyDefaultChains().wasOk()) << "the legacy workflow owns the default chain files";

    // Two Returns in the document: lanes 3 and 4 are not in use, idle, at the default levels.
    const std::vector<LaneControls> expected = {
        { 1, 1, 0, 0, 0.4f, 0.5f, 0.25f, 0.1f, 0.2f, 0.75f, true, false, true },
        { 1, 0, 0, 0, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, false, false, false },
        { 0, 0, 1, 0, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, false, false, false },
        { 0, 0, 1, 0, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, false, false, false },
    };
    for (int i = 0; i < 4; ++i)
    {
        auto& lane = engine->getReturnLane (i);
        EXPECT_TRUE (LaneControls::of (lane) == expected[(size_t)i]) << "lane " << i;
        // The meters of all four lanes start empty, used or not, so no peak from before the
        // restore remains.
        EXPECT_EQ (lane.getStreamMeter().getMaxWord(), PeakMeter::emptyPair) << i;
        EXPECT_EQ (lane.getHeadphonesMeter().getMaxWord(), PeakMeter::emptyPair) << i;
        for (auto& send : lane.appSend)
            EXPECT_EQ (send.getWord().load(), makeGainWord (0.0f));
    }

    // The whole status word is compared, so a successful restore neither releases a hold nor
    // changes the epoch.
    EXPECT_EQ (engine->getStatus(), statusBefore) << "the microphone stays held";
    EXPECT_TRUE (engine->isStoppedForActivation());
}

TEST_F (EngineRestore, aPresetProjectRunsItsModeAndKeepsTheOtherModesChainRetained)
{
    BuiltInPayload builtIn;
    builtIn.settings = encodeVocalSettings (getBuiltInVoicePreset (4));
    builtIn.fx = test::makeCustomStudioFx();
    auto hosted = fixturePayload ({ "RvlGain", "RvlParams" });
    // Bypass and noise amount are stored with the hosted payload. Values other than the built-in
    // payload's let the checks below see that they are applied from it, active or not.
    hosted.bypassed = true;
    hosted.headphoneNoise = 7;

    struct Case
    {
        const char* name;
        VocalProcessingPayload active, inactive;
        VocalMode mode;
    };
    // Both cases carry the same two payloads with the roles exchanged. Apart from the mode, the
    // expected engine contents are therefore the same.
    const std::vector<Case> cases = {
        { "built-in preset with a retained VST3 chain", builtIn, hosted, VocalMode::builtIn },
        { "VST3 preset with retained built-in words", hosted, builtIn, VocalMode::vst3 },
    };
    // The engine is not rebuilt between the cases, so the second one also tests replacing one
    // preset project with another.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto document = exclusiveProject (c.active, c.inactive);
        const auto result = restore (document);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)c.mode);
        auto& host = engine->getVstHost();
        // The hosted chain is loaded in built-in mode too, where it is only kept ready for a later
        // switch.
        EXPECT_EQ (effectNames (host, voiceChain), (std::vector<juce::String> { "RvlGain", "RvlParams" }));
        // Row ids come from the payload and are not made anew, so a row can still be recognised
        // after the restore.
        EXPECT_EQ (host.getChainNodes (voiceChain)[0]->rowId, hosted.rows[0].rowId);
        EXPECT_EQ (effectNames (host, streamChain), std::vector<juce::String> { "RvlLatency" });
        EXPECT_TRUE (engine->isVocalBypassed());
        EXPECT_EQ (host.getHeadphoneNoiseAmount(), 7);
        // The built-in words are restored in either mode as well.
        EXPECT_EQ (engine->getVocalProcessor().controls.vocalSettings.load(), builtIn.settings);
        VoiceFxParameters fx;
        readPublishedVoiceFx (engine->getVocalProcessor().controls.published, fx);
        EXPECT_EQ (fx, builtIn.fx);
        // A preset project must not overwrite the default chain files, which belong to the legacy
        // workflow.
        EXPECT_EQ (host.saveLegacyDefaultChains().getErrorMessage(), "Legacy defaults are read-only in exclusive workflow");
        auto& coordinator = engine->getVocalSwitchCoordinator();
        ASSERT_NE (coordinator.getActivePreset(), nullptr);
        EXPECT_EQ (coordinator.getActivePreset()->id, document.preset.id);
        EXPECT_EQ (coordinator.getStatus().state, 7) << "Completed";
    }

    // Back to a legacy project: the legacy workflow and its files again.
    ASSERT_TRUE (restore (legacyProject()).wasOk());
    // The mode, the bypass, the right to save the defaults and the active preset all have to go
    // back; anything left over from the exclusive project would show here.
    EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)VocalMode::legacyCombined);
    EXPECT_FALSE (engine->isVocalBypassed());
    EXPECT_TRUE (engine->getVstHost().saveLegacyDefaultChains().wasOk());
    EXPECT_EQ (engine->getVocalSwitchCoordinator().getActivePreset(), nullptr);
    EXPECT_EQ (engine->getVocalSwitchCoordinator().getStatus().state, 0) << "Idle";
}

TEST_F (EngineRestore, aRefusedRestoreLeavesTheEngineAsItWas)
{
    // Starts from a restored project instead of a bare engine, so there are chains, Returns and
    // settings that a refused restore could damage.
    ASSERT_TRUE (restore (legacyProject()).wasOk());
    const auto before = EnginePicture::of (*engine);
    const auto statusBefore = engine->getStatus();

    // Only the Stream chain text is bad. The rest of the document is valid, so nothing of it may
    // be applied before all texts have been checked.
    auto brokenStream = legacyProject();
    brokenStream.streamChainXml = "<RavelinthorpeVstChain version=\"2\"/>";
    auto invalid = legacyProject();
    invalid.micGainDb = 40.0f;
    // A valid project that differs in Voice chain, application, insert chain and number of
    // Returns. If a part of it got through before a refusal, the engine picture would differ.
    auto twoLanes = legacyProject();
    twoLanes.vocalChainXml = fixtureChain ({ "RvlParams", "RvlLatency" });
    twoLanes.musicApps[0] = { appB, "Player B", 1.0f, 1.0f, 1.0f, false };
    twoLanes.appInsertOwners = {};
    twoLanes.sharedReturns.pop_back();

    struct Case
    {
        const char* name;
        ProjectDocument document;
        AudioEngine::RestoreCommitHook hook;
        juce::String expected;
    };
    // For the first two cases the expected text is asked of validateProject(), so the restore has
    // to pass that message on unchanged. The third is valid and is stopped by its hook.
    const std::vector<Case> cases = {
        { "invalid project", invalid, {}, validateProject (invalid).getErrorMessage() },
        { "unreadable Stream chain", brokenStream, {}, validateProject (brokenStream).getErrorMessage() },
        { "failing hook", twoLanes, []
          {
              return juce::Result::fail ("Media library busy; project unchanged");
          },
          "Media library busy; project unchanged" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (restore (c.document, c.hook).getErrorMessage(), c.expected) << c.name;
        EXPECT_TRUE (EnginePicture::of (*engine) == before) << c.name;
        // An orderly refusal does not touch the status word either; the throwing hooks further
        // down do.
        EXPECT_EQ (engine->getStatus(), statusBefore) << c.name;
    }
    EXPECT_FALSE (brokenStream.streamChainXml.isEmpty());

    // The host refuses while its chain mutex is busy; its text comes back unchanged.
    {
        test::HeldElsewhere holder (engine->getVstHost().getChainMutex());
        const auto result = restore (twoLanes);
        // Released before the checks, so the engine picture is taken with the mutex free.
        holder.release();
        EXPECT_EQ (result.getErrorMessage(), "Plugin lifecycle busy; project unchanged");
        EXPECT_TRUE (EnginePicture::of (*engine) == before);
    }

    // A hook that throws: nothing swapped, and the engine is marked stopped again.
    const auto thrown = restore (twoLanes, []() -> juce::Result
                                 {
                                     // The exception must not leave restoreProject(); its text is
                                     // appended to the general message after a colon.
                                     throw std::runtime_error ("disk gone");
                                 });
    EXPECT_EQ (thrown.getErrorMessage(), "Project restore failed; audio remains stopped/muted: disk gone");
    EXPECT_TRUE (EnginePicture::of (*engine) == before);
    // The epoch moves by exactly one unit, so whoever compares epochs can tell that the engine was
    // stopped anew, even though the hold bits may look the same as before.
    EXPECT_EQ (statusEpochOf (engine->getStatus()), statusEpochOf (statusBefore) + statusEpochUnit);
    EXPECT_EQ (engine->getStatus() & (statusSafetyHold | statusStopped), statusSafetyHold | statusStopped);
    const auto silent = restore (twoLanes, []() -> juce::Result
                                 {
                                     // Something that is not a std::exception has no text to
                                     // offer, so the message ends without the colon.
                                     throw 7;
                                 });
    EXPECT_EQ (silent.getErrorMessage(), "Project restore failed; audio remains stopped/muted");
}

TEST_F (EngineRestore, aRunningDeviceRefusesAndAStoppedOneRunsTheRestoredChains)
{
    // With a device attached the callbacks are open, and the restore must refuse before it changes
    // anything.
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    const auto before = EnginePicture::of (*engine);
    EXPECT_FALSE (engine->isStoppedForActivation());
    EXPECT_EQ (restore (legacyProject()).getErrorMessage(),
               "Project restore requires stopped audio, closed callbacks and locked microphone safety");
    EXPECT_TRUE (EnginePicture::of (*engine) == before);

    std::vector<float> left (256), right (256);
    renderFixtureBlock (*engine, left.data(), right.data());
    // Stopping is enough to make the same engine eligible again; it need not be rebuilt.
    engine->stopAudio();
    ASSERT_TRUE (engine->isStoppedForActivation());

    auto document = legacyProject();
    // The legacy project has an empty Stream chain, so it is given an effect here whose process
    // count can be read later.
    document.streamChainXml = fixtureChain ({ "RvlGain" });
    ASSERT_TRUE (restore (document).wasOk());

    ASSERT_TRUE (attachPresetUiDevice (*engine));
    EXPECT_EQ (engine->getMicrophoneState(), 2) << "a restore leaves the microphone held";
    for (int i = 0; i < 4; ++i)
        renderFixtureBlock (*engine, left.data(), right.data());
    auto& host = engine->getVstHost();
    // The count belongs to a node that the restore created, so a value above zero means that the
    // new chain is in the audio path, not just in the list. at() turns an empty chain into an
    // exception instead of an invalid access.
    EXPECT_GT (host.getChainNodes (streamChain).at (0)->processCount.load(), 0u) << "the restored Stream chain runs";
    EXPECT_TRUE (engine->getReturnLane (0).isActive()) << "a present Return runs";
}

TEST_F (EngineRestore, pluginFilesOfAProjectAreStagedForPreopening)
{
    auto document = legacyProject(); // Voice 1, Returns 1 + 2, app A 1
    document.streamChainXml = fixtureChain ({ "RvlLatency" });
    document.musicApps[1] = { appB, "Player B", 1.0f, 1.0f, 1.0f, false }; // no remembered chain
    document.musicApps[2] = { "/usr/bin/PLAYER-A", "Other", 1.0f, 1.0f, 1.0f, false }; // another file here
    document.sharedReturns.push_back ({});
    document.sharedReturns.back().chainXml = "<RavelinthorpeVstChain version=\"2\"/>"; // unreadable: nothing

    collectProjectPluginFiles (*engine, PreparedProjectDocument { document });
    // Voice 1, Stream 1, Returns 1 + 2 and the insert chain of the first application 1 make 6. The
    // two added applications and the unreadable Return contribute nothing.
    EXPECT_EQ (engine->getVstHost().getStagedLoadProgress().total, 6);

    BuiltInPayload builtIn;
    // Three effects, unlike the single one in the Voice chain text that the exclusive document
    // inherits, so the total shows which of the two was counted.
    const auto hosted = fixturePayload ({ "RvlGain", "RvlParams", "RvlMono" });
    collectProjectPluginFiles (*engine, PreparedProjectDocument { exclusiveProject (builtIn, hosted) });
    // 3 from the payload, 1 from the Stream chain, 3 from the Returns and 1 from the insert chain
    // make 8. The inherited Voice chain text is not counted, and the 6 from the first call are
    // replaced, not added to.
    EXPECT_EQ (engine->getVstHost().getStagedLoadProgress().total, 3 + 1 + 3 + 1) << "the retained VST3 payload, then the rest";
    // Ends the staged load, so none is pending when the fixture takes the engine down.
    engine->getVstHost().cancelStagedLoad();
}
} // namespace rvl
