/*
 * Shows the library's custom folders and the project's unavailable effects, and keeps both current
 * by polling. A quarter-second timer drives update(), which works out button states, the status
 * line and the missing list, and repaints only when one of the two texts differs from the cached
 * copy. Adding or removing a folder goes through the library, whose error text lands in
 * actionMessage, and then rebuildFolders() reads the folder list back. Layout and painting share
 * the same fixed row positions, so a change to the numbers in one must be matched in the other and
 * in getMinimumHeight().
 */
#include "ui/settings/PluginsPage.h"

#include "engine/AudioEngine.h"
#include "plugins/VstLibrary.h"
#include "ui/look/ChooserFolders.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

namespace rvl
{
PluginsPage::PluginsPage (SettingsContext& c)
    : context (c)
{
    // The getter may be unset or return null, so later uses of library test it first; without one
    // the page still works and reports 0 effects.
    if (context.getVstLibrary)
        library = context.getVstLibrary();
    for (auto* b : { &add, &scan, &cancel })
    {
        b->setWantsKeyboardFocus (true);
        addAndMakeVisible (*b);
    }
    add.onClick = [this]
    {
        addFolders();
    };
    scan.onClick = [this]
    {
        // An old error outranks the library's own status in update(), so it is dropped here to let
        // the scan's progress show.
        actionMessage.clear();
        if (library != nullptr)
            library->refreshLibrary (false);
        update();
    };
    cancel.onClick = [this]
    {
        if (library != nullptr)
            library->cancelIndexing();
        update();
    };
    // The first rebuild also runs update(), so texts and button states are right before the first
    // timer tick.
    rebuildFolders();
    startTimer (250);
}

void PluginsPage::addFolders()
{
    // The chooser answers later, when the page may already be gone; the safe pointer then reads
    // null and the answer is ignored.
    const juce::Component::SafePointer<PluginsPage> page (this);
    auto done = [page] (juce::Array<juce::File> chosen)
    {
        if (page != nullptr)
            page->foldersChosen (chosen);
    };
    if (chooseFolders)
    {
        chooseFolders (std::move (done));
        return;
    }
    // The chooser is a member because it must stay alive while its asynchronous dialog is open.
    chooser = makeFileChooser ("Add local VST3 folders (Ctrl/Shift selects several)", chooserStartFolder (ChooserKind::pluginFolders));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [done] (const juce::FileChooser& fc)
                          {
                              rememberChooserChoice (ChooserKind::pluginFolders, fc.getResult(), false);
                              done (fc.getResults());
                          });
}

void PluginsPage::foldersChosen (const juce::Array<juce::File>& chosen)
{
    // Cancelling the dialog yields an empty list, which leaves the folders and any shown message
    // as they were.
    if (chosen.isEmpty() || library == nullptr)
        return;
    juce::StringArray paths;
    for (const auto& f : chosen)
        paths.add (f.getFullPathName());
    // The message is assigned even when it is empty, so an add without an error clears an earlier
    // one.
    actionMessage = library->addCustomFolders (paths).getErrorMessage();
    rebuildFolders();
}

// Replaces the folder list and its buttons together, keeping folders[i] and removeButtons[i] on
// the same row.
void PluginsPage::rebuildFolders()
{
    folders = library != nullptr ? library->getCustomFolders() : juce::StringArray();
    removeButtons.clear();
    for (const auto& path : folders)
    {
        auto button = std::make_unique<juce::TextButton> (pickLanguage ("Remove", "Bỏ"));
        button->setTitle ("Remove folder " + path);
        button->setWantsKeyboardFocus (true);
        style::set (*button, style::compactText);
        // The click handler holds its own copy of the path and a safe pointer, so it depends
        // neither on the row index nor on the page still existing.
        const juce::Component::SafePointer<PluginsPage> page (this);
        button->onClick = [page, path]
        {
            if (page == nullptr)
                return;
            if (page->library != nullptr)
                page->actionMessage = page->library->removeCustomFolder (path).getErrorMessage();
            // The clicked button goes with the rebuild, so not inside its own click.
            juce::MessageManager::callAsync ([page]
                                             {
                                                 if (page != nullptr)
                                                     page->rebuildFolders();
                                             });
        };
        addAndMakeVisible (*button);
        removeButtons.push_back (std::move (button));
    }
    // The order matters: update() settles the missing count that getMinimumHeight() uses. The
    // explicit resized() is needed because setSize() does not call it when the size stays the
    // same, and the new buttons would be left without bounds.
    update();
    setSize (getWidth(), getMinimumHeight());
    resized();
    repaint();
}

