// Vocal preset library: the preset name dialog.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** The vocal preset name dialog: a card over the dimmed window with the "Preset name" field,
    optionally the "Processing" choice, and "Continue" (1, Return) and "Cancel" (0, Escape).
    Shown inside the main window like its confirmations, so it needs no desktop window.
    [message thread] */
class PresetNameDialog : public juce::Component
{
public:
    PresetNameDialog (const juce::String& title, const juce::String& message, const juce::String& initialName, bool withMode);

    juce::String getPresetName() const { return name.getText(); }
    void setPresetName (const juce::String& text) { name.setText (text, false); }
    /** 0 Built-in, 1 VST3; 0 without the choice. */
    int getModeIndex() const { return withMode ? juce::jmax (0, mode.getSelectedItemIndex()) : 0; }
    bool hasModeChoice() const noexcept { return withMode; }
    juce::ComboBox& getModeChooser() noexcept { return mode; }
    const juce::String& getMessage() const noexcept { return message; }

    juce::Rectangle<int> cardBounds() const;
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentSizeChanged() override;

private:
    juce::String heading, message;
    const bool withMode;
    juce::TextEditor name;
    juce::ComboBox mode;
    juce::TextButton continueButton, cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetNameDialog)
};
} // namespace rvl
