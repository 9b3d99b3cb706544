/*  Renders every look-and-feel variant and widget of the mixer into PNG files under the build
    folder (ui-gallery/), in both palettes and both interface languages, for a person to look
    at. The test checks what can be checked without eyes: every text fits where it is drawn,
    and the dialog covers the window.
*/
#include "ui/look/ConfirmDialog.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/MeterRefresh.h"
#include "ui/look/MixerFader.h"
#include "ui/look/MixerUtilityCanvas.h"
#include "ui/look/PeakReadout.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"

namespace rvl
{
namespace
{
// One component holding every widget the pictures show. The constructor fills it, resized() puts
// each widget at a fixed place, and the test below photographs it. The look-and-feel is borrowed
// and must outlive the gallery.
class WidgetGallery : public juce::Component
{
public:
    explicit WidgetGallery (VelquistLookAndFeel& galleryLook)
        : laf (galleryLook)
    {
        // Set on the parent before any child is added, so children without a look of their own
        // find this one through it.
        setLookAndFeel (&laf);
        // Read while building, so the caller must have applied the palette to the look already;
        // the gallery does not follow a later change.
        const auto& p = laf.getPalette();

        // Each row is a caption and the style flags put on that button together: "Stop All Sounds"
        // carries both primary and danger, "Settings" none. The row order is the left-to-right
        // order in resized().
        const std::pair<const char*, std::vector<juce::Identifier>> styles[] = {
            { "Settings", {} },
            { "Save", { style::primary } },
            { "Remove", { style::danger } },
            { "Stop All Sounds", { style::primary, style::danger } },
            { "Music", { style::sourceTab } },
            { "Effects", { style::sourceTab, style::primary } },
            { "Audio setup", { style::sourceTab, style::primary, style::navItem } },
            { "Details", { style::selectedDetail } },
            { "Copy A to B", { style::compactText } },
        };
        for (const auto& [text, variant] : styles)
        {
            // The reference is used only within this turn, as the next emplace_back may move the
            // vector's storage. The buttons themselves stay put on the heap, which the parent's
            // child list relies on.
            auto& b = buttons.emplace_back (std::make_unique<juce::TextButton> (text));
            for (const auto& id : variant)
                style::set (*b, id);
            addAndMakeVisible (*b);
        }
        // The tenth button, for the disabled state of the primary style.
        auto& disabled = buttons.emplace_back (std::make_unique<juce::TextButton> ("Open"));
        style::set (*disabled, style::primary);
        disabled->setEnabled (false);
        addAndMakeVisible (*disabled);

        // Caption, on, enabled. The last one is switched on but disabled, so that pairing gets
        // drawn too.
        for (const auto& [text, on, enabled] : { std::tuple ("Stereo L/R meters", true, true), std::tuple ("Loop background music", false, true),
                                                 std::tuple ("Follow tempo", true, false) })
        {
            auto& t = toggles.emplace_back (std::make_unique<juce::ToggleButton> (text));
            t->setToggleState (on, juce::dontSendNotification);
            t->setEnabled (enabled);
            t->setColour (juce::ToggleButton::textColourId, p.text);
            addAndMakeVisible (*t);
        }

        // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected".
        chosen.addItem ("Windows Audio (Low Latency Mode)", 1);
        chosen.addItem ("Automatic / Recommended", 2);
        chosen.setSelectedId (1);
        // Gets no items and no selection, so its prompt is what is drawn.
        empty.setTextWhenNothingSelected ("Choose microphone");
        addAndMakeVisible (chosen);
        addAndMakeVisible (empty);

        horizontal.setSliderStyle (juce::Slider::LinearHorizontal);
        horizontal.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        horizontal.setRange (0.0, 1.0);
        horizontal.setValue (0.6);
        addAndMakeVisible (horizontal);

        for (auto* f : { &voiceFader, &compactFader })
        {
            f->setSliderStyle (juce::Slider::LinearVertical);
            // The range comes before setValue(), which clips to the range in force: a new Slider
            // spans 0 to 10 and would turn 50 into 10.
            f->setRange (0.0, 100.0);
            usePercentFaderText (*f, true, 1);
            f->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 22);
            f->setValue (50.0);
            addAndMakeVisible (*f);
        }
        compactFader.setValue (0.0); // the minus and infinity signs
        style::set (compactFader, style::compactFader);
        style::set (compactFader, style::compactReadout);
        compactFader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 20); // rebuilt with the compact readout
        eqGain.setSliderStyle (juce::Slider::LinearVertical);
        eqGain.setRange (-24.0, 24.0);
        eqGain.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // On the -24 to 24 scale this is 30/48, so the thumb stands at 62.5 % of the travel.
        eqGain.setValue (6.0);
        addAndMakeVisible (eqGain);

