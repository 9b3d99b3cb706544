/*
 * Follows interface text from an asked height to drawn output: the height is snapped to a small
 * set, weight and snapped height choose an embedded face, and numeric text is measured in equal
 * digit cells before it is drawn. Width tests compare the measuring functions with the drawing
 * ones, which must agree. Drawing reports text that doesn't fit through a global list pointer, so
 * a test that installs its local list has to take it out again before the list goes away.
 */
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"

#include <cmath>

namespace rvl
{
namespace
{
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }
} // namespace

TEST (UiFonts, heightsSnapToTheInterfaceSet)
{
    // Heights under 11 give 10.5, up to 12.2 give 11.5, up to 13.5 give 12.5, up to 17.5 give
    // 14.5, and larger ones 19. The height 14 is kept as an exception inside the 14.5 range. The
    // pairs 12.2 and 12.21, and 13.5 and 13.51, pin which side of a limit each belongs to.
    const std::pair<float, float> cases[] = {
        { 13.0f, 12.5f },
        { 15.0f, 14.5f },
        { 14.0f, 14.0f },
        { 12.2f, 11.5f },
        { 17.6f, 19.0f },
        { 9.0f, 10.5f },
        { 10.99f, 10.5f },
        { 11.0f, 11.5f },
        { 12.21f, 12.5f },
        { 13.5f, 12.5f },
        { 13.51f, 14.5f },
        { 17.5f, 14.5f },
        { 10.5f, 10.5f },
        { 11.5f, 11.5f },
        { 12.5f, 12.5f },
        { 14.5f, 14.5f },
        { 19.0f, 19.0f },
        { 40.0f, 19.0f },
    };
    for (const auto& [asked, snapped] : cases)
        EXPECT_EQ (snapFontHeight (asked), snapped) << asked;
}

TEST (UiFonts, facesAreTheEmbeddedBeVietnamProBuilds)
{
    // These are plain tests without the UI fixture, so JUCE has to be started here before a
    // typeface is asked for.
    test::ensureJuceGui();
    const std::pair<UiTypefaceKind, const char*> faces[] = {
        { UiTypefaceKind::regular, "Regular" },
        { UiTypefaceKind::medium, "Medium" },
        { UiTypefaceKind::semiBold, "SemiBold" }
    };
    for (const auto& [kind, styleName] : faces)
    {
        EXPECT_GT (getUiFontData (kind).getSize(), 100000u);
        const auto face = getUiTypeface (kind);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), "Be Vietnam Pro");
        EXPECT_EQ (face->getStyle(), styleName);
        // Compares addresses: a second request must hand out the same typeface object.
        EXPECT_EQ (face.get(), getUiTypeface (kind).get()) << "built once";
    }
}

TEST (UiFonts, makeUiFontPicksTheFaceByWeightAndSize)
{
    test::ensureJuceGui();
    struct Case
    {
        float asked;
        bool bold;
        float height;
        const char* styleName;
    };
    // The face follows the snapped height, not the asked one. Asked for 12, a plain font becomes
    // 11.5 and Medium; asked for 13, it becomes 12.5 and Regular. So plain text is Medium at 10.5
    // and 11.5, while bold gives SemiBold at both ends of the range.
    const Case cases[] = {
        { 12.0f, false, 11.5f, "Medium" },
        { 13.0f, false, 12.5f, "Regular" },
        { 10.0f, false, 10.5f, "Medium" },
        { 14.0f, false, 14.0f, "Regular" },
        { 10.5f, true, 10.5f, "SemiBold" },
        { 19.0f, true, 19.0f, "SemiBold" },
    };
    for (const auto& c : cases)
    {
        const auto font = makeUiFont (c.asked, c.bold);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height) << c.asked;
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.styleName) << c.asked << (c.bold ? " bold" : "");
        EXPECT_EQ (font.getTypefacePtr()->getName(), "Be Vietnam Pro");
    }
}

