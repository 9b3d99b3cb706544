/*  Implementation notes: every override reads its component's style properties and the
    current palette at each paint and keeps no state, so a theme or property change shows at
    the next repaint.
*/
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
namespace
{
// Multiplied into a colour's own alpha, so colours that are already translucent fade further.
constexpr float disabledAlpha = 0.42f;

// The 1 px margin leaves room for the pressed shift: in a 30 px high button the shape spans 1 to
// 29, and 2 to 30 while down, still inside the component.
juce::Rectangle<float> buttonRect (const juce::Button& button, bool down)
{
    auto r = button.getLocalBounds().toFloat().reduced (1.0f);
    r.setSize (juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));
    return down ? r.translated (0.0f, 1.0f) : r;
}

// Shapes under 24 px high get fully rounded ends, such as a radius of 10 at 20 px; taller ones
// stay at 12.
float cornerFor (const juce::Rectangle<float>& r) { return juce::jmin (r.getHeight() / 2.0f, 12.0f); }

// Shrinks about the centre and stops at zero size, so a tiny button cannot yield a negative
// rectangle.
juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float by)
{
    return r.withSizeKeepingCentre (juce::jmax (0.0f, r.getWidth() - 2.0f * by), juce::jmax (0.0f, r.getHeight() - 2.0f * by));
}
} // namespace

//==============================================================================
void VelquistLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
{
    const bool primary = style::has (button, style::primary);
    const bool danger = style::has (button, style::danger);
    const bool tab = style::has (button, style::sourceTab);

    // Precedence matters here: danger replaces whatever the tab and primary styles chose, and
    // hover then adjusts the result. Primary and danger fills are brightened so they keep their
    // meaning, while the others switch to the hover colour. A disabled button ignores hover.
    auto fill = tab ? (primary ? palette.highlight : palette.surface) : (primary ? palette.accent : palette.buttonFill);
    if (danger)
        fill = palette.danger;
    if (highlighted && button.isEnabled())
        fill = (primary || danger) ? fill.brighter (0.05f) : palette.hover;

    const auto r = buttonRect (button, down);
    const float corner = cornerFor (r);
    g.setColour (fill.withMultipliedAlpha (button.isEnabled() ? 1.0f : disabledAlpha));
    g.fillRoundedRectangle (r, corner);

    // A selected tab has a quiet highlight fill, so a 2 px accent strip along its bottom edge
    // marks it; navigation items go without the strip.
    if (tab && primary && ! style::has (button, style::navItem))
    {
        g.setColour (palette.accent);
        g.fillRoundedRectangle (r.withTop (r.getBottom() - 2.0f), 1.0f);
    }

    // Outlines run 2 px inside the shape, with the corner radius reduced by the same amount to
    // stay parallel: 12 becomes 10, and never less than 2.
    const auto inner = shrunk (r, 2.0f);
    const float innerCorner = juce::jmax (corner - 2.0f, 2.0f);
    if (style::has (button, style::selectedDetail))
    {
        g.setColour (palette.text);
        g.drawRoundedRectangle (inner, innerCorner, 1.0f);
    }
    // Drawn after the detail outline on the same rectangle, so the thicker ring covers it. Primary
    // and danger buttons use the text colour because an accent ring would vanish on an accent
    // fill.
    if (showsFocusRing (button))
    {
        g.setColour ((primary || danger) ? palette.text : palette.accent);
        g.drawRoundedRectangle (inner, innerCorner, 2.0f);
    }
}

void VelquistLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool down)
{
    const bool tab = style::has (button, style::sourceTab);
    // Follows the precedence of the fill in drawButtonBackground: danger first, then primary. A
    // primary tab takes the accent itself as its text colour, since its fill is the highlight and
    // not the accent.
    auto colour = style::has (button, style::danger)    ? palette.window
                  : style::has (button, style::primary) ? (tab ? palette.accent : palette.accentText)
                                                        : palette.text;
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (disabledAlpha);

    if (style::has (button, style::glyph))
    {
        // A font's "+" or "X" at button size is a few pixels across; a stroked mark reads at
        // any size of the button.
        auto box = button.getLocalBounds().toFloat();
        // Moves the mark by the same 1 px as buttonRect moves the background, so both go down
        // together.
        if (down)
            box.translate (0.0f, 1.0f);
        // Half the mark's span: a 24 px button gives about 5.3, and the floor of 3 takes over
        // below roughly 14 px.
        const float half = juce::jmax (3.0f, juce::jmin (box.getWidth(), box.getHeight()) * 0.22f);
        const auto centre = box.getCentre();
        juce::Path mark;
        if (button.getButtonText().isEmpty())
            return;
        // The button's text selects the shape and is not drawn: "+" gives a plus, and any other
        // non-empty text gives a cross.
        if (button.getButtonText() == "+")
        {
            // Zero thickness leaves just the line; strokePath below gives it its 1.8 px width and
            // round ends.
            mark.addLineSegment ({ centre.x - half, centre.y, centre.x + half, centre.y }, 0.0f);
            mark.addLineSegment ({ centre.x, centre.y - half, centre.x, centre.y + half }, 0.0f);
        }
        else
        {
            const float d = half;
            mark.addLineSegment ({ centre.x - d, centre.y - d, centre.x + d, centre.y + d }, 0.0f);
            mark.addLineSegment ({ centre.x - d, centre.y + d, centre.x + d, centre.y - d }, 0.0f);
        }
        g.setColour (colour);
        g.strokePath (mark, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    // The smaller inset leaves 10 px more for the text, 5 on each side.
    const int inset = style::has (button, style::compactText) ? 3 : 8;
    auto area = button.getLocalBounds().reduced (inset, 0);
    area.setWidth (juce::jmax (0, area.getWidth()));
    if (down)
        area.translate (0, 1);
    drawUiText (g, button.getButtonText(), area, 11.5f, colour, true,
                style::has (button, style::navItem) ? juce::Justification::centredLeft : juce::Justification::centred);
}

void VelquistLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const float alpha = button.isEnabled() ? 1.0f : disabledAlpha;
    // Top of the 16 px box, centred with integer halving so that its edges stay on whole pixels: a
    // height of 25 gives 4.
    const float t = (float)(button.getHeight() / 2 - 8);
    const bool ticked = button.getToggleState();

    g.setColour ((ticked ? palette.accent : highlighted ? palette.hover
                                                        : palette.buttonFill)
                     .withMultipliedAlpha (alpha));
    g.fillRoundedRectangle ({ 5.0f, t, 16.0f, 16.0f }, 5.0f);

    if (ticked)
    {
        juce::Path tick;
        tick.startNewSubPath (9.0f, t + 8.0f);
        tick.lineTo (12.0f, t + 11.0f);
        tick.lineTo (17.0f, t + 5.0f);
        g.setColour (palette.accentText.withMultipliedAlpha (alpha));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // The ring's rectangle lies 2 px outside the box on all sides, clear of the fill and short of
    // the text at 28.
    if (showsFocusRing (button))
    {
        g.setColour (palette.accent);
        g.drawRoundedRectangle ({ 3.0f, t - 2.0f, 20.0f, 20.0f }, 6.0f, 2.0f);
    }

    // Text starts 7 px after the box and stops 4 px before the right edge: a 100 px button leaves
    // 68 px. A button too narrow for that gets an empty area, not a negative one.
    const juce::Rectangle<int> area (28, 0, juce::jmax (0, juce::jmax (0, button.getWidth() - 28) - 4), button.getHeight());
    drawUiText (g, button.getButtonText(), area, 12.5f,
                button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (alpha), false,
                juce::Justification::centredLeft);
}

//==============================================================================
void VelquistLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> r (1.0f, 1.0f, (float)(width - 2), (float)(height - 2));
    g.setColour (palette.field);
    g.fillRoundedRectangle (r, 11.0f);
    // Passing true counts a focused child as well, so the ring stays while the text editor of an
    // editable box has the focus.
    if (box.hasKeyboardFocus (true))
    {
        g.setColour (palette.accent);
        g.drawRoundedRectangle (r, 11.0f, 2.0f);
    }
    juce::Path chevron;
    const float mid = (float)(height / 2);
    // The arrow takes the columns from 24 to 16 px before the right edge, with its tip 4 px below
    // its ends.
    chevron.startNewSubPath ((float)(width - 24), mid - 2.0f);
    chevron.lineTo ((float)(width - 20), mid + 2.0f);
    chevron.lineTo ((float)(width - 16), mid - 2.0f);
    g.setColour (palette.mutedText);
    g.strokePath (chevron, juce::PathStrokeType (1.5f));
}

void VelquistLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    const auto font = getLabelFont (label);
    const auto area = label.getBorderSize().subtractedFrom (label.getBounds());
    const auto text = tr (box.getTextWhenNothingSelected());
    // As many whole lines as the height holds, at least one: 30 px with a 14 px font gives 2.
    const int lines = juce::jmax (1, (int)((float)area.getHeight() / font.getHeight()));
    // A single width says whether the text fits just when there is one line, so wrapped text is
    // not recorded.
    if (lines == 1)
        recordTextFit (text, font.getStringWidthFloat (text), (float)area.getWidth());
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f));
    g.setFont (font);
    // The final 1.0 is the smallest horizontal scale allowed, which keeps JUCE from squeezing the
    // letters to make the text fit.
    g.drawFittedText (text, area, label.getJustificationType(), lines, 1.0f);
}

