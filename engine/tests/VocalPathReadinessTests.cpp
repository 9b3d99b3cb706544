/*
 * Checks, row by row from a table, when the engine reports its vocal path as ready. Each row
 * builds its own engine with one effect in the Voice chain, plays a live block in VST3 mode, then
 * installs the row's mode and optionally holds the microphone and prepares the chain again. In the
 * table a faulted effect or an outdated preparation blocks VST3 mode, while built-in mode is ready
 * regardless. Preparation is current when the host's prepared epoch equals its hold epoch.
 */
#include "engine/AudioEngine.h"
#include "plugins/tests/FixturePlugins.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvl
{
namespace
{
struct ReadinessCase
{
    const char* name;
    VocalMode mode;
    const char* voiceEffect; // fixture plug-in in the Voice chain
    bool holdAgain; // hold the microphone after a live block
    bool prepareAgain; // then let the host's upkeep reset and prepare the Voice chain
    bool expectedReady;
};

// The two held VST3 rows differ only in prepareAgain, which pins the change in readiness on the
// preparation.
const ReadinessCase readinessCases[] = {
    { "built-in, fresh", VocalMode::builtIn, "RvlGain", false, false, true },
    { "built-in, held and not prepared again", VocalMode::builtIn, "RvlGain", true, false, true },
    { "built-in, faulted Voice effect", VocalMode::builtIn, "RvlThrowing", false, false, true },
    { "VST3, fresh", VocalMode::vst3, "RvlGain", false, false, true },
    { "VST3, held and not prepared again", VocalMode::vst3, "RvlGain", true, false, false },
    { "VST3, held and prepared again", VocalMode::vst3, "RvlGain", true, true, true },
    { "VST3, faulted Voice effect", VocalMode::vst3, "RvlThrowing", false, false, false },
};
} // namespace

TEST (VocalPathReadiness, followsTheModeTheVoiceFaultAndTheVoiceChainPreparation)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& row : readinessCases)
    {
        SCOPED_TRACE (row.name);
        test::EngineFolder folder;
        auto engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        auto& host = engine->getVstHost();
        const auto added = host.addEffect (voiceChain, test::describeFixture (row.voiceEffect), {});
        ASSERT_TRUE (added.wasOk()) << added.getErrorMessage();
        ASSERT_TRUE (attachPresetUiDevice (*engine));

        // The first live block runs the Voice chain, which only the VST3 mode does.
        auto& processor = engine->getVocalProcessor();
        const auto install = [&] (VocalMode mode)
        {
            auto candidate = processor.createState (48000.0, processor.controls);
            processor.installState (candidate, processor.controls, (std::uint32_t)mode, false);
            ASSERT_EQ (processor.getModeStatus().mode, (std::int32_t)mode);
        };
        // Every row starts in VST3 mode so that RvlThrowing has already faulted when its built-in
        // row changes mode; otherwise that row would test an effect that had not run yet.
        install (VocalMode::vst3);
        ASSERT_TRUE (engine->goLive());
        std::vector<float> left (256), right (256);
        renderFixtureBlock (*engine, left.data(), right.data());
        EXPECT_EQ (host.hasFaultedVocalEffect(), juce::String (row.voiceEffect) == "RvlThrowing");
        install (row.mode);

        if (row.holdAgain)
        {
            engine->setUserMuted();
            renderFixtureBlock (*engine, left.data(), right.data());
            EXPECT_NE (host.getPreparedEpoch(), host.getHoldEpoch()) << "the hold began a new period";
        }
        if (row.prepareAgain)
        {
            // Brings the prepared epoch level with the hold epoch, which turns the held VST3 row
            // from not ready to ready.
            host.reprepareAfterRestart();
            EXPECT_EQ (host.getPreparedEpoch(), host.getHoldEpoch());
        }

        EXPECT_EQ (engine->isVocalPathReady(), row.expectedReady);
        EXPECT_EQ (engine->getLiveReadiness(), row.expectedReady);
    }
}
} // namespace rvl
