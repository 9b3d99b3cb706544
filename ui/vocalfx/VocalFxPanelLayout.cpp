// Geometry and painting of the vocal effects panel in each presentation: protection-only,
// the legacy layout beside the Voice rack, the Built-in layout (full with its Advanced
// section, or embedded as one row of compact cards) and the rack alone.

#include "ui/look/UiText.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <cmath>

namespace rvl
{
// Picks one layout per presentation. Protection-only is tested first and wins over any workflow;
// workflow 2 gives the whole area to the rack, 1 is the built-in layout, and any other value falls
// through to the legacy one.
void VocalFxPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    if (protectionOnly)
    {
        protectionButton.setBounds (40, 298, w - 80, 34);
        return;
    }
    if (workflow == 2)
    {
        if (rack != nullptr)
            rack->setBounds (getLocalBounds().reduced (12).withWidth (std::max (0, w - 24)).withHeight (std::max (0, h - 24)));
        return;
    }
    if (workflow == 1)
    {
        layoutBuiltIn();
        return;
    }
    layoutLegacy();
}

// Stacks a fixed top band, the stage card, the detail area and the returns card. The stage card
// hangs from the top and the returns card from the bottom; the detail area takes what is left.
// paintLegacy repeats several of these coordinates for its captions, so the two must move
// together.
void VocalFxPanel::layoutLegacy()
{
    const int w = getWidth(), h = getHeight();
    presetChooser.setBounds (12, 20, 270, 32);
    effectsSwitch.setBounds (w - 286, 20, 274, 32);
    processingModesLabel.setBounds (286, 20, w - 584, 32);
    presetScopeLabel.setBounds (12, 54, w - 24, 24);
    micStateLabel.setBounds ({});
    micStateLabel.setVisible (false);

    // Collapsing the stages shrinks this card from 86 to 32, and the detail area below starts from
    // its height: at 82 + 86 + 8 = 176 when shown, at 122 when hidden.
    stageCard = { 12, 82, w - 24, stagesShown ? 86 : 32 };
    stagesToggle.setBounds (w - 132, 84, 116, 28);
    stagesToggle.setButtonText (stagesShown ? "Hide stages" : "Show stages");
    const int c = (w - 24) / 5;
    for (int i = 0; i < 5; ++i)
    {
        detailButtons[(size_t)i].setBounds (16 + i * c, 114, c - 8, 24);
        enableButtons[(size_t)i].setBounds (16 + i * c, 140, c - 8, 24);
        detailButtons[(size_t)i].setVisible (stagesShown);
        enableButtons[(size_t)i].setVisible (stagesShown);
    }

    // The returns card is 116 high and starts at h - 124, which leaves 8 pixels under it.
    const int a = h - 124, c3 = (w - 24) / 3;
    returnsCard = { 12, a, w - 24, 116 };
    detailButtons[5].setBounds (18, a + 2, 124, 26);
    enableButtons[5].setBounds (146, a + 2, 100, 26);
    matchStreamButton.setBounds (c3 + 20, a + 2, c3 - 12, 26);
    detailButtons[6].setBounds (2 * c3 + 28, a + 2, 122, 26);
    enableButtons[6].setBounds (2 * c3 + 154, a + 2, 100, 26);
    simpleSliders[4].setBounds (18, a + 48, c3 - 6, 28);
    simpleSliders[2].setBounds (c3 + 24, a + 48, c3 - 6, 28);
    simpleSliders[3].setBounds (2 * c3 + 30, a + 48, c3 - 6, 28);
    returnsScopeLabel.setBounds (18, a + 78, w - 36, 34);

    const int top = 82 + stageCard.getHeight() + 8;
    // The detail area ends at h - 132, 8 pixels above the returns card, unless the 80 pixel
    // minimum takes over.
    const int height = std::max (h - top - 132, 80);
    // With a rack the details get 38 percent but at least 300. For w = 1000 that is 976 * 38 / 100
    // = 370; the rack then starts at 392 and is 596 wide, ending at 988, the same 12 pixel margin
    // as on the left.
    const int d = rack != nullptr ? std::max (300, (w - 24) * 38 / 100) : w - 24;
    detailCard = { 12, top, d, height };
    detailViewport.setBounds (detailCard);
    if (rack != nullptr)
        rack->setBounds (d + 22, top, std::max (0, w - 34 - d), height);

    const int bar = detailViewport.getScrollBarThickness();
    // The scroll bar's width is always set aside, so the content keeps its width whether or not
    // the bar is showing.
    const int contentWidth = d - bar - 2;
    int contentHeight = selectedStage < 0 ? 246 : std::max (210, 98 + 42 * detailRows);
    const int u = contentWidth - 16;
    simpleSliders[0].setBounds (8, 50, u, 28);
    useToneModeButton.setBounds (8, 82, u, 26);
    simpleSliders[1].setBounds (8, 142, u, 28);
    useDynamicsModeButton.setBounds (8, 174, u, 26);
    // The two simple sliders occupy the same space as the detail rows, so they show only while no
    // stage is selected.
    simpleSliders[0].setVisible (selectedStage < 0);
    simpleSliders[1].setVisible (selectedStage < 0);
    if (selectedStage >= 0)
    {
        useToneModeButton.setVisible (false);
        useDynamicsModeButton.setVisible (false);
    }
    // The rows start at 34, just under the close button, which ends at 30. The returned bottom
    // edge sizes the scrolled content, so this has to run before setSize.
    const int bottom = layoutDetailRows (8, d - bar - 18, 34);
    closeDetailsButton.setBounds (d - bar - 100, 2, 90, 28);
    closeDetailsButton.setButtonText ("Close details");
    closeDetailsButton.setVisible (selectedStage >= 0);
    if (selectedStage >= 0)
        contentHeight = bottom + 44;
    detailContent.setSize (contentWidth, contentHeight);
}