//==============================================================================
std::vector<ScaleMark> uprightScaleMarks (juce::Slider& slider, int y, int height)
{
    // Works out the tick and label positions that drawLinearSlider paints on an upright slider.
    // The list stays empty for compact faders and for a range without extent, where no proportion
    // could be formed.
    std::vector<ScaleMark> marks;
    const auto min = slider.getMinimum(), max = slider.getMaximum();
    if (style::has (slider, style::compactFader) || ! (max > min))
        return marks;

    // A range of exactly 0 to 100 is taken as gain in percent and labelled in decibels; any other
    // range is labelled with its own values. Both label sets run from high to low.
    const bool percentGain = min == 0.0 && max == 100.0;
    const double labels[] = { percentGain ? 0.0 : 24.0, percentGain ? -6.0 : 12.0, percentGain ? -12.0 : 0.0,
                              percentGain ? -20.0 : -12.0, percentGain ? -40.0 : -24.0 };
    const int bottom = y + height;
    int lastTop = 0;
    bool first = true;
    for (const double label : labels)
    {
        // Converts decibels to percent gain: 0 gives 100, -6 about 50, -20 gives 10 and -40 gives
        // 1.
        const double value = percentGain ? 100.0 * std::pow (10.0, label / 20.0) : label;
        if (value < min || value > max)
            continue;
        // Asking the slider for the proportion includes its skew, so marks line up with the thumb.
        // It is inverted because y grows downwards: a proportion of 0.75 over 100 px lands 25 px
        // below the top.
        const double yy = y + (1.0 - slider.valueToProportionOfLength (value)) * height;
        ScaleMark mark;
        mark.value = value;
        mark.label = (int)label;
        mark.tickY = juce::roundToInt (yy);
        // Centres the 12 px label on its tick, then keeps it within the track: a tick at the very
        // top gets its label at y, not 6 px above. The inner jmax keeps the limits in order when
        // the track is shorter than a label.
        mark.labelTop = juce::jlimit (y, juce::jmax (y, bottom - 12), (int)std::floor (yy - 6.0));
        // Compared with the last label shown, not the last one computed. With tops at 0, 8 and 14,
        // the second is hidden and the third appears. A hidden label still keeps its tick.
        mark.labelShown = first || mark.labelTop >= lastTop + 12;
        if (mark.labelShown)
        {
            lastTop = mark.labelTop;
            first = false;
        }
        marks.push_back (mark);
    }
    return marks;
}

void VelquistLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float,
                                            float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float alpha = slider.isEnabled() ? 1.0f : disabledAlpha;
    const bool focused = slider.hasKeyboardFocus (true);

    if (slider.isHorizontal())
    {
        const float cy = (float)y + (float)height / 2.0f;
        g.setColour (palette.outline.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle ({ (float)x, cy - 2.0f, (float)width, 4.0f }, 2.0f);
        g.setColour (palette.accent.withMultipliedAlpha (alpha));
        // The lit part runs from the left end to the thumb centre, and is empty if pos lies before
        // the track.
        g.fillRoundedRectangle ({ (float)x, cy - 2.0f, juce::jmax (0.0f, pos - (float)x), 4.0f }, 2.0f);
        const juce::Rectangle<float> thumb (pos - 6.0f, cy - 6.0f, 12.0f, 12.0f);
        // Painted at full strength even when disabled, so the faded track does not show through
        // the thumb.
        g.setColour (palette.surface);
        g.fillEllipse (thumb);
        g.setColour (focused ? palette.accent : palette.mutedText);
        g.drawEllipse (thumb, focused ? 2.0f : 1.0f);
        return;
    }

    const float bottom = (float)(y + height);
    const float cx = (float)x + (float)width / 2.0f;
    // Marks go down first, so the track and thumb drawn later cover the middle of the tick lines.
    for (const auto& mark : uprightScaleMarks (slider, y, height))
    {
        g.setColour (palette.outline);
        g.drawHorizontalLine (mark.tickY, cx - 14.0f, cx + 14.0f);
        if (mark.labelShown)
            drawUiText (g, juce::String (mark.label), { (int)(cx - 39.0f), mark.labelTop, 24, 12 }, 10.5f,
                        palette.mutedText.withMultipliedAlpha (alpha), false, juce::Justification::centredRight);
    }

    g.setColour (palette.outline.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle ({ cx - 3.0f, (float)y, 6.0f, (float)height }, 3.0f);
    g.setColour (palette.accent.withMultipliedAlpha (alpha));
    // Upright sliders fill from the thumb centre down to the bottom of the track.
    g.fillRoundedRectangle ({ cx - 3.0f, pos, 6.0f, juce::jmax (0.0f, bottom - pos) }, 3.0f);

    // 14 px high and centred on pos, so it reaches 7 px either way; getSliderThumbRadius returns
    // that half height, and the two must change together.
    const juce::Rectangle<float> thumb (cx - 15.0f, pos - 7.0f, 30.0f, 14.0f);
    g.setColour (palette.surface);
    g.fillRoundedRectangle (thumb, 5.0f);
    g.setColour (focused ? palette.accent : palette.mutedText);
    g.drawRoundedRectangle (thumb, 5.0f, focused ? 2.0f : 1.0f);
    g.setColour (palette.accent.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle ({ cx - 8.0f, pos - 1.0f, 16.0f, 2.0f }, 1.0f);
}

int VelquistLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    const auto s = slider.getSliderStyle();
    // JUCE's default layout shortens the track by this radius at both ends, which keeps the thumb
    // from being cut off at the limits. Other styles use the base class value.
    if (s == juce::Slider::LinearVertical || s == juce::Slider::LinearBarVertical || s == juce::Slider::TwoValueVertical
        || s == juce::Slider::ThreeValueVertical)
        return 7;
    return LookAndFeel_V4::getSliderThumbRadius (slider);
}

void VelquistLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                            float startAngle, float endAngle, juce::Slider& slider)
{
    const float alpha = slider.isEnabled() ? 1.0f : 0.35f;
    const bool compact = style::has (slider, style::compactKnob);
    juce::Rectangle<float> area ((float)x, (float)y, (float)width, (float)height);
    // A compact knob is drawn in the largest centred square, so its focus ring is a circle even in
    // an oblong area.
    if (compact)
    {
        const float side = juce::jmin (area.getWidth(), area.getHeight());
        area = area.withSizeKeepingCentre (side, side);
    }
    // Both insets hold the outer half of the 5 px arc stroke, which reaches 2.5 px beyond the
    // knob's radius.
    const float inset = compact ? 4.0f : 7.0f;
    const juce::Rectangle<float> knob (area.getX() + inset, area.getY() + inset, juce::jmax (0.0f, area.getWidth() - 2.0f * inset),
                                       juce::jmax (0.0f, area.getHeight() - 2.0f * inset));
    const auto centre = knob.getCentre();
    const float r = juce::jmin (knob.getWidth(), knob.getHeight()) / 2.0f;
    // Radians clockwise from twelve o'clock, as addCentredArc expects, with pos running from 0 to
    // 1 over the sweep.
    const float angle = startAngle + pos * (endAngle - startAngle);
    const juce::PathStrokeType stroke (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (palette.outline);
    g.strokePath (background, stroke);

    const juce::Rectangle<float> disc (knob.getX() + 7.0f, knob.getY() + 7.0f, juce::jmax (0.0f, knob.getWidth() - 14.0f),
                                       juce::jmax (0.0f, knob.getHeight() - 14.0f));
    // A customBank slider gets the background arc and the disc, but no value arc, pointer or focus
    // ring; the early return below skips the last two.
    if (! style::has (slider, style::customBank))
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, r, r, 0.0f, startAngle, angle, true);
        g.setColour (palette.accent.withMultipliedAlpha (alpha));
        g.strokePath (value, stroke);
    }
    g.setColour (palette.field);
    g.fillEllipse (disc);
    if (style::has (slider, style::customBank))
        return;

    // At a radius of 30 the pointer is 19 long and ends 4 px inside the disc. A compact knob
    // scales it instead: at a radius of 12, subtracting 11 would leave 1 px, while 0.6 gives 7.2.
    const float length = compact ? 0.6f * r : r - 11.0f;
    g.setColour (palette.text.withMultipliedAlpha (alpha));
    // Sine moves x and cosine is subtracted from y because y grows downwards, so an angle of 0
    // points straight up.
    g.drawLine (centre.x, centre.y, centre.x + std::sin (angle) * length, centre.y - std::cos (angle) * length, 3.0f);

    const bool focused = slider.hasKeyboardFocus (true);
    if (focused || slider.isMouseOver (false))
    {
        // Focus wins over hover: a solid 2 px ring against a half-transparent 1 px one.
        g.setColour (palette.accent.withAlpha (focused ? 1.0f : 0.5f));
        g.drawEllipse (knob.expanded (5.0f), focused ? 2.0f : 1.0f);
    }
}
} // namespace rvl
