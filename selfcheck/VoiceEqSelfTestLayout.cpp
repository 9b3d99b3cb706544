// The voice-eq suite's text-fit, layout and snapshot family: every page at three editor sizes,
// Simple and Advanced, Vietnamese and English; then its pictures in both themes.

#include "selfcheck/VoiceEqSuite.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/main/MainComponent.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <cmath>

namespace rvl::voiceeq
{
namespace
{
// Puts the effects editor through combinations of size, mode, language and theme, and records
// whether its controls and texts fit, or renders it to image files. Both runners first bring the
// editor into a state through its own setters. The checks then collect the visible controls again,
// because a change of mode or size can show, hide or move them. The language and theme are shared
// state that outlives each call: both runners go back to English, and the snapshots finish in the
// light theme. The size and the Advanced mode are left as the last pass set them, so callers must
// set their own.
constexpr int editorSizes[3][2] = { { 760, 500 }, { 600, 420 }, { 1100, 700 } };

// Picks the first name that is not empty: button text, title, component name, and at last the C++
// type name, so an unnamed control can still be found from the log. The component must not be
// null.
juce::String describe (const ControlSlot& slot)
{
    auto* c = slot.component;
    juce::String name;
    if (auto* button = dynamic_cast<juce::Button*> (c); button != nullptr && button->getButtonText().isNotEmpty())
        name = button->getButtonText();
    else if (c->getTitle().isNotEmpty())
        name = c->getTitle();
    else if (c->getName().isNotEmpty())
        name = c->getName();
    else
        name = typeid (*c).name();
    return "\"" + name + "\" " + slot.bounds.toString();
}

void addList (juce::String& list, const juce::String& item)
{
    // Stops adding once the list has reached 600 characters; the item that crosses the limit is
    // still kept whole. The first item always gets in, so an empty list still means that nothing
    // failed.
    if (list.length() < 600)
        list << (list.isEmpty() ? "" : "; ") << item;
}
} // namespace

// Returns the visible direct children of the editor and of its current page, all in editor
// coordinates; deeper children are not collected. The slots hold plain pointers, so use them while
// the components exist.
std::vector<ControlSlot> collectVisibleControls (FxEditor& editor)
{
    std::vector<ControlSlot> slots;
    const auto take = [&slots] (juce::Component& parent, juce::Point<int> offset)
    {
        // Pages are skipped because a page covers its own controls and would count as overlapping
        // each of them. Tooltip windows float above the layout and are skipped too.
        for (auto* child : parent.getChildren())
            if (child->isVisible() && dynamic_cast<juce::TooltipWindow*> (child) == nullptr && dynamic_cast<FxPage*> (child) == nullptr)
                slots.push_back ({ child, child->getBounds() + offset });
    };
    take (editor, {});
    // Child bounds are relative to the page, so its position is added: a control at (10, 20) on a
    // page at (0, 60) becomes (10, 80).
    if (auto* page = editor.getCurrentPage())
        take (*page, page->getPosition());
    return slots;
}

// The comparisons are strict, so controls that only share an edge do not overlap: one ending at x
// = 30 and one starting at 30 are fine. An empty rectangle overlaps nothing.
bool slotsOverlap (const juce::Rectangle<int>& a, const juce::Rectangle<int>& b)
{
    return a.getWidth() > 0 && a.getHeight() > 0 && b.getWidth() > 0 && b.getHeight() > 0 && a.getX() < b.getRight()
           && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

// An 80 px button leaves 60 px for its text, or 74 px with the compact style.
int availableTextWidth (int buttonWidth, bool compactText) { return buttonWidth - (compactText ? 6 : 20); }

// Allows a sixth more than the space, in whole pixels: with 60 available, 70 passes and 71 fails.
bool textFitsButton (int need, int available) { return need <= available + available / 6; }

// Wraps the text by words at the given width in the 10.5 help font and accepts up to 4 px more
// than the height, so 44 px of text passes in 40.
bool helpTextFits (const juce::String& text, int width, int height)
{
    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, makeUiFont (10.5f, false));
    juce::TextLayout layout;
    layout.createLayout (attributed, (float)width);
    return layout.getHeight() <= (float)height + 4.0f;
}

void VoiceEqSuite::setLanguage (bool vietnamese)
{
    // What the window's language switch does: the flag, then every text and the layout again.
    vietnameseUi().store (vietnamese);
    // The flag is stored before these calls because they rebuild the texts from it. The layout is
    // run by hand, as a change of language does not change the size.
    auto& e = editor();
    e.refreshHelpTexts();
    e.refreshHeader();
    e.resized();
    e.repaint();
}

// Visits 3 sizes x 2 modes x 2 languages = 12 states, and the state text in each record tells
// which one failed.
void VoiceEqSuite::runTextFit (const TextFitRow& row)
{
    auto& e = editor();
    for (const auto& size : editorSizes)
        for (const bool advanced : { false, true })
            for (const bool vietnamese : { true, false })
            {
                setLanguage (vietnamese);
                e.setSize (size[0], size[1]);
                e.setAdvanced (advanced);
                const auto state = row.prefix + juce::String (size[0]) + (advanced ? " advanced" : " simple") + (vietnamese ? " vi" : " en")
                                   + row.suffix;
                checkEditorLayout (state, row);
                if (row.buttonTexts)
                    checkButtonTexts (state);
                // Help is checked in each Simple state, and in Advanced only if the row asks for
                // it.
                if (! advanced || row.helpInAdvanced)
                    checkHelpTexts (state, row);
                if (row.extraChecks)
                    row.extraChecks (state);
            }
    setLanguage (false);
}

void VoiceEqSuite::checkEditorLayout (const juce::String& state, const TextFitRow& row)
{
    auto& e = editor();
    const auto slots = collectVisibleControls (e);
    const auto bounds = e.getLocalBounds();

    juce::String outside, overlapping, small;
    for (const auto& slot : slots)
        if (! bounds.contains (slot.bounds))
            addList (outside, describe (slot));
    // Starting j at i + 1 tests each pair once and never a control against itself.
    for (size_t i = 0; i < slots.size(); ++i)
        for (size_t j = i + 1; j < slots.size(); ++j)
            if (slotsOverlap (slots[i].bounds, slots[j].bounds))
                addList (overlapping, describe (slots[i]) + " and " + describe (slots[j]));
    for (const auto& slot : slots)
        if (slot.bounds.getWidth() < 30 || slot.bounds.getHeight() < 22)
            addList (small, describe (slot));
    // Without a height function the plot counts as 0 px, which passes only if the row's minimum is
    // not above 0.
    const int plot = row.plotHeight ? row.plotHeight() : 0;
    if (plot < row.plotHeightMinimum)
        addList (small, "plot " + juce::String (plot) + " px high");

    log.record ("Controls inside the window " + state, outside.isEmpty(), outside);
    log.record ("Controls do not overlap " + state, overlapping.isEmpty(), overlapping);
    log.record ("Controls keep a usable size, plot at least 90 px " + state, small.isEmpty(), small);
}

void VoiceEqSuite::checkButtonTexts (const juce::String& state)
{
    const auto font = makeUiFont (11.5f, true);
    bool all = true;
    for (const auto& slot : collectVisibleControls (editor()))
        if (auto* button = dynamic_cast<juce::TextButton*> (slot.component))
        {
            // Measures the translated text, so the language must be set before this check.
            const auto text = tr (button->getButtonText());
            const int available = availableTextWidth (slot.bounds.getWidth(), style::has (*button, style::compactText));
            const int need = (int)std::ceil (measureTextWidth (text, font));
            if (! textFitsButton (need, available))
            {
                all = false;
                // Each button that does not fit gets its own failed record with its numbers;
                // otherwise the state adds only the summary line below.
                log.record ("Text fits: " + text + " needs " + juce::String (need) + " of " + juce::String (available) + " " + state, false);
            }
        }
    log.record ("Button text fits " + state, all);
}

void VoiceEqSuite::checkHelpTexts (const juce::String& state, const TextFitRow& row)
{
    if (! row.helpCells)
        return;
    for (auto* cell : row.helpCells())
    {
        // The help area is what the cell leaves below its value text.
        const int top = cell->valueLabel.getBottom();
        const int width = cell->getWidth() - 2, height = cell->getHeight() - top;
        // Hidden cells are passed over, and so are those with too little room for help: with a
        // minimum of 12, a height of 12 is skipped and 13 is checked. A minimum of 0 turns this
        // limit off.
        if (! cell->isVisible() || (row.helpMinimumHeight > 0 && height <= row.helpMinimumHeight))
            continue;
        const auto text = cell->getHelpText();
        log.record ("Help fits: " + text + " " + state, helpTextFits (text, width, height),
                    "width " + juce::String (width) + ", height " + juce::String (height));
    }
}

// The main window and the effects panel are each told, so pictures of either match.
void VoiceEqSuite::setTheme (bool dark)
{
    main().setDarkTheme (dark);
    panel().setDarkTheme (dark);
}

// Records the result itself, so callers may ignore the return value.
bool VoiceEqSuite::writeSnapshot (juce::Component& component, const juce::String& name, float scale)
{
    const bool written = selftest::writeComponentSnapshot (component, reportFile (name + ".png"), scale);
    log.record ("Render " + name, written);
    return written;
}

// For each theme, renders both modes in both languages: 3 editor pictures each, or 4 with the 125
// % scale. Without that scale this makes 24 editor pictures, plus 4 of the main window if a prefix
// is given.
void VoiceEqSuite::runSnapshots (const SnapshotRow& row)
{
    auto& e = editor();
    for (const bool dark : { true, false })
    {
        setTheme (dark);
        for (const bool advanced : { false, true })
        {
            e.setSize (760, 500);
            e.setAdvanced (advanced);
            // Feeds the meters after the mode is set and before the first picture, once for each
            // theme and mode.
            if (row.feed)
                row.feed();
            // The pictures the family names, in English; then the same in Vietnamese ("-vi").
            const auto base = row.imagePrefix + (advanced ? "advanced" : "simple") + (dark ? "-dark" : "-light");
            for (const bool vietnamese : { false, true })
            {
                const juce::String language = vietnamese ? "-vi" : "";
                setLanguage (vietnamese);
                // Needed in each pass because the one before ended at 600 x 420 for the minimum
                // picture.
                e.setSize (760, 500);
                writeSnapshot (e, base + "-100" + language, 1.0f);
                if (row.withScale125)
                    writeSnapshot (e, base + "-125" + language, 1.25f);
                writeSnapshot (e, base + "-150" + language, 1.5f);
                e.setSize (600, 420);
                writeSnapshot (e, base + "-minimum" + language, 1.5f);
            }
            setLanguage (false);
        }
        // A row with its own afterTheme step replaces the main window pictures, even if it also
        // has a prefix.
        if (row.afterTheme)
            row.afterTheme (dark);
        else if (row.mainPrefix.isNotEmpty())
        {
            // Brings the mixer knobs up to date before the main window is drawn.
            knobPanel().refresh();
            writeSnapshot (main(), row.mainPrefix + (dark ? "dark" : "light"), 1.0f);
            setLanguage (true);
            writeSnapshot (main(), row.mainPrefix + (dark ? "dark" : "light") + "-vi", 1.0f);
            setLanguage (false);
        }
    }
}
} // namespace rvl::voiceeq
