// The main window itself: its painting.

#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "io/ObsBridgeSection.h"
#include "ui/look/UiText.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"

namespace rvl
{
namespace
{

// Strokes with whatever colour is set on g, so callers set it first. createDashedStroke returns
// the outlines of the dashes as a closed shape, which is why the result is filled and not stroked
// again.
void strokeDashed (juce::Graphics& g, const juce::Path& path, float dash, float gap, float thickness)
{
    juce::Path dashed;
    // Lengths alternate between drawn and skipped, and the count passed below must match this
    // array.
    const float lengths[] = { dash, gap };
    juce::PathStrokeType (thickness).createDashedStroke (dashed, path, lengths, 2);
    g.fillPath (dashed);
}
} // namespace

void MainComponent::paint (juce::Graphics& g)
{
    meters->notePaint();
    const auto& p = palette();
    const int W = getWidth();
    g.fillAll (p.window);

    // Logo: five bars of a level meter on a rounded tile.
    g.setColour (p.highlight);
    g.fillRoundedRectangle (24.0f, 22.0f, 36.0f, 36.0f, 9.0f);
    g.setColour (p.accent);
    for (int i = 0; i < 5; ++i)
    {
        // The heights come out as 7, 12, 17, 12 and 7, tallest in the middle. Each bar is centred
        // on y 40, the middle of the tile: the 17 px bar starts at 32 and the 7 px ones at 37.
        const int h = 17 - 5 * std::abs (2 - i);
        g.fillRoundedRectangle ((float)(32 + 5 * i), (float)(40 - h / 2), 2.0f, (float)h, 1.0f);
    }
    drawUiText (g, "ravelinthorpe", { 72, 20, 165, 28 }, 22.0f, p.text, true, juce::Justification::centredLeft);

    // The session label is fetched and drawn just when the area being repainted touches it, so a
    // small repaint elsewhere skips that work.
    const auto clip = g.getClipBounds();
    // Below 1050 px there is no room for both texts, so the session label takes the tagline's
    // place under the name. From 1050 px up the tagline returns and the label moves into its own
    // card at x 294.
    if (W < 1050)
    {
        const Rect area { 72, 47, 165, 19 };
        if (clip.intersects (area))
            drawUiText (g, projectSession->getSessionLabel(), area, 12.0f, p.mutedText, false, juce::Justification::centredLeft);
    }
    else
    {
        drawUiText (g, "A Velquist companion", { 72, 47, 220, 19 }, 10.5f, p.mutedText, false, juce::Justification::centredLeft);
        const Rect area { 294, 27, 200, 30 };
        if (clip.intersects (area))
            drawSectionCard (g, projectSession->getSessionLabel(), area, p, false);
    }

    // In live mode the cards and captions are painted by the canvases, which leaves just the
    // bottom status to the window itself.
    if (isLiveLayout())
        paintBottomStatus (g);
    else
        paintPreview (g);
}

// Draws the status dot and text in the gap between the listen button and the first visible control
// to its right.
void MainComponent::paintBottomStatus (juce::Graphics& g)
{
    const auto& p = palette();
    const auto& c = *controls;
    const int H = getHeight();
    const int x = c.listen.getRight();
    // State 0 counts as live here, matching toggleMicrophone, which mutes from that state and goes
    // live from the others.
    const bool micLive = engine != nullptr && engine->getMicrophoneState() == 0;
    g.setColour (micLive ? p.accent : p.mutedText);
    g.fillEllipse ((float)(x + 10), (float)(H - 48), 7.0f, 7.0f);

    // The loop stops at the first visible button, so the list has to run from left to right as the
    // bar does; resetMix is the limit when all three are hidden. With listen ending at 150 and the
    // first visible button at 600, the text starts at 178 and is 402 px wide, 20 px short of the
    // button.
    int right = c.resetMix.getX();
    for (auto* b : { &c.live, &c.record, &c.latency })
        if (b->isVisible())
        {
            right = b->getX();
            break;
        }
    drawUiTextWrapped (g, getShownStatusText(), { x + 28, H - 66, juce::jmax (1, right - (x + 28) - 20), 48 }, 11.5f, p.mutedText, juce::Justification::centredLeft);
}

// Works in the coordinates of setupCanvas. The cards come from live and the captions from the
// controls' actual bounds, so a layout pass has to come first.
void MainComponent::paintSetupCanvas (juce::Graphics& g)
{
    const auto& p = palette();
    const auto& c = *controls;
    const auto& l = live;
    const auto card = l.setupCard;
    fillSectionCard (g, card, p);
    drawUiText (g, "Audio setup", { card.getX() + 10, card.getY() + (shared.setupCollapsed ? 4 : 3), 110, 25 }, 14.5f, p.text, true, juce::Justification::centredLeft);
    if (shared.setupCollapsed)
    {
        // The summary fills the space between the meters button and the toggle, with 10 px free on
        // the left and 8 on the right. If the first ends at 200 and the second starts at 600, it
        // runs from 210 to 592. The jmax keeps a crowded card from giving a negative width.
        const int left = l.metersButton.getRight() + 10;
        drawUiText (g, composeSetupSummary(), { left, card.getY() + 4, juce::jmax (1, l.setupToggle.getX() - l.metersButton.getRight() - 18), 26 }, 11.5f, p.mutedText, false, juce::Justification::centredLeft);
    }
    // Without an engine the status falls back to 0, so the card still gets a text.
    const auto obs = engine != nullptr ? engine->getObsStatus() : 0;
    drawSectionCard (g, obsBridgeStatusText (obs), { card.getRight() - 230, l.refresh.getY(), 144, l.refresh.getHeight() }, p, false);
    if (! shared.setupCollapsed)
    {
        const std::pair<const juce::Component*, const char*> captions[] = {
            { &c.micChooser, "Microphone" },
            { &c.chooseApps, "Music" },
            { &c.phonesChooser, "Headphones" }
        };
        // Position and width come from each control, so a caption follows its chooser when the
        // layout changes.
        for (const auto& [control, caption] : captions)
            drawUiText (g, caption, { control->getX(), card.getY() + 24, control->getWidth(), 15 }, 11.0f, p.mutedText, false, juce::Justification::centredLeft);
    }

    const auto fx = l.effectsCard;
    fillSectionCard (g, fx, p);
    drawUiText (g, "Effects", { fx.getX() + 10, fx.getY() + 5, 78, 26 }, 14.5f, p.text, true, juce::Justification::centredLeft);
    // The rule parts the heading from the body below it. The collapsed flag counts just in a vocal
    // preset project, so other projects keep the line even when the flag is set.
    if (! (shared.effectsCollapsed && shared.vocalPresetProject))
    {
        g.setColour (p.outline);
        g.drawHorizontalLine (fx.getY() + 34, (float)(fx.getX() + 10), (float)(fx.getRight() - 10));
    }
    if (! shared.vocalPresetProject)
    {
        // The order must match simpleSliders, as the index is the sole link between a name and its
        // slider.
        const char* names[] = { "Tone", "Dynamics", "Reverb", "Delay" };
        for (size_t i = 0; i < 4; ++i)
        {
            // The name ends 2 px above its slider: a slider at y 120 has its text from 100 to 118.
            const auto s = c.simpleSliders[i].getBounds();
            drawUiText (g, names[i], { s.getX(), s.getY() - 20, s.getWidth(), 18 }, 11.0f, p.mutedText, false, juce::Justification::centredLeft);
        }
    }
}

// The first heading has a fixed y, which relies on the music card sitting at the top of the
// canvas; the second is measured from its own card.
void MainComponent::paintMediaCanvas (juce::Graphics& g)
{
    const auto& p = palette();
    g.fillAll (p.window);
    fillSectionCard (g, live.musicCard, p);
    fillSectionCard (g, live.soundCard, p);
    drawUiText (g, "Music files", { 10, 5, live.musicCard.getWidth() - 88, 28 }, 14.5f, p.text, true, juce::Justification::centredLeft);
    drawUiText (g, "Sound effects", { 10, live.soundCard.getY() + 5, live.soundCard.getWidth() - 88, 28 }, 14.5f, p.text, true, juce::Justification::centredLeft);
}

void MainComponent::paintMixerCanvas (juce::Graphics& g)
{
    const auto& p = palette();
    const auto& c = *controls;
    const auto& l = live;
    for (const auto& column : { l.micColumn, l.appColumn, l.streamColumn })
        fillSectionCard (g, column, p);

    const auto r = l.returnsArea;
    // An empty returns area means there is nothing to frame, so both the outline and its heading
    // are skipped.
    if (r.getWidth() > 0 && r.getHeight() > 0)
    {
        juce::Path frame;
        // The 1.5 px inset on each side keeps the 1.2 px stroke inside the area, where it is not
        // clipped. An area narrower than 3 px is clamped to zero instead of turning negative.
        frame.addRoundedRectangle ((float)r.getX() + 1.5f, (float)r.getY() + 1.5f, (float)juce::jmax (0, r.getWidth() - 3),
                                   (float)juce::jmax (0, r.getHeight() - 3), 11.0f);
        g.setColour (p.mutedText.withAlpha (0.68f));
        strokeDashed (g, frame, 4.0f, 3.0f, 1.2f);
        if (returnsAndRack->getActiveReturns() > 0)
            drawUiText (g, "Shared FX Returns", { r.getX() + 8, r.getY(), juce::jmax (0, r.getWidth() - 16), 26 }, 11.5f, p.text, true, juce::Justification::centredLeft);
    }

    juce::Path separator;
    // The line runs 4 px left of the music strip, stopping 6 px short of the strip's bottom.
    const float sx = (float)(l.musicStrip.getX() - 4);
    separator.startNewSubPath (sx, 6.0f);
    separator.lineTo (sx, (float)(l.musicStrip.getBottom() - 6));
    g.setColour (p.mutedText.withAlpha (0.42f));
    strokeDashed (g, separator, 3.0f, 4.0f, 1.0f);

    // The width is a parameter because the stream column's title gets a fixed 110 px while the
    // other two span their column less 12 px on either side.
    auto title = [&] (Rect column, const char* text, int width)
    {
        drawUiText (g, text, { column.getX() + 12, column.getY() + 6, width, 26 }, 14.5f, p.text, true, juce::Justification::centredLeft);
    };
    title (l.micColumn, "Microphone", l.micColumn.getWidth() - 24);
    title (l.appColumn, "App music", l.appColumn.getWidth() - 24);
    title (l.streamColumn, "Stream mix", 110);

    // Captions over the faders, each ending where the fader's peak readout begins.
    const std::pair<int, const char*> captions[] = { { 0, "Gain" }, { 1, "Phones" }, { 3, "Music" }, { 4, "Voice" }, { 5, "Master" } };
    // r2 picks both the caption and the peak readout, so the table has to stay in the order of the
    // readouts. The fader index is stored separately because fader 2 has no caption.
    for (size_t r2 = 0; r2 < 5; ++r2)
    {
        const auto [index, text] = captions[r2];
        const auto f = c.faders[(size_t)index].getBounds();
        // With the Phones fader at x 100 the caption would start at 96. A readout spanning 60 to
        // 94 ends inside the 4 px gap, so the start moves to 98; one ending at 90 leaves it at 96.
        int left = f.getX() - (index < 2 ? 4 : 1);
        // The readout of the fader to the left ends where this caption would begin; a gap
        // keeps "-6.0" and "Phones" from reading as one word.
        for (const auto& other : c.peakReadouts)
            if (other.getX() < left && other.getRight() > left - 4)
                left = other.getRight() + 4;
        // When the shifted start passes the readout, the width below becomes 0 instead of
        // negative.
        const int right = c.peakReadouts[r2].getX();
        drawUiText (g, text, { left, f.getY() - 18, juce::jmax (0, right - left), 18 }, 11.5f, p.mutedText, false, juce::Justification::centredLeft);
    }
}

// Paints the whole body in window coordinates. It runs for the design preview, for a window
// without an engine and for a live one whose media panels do not exist yet, so the engine is
// tested before use.
void MainComponent::paintPreview (juce::Graphics& g)
{
    const auto& p = palette();
    const auto& c = *controls;
    const auto& v = preview;
    const int W = getWidth(), H = getHeight();

    fillSectionCard (g, v.setupCard, p);
    const std::pair<Rect, const char*> captions[] = { { v.micChooser, "Microphone" }, { v.chooseApps, "Music" }, { v.phonesChooser, "Headphones" } };
    for (const auto& [area, caption] : captions)
        drawUiText (g, caption, { area.getX(), 100, area.getWidth(), 22 }, 13.0f, p.mutedText, true, juce::Justification::centredLeft);
    const juce::String obs = engine != nullptr ? obsBridgeStatusText (engine->getObsStatus()) : "OBS not connected";
    drawSectionCard (g, obs, { v.setupCard.getRight() - 241, 101, 223, 26 }, p, false);

    if (shared.vocalPresetProject)
    {
        paintSetupCanvas (g);
        return;
    }

    const auto fx = v.effectsCard;
    fillSectionCard (g, fx, p);
    drawUiText (g, "Effects", { fx.getX() + 20, fx.getY() + 14, fx.getWidth() - 190, 24 }, 18.0f, p.text, true, juce::Justification::centredLeft);
    drawSectionCard (g, "Legacy", { fx.getX() + 168, 216, 92, 26 }, p, false);
    const char* sliderNames[] = { "Tone", "Dynamics", "Reverb", "Delay" };
    for (size_t i = 0; i < 4; ++i)
        if (c.simpleSliders[i].isVisible())
        {
            const auto s = c.simpleSliders[i].getBounds();
            drawUiText (g, sliderNames[i], { s.getX(), 309, s.getWidth(), 18 }, 11.0f, p.mutedText, true, juce::Justification::centredLeft);
        }

    const auto music = v.musicCard, sounds = v.soundCard;
    fillSectionCard (g, music, p);
    fillSectionCard (g, sounds, p);
    drawUiText (g, "Background music", { music.getX() + 18, music.getY() + 18, music.getWidth() - 116, 24 }, 15.0f, p.text, true, juce::Justification::centredLeft);
    g.setColour (p.field);
    // The field and the text drawn over it share the same top and height, 66 and 54, so the two
    // must be changed together.
    g.fillRoundedRectangle (Rect (music.getX() + 16, music.getY() + 66, music.getWidth() - 32, 54).toFloat(), 10.0f);
    // The design preview shows sample content; otherwise the same places say that nothing is
    // loaded or available.
    drawUiText (g, designPreview ? "Evening backing.mp3" : "No music loaded", { music.getX() + 28, music.getY() + 66, juce::jmax (0, music.getWidth() - 56), 54 }, 14.0f, designPreview ? p.text : p.mutedText, false, juce::Justification::centredLeft);
    drawUiText (g, designPreview ? "Drop music files here / loop off" : "File player unavailable in this build", { music.getX() + 18, music.getY() + 133, music.getWidth() - 36, 20 }, 12.0f, p.mutedText, false, juce::Justification::centredLeft);
    drawUiText (g, "Sound effects", { sounds.getX() + 18, sounds.getY() + 18, sounds.getWidth() - 116, 24 }, 15.0f, p.text, true, juce::Justification::centredLeft);
    drawUiText (g, designPreview ? "Click a sound to play" : "Sound effects unavailable in this build", { sounds.getX() + 18, sounds.getY() + 140, sounds.getWidth() - 36, 20 }, 12.0f, p.mutedText, false, juce::Justification::centredLeft);

    for (const auto& column : { v.micColumn, v.appColumn, v.streamColumn })
        fillSectionCard (g, column, p);
    auto heading = [&] (Rect column, const char* title, const char* subtitle)
    {
        drawUiText (g, title, { column.getX() + 18, column.getY() + 18, juce::jmax (0, column.getWidth() - 36), 25 }, 15.0f, p.text, true, juce::Justification::centredLeft);
        drawUiText (g, subtitle, { column.getX() + 18, column.getY() + 47, column.getWidth() - 36, 18 }, 11.5f, p.mutedText, false, juce::Justification::centredLeft);
    };
    heading (v.micColumn, "Microphone", "Input level + headphones");
    heading (v.streamColumn, "Stream mix", "Prepared for streaming");
    // The column's width, as in the live layout: the title is wider than 80 px in Vietnamese.
    drawUiText (g, "App music", { v.appColumn.getX() + 12, v.appColumn.getY() + 5, juce::jmax (0, v.appColumn.getWidth() - 24), 26 }, 15.0f, p.text, true, juce::Justification::centredLeft);

    // The index picks the fader rectangle, and 2 is left out because that fader has no caption.
    // The captions share one y taken from the mixer, so they stay in a row.
    const std::pair<size_t, const char*> faderCaptions[] = { { 0, "Gain" }, { 1, "You hear" }, { 3, "Music" }, { 4, "Voice" }, { 5, "Master" } };
    for (const auto& [index, caption] : faderCaptions)
    {
        const auto f = v.faders[index];
        drawUiText (g, caption, { f.getX(), v.mixer.getY() + 79, f.getWidth(), 20 }, 12.0f, p.mutedText, false, juce::Justification::centred);
    }

    const int x = c.listen.getRight();
    // With an engine the dot follows its status word. Without one it is muted in a normal window
    // and lit in the design preview.
    const bool held = engine != nullptr ? isStatusHeld (engine->getStatus()) : ! designPreview;
    g.setColour (held ? p.mutedText : p.accent);
    g.fillEllipse ((float)(x + 10), (float)(H - 48), 7.0f, 7.0f);
    // Starts 28 px after the listen button and ends 24 px before the window's edge: with W 1000
    // and x 200 it runs from 228 to 976.
    drawUiText (g, getShownStatusText(), { x + 28, H - 59, juce::jmax (1, W - (x + 28) - 24), 30 }, 13.0f, p.mutedText, false, juce::Justification::centredLeft);
}
} // namespace rvl
