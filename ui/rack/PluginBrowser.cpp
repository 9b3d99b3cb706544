// The browser's view: construction, results, layout, rows and the 100 ms tick.
#include "ui/rack/PluginBrowser.h"

#include "ui/look/ChildWindows.h"
#include "ui/look/ChooserFolders.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/WindowTitles.h"

namespace rvl
{
namespace
{

// The library stores its texts in English; the pieces a person reads are translated here.
juce::String translatedStatus (const juce::String& status)
{
    // Two stored forms hold a variable outcome between fixed words. "Scan failed: Timeout; use
    // Retry selected" is looked up as the template "Scan failed: {outcome}; use Retry selected",
    // and "Timeout" is translated separately and put in. Looking up the full text would take one
    // translation entry for every outcome.
    const juce::String failed ("Scan failed: ");
    for (const juce::String ending : { "; use Retry selected", "; not a plugin for this computer" })
        if (status.startsWith (failed) && status.endsWith (ending))
            return trWith ("Scan failed: {outcome}" + ending,
                           { { "outcome", tr (status.substring (failed.length(), status.length() - ending.length())) } });
    // A status in neither form is looked up whole.
    return tr (status);
}

juce::String shownScanRecord (const juce::String& record)
{
    auto pieces = splitAtSeparator (record, " / ");
    // The exit code must survive translation. "Worker exit 3" is cut at character 11, just before
    // the space, so the translated words are followed by " 3".
    for (auto& piece : pieces)
        piece = piece.startsWith ("Worker exit ") ? tr ("Worker exit") + piece.substring (11) : tr (piece);
    return pieces.joinIntoString (" / ");
}

// The library's status line joins its counts with "; ".
juce::String shownLibraryStatus (const juce::String& status)
{
    auto pieces = splitAtSeparator (status, "; ");
    for (auto& piece : pieces)
        piece = tr (piece);
    return pieces.joinIntoString ("; ");
}

// A module whose scan failed is listed under placeholder words, not a maker's own.
juce::String shownDescriptionWord (const juce::String& word)
{
    // Exact matches only: a maker called "Unknown Audio" keeps its name.
    return word == "Unknown" || word == "Unavailable" ? tr (word) : word;
}
} // namespace

bool PluginSearchEditor::keyPressed (const juce::KeyPress& key)
{
    // The owner's hook sees the key before the text editor does, and returning true consumes it.
    // That is how Down can leave the search box for the list.
    if (onKey && onKey (key))
        return true;
    return juce::TextEditor::keyPressed (key);
}

// Sets up the controls, connects their callbacks to the library, and fills the list once before
// the timer starts. The callbacks that start or skip work rely on timerCallback() to bring the
// button states and the status line up to date.
PluginBrowser::PluginBrowser (VstLibrary& lib, bool dark, juce::String name, std::function<void (VstLibrary::Entry)> add)
    : library (lib)
    , chainName (std::move (name))
    , onAdd (std::move (add))
{
    // The look is a member shared by all children, so the destructor has to detach it before the
    // members are destroyed.
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.applyPalette (dark);
    setSize (760, 620);
    for (auto* c : std::initializer_list<juce::Component*> { &searchBox, &filter, &sort, &list, &indexingStatus,
                                                             &selectedStatus, &addButton, &favoriteButton, &rescanButton,
                                                             &refreshButton, &addFoldersButton, &foldersButton, &skipButton,
                                                             &cancelButton, &closeButton })
        addAndMakeVisible (c);
    // These titles are names for screen readers and are not drawn.
    searchBox.setTitle ("Search indexed plugins");
    filter.setTitle ("Library filter");
    sort.setTitle ("Sort library");
    selectedStatus.setTitle ("Selected plugin status");
    indexingStatus.setTitle ("Library indexing status");
    searchBox.setTextToShowWhenEmpty (tr ("Search name, manufacturer or category"), lookAndFeel.getPalette().mutedText);

    searchBox.onTextChange = [this]
    {
        refreshResults();
    };
    // refreshResults() selects the first match when the earlier selection is gone, so typing a
    // name and pressing Return is enough to act on it.
    searchBox.onReturnKey = [this]
    {
        addSelectedEntry();
    };
    // The text editor consumes Escape itself, so the browser's keyPressed() would not see it while
    // the search has focus.
    searchBox.onEscapeKey = [this]
    {
        if (onClose)
            onClose();
    };
    searchBox.setSelectAllWhenFocused (true);
    searchBox.onKey = [this] (const juce::KeyPress& key)
    {
        // With no results the key stays with the editor, and focus does not move into an empty
        // list.
        if (key.getKeyCode() != juce::KeyPress::downKey || results.empty())
            return false;
        list.grabKeyboardFocus();
        // With nothing selected the row is -1 and becomes 0; a selected row 3 stays 3.
        list.selectRow (juce::jmax (0, list.getSelectedRow()));
        return true;
    };

    // Numbering starts at 1 because JUCE reads 0 as having no explicit order. The sequence is the
    // Tab order: from search to list, then the tools, with Add last.
    int order = 1;
    for (auto* c : std::initializer_list<juce::Component*> { &searchBox, &filter, &sort, &list, &refreshButton,
                                                             &addFoldersButton, &skipButton, &cancelButton, &favoriteButton,
                                                             &rescanButton, &foldersButton, &closeButton, &addButton })
    {
        c->setWantsKeyboardFocus (true);
        c->setExplicitFocusOrder (order++);
    }

    // refreshResults() passes the chosen item's text to the library's search, so these words are
    // search values as well as labels. Ids start at 1 because a ComboBox uses 0 for no selection.
    filter.addItemList ({ "All", "Favorites", "Recently Used", "EQ", "Dynamics", "Reverb", "Delay", "Other effects" }, 1);
    filter.setSelectedId (1, juce::dontSendNotification);
    filter.onChange = [this]
    {
        refreshResults();
    };
    sort.addItem ("Name A-Z", 1);
    // Id 2 is the value refreshResults() tests for sorting by manufacturer.
    sort.addItem ("Manufacturer A-Z", 2);
    sort.setSelectedId (1, juce::dontSendNotification);
    sort.onChange = [this]
    {
        refreshResults();
    };

    list.setColour (juce::ListBox::backgroundColourId, lookAndFeel.getPalette().window);
    list.setOutlineThickness (0);
    list.setMultipleSelectionEnabled (false);

    addButton.setButtonText ("Add to " + chainName);
    style::set (addButton, style::primary);
    skipButton.setTooltip ("Stop only the current plugin and continue indexing. No success is cached for the skipped attempt.");
    addFoldersButton.setTooltip ("Select several local folders with Ctrl/Shift, or add more later. Up to 8 remembered folders; duplicate VST3 classes appear once.");
    foldersButton.setTooltip ("View or remove remembered scan folders. Removing a folder keeps plugin files, indexed effects and active chains.");
    selectedStatus.setJustificationType (juce::Justification::topLeft);

    addButton.onClick = [this]
    {
        addSelectedEntry();
    };
    favoriteButton.onClick = [this]
    {
        if (const auto* e = selectedEntry())
        {
            // The refresh replaces the results that e points into, so e must not be used after it.
            library.setFavorite (e->key, ! e->favorite);
            refreshResults();
        }
    };
    rescanButton.onClick = [this]
    {
        const auto* e = selectedEntry();
        // Checked here as well as through the button's enabled state, which can lag behind the
        // library until the next tick.
        if (e == nullptr || library.isIndexing())
            return;
        // With this text empty, the status line falls back to the library's own report of the new
        // run.
        lastActionText = {};
        // The path is copied out of the entry, so the request does not depend on a row that a
        // refresh may replace.
        const juce::File module (e->description.fileOrIdentifier);
        askLibrary ([this, module]
                    {
                        library.scanChosenLocation (module);
                    });
        // Runs a tick now, so the buttons and status react to the click without waiting for the
        // timer.
        timerCallback();
    };
    refreshButton.onClick = [this]
    {
        lastActionText = {};
        askLibrary ([this]
                    {
                        library.refreshLibrary (false);
                    });
    };
    addFoldersButton.onClick = [this]
    {
        auto folders = makeFileChooser ("Add local VST3 folders (Ctrl/Shift selects several)",
                                        chooserStartFolder (ChooserKind::pluginFolders));
        // The dialog runs asynchronously and its chooser must outlive this handler, so the member
        // takes ownership. The reference is taken first and stays valid, because moving the
        // unique_ptr does not move the chooser.
        auto& shown = *folders;
        folderChooser = std::move (folders);
        // The browser may be deleted while the dialog is open. The safe pointer then reads null,
        // and the callback remembers the choice without adding any folder.
        juce::Component::SafePointer<PluginBrowser> self (this);
        shown.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                               | juce::FileBrowserComponent::canSelectMultipleItems,
                           [self] (const juce::FileChooser& chooser)
                           {
                               rememberChooserChoice (ChooserKind::pluginFolders, chooser.getResult(), false);
                               if (auto* browser = self.getComponent(); browser != nullptr && ! chooser.getResults().isEmpty())
                                   browser->addFolders (chooser.getResults());
                           });
    };
    foldersButton.onClick = [this]
    {
        showFoldersMenu();
    };
    skipButton.onClick = [this]
    {
        library.skipCurrentModule();
        timerCallback();
    };
    cancelButton.onClick = [this]
    {
        library.cancelIndexing();
    };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    refreshResults();
    startTimer (100);
}

