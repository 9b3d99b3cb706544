// What every start opens: a vocal preset session over the voice the engine already runs.

#include "dsp/VocalControls.h"
#include "dsp/VocalSettings.h"
#include "engine/VocalSwitchCoordinator.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/UnifiedVocalPreset.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/tests/MainWindowTestSupport.h"

#include "ui/main/ReturnsAndRack.h"
#include "ui/main/VocalPresetLibrary.h"
#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using test::shownMessage;

// The window works on a raw pointer to the engine, so a test that starts more than once resets
// main before engine.
struct StartupMixerTest : ::testing::Test, test::MainWindowFixture
{
    // The reference points into the live window: call this after make(), and fetch it again after
    // main.reset(), since the old one then dangles.
    const MainProjectState& state() const { return main->getProjectSession().getProjectState(); }

    // Puts the voice where a start looks for it: the packed settings word, as hexadecimal text in
    // the vocalSettings attribute. It has to run before make(), because the start is what picks
    // the voice up. The cast changes the type of the word, not its bits.
    void writeVoicePreset (int index)
    {
        writeSettings ("vocalSettings=\"" + juce::String::toHexString ((juce::int64)encodeVocalSettings (getBuiltInVoicePreset (index)))
                       + "\"");
    }

    /** The Vocal chain a legacy session leaves behind in the plug-in folder: one gain. */
    void leaveSavedVocalChain()
    {
        // A separate engine over the same plug-in folder writes the chain and is gone when this
        // function returns, before make() builds the next one. Chain 0 is the Vocal chain, the
        // index that getChainNodes (0) reads later. A failed ASSERT leaves just this helper, which
        // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        AudioEngine previous (false, false, std::string {}, vst.path(), false);
        ASSERT_TRUE (previous.getVstHost().addEffect (0, test::describeFixture ("RvlGain"), {}).wasOk());
        ASSERT_TRUE (previous.getVstHost().saveLegacyDefaultChains().wasOk());
    }

    /** Settles the start-up request and lets the tick take the start-up fingerprint. */
    void settleStart()
    {
        // The order matters: settling first ends the start-up request, and the pumping after it
        // gives the tick a chance to run on the settled state.
        ASSERT_TRUE (settle());
        test::pumpFor (150);
    }
};
} // namespace

TEST_F (StartupMixerTest, aStartMakesTheLiveVoicePresetTheActivePresetOfAVocalPresetSession)
{
    // Each index serves twice, as the number of a built-in voice preset and as the position of its
    // factory preset, so the two lists have to keep the same order for these four.
    const int indices[] = { 0, 1, 2, 4 };
    for (const int index : indices)
    {
        SCOPED_TRACE (getBuiltInVoicePresetName (index));
        writeVoicePreset (index);
        make();
        settleStart();

        const auto factory = makeFactoryPresets().at ((size_t)index);
        ASSERT_NE (state().presetSession, nullptr);
        EXPECT_TRUE (main->isVocalPresetProject());
        EXPECT_EQ (state().currentDocument.exclusive, 1u) << "the start-up document saves as a vocal-preset project";
        const auto& working = state().presetSession->working;
        EXPECT_EQ (working.id, factory.id);
        EXPECT_EQ (working.name, factory.name);
        ASSERT_TRUE (working.payload.isBuiltIn());
        EXPECT_EQ (working.payload.builtIn().settings, engine->getVocalProcessor().controls.vocalSettings.load())
            << "the session holds the live words";

        EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)VocalMode::builtIn);
        const auto active = engine->getVocalSwitchCoordinator().getActivePreset();
        ASSERT_NE (active, nullptr);
        EXPECT_EQ (active->id, factory.id);
        EXPECT_EQ (readHostSettingsWord (engine->getVocalProcessor().controls).voicePreset, index) << "the voice is unchanged";

        auto& chooser = test::childOf<juce::ComboBox> (*main, "vocalPreset");
        EXPECT_EQ (chooser.getText(), factory.name + "  [Built-in / Factory]");
        EXPECT_EQ (test::childOf<juce::Label> (*main, "presetStatus").getText(), "Built-in / Saved");
        EXPECT_FALSE (test::childOf<juce::TextButton> (*main, "voiceEffects").isVisible());
        EXPECT_EQ (main->getProjectSession().getSessionLabel(), "Untitled") << "a start is no unsaved change";
        EXPECT_TRUE (devices->open.load()) << "the start-up restores audio by itself";

        // The window goes first because it uses the engine. The fake device's open flag outlives
        // both, so it is cleared by hand; otherwise the next round's audio check could pass on the
        // value left by this one.
        main.reset();
        engine.reset();
        devices->open = false;
    }
}

