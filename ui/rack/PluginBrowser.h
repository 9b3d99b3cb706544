#pragma once

#include "plugins/VstLibrary.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace rvl
{
/** The search box of the browser; onKey sees each key first. */
class PluginSearchEditor : public juce::TextEditor
{
public:
    std::function<bool (const juce::KeyPress&)> onKey;
    bool keyPressed (const juce::KeyPress& key) override;
};

/** The "Add Effect" list over the shared plug-in library: search, filter, sort, a details
    line, indexing steering and folder actions. It never changes a chain: adding hands a copy
    of the chosen entry to onAdd. [message thread] */
class PluginBrowser : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    PluginBrowser (VstLibrary& library, bool dark, juce::String chainName, std::function<void (VstLibrary::Entry)> onAdd);
    ~PluginBrowser() override;

    std::function<void()> onClose;

    void refreshResults();
    void timerCallback() override;
    void addSelectedEntry();
    void addFolders (const juce::Array<juce::File>& folders);
    void scanChosenLocation (const juce::File& location, bool extendedAllowance = false);
    void showFoldersMenu();
    /** The folders menu as shown, and its answer for a copy of the folder list. */
    juce::PopupMenu buildFoldersMenu() const;
    void handleFoldersMenuResult (int result, const juce::StringArray& folders);
    void applyTheme (bool dark);
    /** Whether the library's current indexing run was started from this browser. */
    bool hasOwnIndexingRun() const noexcept { return ownRun && library.isIndexing(); }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getNameForRow (int row) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    // Readouts for tests --------------------------------------------------------------------
    const std::vector<VstLibrary::Entry>& getResults() const noexcept { return results; }
    juce::TextButton* findButton (const juce::String& name);
    PluginSearchEditor& getSearchBox() noexcept { return searchBox; }
    juce::ComboBox& getFilter() noexcept { return filter; }
    juce::ComboBox& getSort() noexcept { return sort; }
    juce::ListBox& getList() noexcept { return list; }
    juce::Label& getIndexingStatus() noexcept { return indexingStatus; }
    juce::Label& getSelectedStatus() noexcept { return selectedStatus; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    const juce::String& getLastActionText() const noexcept { return lastActionText; }

private:
    const VstLibrary::Entry* selectedEntry() const;
    /** An entry's status as shown: a failed module that another scan cannot load says so
        instead of offering Retry. English, for tr. */
    juce::String shownStatus (const VstLibrary::Entry& e) const;
    bool offersRetry (const VstLibrary::Entry& e) const;
    /** Runs a library request and remembers a run it started. */
    void askLibrary (const std::function<void()>& request);

    VstLibrary& library;
    VelquistLookAndFeel lookAndFeel;
    juce::String chainName;
    std::function<void (VstLibrary::Entry)> onAdd;
    PluginSearchEditor searchBox;
    juce::ComboBox filter, sort;
    bool updating = false;
    juce::ListBox list { "Plugin library", this };
    juce::Label indexingStatus, selectedStatus;
    juce::TextButton addButton { "Add to chain" }, favoriteButton { "Favorite" }, rescanButton { "Rescan selected" },
        refreshButton { "Refresh library" }, addFoldersButton { "Add folders..." }, foldersButton { "Folders..." },
        skipButton { "Skip plugin" }, cancelButton { "Cancel indexing" }, closeButton { "Close" };
    juce::String lastActionText;
    std::unique_ptr<juce::FileChooser> folderChooser;
    std::vector<VstLibrary::Entry> results;
    std::set<juce::String> notRetryable; // keys of the failed results no scan can load
    std::int64_t seenChangeCount = -1;
    bool ownRun = false;

    JUCE_DECLARE_NON_COPYABLE (PluginBrowser)
};

/** The "Add Effect - Plugin Library" window around one browser; not shown by its constructor. */
class PluginBrowserWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    PluginBrowserWindow (PluginBrowser* browser, juce::Component& anchor, juce::Colour background);
    std::function<void()> onClosed;
    void closeButtonPressed() override;
    void showAndFocus();
    /** A window manager focuses the window itself after showAndFocus asked too early: the
        search box takes that focus, so typing goes into the search at once. */
    void focusGained (FocusChangeType cause) override;
    PluginBrowser* getBrowser() const { return dynamic_cast<PluginBrowser*> (getContentComponent()); }

private:
    /** On a loaded machine the framework can miss a focus event and leave its focus in the
        mixer's window while the display server gives this window the keyboard: typing would
        go to the mixer. While shown, the search box takes the focus whenever this window holds
        the server's focus and the framework's focus lies outside it. */
    void timerCallback() override;
    void visibilityChanged() override;

    juce::Component::SafePointer<juce::Component> owner;
};
} // namespace rvl