        for (auto* k : { &knob, &compactKnob, &bankKnob })
        {
            k->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            k->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            k->setValue (0.65);
            addAndMakeVisible (*k);
        }
        style::set (compactKnob, style::compactKnob);
        style::set (bankKnob, style::customBank);

        // Four meter states: empty, one channel, two unequal channels, and both channels full with
        // clipping. In every row the peak is at or above its fill.
        const struct
        {
            int fill0, fill1, peak0, peak1;
            bool stereo, clip;
        } levels[] = { { 0, 0, 0, 0, false, false }, { 60, 0, 72, 0, false, false }, { 120, 100, 130, 118, true, false }, { 200, 200, 200, 200, true, true } };
        for (const auto& l : levels)
        {
            auto& m = meters.emplace_back (std::make_unique<FaderMeterView>());
            // The meters take a dark flag and not a palette, so the flag is worked out by
            // comparing the palette in use with the dark one.
            m->applyPalette (p == darkPalette());
            m->fill[0] = l.fill0;
            m->fill[1] = l.fill1;
            m->peak[0] = l.peak0;
            m->peak[1] = l.peak1;
            m->stereo = l.stereo;
            // Both clip flags follow the row, but the latch is set on the first channel alone, so
            // the clipped meter shows a channel with the latch beside one where it was not set
            // here.
            m->clip[0] = m->clip[1] = m->clipLatch[0] = l.clip;
            addAndMakeVisible (*m);
        }
        textMeter.applyPalette (p == darkPalette());
        textMeter.text = "Voice  CLIP";
        textMeter.stereo = true;
        textMeter.fill[0] = 150;
        textMeter.fill[1] = 170;
        textMeter.clip[1] = true;
        addAndMakeVisible (textMeter);

        for (auto* r : { &readout, &clippedReadout })
        {
            r->applyPalette (p == darkPalette());
            addAndMakeVisible (*r);
        }
        // The text and the clip flag are given separately; nothing here derives one from the
        // other.
        readout.text = "-12.4";
        clippedReadout.text = "0.3";
        clippedReadout.clip = true;

        numeric.setText ("-6.0 dB", juce::dontSendNotification);
        style::set (numeric, style::numeric);
        status.setText ("Changes apply at once. Your mic stays muted.", juce::dontSendNotification);
        addAndMakeVisible (numeric);
        addAndMakeVisible (status);

        // Runs at paint time, after the constructor's locals are gone, so it captures only this
        // and asks the look for the palette again. The canvas is a member, so the callback cannot
        // outlive the gallery.
        cards.onPaint = [this] (juce::Graphics& g)
        {
            const auto& pal = laf.getPalette();
            fillSectionCard (g, { 0, 0, 260, 120 }, pal);
            drawSectionCard (g, "Shared FX Returns", { 14, 14, 232, 34 }, pal, true);
            drawSectionCard (g, "Applications", { 14, 56, 232, 34 }, pal, false);
            drawNumericText (g, "48 kHz", { 14, 94, 232, 20 }, 14.0f, pal.text, pal.mutedText, juce::Justification::centredLeft);
            // drawTooltip() takes a width and a height but no position, so the origin is moved 300
            // px to place the tooltip right of the 260 px card, then restored.
            g.saveState();
            g.setOrigin (300, 0);
            const juce::String tip ("Marks: -6, -12, -20 and -40 dBFS, the same heights as the fader. Not RMS or true peak.");
            // Only the size of the result is used. The 300 px limit keeps the tooltip within the
            // canvas: 300 + 300 = 600 of its 660 px.
            const auto tipBounds = laf.getTooltipBounds (tip, {}, { 0, 0, 300, 200 });
            laf.drawTooltip (g, tip, tipBounds.getWidth(), tipBounds.getHeight());
            g.restoreState();
        };
        addAndMakeVisible (cards);
        // Comes last because it calls resized(), which can place only the widgets that exist by
        // then.
        setSize (1180, 760);
    }

