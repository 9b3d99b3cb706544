/*
 * Lays out and paints a column of settings rows, each with a title and detail on the left and one
 * control on the right. Rows come from addRow() and stay in that order, and the layout and the
 * painting both derive a row's position from its index and rowHeight.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/settings/SettingsContext.h"

namespace rvl
{
SettingsForm::SettingsForm (VelquistLookAndFeel* lf)
    : lookAndFeel (lf)
{
}

// Only the control's address is kept, so it must stay alive while the form lays out its rows. The
// texts are functions called at each paint, so a changed language shows on the next repaint.
void SettingsForm::addRow (juce::Component& control, Text title, Text detail, int controlWidth)
{
    rows.push_back ({ &control, std::move (title), std::move (detail), controlWidth });
    addAndMakeVisible (control);
}

void SettingsForm::paint (juce::Graphics& g)
{
    paintRows (g, 0);
}

void SettingsForm::resized()
{
    layoutRows (0);
}

// Must get the same yOffset as paintRows(), or controls and texts drift apart.
void SettingsForm::layoutRows (int yOffset)
{
    const auto w = getWidth();
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const auto& row = rows[k];
        row.control->setBounds (w - row.controlWidth - 8, yOffset + 18 + rowHeight * (int)k, row.controlWidth, 32);
    }
}

void SettingsForm::paintRows (juce::Graphics& g, int yOffset)
{
    const auto& p = lookAndFeel != nullptr ? lookAndFeel->getPalette() : paletteOf (*this);
    const auto w = getWidth();
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const auto& row = rows[k];
        const auto y = yOffset + rowHeight * (int)k;
        // Text starts at 8 and ends 12 pixels before the control: with a width of 500 and a
        // control of 150 it gets 322 pixels, up to 330, and the control begins at 342.
        const auto textWidth = juce::jmax (1, w - row.controlWidth - 28);
        drawUiText (g, row.title ? row.title() : juce::String(), { 8, y + 14, textWidth, 20 }, 12.5f, p.text, true,
                    juce::Justification::centredLeft);
        drawUiTextWrapped (g, row.detail ? row.detail() : juce::String(), { 8, y + 34, textWidth, 34 }, 11.5f,
                           p.mutedText, juce::Justification::topLeft);
        g.setColour (p.outline);
        g.fillRect (8, y + 74, juce::jmax (0, w - 16), 1);
    }
}
} // namespace rvl
