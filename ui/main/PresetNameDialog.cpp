// Vocal preset library: the preset name dialog.

#include "ui/main/PresetNameDialog.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/VelquistLookAndFeel.h"

namespace rvl
{
// Asks for a preset name on a card drawn over the dimmed parent, with an optional processing
// choice. The buttons and the Return and Escape keys all end in exitModalState, with 1 to continue
// and 0 to cancel, and the caller then reads the name and mode from the dialog. Both paint and
// resized measure from cardBounds, so an offset changed in one needs its match in the other.
PresetNameDialog::PresetNameDialog (const juce::String& title, const juce::String& text, const juce::String& initialName,
                                    bool choice)
    : heading (title)
    , message (text)
    , withMode (choice)
{
    setName (title);
    setTitle (title);
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
    name.setTitle ("Preset name");
    name.setComponentID ("name");
    name.setText (initialName, false);
    name.setFont (makeUiFont (12.5f, false));
    // A focused TextEditor consumes Return and Escape itself, so keyPressed would not see them.
    // The name is not examined here: result 1 can come with an empty one.
    name.onReturnKey = [this]
    {
        exitModalState (1);
    };
    name.onEscapeKey = [this]
    {
        exitModalState (0);
    };
    addAndMakeVisible (name);
    mode.setTitle ("Processing");
    mode.addItem ("Built-in", 1);
    mode.addItem ("VST3", 2);
    // Selects an entry at once, so getModeIndex answers 0 before the user touches the box. Callers
    // get the index, not the item ids 1 and 2.
    mode.setSelectedItemIndex (0, juce::dontSendNotification);
    addChildComponent (mode);
    mode.setVisible (withMode);

    continueButton.setButtonText (tr ("Continue"));
    continueButton.onClick = [this]
    {
        exitModalState (1);
    };
    style::set (continueButton, style::primary);
    cancelButton.setButtonText (tr ("Cancel"));
    cancelButton.onClick = [this]
    {
        exitModalState (0);
    };
    addAndMakeVisible (continueButton);
    addAndMakeVisible (cancelButton);
}

juce::Rectangle<int> PresetNameDialog::cardBounds() const
{
    // Leaves 16 pixels on each side of a narrow window: 400 wide gives a 368 card, 800 gives 440.
    // The choice row adds 40 to the height.
    const int width = juce::jmin (440, getWidth() - 32), height = withMode ? 250 : 210;
    return { getWidth() / 2 - width / 2, getHeight() / 2 - height / 2, width, height };
}

void PresetNameDialog::paint (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.shade.withAlpha (0.62f));
    const auto card = cardBounds();
    g.setColour (palette.surface);
    g.fillRoundedRectangle (card.toFloat(), 18.0f);
    g.setColour (palette.outline);
    // The half-pixel inset keeps the one-pixel outline inside the card's edge.
    g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 18.0f, 1.0f);
    g.setColour (palette.text);
    g.setFont (makeUiFont (14.5f, true));
    g.drawText (tr (heading), card.getX() + 24, card.getY() + 20, card.getWidth() - 48, 24, juce::Justification::centredLeft, true);
    g.setColour (palette.text.withAlpha (0.82f));
    g.setFont (makeUiFont (12.5f, false));
    g.drawText (tr (message), card.getX() + 24, card.getY() + 46, card.getWidth() - 48, 20, juce::Justification::centredLeft, true);
    g.setColour (palette.mutedText);
    g.setFont (makeUiFont (11.5f, false));
    g.drawText (tr ("Preset name"), card.getX() + 24, card.getY() + 72, 120, 18, juce::Justification::centredLeft, true);
    if (withMode)
        g.drawText (tr ("Processing"), card.getX() + 24, card.getY() + 122, 120, 18, juce::Justification::centredLeft, true);
}

void PresetNameDialog::resized()
{
    const auto card = cardBounds();
    name.setBounds (card.getX() + 24, card.getY() + 90, card.getWidth() - 48, 28);
    // Placed even when hidden. On the 210-pixel card its area would reach into the button row,
    // which starts at 152, so it must stay invisible there.
    mode.setBounds (card.getX() + 24, card.getY() + 140, 160, 28);
    cancelButton.setBounds (card.getRight() - 24 - 92, card.getBottom() - 58, 92, 34);
    continueButton.setBounds (cancelButton.getX() - 10 - 104, card.getBottom() - 58, 104, 34);
}

// Handles the keys the name field has not consumed. Returning true keeps Escape and Return from
// travelling on to the parent; other keys do.
bool PresetNameDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        exitModalState (0);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        exitModalState (1);
        return true;
    }
    return false;
}

// Covers the whole parent again after it changes size, so the dimming reaches its edges and
// resized centres the card anew. Without a parent the bounds stay as they are.
void PresetNameDialog::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}
} // namespace rvl