PluginBrowser::~PluginBrowser()
{
    // The tick reads the results and the controls, so it stops before they are taken down.
    stopTimer();
    // JUCE requires that no component still uses a look when that look is destroyed.
    setLookAndFeel (nullptr);
    results.clear();
    folderChooser.reset();
}

// Some colours were copied into the controls when they were set: the list's background, the typed
// search text and its hint. They do not follow the palette by themselves and are set again here,
// after the palette has changed and before the children are told.
void PluginBrowser::applyTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    const auto& p = lookAndFeel.getPalette();
    list.setColour (juce::ListBox::backgroundColourId, p.window);
    // An editor keeps the colour its text was typed in: recolour what the search holds.
    searchBox.applyColourToAllText (p.text);
    searchBox.setTextToShowWhenEmpty (tr ("Search name, manufacturer or category"), p.mutedText);
    sendLookAndFeelChange();
    repaint();
}

juce::TextButton* PluginBrowser::findButton (const juce::String& name)
{
    // Matched on the component's name and not on its shown text, which changes while running, for
    // example to "Retry selected" or "Folders (2)". An unknown name gives null.
    for (auto* b : { &addButton, &favoriteButton, &rescanButton, &refreshButton, &addFoldersButton, &foldersButton,
                     &skipButton, &cancelButton, &closeButton })
        if (b->getName() == name)
            return b;
    return nullptr;
}

