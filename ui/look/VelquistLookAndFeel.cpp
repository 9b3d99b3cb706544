/*  Implementation notes: the shared ClickFocus is looked up or created under a spin lock on
    an atomic flag, so that two look-and-feels built at once never register two listeners; it
    is kept through a weak pointer so that it leaves the desktop with its last holder.
    The drawing of buttons, toggles, combo boxes and sliders is in LookAndFeelDrawing.cpp.
*/
#include "ui/look/VelquistLookAndFeel.h"

#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"

#include <atomic>
#include <thread>

namespace rvl
{
//==============================================================================
VelquistLookAndFeel::ClickFocus::ClickFocus()
{
    // The desktop keeps a bare pointer to this listener, which is why the destructor has to take
    // it out again.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

VelquistLookAndFeel::ClickFocus::~ClickFocus()
{
    // After JUCE has shut down, asking for the desktop would build a new one.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void VelquistLookAndFeel::ClickFocus::globalFocusChanged (juce::Component* focused)
{
    auto& desktop = juce::Desktop::getInstance();
    recordFocusChange (focused, desktop.getMouseButtonClickCounter(), desktop.getMousePosition());
}

// A click counter that differs from the last one recorded means the mouse was pressed since the
// previous focus change. Example: the record holds 4, and button A gets focus with counter 5 and
// the mouse over it, so A is marked. Tab then moves focus to B with the counter still 5, so the
// mark is cleared and B counts as reached by keyboard.
void VelquistLookAndFeel::ClickFocus::recordFocusChange (juce::Component* focused, int clickCounter,
                                                         juce::Point<int> mouseOnScreen)
{
    // Losing focus to nothing leaves the counter as it was, so a click that first clears the focus
    // still counts as new when a component then receives it.
    if (focused == nullptr)
        return;
    // The bounds test keeps out focus that code moved to some other component in response to a
    // click. A repeated report for the marked component without a new click matches neither branch
    // and keeps its mark.
    if (clickCounter != lastClickCounter && focused->getScreenBounds().contains (mouseOnScreen))
        clickFocused = focused;
    else if (clickFocused.getComponent() != focused)
        clickFocused = nullptr;
    // Stored even when the mouse was outside the component, so one click cannot mark a later focus
    // change.
    lastClickCounter = clickCounter;
    // Whether the ring shows depends on the record just updated, and the button may have been
    // painted before that.
    if (dynamic_cast<juce::Button*> (focused) != nullptr)
        focused->repaint();
}

std::shared_ptr<VelquistLookAndFeel::ClickFocus> getClickFocus()
{
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    static std::weak_ptr<VelquistLookAndFeel::ClickFocus> live;
    while (busy.test_and_set (std::memory_order_acquire))
        std::this_thread::yield();
    // Yields null on the first call and also after the last holder has let go; in both cases a new
    // record starts with no marked component and a click counter of 0.
    auto shared = live.lock();
    if (shared == nullptr)
    {
        // The constructor registers the listener while the flag is still held, so a second caller
        // waits and then finds this record through the weak pointer.
        shared = std::make_shared<VelquistLookAndFeel::ClickFocus>();
        live = shared;
    }
    // Pairs with the acquire above: the next caller through sees the weak pointer written here.
    busy.clear (std::memory_order_release);
    return shared;
}

//==============================================================================
VelquistLookAndFeel::VelquistLookAndFeel()
    : palette (darkPalette())
    , clickFocus (getClickFocus())
{
    // Texts are never squeezed sideways to fit.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
    // The initialiser list has already chosen the dark palette, but only this call fills in the
    // framework's colour ids.
    applyPalette (true);
}

VelquistLookAndFeel::~VelquistLookAndFeel() = default;

// The palette is assigned into the same member, so references handed out by getPalette stay valid
// across a switch and read the new colours afterwards.
void VelquistLookAndFeel::applyPalette (bool dark)
{
    palette = paletteFor (dark);
    const auto& p = palette;
    // These are defaults: a colour set on a component itself wins over them. The slider's text box
    // gets a fully transparent background and outline, so drawLabel's fill and frame leave no
    // trace there.
    const std::pair<int, juce::Colour> ids[] = {
        { juce::ResizableWindow::backgroundColourId, p.window },
        { juce::Label::textColourId, p.text },
        { juce::ComboBox::textColourId, p.text },
        { juce::PopupMenu::textColourId, p.text },
        { juce::PopupMenu::highlightedTextColourId, p.text },
        { juce::TextEditor::textColourId, p.text },
        { juce::Slider::textBoxTextColourId, p.text },
        { juce::TooltipWindow::textColourId, p.text },
        { juce::AlertWindow::textColourId, p.text },
        { juce::TextButton::textColourOffId, p.text },
        { juce::ComboBox::backgroundColourId, p.field },
        { juce::TextEditor::backgroundColourId, p.field },
        { juce::ComboBox::outlineColourId, p.outline },
        { juce::TextEditor::outlineColourId, p.outline },
        { juce::TooltipWindow::outlineColourId, p.outline },
        { juce::AlertWindow::outlineColourId, p.outline },
        { juce::ComboBox::focusedOutlineColourId, p.accent },
        { juce::TextEditor::focusedOutlineColourId, p.accent },
        { juce::PopupMenu::backgroundColourId, p.surface },
        { juce::TooltipWindow::backgroundColourId, p.surface },
        { juce::AlertWindow::backgroundColourId, p.surface },
        { juce::TextButton::buttonColourId, p.surface },
        { juce::PopupMenu::highlightedBackgroundColourId, p.highlight },
        { juce::TextButton::textColourOnId, p.accentText },
        { juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
        // The framework's own file chooser; its defaults are light text for a dark scheme.
        { juce::FileChooserDialogBox::titleTextColourId, p.text },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, p.field },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, p.text },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, p.mutedText },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, p.field },
        { juce::FileBrowserComponent::filenameBoxTextColourId, p.text },
        { juce::DirectoryContentsDisplayComponent::textColourId, p.text },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, p.highlight },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, p.text },
        { juce::ListBox::backgroundColourId, p.field },
        { juce::ListBox::textColourId, p.text },
        { juce::DocumentWindow::textColourId, p.text },
    };
    // setColour replaces the entry for an id that is already present, so switching palettes
    // repeatedly adds no duplicates.
    for (const auto& [id, colour] : ids)
        setColour (id, colour);
}