// Puts the knob panel at the top of a scrolled content area and the Advanced section under it.
// Embedded, only the knob row remains and the method returns early. Everything placed after that
// uses the content's coordinates, not the panel's.
void VocalFxPanel::layoutBuiltIn()
{
    const int w = getWidth(), h = getHeight();
    const int t = embedded ? 2 : 4, b = embedded ? 26 : 34;
    effectsSwitch.setBounds (12, t, 274, b);
    advancedButton.setBounds (w - 174, t, 162, b);
    advancedButton.setButtonText (! embedded && advancedShown ? "Hide Advanced" : "Advanced...");

    builtInViewport.setBounds (12, embedded ? 32 : 46, w - 24, std::max (100, h - (embedded ? 36 : 50)));
    const int bar = builtInViewport.getScrollBarThickness();
    const int f = builtInViewport.getWidth() - bar - 2;
    const int viewportHeight = builtInViewport.getHeight();

    // The knob panel fills the viewport when there is room, with a minimum height below that. The
    // 864 limit matches VocalKnobPanel::resized(), which takes 24 off the width and switches to
    // its taller card arrangement below 840.
    const int k = embedded ? 128 : std::max (f < 864 ? 444 : 420, viewportHeight - 2);
    if (knobPanel != nullptr)
        knobPanel->setBounds (0, 0, f, k);
    simpleSliders[0].setVisible (false);
    simpleSliders[1].setVisible (false);
    useToneModeButton.setVisible (false);
    useDynamicsModeButton.setVisible (false);
    if (embedded)
    {
        for (auto& button : detailButtons)
            button.setVisible (false);
        // Empty rectangles keep no stale card positions from an earlier full-size layout.
        stageCard = returnsCard = detailCard = {};
        builtInContent.setSize (f, 128);
        return;
    }

    const bool show = advancedShown;
    // Below 900 the stages wrap at four to a row. Each takes a details button with its enable
    // button 28 lower, in a 58 pixel row: with four columns, index 5 lands in column 1 of the
    // second row, at k + 96.
    const int n = f < 900 ? 4 : 7;
    const int cw = f / n;
    for (int i = 0; i < numStages; ++i)
    {
        detailButtons[(size_t)i].setVisible (show);
        enableButtons[(size_t)i].setVisible (show);
        detailButtons[(size_t)i].setBounds (cw * (i % n) + 2, k + 38 + 58 * (i / n), cw - 4, 26);
        enableButtons[(size_t)i].setBounds (cw * (i % n) + 2, k + 38 + 58 * (i / n) + 28, cw - 4, 26);
    }
    // Rounds up so a partly filled last row still gets its height; five stages in four columns
    // would take two rows.
    const int rows = (numStages + n - 1) / n;
    const int top = k + 38 + 58 * rows + 4;
    // Splits the width 60 to 40 with a 12 pixel gap. For f = 1000, p is 600: the details span 0 to
    // 592 and the returns 604 to 1000.
    const int p = f * 60 / 100;
    detailCard = { 0, top, p - 8, 310 };
    returnsCard = { p + 4, top, f - p - 4, 310 };
    stageCard = {};
    detailViewport.setVisible (show);
    // The viewport needs its new bounds first, since the close button, the detail rows and the
    // content size below are all measured from its width.
    detailViewport.setBounds (detailCard);
    const int detailBar = detailViewport.getScrollBarThickness();
    closeDetailsButton.setBounds (detailViewport.getWidth() - detailBar - 106, 2, 96, 28);
    closeDetailsButton.setButtonText ("Collapse");
    closeDetailsButton.setVisible (show && selectedStage >= 0);
    const int bottom = layoutDetailRows (8, detailViewport.getWidth() - detailBar - 18, 34);
    detailContent.setSize (detailViewport.getWidth() - detailBar - 2, bottom + 44);

    matchStreamButton.setVisible (show);
    matchStreamButton.setBounds (p + 16, top + 8, f - p - 28, 28);
    int row = 0;
    // Top to bottom this is headphone reverb, stream reverb and shared delay. paintBuiltInContent
    // walks the same order for its captions, 22 pixels above each slider, so a change here must be
    // made there too.
    for (const int i : { 4, 2, 3 })
    {
        simpleSliders[(size_t)i].setVisible (show);
        simpleSliders[(size_t)i].setBounds (p + 16, top + 70 + 76 * row++, f - p - 28, 28);
    }
    returnsScopeLabel.setVisible (show);
    returnsScopeLabel.setBounds (0, top + 318, f, 38);
    // With Advanced open, the content is at least k + viewportHeight + 8 high, so the furthest
    // scroll position is k + 8. That is exactly where the Advanced heading is drawn, so it can
    // always be brought to the top of the view. Closed, the content ends with the knob panel.
    builtInContent.setSize (f, show ? std::max (top + 360, k + viewportHeight + 8) : k);
    repaint();
}