bool PluginBrowser::offersRetry (const VstLibrary::Entry& e) const
{
    // The set is rebuilt by refreshResults(), so the answer belongs to the latest search.
    // Available entries are not put in it, so they always get true, and for them the button means
    // a rescan.
    return notRetryable.count (e.key) == 0;
}

juce::String PluginBrowser::shownStatus (const VstLibrary::Entry& e) const
{
    // Where a retry is ruled out, "Scan failed: X; use Retry selected" is shown as "Scan failed:
    // X; not a plugin for this computer". The stored status is unchanged. translatedStatus()
    // recognises both endings word for word, so a change of wording has to be made in both
    // functions.
    const juce::String retry ("; use Retry selected");
    if (offersRetry (e) || ! e.status.endsWith (retry))
        return e.status;
    return e.status.dropLastCharacters (retry.length()) + "; not a plugin for this computer";
}

// Gives a pointer into the results, valid until the next refreshResults(). It is null when nothing
// is selected or when the list's row lies beyond the current results.
const VstLibrary::Entry* PluginBrowser::selectedEntry() const
{
    const int row = list.getSelectedRow();
    return juce::isPositiveAndBelow (row, (int)results.size()) ? &results[(size_t)row] : nullptr;
}

// Searches again and restores the selection by key, because an entry's row number can change with
// the search, the filter and the sort order.
void PluginBrowser::refreshResults()
{
    const auto* selected = selectedEntry();
    // The key is copied because the selected pointer dangles once the results are replaced.
    const auto rememberedKey = selected != nullptr ? selected->key : juce::String();
    const bool hadSelection = selected != nullptr;
    // Read before the search: if the library changes in between, the stored number is already out
    // of date and the next tick refreshes again, so the change is not missed.
    const auto changeCount = (std::int64_t)library.getRevision();
    // While the flag is set, selectedRowsChanged() ignores the list's notifications, which would
    // otherwise act on a half-finished update. The earlier value is restored, not simply false, so
    // a nested refresh does not lift an outer one's guard.
    const bool previous = updating;
    updating = true;
    results = library.search (searchBox.getText(), filter.getText(), sort.getSelectedId() == 2);
    // The library is asked once per refresh and not each time a row is painted.
    notRetryable.clear();
    for (const auto& e : results)
        if (! e.available && ! library.canRetryModule (e.description.fileOrIdentifier))
            notRetryable.insert (e.key);
    list.updateContent();
    // An entry that moved from row 4 to row 2 is selected at row 2. If the filter dropped it, row
    // 0 is taken, and with no results the list is deselected.
    int row = -1;
    if (hadSelection)
        for (int i = (int)results.size(); --i >= 0;)
            if (results[(size_t)i].key == rememberedKey)
            {
                row = i;
                break;
            }
    if (row < 0 && ! results.empty())
        row = 0;
    if (row >= 0)
        list.selectRow (row);
    else
        list.deselectAllRows();
    updating = previous;
    // Called explicitly after the guard is lifted. The row number may be the same while another
    // entry now stands there, and the list would not report that as a change.
    selectedRowsChanged (list.getSelectedRow());
    list.repaint();
    seenChangeCount = changeCount;
}

