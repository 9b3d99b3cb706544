// Remote control room: the shortcuts window.

#include "ui/main/ShortcutPanel.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"

namespace rvl
{
namespace
{
// Shows the shortcut table as rows of a label and a key button, and passes the edited table to a
// save callback. A KeyCapture button records one key press at a time and reports it through
// onKeyChanged, upon which the panel compares the keys of all rows again. Edits live only in the
// buttons until Apply copies them into a new table, validates it and saves it. Labels, buttons and
// shortcuts are matched by index, so the three lists must keep the same order and length.
struct ActionLabel
{
    const char* command;
    const char* english;
    const char* vietnamese;
};

constexpr ActionLabel actionLabels[] = {
    { "mic.toggle", "Microphone mute / unmute", "Tắt / bật mic" },
    { "audio.toggle", "Open Settings", "Mở Cài đặt" },
    { "bgm.toggle", "Music file play / pause", "Phát / dừng nhạc nền" },
    { "bgm.stop", "Stop music file", "Dừng hẳn nhạc nền" },
    { "sounds.stop", "Stop All Sounds", "Tắt mọi âm thanh" },
    { "master.toggle", "Stream Master mute", "Tắt / bật Stream Master" },
};

// The Vietnamese text has to be marked as UTF-8, since a plain juce::String constructor expects
// ASCII and would garble the accented letters.
juce::String pick (bool vietnamese, const char* english, const char* vietnameseText)
{
    return vietnamese ? juce::String (juce::CharPointer_UTF8 (vietnameseText)) : juce::String (english);
}

// Shared by resized and the height calculation in the constructor. With six rows, the area below
// them starts at 52 + 36 * 6 = 268.
constexpr int rowTop = 52, rowPitch = 36;

/** A row label drawn as it stands: it is already in the interface language and may carry a
    pad's name, which the look-and-feel's translation of labels must not touch. */
class ActionLabelView : public juce::Label
{
public:
    using juce::Label::Label;

    void paint (juce::Graphics& g) override
    {
        const auto area = getBorderSize().subtractedFrom (getLocalBounds());
        recordTextFit (getText(), measureTextWidth (getText(), getFont()), (float)area.getWidth());
        g.setColour (findColour (textColourId));
        g.setFont (getFont());
        // One line at a minimum scale of 1.0: text that is too wide is cut short with an ellipsis
        // rather than squeezed.
        g.drawFittedText (getText(), area, getJustificationType(), 1, 1.0f);
    }
};
} // namespace

juce::String shortcutActionLabel (const Shortcut& shortcut, const MediaLibrary& media, bool vietnamese)
{
    if (shortcut.command == "pad.trigger")
    {
        const auto sound = pick (vietnamese, "Sound", "Âm thanh");
        // A pad without a name is shown by its position counted from 1, so the third one reads
        // "Sound: 3". When no pad has the target id, the word alone is returned.
        for (size_t i = 0; i < media.pads.size(); ++i)
            if (shortcut.target == media.pads[i].id)
                return sound + ": " + (media.pads[i].name.isNotEmpty() ? media.pads[i].name : juce::String ((int)i + 1));
        return sound;
    }
    for (const auto& label : actionLabels)
        if (shortcut.command == label.command)
            return pick (vietnamese, label.english, label.vietnamese);
    // A command that is not in the table is shown by its raw name.
    return shortcut.command;
}

//==============================================================================
KeyCapture::KeyCapture (const juce::String& key, bool isVietnamese)
    : keyText (key)
    , vietnamese (isVietnamese)
{
    style::set (*this, style::compactText);
    setWantsKeyboardFocus (true);
    refreshCaption();
}

void KeyCapture::setDuplicate (bool isDuplicate)
{
    // Checking every row calls this for each button, so unchanged ones skip the restyling.
    if (duplicate == isDuplicate)
        return;
    duplicate = isDuplicate;
    refreshCaption();
}

void KeyCapture::clicked()
{
    // A second click while waiting cancels the capture and leaves the key as it was.
    capturing = ! capturing;
    if (capturing)
        grabKeyboardFocus();
    refreshCaption();
}

bool KeyCapture::keyPressed (const juce::KeyPress& key)
{
    // Outside a capture the button keeps its usual keys, so Return presses it and starts one.
    // During a capture Return is recorded like other keys.
    if (! capturing)
        return juce::TextButton::keyPressed (key);

    // Escape cancels without calling onKeyChanged, so it cannot be assigned itself. Returning true
    // keeps it from going on to the parent components.
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        capturing = false;
        refreshCaption();
        return true;
    }
    // Swallowed while capturing: Tab would otherwise move the focus away, and focusLost would end
    // the capture.
    if (key.isKeyCode (juce::KeyPress::tabKey))
        return true;

