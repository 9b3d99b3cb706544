/*
 * Checks the tone stage of a VocalFxPanel against the packed words its engine publishes, in both
 * directions. State written through the controls reaches the panel when it is built or at
 * refresh(), which calls the timer callback directly, so no timer has to run. Pad moves go the
 * other way and are read back from the voice colour word.
 */
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"
#include "ui/vocalfx/tests/VocalPanelTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;
using VocalFxPanelTone = test::VocalPanelTest;
} // namespace

TEST_F (VocalFxPanelTone, thePadMovesOnlyTheActivePoint)
{
    auto& w = controls().published.words[PF::voiceColorPosition];
    // Both points are stored and bit 50, just above point B's fields, makes B the active one; the
    // later word without it makes A active. Bit 63 is the one the fixture's enable() sets.
    w.store (packVoiceColorPoint (100, 200) | packVoiceColorPointB (-300, 400) | packed::bit (50) | packed::bit (63));
    auto& p = build (0);
    p.selectStage (2);
    ASSERT_EQ (p.getToneMode(), 2);
    EXPECT_TRUE (p.voiceColorPad.isVisible());
    EXPECT_EQ (p.voiceColorPad.getPoint(), (VoiceColor { -300, 400 })) << "the refresh shows the stored point B";

    p.voiceColorPad.setPoint ({ 500, -600 });
    EXPECT_EQ (unpackVoiceColorPointB (w.load()), (VoiceColorPoint { 500, -600 }));
    EXPECT_EQ (unpackVoiceColorPointA (w.load()), (VoiceColorPoint { 100, 200 })) << "point A is left alone";

    w.store (packVoiceColorPoint (100, 200) | packed::bit (52) | packed::bit (63));
    refresh();
    EXPECT_EQ (p.voiceColorPad.getPoint(), (VoiceColor { 100, 200 }));
    p.voiceColorPad.setPoint ({ 0, 0 });
    EXPECT_EQ (unpackVoiceColorPointA (w.load()), (VoiceColorPoint {}));

    p.addToDesktop (0);
    p.setVisible (true);
    p.voiceColorPad.setPoint ({ 400, 300 });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    test::savePng (p, "vocal-panel-legacy-voice-color.png");

    p.setEnabled (false);
    // The whole word is compared, so the flag bits are covered as well as both points.
    const auto before = w.load();
    p.voiceColorPad.setPoint ({ 700, 700 });
    EXPECT_EQ (w.load(), before) << "a disabled panel takes no point";
}

TEST_F (VocalFxPanelTone, theCurveFollowsTheToneModeTheLowCutAndTheSwitches)
{
    controls().setToneLevel (100.0);
    auto& p = build (0);
    p.selectStage (2);
    ASSERT_EQ (p.getToneMode(), 1);
    auto in = p.eqCurve.getInputs();
    const double simple[4] = { -2.0, -0.5, 3.0, 2.0 };
    const double frequencies[4] = { 180, 1200, 4500, 12000 };
    for (size_t b = 0; b < 4; ++b)
    {
        EXPECT_DOUBLE_EQ (in.bands[b].gainDb, simple[b]) << b;
        EXPECT_DOUBLE_EQ (in.bands[b].frequencyHz, frequencies[b]) << b;
    }
    EXPECT_DOUBLE_EQ (in.bands[0].q, 0.707);
    EXPECT_DOUBLE_EQ (in.bands[3].q, 0.707);
    EXPECT_EQ (in.lowCutHz, 90);
    EXPECT_EQ (in.rangeDb, 24.0f);
    EXPECT_TRUE (in.eqEnabled);

    controls().setStageMaskBit (0, false);
    controls().setStageMaskBit (2, false);
    controls().setEffectsOn (false);
    // The inputs are held as a copy, so they have to be fetched again after each refresh.
    refresh();
    in = p.eqCurve.getInputs();
    EXPECT_EQ (in.lowCutHz, 0) << "no low cut while its stage is off";
    EXPECT_FALSE (in.eqEnabled);
    EXPECT_FALSE (in.effectsOn);

    controls().setStageMaskBit (0, true);
    controls().setDetailSetting (0, 150);
    // Setting 4 lands in bands[3]. One saved gain is enough to leave mode 1, and the saved gains
    // replace the simple curve: bands[0] then reads 0.0, not the -2.0 of tone level 100.
    controls().setDetailSetting (4, -3.0); // saved band gains
    refresh();
    ASSERT_EQ (p.getToneMode(), 4);
    in = p.eqCurve.getInputs();
    EXPECT_EQ (in.lowCutHz, 150);
    EXPECT_DOUBLE_EQ (in.bands[3].gainDb, -3.0);
    EXPECT_DOUBLE_EQ (in.bands[0].gainDb, 0.0);

    // The saved gain is still set here, so this also shows that an enabled voice colour takes
    // precedence over it.
    controls().published.words[PF::voiceColorPosition].store (packVoiceColorPoint (800, -200) | packed::bit (52) | packed::bit (63));
    refresh();
    ASSERT_EQ (p.getToneMode(), 2);
    in = p.eqCurve.getInputs();
    EXPECT_EQ (in.rangeDb, 8.0f);
    const auto designed = designVoiceColorEq (controls().published.words[PF::voiceColorPosition].load());
    EXPECT_DOUBLE_EQ (in.bands[1].gainDb, decodeEqBandWord (designed.words[1]).gainDb);
}
} // namespace rvl