void PluginBrowser::selectedRowsChanged (int)
{
    if (updating)
        return;
    const auto* e = selectedEntry();
    // A plugin whose scan failed can still be a favorite, but it cannot be added to a chain.
    addButton.setEnabled (e != nullptr && e->available);
    favoriteButton.setEnabled (e != nullptr);
    rescanButton.setEnabled (e != nullptr && ! library.isIndexing() && offersRetry (*e));
    rescanButton.setButtonText (e != nullptr && ! e->available ? "Retry selected" : "Rescan selected");
    rescanButton.setTooltip ("Wait for completion; after 5 seconds show elapsed time. Skip this plugin or Cancel the session at any time.");
    if (e == nullptr)
    {
        // An empty library and a search without matches look the same in the list, so the text
        // tells them apart by the library's full set of entries.
        selectedStatus.setText (library.getEntries().empty()
                                    ? "No indexed effects yet. Refresh library scans standard VST3 folders; Add folders includes custom locations."
                                    : "No matching effects. Try another name, manufacturer or category.",
                                juce::dontSendNotification);
        selectedStatus.setTooltip ({});
        return;
    }
    favoriteButton.setButtonText (e->favorite ? "Unfavorite" : "Favorite");
    const auto path = e->description.fileOrIdentifier;
    const juce::File module (path);
    const auto scan = library.describeModuleScan (path);
    // The status, the scan's record (outcome, stage, time, exit code) and the copies, then the
    // file: on a line of its own where the browser is wide enough, else after " / ". The label
    // wraps what does not fit its width.
    juce::String text = translatedStatus (shownStatus (*e));
    if (scan.isNotEmpty())
        text << " / " << shownScanRecord (scan);
    // The copies do not include the entry itself, so one is added: two copies read "3 indexed
    // locations".
    if (! e->copies.empty())
        text << " / " << trWith ("{count} indexed locations", { { "count", juce::String ((int)e->copies.size() + 1) } });
    text << (getHeight() < 460 || getWidth() < 700 ? " / " : "\n") << module.getFileName() << " / "
         << module.getParentDirectory().getFileName();
    selectedStatus.setText (text, juce::dontSendNotification);
    // The tip carries what the label shortens: the full path, where the label shows just the file
    // and its parent folder, the class id, and each other copy.
    juce::String tip = translatedStatus (shownStatus (*e)) + "\n" + shownScanRecord (scan) + "\n" + tr ("Class ID:") + " "
                       + (e->classUid.isEmpty() ? tr ("Legacy cache; Refresh to upgrade") : e->classUid) + "\n" + path;
    for (const auto& copy : e->copies)
        tip << "\n"
            << tr ("Other copy:") << " " << copy.fileOrIdentifier;
    selectedStatus.setTooltip (tip);
}

