#include "ui/settings/DiagnosticsPage.h"

#include "engine/AudioConfigurationController.h"
#include "engine/AudioEngine.h"
#include "ui/look/LinuxWording.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

namespace rvl
{
DiagnosticsPage::DiagnosticsPage (SettingsContext& c)
    : context (c)
{
    text.setMultiLine (true, true);
    text.setReadOnly (true);
    text.setScrollbarsShown (true);
    text.setFont (makeUiFont (11.5f, false));
    text.setTitle ("Technical details");
    copy.setWantsKeyboardFocus (true);
    addAndMakeVisible (text);
    addAndMakeVisible (copy);
    copy.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (text.getText());
        copied = true;
        refresh();
    };
    refresh();
    startTimer (1000);
}

juce::String DiagnosticsPage::composeText() const
{
    juce::String routing, music;
    if (context.engine != nullptr)
        routing = context.engine->describeRouting();
    if (context.controller != nullptr)
        music = juce::String::fromUTF8 (context.controller->getStatus().runtime.musicStatus.c_str());
    return shownOnLinux (routing + "\n\n" + music);
}

void DiagnosticsPage::refresh()
{
    copy.setButtonText (copied ? pickLanguage ("Copied", "Đã chép") : pickLanguage ("Copy", "Sao chép"));
    const auto now = composeText();
    if (now != lastText && text.getHighlightedRegion().isEmpty())
    {
        lastText = now;
        const auto caret = text.getCaretPosition();
        text.setText (now, false);
        text.setCaretPosition (juce::jmin (caret, now.length()));
        copied = false;
        copy.setButtonText (pickLanguage ("Copy", "Sao chép"));
    }
}

void DiagnosticsPage::resized()
{
    copy.setBounds (getWidth() - 148, 6, 140, 32);
    text.setBounds (8, 46, juce::jmax (0, getWidth() - 16), juce::jmax (0, getHeight() - 54));
}

void DiagnosticsPage::paint (juce::Graphics& g)
{
    const auto& p = paletteOf (*this);
    drawUiText (g, pickLanguage ("Technical details", "Chi tiết kỹ thuật"), { 8, 8, 300, 26 }, 14.5f, p.text, true,
                juce::Justification::centredLeft);
}
} // namespace rvl
