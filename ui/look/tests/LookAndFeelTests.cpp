/*
 * Checks the look and feel by asking it for colours and sizes and by rendering components into
 * images whose pixels are compared with the palette. Style properties set on a component choose
 * its fill, text colour and marks, so a test sets them, renders and compares. The focus ring
 * depends on a click record shared by the look and feels; tests write to that record directly to
 * play a click or a Tab. Further tests cover fader marks, tooltips, text boxes and the translation
 * of menus and labels.
 */
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"

#include "tests/support/EngineTestSupport.h"

namespace rvl
{
namespace
{
using test::near;

juce::Image renderOn (juce::Component& c, juce::Colour background) { return test::render (c, background); }

// The test framework builds a new fixture for each test, so a palette applied in one does not
// carry over to the next.
class LookAndFeelTest : public test::UiTest
{
protected:
    VelquistLookAndFeel laf;
};
} // namespace

TEST_F (LookAndFeelTest, palettesSetTheFrameworkColours)
{
    // Light is applied over dark on the same object, so a colour that applyPalette forgot to set
    // again would still show its dark value in the second round.
    for (const bool dark : { true, false })
    {
        laf.applyPalette (dark);
        const auto& p = paletteFor (dark);
        EXPECT_EQ (laf.getPalette(), p);
        const std::pair<int, juce::Colour> expected[] = {
            { juce::ResizableWindow::backgroundColourId, p.window },
            { juce::TextButton::textColourOffId, p.text },
            { juce::ComboBox::backgroundColourId, p.field },
            { juce::AlertWindow::outlineColourId, p.outline },
            { juce::TextEditor::focusedOutlineColourId, p.accent },
            { juce::TextButton::buttonColourId, p.surface },
            { juce::PopupMenu::highlightedBackgroundColourId, p.highlight },
            { juce::TextButton::textColourOnId, p.accentText },
            { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
        };
        for (const auto& [id, colour] : expected)
            EXPECT_EQ (laf.findColour (id), colour) << (dark ? "dark " : "light ") << juce::String::toHexString (id);
    }
    // The loop compares the look and feel with the palette itself and would not notice a changed
    // palette; these two are held to fixed values.
    EXPECT_EQ (darkPalette().shade, juce::Colour (0xff111a15));
    EXPECT_EQ (lightPalette().warning, juce::Colour (0xff9a6b12));
}

TEST_F (LookAndFeelTest, theFileChooserReadsDarkOnLightAndLightOnDark)
{
    // WCAG's contrast ratio of two colours.
    const auto contrast = [] (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto channel = [] (juce::uint8 v)
            {
                const double x = v / 255.0;
                // Turns the stored sRGB value back into linear light, which the luminance formula
                // needs; very dark values lie on the straight part of the curve.
                return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
            };
            // The weights add up to 1, so white has a luminance of 1 and black 0.
            return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
        };
        const double la = luminance (a), lb = luminance (b);
        // The lighter colour goes on top, so the order of the arguments does not matter. Black on
        // white gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    };
    // Each text is paired with the colour it is drawn on. The title is measured against the alert
    // window's background because the box below is built with that colour.
    const struct
    {
        const char* what;
        int text, background;
    } pairs[] = {
        { "title", juce::FileChooserDialogBox::titleTextColourId, juce::AlertWindow::backgroundColourId },
        { "path", juce::FileBrowserComponent::currentPathBoxTextColourId, juce::FileBrowserComponent::currentPathBoxBackgroundColourId },
        { "file name", juce::FileBrowserComponent::filenameBoxTextColourId, juce::FileBrowserComponent::filenameBoxBackgroundColourId },
        { "file list", juce::DirectoryContentsDisplayComponent::textColourId, juce::ListBox::backgroundColourId },
        { "chosen file", juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::DirectoryContentsDisplayComponent::highlightColourId },
    };
    for (const bool dark : { true, false })
    {
        laf.applyPalette (dark);
        // 4.5 is the least contrast WCAG's level AA accepts for text of normal size.
        for (const auto& pair : pairs)
            EXPECT_GE (contrast (laf.findColour (pair.text), laf.findColour (pair.background)), 4.5)
                << (dark ? "dark " : "light ") << pair.what;

        // Declared before the box, which refers to it, so that it is destroyed after it.
        juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                            juce::File ("/usr/share"), nullptr, nullptr);
        browser.setLookAndFeel (&laf);
        juce::FileChooserDialogBox box ("Add a music file", {}, browser, false, laf.findColour (juce::AlertWindow::backgroundColourId));
        box.setLookAndFeel (&laf);
        box.setSize (600, 440);
        test::pumpFor (150); // the folder is read on a thread; only the picture needs it
        test::saveScreenshot (box, juce::String ("file-chooser-") + (dark ? "dark" : "light") + ".png");
        box.setLookAndFeel (nullptr);
        browser.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, buttonFillsFollowTheStyleProperties)
{
    using style::danger, style::primary, style::sourceTab;
    // The fill is a pointer to a member of Palette, not a colour, so one table serves the dark and
    // the light palette.
    struct Case
    {
        const char* name;
        std::vector<juce::Identifier> properties;
        bool enabled;
        juce::Colour Palette::*fill;
        float alpha;
    };
    // The order of precedence shows in the pairs: danger beats primary, and on a source tab
    // primary means selected and gives the highlight colour instead of the accent.
    const Case cases[] = {
        { "plain", {}, true, &Palette::buttonFill, 1.0f },
        { "primary", { primary }, true, &Palette::accent, 1.0f },
        { "danger", { danger }, true, &Palette::danger, 1.0f },
        { "danger wins over primary", { primary, danger }, true, &Palette::danger, 1.0f },
        { "source tab", { sourceTab }, true, &Palette::surface, 1.0f },
        { "selected source tab", { sourceTab, primary }, true, &Palette::highlight, 1.0f },
        { "disabled primary", { primary }, false, &Palette::accent, 0.42f },
    };
    for (const bool dark : { true, false })
    {
        laf.applyPalette (dark);
        const auto& p = laf.getPalette();
        for (const auto& c : cases)
        {
            juce::TextButton button ("OK");
            button.setLookAndFeel (&laf);
            button.setSize (120, 32);
            for (const auto& id : c.properties)
                style::set (button, id);
            button.setEnabled (c.enabled);
            const auto image = renderOn (button, p.window);
            // The fill is laid over the window colour as the renderer does it. For the disabled
            // button that is 42 % accent over 58 % window colour, if the accent is opaque; with an
            // alpha of 1 the palette's colour is used as it is.
            const auto expected = p.window.overlaidWith ((p.*c.fill).withMultipliedAlpha (c.alpha));
            // A point near the upper left corner, inside the fill but away from the centred text.
            EXPECT_TRUE (near (image.getPixelAt (12, 8), expected)) << c.name << (dark ? " dark" : " light");
            button.setLookAndFeel (nullptr);
        }
    }
}

TEST_F (LookAndFeelTest, buttonTextColoursFollowTheStyleProperties)
{
    // Count pixels of the expected text colour: the label is drawn in it and nothing else is.
    const auto textPixels = [&] (juce::TextButton& b, juce::Colour colour)
    {
        const auto image = renderOn (b, laf.getPalette().window);
        int n = 0;
        // The smooth edges of the letters blend into the fill and do not match, so the tests ask
        // for more than 10 matching pixels and not for an exact count.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += near (image.getPixelAt (x, y), colour, 6) ? 1 : 0;
        return n;
    };
    const auto& p = laf.getPalette();
    juce::TextButton primary ("Save"), danger ("Remove");
    for (auto* b : { &primary, &danger })
    {
        b->setLookAndFeel (&laf);
        b->setSize (120, 32);
    }
    // The danger button gets primary as well, so its text colour also shows that danger wins.
    style::set (primary, style::primary);
    style::set (danger, style::primary);
    style::set (danger, style::danger);
    EXPECT_GT (textPixels (primary, p.accentText), 10);
    EXPECT_GT (textPixels (danger, p.window), 10) << "a danger button's text is in the window colour";
    for (auto* b : { &primary, &danger })
        b->setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, selectedSourceTabGetsAnAccentUnderlineUnlessNavItem)
{
    const auto& p = laf.getPalette();
    for (const bool nav : { false, true })
    {
        juce::TextButton tab ("Music");
        tab.setLookAndFeel (&laf);
        tab.setSize (120, 32);
        style::set (tab, style::sourceTab);
        style::set (tab, style::primary);
        // Sets the property to false in the first round, which must count the same as not having
        // it.
        style::set (tab, style::navItem, nav);
        // The pixel looked at is in the middle of the tab, 2 px above its lower edge, where the
        // underline runs.
        const auto image = renderOn (tab, p.window);
        EXPECT_EQ (near (image.getPixelAt (60, 30), p.accent), ! nav) << (nav ? "nav item" : "tab");
        tab.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, clickFocusRemembersOnlyFocusThatCameWithAClick)
{
    // The steps below build on one another: the record keeps the last click count and the
    // component it remembered.
    auto focus = laf.getClickFocusRecord();
    juce::Component window, a, b;
    window.setBounds (100, 100, 400, 300);
    window.addAndMakeVisible (a);
    window.addAndMakeVisible (b);
    a.setBounds (10, 10, 50, 20);
    b.setBounds (100, 10, 50, 20);
    // The window is not on the desktop, so screen positions follow from the bounds alone: a covers
    // 110 to 160 across and 110 to 130 down. This point is (110, 110).
    const auto inA = a.getScreenBounds().getTopLeft(); // left and top are inside
    // The point (160, 130), just past the corner; the last point inside is (159, 129), which the
    // step "a new click inside a" uses.
    const auto pastA = a.getScreenBounds().getBottomRight(); // right and bottom are not

    // The counter is the number of clicks so far. A focus change with a new count came with a
    // click and is remembered if the mouse is inside the component; one with the old count came
    // from the keyboard. So a with count 3 is remembered, while b and then a again, still at 3,
    // leave nothing remembered.
    struct Step
    {
        const char* name;
        juce::Component* focused;
        int counter;
        juce::Point<int> mouse;
        juce::Component* expected;
    };
    const Step steps[] = {
        { "a click on a", &a, 1, inA, &a },
        { "null changes nothing", nullptr, 2, inA, &a },
        { "the same component again without a click keeps it", &a, 1, inA, &a },
        { "keyboard focus to b forgets a", &b, 1, inA, nullptr },
        { "a click outside the component is no click focus", &a, 2, pastA, nullptr },
        { "a new click inside a", &a, 3, inA + juce::Point<int> (49, 19), &a },
        { "then Tab to b", &b, 3, inA, nullptr },
        { "and Tab back to a", &a, 3, inA, nullptr },
    };
    for (const auto& s : steps)
    {
        focus->recordFocusChange (s.focused, s.counter, s.mouse);
        EXPECT_EQ (focus->getClickFocused(), s.expected) << s.name;
    }
}

TEST_F (LookAndFeelTest, everyLookAndFeelSharesOneClickFocusRecord)
{
    // A weak pointer, so that the test itself does not keep the record alive.
    std::weak_ptr<VelquistLookAndFeel::ClickFocus> shared;
    {
        VelquistLookAndFeel other;
        EXPECT_EQ (other.getClickFocusRecord(), laf.getClickFocusRecord());
        EXPECT_EQ (getClickFocus(), laf.getClickFocusRecord());
    }
    {
        // This one is gone at the end of the block, and the record must outlive it because the
        // fixture's look and feel shares it.
        auto solo = std::make_unique<VelquistLookAndFeel>();
        shared = solo->getClickFocusRecord();
    }
    EXPECT_FALSE (shared.expired()) << "laf still holds it";
}

TEST_F (LookAndFeelTest, focusRingShowsOnlyForKeyboardFocus)
{
    juce::Component window;
    window.setLookAndFeel (&laf);
    window.setBounds (50, 50, 300, 100);
    juce::TextButton button ("OK"), other ("Other");
    for (auto* b : { &button, &other })
    {
        b->setWantsKeyboardFocus (true);
        window.addAndMakeVisible (*b);
    }
    button.setBounds (10, 10, 120, 32);
    other.setBounds (150, 10, 120, 32);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    button.grabKeyboardFocus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    // The ring is drawn only on a button that has the focus, so without it neither picture would
    // tell anything.
    if (! button.hasKeyboardFocus (false))
        GTEST_SKIP() << "the X server gave the window no keyboard focus";

    const auto& p = laf.getPalette();
    // Paints the button again into an image of its own, so each call shows the record as it is at
    // that moment and nothing is read from the screen.
    const auto ringPixel = [&]
    {
        juce::Image image (juce::Image::ARGB, 120, 32, true);
        juce::Graphics g (image);
        g.fillAll (p.window);
        button.paintEntireComponent (g, true);
        return image.getPixelAt (3, 16); // on the ring, 2 px inside the fill's edge
    };
    auto focus = laf.getClickFocusRecord();
    const auto mouse = button.getScreenBounds().getCentre();
    // Other tests share the X server and may move its pointer over the button (a hover fill)
    // or take the focus away; the ring is told apart from the fill by its accent colour.
    focus->recordFocusChange (&button, 1000, mouse);
    const auto clicked = ringPixel();
    // The real focus stays on the button; only the record changes. The click count stays at 1000
    // while the focus goes to the other button and back, so the return counts as coming from the
    // keyboard.
    focus->recordFocusChange (&other, 1000, mouse);
    focus->recordFocusChange (&button, 1000, mouse);
    const auto keyboard = ringPixel();
    // Asked again after both pictures: had the focus been lost in between, the missing ring would
    // say nothing about the record.
    if (! button.hasKeyboardFocus (false))
        GTEST_SKIP() << "another client took the keyboard focus";
    EXPECT_FALSE (near (clicked, p.accent)) << "clicked: no ring";
    EXPECT_TRUE (near (keyboard, p.accent)) << "arrived from the keyboard: accent ring";
    window.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, uprightFaderMarksSitAtTheirDecibelValues)
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setRange (0.0, 100.0);
    const auto tall = uprightScaleMarks (fader, 0, 400);
    ASSERT_EQ (tall.size(), 5u);
    // The fader's value is a percentage of full gain, 100 * 10^(dB / 20): -6 dB gives 50.12, -20
    // dB gives 10 and -40 dB gives 1.
    const std::pair<int, double> expected[] = { { 0, 100.0 }, { -6, 50.12 }, { -12, 25.12 }, { -20, 10.0 }, { -40, 1.0 } };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (tall[i].label, expected[i].first);
        EXPECT_NEAR (tall[i].value, expected[i].second, 0.01);
        // Pixels count downwards, so the highest value is at the top: 100 sits at 0, 10 at 0.9 *
        // 400 = 360 and 1 at 396.
        EXPECT_EQ (tall[i].tickY, juce::roundToInt ((1.0 - expected[i].second / 100.0) * 400.0));
        EXPECT_TRUE (tall[i].labelShown);
    }

    // Too short for every label: -40 and -20 sit within 12 px of the label above, their ticks stay.
    const auto shortMarks = uprightScaleMarks (fader, 0, 60);
    // At 60 px the ticks fall at 0, 30, 45, 54 and 59. From -6 to -12 there are 15 px, enough for
    // a label; from -12 to -20 there are just 9.
    ASSERT_EQ (shortMarks.size(), 5u);
    std::vector<int> shown;
    for (const auto& m : shortMarks)
        if (m.labelShown)
            shown.push_back (m.label);
    EXPECT_EQ (shown, (std::vector<int> { 0, -6, -12 }));
    EXPECT_EQ (shortMarks[0].labelTop, 0) << "clamped to the top";

    juce::Slider gain (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    // A range from -20 to 20 gets marks at 12, 0 and -12, not those of the percentage fader.
    gain.setRange (-20.0, 20.0);
    std::vector<int> labels;
    for (const auto& m : uprightScaleMarks (gain, 0, 200))
        labels.push_back (m.label);
    EXPECT_EQ (labels, (std::vector<int> { 12, 0, -12 })) << "marks outside the range are skipped";

    // The property alone takes the marks away; the range is the same as before.
    style::set (gain, style::compactFader);
    EXPECT_TRUE (uprightScaleMarks (gain, 0, 200).empty());
}

TEST_F (LookAndFeelTest, tooltipsWrapAt284PixelsAndStayInsideTheArea)
{
    const juce::String tip ("A long tooltip that explains where this signal is measured, what the marks mean and how "
                            "to clear the red overload mark by clicking the meter once.");
    const juce::Rectangle<int> area (0, 0, 300, 600);
    const auto bounds = laf.getTooltipBounds (tip, { 10, 10 }, area);
    EXPECT_LE (bounds.getWidth(), 300);
    EXPECT_GT (bounds.getHeight(), 30) << "wrapped onto several lines";
    // The tip is placed 14 px right of and 18 px below the pointer, so (10, 10) gives (24, 28).
    // One too wide for that moves left: at a width of 290 it would start at 300 - 290 = 10.
    EXPECT_EQ (bounds.getPosition(), juce::Point<int> (juce::jmin (24, 300 - bounds.getWidth()), 28));
    EXPECT_LE (makeTooltipLayout (tip, juce::Colours::white, 284.0f).getWidth(), 284.0f);

    // From (290, 590) the same offset would start the tip at (304, 608), outside the area, so it
    // is pushed back until its right and lower edges touch the area's.
    const auto nearEdge = laf.getTooltipBounds ("Short tip", { 290, 590 }, area);
    EXPECT_EQ (nearEdge.getRight(), 300);
    EXPECT_EQ (nearEdge.getBottom(), 600);
    EXPECT_GE (nearEdge.getX(), 0);
}

TEST_F (LookAndFeelTest, mixerFaderTextBoxesUseNumericFonts)
{
    for (const bool compact : { false, true })
    {
        MixerFader fader;
        style::set (fader, style::compactReadout, compact);
        // createSliderTextBox hands over a new label that the caller has to delete.
        std::unique_ptr<juce::Label> box (laf.createSliderTextBox (fader));
        EXPECT_EQ (box->getBorderSize(), juce::BorderSize<int> (1));
        EXPECT_EQ (style::has (*box, style::smallNumber), compact);
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), compact ? 11.5f : 14.0f);
        EXPECT_EQ (box->getFont().getTypefacePtr()->getStyle(), "SemiBold");
    }
    // A plain slider is no MixerFader, and its text box must not get the small number style.
    juce::Slider plain;
    std::unique_ptr<juce::Label> box (laf.createSliderTextBox (plain));
    EXPECT_FALSE (style::has (*box, style::smallNumber));
}
TEST_F (LookAndFeelTest, menusAndLabelsShowTranslatedTextButEditableLabelsShowTheirOwn)
{
    test::ScopedUiLanguage vietnamese (true);
    int width = 0, height = 0, translatedWidth = 0;
    laf.getIdealPopupMenuItemSize (juce::String::fromUTF8 ("Save As\xe2\x80\xa6"), false, 24, width, height);
    // The base class is called by name to get past the override under test and is given the text
    // already translated. Equal widths therefore show that the override translates before it
    // measures. The height is overwritten here and not compared.
    laf.LookAndFeel_V4::getIdealPopupMenuItemSize (juce::String::fromUTF8 ("L\xc6\xb0u th\xc3\xa0nh\xe2\x80\xa6"), false, 24, translatedWidth, height);
    EXPECT_EQ (width, translatedWidth) << "the menu is measured on the translated text";

    // A label too narrow for any text reports what it draws through the text-fit list.
    std::vector<TextFitIssue> drawn;
    // While this points at a list, texts that do not fit are added to it. It has to be set back to
    // null before the list goes out of scope.
    textFitCapture = &drawn;
    for (const bool editable : { false, true })
    {
        juce::Label label ({}, "Save");
        label.setLookAndFeel (&laf);
        label.setEditable (editable);
        // At 4 px neither text fits, so both rounds are sure to report what they tried to draw,
        // the fixed label first and the editable one second.
        label.setSize (4, 20);
        test::render (label);
        label.setLookAndFeel (nullptr);
    }
    textFitCapture = nullptr;
    // An assert and not an expect, because the lines below index the list.
    ASSERT_EQ (drawn.size(), 2u);
    EXPECT_EQ (drawn[0].text, juce::String::fromUTF8 ("L\xc6\xb0u"));
    EXPECT_EQ (drawn[1].text, "Save") << "what the user typed is never translated";
}
} // namespace rvl