void VocalFxPanel::paint (juce::Graphics& g)
{
    const auto& palette = getPalette();
    g.fillAll (palette.window);
    if (protectionOnly)
    {
        paintProtection (g);
        return;
    }
    if (workflow == 2)
        return;
    if (workflow == 1)
    {
        // The text fits between the effects switch, which ends at 286, and the Advanced button at
        // w - 174: starting at 304 with width w - 490, it stops 12 pixels short of the button.
        drawUiText (g, "Built-in voice / VST3 inactive", { 304, 4, std::max (getWidth() - 490, 0), 34 }, 12.0f, palette.mutedText,
                    false, juce::Justification::centredLeft);
        return;
    }
    paintLegacy (g);
}

// Returns three lines in a fixed order that paintProtection picks by index: stream reduction,
// headphone reduction, overload count.
juce::StringArray VocalFxPanel::getProtectionReadouts()
{
    // The reductions are positive dB of gain below 1; adding 0 keeps a unity gain from
    // reading "-0.0".
    auto reduction = [] (float gain)
    {
        // A gain of 0.5 reads "6.0". The floor of 1e-12 keeps the logarithm finite, so a gain of
        // zero reads 240.0 instead of infinity.
        return juce::String (-20.0 * std::log10 (std::max ((double)gain, 1e-12)) + 0.0, 1);
    };
    // With the device closed or the engine stopped, the headphone line shows 0.0 and not the last
    // published gain. The overload count is shown either way.
    const bool running = engine.isDeviceOpen() && ! engine.isStopped();
    const auto figures = engine.getHeadphoneProtection().getPublished();
    return { "Reduction: " + reduction (engine.getStreamMixer().getLimiter().getPublishedGain()) + " dB",
             "Reduction: " + (running ? reduction (figures.effectiveGain) : juce::String ("0.0")) + " dB / no added delay",
             "Last session overload frames: " + juce::String ((juce::int64)figures.overloadFrames) };
}

