/*
 * Draws and drives the small controls shared by the effect pages: a rotary knob, a cell that adds
 * caption, value text and help to it, rail buttons, button rows and meter decay steps. User
 * changes start in the knob or in the typed label, run onBeforeChange first and then reach the
 * page through the slider's notification. Values from the page come back through
 * KnobCell::showValue, which sends no notification and so cannot loop. The decay functions keep
 * their state in the caller's variables and return whether a repaint is worthwhile.
 */
#include "ui/vocalfx/FxWidgets.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
namespace fxui
{
Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setWantsKeyboardFocus (true);
    setScrollWheelEnabled (false); // the wheel scrolls what contains the knob
    // The sweep is 1.5 pi, or 270 degrees, from lower left over the top to lower right; the final
    // true stops a drag at the ends instead of wrapping round.
    setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
}

void Knob::setHideIndicator (bool hide)
{
    if (hide == hideIndicator)
        return;
    hideIndicator = hide;
    repaint();
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // Must come before the base call, which can already start changing the value; the callback
    // then still sees the old state. It runs for a plain press too, even if no drag follows.
    if (isEnabled() && onBeforeChange)
        onBeforeChange();
    juce::Slider::mouseDown (e);
}

void Knob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Needs no callback of its own, since the press that completes a double click has already gone
    // through mouseDown.
    juce::Slider::mouseDoubleClick (e);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key unused, so a parent can still handle it.
    if (! isEnabled())
        return false;
    const int code = key.getKeyCode();
    const bool home = code == juce::KeyPress::homeKey;
    const bool arrow = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey
                       || code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    if ((home || arrow) && onBeforeChange)
        onBeforeChange();
    if (home)
    {
        // Home gives the same result as a double click: the default value set by configure.
        setValue (getDoubleClickReturnValue(), juce::sendNotificationAsync);
        return true;
    }
    return juce::Slider::keyPressed (key);
}

void Knob::focusGained (FocusChangeType cause)
{
    juce::Slider::focusGained (cause);
    repaint();
}

void Knob::focusLost (FocusChangeType cause)
{
    juce::Slider::focusLost (cause);
    repaint();
}

void Knob::paint (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    const float w = (float)getWidth(), h = (float)getHeight();
    const float s = std::min (w, h) - 8.0f;
    const float r = s / 2.0f - 3.0f;
    if (r <= 0.0f)
        return;
    const float cx = w / 2.0f, cy = h / 2.0f;
    const float a = drawAlpha();
    const auto params = getRotaryParameters();
    const float t = params.startAngleRadians, e = params.endAngleRadians;
    // Maps the value to an angle clockwise from the top. With a linear range of 0 to 40, the value
    // 20 has proportion 0.5 and gives 2 pi, so the pointer stands straight up.
    const float v = t + (e - t) * (float)valueToProportionOfLength (getValue());
    const juce::PathStrokeType stroke (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, t, e, true);
    g.setColour (palette.outline);
    g.strokePath (track, stroke);

    if (! hideIndicator)
    {
        // A plus-sign knob draws its arc from the middle of the sweep, so in a symmetric range
        // positive and negative values grow to opposite sides of zero.
        const float from = plusSign ? (t + e) / 2.0f : t;
        // The rounded stroke ends would turn an almost empty arc into a visible dot.
        if (std::abs (v - from) > 0.01f)
        {
            juce::Path arc;
            arc.addCentredArc (cx, cy, r, r, 0.0f, from, v, true);
            g.setColour (palette.accent.withMultipliedAlpha (a));
            g.strokePath (arc, stroke);
        }
    }

    // In a 60 x 60 knob, s is 52, r is 23 and the body is 33 wide, which leaves a gap inside the 5
    // px track.
    const float body = 2.0f * r - 13.0f;
    if (body > 0.0f)
    {
        g.setColour (palette.field);
        g.fillEllipse (cx - body / 2.0f, cy - body / 2.0f, body, body);
    }

    if (! hideIndicator)
    {
        const auto at = [&] (float d)
        {
            return juce::Point<float> (cx + d * std::sin (v), cy - d * std::cos (v));
        };
        g.setColour (palette.text.withMultipliedAlpha (a));
        g.drawLine (juce::Line<float> (at (0.18f * r), at (0.58f * r)), 3.0f);
    }

    const float ring = s + 4.0f;
    // Focus wins over hover, so at most one ring is drawn. The ring is 4 px wider than s and still
    // lies within the 8 px taken off the component's size.
    if (hasKeyboardFocus (false))
    {
        g.setColour (palette.accent);
        g.drawEllipse (cx - ring / 2.0f, cy - ring / 2.0f, ring, ring, 2.0f);
    }
    else if (isMouseOver() && isEnabled())
    {
        g.setColour (palette.accent.withAlpha (0.4f));
        g.drawEllipse (cx - ring / 2.0f, cy - ring / 2.0f, ring, ring, 1.0f);
    }
}

