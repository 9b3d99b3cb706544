/*
 * Checks the window's layout as plain arithmetic: sizes and counts go in, rectangles come out, and
 * no component is created. Most live cases build their input with window(), change single fields
 * where needed and pass it to layoutLive; header, preview, preferred sizes and small placement
 * helpers are called directly. Expected values are mostly literal pixels on both sides of a
 * threshold, so a changed margin or limit shows up as a precise difference. The live rectangles
 * use several origins: the mixer's columns count from the mixer area, the cards from the scrolling
 * body, and the bottom bar from the window.
 */
#include "ui/main/MainLayout.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Fields not set here keep the defaults of LiveLayoutInput. Tests that need a collapsed card, a
// vocal preset project or a rack set those on the returned copy.
LiveLayoutInput window (int w, int h, int apps = 0, int returns = 0)
{
    LiveLayoutInput in;
    in.width = w;
    in.height = h;
    in.apps = apps;
    in.returns = returns;
    return in;
}
} // namespace

// The buttons are chained: at 1049, open at 250 plus its 68 px and a gap of 8 gives save at 326,
// and 68 plus 10 more gives stream effects at 404. Theme and settings are measured from the right
// edge, so they follow the width on either side of the threshold.
TEST (MainLayout, theHeaderMovesLeftAndShrinksStreamEffectsBelow1050)
{
    struct Case
    {
        int width, open, save, streamX, streamW;
    };
    const Case cases[] = { { 1049, 250, 326, 404, 118 }, { 1050, 506, 582, 660, 142 }, { 1280, 506, 582, 660, 142 } };
    for (const auto& c : cases)
    {
        const auto h = layoutHeader (c.width, 800);
        EXPECT_EQ (h.narrow, c.width < 1050);
        EXPECT_EQ (h.open, Rect (c.open, 22, 68, 36)) << c.width;
        EXPECT_EQ (h.save, Rect (c.save, 22, 68, 36)) << c.width;
        EXPECT_EQ (h.streamEffects, Rect (c.streamX, 22, c.streamW, 36)) << c.width;
        EXPECT_EQ (h.theme, Rect (c.width - 254, 22, 118, 36));
        EXPECT_EQ (h.settings, Rect (c.width - 126, 22, 102, 36));
    }
}

TEST (MainLayout, theRightColumnIsAFifthOfTheRoomPinnedTo270And320)
{
    struct Case
    {
        int width, rightW;
    };
    // The room is the width less 48, and a fifth of it is rounded down. 1398 gives 1350 / 5 = 270,
    // exactly the floor; 1500 gives 1452 / 5 = 290; 1648 gives 1600 / 5 = 320, exactly the
    // ceiling.
    const Case cases[] = { { 1100, 270 }, { 1398, 270 }, { 1500, 290 }, { 1648, 320 }, { 2400, 320 } };
    for (const auto& c : cases)
    {
        const auto l = layoutLive (window (c.width, 900));
        EXPECT_EQ (l.avail, c.width - 48);
        EXPECT_EQ (l.rightW, c.rightW) << c.width;
        EXPECT_EQ (l.leftW, l.avail - c.rightW - 8);
        EXPECT_EQ (l.mediaViewport, Rect (l.leftW + 28, 0, c.rightW, 310));
        EXPECT_EQ (l.setupCard.getWidth(), l.leftW);
    }
}