void PluginsPage::update()
{
    add.setButtonText (pickLanguage ("Add folders...", "Thêm thư mục..."));
    scan.setButtonText (pickLanguage ("Scan again", "Quét lại"));
    cancel.setButtonText (pickLanguage ("Cancel", "Huỷ"));
    const auto indexing = library != nullptr && library->isIndexing();
    add.setEnabled (! indexing);
    scan.setEnabled (! indexing);
    cancel.setEnabled (indexing);

    // Collects unloaded effects from chains 0 and 1; a chain whose snapshot fails is skipped, and
    // an effect that is unloaded in two places is listed twice.
    juce::StringArray nowMissing;
    if (context.engine != nullptr)
    {
        for (int chain = 0; chain < 2; ++chain)
        {
            ChainSnapshot snapshot;
            if (context.engine->getVstHost().getChainSnapshot (chain, snapshot))
                for (const auto& listedEffect : snapshot.effects)
                    if (! listedEffect.loaded)
                        nowMissing.add (listedEffect.name);
        }
    }
    // The status is chosen in order: the last folder action's error, then the library's text, then
    // a count of its entries.
    auto nowStatus = actionMessage;
    if (nowStatus.isEmpty() && library != nullptr)
        nowStatus = library->getStatusText();
    if (nowStatus.isEmpty())
        nowStatus = juce::String (library != nullptr ? (int)library->getEntries().size() : 0)
                    + pickLanguage (" effects in the library", " hiệu ứng trong thư viện");
    if (nowStatus != status || nowMissing != missing)
    {
        // True when the list got longer or shorter, since either changes the page's minimum
        // height. The new list is stored before the view around the viewport is laid out again, so
        // that layout can read the new height.
        const auto grew = nowMissing.size() != missing.size();
        status = nowStatus;
        missing = nowMissing;
        if (grew && getParentComponent() != nullptr)
            if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
                if (auto* view = viewport->getParentComponent())
                    view->resized();
        repaint();
    }
}

void PluginsPage::resized()
{
    add.setBounds (8, 44, 150, 32);
    scan.setBounds (166, 44, 150, 32);
    cancel.setBounds (324, 44, 100, 32);
    // Rows are 36 pixels apart from y 124, so the third button sits at 196. paint() ends the path
    // at w - 108, 10 pixels short of the button.
    for (size_t i = 0; i < removeButtons.size(); ++i)
        removeButtons[i]->setBounds (getWidth() - 98, 124 + 36 * (int)i, 90, 28);
}

void PluginsPage::paint (juce::Graphics& g)
{
    const auto& p = paletteOf (*this);
    const auto w = getWidth();
    const auto left = juce::Justification::centredLeft;
    drawUiText (g, pickLanguage ("VST3 folders", "Thư mục VST3"), { 8, 8, 300, 26 }, 14.5f, p.text, true, left);
    // The danger colour follows actionMessage, so ordinary library status stays muted.
    drawUiText (g, status, { 8, 82, juce::jmax (1, w - 16), 22 }, 11.5f, actionMessage.isNotEmpty() ? p.danger : p.mutedText, false, left);
    if (folders.isEmpty())
        drawUiText (g, pickLanguage ("Only the standard VST3 folders are searched.", "Chỉ tìm trong các thư mục VST3 chuẩn."),
                    { 8, 124, juce::jmax (1, w - 16), 26 }, 12.5f, p.mutedText, false, left);
    for (int i = 0; i < folders.size(); ++i)
        drawUiText (g, folders[i], { 8, 124 + 36 * i, juce::jmax (1, w - 116), 28 }, 12.5f, p.text, false, left);
    // The second section starts below the folder rows: two folders give 196, while an empty list
    // gives 158, leaving room for the one-line note.
    auto y = 124 + 36 * folders.size() + (folders.isEmpty() ? 34 : 0);
    drawUiText (g, pickLanguage ("Effects in this project that are not available", "Hiệu ứng trong dự án không dùng được"),
                { 8, y + 10, juce::jmax (1, w - 16), 24 }, 14.5f, p.text, true, left);
    y += 40;
    if (missing.isEmpty())
        drawUiText (g, pickLanguage ("None", "Không có"), { 8, y, 300, 22 }, 12.5f, p.mutedText, false, left);
    for (int i = 0; i < missing.size(); ++i)
        drawUiText (g, missing[i], { 8, y + 24 * i, juce::jmax (1, w - 16), 22 }, 12.5f, p.danger, false, left);
}
} // namespace rvl