// Marks a run as the browser's own when the request turned indexing from off to on. If a run was
// already going, the mark is left as it was. The request has to start the run before it returns,
// since the state is compared straight after the call.
void PluginBrowser::askLibrary (const std::function<void()>& request)
{
    const bool wasIndexing = library.isIndexing();
    request();
    if (! wasIndexing && library.isIndexing())
        ownRun = true;
}

void PluginBrowser::timerCallback()
{
    // The mark ends with the run, so a later run started elsewhere does not inherit it.
    if (! library.isIndexing())
        ownRun = false;
    // Comparing revision numbers keeps an idle tick cheap: the search is repeated only after the
    // library has changed.
    if ((std::int64_t)library.getRevision() != seenChangeCount)
        refreshResults();
    const auto count = (int)results.size();
    auto shown = trWith (count == 1 ? "{count} result" : "{count} results", { { "count", juce::String (count) } });
    // The browser's own message takes precedence over the library's status. When both are empty,
    // the count stands alone.
    if (const auto action = lastActionText.isNotEmpty() ? lastActionText : library.getStatusText(); action.isNotEmpty())
        shown << " / " << shownLibraryStatus (action);
    indexingStatus.setText (shown, juce::dontSendNotification);
    const bool indexing = library.isIndexing();
    refreshButton.setEnabled (! indexing);
    addFoldersButton.setEnabled (! indexing);
    // Indexing starts and ends without any change of selection, so this state is worked out on
    // each tick as well as in selectedRowsChanged().
    rescanButton.setEnabled (! indexing && selectedEntry() != nullptr && offersRetry (*selectedEntry()));
    foldersButton.setButtonText ("Folders (" + juce::String (library.getCustomFolders().size()) + ")");
    // Skip needs more than a running index: there must be a scanner, and the library must not be
    // listing. Cancel is offered for the whole run.
    skipButton.setEnabled (indexing && library.hasScanner() && ! library.isListing());
    cancelButton.setEnabled (indexing);
}

void PluginBrowser::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeel.getPalette().window);
}