TEST (MainLayout, theDefaultWindowPlacesCardsColumnsAndTheBottomBar)
{
    // The width adds up as 1280 - 48 = 1232, less the 270 px right column and a gap of 8, which
    // leaves 954 for the cards. The height available to the mixer is the viewport's 658 less topH
    // 356 and a margin of 8, so 294.
    const auto l = layoutLive (window (1280, 800));
    EXPECT_EQ (l.setupCard, Rect (20, 0, 954, 74));
    EXPECT_EQ (l.effectsCard, Rect (20, 82, 954, 260));
    EXPECT_EQ (l.topH, 356);
    EXPECT_EQ (l.mainViewport, Rect (0, 78, 1280, 658));
    EXPECT_EQ (l.availH, 294);
    EXPECT_EQ (l.mixerHeight, 294); // fills the viewport: no scroll bar takes room
    EXPECT_FALSE (l.mixerScrollBar);
    // Columns follow each other with gaps of 8: 178 + 8 = 186, then 186 + 168 + 8 = 362, then 362
    // + 244 + 8 = 614. The effects area takes what is left, from 672 to 954.
    EXPECT_EQ (l.micColumn, Rect (0, 0, 178, 294));
    EXPECT_EQ (l.appColumn, Rect (186, 0, 168, 294));
    EXPECT_EQ (l.streamColumn, Rect (362, 0, 244, 294));
    EXPECT_EQ (l.returnsArea, Rect (614, 0, 50, 50));
    EXPECT_EQ (l.returnsViewport, Rect (622, 8, 34, 34));
    EXPECT_EQ (l.addReturn, Rect (0, 0, 34, 34));
    EXPECT_TRUE (l.addReturnVisible);
    // The two strips share the right column's 270 px: (270 - 8) / 2 = 131 each, starting 8 px
    // after the cards at 962.
    EXPECT_EQ (l.musicStrip, Rect (962, 0, 131, 294));
    EXPECT_EQ (l.soundStrip, Rect (1101, 0, 131, 294));
    EXPECT_EQ (l.mixerArea, Rect (20, 356, 1232, 294));
    EXPECT_EQ (l.setupCanvasSize, juce::Point<int> (1272, 658));
    // Three equal choosers fill the card between 10 px margins: 934 less two gaps of 8 is 918, so
    // 306 each.
    EXPECT_EQ (l.micChooser, Rect (30, 39, 306, 28));
    EXPECT_EQ (l.chooseApps, Rect (344, 39, 306, 28));
    EXPECT_EQ (l.phonesChooser, Rect (658, 39, 306, 28));
    EXPECT_EQ (l.refresh, Rect (894, 2, 72, 20));
    EXPECT_EQ (l.setupToggle, Rect (666, 2, 72, 20));
    EXPECT_EQ (l.metersButton, Rect (144, 2, 96, 20));
    EXPECT_EQ (l.bottom.listen, Rect (20, 738, 152, 38));
    // From here the buttons are laid out right to left with gaps of 8: 1168 - 8 - 224 = 936 for
    // latency, then 936 - 8 - 84 = 844 for call, and so on down to live.
    EXPECT_EQ (l.bottom.resetMix, Rect (1168, 738, 88, 38));
    EXPECT_EQ (l.bottom.latency, Rect (936, 738, 224, 38));
    EXPECT_EQ (l.bottom.call, Rect (844, 738, 84, 38));
    EXPECT_EQ (l.bottom.record, Rect (724, 738, 112, 38));
    EXPECT_EQ (l.bottom.live, Rect (642, 738, 74, 38));
    EXPECT_EQ (l.effectsArea, Rect (672, 0, 282, 294));
}

TEST (MainLayout, aCollapsedSetupCardShrinksToItsHeaderAndMovesItsButtons)
{
    auto in = window (1280, 800);
    in.setupCollapsed = true;
    const auto l = layoutLive (in);
    EXPECT_EQ (l.setupCard.getHeight(), 34);
    EXPECT_EQ (l.effectsCard.getY(), 42);
    EXPECT_EQ (l.topH, 318); // max(310, 42 + 260) + 8
    EXPECT_EQ (l.refresh, Rect (894, 5, 72, 24));
}

TEST (MainLayout, sendRowsFollowTheReturnCountAndTheMicrophoneFadersShrinkByThem)
{
    struct Case
    {
        int returns, sendRow;
    };
    // The send area grows with every second Return, not with each one, so one and two share a
    // height, as do three and four.
    const Case cases[] = { { 0, 0 }, { 1, 48 }, { 2, 48 }, { 3, 92 }, { 4, 92 } };
    for (const auto& c : cases)
    {
        const auto l = layoutLive (window (1600, 1000, 0, c.returns));
        const int M = l.mixerHeight;
        EXPECT_EQ (l.sendRowHeight, c.sendRow) << c.returns;
        EXPECT_EQ (l.faders[0].getBottom(), widthLeftBesideColumn (M - 30, c.sendRow)) << c.returns;
        EXPECT_EQ (l.faders[1].getBottom(), l.faders[0].getBottom());
        // Only the first two faders give up height to the sends. With one Return they end at M -
        // 30 - 52 - 4 = M - 86, while the other four stay at M - 34.
        EXPECT_EQ (l.faders[0].getBottom(), c.returns > 0 ? M - 30 - (c.sendRow + 4) - 4 : M - 34);
        for (size_t i = 2; i < 6; ++i)
            EXPECT_EQ (l.faders[i].getBottom(), M - 34) << "fader " << i << " returns " << c.returns;
        EXPECT_EQ (l.vocalSendRow, Rect (8, M - 30 - (c.sendRow > 0 ? c.sendRow + 4 : 0), 162, c.sendRow));
        EXPECT_EQ (l.returnStrips.size(), (size_t)c.returns);
        EXPECT_EQ (l.addReturnVisible, c.returns < 4);
    }
}