TEST_F (StartupMixerTest, aCloseWhileTheStartUpRequestIsStillOpeningTheDevicesAsksOnlyAfterAnEdit)
{
    // A quit signal or a close can come while a slow machine is still opening the devices
    // that the start fills in.
    devices->holdApplies = true;
    // The hold is set before the window exists because the start issues its device request by
    // itself. A settled state cannot be waited for while applies are held, so a fixed 100 ms of
    // pumping takes its place.
    make();
    test::pumpFor (100);
    auto* controller = main->getController();
    ASSERT_TRUE (controller != nullptr && controller->getStatus().busy);
    auto filledIn = controller->getRequestedConfiguration();
    filledIn.inputDeviceName = "Fake mic";
    filledIn.outputDeviceName = "Fake phones";
    filledIn.inputChannel = 0;
    controller->configure (filledIn, AudioConfigurationController::keepRunState);
    ASSERT_TRUE (controller->getStatus().busy);
    EXPECT_FALSE (main->getProjectSession().hasUnsavedChanges()) << "the devices being filled in are no edit";
    EXPECT_TRUE (main->getProjectSession().requestClose());

    // The edit comes while the request is still held, and the applies are released afterwards. The
    // start-up fingerprint is therefore taken with the edit already made, and must not count it as
    // the saved state.
    main->getProjectSession().noteProjectEdit();
    EXPECT_TRUE (main->getProjectSession().hasUnsavedChanges());
    releaseApplies();
    settleStart();
    EXPECT_TRUE (main->getProjectSession().hasUnsavedChanges()) << "an edit made during the start stays unsaved";
}

TEST_F (StartupMixerTest, aRestoredLastProjectReplacesTheStartupSession)
{
    struct Case
    {
        const char* name;
        bool legacy;
        // Voice expected after the second start. The vocal-preset project keeps preset 2 from the
        // settings of its first run, while the settings of the second run say 4.
        int projectVoice; // a new legacy project starts from Normal
    };
    const Case cases[] = { { "a legacy project", true, 1 }, { "a vocal-preset project", false, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first run saves a project with the master at half.
        writeVoicePreset (2);
        make();
        settleStart();
        if (c.legacy)
        {
            ASSERT_TRUE (startLegacyProject() && settle());
        }
        engine->getStreamMixer().getLevelControl (3).setLevel (0.5f);
        const auto file = root.getChildFile (juce::String (c.name).replace (" ", "-") + ".rvlp");
        ASSERT_TRUE (main->getProjectSession().saveProjectTo (file, false, true).wasOk());
        main.reset();
        engine.reset();
        devices->open = false;

        // The next start's live voice is Talk; the project brings its own.
        auto kept = juce::parseXML (settingsFile());
        // The settings are edited in place rather than written anew, so that the lastProject entry
        // left by the first run survives; the restore depends on it.
        ASSERT_NE (kept, nullptr);
        ASSERT_EQ (kept->getStringAttribute ("lastProject"), file.getFullPathName());
        // Preset 4 matches neither expected voice, 1 or 2, so the check below can tell the
        // project's voice from the one in the settings.
        kept->setAttribute ("vocalSettings", juce::String::toHexString ((juce::int64)encodeVocalSettings (getBuiltInVoicePreset (4))));
        ASSERT_TRUE (kept->writeTo (settingsFile()));
        make();
        ASSERT_TRUE (test::pumpUntil ([this]
                                      {
                                          // The restore runs over the message loop in two stages:
                                          // the pending project has to be gone before settle is
                                          // worth trying, and && keeps that order on each poll.
                                          return state().pendingProject == nullptr && settle (100);
                                      },
                                      8000));
        test::pumpFor (150);
        EXPECT_EQ (state().currentProjectFile, file);
        EXPECT_EQ (main->getProjectSession().getSessionLabel(), file.getFileNameWithoutExtension());
        EXPECT_FLOAT_EQ (engine->getStreamMixer().getLevelControl (3).load().level, 0.5f);
        EXPECT_EQ (main->isVocalPresetProject(), ! c.legacy);
        EXPECT_EQ (test::childOf<juce::TextButton> (*main, "voiceEffects").isVisible(), c.legacy);
        if (c.legacy)
        {
            EXPECT_EQ (state().presetSession, nullptr);
            EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)VocalMode::legacyCombined);
        }
        else
        {
            ASSERT_NE (state().presetSession, nullptr);
            EXPECT_EQ (state().presetSession->working.id, makeFactoryPresets().at (2).id);
        }
        EXPECT_EQ (readHostSettingsWord (engine->getVocalProcessor().controls).voicePreset, c.projectVoice);
        EXPECT_TRUE (devices->open.load()) << "an undisturbed start-up restore resumes audio";

        main.reset();
        engine.reset();
        devices->open = false;
        // Removes lastProject along with the rest, so that the next case does not begin by
        // restoring the project of this one.
        settingsFile().deleteFile();
    }
}

// A picture of the window right after a start, for a person to look at.
TEST_F (StartupMixerTest, screenshotOfTheWindowAfterAStart)
{
    writeVoicePreset (2);
    make();
    settleStart();
    main->setSize (1280, 800);
    test::pumpFor (50);
    EXPECT_EQ (test::childOf<juce::ComboBox> (*main, "vocalPreset").getText(), "Ballad  [Built-in / Factory]");
    test::saveScreenshot (*main, "main-after-start.png");
}

