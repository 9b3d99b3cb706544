#include "dsp/VoiceFxCodecs.h"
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
    const auto before = w.load();
    p.voiceColorPad.setPoint ({ 700, 700 });
    EXPECT_EQ (w.load(), before) << "a disabled panel takes no point";
}

} // namespace rvl
