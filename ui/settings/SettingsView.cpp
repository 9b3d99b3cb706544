/*
 * Shows a column of navigation buttons beside a scrolling viewport that holds one page at a time.
 * A click runs showPage, which drops the old page, has buildPage make the next one from the stored
 * context, then calls resized to size it with pageMinimumHeight. Page indices tie the label table,
 * the buttons, the build switch and the layout rules together, so they must change together. A
 * language change relabels the buttons and rebuilds some of the pages. createSettingsWindow puts
 * the view into a dialog that hides when closed.
 */
#include "ui/settings/SettingsView.h"

#include "ui/look/ChildWindows.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiPrefs.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/ShortcutPanel.h"
#include "ui/settings/AboutPage.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/DiagnosticsPage.h"
#include "ui/settings/PerformancePage.h"
#include "ui/settings/PluginsPage.h"
#include "ui/settings/SessionPanel.h"

namespace rvl
{
namespace
{
struct PageLabel
{
    const char *english, *vietnamese;
};

// The position in this table is the page index, so the order has to match the switch in buildPage:
// entry 3 is Plugins here and case 3 builds PluginsPage there.
constexpr PageLabel pageLabels[SettingsView::pageCount] = {
    { "Audio", "Âm thanh" },
    { "Performance", "Hiệu năng" },
    { "Recording and call", "Ghi âm và cuộc gọi" },
    { "Plugins", "Plugin" },
    { "Shortcuts", "Phím tắt" },
    { "Appearance", "Giao diện" },
    { "Diagnostics", "Chẩn đoán" },
    { "About and updates", "Giới thiệu & cập nhật" },
};
} // namespace

juce::String SettingsView::pageLabel (int index, bool vietnamese)
{
    // Out-of-range indices are clamped rather than refused: -1 gives the Audio label and 9 gives
    // the last one.
    const auto& label = pageLabels[(size_t)juce::jlimit (0, pageCount - 1, index)];
    return juce::String::fromUTF8 (vietnamese ? label.vietnamese : label.english);
}

SettingsView::SettingsView (SettingsContext&& c)
    : context (std::move (c))
{
    setLookAndFeel (context.lookAndFeel);
    setTitle ("Settings");
    for (int i = 0; i < pageCount; ++i)
    {
        auto& button = navigation[(size_t)i];
        addAndMakeVisible (button);
        button.setWantsKeyboardFocus (true);
        style::set (button, style::sourceTab);
        style::set (button, style::navItem);
        button.onClick = [this, i]
        {
            showPage (i);
        };
    }
    addAndMakeVisible (viewport);
    // Vertical bar when needed, no horizontal bar; the third argument still allows vertical
    // scrolling when no bar is shown.
    viewport.setScrollBarsShown (true, false, true, false);
    updateLanguage();
    // This already triggers resized, which places the buttons and returns early because no page
    // exists until showPage below.
    setSize (openWidth, openHeight);
    showPage (0);
}

SettingsView::~SettingsView()
{
    // The viewport lets go of the page before the page is destroyed; false means the viewport
    // never owns it, since the unique_ptr does.
    viewport.setViewedComponent (nullptr, false);
    page.reset();
    setLookAndFeel (nullptr);
}

void SettingsView::showPage (int index)
{
    // The null test lets the very first call through, whatever currentIndex holds.
    if (page != nullptr && index == currentIndex)
        return;
    currentIndex = index;
    viewport.setViewedComponent (nullptr, false);
    page.reset();
    page = buildPage (index);
    // A page that cannot be built becomes an empty component, so the code below can use page
    // without a null check.
    if (page == nullptr)
        page = std::make_unique<juce::Component>();
    viewport.setViewedComponent (page.get(), false);
    for (int i = 0; i < pageCount; ++i)
    {
        auto& button = navigation[(size_t)i];
        // Only buttons whose highlight changes are repainted, normally the old and the new one. An
        // index outside 0 to 7 highlights none.
        if (style::has (button, style::primary) != (i == index))
        {
            style::set (button, style::primary, i == index);
            button.repaint();
        }
    }
    // The new page has no bounds yet, and the viewport's inset depends on currentIndex, so the
    // layout must run after both are set.
    resized();
    uiprefs::fadeIn (*page);
    repaint();
}

std::unique_ptr<juce::Component> SettingsView::buildPage (int index)
{
    switch (index)
    {
        case 0:
            if (context.controller == nullptr)
                return nullptr;
            return std::make_unique<AudioSettings> (*context.controller, context.isDarkTheme ? context.isDarkTheme() : true,
                                                    context.restartAudio, context.toggleMicCheck, context.isMicCheckActive,
                                                    context.micCheckLevel, true);
        case 1:
            return std::make_unique<PerformancePage> (context);
        case 2:
        {
            if (! context.createSessionPanel)
                return nullptr;
            auto panel = context.createSessionPanel();
            if (panel != nullptr)
                panel->hideWindowButtons();
            return panel;
        }
        case 3:
            return std::make_unique<PluginsPage> (context);
        case 4:
            return context.createShortcutPanel ? context.createShortcutPanel() : nullptr;
        case 5:
            return std::make_unique<AppearancePage> (context);
        case 7:
            return std::make_unique<AboutPage> (context);
        // Takes index 6 and also every index outside 0 to 7.
        default:
            return std::make_unique<DiagnosticsPage> (context);
    }
}

void SettingsView::rebuildPage()
{
    const auto index = currentIndex;
    // pageCount is no real page index, so for pages 0 to 7 the early return in showPage does not
    // fire and the page is built anew.
    currentIndex = pageCount;
    showPage (index);
}

void SettingsView::updateLanguage()
{
    const auto vietnamese = vietnameseUi().load();
    for (int i = 0; i < pageCount; ++i)
    {
        navigation[(size_t)i].setButtonText (pageLabel (i, vietnamese));
        // The accessible title stays English in both languages; only the visible button text is
        // translated.
        navigation[(size_t)i].setTitle (pageLabel (i, false) + " settings");
    }
    if (page != nullptr)
    {
        page->repaint();
        // These pages are built again after a language change; the others are only repainted.
        // During construction page is still null, so neither happens.
        if (currentIndex == 1 || currentIndex == 3 || currentIndex == 5 || currentIndex == 7)
            rebuildPage();
    }
    repaint();
}

int SettingsView::pageMinimumHeight() const
{
    // The first matching cast wins. PerformancePage and AboutPage are tested before SettingsForm
    // because a page derived from that class would match there too and lose its extra height.
    if (auto* audio = dynamic_cast<AudioSettings*> (page.get()))
        return audio->getPreferredHeight();
    if (auto* performance = dynamic_cast<PerformancePage*> (page.get()))
        return 279 + SettingsForm::rowHeight * performance->getRowCount();
    // The rows plus a fixed area that grows while the notes are visible: 3 rows need 204 + 270 =
    // 474, or 204 + 490 = 694 with notes.
    if (auto* about = dynamic_cast<AboutPage*> (page.get()))
        return SettingsForm::rowHeight * about->getRowCount() + (about->isNotesVisible() ? 490 : 270);
    if (auto* form = dynamic_cast<SettingsForm*> (page.get()))
        return 14 + SettingsForm::rowHeight * form->getRowCount();
    if (auto* plugins = dynamic_cast<PluginsPage*> (page.get()))
        return plugins->getMinimumHeight();
    if (dynamic_cast<SessionPanel*> (page.get()) != nullptr)
        return SessionPanel::minimumHeight;
    if (auto* shortcuts = dynamic_cast<ShortcutPanel*> (page.get()))
        return 210 + 36 * shortcuts->getNumRows();
    // Zero means no minimum of its own, so resized gives the page the viewport's height.
    return 0;
}

void SettingsView::resized()
{
    for (int i = 0; i < pageCount; ++i)
        navigation[(size_t)i].setBounds (12, 60 + 40 * i, 148, 34);
    // The audio page sits flush against the navigation column. At 880 x 666 a page with inset 16
    // gets a viewport of 880 - 172 - 16 = 692 by 656.
    const auto inset = currentIndex == 0 ? 0 : (currentIndex == 4 ? 8 : 16);
    const auto top = inset != 0 ? 10 : 0;
    viewport.setBounds (navigationWidth + inset, top, juce::jmax (0, getWidth() - navigationWidth - inset), juce::jmax (0, getHeight() - top));
    if (page == nullptr)
        return;
    // The scroll bar's width is set aside even when no bar shows, so the page keeps its width when
    // its height starts to need scrolling.
    auto width = juce::jmax (1, viewport.getWidth() - viewport.getScrollBarThickness());
    if (currentIndex == 2)
        width = juce::jmin (width, SessionPanel::maximumWidth);
    // A short page is stretched to fill the viewport; a taller one keeps its minimum height and
    // scrolls.
    const auto height = juce::jmax (viewport.getHeight(), pageMinimumHeight());
    page->setBounds (0, 0, width, height);
}

void SettingsView::paint (juce::Graphics& g)
{
    const auto& p = paletteOf (*this);
    g.fillAll (p.window);
    g.setColour (p.surface);
    g.fillRect (0, 0, navigationWidth, getHeight());
    drawUiText (g, pickLanguage ("Settings", "Cài đặt"), { 20, 16, 148, 32 }, 19.0f, p.text, true, juce::Justification::centredLeft);
}

// The first true makes the Escape key act as the close button, so Escape also ends in
// closeButtonPressed; the second puts the window on the desktop.
SettingsWindow::SettingsWindow (const juce::String& title, juce::Colour background)
    : juce::DialogWindow (title, background, true, true, 1.0f)
{
}

void SettingsWindow::closeButtonPressed()
{
    // The view and its current page survive, so showing the window again returns to the same page.
    // Whoever holds the window's unique_ptr destroys it.
    setVisible (false);
}

std::unique_ptr<SettingsWindow> createSettingsWindow (SettingsContext&& context, juce::Component* owner)
{
    // The colour has to be read before the context is moved into the view further down.
    const auto background = context.lookAndFeel != nullptr ? context.lookAndFeel->getPalette().window : darkPalette().window;
    auto window = std::make_unique<SettingsWindow> (tr ("Settings"), background);
    window->setUsingNativeTitleBar (true);
    keepShownTitle (*window, "Settings");
    // The window takes ownership of the view and sizes itself to it; the 880 x 666 opening size
    // lies inside the resize limits set below.
    window->setContentOwned (new SettingsView (std::move (context)), true);
    window->setResizable (true, false);
    window->setResizeLimits (780, 520, 1400, 1200);
    presentPlacedWindow (*window, owner, "Settings");
    return window;
}
} // namespace rvl
