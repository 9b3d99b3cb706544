#include "diagnostics/RackPreview.h"

namespace rvl
{
namespace
{
using mainlook::drawText;
using mainlook::drawTitledCard;

void drawField (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour textColour,
                const mainlook::Palette& p)
{
    g.setColour (p.field);
    g.fillRoundedRectangle (area.toFloat(), 8.0f);
    g.setColour (p.outline);
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 8.0f, 1.0f);
    drawText (g, text, area.withTrimmedLeft (12), textColour, 14.0f, false);
}
} // namespace

RackPreview::RackPreview()
{
    setLookAndFeel (&lookAndFeel);
    setSize (760, 720);
}

RackPreview::~RackPreview()
{
    setLookAndFeel (nullptr);
}

void RackPreview::paint (juce::Graphics& g)
{
    const auto& p = lookAndFeel.getPalette();
    g.fillAll (p.window);
    drawText (g, "Vocal effects", { 28, 25, 400, 32 }, p.text, 23.0f, true);
    drawText (g, "Ravelinthorpe / a Velquist companion", { 28, 65, 500, 22 }, p.mutedText, 13.0f, false);
    drawTitledCard (g, { 594, 28, 138, 30 }, "Design preview", false, p);
    drawTitledCard (g, { 28, 112, 95, 36 }, "Vocal", true, p);
    drawTitledCard (g, { 133, 112, 95, 36 }, "Stream", false, p);
    drawText (g, "Chain preset", { 28, 178, 120, 20 }, p.mutedText, 13.0f, true);
    drawField (g, { 28, 207, 450, 40 }, "Warm vocal", p.text, p);
    drawField (g, { 28, 267, 562, 42 }, "Search your plugins...", p.mutedText, p);
    drawTitledCard (g, { 490, 208, 116, 38 }, "Save chain", false, p);
    drawTitledCard (g, { 618, 208, 114, 38 }, "Load", false, p);
    drawTitledCard (g, { 602, 268, 130, 40 }, "+ Add effect", true, p);

    const char* names[] = { "Studio EQ", "Vocal compressor", "Room reverb" };
    const char* kinds[] = { "Tone / VST3", "Dynamics / VST3", "Space / VST3" };
    for (int i = 0; i < 3; ++i)
    {
        const int y = 348 + 100 * i;
        mainlook::fillCard (g, { 28, y - 17, 704, 88 }, p);
        g.setColour (p.mutedText);
        for (int gx : { 47, 52 })
            for (int gy : { y + 16, y + 22, y + 28 })
                g.fillEllipse ((float)gx - 1.0f, (float)gy - 1.0f, 2.0f, 2.0f);
        drawText (g, juce::String (i + 1).paddedLeft ('0', 2), { 74, y + 6, 36, 22 }, p.mutedText, 12.0f, false);
        drawText (g, names[i], { 118, y, 242, 26 }, p.text, 16.0f, true);
        drawText (g, kinds[i], { 118, y + 31, 242, 20 }, p.mutedText, 12.0f, false);
        drawTitledCard (g, { 373, y + 10, 96, 32 }, i < 2 ? "Enabled" : "Bypassed", i < 2, p);
        drawTitledCard (g, { 481, y + 10, 78, 32 }, "Editor", false, p);
        drawTitledCard (g, { 571, y + 10, 68, 32 }, "Move", false, p);
        drawText (g, "Remove", { 651, y + 11, 64, 30 }, p.mutedText, 12.0f, false);
    }
    drawText (g, "Drag to reorder. Bypass keeps your settings.", { 28, 646, 704, 24 }, p.mutedText, 13.0f, false);
    drawText (g, "Example plugins / no plugins loaded or audio processing in this preview", { 28, 681, 704, 20 },
              p.mutedText, 11.5f, false);
}

bool writeComponentSnapshotPng (juce::Component& component, const juce::File& file, float scale)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    juce::FileOutputStream out (file, 16384);
    if (out.failedToOpen() || ! out.setPosition (0) || out.truncate().failed())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}
} // namespace rvl