TEST (UiFonts, lookAndFeelAnswersFontRequestsWithTheEmbeddedFaces)
{
    test::ensureJuceGui();
    VelquistLookAndFeel laf;
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold))->getStyle(), "SemiBold");
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (14.0f))->getStyle(), "Regular");
    // At a factor of 1 JUCE does not squeeze long text horizontally to make it fit.
    EXPECT_EQ (juce::Font::getDefaultMinimumHorizontalScaleFactor(), 1.0f);

    juce::Label label;
    label.setFont (makeUiFont (13.0f, true));
    EXPECT_EQ (laf.getLabelFont (label).getTypefacePtr()->getStyle(), "SemiBold") << "the semiBold face counts as bold";
    // A plain JUCE font set on a label goes through the same choice: 12 snaps to 11.5, which is
    // Medium.
    label.setFont (juce::Font (12.0f));
    EXPECT_EQ (laf.getLabelFont (label).getTypefacePtr()->getStyle(), "Medium");
}

// Adds nothing to the shared fixture; it gives the tests below a suite name of their own.
class NumericTextTest : public test::UiTest
{
};

TEST_F (NumericTextTest, splitsValueAndUnitAfterTheLastDigitOrInfinity)
{
    struct Case
    {
        const char* text;
        bool vietnamese;
        const char *value, *unit;
        bool cells;
    };
    // The text is cut after its last digit or infinity sign, and spaces around the unit are
    // dropped: "48 kHz " gives "48" and "kHz". A text with neither is all value, is translated and
    // gets no digit cells. "Sound 1" is a table key, yet its digit keeps it in English.
    const Case cases[] = {
        { "-12.5 dB", false, "-12.5", "dB", true },
        { "\xe2\x88\x92\xe2\x88\x9e dB", false, "\xe2\x88\x92\xe2\x88\x9e", "dB", true },
        { "48 kHz ", false, "48", "kHz", true },
        { "12", false, "12", "", true },
        { "Offline", true, "Ngoại tuyến", "", false },
        { "Offline", false, "Offline", "", false },
        { "Sound 1", true, "Sound 1", "", true }, // a text with a digit is used as it stands
    };
    for (const auto& c : cases)
    {
        test::ScopedUiLanguage caseLanguage (c.vietnamese);
        const auto layout = layoutNumericText (utf8 (c.text), 14.0f);
        EXPECT_EQ (layout.valueText, utf8 (c.value)) << c.text;
        EXPECT_EQ (layout.unitText, utf8 (c.unit)) << c.text;
        // The gap of 3 exists only beside a unit; *c.unit is zero for an empty one.
        EXPECT_EQ (layout.gap, *c.unit != 0 ? 3.0f : 0.0f) << c.text;
        // A digit advance of zero marks text that is laid out without cells.
        EXPECT_EQ (layout.digitAdvance > 0.0f, c.cells) << c.text;
        EXPECT_EQ (layout.valueFont.getTypefacePtr()->getStyle(), "SemiBold");
        EXPECT_FLOAT_EQ (layout.unitFont.getHeight(), 10.5f);
    }
}