// Receives the keys that the focused child did not use. Escape counts as handled even when no
// onClose is set, so it does not travel on to the window.
bool PluginBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 0))
    {
        searchBox.grabKeyboardFocus();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

// Cuts strips from the top and the bottom and gives the list what is left, so the list is what
// shrinks in a short window.
void PluginBrowser::resized()
{
    const bool compact = getHeight() < 540;
    list.setRowHeight (compact ? 52 : 56);
    // Wide, the detail's file has a line of its own and the rest wraps less: three lines
    // hold it, and the list keeps its eight rows at 900x700.
    const bool wide = getWidth() >= 800;
    auto area = getLocalBounds().reduced (compact ? 12 : 20, compact || wide ? 10 : 16);
    // Kept before any strip is cut, because the later widths are shares of the full row.
    const int m = area.getWidth();
    if (compact)
    {
        auto row = area.removeFromTop (34);
        searchBox.setBounds (row.removeFromLeft ((m - 16) / 2));
        row.removeFromLeft (8);
        // Half of the rest less 4 leaves two equal fields around the gap of 8. With a row of 700,
        // search takes 342, 350 remain, and filter and sort get 171 each.
        filter.setBounds (row.removeFromLeft (row.getWidth() / 2 - 4));
        row.removeFromLeft (8);
        sort.setBounds (row);
    }
    else
    {
        searchBox.setBounds (area.removeFromTop (34));
        area.removeFromTop (8);
        auto row = area.removeFromTop (32);
        filter.setBounds (row.removeFromLeft ((m - 8) / 2));
        row.removeFromLeft (8);
        sort.setBounds (row);
    }
    indexingStatus.setBounds (area.removeFromTop (24));
    auto bottom = area.removeFromBottom (34);
    favoriteButton.setBounds (bottom.removeFromLeft (102));
    bottom.removeFromLeft (8);
    rescanButton.setBounds (bottom.removeFromLeft (122));
    addButton.setBounds (bottom.removeFromRight (138));
    bottom.removeFromRight (8);
    closeButton.setBounds (bottom.removeFromRight (90));
    area.removeFromBottom (8);
    auto tools = area.removeFromBottom (30);
    // Five buttons with four gaps of 8. At a browser width of 900 the row is 860, so each gets
    // 165, and Cancel takes the remaining 168, which absorbs the rounding.
    const int toolWidth = (m - 32) / 5;
    for (auto* b : { &refreshButton, &addFoldersButton, &foldersButton, &skipButton })
    {
        b->setBounds (tools.removeFromLeft (toolWidth));
        tools.removeFromLeft (8);
    }
    cancelButton.setBounds (tools);
    // Room for a failed scan's whole account (status, stage, time, how the scan ended, file)
    // in either language: four lines, three where the browser is short or wide.
    selectedStatus.setBounds (area.removeFromBottom (compact || wide ? 48 : 64));
    area.removeFromBottom (4);
    // At 900 x 700 the area is 680 high. The top rows take 98 and the bottom ones 124, which
    // leaves 458: eight rows of 56.
    list.setBounds (area);
}

int PluginBrowser::getNumRows()
{
    return (int)results.size();
}

void PluginBrowser::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // A ListBox may ask for rows beyond the last item, and a repaint can also come while the
    // results are changing.
    if (! juce::isPositiveAndBelow (row, (int)results.size()))
        return;
    const auto& e = results[(size_t)row];
    const auto& p = lookAndFeel.getPalette();
    g.setColour (selected ? p.field : p.surface);
    g.fillRoundedRectangle (juce::Rectangle<float> (3.0f, 3.0f, (float)w - 6.0f, (float)h - 6.0f), 8.0f);
    // resized() sets row heights of 52 or 56, both below 64, so the small measures are the ones
    // used in this browser.
    const bool small = h < 64;
    const auto left = juce::Justification::centredLeft;
    drawUiName (g, (e.favorite ? "* " : "") + e.description.name, { 16, 6, w - 32, small ? 22 : 25 }, small ? 14.0f : 15.0f,
                p.text, true, left);
    const auto& d = e.description;
    // The line is drawn in the danger colour under the same condition that disables Add for the
    // entry.
    drawUiText (g, d.pluginFormatName + " / " + shownDescriptionWord (d.manufacturerName) + " / " + shownDescriptionWord (d.category) + " / " + translatedStatus (shownStatus (e)),
                { 16, small ? 30 : 36, w - 32, small ? 18 : 24 }, small ? 11.0f : 12.0f, e.available ? p.mutedText : p.danger,
                false, left);
}