    // Backspace and Delete remove the shortcut, leaving an empty key that shows as "None".
    if (key.isKeyCode (juce::KeyPress::backspaceKey) || key.isKeyCode (juce::KeyPress::deleteKey))
        keyText.clear();
    else
        keyText = key.getTextDescription();
    // Capturing has to end before the caption is refreshed and the callback runs, because the
    // duplicate colour is held back during a capture. The refresh is needed here since
    // setDuplicate does nothing when the flag stays the same.
    capturing = false;
    refreshCaption();
    if (onKeyChanged)
        onKeyChanged();
    return true;
}

void KeyCapture::focusLost (FocusChangeType cause)
{
    // Key presses go to the focused component, so a button left waiting without focus would never
    // receive one. The old key is kept.
    if (capturing)
    {
        capturing = false;
        refreshCaption();
    }
    juce::TextButton::focusLost (cause);
}

void KeyCapture::refreshCaption()
{
    if (capturing)
        setButtonText (pick (vietnamese, "Press a key...", "Bấm một phím..."));
    else if (keyText.isEmpty())
        setButtonText (pick (vietnamese, "None", "Không"));
    else
        setButtonText (keyText);
    // The two styles exclude each other: while a key is awaited, the duplicate warning is hidden,
    // and it returns once the capture ends.
    style::set (*this, style::primary, capturing);
    style::set (*this, style::danger, duplicate && ! capturing);
    repaint();
}

//==============================================================================
ShortcutPanel::ShortcutPanel (ShortcutTable list, MediaLibrary library, bool darkTheme, bool streamDeckEnabled,
                              SaveCallback onSave)
    : shortcuts (std::move (list))
    , media (std::move (library))
    , save (std::move (onSave))
    , vietnamese (vietnameseUi().load())
{
    lookAndFeel.applyPalette (darkTheme);
    setLookAndFeel (&lookAndFeel);
    const auto& palette = lookAndFeel.getPalette();

    for (const auto& shortcut : shortcuts)
    {
        const auto text = shortcutActionLabel (shortcut, media, vietnamese);
        std::unique_ptr<juce::Label> label = std::make_unique<ActionLabelView> (juce::String(), text);
        label->setFont (makeUiFont (12.5f, false));
        label->setColour (juce::Label::textColourId, palette.text);
        addAndMakeVisible (*label);
        labels.push_back (std::move (label));

        auto key = std::make_unique<KeyCapture> (shortcut.key, vietnamese);
        // The button's own text shows only the key, so the accessibility title names the action.
        key->setTitle (text + " shortcut");
        // The whole list is checked again, since one new key can create or resolve a clash in
        // another row.
        key->onKeyChanged = [this]
        {
            checkDuplicateKeys();
        };
        addAndMakeVisible (*key);
        keys.push_back (std::move (key));
    }

    streamDeck.setButtonText (pick (vietnamese, "Enable optional Stream Deck local control",
                                    "Cho Stream Deck điều khiển trên máy này"));
    streamDeck.setColour (juce::ToggleButton::textColourId, palette.text);
    streamDeck.setToggleState (streamDeckEnabled, juce::dontSendNotification);
    addAndMakeVisible (streamDeck);

    apply.setButtonText (pick (vietnamese, "Apply shortcuts", "Áp dụng phím tắt"));
    apply.setWantsKeyboardFocus (true);
    apply.onClick = [this]
    {
        applyShortcuts();
    };
    addAndMakeVisible (apply);

    // Up to seven rows fit the minimum height of 480; eight need 36 * 8 + 210 = 498. Setting the
    // size triggers resized, so the rows must already exist.
    setSize (540, juce::jmax (480, rowPitch * (int)shortcuts.size() + 210));
    // Marks clashes that were already in the table passed in.
    checkDuplicateKeys();
}

