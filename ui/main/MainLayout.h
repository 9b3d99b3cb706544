// The main window itself: the pure layout arithmetic.

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace rvl
{
using Rect = juce::Rectangle<int>;

/** The extent left of a when a block of size b (none when b <= 0) and its 4 px gap are taken
    from it, less a 4 px margin. */
int widthLeftBesideColumn (int a, int b) noexcept;

/** The main window's preferred size for K chosen applications and n Returns. */
int getPreferredMainWidth (int apps, int returns) noexcept;
int getPreferredMainHeight (int returns) noexcept;

/** Header row of both layouts; narrow below 1050 px. */
struct HeaderLayout
{
    bool narrow = false;
    Rect open, save, streamEffects, theme, settings, floatingVoiceView;
};
HeaderLayout layoutHeader (int width, int height) noexcept;

/** Bottom bar of the live layout (main component coordinates). */
struct BottomBarLayout
{
    Rect listen, resetMix, latency, call, record, live;
};
BottomBarLayout layoutBottomBar (int width, int height) noexcept;

/** What the live layout depends on besides the size. */
struct LiveLayoutInput
{
    int width = 1280, height = 800;
    int scrollBarThickness = 8; // the main viewport's vertical bar
    int mixerScrollBarThickness = 12;
    int apps = 0; // K: chosen capture applications
    int returns = 0; // n: Shared FX Returns in the active order
    bool setupCollapsed = false;
    bool effectsCollapsed = false; // honoured only while a vocal-preset project is open
    bool vocalPresetProject = false;
    bool rackVisible = false;
    int rackPreferredHeight = 160;
    bool legacySendsLabel = false;
};

/** Every rectangle of the live layout. Setup-canvas, media-canvas, mixer-canvas or strip
    coordinates as the placing rules give them; main viewport and bottom bar in the main
    component's. */
struct LiveLayout
{
    int avail = 0, rightW = 0, leftW = 0, hdrH = 0, effY = 0, effH = 0, topH = 0;
    Rect setupCard, effectsCard;
    Rect micChooser, chooseApps, phonesChooser, pickerPopup, refresh, setupToggle, metersButton;
    Rect effectsToggle, presetChooser, presetActions, builtIn, vst3, sourceCaption, presetStatus;
    bool compactTabs = false;
    std::vector<Rect> sourceTabs; // Vocal, then K application tabs, then n Return tabs
    Rect rackPanel, voiceView, voiceEffects, protection;
    std::array<Rect, 4> simpleSliders;

    Rect mediaViewport, musicCard, soundCard, musicAdd, soundAdd, musicPanel, soundPanel;
    juce::Point<int> mediaCanvasSize;

    Rect mainViewport;
    int sendRowHeight = 0, mixerHeight = 0, availH = 0, appColumnWidth = 0, returnsX = 0;
    Rect micColumn, appColumn, streamColumn;
    Rect returnsArea, returnsViewport, addReturn;
    int returnsCanvasWidth = 0, returnStripWidth = 0;
    std::vector<Rect> returnStrips;
    bool addReturnVisible = true;
    int stripsX = 0, totalW = 0;
    bool mixerScrollBar = false;
    Rect musicStrip, soundStrip, mixerArea;
    juce::Point<int> mixerCanvasSize, setupCanvasSize;

    /** Mic gain, Voice you hear, Music you hear, Music in stream, Voice in stream, Stream master. */
    std::array<Rect, 6> faders;
    Rect micButton;
    std::array<Rect, 5> muteButtons; // under faders 1..5
    Rect musicCards, capturedMusicLabel, legacySendsLabel, vocalSendRow, mediaSendRow; // media row in strip coordinates
    Rect effectsArea;
    BottomBarLayout bottom;
};
LiveLayout layoutLive (const LiveLayoutInput& input);

/** The fixed layout of design preview (and of a window without an engine). */
struct PreviewLayout
{
    Rect setupCard, micChooser, chooseApps, phonesChooser, pickerPopup, refresh;
    int r = 0, e = 0;
    Rect effectsCard, musicCard, soundCard, presetChooser, presetActions, presetStatus;
    Rect voiceEffects, protection, builtIn, vst3;
    std::array<Rect, 4> simpleSliders;
    Rect musicAdd, soundAdd;
    std::array<Rect, 3> transport; // Play, Stop, Loop
    std::array<Rect, 3> pads;
    Rect stopAllSounds;
    Rect mixer, micColumn, appColumn, streamColumn;
    std::array<Rect, 6> faders;
    Rect micButton;
    std::array<Rect, 5> muteButtons;
    Rect capturedMusicLabel, resetMix, listen;
};
PreviewLayout layoutPreview (int width, int height);

/** A meter beside a fader whose slider track is `track` (fader coordinates). */
Rect meterBesideFader (Rect fader, Rect track) noexcept;
/** A peak readout over a fader and its meter. */
Rect peakReadoutOver (Rect fader, Rect meter) noexcept;

/** Room for the docked effects editor: empty unless the window is tall and the area wide. */
Rect effectsAreaBounds (int height, Rect area) noexcept;

/** A panel of size a x b above an anchor button, kept inside a window of width w. */
Rect placePopupAbove (Rect anchor, int a, int b, int windowWidth) noexcept;
} // namespace rvl