juce::String PluginBrowser::getNameForRow (int row)
{
    return juce::isPositiveAndBelow (row, (int)results.size()) ? results[(size_t)row].description.name : juce::String();
}

juce::String PluginBrowser::getTooltipForRow (int row)
{
    if (! juce::isPositiveAndBelow (row, (int)results.size()))
        return {};
    return translatedStatus (shownStatus (results[(size_t)row])) + " / " + results[(size_t)row].description.fileOrIdentifier;
}

void PluginBrowser::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    // The first click of the pair has already selected the row, so the row argument is not needed.
    addSelectedEntry();
}

void PluginBrowser::returnKeyPressed (int)
{
    addSelectedEntry();
}

PluginBrowserWindow::PluginBrowserWindow (PluginBrowser* browser, juce::Component& anchor, juce::Colour background)
    : juce::DocumentWindow (tr ("Add Effect - Plugin Library"), background,
                            juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    keepShownTitle (*this, "Add Effect - Plugin Library");
    // The window owns the browser from here on, so the caller must not delete it.
    setContentOwned (browser, true);
    setResizable (true, false);
    // Used when no display is found for the anchor: after the margins of 32 and 64 they yield
    // exactly the preferred 900 x 700.
    int areaW = 932, areaH = 764;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (anchor.getScreenBounds()))
    {
        areaW = display->userArea.getWidth();
        areaH = display->userArea.getHeight();
    }
    // A work area of 1366 x 728 gives 900 x 664. The lower bound of 1 keeps the size positive on a
    // tiny area.
    const int w = juce::jmax (1, juce::jmin (900, areaW - 32)), h = juce::jmax (1, juce::jmin (700, areaH - 64));
    // The minimum is capped by the chosen size; on a work area 600 wide, w is 568 and so is the
    // minimum width. Otherwise the limits would force the window larger than the screen allows.
    setResizeLimits (juce::jmin (w, 620), juce::jmin (h, 460), 1600, 1200);
    setSize (w, h);
    owner = &anchor;
    // The browser's Close button and Escape end here, with the same steps as the title bar's close
    // button. Capturing this is sound because the window owns the browser that holds the callback.
    browser->onClose = [this]
    {
        setVisible (false);
        if (onClosed)
            onClosed();
    };
}

void PluginBrowserWindow::closeButtonPressed()
{
    // The window is hidden, not destroyed, before the owner is told.
    setVisible (false);
    if (onClosed)
        onClosed();
}

void PluginBrowserWindow::showAndFocus()
{
    presentPlacedWindow (*this, owner.getComponent(), "Plug-in browser");
    // Focus is taken after the window is presented, because JUCE gives keyboard focus only to a
    // component that is showing.
    if (auto* b = getBrowser())
        b->getSearchBox().grabKeyboardFocus();
}

void PluginBrowserWindow::focusGained (FocusChangeType)
{
    // Focus that lands on the window itself is passed on, so typing goes straight into the search.
    if (auto* b = getBrowser())
        b->getSearchBox().grabKeyboardFocus();
}

void PluginBrowserWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    // The focus check costs nothing while the window is hidden, since its timer runs only when
    // visible.
    if (isVisible())
        startTimer (200);
    else
        stopTimer();
}

void PluginBrowserWindow::timerCallback()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // A control inside the window may keep its focus; without this, tabbing to the list would be
    // undone at the next tick.
    if (focused != nullptr && (focused == this || isParentOf (focused)))
        return;
    // Acts only when the native window is the active one but nothing inside it has the keyboard,
    // so focus is not pulled away from another window.
    if (auto* peer = getPeer(); peer != nullptr && isShowing() && peer->isFocused())
        if (auto* b = getBrowser())
            b->getSearchBox().grabKeyboardFocus();
}
} // namespace rvl