    // Lets go of the look before the members are destroyed; JUCE expects no component to refer to
    // a look when that look is deleted.
    ~WidgetGallery() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (laf.getPalette().window); }

    // The places are fixed for the 1180 x 760 size set in the constructor; nothing adapts to
    // another size.
    void resized() override
    {
        int x = 20;
        for (auto& b : buttons)
        {
            // Ten buttons in steps of 114 px: the last starts at 20 + 9 * 114 = 1046 and ends at
            // 1150, inside the 1180 px width. An eleventh would not fit.
            const int w = 104;
            b->setBounds (x, 20, w, 34);
            x += w + 10;
        }
        int y = 76;
        for (auto& t : toggles)
        {
            t->setBounds (20, y, 240, 28);
            y += 30;
        }
        chosen.setBounds (290, 76, 300, 34);
        empty.setBounds (290, 120, 300, 34);
        horizontal.setBounds (620, 76, 260, 30);
        knob.setBounds (900, 70, 80, 80);
        compactKnob.setBounds (990, 80, 60, 60);
        bankKnob.setBounds (1060, 70, 80, 80);

        voiceFader.setBounds (20, 190, 100, 320);
        compactFader.setBounds (130, 190, 80, 320);
        // 298 is the faders' 320 less the 22 px of the voice fader's text box, which this slider
        // does not have.
        eqGain.setBounds (220, 190, 100, 298);
        // The four meters start at 340, 370, 400 and 430 and end at 446, clear of the column that
        // begins at 480.
        int mx = 340;
        for (auto& m : meters)
        {
            m->setBounds (mx, 200, 16, 280);
            mx += 30;
        }
        readout.setBounds (340, 490, 60, 16);
        clippedReadout.setBounds (410, 490, 60, 16);
        textMeter.setBounds (480, 200, 260, 40);
        numeric.setBounds (480, 250, 160, 30);
        status.setBounds (480, 290, 360, 24);
        cards.setBounds (480, 340, 660, 200);
    }

    VelquistLookAndFeel& laf;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
    juce::ComboBox chosen, empty;
    juce::Slider horizontal, eqGain, knob, compactKnob, bankKnob;
    MixerFader voiceFader, compactFader;
    std::vector<std::unique_ptr<FaderMeterView>> meters;
    FaderMeterView textMeter { true };
    PeakReadout readout, clippedReadout;
    juce::Label numeric, status;
    MixerUtilityCanvas cards;
};

// Relative to the working directory, so where the pictures land depends on where the test is
// started.
juce::File galleryFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("ui-gallery");
}

// A failed ASSERT leaves this function but not the caller: the test is marked as failed and goes
// on with its other pictures.
void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = galleryFolder().getChildFile (name);
    // A FileOutputStream appends to a file that exists, so the picture of an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

using WidgetGalleryTest = test::UiTest;
} // namespace

// Runs four cases, each with its own look, gallery and dialog. A case builds the gallery,
// photographs it while collecting texts that do not fit, then opens the dialog over it,
// photographs that and closes it with a known result.
TEST_F (WidgetGalleryTest, rendersEveryVariantInBothPalettesAndLanguagesWithEveryTextFitting)
{
    ASSERT_TRUE (galleryFolder().createDirectory());
    for (const bool dark : { true, false })
        for (const bool vietnamese : { false, true })
        {
            // Marks the case in file names and failure messages: dark with Vietnamese gives
            // gallery-dark-vi.png and confirm-dark-vi.png.
            const auto name = juce::String (dark ? "dark" : "light") + (vietnamese ? "-vi" : "-en");
            SCOPED_TRACE (name);
            // Set before the gallery is built, so texts chosen during construction and during
            // painting use the same language. At the end of the case the fixture's English comes
            // back.
            test::ScopedUiLanguage caseLanguage (vietnamese);
            // Declared before the gallery and so destroyed after it, as the gallery's reference to
            // it requires.
            VelquistLookAndFeel laf;
            laf.applyPalette (dark);
            juce::LookAndFeel::setDefaultLookAndFeel (&laf); // as the application does
            WidgetGallery gallery (laf);
            gallery.addToDesktop (0);
            gallery.setVisible (true);

            std::vector<TextFitIssue> issues;
            // Painting reports into this vector while the pointer is set. It is cleared right
            // after the snapshot, so the dialog's painting is not collected and the pointer does
            // not outlast the vector.
            textFitCapture = &issues;
            const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
            textFitCapture = nullptr;
            writePng (image, "gallery-" + name + ".png");
            // Non-fatal and after the picture is written, so one run lists every text that is too
            // long and still leaves the image to look at.
            for (const auto& issue : issues)
                ADD_FAILURE() << "does not fit: \"" << issue.text << "\" needs " << issue.needed << " of " << issue.available;

            // A list and not a single value, so that a callback that runs twice is noticed as well
            // as one that does not run.
            std::vector<int> results;
            auto* dialog = showConfirmDialog (gallery,
                                              { "Reset Stream Mix?",
                                                "This changes the mix currently sent to OBS. Restore Music to -2.50 dB, Voice to -1.41 dB and Master to -1.94 dB? All mute states stay as they are.",
                                                "Reset gains", "", "Cancel" },
                                              [&] (int r)
                                              {
                                                  results.push_back (r);
                                              });
            EXPECT_EQ (dialog->getBounds(), gallery.getLocalBounds());
            writePng (gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f), "confirm-" + name + ".png");
            // The modal callback arrives through the message loop, not during this call, hence the
            // pumping below: up to 50 turns of 10 ms, ending at the first result.
            dialog->exitModalState (0);
            for (int i = 0; i < 50 && results.empty(); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            // Exactly one call, with the value given to exitModalState().
            EXPECT_EQ (results, std::vector<int> { 0 });
            gallery.removeFromDesktop();
            // Done while laf still exists, so no case leaves its own look behind as the default
            // for the whole process.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }
}
} // namespace rvl
