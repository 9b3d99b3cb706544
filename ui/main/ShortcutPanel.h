// Remote control room: the shortcuts window.

#pragma once

#include "media/MediaLibrary.h"
#include "storage/ShortcutTable.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace rvl
{
/** The label of a shortcut row in English or Vietnamese; a pad row names its pad. */
juce::String shortcutActionLabel (const Shortcut& shortcut, const MediaLibrary& media, bool vietnamese);

/** A button that shows a shortcut's key and, once clicked, takes the next key pressed as the
    new one (Backspace or Delete clears it, Escape keeps the old one). [message thread] */
class KeyCapture : public juce::TextButton
{
public:
    KeyCapture (const juce::String& keyText, bool vietnamese);

    const juce::String& getKeyText() const noexcept { return keyText; }
    bool isCapturing() const noexcept { return capturing; }
    bool isDuplicate() const noexcept { return duplicate; }
    void setDuplicate (bool isDuplicate);

    /** Runs after every key change made by a key press. */
    std::function<void()> onKeyChanged;

    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;

private:
    void clicked() override;
    void refreshCaption();

    juce::String keyText;
    bool vietnamese;
    bool capturing = false, duplicate = false;
};

/** The shortcut editor: one row per shortcut with its action and key, the Stream Deck switch
    and "Apply shortcuts". It works on its own copies; the save callback decides. Owns its
    look-and-feel. [message thread] */
class ShortcutPanel : public juce::Component
{
public:
    /** Applies an edited list and the Stream Deck choice; a failure text is shown unchanged. */
    using SaveCallback = std::function<juce::Result (const ShortcutTable& edited, bool streamDeck)>;

    ShortcutPanel (ShortcutTable shortcuts, MediaLibrary media, bool darkTheme, bool streamDeckEnabled,
                   SaveCallback onSave);
    ~ShortcutPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Marks rows sharing a key and says so in the status text. */
    void checkDuplicateKeys();
    /** Validates the edited rows and hands them to the save callback. */
    void applyShortcuts();

    const juce::String& getStatusText() const noexcept { return statusText; }
    int getNumRows() const noexcept { return (int)keys.size(); }
    KeyCapture& getKeyCapture (int row) { return *keys[(size_t)row]; }
    juce::Label& getRowLabel (int row) { return *labels[(size_t)row]; }
    juce::ToggleButton& getStreamDeckToggle() noexcept { return streamDeck; }
    juce::TextButton& getApplyButton() noexcept { return apply; }

private:
    VelquistLookAndFeel lookAndFeel;
    ShortcutTable shortcuts;
    MediaLibrary media;
    SaveCallback save;
    bool vietnamese;
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<KeyCapture>> keys;
    juce::ToggleButton streamDeck;
    juce::TextButton apply;
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutPanel)
};

/** The "Shortcuts / Stream Deck" window: owns one panel; closing only hides it. */
class ControlWindow : public juce::DialogWindow
{
public:
    ControlWindow (const juce::String& title, juce::Colour background);
    void closeButtonPressed() override { setVisible (false); }
};
} // namespace rvl