// A strip takes 176 px, 168 plus a gap of 8. Up to three Returns the plus button adds 42; at the
// limit of four it goes, and its room with it, so the area grows from 578 to 712 and not to 754.
TEST (MainLayout, fourReturnsHideThePlusButtonAndLoseItsMargin)
{
    const auto three = layoutLive (window (1280, 800, 0, 3));
    const auto four = layoutLive (window (1280, 800, 0, 4));
    EXPECT_EQ (three.returnsArea.getWidth(), 176 * 3 + 42 + 8);
    EXPECT_EQ (four.returnsArea.getWidth(), 176 * 4 + 8);
    EXPECT_EQ (four.returnStripWidth, 168);
    // No gap follows the last strip, hence the 8 px taken off: 696.
    EXPECT_EQ (four.returnsCanvasWidth, 4 * 176 - 8);
    EXPECT_FALSE (four.addReturnVisible);
    EXPECT_EQ (four.returnStrips[3], Rect (3 * 176, 0, 168, four.mixerHeight - 34));
    EXPECT_EQ (three.addReturn, Rect (3 * (three.returnStripWidth + 8), 0, 34, 34));
}

TEST (MainLayout, theFirstApplicationRaisesMusicYouHearAndTheMixerMinimum)
{
    // A 700 px window leaves less height than the mixer needs, so its minimum decides. That makes
    // the change visible: the fader starts 43 px lower (54 to 97) and the minimum grows by the
    // same 43 (276 to 319), which keeps the fader's length.
    const auto none = layoutLive (window (1280, 700));
    const auto one = layoutLive (window (1280, 700, 1));
    EXPECT_EQ (none.faders[2].getY(), 54);
    EXPECT_EQ (none.faders[2].getX(), 186 + 168 / 2 - 35);
    EXPECT_EQ (one.faders[2].getY(), 97);
    EXPECT_EQ (one.faders[2].getRight(), one.appColumn.getRight() - 6);
    EXPECT_EQ (one.appColumn.getWidth(), 216);
    EXPECT_EQ (none.mixerHeight, 276);
    EXPECT_EQ (one.mixerHeight, 319);
}

TEST (MainLayout, aScrollBarTakesItsRoomOnlyWhenTheMixerRowFillsTheAvailableHeight)
{
    // Tall window, strips that do not fit: the row fills the viewport less the 12 px bar.
    const auto tight = layoutLive (window (1280, 1400, 2, 1));
    EXPECT_TRUE (tight.mixerScrollBar);
    EXPECT_EQ (tight.mixerHeight, tight.availH - 12);
    EXPECT_EQ (tight.mixerArea.getHeight(), tight.availH);
    EXPECT_EQ (tight.mixerCanvasSize, juce::Point<int> (tight.stripsX + tight.rightW, tight.mixerHeight));

    // Without applications the columns need 178 + 168 + 244 + 226 and three gaps of 8, so 840 of
    // the 954 px, and no bar is needed.
    const auto fits = layoutLive (window (1280, 1400, 0, 1));
    EXPECT_FALSE (fits.mixerScrollBar);
    EXPECT_EQ (fits.mixerHeight, fits.availH);

    // Four Returns at 1280 x 800: the row is taller than the room, so the bar adds below it.
    const auto four = layoutLive (window (1280, 800, 0, 4));
    EXPECT_TRUE (four.mixerScrollBar);
    // The minimum height of 390 exceeds the available 294. The bar's 12 px are then added below,
    // giving an area of 402, where the tall window above takes them out of the row instead.
    EXPECT_EQ (four.mixerHeight, 92 + 280 + 18);
    EXPECT_EQ (four.mixerArea.getHeight(), four.mixerHeight + 12);
}