ShortcutPanel::~ShortcutPanel()
{
    // JUCE requires a look-and-feel to be released by its components before it is destroyed.
    setLookAndFeel (nullptr);
}

void ShortcutPanel::checkDuplicateKeys()
{
    bool any = false;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const auto& key = keys[i]->getKeyText();
        bool duplicate = false;
        // Rows without a key never clash. Each row searches for itself, so both sides of a clash
        // are marked.
        for (size_t j = 0; j < keys.size() && key.isNotEmpty() && ! duplicate; ++j)
            duplicate = j != i && keys[j]->getKeyText() == key;
        keys[i]->setDuplicate (duplicate);
        any = any || duplicate;
    }
    // This also clears an earlier message, such as the one after saving, as soon as a key changes.
    statusText = any ? pick (vietnamese, "Two actions use the same key.", "Hai thao tác đang dùng chung một phím.")
                     : juce::String();
    repaint();
}

void ShortcutPanel::applyShortcuts()
{
    // Work on a copy, so that a failed validation or save leaves the accepted table untouched. The
    // buttons still show the user's edits for another try.
    auto edited = shortcuts;
    for (size_t i = 0; i < edited.size(); ++i)
        edited[i].key = keys[i]->getKeyText();

    // The callback sees only a table that passed validation; an empty callback counts as a failure
    // instead of being called.
    auto result = validateShortcuts (edited, media);
    if (result.wasOk())
        result = save ? save (edited, streamDeck.getToggleState()) : juce::Result::fail ("Shortcuts cannot be saved here.");

    statusText = result.failed() ? result.getErrorMessage()
                                 : pick (vietnamese, "Saved. Global hotkeys are not registered.",
                                         "Đã lưu. Không đăng ký phím toàn hệ thống.");
    if (result.wasOk())
        shortcuts = edited;
    repaint();
}

void ShortcutPanel::resized()
{
    // Rows stop growing at 620 wide. At 540 the label spans 16 to 336 and the key button 344 to
    // 524.
    const int w = juce::jmin (getWidth(), 620);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const int y = rowTop + rowPitch * (int)i;
        labels[i]->setBounds (16, y, w - 220, 30);
        keys[i]->setBounds (w - 196, y, 180, 30);
    }
    const int bottom = rowTop + rowPitch * (int)keys.size();
    streamDeck.setBounds (16, bottom + 10, w - 32, 30);
    apply.setBounds (w - 196, bottom + 50, 180, 34);
}

void ShortcutPanel::paint (juce::Graphics& g)
{
    const auto& palette = lookAndFeel.getPalette();
    g.fillAll (palette.window);
    drawUiText (g, pick (vietnamese, "Shortcuts", "Phím tắt"), { 16, 10, 300, 28 }, 14.5f, palette.text, true,
                juce::Justification::centredLeft);
    // A status message takes the place of the general hint until it is cleared.
    const auto hint = statusText.isNotEmpty()
                          ? statusText
                          : pick (vietnamese, "Shortcuts pause while you edit text, sliders or lists.",
                                  "Phím tắt tạm nghỉ khi bạn đang sửa chữ, thanh kéo hoặc danh sách.");
    drawUiText (g, hint, { 16, apply.getBottom() + 10, getWidth() - 32, 24 }, 11.5f, palette.mutedText, false,
                juce::Justification::centredLeft);
}

//==============================================================================
ControlWindow::ControlWindow (const juce::String& title, juce::Colour background)
    : juce::DialogWindow (title, background, true, true)
{
    // The two flags passed to DialogWindow make Escape act as the close button and put the window
    // on the desktop straight away.
    setUsingNativeTitleBar (true);
}
} // namespace rvl