// The look-and-feel is the one in effect for the component, which may be inherited from a parent.
// A palette returned from it lives only as long as that look-and-feel.
const Palette& paletteOf (const juce::Component& c)
{
    if (auto* laf = dynamic_cast<VelquistLookAndFeel*> (&c.getLookAndFeel()))
        return laf->getPalette();
    return darkPalette();
}

// Focus inside a child counts too. Focus is treated as coming from the keyboard unless the shared
// record names this component as clicked.
bool VelquistLookAndFeel::showsFocusRing (const juce::Component& c) const
{
    return c.hasKeyboardFocus (true) && ! clickFocus->isClickFocused (&c);
}

//==============================================================================
juce::Typeface::Ptr VelquistLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only the weight of the requested font matters; its face name is ignored, so text set in
    // another typeface is still drawn in one of these two.
    return getUiTypeface (font.isBold() ? UiTypefaceKind::semiBold : UiTypefaceKind::regular);
}

// The button height passed in is ignored, so the caption keeps its size on tall and low buttons
// alike.
juce::Font VelquistLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return makeUiFont (11.5f, true); }
juce::Font VelquistLookAndFeel::getAlertWindowTitleFont() { return makeUiFont (14.5f, true); }
juce::Font VelquistLookAndFeel::getAlertWindowMessageFont() { return makeUiFont (12.5f, false); }
juce::Font VelquistLookAndFeel::getPopupMenuFont() { return makeUiFont (12.5f, false); }
juce::Font VelquistLookAndFeel::getComboBoxFont (juce::ComboBox&) { return makeUiFont (12.5f, false); }

// Only the height and weight of the label's own font are carried over.
juce::Font VelquistLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto& font = label.getFont();
    // isBold looks for the separate word Bold in the style name, so SemiBold has to be tested for
    // on its own.
    const bool bold = font.isBold() || font.getTypefaceStyle().containsIgnoreCase ("SemiBold");
    return makeUiFont (font.getHeight(), bold);
}

//==============================================================================
void VelquistLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String& shortcutKeyText,
                                             const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The item keeps its source text and is translated at each drawing. The shortcut text is
    // passed through as it is.
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, tr (text),
                                       shortcutKeyText, icon, textColour);
}

void VelquistLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName)
{
    LookAndFeel_V4::drawPopupMenuSectionHeader (g, area, tr (sectionName));
}

void VelquistLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                     int& idealWidth, int& idealHeight)
{
    // Measures the translated text, because that is what drawPopupMenuItem draws; the source text
    // could give a menu too narrow for it.
    LookAndFeel_V4::getIdealPopupMenuItemSize (tr (text), isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

//==============================================================================
void VelquistLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;

    // During editing the label's text editor shows the text, so only background and frame are
    // drawn here.
    if (! label.isBeingEdited())
    {
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        const auto colour = label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha);

        // A slider's value box is a label whose parent is the slider, so it gets digit cells
        // without needing the property.
        if (style::has (label, style::numeric) || dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        {
            drawNumericText (g, label.getText(), area, style::has (label, style::smallNumber) ? 11.5f : 14.0f, colour,
                             palette.mutedText.withMultipliedAlpha (alpha), label.getJustificationType());
        }
        else
        {
            const auto font = getLabelFont (label);
            // An editable label can hold what the user typed, which must not be run through the
            // translation.
            const bool editable = label.isEditableOnSingleClick() || label.isEditableOnDoubleClick();
            const auto text = editable ? label.getText() : tr (label.getText());
            // Whole lines that fit, at least one: an area 40 px high with a 12.5 px font gives
            // 3.2, so 3 lines.
            const int lines = juce::jmax (1, (int)((float)area.getHeight() / font.getHeight()));
            // With several lines the text may wrap, so its one-line width would say nothing about
            // whether it fits.
            if (lines == 1)
                recordTextFit (text, font.getStringWidthFloat (text), (float)area.getWidth());
            g.setColour (colour);
            g.setFont (font);
            g.drawFittedText (text, area, label.getJustificationType(), lines, 1.0f);
        }
    }

    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

juce::Label* VelquistLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);
    // Other sliders keep the framework's box unchanged.
    if (dynamic_cast<MixerFader*> (&slider) != nullptr)
    {
        const bool compact = style::has (slider, style::compactReadout);
        box->setBorderSize (juce::BorderSize<int> (1));
        // drawLabel takes the size of a number from this property and not from the label's font,
        // so both are set from the same flag and must stay in step: 11.5 when compact, otherwise
        // 14.
        style::set (*box, style::smallNumber, compact);
        box->setFont (makeUiFont (compact ? 11.5f : 14.0f, true));
    }
    return box;
}

//==============================================================================
juce::TextLayout makeTooltipLayout (const juce::String& text, juce::Colour colour, float maxWidth)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, makeUiFont (11.5f, false), colour);
    juce::TextLayout layout;
    layout.createLayout (s, maxWidth);
    return layout;
}

juce::Rectangle<int> VelquistLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                            juce::Rectangle<int> parentArea)
{
    // A parent 300 px wide allows 284 px of text; one 50 px wide would allow 34, which is raised
    // to 40, and the returned width is then cut to the parent's.
    const float maxWidth = (float)juce::jlimit (40, 350, parentArea.getWidth() - 16);
    const auto layout = makeTooltipLayout (tr (tipText), palette.text, maxWidth);
    // The 16 and 12 px added here are the padding that drawTooltip counts on; change them together
    // with its offsets.
    const int w = (int)std::ceil (layout.getWidth()) + 16;
    const int h = (int)std::ceil (layout.getHeight()) + 12;
    // Placed right of and below the pointer, then pushed back inside the parent. In a parent from
    // 0 to 800 with w 137, a pointer at 700 asks for 714 and gets 663. The jmax keeps the upper
    // limit from falling below the lower one when the tooltip is larger than the parent.
    const int x = juce::jlimit (parentArea.getX(), parentArea.getX() + juce::jmax (0, parentArea.getWidth() - w), screenPos.x + 14);
    const int y = juce::jlimit (parentArea.getY(), parentArea.getY() + juce::jmax (0, parentArea.getHeight() - h), screenPos.y + 18);
    return { x, y, juce::jmin (w, parentArea.getWidth()), juce::jmin (h, parentArea.getHeight()) };
}

void VelquistLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The half-pixel inset centres the 1 px outline on whole pixels, so it stays sharp and inside
    // the bounds.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float)juce::jmax (0, width - 1), (float)juce::jmax (0, height - 1));
    g.setColour (palette.surface);
    g.fillRoundedRectangle (r, 11.0f);
    g.setColour (palette.outline);
    g.drawRoundedRectangle (r, 11.0f, 1.0f);
    // One pixel wider than the rounded-up text width, so lines break as they did in
    // getTooltipBounds: text 120.3 px wide gives a 137 px tooltip and 122 px here.
    const auto layout = makeTooltipLayout (tr (text), palette.text, (float)(width - 15));
    layout.draw (g, { 7.5f, 5.5f, (float)juce::jmax (0, width - 15), (float)juce::jmax (0, height - 11) });
}

//==============================================================================
void VelquistLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& layout)
{
    const auto r = alert.getLocalBounds().reduced (1).toFloat();
    g.setColour (palette.surface);
    g.fillRoundedRectangle (r, 18.0f);
    g.setColour (palette.outline);
    g.drawRoundedRectangle (r, 18.0f, 1.0f);

    // Finds the top edge of the highest visible control. With no such control the text is centred
    // over the full window height.
    int controlsTop = alert.getHeight();
    for (auto* child : alert.getChildren())
        if (child->isVisible()
            && (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::TextEditor*> (child) != nullptr
                || dynamic_cast<juce::ComboBox*> (child) != nullptr))
            controlsTop = juce::jmin (controlsTop, child->getY());

    const float x = juce::jmax (24.0f, (r.getWidth() - layout.getWidth()) / 2.0f);
    // Centred between the window's top and the controls, but never above 22: controls at 150 with
    // a 60 px text give 45, with a 120 px text 15, raised to 22.
    const float y = juce::jmax (22.0f, ((float)controlsTop - layout.getHeight()) / 2.0f);
    layout.draw (g, { x, y, layout.getWidth(), layout.getHeight() });
}
} // namespace rvl