TEST (MainLayout, preferredSizesGrowWithApplicationsAndReturns)
{
    for (int k = 0; k <= 4; ++k)
        for (int n = 0; n <= 4; ++n)
        {
            // Each of the first three Returns adds 192. The fourth adds only 150, because the plus
            // button's 42 px are no longer needed.
            const int extraReturns[] = { 0, 192, 384, 576, 726 };
            EXPECT_EQ (getPreferredMainWidth (k, n), 1100 + 130 * k + extraReturns[n]) << k << " " << n;
        }
    // The steps are those of the send rows: 986 + 48 = 1034 for one or two Returns, 986 + 92 =
    // 1078 for three or four.
    const int heights[] = { 986, 1034, 1034, 1078, 1078 };
    for (int n = 0; n <= 4; ++n)
        EXPECT_EQ (getPreferredMainHeight (n), heights[n]) << n;
}

TEST (MainLayout, sourceTabsBecomeCompactWhenTheyDoNotFitBesideTheRack)
{
    const auto wide = layoutLive (window (1600, 900, 1, 1));
    EXPECT_FALSE (wide.compactTabs);
    // There is one tab for each application and each Return plus one more: 1 + 1 + 1 = 3 here, and
    // 4 + 4 + 1 = 9 in the compact case.
    ASSERT_EQ (wide.sourceTabs.size(), 3u);
    EXPECT_EQ (wide.sourceTabs[0], Rect (108, wide.effY + 4, 92, 30));

    auto narrowIn = window (1100, 800, 4, 4);
    const auto narrow = layoutLive (narrowIn);
    EXPECT_TRUE (narrow.compactTabs);
    ASSERT_EQ (narrow.sourceTabs.size(), 9u);
    EXPECT_EQ (narrow.sourceTabs[0].getX(), 125);
    EXPECT_EQ (narrow.sourceTabs[0].getHeight(), 19);
    EXPECT_EQ (narrow.presetStatus.getWidth(), 92);
}

TEST (MainLayout, theMicButtonSitsUnderMicGainInsideTheMicrophoneColumnClearOfEverythingBesideIt)
{
    struct Case
    {
        int width, height, apps, returns;
        bool vocalPreset, collapsed;
    };
    const Case cases[] = { { 1280, 800, 0, 0, true, false }, { 1100, 740, 4, 4, true, false }, { 1440, 900, 2, 1, false, false }, { 1280, 800, 4, 4, true, true }, { 900, 700, 0, 0, true, false }, { 3200, 2000, 1, 0, true, true } };
    for (const auto& c : cases)
    {
        auto in = window (c.width, c.height, c.apps, c.returns);
        in.vocalPresetProject = c.vocalPreset;
        in.effectsCollapsed = c.collapsed;
        const auto l = layoutLive (in);
        const auto mic = l.micButton, gain = l.faders[0];
        // The button is centred under the fader and starts 4 px below the longest one: with a 294
        // px row the fader ends at 260 and the button spans 264 to 286.
        EXPECT_EQ (mic, Rect (gain.getX() + (gain.getWidth() - 76) / 2, l.mixerHeight - 30, 76, 22)) << c.width;
        EXPECT_TRUE (l.micColumn.contains (mic)) << c.width;
        EXPECT_GT (mic.getY(), gain.getBottom()) << c.width;
        EXPECT_FALSE (mic.intersects (l.muteButtons[0])) << c.width;
        if (l.sendRowHeight > 0)
        {
            EXPECT_FALSE (mic.intersects (l.vocalSendRow)) << c.width;
        }
        for (const auto& tab : l.sourceTabs)
            EXPECT_FALSE (l.effectsToggle.intersects (tab)) << c.width << " tab " << tab.toString();
    }
}

// The same input is changed step by step, so each expectation builds on the fields set before it.
// The collapse flag alone has no effect; it needs vocalPresetProject as well.
TEST (MainLayout, effectsCollapseOnlyInAVocalPresetProject)
{
    auto in = window (1280, 800);
    in.effectsCollapsed = true;
    EXPECT_EQ (layoutLive (in).effH, 260); // a legacy project never collapses the card
    in.vocalPresetProject = true;
    EXPECT_EQ (layoutLive (in).effH, 40);
    in.effectsCollapsed = false;
    in.rackVisible = true;
    EXPECT_EQ (layoutLive (in).effH, 260);
    in.rackPreferredHeight = 300;
    // A visible rack sets the height from its preferred height, here 300 + 92 = 392.
    EXPECT_EQ (layoutLive (in).effH, 392);
}