KnobCell::KnobCell()
{
    addAndMakeVisible (knob);
    addAndMakeVisible (valueLabel);
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setBorderSize ({});
    // A double click opens the editor, a single click does not, and losing focus discards the
    // typed text.
    valueLabel.setEditable (false, true, true);
    valueLabel.setWantsKeyboardFocus (false); // after setEditable, which asks for focus again
    valueLabel.onTextChange = [this]
    {
        valueTyped();
    };
}

void KnobCell::configure (const juce::String& newCaption, double min, double max, double step, double defaultValue,
                          const juce::String& newSuffix, bool showPlus)
{
    // Lets a page call this repeatedly without resetting the knob. Step, default and plus sign are
    // not compared, so a change in those alone is not taken over.
    if (newCaption == caption && newSuffix == suffix && knob.getMinimum() == min && knob.getMaximum() == max)
        return;
    caption = newCaption;
    suffix = newSuffix;
    knob.setRange (min, max, step);
    knob.setDoubleClickReturnValue (true, defaultValue);
    knob.setPlusSign (showPlus);
    knob.setName (caption);
    knob.setTitle (caption);
    refreshValueText (true);
    repaint();
}

void KnobCell::showValue (double value, bool enabled, const juce::String& newOverride)
{
    // A refresh during a drag must not pull the knob from under the user's hand.
    if (! knob.isMouseButtonDown())
        knob.setValue (value, juce::dontSendNotification);
    // Kept beside the knob's own value because the slider snaps to its step: 20.3 with a step of
    // 0.5 moves the knob to 20.5, while the text still reads 20.3.
    storedValue = value;
    knob.setEnabled (enabled);
    knob.setHideIndicator (newOverride.isNotEmpty());
    overrideText = newOverride;
    valueLabel.setEnabled (enabled);
    refreshValueText (false);
}

void KnobCell::refreshValueText (bool force)
{
    // Setting the label's text would end an edit in progress, so periodic refreshes wait. A forced
    // refresh goes through.
    if (valueLabel.isBeingEdited() && ! force)
        return;
    // During a drag the text follows the knob; otherwise it shows the page's value. An override
    // text wins over the formatter, and the formatter over the default number.
    const double value = knob.isMouseButtonDown() ? knob.getValue() : storedValue;
    juce::String text = overrideText;
    if (text.isEmpty() && formatter)
        text = formatter (value);
    if (text.isEmpty())
    {
        const double interval = knob.getInterval();
        // The step picks the decimals: 1 or more gives none, 0.5 gives one, 0.05 gives two. The
        // suffix is added here alone, so override and formatter texts must bring their own unit.
        if (interval >= 1.0)
            text = juce::String ((long long)std::nearbyint (value)); // ties to even
        else
            text = juce::String (value, interval >= 0.1 ? 1 : 2);
        if (knob.hasPlusSign() && value > 0.0)
            text = "+" + text;
        text += suffix;
    }
    valueLabel.setText (text, juce::dontSendNotification);
    knob.setTextValueSuffix (suffix);
}

