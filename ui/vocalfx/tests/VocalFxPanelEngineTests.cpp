// End to end on the offline fixture device: a control moved in the panel changes the
// words, and the next block the engine processes runs with them.

#include "selfcheck/PresetUiDevice.h"
#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rvl
{
namespace
{
class VocalFxPanelEngine : public test::VocalPanelTest
{
protected:
    void goLive()
    {
        setMode (1);
        ASSERT_TRUE (attachPresetUiDevice (*engine));
        ASSERT_TRUE (engine->goLive());
    }

    ~VocalFxPanelEngine() override
    {
        panel.reset();
        engine->stopAudio();
    }

    /** Blocks of a 100 Hz sine at -12 dBFS; the mean square of the left output. */
    double render (int blocks)
    {
        std::vector<float> in (256), left (256), right (256);
        const float* inputs[1] = { in.data() };
        float* outputs[2] = { left.data(), right.data() };
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 256; ++i, ++phase)
                in[(size_t)i] = 0.25f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * phase / 48000.0);
            engine->audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
            for (const auto x : left)
                sum += (double)x * (double)x;
        }
        return sum / (256.0 * blocks);
    }

    long long phase = 0;
};
} // namespace

TEST_F (VocalFxPanelEngine, aCompactKnobChangesTheWordsAndTheNextBlockRunsWithThem)
{
    goLive();
    auto& p = build (1);
    p.setEmbeddedLayout (true);
    auto* knobs = p.getKnobPanel();
    ASSERT_NE (knobs, nullptr);
    ASSERT_TRUE (knobs->isCompact());

    auto blocks = [this]
    {
        return engine->getVocalProcessor().getCounters().denoiseBlocks;
    };
    render (4);
    const auto before = blocks();
    render (2);
    ASSERT_EQ (blocks(), before + 2) << "the noise stage runs";

    // Zero switches the stage off: it fades out within a few blocks and then stops running.
    knobs->knobs[1].setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (settings().stageMask & StageNoise, 0);
    render (20);
    const auto stopped = blocks();
    render (3);
    EXPECT_EQ (blocks(), stopped) << "the stage no longer runs";

    knobs->knobs[1].setValue (40.0, juce::sendNotificationSync);
    EXPECT_NE (settings().stageMask & StageNoise, 0);
    EXPECT_EQ (settings().noiseFloorDb, 2 * 12 - 80); // 2 x round (39 x 31 / 99) - 80
    render (1);
    EXPECT_EQ (blocks(), stopped + 1) << "the very next block runs it again";
}

TEST_F (VocalFxPanelEngine, aDetailSliderChangesTheWordsAndTheSoundFollows)
{
    goLive();
    auto& p = build (1);
    p.selectStage (0);
    ASSERT_EQ (p.getDetailCaption (0), "Cutoff");
    p.detailSliders[0].setValue (40.0, juce::sendNotificationSync);
    EXPECT_EQ (details().lowCutHz, 40);
    render (60);
    const double open = render (40);

    p.detailSliders[0].setValue (240.0, juce::sendNotificationSync);
    EXPECT_EQ (details().lowCutHz, 240);
    EXPECT_NE (details().overrides & OverrideLowCut, 0);
    render (60);
    const double cut = render (40);
    EXPECT_GT (open, 0.0);
    EXPECT_LT (cut, open * 0.5) << "a 100 Hz tone loses most of its power under a 240 Hz low cut";
}
} // namespace rvl
