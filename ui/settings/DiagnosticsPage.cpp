#include "ui/settings/DiagnosticsPage.h"

#include "engine/AudioConfigurationController.h"
#include "engine/AudioEngine.h"
#include "ui/look/LinuxWording.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

namespace rvl
{
namespace
{

/** One piece of the engine's report as a person reads it: whole when the table knows it,
    else a "label: value" pair or a name before its figure, label and name translated. */
juce::String shownReportPiece (const juce::String& piece)
{
    if (juce::String whole; lookUpTranslation (piece, whole) || translateByNumberTemplate (piece, whole))
        return whole;
    if (const int colon = piece.indexOf (": "); colon > 0)
        return tr (piece.substring (0, colon + 1)) + " " + shownReportPiece (piece.substring (colon + 2));
    for (int i = 1; i < piece.length(); ++i)
        if (piece[i - 1] == ' ' && juce::CharacterFunctions::isDigit (piece[i]))
            return tr (piece.substring (0, i - 1)) + piece.substring (i - 1);
    return tr (piece);
}

} // namespace

// The report stays English in files and comparisons; only the page translates it.
juce::String DiagnosticsPage::shownReport (const juce::String& report)
{
    if (! vietnameseUi().load())
        return report;
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (report))
    {
        if (juce::String whole; line.isEmpty() || lookUpTranslation (line, whole) || translateByNumberTemplate (line, whole))
        {
            lines.add (line.isEmpty() ? line : whole);
            continue;
        }
        auto pieces = splitAtSeparator (line, " / ");
        for (auto& piece : pieces)
            piece = shownReportPiece (piece);
        lines.add (pieces.joinIntoString (" / "));
    }
    return lines.joinIntoString ("\n");
}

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
    return shownReport (shownOnLinux (routing + "\n\n" + music));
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

// The box colours its text as it is inserted: text set before the page had its window's
// palette, or kept across a theme switch, takes the palette's text colour again.
void DiagnosticsPage::lookAndFeelChanged()
{
    text.applyColourToAllText (paletteOf (*this).text);
}

void DiagnosticsPage::parentHierarchyChanged()
{
    lookAndFeelChanged();
}

void DiagnosticsPage::paint (juce::Graphics& g)
{
    const auto& p = paletteOf (*this);
    drawUiText (g, pickLanguage ("Technical details", "Chi tiết kỹ thuật"), { 8, 8, 300, 26 }, 14.5f, p.text, true,
                juce::Justification::centredLeft);
}
} // namespace rvl