// Accepts a decimal comma and a k for thousands: "1,5k" becomes "1.5k", then 1.5, then 1500. Text
// after the leading number is otherwise ignored, so "-12 dB" gives -12.
std::optional<double> KnobCell::parseTypedValue (const juce::String& typed)
{
    const auto text = typed.trim().toLowerCase().replaceCharacter (',', '.');
    if (! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    double number = text.getDoubleValue();
    if (text.containsChar ('k'))
        number *= 1000.0;
    return number;
}

void KnobCell::valueTyped()
{
    if (knob.onBeforeChange)
        knob.onBeforeChange();
    // The slider limits the number to its range, so 500 typed into a 0 to 40 knob gives 40. Text
    // without a digit changes nothing.
    if (const auto number = parseTypedValue (valueLabel.getText()))
        knob.setValue (*number, juce::sendNotificationAsync);
    // Puts the stored value back over the typed text. As the notification is asynchronous, the new
    // number appears when the page answers it with showValue.
    refreshValueText (true);
}

void KnobCell::setHelpText (const juce::String& text)
{
    if (text == helpText)
        return;
    helpText = text;
    knob.setDescription (text);
    knob.setTooltip (text);
    repaint();
}

void KnobCell::resized()
{
    auto area = getLocalBounds();
    const int side = std::min (area.getWidth(), knobSize);
    // A cell shorter than the knob gets the knob centred. Otherwise the rows stack downwards: in a
    // 170 x 123 cell the knob takes 60, the caption 17 and the value 18, leaving 28 for help.
    if (area.getHeight() < side)
        knob.setBounds (area.withSizeKeepingCentre (side, side));
    else
        knob.setBounds (area.removeFromTop (side).withSizeKeepingCentre (side, side));
    captionArea = area.removeFromTop (std::min (17, area.getHeight()));
    valueLabel.setBounds (area.removeFromTop (std::min (18, area.getHeight())));
    helpArea = area;
}

void KnobCell::paint (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    // A caption a little too wide for a narrow cell steps its size down to 10 px before it
    // would be cut short.
    float size = 11.5f;
    while (size > 10.0f && measureTextWidth (tr (caption), makeUiFont (size, true)) > (float)captionArea.getWidth())
        size -= 0.5f;
    drawUiText (g, caption, captionArea, size, palette.text, true, juce::Justification::centred);
    // Help is left out when not even one line fits; the tooltip still carries it.
    if (helpText.isNotEmpty() && helpArea.getHeight() >= 13)
        drawUiTextWrapped (g, helpText, helpArea.reduced (1, 0), 10.5f, palette.mutedText, juce::Justification::centredTop);
}

juce::String formatSignedDb (double x)
{
    // Stops tiny values from showing as "+0.0" or "-0.0": -0.04 gives "0.0 dB", while 2.34 gives
    // "+2.3 dB".
    if (std::abs (x) < 0.05)
        return "0.0 dB";
    return (x > 0.0 ? "+" : "") + juce::String (x, 1) + " dB";
}

// Works in two passes, because a row's height position depends on how many rows follow it. The
// first pass assigns buttons to rows by text width, the second places the rows upwards from the
// bottom edge.
int layoutButtonRows (juce::Rectangle<int> area, const std::vector<juce::Button*>& buttons)
{
    const auto font = makeUiFont (11.5f, true);
    std::vector<std::vector<std::pair<juce::Button*, int>>> rows (1);
    int x = 0;
    for (auto* b : buttons)
    {
        const int w = (int)std::ceil (font.getStringWidthFloat (tr (b->getButtonText()))) + 16;
        // A row takes its first button even if that is wider than the area, so no empty row
        // appears. In 200 px, widths of 90, 90 and 90 put two buttons in the first row (95 + 90 =
        // 185) and the third in a new one.
        if (! rows.back().empty() && x + w > area.getWidth())
        {
            rows.emplace_back();
            x = 0;
        }
        rows.back().emplace_back (b, w);
        x += w + 5;
    }
    const int count = (int)rows.size();
    for (int r = 0; r < count; ++r)
    {
        const int top = area.getBottom() - 29 - 29 * (count - 1 - r);
        int left = area.getX();
        for (auto& [b, w] : rows[(size_t)r])
        {
            b->setBounds (left, top, w, 25);
            left += w + 5;
        }
    }
    // One row uses 34 px, two use 63; an empty list still counts as one row.
    return 29 * (count - 1) + 34;
}
} // namespace fxui