TEST_F (NumericTextTest, digitsSitInCellsOfTheWidestDigit)
{
    // The same height and weight as the layout's value font, so widths measured here can be
    // compared with its results.
    const auto font = makeUiFont (14.0f, true);
    float widest = 0.0f, narrowest = 1.0e9f;
    for (const char* d : { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" })
    {
        widest = juce::jmax (widest, font.getStringWidthFloat (d));
        narrowest = juce::jmin (narrowest, font.getStringWidthFloat (d));
    }
    // If the digits were equally wide, the equal widths below would hold without cells and prove
    // nothing.
    ASSERT_LT (narrowest, widest) << "the face's digits differ in width, which cells must hide";

    const auto ones = layoutNumericText ("-11.1 dB", 14.0f);
    const auto eights = layoutNumericText ("-88.8 dB", 14.0f);
    EXPECT_FLOAT_EQ (ones.digitAdvance, widest);
    EXPECT_FLOAT_EQ (ones.valueWidth, eights.valueWidth) << "a changing readout keeps its width";
    // The three digits of "-11.1" take one widest cell each, while the sign and the point keep
    // their own width.
    EXPECT_FLOAT_EQ (ones.valueWidth, 3.0f * widest + font.getStringWidthFloat ("-") + font.getStringWidthFloat ("."));
    EXPECT_FLOAT_EQ (numericTextWidth ("-11.1 dB", 14.0f), ones.valueWidth + 3.0f + ones.unitWidth);
    // Both sides must snap alike: 15 becomes 14.5 before measuring.
    EXPECT_FLOAT_EQ (numericTextWidth ("-11.1 dB", 15.0f), layoutNumericText ("-11.1 dB", 14.5f).totalWidth()) << "snapped";
}

TEST_F (NumericTextTest, textFitRecordsAreMadeOnlyWhileAListIsInstalled)
{
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    const juce::String longText ("A text far too long for a box of forty pixels");

    // With no list installed this draw has to work without a record. The same text is drawn again
    // below with a list, so only the pointer differs.
    ASSERT_EQ (textFitCapture, nullptr);
    drawUiText (g, longText, { 0, 0, 40, 20 }, 12.5f, juce::Colours::white, false, juce::Justification::centredLeft);

    std::vector<TextFitIssue> issues;
    textFitCapture = &issues;
    drawUiText (g, longText, { 0, 0, 40, 20 }, 12.5f, juce::Colours::white, false, juce::Justification::centredLeft);
    drawUiText (g, "Fits", { 0, 0, 200, 20 }, 12.5f, juce::Colours::white, false, juce::Justification::centredLeft);
    drawNumericText (g, "-12.5 dB", { 0, 0, 10, 20 }, 14.0f, juce::Colours::white, juce::Colours::grey, juce::Justification::right);
    drawUiTextWrapped (g, longText + " " + longText, { 0, 0, 60, 30 }, 12.5f, juce::Colours::white, juce::Justification::topLeft);
    // Taken out before the assertions, because a failed ASSERT leaves the test at once and the
    // global would then point to a destroyed list.
    textFitCapture = nullptr;

    // Four draws give three records in drawing order, since "Fits" has room. The numeric record
    // holds the whole text, value and unit together, and the wrapped one is measured against the
    // box height of 30, not its width of 60.
    ASSERT_EQ (issues.size(), 3u);
    EXPECT_EQ (issues[0].text, longText);
    EXPECT_FLOAT_EQ (issues[0].available, 40.0f);
    EXPECT_GT (issues[0].needed, 40.25f);
    EXPECT_EQ (issues[1].text, "-12.5 dB");
    EXPECT_FLOAT_EQ (issues[2].available, 30.0f) << "wrapped text reports height";
    EXPECT_GT (issues[2].needed, 30.0f);
}

TEST_F (NumericTextTest, aMeasuredWidthIsTheRoomALineNeedsToDrawWithoutAnEllipsis)
{
    juce::Image image (juce::Image::ARGB, 400, 40, true);
    juce::Graphics g (image);
    const auto font = makeUiFont (11.5f, true);
    const auto vietnamese = utf8 ("Nghe giọng không qua hiệu ứng");
    for (const auto& text : { juce::String ("Copy A to B"), vietnamese })
    {
        const float width = measureTextWidth (text, font);
        EXPECT_GT (width, 20.0f) << text;
        std::vector<TextFitIssue> issues;
        textFitCapture = &issues;
        // Boxes have whole-number sizes, so the width is rounded up. A width of 61.3 gives boxes
        // of 62 and 60: the first has room, and the second is short by more than 1 whatever the
        // fraction. Height and weight must match font, or the two widths could not be compared.
        drawUiText (g, text, { 0, 0, (int)std::ceil (width), 20 }, 11.5f, juce::Colours::white, true, juce::Justification::centredLeft);
        drawUiText (g, text, { 0, 0, (int)std::ceil (width) - 2, 20 }, 11.5f, juce::Colours::white, true, juce::Justification::centredLeft);
        textFitCapture = nullptr;
        ASSERT_EQ (issues.size(), 1u) << text << ": only the narrower box is too small";
        // The width that drawing reports as needed has to equal the measured one, so callers can
        // size a box from measureTextWidth.
        EXPECT_FLOAT_EQ (issues[0].needed, width);
    }
    EXPECT_LT (measureTextWidth ("Reset", makeUiFont (11.5f, false)), measureTextWidth ("Reset", font)) << "bold is wider";
}
} // namespace rvl
