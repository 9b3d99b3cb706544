#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
/** The program's one look-and-feel: dark or light palette, the embedded faces at a fixed set
    of heights, style properties that pick drawing variants, and focus rings shown only for
    focus that came from the keyboard. [message thread] */
class VelquistLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Remembers which component got keyboard focus through a mouse click, so that buttons
        show no focus ring for it. One instance is shared while any look-and-feel holds it. */
    class ClickFocus : public juce::FocusChangeListener
    {
    public:
        ClickFocus();
        ~ClickFocus() override;

        void globalFocusChanged (juce::Component* focused) override;

        /** The same focus step with the desktop's click counter and the mouse position given. */
        void recordFocusChange (juce::Component* focused, int clickCounter, juce::Point<int> mouseOnScreen);

        bool isClickFocused (const juce::Component* c) const { return c != nullptr && clickFocused.getComponent() == c; }
        juce::Component* getClickFocused() const { return clickFocused.getComponent(); }

    private:
        juce::Component::SafePointer<juce::Component> clickFocused;
        int lastClickCounter = 0;

        JUCE_DECLARE_NON_COPYABLE (ClickFocus)
    };

    VelquistLookAndFeel();
    ~VelquistLookAndFeel() override;

    /** Switches to the dark or light palette and sets the framework colour ids from it; the
        caller repaints. */
    void applyPalette (bool dark);
    const Palette& getPalette() const { return palette; }
    const std::shared_ptr<ClickFocus>& getClickFocusRecord() const { return clickFocus; }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    bool showsFocusRing (const juce::Component& c) const;

    Palette palette;
    std::shared_ptr<ClickFocus> clickFocus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelquistLookAndFeel)
};

/** The live shared click-focus record, created and registered with the desktop when none
    exists; it leaves the desktop when the last holder lets go. [message thread] */
std::shared_ptr<VelquistLookAndFeel::ClickFocus> getClickFocus();

/** The palette of the component's look-and-feel, or the dark one when it is another kind. */
const Palette& paletteOf (const juce::Component& c);

/** The tooltip text laid out in 11.5 px regular, wrapped by word at maxWidth. */
juce::TextLayout makeTooltipLayout (const juce::String& text, juce::Colour colour, float maxWidth);

/** One scale mark of an upright slider: where its tick goes and whether its label fits. */
struct ScaleMark
{
    double value = 0.0;
    int label = 0; // the whole number shown
    int tickY = 0; // row of the tick line
    int labelTop = 0; // top of the 12 px label box
    bool labelShown = false;
};

/** The scale marks an upright slider draws beside its track, top to bottom: the dB marks of a
    0-100 percent gain fader, or 24, 12, 0, -12, -24 in any other range; none when compact. */
std::vector<ScaleMark> uprightScaleMarks (juce::Slider& slider, int y, int height);
} // namespace rvl
