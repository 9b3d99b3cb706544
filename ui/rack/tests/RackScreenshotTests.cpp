/*
 * Renders the rack panel in four modes over three chains of fixture effects and writes each
 * picture as a PNG. The first three pictures must also pass a check for visible content; the
 * inline one is only saved.
 */
#include "ui/rack/tests/RackTestSupport.h"

using Mode = rvl::VstRackPanel::Mode;

namespace
{
struct Screens : rvl::test::RackTest
{
    /** Fails when the image is one flat colour, which a rack that drew nothing would give. */
    static void expectDrawn (const juce::Image& image)
    {
        const auto first = image.getPixelAt (1, 1);
        int differing = 0;
        // Samples every seventh pixel both ways. An 800 by 700 image gives 115 x 100 = 11500
        // samples, of which more than 50 must differ from the pixel at (1, 1).
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                differing += image.getPixelAt (x, y) != first ? 1 : 0;
        EXPECT_GT (differing, 50);
    }
};
} // namespace

TEST_F (Screens, theRackIsRenderedInItsPresentations)
{
    for (auto name : { "RvlGain", "RvlLatency", "RvlParams" })
        add (0, name);
    add (1, "RvlGain");
    add (2, "RvlLatency");
    add (2, "RvlWithEditor");

    auto full = makeRack (Mode::fullWindow, 0, 800, 700);
    full->selectRow (1, false);
    auto image = render (*full);
    expectDrawn (image);
    savePng (image, "rack-full-voice.png");

    auto stream = makeRack (Mode::streamWindow, 1, 800, 700);
    image = render (*stream);
    expectDrawn (image);
    savePng (image, "rack-stream-window.png");

    auto embedded = makeRack (Mode::embedded, 2, 760, 160);
    embedded->setChain (2, "Shared FX 1", true);
    embedded->selectRow (0, false);
    image = render (*embedded);
    expectDrawn (image);
    savePng (image, "rack-embedded-cards.png");

    auto inlineRack = makeRack (Mode::inlineVoice, 0, 760, 300);
    inlineRack->setInlineLayout (true);
    savePng (render (*inlineRack), "rack-inline-voice.png");
}
