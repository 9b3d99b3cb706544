// The main window itself: the pure layout arithmetic.

#include "ui/main/MainLayout.h"

namespace rvl
{
namespace
{
// Rounds an odd count up, so three Returns take two rows of sends. Both the send row height and
// the preferred window height count rows with it.
int ceilHalf (int n) noexcept { return (n + 1) / 2; }

Rect centredUnder (Rect fader, int width, int y, int height) noexcept
{
    return { fader.getX() + (fader.getWidth() - width) / 2, y, width, height };
}

void layoutSetupCard (const LiveLayoutInput& in, LiveLayout& l)
{
    const bool collapsed = in.setupCollapsed;
    // The choosers keep 8 px gaps and a 10 px margin inside the card; the up to 2 px lost in the
    // division stay at the right.
    const int col = (l.leftW - 36) / 3;
    l.micChooser = { 30, 39, col, 28 };
    l.chooseApps = { col + 38, 39, col, 28 };
    l.phonesChooser = { 2 * col + 46, 39, col, 28 };
    const int y = collapsed ? 5 : 2, h = collapsed ? 24 : 20;
    l.refresh = { l.setupCard.getRight() - 80, y, 72, h };
    l.setupToggle = { l.setupCard.getRight() - 308, y, 72, h };
    l.metersButton = { l.setupCard.getX() + 124, y, 96, h };
    l.pickerPopup = { l.chooseApps.getX(), l.chooseApps.getBottom() + 3, juce::jmax (214, col), 190 };
}

// The collapse state comes as an argument because layoutLive has already combined it with
// vocalPresetProject; in.effectsCollapsed alone would collapse other projects too. leftW, hdrH,
// effY, effH and effectsCard must be set before the call.
void layoutEffectsCard (const LiveLayoutInput& in, bool effectsCollapsed, LiveLayout& l)
{
    const int hdrH = l.hdrH;
    l.effectsToggle = { l.effectsCard.getRight() - 80, hdrH + 13, 72, 26 };

    const int m = 1 + in.apps + in.returns;
    const int right = l.effectsCard.getRight();
    int x0 = 108, limit = right - 250;
    l.compactTabs = false;
    // Tabs move to a lower, full-width row when they cannot have 56 px each plus 4 px gaps. At the
    // default width the room is 616 px: ten tabs need 596 and stay, eleven need 656 and turn
    // compact.
    if (! effectsCollapsed && (right - 250) - 108 < 56 * m + 4 * (m - 1))
    {
        l.compactTabs = true;
        x0 = 125;
        limit = right - 8;
    }
    else if (effectsCollapsed)
        limit = right - 88;
    // The 42 px minimum wins over limit, so a very long row of tabs runs past it.
    const int tabW = juce::jlimit (42, 92, (limit - 4 * (m - 1) - x0) / m);
    const int tabY = l.effY + (l.compactTabs ? 63 : 4), tabH = l.compactTabs ? 19 : 30;
    l.sourceTabs.clear();
    for (int i = 0; i < m; ++i)
        l.sourceTabs.push_back ({ x0 + i * (tabW + 4), tabY, tabW, tabH });

    const int rowY = hdrH + 43;
    // The 252 px reserve holds presetActions, builtIn and vst3 with their gaps, ending 16 px
    // inside the card. The 150 px reserve has room for presetActions only.
    l.presetChooser = { 30, rowY, juce::jmax (80, l.leftW - (in.vocalPresetProject ? 252 : 150)), 28 };
    l.presetActions = { l.presetChooser.getRight() + 5, rowY, 82, 28 };
    l.builtIn = { l.presetActions.getRight() + 5, rowY, 66, 28 };
    l.vst3 = { l.builtIn.getRight() + 4, rowY, 64, 28 };
    l.sourceCaption = { 30, rowY, l.leftW - 20, l.compactTabs ? 26 : 44 };
    l.presetStatus = { 30, hdrH + 71, l.compactTabs ? 92 : l.leftW - 20, 18 };

    // The rack gets effH - 92 because layoutLive adds the same 92 to its preferred height. A
    // preferred 160 gives the 260 px minimum card and a 168 px panel, as high as voiceView.
    l.rackPanel = { 27, hdrH + 91, l.leftW - 14, l.effH - 92 };
    l.voiceView = { 27, hdrH + 91, l.leftW - 14, 168 };
    l.voiceEffects = { 32, hdrH + 84, 124, 28 };
    l.protection = { 162, hdrH + 84, 92, 28 };
    const int q = (l.leftW - 24) / 4;
    for (int i = 0; i < 4; ++i)
        l.simpleSliders[(size_t)i] = { 32 + i * q, hdrH + 147, q - 8, 28 };
}

void layoutMedia (LiveLayout& l)
{
    const int w = l.rightW;
    l.mediaViewport = { l.leftW + 28, 0, w, 310 };
    l.musicCard = { 0, 0, w, 151 };
    l.soundCard = { 0, 159, w, 151 };
    l.musicAdd = { w - 69, 7, 60, 24 };
    l.soundAdd = { w - 69, 166, 60, 24 };
    l.musicPanel = { 9, 36, w - 18, 110 };
    l.soundPanel = { 9, 195, w - 18, 110 };
    l.mediaCanvasSize = { w, 310 };
}

// Runs twice per layout, so it clears returnStrips before filling it. Widths come from leftW,
// returnsX and the Return count; only heights depend on mixerHeight.
void layoutReturns (const LiveLayoutInput& in, LiveLayout& l)
{
    const int n = in.returns, M = l.mixerHeight;
    int O = 50, s = 0, canvasW = 34;
    const int P = n < 4 ? 42 : 0;
    if (n > 0)
    {
        // The area may use what is left of leftW, within bounds that give strips of 168 to 184 px.
        // P is the add button with its gap. Two Returns with 340 px left still get 402, which
        // makes s 168 and canvasW 386, exactly the viewport's width.
        O = juce::jlimit (176 * n + P + 8, 192 * n + P + 8, l.leftW - l.returnsX);
        s = juce::jlimit (168, 184, (O - 8 * n - 8 - P) / n);
        canvasW = n * (s + 8) - 8 + P;
    }
    l.returnStripWidth = s;
    l.returnsCanvasWidth = canvasW;
    l.returnsArea = { l.returnsX, 0, O, n > 0 ? M : 50 };
    l.returnsViewport = { l.returnsX + 8, n > 0 ? 26 : 8, O - 16, n > 0 ? M - 34 : 34 };
    l.returnStrips.clear();
    for (int i = 0; i < n; ++i)
        l.returnStrips.push_back ({ i * (s + 8), 0, s, l.returnsViewport.getHeight() });
    l.addReturnVisible = n < 4;
    l.addReturn = { n * (s + 8), 0, 34, 34 };
}

void layoutFaders (const LiveLayoutInput& in, LiveLayout& l)
{
    const int M = l.mixerHeight, J = l.sendRowHeight;
    // Stacked from the bottom: buttons at M - 30, then the send row, then the faders, 4 px apart.
    // With M 328 and J 48 the sends start at 246 and the first two faders end at 242.
    const int sendY = M - 30 - (J > 0 ? J + 4 : 0);
    const bool L = in.legacySendsLabel;
    auto& f = l.faders;
    f[0] = { 8, 54, 81, sendY - 58 };
    f[1] = { f[0].getRight(), 54, 81, sendY - 58 };
    const auto col = l.appColumn;
    const int musicX = in.apps > 0 ? col.getRight() - 76 : col.getX() + col.getWidth() / 2 - 35;
    const int musicY = in.apps > 0 ? 97 : 54;
    f[2] = { musicX, musicY, 70, M - 34 - musicY };
    const int streamY = L ? 78 : 54;
    for (int i = 0; i < 3; ++i)
        f[(size_t)(3 + i)] = { l.streamColumn.getX() + 8 + i * 76, streamY, 76, M - 34 - streamY };

    l.micButton = centredUnder (f[0], juce::jmin (f[0].getWidth() - 4, 76), M - 30, 22);
    for (int j = 0; j < 5; ++j)
    {
        const auto fader = f[(size_t)(j + 1)];
        l.muteButtons[(size_t)j] = centredUnder (fader, juce::jmin (fader.getWidth() - 4, j == 0 ? 76 : 68), M - 30, 22);
    }

    const auto music = f[2];
    // appColumnWidth is 130 * K + 86 so that, after the fader's 76 px and 10 px of margins, the
    // cards keep 130 px per application.
    l.musicCards = { col.getX() + 5, 35, juce::jmax (0, music.getX() - col.getX() - 10), juce::jmax (0, M - 35) };
    l.capturedMusicLabel = { music.getX() - 5, music.getY() - 18, music.getWidth() + 10, 18 };
    l.legacySendsLabel = { l.streamColumn.getX() + 8, 36, 228, 20 };
    l.vocalSendRow = { 8, sendY, 162, J };
    l.mediaSendRow = { 8, sendY, l.musicStrip.getWidth() - 16, J };
}
} // namespace

int widthLeftBesideColumn (int a, int b) noexcept
{
    return a - (b > 0 ? b + 4 : 0) - 4;
}

// A Return adds its widest strip, 184 px, and an 8 px gap. The fourth gives back the 42 px of the
// add button, which layoutReturns hides at four.
int getPreferredMainWidth (int apps, int returns) noexcept
{
    return 1100 + 130 * apps + 192 * returns - (returns == 4 ? 42 : 0);
}

int getPreferredMainHeight (int returns) noexcept
{
    return returns == 0 ? 986 : 990 + 44 * ceilHalf (returns);
}

HeaderLayout layoutHeader (int W, int H) noexcept
{
    HeaderLayout h;
    h.narrow = W < 1050;
    h.open = { h.narrow ? 250 : 506, 22, 68, 36 };
    h.save = { h.narrow ? 326 : 582, 22, 68, 36 };
    h.streamEffects = { h.narrow ? 404 : 660, 22, h.narrow ? 118 : 142, 36 };
    h.theme = { W - 254, 22, 118, 36 };
    h.settings = { W - 126, 22, 102, 36 };
    h.floatingVoiceView = { 24, 84, W - 48, H - 100 };
    return h;
}

// Runs from right to left, each rectangle placed from the one before, so the order of assignments
// matters. At width 1280 resetMix starts at 1168 and live at 642.
BottomBarLayout layoutBottomBar (int W, int H) noexcept
{
    BottomBarLayout b;
    const int y = H - 62;
    b.listen = { 20, y, 152, 38 };
    b.resetMix = { W - 112, y, 88, 38 };
    b.latency = { b.resetMix.getX() - 232, y, 224, 38 };
    b.call = { b.latency.getX() - 92, y, 84, 38 };
    b.record = { b.call.getX() - 120, y, 112, 38 };
    b.live = { b.record.getX() - 82, y, 74, 38 };
    return b;
}

// Sizes flow one way: the window gives the column widths, these the cards and topH, and the rest
// of the height goes to the mixer row. The helpers read fields of l that earlier steps have
// written, so a call cannot move above the values it uses.
LiveLayout layoutLive (const LiveLayoutInput& in)
{
    LiveLayout l;
    const int W = in.width, H = in.height, sb = in.scrollBarThickness, K = in.apps, n = in.returns;
    const bool effectsCollapsed = in.effectsCollapsed && in.vocalPresetProject;

    l.avail = juce::jmax (1, W - sb - 40);
    l.rightW = juce::jlimit (270, 320, l.avail / 5);
    l.leftW = l.avail - l.rightW - 8;
    l.hdrH = in.setupCollapsed ? 34 : 74;
    l.effY = l.hdrH + 8;
    l.effH = effectsCollapsed ? 40 : in.rackVisible ? juce::jmax (260, in.rackPreferredHeight + 92)
                                                    : 260;
    const int gap = (in.setupCollapsed || effectsCollapsed) ? 8 : 14;
    l.topH = juce::jmax (310, l.effY + l.effH) + gap;
    l.setupCard = { 20, 0, l.leftW, l.hdrH };
    l.effectsCard = { 20, l.effY, l.leftW, l.effH };

    layoutSetupCard (in, l);
    layoutEffectsCard (in, effectsCollapsed, l);
    layoutMedia (l);

    l.mainViewport = { 0, 78, W, juce::jmax (1, H - 142) };

    // Mixer row height.
    const int J = n > 0 ? ceilHalf (n) * 44 + 4 : 0;
    const bool L = in.legacySendsLabel;
    // These minimums keep every fader at least 188 px high. The label starts the stream faders 24
    // px lower, at 78, and chosen applications start the music fader 43 px lower, at 97, so the
    // 276 px base rises by the same amounts.
    const int labelMin = L ? 300 : 276, appsMin = K > 0 ? 319 : 276;
    l.sendRowHeight = J;
    l.availH = l.mainViewport.getHeight() - l.topH - 8;
    const int H0 = juce::jmax (276, labelMin, appsMin, l.availH);
    // With Returns the row also needs J for the sends, and takes up to 72 px more as the window
    // grows. At the default size with two Returns, J is 48 and H0 294, so B is 48 + 280 + 18 =
    // 346.
    const int B = n == 0 ? 276 : J + 280 + juce::jlimit (0, 72, H0 - 276);
    int M = juce::jmax (B, labelMin, appsMin, l.availH - in.mixerScrollBarThickness);

    // Columns; their heights follow the final M below.
    l.appColumnWidth = juce::jmax (168, 130 * K + 86);
    const int A = l.appColumnWidth;
    l.returnsX = A + 446;

    // The Returns' width does not depend on M, so the scroll bar decision can come first.
    l.mixerHeight = M;
    layoutReturns (in, l);
    // In the mixer canvas leftW + 8 lies straight below the media column. Returns that reach
    // further push the strips right, which can make the canvas wider than avail.
    l.stripsX = juce::jmax (l.leftW + 8, l.returnsArea.getRight() + 8);
    l.totalW = juce::jmax (l.avail, l.stripsX + l.rightW);
    l.mixerScrollBar = l.avail < l.totalW;
    // M was first computed as if the scroll bar were there. Without one the row may take that
    // height back: with availH 400 and a 12 px bar, 388 becomes 400.
    M = juce::jmax (M, l.availH - (l.mixerScrollBar ? in.mixerScrollBarThickness : 0));
    l.mixerHeight = M;
    // The second pass gives the Returns their final height; their widths come out the same, so the
    // scroll bar decision holds.
    layoutReturns (in, l);

    l.micColumn = { 0, 0, 178, M };
    l.appColumn = { 186, 0, A, M };
    l.streamColumn = { A + 194, 0, 244, M };

    const int half = juce::jmin (l.rightW, (l.rightW - 8) / 2);
    const int g = juce::jmin (8, l.rightW - half);
    l.musicStrip = { l.stripsX, 0, half, M };
    l.soundStrip = { l.stripsX + half + g, 0, l.rightW - half - g, M };
    const int bar = l.mixerScrollBar ? in.mixerScrollBarThickness : 0;
    l.mixerArea = { 20, l.topH, l.avail, M + bar };
    l.mixerCanvasSize = { l.totalW, M };
    // When the mixer row just fills availH, this height equals the main viewport's, so the page
    // needs no vertical scrolling.
    l.setupCanvasSize = { juce::jmax (1, W - sb), l.topH + l.mixerArea.getHeight() + 8 };

    layoutFaders (in, l);

    const auto r = l.returnsArea.getRight();
    l.effectsArea = { r + 8, 0, juce::jmax (0, l.musicStrip.getX() - r - 16), M };
    l.bottom = layoutBottomBar (W, H);
    return l;
}

PreviewLayout layoutPreview (int W, int H)
{
    PreviewLayout p;
    p.setupCard = { 24, 84, W - 48, 108 };
    const int c = (W - 244) / 3;
    p.micChooser = { 42, 128, c, 40 };
    p.chooseApps = { c + 54, 128, c, 40 };
    p.phonesChooser = { 2 * c + 66, 128, c, 40 };
    p.pickerPopup = { p.chooseApps.getX(), p.chooseApps.getBottom() + 3, p.chooseApps.getWidth(), 190 };
    p.refresh = { p.setupCard.getRight() - 125, 139, 107, 32 };

    // The right column takes about a quarter of the width. A 1280 by 800 window gives r 320, e 900
    // and f 252. soundCard takes the odd pixel of the height, so it ends level with the mixer, 80
    // px above the window's bottom.
    p.r = juce::jlimit (276, 324, (W - 48) * 26 / 100);
    p.e = W - p.r - 60;
    const int r = p.r, e = p.e, f = (H - 296) / 2;
    p.effectsCard = { 24, 204, e, 154 };
    p.musicCard = { e + 36, 204, r, f };
    p.soundCard = { e + 36, f + 216, r, H - f - 296 };
    p.presetChooser = { 44, 266, e - 344, 40 };
    p.presetActions = { p.presetChooser.getRight() + 8, 266, 96, 40 };
    p.presetStatus = { 44, 242, e - 240, 22 };
    p.voiceEffects = { 44, 314, 132, 32 };
    p.protection = { 188, 314, 104, 32 };
    p.builtIn = { 308, 314, 84, 32 };
    p.vst3 = { 400, 314, 84, 32 };
    const int q = (e - 300) / 4;
    for (int i = 0; i < 4; ++i)
        p.simpleSliders[(size_t)i] = { 304 + i * q, 327, q - 8, 24 };

    const int third = (r - 44) / 3;
    p.musicAdd = { p.musicCard.getRight() - 90, p.musicCard.getY() + 14, 72, 34 };
    p.soundAdd = { p.soundCard.getRight() - 90, p.soundCard.getY() + 14, 72, 34 };
    for (int i = 0; i < 3; ++i)
    {
        p.transport[(size_t)i] = { p.musicCard.getX() + 16 + i * (third + 6), p.musicCard.getBottom() - 54, third, 36 };
        p.pads[(size_t)i] = { p.soundCard.getX() + 16 + i * (third + 6), p.soundCard.getY() + 62, third, 64 };
    }
    p.stopAllSounds = { p.soundCard.getX() + 16, p.soundCard.getBottom() - 54, r - 32, 36 };

    const int l = H - 450;
    p.mixer = { 24, 370, e, l };
    p.micColumn = { 24, 370, e * 28 / 100, l };
    p.appColumn = { p.micColumn.getRight() + 12, 370, e * 38 / 100, l };
    // The last column takes the remainder, so pixels dropped by the two percentages are not lost.
    p.streamColumn = { p.appColumn.getRight() + 12, 370, e - p.micColumn.getWidth() - p.appColumn.getWidth() - 24, l };

    const int t = l - 170;
    const int micW = (p.micColumn.getWidth() - 32) / 2;
    p.faders[0] = { p.micColumn.getX() + 16, 472, micW, t };
    p.faders[1] = { p.faders[0].getRight(), 472, micW, t };
    p.faders[2] = { p.appColumn.getRight() - 84, 528, 78, l - 226 };
    const int streamW = (p.streamColumn.getWidth() - 32) / 3;
    for (int i = 0; i < 3; ++i)
        p.faders[(size_t)(3 + i)] = { p.streamColumn.getX() + 16 + i * streamW, 472, streamW, t };

    const int buttonY = p.mixer.getBottom() - 60;
    const int half = p.faders[0].getWidth();
    p.micButton = centredUnder (p.faders[0], half > 80 ? 76 : juce::jmax (0, half - 4), buttonY, 25);
    for (int j = 0; j < 5; ++j)
    {
        const auto fader = p.faders[(size_t)(j + 1)];
        p.muteButtons[(size_t)j] = centredUnder (fader, juce::jmin (fader.getWidth() - 4, 64), buttonY, 25);
    }
    p.capturedMusicLabel = { p.appColumn.getRight() - 88, p.appColumn.getY() + 60, 82, 18 };
    p.resetMix = { p.streamColumn.getRight() - 102, p.streamColumn.getY() + 14, 88, 28 };
    p.listen = { 24, H - 62, 152, 38 };
    return p;
}

Rect meterBesideFader (Rect fader, Rect t) noexcept
{
    return { fader.getX() + t.getX() + t.getWidth() / 2 + 18, fader.getY() + t.getY(), 14, t.getHeight() };
}

Rect peakReadoutOver (Rect fader, Rect meter) noexcept
{
    const int w = juce::jmin (32, fader.getWidth() / 2);
    // Follows the meter's right edge but never passes the fader's, so neighbouring readouts stay
    // apart.
    const int right = juce::jmin (meter.getRight() + 4, fader.getRight());
    return { right - w, fader.getY() - 17, w, 16 };
}

Rect effectsAreaBounds (int height, Rect area) noexcept
{
    // All three limits must hold: an area 599 px wide gives an empty rectangle, and one of 1000 by
    // 700 in a tall window is cut to 860 by 620.
    if (height >= 900 && area.getWidth() >= 600 && area.getHeight() >= 420)
        return { area.getX(), area.getY(), juce::jmin (area.getWidth(), 860), juce::jmin (area.getHeight(), 620) };
    return {};
}

Rect placePopupAbove (Rect button, int a, int b, int W) noexcept
{
    // Lines up the right edges, then shifts the panel into the window. The inner jmax keeps the
    // limits in order when the panel is wider than the window; x is then 4 and the right side is
    // cut off.
    const int x = juce::jlimit (4, juce::jmax (4, W - a - 4), button.getRight() - a);
    return { x, juce::jmax (4, button.getY() - b - 8), a, b };
}
} // namespace rvl