TEST_F (StartupMixerTest, aSavedVocalChainStaysAsTheInactiveBankAndIsSavedWithTheStartupProject)
{
    ASSERT_NO_FATAL_FAILURE (leaveSavedVocalChain());
    make();
    // Checked before the start settles: the flag is up from the moment the window exists, and the
    // save at the end of the test has to leave it down.
    EXPECT_TRUE (state().inactiveCapturePending);
    settleStart();
    ASSERT_NE (state().presetSession, nullptr);
    EXPECT_FALSE (state().presetSession->working.payload.isVst3());
    EXPECT_EQ (shownMessage (*main), "Built-in voice is active. Choose VST3 to use your saved Vocal chain.");
    EXPECT_EQ (main->getProjectSession().getSessionLabel(), "Untitled");

    const auto file = root.getChildFile ("Start.rvlp");
    ASSERT_TRUE (main->getProjectSession().saveProjectTo (file, false, true).wasOk());
    ExclusiveProjectDocument written;
    ASSERT_TRUE (loadExclusiveProjectFile (file, written).wasOk());
    EXPECT_TRUE (written.preset.payload.isBuiltIn());
    // These are ASSERTs because each guards the next access: the optional before it is
    // dereferenced, the payload kind before vst3(), and the row count before rows[0].
    ASSERT_TRUE (written.inactivePayload.has_value());
    ASSERT_TRUE (written.inactivePayload->isVst3());
    ASSERT_EQ (written.inactivePayload->vst3().rows.size(), 1u) << "the saved Vocal chain is kept in the project";
    EXPECT_EQ (written.inactivePayload->vst3().rows[0].description.name, "RvlGain");
    EXPECT_FALSE (state().inactiveCapturePending);
}

TEST_F (StartupMixerTest, choosingVst3AfterAStartUsesTheSavedVocalChain)
{
    ASSERT_NO_FATAL_FAILURE (leaveSavedVocalChain());
    make();
    settleStart();
    main->getVocalPresetLibrary().setVocalProcessingMode (1);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return ! main->getReturnsAndRack().isDocumentOperationPending();
                                  },
                                  8000));
    ASSERT_NE (state().presetSession, nullptr);
    const auto& working = state().presetSession->working.payload;
    ASSERT_TRUE (working.isVst3()) << shownMessage (*main);
    ASSERT_EQ (working.vst3().rows.size(), 1u) << "the saved Vocal chain, not an empty one";
    EXPECT_EQ (working.vst3().rows[0].description.name, "RvlGain");
    EXPECT_EQ (engine->getVstHost().getChainNodes (0).size(), 1u);
    EXPECT_TRUE (state().presetSession->inactivePayload.isBuiltIn()) << "the start-up voice is kept as the other bank";
}

TEST_F (StartupMixerTest, anEngineThatCannotGiveABuiltInVoiceLeavesNoSessionAndNoAutomaticAudio)
{
    make (false, [] (AudioEngine& e)
          {
              // The payload lists no plug-ins; the mode alone is what keeps the start from finding
              // a built-in voice to build a session on.
              const VocalProcessingPayload hosted { Vst3Payload {} };
              ASSERT_TRUE (e.activateVocalWhileStopped ((std::uint32_t)VocalMode::vst3, &hosted).wasOk());
          });
    settleStart();
    EXPECT_EQ (state().presetSession, nullptr);
    EXPECT_FALSE (main->isVocalPresetProject());
    EXPECT_EQ (engine->getVocalProcessingMode().mode, (std::int32_t)VocalMode::vst3) << "the engine's voice is kept";
    EXPECT_EQ (shownMessage (*main), "Startup effects could not be restored. Open Audio Settings to recover.");
    EXPECT_FALSE (devices->open.load()) << "no automatic audio restore";
    EXPECT_FALSE (main->getStatusCopy().audioRequested);
}

TEST_F (StartupMixerTest, theFailureNamesTheVocalPresetMixerAndItsReason)
{
    // Without a start-up restore nothing replaces the failure on the status line.
    engine = std::make_unique<AudioEngine> (false, true, std::string {}, vst.path(), false);
    // The engine has to be in VST3 mode before the window is constructed: the session is already
    // missing and the message already up right after the constructor, with no pumping in between.
    const VocalProcessingPayload hosted { Vst3Payload {} };
    ASSERT_TRUE (engine->activateVocalWhileStopped ((std::uint32_t)VocalMode::vst3, &hosted).wasOk());
    main = std::make_unique<MainComponent> (engine.get(), false, settingsFile(), true, UserDataLocations {});
    EXPECT_FALSE (main->isStartupRestore());
    EXPECT_EQ (state().presetSession, nullptr);
    EXPECT_TRUE (shownMessage (*main).startsWith ("Could not initialize the Vocal Preset mixer. ")) << main->getStatusText();
}
} // namespace rvl
