#include "engine/tests/RestoreTestSupport.h"
#include "plugins/HeadphoneTwins.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/EngineTestSupport.h"

#include <cmath>

namespace rvl
{
namespace
{
using namespace rvl::test;

constexpr std::uint32_t vst3Mode = 2;

float peakOf (const std::vector<float>& x, size_t from)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
} // namespace

TEST (HeadphoneTwinEngine, inVst3ModeTheHeadphonesStopHearingAStreamOnlyEffectOnceItsPathRuns)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EngineFolder folder;
    AudioEngine engine (false, true, "", folder.path(), false);
    auto& host = engine.getVstHost();

    // One stream-only gain of 0.5 and nothing after it: the headphones should hear the
    // voice at its own level, the Stream at half of it.
    auto payload = fixturePayload ({ "RvlGain" });
    payload.rows[0].streamOnly = true;
    const VocalProcessingPayload hosted (payload);
    ASSERT_TRUE (engine.activateVocalWhileStopped (vst3Mode, &hosted).wasOk());
    ASSERT_TRUE (attachPresetUiDevice (engine));
    host.serviceDeferredWork();
    ASSERT_TRUE (engine.goLive());
    engine.setSyntheticToneLevel (0.25f);

    std::vector<float> left (256), right (256);
    auto renderPeak = [&] (int blocks, bool upkeep)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            if (upkeep)
                host.serviceDeferredWork();
            renderFixtureBlock (engine, left.data(), right.data());
            out.insert (out.end(), left.begin(), left.end());
        }
        return peakOf (out, out.size() / 2);
    };

    // Until the upkeep has built the path the headphones hear the chain's own output.
    const auto withEffect = renderPeak (40, false);
    ASSERT_GT (withEffect, 1.0e-3f);
    EXPECT_EQ (host.getHeadphoneTwinSet(), nullptr);
    const auto withoutEffect = renderPeak (40, true);
    ASSERT_TRUE (host.isHeadphonePathRendered()) << "the engine enables the path in VST3 mode";
    EXPECT_NEAR (withoutEffect / withEffect, 2.0f, 0.05f);
}
} // namespace rvl