// Draws at fixed positions that leave room for the protection button, which resized() puts at 298
// to 332 inside the second card, between the "Headphones" title and its readouts.
void VocalFxPanel::paintProtection (juce::Graphics& g)
{
    const auto& palette = getPalette();
    const int w = getWidth();
    fillSectionCard (g, { 20, 20, w - 40, 220 }, palette);
    fillSectionCard (g, { 20, 254, w - 40, 186 }, palette);
    const auto readouts = getProtectionReadouts();
    struct Line
    {
        juce::String text;
        juce::Rectangle<int> box;
        float size;
        juce::Colour colour;
        bool bold;
    };
    const Line lines[] = {
        { "Final Stream peak protection", { 40, 38, 560, 28 }, 20.0f, palette.text, true },
        { "After Stream VST effects / -1 dBFS / 1 ms lookahead", { 40, 90, 580, 24 }, 14.0f, palette.mutedText, false },
        { readouts[0], { 40, 136, 560, 24 }, 15.0f, palette.accent, false },
        { "Sample-peak protection, not true peak.", { 40, 190, 560, 24 }, 13.0f, palette.mutedText, false },
        { "Headphones", { 40, 266, 560, 24 }, 18.0f, palette.text, true },
        { readouts[1], { 40, 344, 560, 24 }, 14.0f, palette.accent, false },
        { readouts[2], { 40, 378, 560, 22 }, 12.0f, palette.mutedText, false },
        { "Sample-peak ceiling -0.18 dBFS. Stream stays unchanged.", { 40, 406, 560, 22 }, 12.0f, palette.mutedText, false },
    };
    for (const auto& line : lines)
        drawUiText (g, line.text, line.box, line.size, line.colour, line.bold, juce::Justification::centredLeft);
}

void VocalFxPanel::paintLegacy (juce::Graphics& g)
{
    const auto& palette = getPalette();
    const int w = getWidth();
    drawUiText (g, "Built-in voice preset", { 12, 0, 270, 20 }, 12.0f, palette.mutedText, true, juce::Justification::centredLeft);
    fillSectionCard (g, stageCard, palette);
    drawUiText (g, "1  Built-in Vocal Processing / fixed order", { 22, 84, w - 178, 28 }, 15.0f, palette.text, true,
                juce::Justification::centredLeft);
    fillSectionCard (g, detailCard, palette);
    fillSectionCard (g, returnsCard, palette);
    // The selected stage is outlined only while its button is showing, so collapsing the stage row
    // leaves no frame floating over the card.
    if (selectedStage >= 0 && detailButtons[(size_t)selectedStage].isVisible())
    {
        g.setColour (palette.text);
        g.drawRoundedRectangle (detailButtons[(size_t)selectedStage].getBounds().reduced (1).toFloat(), 7.0f, 1.5f);
    }
    const int c3 = (w - 48) / 3, y = returnsCard.getY() + 30;
    drawUiText (g, "Headphone reverb", { 18, y, c3, 22 }, 12.0f, palette.mutedText, true, juce::Justification::centredLeft);
    drawUiText (g, "Stream reverb", { c3 + 24, y, c3, 22 }, 12.0f, palette.mutedText, true, juce::Justification::centredLeft);
    drawUiText (g, "Shared delay level", { 2 * c3 + 30, y, c3, 22 }, 12.0f, palette.mutedText, true,
                juce::Justification::centredLeft);
}

// Paints in the scrolled content's coordinates, the ones layoutBuiltIn used for the cards and
// sliders, so the captions scroll with them. Nothing is drawn while the Advanced section is closed
// or the panel is embedded.
void VocalFxPanel::paintBuiltInContent (juce::Graphics& g)
{
    if (embedded || ! advancedShown || knobPanel == nullptr)
        return;
    const auto& palette = getPalette();
    drawUiText (g, "Advanced / fixed processing order", { 0, knobPanel->getBottom() + 8, builtInContent.getWidth() - 40, 26 }, 15.0f,
                palette.text, true, juce::Justification::centredLeft);
    fillSectionCard (g, detailCard, palette);
    fillSectionCard (g, returnsCard, palette);
    const char* captions[3] = { "Headphone reverb", "Stream reverb", "Shared delay" };
    int k = 0;
    for (const int i : { 4, 2, 3 })
        drawUiText (g, captions[k++], simpleSliders[(size_t)i].getBounds().translated (0, -22), 12.0f, palette.mutedText, false,
                    juce::Justification::centredLeft);
}
} // namespace rvl
