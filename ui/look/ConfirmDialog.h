#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** One confirmation question, in English (the dialog translates it). An empty second or
    cancel text hides that button. */
struct ConfirmRequest
{
    juce::String title, message, first, second, cancel;
};

/** The in-window modal confirmation: a card over the dimmed window with up to three buttons,
    the first (primary) leftmost. Results: 1 first, 2 second, 0 cancel or Escape.
    [message thread] */
class ConfirmDialog : public juce::Component
{
public:
    explicit ConfirmDialog (const ConfirmRequest& request);

    /** The card in the dialog's coordinates, centred, at least 420 px wide where there is room. */
    juce::Rectangle<int> cardBounds() const;

    juce::TextButton& firstButton() { return first; }
    juce::TextButton& secondButton() { return second; }
    juce::TextButton& cancelButton() { return cancel; }
    /** The message as shown, translated. */
    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentSizeChanged() override;
    void inputAttemptWhenModal() override;

private:
    static int buttonWidth (const juce::TextButton& button);
    juce::TextLayout messageLayout (float width, juce::Colour colour) const;

    juce::String title, message;
    juce::TextButton first, second, cancel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmDialog)
};

/** Shows the question as a modal overlay covering parent; onResult runs once with 1, 2 or 0
    and the dialog is deleted. Returns the dialog while it is open. */
ConfirmDialog* showConfirmDialog (juce::Component& parent, const ConfirmRequest& request, std::function<void (int)> onResult);
} // namespace rvl
