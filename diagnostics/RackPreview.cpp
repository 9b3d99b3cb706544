/*
 * Paints a fixed picture of an effect rack from literal texts and coordinates, and saves a
 * component as a PNG file. The rack owns its look-and-feel and reads the palette from it at each
 * paint, so a palette change shows at the next repaint. The snapshot function works on any
 * component and doesn't depend on the rack.
 */
#include "diagnostics/RackPreview.h"

#include "ui/look/UiText.h"

namespace rvl
{
namespace
{

// Imitates a text field. The outline rectangle is inset by half a pixel so that its one-pixel
// stroke stays inside the filled area instead of straddling the edge.
void drawField (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour textColour,
                const Palette& p)
{
    g.setColour (p.field);
    g.fillRoundedRectangle (area.toFloat(), 8.0f);
    g.setColour (p.outline);
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 8.0f, 1.0f);
    drawUiText (g, text, area.withTrimmedLeft (12), 14.0f, textColour, false, juce::Justification::centredLeft);
}
} // namespace

RackPreview::RackPreview()
{
    setLookAndFeel (&lookAndFeel);
    setSize (760, 720);
}

RackPreview::~RackPreview()
{
    // The member lookAndFeel is destroyed before the Component base, so it has to be detached
    // while it still exists.
    setLookAndFeel (nullptr);
}

void RackPreview::paint (juce::Graphics& g)
{
    const auto& p = lookAndFeel.getPalette();
    g.fillAll (p.window);
    drawUiText (g, "Vocal effects", { 28, 25, 400, 32 }, 23.0f, p.text, true, juce::Justification::centredLeft);
    drawUiText (g, "Ravelinthorpe / a Velquist companion", { 28, 65, 500, 22 }, 13.0f, p.mutedText, false, juce::Justification::centredLeft);
    drawSectionCard (g, "Design preview", { 594, 28, 138, 30 }, p, false);
    drawSectionCard (g, "Vocal", { 28, 112, 95, 36 }, p, true);
    drawSectionCard (g, "Stream", { 133, 112, 95, 36 }, p, false);
    drawUiText (g, "Chain preset", { 28, 178, 120, 20 }, 13.0f, p.mutedText, true, juce::Justification::centredLeft);
    drawField (g, { 28, 207, 450, 40 }, "Warm vocal", p.text, p);
    drawField (g, { 28, 267, 562, 42 }, "Search your plugins...", p.mutedText, p);
    drawSectionCard (g, "Save chain", { 490, 208, 116, 38 }, p, false);
    drawSectionCard (g, "Load", { 618, 208, 114, 38 }, p, false);
    drawSectionCard (g, "+ Add effect", { 602, 268, 130, 40 }, p, true);

    const char* names[] = { "Studio EQ", "Vocal compressor", "Room reverb" };
    const char* kinds[] = { "Tone / VST3", "Dynamics / VST3", "Space / VST3" };
    for (int i = 0; i < 3; ++i)
    {
        // Rows are 100 px apart and the card starts 17 px above y. The first has y = 348 and its
        // card covers 331 to 419, the second starts at 431, which leaves a gap of 12 px. The third
        // ends at 619, above the hint at 646; a fourth row would run into it.
        const int y = 348 + 100 * i;
        fillSectionCard (g, { 28, y - 17, 704, 88 }, p);
        g.setColour (p.mutedText);
        for (int gx : { 47, 52 })
            for (int gy : { y + 16, y + 22, y + 28 })
                g.fillEllipse ((float)gx - 1.0f, (float)gy - 1.0f, 2.0f, 2.0f);
        drawUiText (g, juce::String (i + 1).paddedLeft ('0', 2), { 74, y + 6, 36, 22 }, 12.0f, p.mutedText, false, juce::Justification::centredLeft);
        drawUiText (g, names[i], { 118, y, 242, 26 }, 16.0f, p.text, true, juce::Justification::centredLeft);
        drawUiText (g, kinds[i], { 118, y + 31, 242, 20 }, 12.0f, p.mutedText, false, juce::Justification::centredLeft);
        drawSectionCard (g, i < 2 ? "Enabled" : "Bypassed", { 373, y + 10, 96, 32 }, p, i < 2);
        drawSectionCard (g, "Editor", { 481, y + 10, 78, 32 }, p, false);
        drawSectionCard (g, "Move", { 571, y + 10, 68, 32 }, p, false);
        drawUiText (g, "Remove", { 651, y + 11, 64, 30 }, 12.0f, p.mutedText, false, juce::Justification::centredLeft);
    }
    drawUiText (g, "Drag to reorder. Bypass keeps your settings.", { 28, 646, 704, 24 }, 13.0f, p.mutedText, false, juce::Justification::centredLeft);
    drawUiText (g, "Example plugins / no plugins loaded or audio processing in this preview", { 28, 681, 704, 20 }, 11.5f, p.mutedText, false, juce::Justification::centredLeft);
}

bool writeComponentSnapshotPng (juce::Component& component, const juce::File& file, float scale)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    juce::FileOutputStream out (file, 16384);
    // FileOutputStream opens an existing file at its end, so without the rewind and the truncation
    // the image would be appended to the old content.
    if (out.failedToOpen() || ! out.setPosition (0) || out.truncate().failed())
        return false;
    juce::PNGImageFormat png;
    // The stream buffers its output, so a full disk may show only at the flush; the status is
    // therefore read after it.
    return png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}
} // namespace rvl
