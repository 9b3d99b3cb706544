// The browser's actions: thin requests to the library whose answers appear on the status line.
#include "ui/rack/PluginBrowser.h"

namespace rvl
{
// Does nothing unless a result is selected, its entry is available and a callback is set. The
// entry is passed by value, so the callback keeps a valid one even if the results are rebuilt
// meanwhile.
void PluginBrowser::addSelectedEntry()
{
    const auto* e = selectedEntry();
    if (e != nullptr && e->available && onAdd)
        onAdd (*e);
}

void PluginBrowser::addFolders (const juce::Array<juce::File>& folders)
{
    juce::StringArray paths;
    for (const auto& f : folders)
        paths.add (f.getFullPathName());
    // The request goes through askLibrary so that a run it starts counts as this browser's own.
    // The error text is empty on success, which also clears an older message.
    askLibrary ([this, paths]
                {
                    lastActionText = library.addCustomFolders (paths).getErrorMessage();
                });
    // Called directly so the outcome need not wait for the next timer tick.
    timerCallback();
}

void PluginBrowser::scanChosenLocation (const juce::File& location, bool extendedAllowance)
{
    // A running index is left alone, and so is the last message.
    if (library.isIndexing())
        return;
    lastActionText = {};
    askLibrary ([this, location, extendedAllowance]
                {
                    library.scanChosenLocation (location, extendedAllowance);
                });
    timerCallback();
}

juce::PopupMenu PluginBrowser::buildFoldersMenu() const
{
    const auto& folders = library.getCustomFolders();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Custom folders (" + juce::String (folders.size()) + "/8)");
    for (int i = 0; i < folders.size(); ++i)
    {
        // Ids start at 1 because a dismissed popup menu answers 0: the first folder gets 1, the
        // third gets 3.
        juce::PopupMenu sub;
        sub.addItem (i + 1, "Remove from future scans", ! library.isIndexing());
        menu.addSubMenu (folders[i], sub);
    }
    if (folders.isEmpty())
        menu.addItem (-1, "No custom folders. Use Add folders...", false);
    menu.addSeparator();
    menu.addSectionHeader ("Standard VST3 folders (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3) are always included on Refresh");
    return menu;
}

void PluginBrowser::handleFoldersMenuResult (int result, const juce::StringArray& folders)
{
    // Rejects 0 from a dismissed menu and ids past the list. With three folders, 2 removes
    // folders[1] and 4 is ignored.
    if (result < 1 || result > folders.size())
        return;
    lastActionText = library.removeCustomFolder (folders[result - 1]).getErrorMessage();
    timerCallback();
}

void PluginBrowser::showFoldersMenu()
{
    // This copy travels with the callback, so an id still names the folder the user saw if the
    // library's list changes while the menu is open.
    const auto folders = library.getCustomFolders();
    juce::Component::SafePointer<PluginBrowser> self (this);
    buildFoldersMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (findButton ("Folders...")),
                                      [self, folders] (int result)
                                      {
                                          if (self != nullptr)
                                              self->handleFoldersMenuResult (result, folders);
                                      });
}
} // namespace rvl