RailButton::RailButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
}

void RailButton::setSelected (bool on)
{
    if (on != selected)
    {
        selected = on;
        repaint();
    }
}

void RailButton::setLit (bool on)
{
    if (on != lit)
    {
        lit = on;
        repaint();
    }
}

void RailButton::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto& palette = paletteOf (*this);
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    if (selected || over)
    {
        g.setColour (selected ? palette.highlight : palette.hover);
        g.fillRoundedRectangle (r, 12.0f);
    }
    // The dot spans x 10 to 18, so the text trimmed to start at 25 clears it.
    const juce::Rectangle<float> dot (r.getX() + 9.0f, r.getCentreY() - 4.0f, 8.0f, 8.0f);
    if (lit)
    {
        g.setColour (palette.accent);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (palette.mutedText);
        g.drawEllipse (dot.reduced (0.7f), 1.4f);
    }
    const auto textArea = getLocalBounds().withTrimmedLeft (25);
    drawUiText (g, getButtonText(), textArea, 11.5f, selected ? palette.accent : palette.text, true,
                juce::Justification::centredLeft);
    if (hasKeyboardFocus (false))
    {
        g.setColour (palette.accent);
        g.drawRoundedRectangle (r.reduced (1.0f), 12.0f, 2.0f);
    }
}

// Rises at once and falls slowly: 0.5 with no input becomes 0.43. When the result is false, held
// keeps its old value.
bool decayPeakHold (float& held, float input)
{
    float next = std::max (held * 0.86f, input);
    if (next < 0.004f)
        next = 0.0f;
    if (std::abs (next - held) < 0.004f)
        return false;
    held = next;
    return true;
}

// A louder input shows at once, a drop takes several ticks: -20 with a silent input gives -21.6. A
// false result leaves both stored values as they were, so later differences are measured from what
// was last drawn.
bool decayLevelMeter (float& levelDb, float& second, float inputDb, float secondInput)
{
    // Clamped before the comparison, so a meter resting at the floor stops repainting.
    const float next = std::max ({ levelDb - 1.6f, inputDb, -80.0f });
    if (std::abs (next - levelDb) < 0.2f && std::abs (secondInput - second) < 0.2f)
        return false;
    second = secondInput;
    levelDb = next;
    return true;
}

// Reduction moves on every call, shown only when a repaint is due. With no input, 3.0 falls to
// 1.8, 0.6 and then 0. The separate test for zero makes sure a small remainder below 0.05 does not
// stay on display.
bool decayReductionMeter (float& reduction, float& shown, float input, bool force)
{
    reduction = std::max (reduction - 1.2f, input);
    if (std::abs (reduction - shown) > 0.05f || (reduction == 0.0f && shown != 0.0f) || force)
    {
        shown = reduction;
        return true;
    }
    return false;
}

void invokePlotCallback (const std::function<void (double, double)>& callback, double a, double b)
{
    if (callback)
        callback (a, b);
}

void invokeBandCallback (const std::function<void (int, double)>& callback, int band, double value)
{
    if (callback)
        callback (band, value);
}
} // namespace rvl