TEST (MainLayout, thePreviewLayoutIsFixedByTheWindowSize)
{
    const auto p = layoutPreview (1280, 800);
    // The right column is 26 % of 1232, rounded down to 320, and the rest less a gap of 12 gives
    // 900. The two cards in it split the 516 px between 204 and 720: (516 - 12) / 2 = 252 each.
    EXPECT_EQ (p.r, 320);
    EXPECT_EQ (p.e, 900);
    EXPECT_EQ (p.setupCard, Rect (24, 84, 1232, 108));
    EXPECT_EQ (p.micChooser, Rect (42, 128, 345, 40));
    EXPECT_EQ (p.phonesChooser, Rect (756, 128, 345, 40));
    EXPECT_EQ (p.musicCard, Rect (936, 204, 320, 252));
    EXPECT_EQ (p.soundCard, Rect (936, 468, 320, 252));
    EXPECT_EQ (p.mixer, Rect (24, 370, 900, 350));
    EXPECT_EQ (p.micColumn, Rect (24, 370, 252, 350));
    EXPECT_EQ (p.appColumn, Rect (288, 370, 342, 350));
    EXPECT_EQ (p.streamColumn, Rect (642, 370, 282, 350));
    EXPECT_EQ (p.faders[0], Rect (40, 472, 110, 180));
    EXPECT_EQ (p.faders[2], Rect (546, 528, 78, 124));
    EXPECT_EQ (p.micButton, Rect (57, 660, 76, 25));
    EXPECT_EQ (p.listen, Rect (24, 738, 152, 38));
    EXPECT_EQ (p.resetMix, Rect (822, 384, 88, 28));

    const auto compact = layoutPreview (1100, 740);
    EXPECT_EQ (compact.r, 276); // 26 % of 1052 is 273, below the floor
    // The mixer keeps its top at 370 and ends 80 px above the window's bottom: 740 - 80 - 370 =
    // 290.
    EXPECT_EQ (compact.mixer.getHeight(), 290);
}

TEST (MainLayout, helpersFollowTheirRules)
{
    struct Case
    {
        int a, b, expected;
    };
    // 264 is M - 30 for a 294 px mixer row. A send area costs its own height plus 8, so 264 - 48 -
    // 8 = 208; with none, or a negative value, only 4 comes off.
    const Case cases[] = { { 264, 0, 260 }, { 264, -5, 260 }, { 264, 48, 208 }, { 264, 92, 164 } };
    for (const auto& c : cases)
        EXPECT_EQ (widthLeftBesideColumn (c.a, c.b), c.expected);

    // The result is capped at 860 x 620. The three cases after it each fall one pixel short of a
    // minimum: 900 for the window, 600 for the area's width and 420 for its height.
    EXPECT_EQ (effectsAreaBounds (900, { 10, 0, 1000, 700 }), Rect (10, 0, 860, 620));
    EXPECT_TRUE (effectsAreaBounds (899, { 10, 0, 1000, 700 }).isEmpty());
    EXPECT_TRUE (effectsAreaBounds (1000, { 10, 0, 599, 700 }).isEmpty());
    EXPECT_TRUE (effectsAreaBounds (1000, { 10, 0, 600, 419 }).isEmpty());

    // The popup lines up with the anchor's right edge and ends 8 px above it: 900 + 100 - 420 =
    // 580 and 700 - 8 - 280 = 412.
    EXPECT_EQ (placePopupAbove ({ 900, 700, 100, 30 }, 420, 280, 1280), Rect (580, 412, 420, 280));
    EXPECT_EQ (placePopupAbove ({ 10, 100, 100, 30 }, 420, 280, 1280), Rect (4, 4, 420, 280));
    // In a 300 px window a 420 px popup cannot fit, and the left margin of 4 wins over the
    // right-hand limit.
    EXPECT_EQ (placePopupAbove ({ 1270, 700, 10, 30 }, 420, 280, 300), Rect (4, 412, 420, 280));

    EXPECT_EQ (meterBesideFader ({ 8, 54, 81, 200 }, { 30, 10, 20, 150 }), Rect (8 + 30 + 10 + 18, 64, 14, 150));
    EXPECT_EQ (peakReadoutOver ({ 8, 54, 81, 200 }, { 66, 64, 14, 150 }), Rect (84 - 32, 37, 32, 16));
    // The narrow fader ends at 48, before the readout's usual right edge, so the readout stops
    // there and shrinks from 32 to 20 px.
    EXPECT_EQ (peakReadoutOver ({ 8, 54, 40, 200 }, { 40, 64, 14, 150 }), Rect (48 - 20, 37, 20, 16));
}
} // namespace rvl
