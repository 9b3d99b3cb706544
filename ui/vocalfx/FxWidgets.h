#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace rvl
{
namespace fxui
{
/** The editor's rotary knob: no text box, no wheel, keyboard steps, and a gesture callback
    that runs before the user changes the value (the editor's undo point). [message thread] */
class Knob : public juce::Slider
{
public:
    Knob();

    /** Runs before a mouse press or a Home or arrow key changes the value. */
    std::function<void()> onBeforeChange;

    void setPlusSign (bool on) { plusSign = on; }
    bool hasPlusSign() const { return plusSign; }
    /** No value arc and no pointer while the cell shows an override text. */
    void setHideIndicator (bool hide);
    bool isIndicatorHidden() const { return hideIndicator; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void paint (juce::Graphics&) override;

    /** The alpha the knob draws with: 1 enabled, 0.38 disabled. */
    float drawAlpha() const { return isEnabled() ? 1.0f : 0.38f; }

private:
    bool plusSign = false, hideIndicator = false;
};

/** A knob with its caption, an editable value text and an optional help text below. */
class KnobCell : public juce::Component
{
public:
    KnobCell();

    /** Nothing when caption, suffix and range are unchanged; otherwise sets them, the
        double-click value and the plus-sign flag, and refreshes the value text. */
    void configure (const juce::String& caption, double min, double max, double step, double defaultValue,
                    const juce::String& suffix, bool showPlus);
    /** Shows a page's value (not while the user drags), enables or disables the cell and
        sets an override text (empty for none). */
    void showValue (double value, bool enabled, const juce::String& overrideText = {});
    void refreshValueText (bool force);
    /** The help text drawn under the knob, also its tooltip and accessibility description. */
    void setHelpText (const juce::String& text);
    void setKnobSize (int size)
    {
        knobSize = size;
        resized();
    }

    /** Replaces the default number formatting when it returns a text. */
    std::function<juce::String (double)> formatter;

    Knob knob;
    juce::Label valueLabel;

    const juce::String& getCaption() const { return caption; }
    const juce::String& getHelpText() const { return helpText; }
    double getStoredValue() const { return storedValue; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The text of a typed value, read as the label's handler reads it; nullopt without a digit. */
    static std::optional<double> parseTypedValue (const juce::String& text);

private:
    void valueTyped();

    int knobSize = 60;
    juce::Rectangle<int> captionArea, helpArea;
    juce::String caption, suffix, overrideText, helpText;
    double storedValue = 0.0;
};

/** "0.0" below 0.05 in size, else one decimal with a sign before positive values, then " dB". */
juce::String formatSignedDb (double decibels);

/** Places text buttons in rows at the bottom of the area; returns the height used. */
int layoutButtonRows (juce::Rectangle<int> area, const std::vector<juce::Button*>& buttons);
} // namespace fxui

/** A rail entry of the effects editor: rounded when selected or hovered, with a stage dot
    that is lit while its stage is on. */
class RailButton : public juce::TextButton
{
public:
    explicit RailButton (const juce::String& text);

    void setSelected (bool on);
    void setLit (bool on);
    bool isSelected() const { return selected; }
    bool isLit() const { return lit; }

    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    bool selected = false, lit = false;
};

/** A 0..1 peak indicator falling by 14 % a tick; true (and stored) only when it moved by
    0.004 or more. */
bool decayPeakHold (float& held, float input);

/** A dB level falling at most 1.6 dB a tick, never shown below -80, with a second value
    that moves with it; true when it should repaint. */
bool decayLevelMeter (float& levelDb, float& second, float inputDb, float secondInput);

/** A reduction meter falling at most 1.2 a tick; the shown value follows past 0.05. */
bool decayReductionMeter (float& reduction, float& shown, float input, bool force);

/** Calls a plot's callback; an empty one does nothing. */
void invokePlotCallback (const std::function<void (double, double)>& callback, double a, double b);
void invokeBandCallback (const std::function<void (int, double)>& callback, int band, double value);
} // namespace rvl
