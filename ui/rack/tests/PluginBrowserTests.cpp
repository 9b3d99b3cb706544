/*
 * Tests PluginBrowser and its window over VstLibrary objects, most of them filled by real scans of
 * fixture bundles in scratch folders. The Browser fixture indexes four bundles before each test,
 * and make() builds a browser whose add callback collects entries in added. Tests act through the
 * browser's controls and read its labels back. They call timerCallback themselves to bring the
 * status up to date instead of waiting for a tick, and turn the message loop after triggerClick,
 * which only posts the click. The last two tests set up a library of their own, for the standard
 * folders and for failing modules.
 */
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/LibraryTestSupport.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/rack/PluginBrowser.h"

#include <cstdlib>
#include <optional>

using rvl::PluginBrowser;

namespace
{
/** A library built by a real indexing run over copies of three fixture bundles. */
struct Browser : rvl::test::UiTest
{
    // Declared first because plugins and library use it: it is built before them and destroyed
    // after them.
    rvl::test::ScratchFolder scratch;
    juce::File plugins = scratch.child ("plugins");
    std::unique_ptr<rvl::VstLibrary> library;
    // What the add callback of any browser from make() has received, in order; browsers made in
    // one test share it.
    std::vector<rvl::VstLibrary::Entry> added;

    void SetUp() override
    {
        plugins.createDirectory();
        for (auto name : { "RvlGain", "RvlLatency", "RvlParams", "RvlSynth" })
            rvl::test::copyBundle (rvl::test::fixtureBundle (name), plugins, name);
        library = std::make_unique<rvl::VstLibrary> (scratch.child ("data/scan-cache.xml"), false);
        library->setScannerExecutable (rvl::test::scannerHost());
        // Without the default folders, plug-ins installed on the machine cannot change the
        // expected counts.
        library->setDefaultFolders ({});
        ASSERT_TRUE (library->addCustomFolders ({ plugins.getFullPathName() }).wasOk());
        ASSERT_TRUE (rvl::test::runIndexingToEnd (*library));
        // The synth gets an entry too, although it cannot be added to a chain. A fatal failure
        // here keeps the test body from running.
        ASSERT_EQ (library->getEntries().size(), 4u) << library->getStatusText();
    }

    // The size matters to tests that check the layout, which changes with it. The callback
    // captures the fixture, so a browser must not outlive it.
    std::unique_ptr<PluginBrowser> make (int w = 760, int h = 620)
    {
        auto b = std::make_unique<PluginBrowser> (*library, true, "Voice", [this] (rvl::VstLibrary::Entry e)
                                                  {
                                                      added.push_back (e);
                                                  });
        b->setSize (w, h);
        b->refreshResults();
        return b;
    }

    static juce::StringArray names (const PluginBrowser& b)
    {
        juce::StringArray out;
        for (auto& e : b.getResults())
            out.add (e.description.name);
        return out;
    }

    // List rows and getResults() share their order, so the row is the index. With no selection the
    // row is -1, which must not reach the vector.
    static juce::String selectedName (PluginBrowser& b)
    {
        const int row = b.getList().getSelectedRow();
        return row >= 0 ? b.getResults()[(size_t)row].description.name : juce::String ("(none)");
    }
};
} // namespace

TEST_F (Browser, searchFilterAndSortChooseTheRowsFromTheRealIndex)
{
    // A copy of the entry, so its key does not depend on what setFavorite does to the list.
    const auto params = *std::find_if (library->getEntries().begin(), library->getEntries().end(),
                                       [] (auto& e)
                                       {
                                           return e.description.name == "RvlParams";
                                       });
    library->setFavorite (params.key, true);
    auto browser = make();

    // One state of the three controls and the names it must list, in order. The ids are combo box
    // item ids, which start at 1, not positions.
    struct Case
    {
        const char* query;
        int filterId, sortId;
        juce::StringArray expected;
    };
    // "rvl LAT" finds RvlLatency, so case is ignored and the words need not stand together. "gain
    // latency" finds nothing, because one entry must match both words. Filter 2 keeps the
    // favourite, RvlParams, alone.
    const Case cases[] = {
        { "", 1, 1, { "RvlGain", "RvlLatency", "RvlParams", "RvlSynth" } },
        { "rvl LAT", 1, 1, { "RvlLatency" } },
        { "gain latency", 1, 1, {} },
        { "", 2, 1, { "RvlParams" } },
        { "", 3, 1, {} },
        { "rvl", 8, 2, { "RvlGain", "RvlLatency", "RvlParams", "RvlSynth" } },
    };
    for (const auto& c : cases)
    {
        browser->getSearchBox().setText (c.query, true);
        // The synchronous notification runs the change handler before the next line, so no message
        // loop is needed here.
        browser->getFilter().setSelectedId (c.filterId, juce::sendNotificationSync);
        browser->getSort().setSelectedId (c.sortId, juce::sendNotificationSync);
        // Refreshes at once, so the rows do not depend on when the text change is delivered.
        browser->refreshResults();
        EXPECT_EQ (names (*browser), c.expected) << c.query << " / filter " << c.filterId;
        // An empty result explains itself in the status label. When the fifth case has emptied the
        // list, the sixth has no selected key to follow and must start at row 0.
        if (c.expected.isEmpty())
            EXPECT_EQ (browser->getSelectedStatus().getText(), "No matching effects. Try another name, manufacturer or category.");
        else
            EXPECT_EQ (browser->getList().getSelectedRow(), 0);
    }
    // findButton takes the button's fixed name; the text shown names the chain the browser was
    // made for.
    EXPECT_EQ (browser->findButton ("Add to chain")->getButtonText(), "Add to Voice");
}

TEST_F (Browser, theSelectionFollowsItsKeyAcrossRefreshesAndAFavouriteMadeElsewhereShowsAtTheNextTick)
{
    auto browser = make();
    // The rows are RvlGain, RvlLatency, RvlParams and RvlSynth, so row 2 is RvlParams.
    browser->getList().selectRow (2);
    ASSERT_EQ (selectedName (*browser), "RvlParams");

    const auto gainKey = browser->getResults()[0].key;
    library->setFavorite (gainKey, true); // another window of the same library
    // The library was changed behind the browser's back, so only this tick can bring in the new
    // favourite. It must rebuild the rows without moving the selection.
    browser->timerCallback();
    EXPECT_TRUE (browser->getResults()[0].favorite);
    EXPECT_EQ (selectedName (*browser), "RvlParams");

    // Only RvlGain is a favourite, so RvlParams leaves the list and its key can no longer be
    // followed.
    browser->getFilter().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (selectedName (*browser), "RvlGain") << "row 0 once the selected effect is gone";

    browser->getFilter().setSelectedId (1, juce::sendNotificationSync);
    browser->getList().selectRow (1);
    // The pointer is kept for both clicks while the button's text changes. Two clicks leave
    // RvlLatency no favourite again, and still selected.
    auto* favorite = browser->findButton ("Favorite");
    favorite->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (favorite->getButtonText(), "Unfavorite");
    favorite->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (favorite->getButtonText(), "Favorite");
    EXPECT_EQ (selectedName (*browser), "RvlLatency");
}

TEST_F (Browser, addPassesOnlyAvailableEntriesAndTheDetailsLineFollowsTheWidth)
{
    // At 650 px the details are joined in one line with " / "; at 800 px, below, the module and
    // its folder start a second line.
    auto browser = make (650, 600);
    browser->getList().selectRow (0);
    browser->addSelectedEntry();
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0].description.name, "RvlGain");
    EXPECT_TRUE (browser->getSelectedStatus().getText().contains (" / RvlGain.vst3 / plugins"));
    EXPECT_EQ (browser->getList().getRowHeight(), 56);

    auto wide = make (800, 520);
    EXPECT_EQ (wide->getList().getRowHeight(), 52);
    EXPECT_EQ (wide->getSearchBox().getY(), wide->getFilter().getY()) << "compact: one top row";
    // Row 3 is the synth, which was indexed but is unavailable. Its scan button therefore offers a
    // retry, and its add button is off.
    wide->getList().selectRow (3);
    ASSERT_EQ (wide->getResults()[3].description.name, "RvlSynth");
    EXPECT_TRUE (wide->getSelectedStatus().getText().contains ("\nRvlSynth.vst3 / plugins"));
    EXPECT_EQ (wide->findButton ("Rescan selected")->getButtonText(), "Retry selected");
    EXPECT_FALSE (wide->findButton ("Add to chain")->isEnabled());
    // Neither call goes through the disabled button, so each path has to refuse the entry itself.
    // The count stays at the one RvlGain added from the first browser.
    wide->addSelectedEntry();
    wide->returnKeyPressed (0);
    EXPECT_EQ (added.size(), 1u) << "an unavailable entry is never passed on";
}

TEST_F (Browser, countsTakeTheirSingularOrPluralAndTheDetailsSpeakToAPersonInsideTheirArea)
{
    for (const bool vietnamese : { false, true })
    {
        // Set before the browser is made and restored after it is destroyed, since locals go in
        // reverse order. The whole life of the browser is thus in one language.
        rvl::test::ScopedUiLanguage uiLanguage (vietnamese);
        auto browser = make (650, 600);
        browser->timerCallback();
        const auto four = browser->getIndexingStatus().getText();
        // Only the start is compared, as the library's own status follows the " / ".
        EXPECT_TRUE (four.startsWith (vietnamese ? juce::String::fromUTF8 ("4 kết quả / ") : juce::String ("4 results / "))) << four;
        browser->getSearchBox().setText ("RvlGain", true);
        browser->refreshResults();
        browser->timerCallback();
        ASSERT_EQ (browser->getResults().size(), 1u);
        const auto one = browser->getIndexingStatus().getText();
        EXPECT_TRUE (one.startsWith (vietnamese ? juce::String::fromUTF8 ("1 kết quả / ") : juce::String ("1 result / "))) << one;

        browser->getList().selectRow (0);
        auto& status = browser->getSelectedStatus();
        const auto detail = status.getText();
        // Narrower than 700 px: one line of parts after " / ", the scan's reason, stage and
        // time among them, wrapped inside the label.
        EXPECT_EQ (juce::StringArray::fromLines (detail).size(), 1) << detail;
        const auto stage = vietnamese ? juce::String::fromUTF8 ("Hoàn tất báo cáo") : juce::String ("Report completion");
        EXPECT_TRUE (detail.contains (stage) && detail.contains (" ms")) << detail;
        // The exit code belongs in the tooltip, while the label shows the stage and the time
        // taken.
        EXPECT_TRUE (status.getTooltip().contains (vietnamese ? juce::String::fromUTF8 ("thoát với mã 0") : juce::String ("ended with exit code 0")))
            << detail;

        // Each line wrapped at the label's width fits its height.
        const auto font = browser->getLookAndFeel().getLabelFont (status);
        const auto area = status.getBorderSize().subtractedFrom (status.getLocalBounds());
        // Estimates the rows each line takes from its width: 1500 px of text in a 600 px area
        // gives ceil (2.5) = 3. An empty line still takes one row.
        int wrapped = 0;
        for (const auto& line : juce::StringArray::fromLines (rvl::tr (detail)))
            wrapped += std::max (1, (int)std::ceil (font.getStringWidthFloat (line) / (float)area.getWidth()));
        EXPECT_LE ((float)wrapped * font.getHeight(), (float)area.getHeight()) << detail;
        EXPECT_LE (status.getBottom(), browser->findButton ("Refresh library")->getY()) << "the buttons cover no detail";
    }
}

TEST_F (Browser, folderActionsShowTheLibrarysAnswerAndRefuseANinthFolder)
{
    auto browser = make();
    // The fixture has already added this folder, so the browser answers with a message and no scan
    // starts.
    browser->addFolders ({ plugins });
    EXPECT_TRUE (browser->getIndexingStatus().getText().endsWith ("Folders already added; use Refresh library to scan again"));
    EXPECT_FALSE (library->isIndexing());

    // With the folder from SetUp these seven make eight, exactly the limit. They are empty, so the
    // number of results stays at 4.
    juce::Array<juce::File> seven;
    for (int i = 0; i < 7; ++i)
    {
        seven.add (scratch.child ("f" + juce::String (i)));
        seven.getReference (i).createDirectory();
    }
    browser->addFolders (seven);
    rvl::test::runIndexingToEnd (*library);
    ASSERT_EQ (library->getCustomFolders().size(), 8);
    auto ninth = scratch.child ("ninth");
    ninth.createDirectory();
    // The refusal must leave the folder list as it was, and show both as the last action and
    // behind the result count.
    browser->addFolders ({ ninth });
    EXPECT_EQ (browser->getLastActionText(), "Up to 8 custom folders. Remove an old folder first; nothing was added");
    EXPECT_EQ (library->getCustomFolders().size(), 8);
    EXPECT_TRUE (browser->getIndexingStatus().getText().startsWith ("4 results / Up to 8"));

    // The menu is built without being shown, so its items can be read and a choice handed in
    // directly, with no popup waiting for a user.
    const auto menu = browser->buildFoldersMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Custom folders (8/8)");
    // Result 1 removes a folder, so 8 become 7 and the button's text follows. The effects found
    // earlier stay indexed.
    browser->handleFoldersMenuResult (1, library->getCustomFolders());
    EXPECT_EQ (library->getCustomFolders().size(), 7);
    EXPECT_TRUE (browser->getIndexingStatus().getText().endsWith ("Folder removed from future scans. Indexed effects and plugin files kept."));
    EXPECT_EQ (browser->findButton ("Folders...")->getButtonText(), "Folders (7)");
}

TEST_F (Browser, theEmptyFoldersMenuShowsItsHintAndAnEmptyLibraryItsText)
{
    rvl::test::ScratchFolder other;
    // A library that has never scanned anything, its cache path in a scratch folder of its own.
    // The browser must cope with no rows at all.
    rvl::VstLibrary empty (other.child ("scan-cache.xml"), false);
    PluginBrowser browser (empty, false, "Stream", {});
    EXPECT_EQ (browser.getList().getSelectedRow(), -1);
    EXPECT_TRUE (browser.getSelectedStatus().getText().startsWith ("No indexed effects yet."));
    juce::StringArray texts;
    const auto menu = browser.buildFoldersMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
    // The empty third text is the separator. The hint is marked disabled because it informs and
    // cannot be chosen.
    EXPECT_EQ (texts, juce::StringArray ({ "Custom folders (0/8)", "No custom folders. Use Add folders... (disabled)", "",
                                           "Standard VST3 folders (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3) are always included on Refresh" }));

    browser.getSearchBox().grabKeyboardFocus();
    // With no row to move to, the box does not claim the down key.
    EXPECT_FALSE (browser.getSearchBox().onKey (juce::KeyPress (juce::KeyPress::downKey)));
}

TEST_F (Browser, indexingStartsCancelsAndResumesFromTheBrowserWithTheStatusLineMoving)
{
    auto browser = make();
    browser->findButton ("Refresh library")->triggerClick();
    // Long enough to deliver the click, and short enough that the test counts on indexing still
    // being under way afterwards.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (library->isIndexing());
    browser->timerCallback();
    // Kept to show later that the status line has moved on from what it said during the run.
    const auto during = browser->getIndexingStatus().getText();
    // While a run is on, nothing that would start another may be pressed; only cancelling makes
    // sense.
    EXPECT_FALSE (browser->findButton ("Refresh library")->isEnabled());
    EXPECT_FALSE (browser->findButton ("Add folders...")->isEnabled());
    EXPECT_FALSE (browser->findButton ("Rescan selected")->isEnabled());
    EXPECT_TRUE (browser->findButton ("Cancel indexing")->isEnabled());

    browser->findButton ("Cancel indexing")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    browser->timerCallback();
    EXPECT_FALSE (library->isIndexing());
    EXPECT_EQ (browser->getIndexingStatus().getText(), "4 results / Indexing cancelled. Indexed effects kept.");
    EXPECT_NE (browser->getIndexingStatus().getText(), during);
    // Cancelling part way must not drop entries from the earlier run.
    EXPECT_EQ (browser->getResults().size(), 4u);

    // A cancelled run must not block the next one, which goes on to the end and turns the buttons
    // round again.
    browser->findButton ("Refresh library")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*library));
    browser->timerCallback();
    EXPECT_TRUE (browser->getIndexingStatus().getText().startsWith ("4 results / Library ready"));
    EXPECT_TRUE (browser->findButton ("Refresh library")->isEnabled());
    EXPECT_FALSE (browser->findButton ("Skip plugin")->isEnabled());
}

TEST_F (Browser, theWindowIs900By700AndShowsThePopulatedList)
{
    juce::Component anchor;
    anchor.setBounds (0, 0, 400, 300);
    // release() gives up the browser, so the window has to own and delete it.
    rvl::PluginBrowserWindow window (make().release(), anchor, rvl::darkPalette().window);
    EXPECT_EQ (window.getName(), "Add Effect - Plugin Library");
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // The size is capped by the display: a 1280 by 800 user area leaves 900 by 700, one of 800 by
    // 600 gives 768 by 536.
    const int expectedW = std::min (900, display->userArea.getWidth() - 32);
    const int expectedH = std::min (700, display->userArea.getHeight() - 64);
    EXPECT_EQ (window.getWidth(), expectedW);
    EXPECT_EQ (window.getHeight(), expectedH);
    window.showAndFocus();
    auto* browser = window.getBrowser();
    browser->getList().selectRow (1);
    browser->timerCallback();
    auto image = browser->createComponentSnapshot (browser->getLocalBounds(), true, 1.0f);
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots/add-effect-plugin-library.png");
    file.getParentDirectory().createDirectory();
    // A FileOutputStream writes on from the end of an existing file, so an old picture has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);

    bool closed = false;
    window.onClosed = [&]
    {
        closed = true;
    };
    // Escape is handled by the browser, yet it must hide the window around it and report the
    // closing.
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (closed);
    EXPECT_FALSE (window.isVisible());
}

TEST_F (Browser, theSearchTakesBackTheKeyboardWhileTheDisplayServerFocusesTheWindowAndOnlyThen)
{
    juce::Component anchor;
    anchor.setBounds (0, 0, 400, 300);
    rvl::PluginBrowserWindow window (make().release(), anchor, rvl::darkPalette().window);
    window.showAndFocus();
    auto& search = window.getBrowser()->getSearchBox();
    // The focus may sit on a child inside the search box, so a focused descendant counts as well.
    const auto searchFocused = [&search]
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && (focused == &search || search.isParentOf (focused));
    };
    // Both kinds of focus must be in place first: the framework's, on the search box, and the
    // display server's, on the window. Otherwise the next step would prove nothing.
    ASSERT_TRUE (rvl::test::pumpUntil (
        [&]
        {
            return searchFocused() && window.getPeer() != nullptr && window.getPeer()->isFocused();
        },
        10000));

    // The framework's focus gone while the server still gives the window the keyboard, as a
    // missed focus event leaves it on a busy machine: the search box takes it back.
    juce::Component::unfocusAllComponents();
    ASSERT_FALSE (searchFocused());
    EXPECT_TRUE (rvl::test::pumpUntil (searchFocused, 5000));

    // Another window the server focuses keeps its focus.
    juce::TextEditor other;
    // A desktop window of its own, so that the display server can move the keyboard to it and away
    // from the browser's window.
    other.setSize (200, 40);
    other.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    other.setVisible (true);
    other.toFront (true);
    ASSERT_TRUE (rvl::test::pumpUntil (
        [&]
        {
            return other.hasKeyboardFocus (true) && other.getPeer() != nullptr && other.getPeer()->isFocused();
        },
        10000));
    // Proving that nothing happens takes a wait: the browser gets 600 ms in which it could wrongly
    // take the focus back.
    rvl::test::pumpFor (600);
    EXPECT_TRUE (other.hasKeyboardFocus (true));
    EXPECT_FALSE (searchFocused());
}

TEST_F (Browser, searchTextTypedInOneThemeReadsInTheOther)
{
    auto browser = make();
    // Typed while the browser is still dark. A TextEditor keeps the colour its text was inserted
    // with, so a change of theme has to recolour text already there.
    browser->getSearchBox().setText ("Ravelinthorpe", false);
    // The darkest pixel of the search box: its text, in the light theme.
    const auto darkest = [&browser]
    {
        auto& box = browser->getSearchBox();
        const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
        float least = 1.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                least = std::min (least, image.getPixelAt (x, y).getPerceivedBrightness());
        return least;
    };
    browser->applyTheme (false);
    const auto typedInDark = darkest();
    // The same words typed again in the light theme give the brightness to compare with.
    browser->getSearchBox().setText ("Ravelinthorpe", false);
    const auto typedInLight = darkest();
    EXPECT_NEAR (typedInDark, typedInLight, 0.05f) << "text typed in the dark theme keeps its light colour";
    // Guards against both measurements agreeing only because neither text is dark.
    EXPECT_LT (typedInLight, 0.5f);

    // A search typed in one theme, pictured after the switch to the other, in both languages.
    for (const bool vietnamese : { false, true })
    {
        const rvl::test::ScopedUiLanguage uiLanguage (vietnamese);
        for (const bool dark : { true, false })
        {
            auto pictured = make();
            // Starts in the opposite theme, so the text in each picture has been through a switch.
            pictured->applyTheme (! dark);
            pictured->getSearchBox().setText ("Ravelinthorpe", false);
            pictured->applyTheme (dark);
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (
                juce::String ("screenshots/plugin-browser-search-") + (vietnamese ? "vi-" : "en-") + (dark ? "dark" : "light") + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (pictured->createComponentSnapshot (pictured->getLocalBounds(), true, 1.0f), out));
        }
    }
}

TEST_F (Browser, theFocusAWindowManagerGivesTheWindowGoesToItsSearchBox)
{
    juce::Component anchor;
    anchor.setBounds (0, 0, 400, 300);
    rvl::PluginBrowserWindow window (make().release(), anchor, rvl::darkPalette().window);
    // Shown without showAndFocus, so the search box can get the focus only through the window
    // passing it on.
    window.setVisible (true);
    // As a window manager does once it maps the window: the window itself is focused.
    window.grabKeyboardFocus();
    // Waits up to 200 * 10 ms = 2 s and stops at the first component focused, whichever it is; the
    // check below then names the one it must be.
    for (int i = 0; i < 200 && juce::Component::getCurrentlyFocusedComponent() == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &window.getBrowser()->getSearchBox());
}

namespace
{
/** HOME and the XDG folders pointed at a scratch home for one test, put back afterwards. */
class ScratchHome
{
public:
    // The variables are set for the whole process, so the object must be made before the code that
    // reads them and live as long as that code runs.
    explicit ScratchHome (const juce::File& home)
    {
        for (const auto& [name, path] : { std::pair<const char*, juce::String> { "HOME", home.getFullPathName() },
                                          { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName() },
                                          { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName() } })
        {
            const char* old = std::getenv (name);
            // Copied into a string, since setenv may overwrite the memory getenv points to. A
            // variable that was not set is kept as nullopt, apart from one set to an empty text.
            saved.push_back ({ name, old != nullptr ? std::optional<std::string> (old) : std::nullopt });
            ::setenv (name, path.toRawUTF8(), 1);
        }
    }
    ~ScratchHome()
    {
        // A variable that did not exist before is removed again, not left behind empty.
        for (const auto& [name, value] : saved)
            value.has_value() ? ::setenv (name, value->c_str(), 1) : ::unsetenv (name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};
} // namespace

// A streamer's first day on Linux: effects installed in ~/.vst3, one of them by its maker's
// folder, and beside them a bundle of another platform that is only a folder here.
TEST (BrowserOnTheUsersVst3Folder, refreshLibraryListsTheBundlesOfTheStandardFoldersAndAddFoldersTakesIt)
{
    // This test has no fixture class, so it starts the GUI side itself.
    rvl::test::ensureJuceGui();
    rvl::test::ScratchFolder scratch;
    const auto home = scratch.child ("home");
    const auto userFolder = home.getChildFile (".vst3");
    rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), userFolder, "RvlGain");
    // One folder deeper than RvlGain, so the scan has to look inside folders that are not bundles.
    rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlParams"), userFolder.getChildFile ("Ravelinthorpe Fixtures"), "RvlParams");
    // Has a bundle's name but no Linux module inside. It must give neither an entry nor a failed
    // scan, hence the "0 unavailable scans" below.
    userFolder.getChildFile ("Other.vst3/Contents/x86_64-win").createDirectory();
    const ScratchHome scratchHome (home);

    // The default folders are left as they are here, so ~/.vst3 is looked up in the scratch home
    // set just above.
    rvl::VstLibrary library (home.getChildFile (".local/share/Ravelinthorpe/Vst/scan-cache.xml"), false);
    library.setScannerExecutable (rvl::test::scannerHost());
    PluginBrowser browser (library, true, "Stream", {});
    browser.setSize (760, 620);
    browser.findButton ("Refresh library")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (library));
    browser.timerCallback();

    juce::StringArray names, statuses;
    for (const auto& e : browser.getResults())
    {
        names.add (e.description.name);
        statuses.add (e.status);
    }
    EXPECT_EQ (names, juce::StringArray ({ "RvlGain", "RvlParams" })) << library.getStatusText();
    EXPECT_EQ (statuses, juce::StringArray ({ "Available", "Available" }));
    EXPECT_EQ (browser.getIndexingStatus().getText(), "2 results / Library ready: 2 effects; 0 cached; 0 unavailable scans");
    // Scan records are keyed by module path, so a record under this key would mean ~/.vst3 itself
    // had been scanned as a plug-in.
    EXPECT_EQ (library.getScanRecords().count (userFolder.getFullPathName()), 0u) << "the folder is never taken for a module";

    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            const rvl::test::ScopedUiLanguage language (vietnamese);
            PluginBrowser shown (library, dark, "Stream", {});
            shown.setSize (760, 620);
            shown.timerCallback();
            rvl::test::saveScreenshot (shown, juce::String ("add-effect-home-vst3-") + (vietnamese ? "vi" : "en") + (dark ? "-dark" : "-light") + ".png");
        }

    // A standard folder may also be added as a custom one: it is accepted without a message. Its
    // two bundles are then reached by two routes but must still give two results.
    browser.addFolders ({ userFolder });
    EXPECT_EQ (browser.getLastActionText(), "");
    EXPECT_EQ (library.getCustomFolders(), juce::StringArray (userFolder.getFullPathName()));
    ASSERT_TRUE (rvl::test::runIndexingToEnd (library));
    browser.timerCallback();
    EXPECT_EQ (browser.getResults().size(), 2u) << "the same bundles, indexed once";
}

// A module that aborts while it is examined reads as the signal that ended it, in both
// languages and inside the detail's area; a file that is no shared object for this machine
// is not offered another try.
TEST (BrowserScanFailures, anAbortNamesItsSignalAndAGarbageModuleOffersNoRetry)
{
    rvl::test::ensureJuceGui();
    rvl::test::ScratchFolder scratch;
    const auto plugins = scratch.child ("plugins");
    // The module is loaded in the scanner's process, so its abort ends that process and not the
    // test.
    rvl::test::copyBundle (rvl::test::scannerFixture ("RvlAbortOnLoad.vst3"), plugins, "RvlAbortOnLoad");
    const auto garbage = plugins.getChildFile ("Garbage.vst3/Contents/x86_64-linux/Garbage.so");
    garbage.getParentDirectory().createDirectory();
    // Plain text under the path where a Linux bundle keeps its module: the scan finds it, but it
    // cannot be loaded as a shared object.
    ASSERT_TRUE (garbage.replaceWithText ("MZ this is no shared object for this machine"));
    rvl::VstLibrary library (scratch.child ("data/scan-cache.xml"), false);
    library.setScannerExecutable (rvl::test::scannerHost());
    library.setDefaultFolders ({});
    ASSERT_TRUE (library.addCustomFolders ({ plugins.getFullPathName() }).wasOk());
    ASSERT_TRUE (rvl::test::runIndexingToEnd (library));

    const auto aborted = plugins.getChildFile ("RvlAbortOnLoad.vst3").getFullPathName();
    // at() throws when there is no record, which fails the test at once. No scan runs after this,
    // so the reference stays good.
    const auto& record = library.getScanRecords().at (aborted);
    EXPECT_EQ (record.outcome, "Crash") << "the class the outcome keeps";
    // The code is stored signed, so it is cast to compare with the hexadecimal form; as a signed
    // number it is -1073740791.
    EXPECT_EQ ((std::uint32_t)record.exitCode, 0xC0000409u) << "the value the record keeps";
    EXPECT_EQ (record.detail, "Worker exit 0xc0000409");
    EXPECT_TRUE (library.describeModuleScan (aborted).endsWith (" ms / ended by signal 6 (SIGABRT)")) << library.describeModuleScan (aborted);
    // An abort may not happen again, so another try is offered; a file of the wrong kind would
    // fail the same way each time.
    EXPECT_TRUE (library.canRetryModule (aborted));
    EXPECT_FALSE (library.canRetryModule (plugins.getChildFile ("Garbage.vst3").getFullPathName()));

    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            const rvl::test::ScopedUiLanguage language (vietnamese);
            PluginBrowser browser (library, dark, "Stream", {});
            browser.setSize (760, 620);
            browser.refreshResults();
            browser.timerCallback();
            // Failed modules are listed too, so the user can read why they are unavailable.
            ASSERT_EQ (browser.getResults().size(), 2u);
            for (int row = 0; row < 2; ++row)
            {
                browser.getList().selectRow (row);
                // The tick after the selection brings the details and buttons up to date for this
                // row.
                browser.timerCallback();
                const auto& e = browser.getResults()[(size_t)row];
                const bool isGarbage = e.description.name == "Garbage";
                auto& status = browser.getSelectedStatus();
                const auto detail = status.getText();
                auto* retry = browser.findButton ("Rescan selected");
                ASSERT_NE (retry, nullptr);
                EXPECT_EQ (retry->isEnabled(), ! isGarbage) << detail;
                const auto garbageText = vietnamese ? juce::String::fromUTF8 ("không phải plugin cho máy tính này") : juce::String ("not a plugin for this computer");
                if (isGarbage)
                {
                    EXPECT_TRUE (detail.contains (garbageText)) << detail;
                }
                else
                {
                    EXPECT_TRUE (detail.contains (vietnamese ? juce::String::fromUTF8 ("dừng vì tín hiệu 6 (SIGABRT)") : juce::String ("ended by signal 6 (SIGABRT)")))
                        << detail;
                }
                // The recorded code must not reach the user in either form, hexadecimal or signed
                // decimal.
                EXPECT_FALSE (detail.contains ("0xc0000409") || detail.contains ("-1073740791")) << detail;

                // Each line wrapped at the label's width fits its height, above the buttons.
                const auto font = browser.getLookAndFeel().getLabelFont (status);
                const auto area = status.getBorderSize().subtractedFrom (status.getLocalBounds());
                int wrapped = 0;
                for (const auto& line : juce::StringArray::fromLines (detail))
                {
                    juce::GlyphArrangement glyphs;
                    glyphs.addJustifiedText (font, line, 0.0f, 0.0f, (float)area.getWidth(), juce::Justification::topLeft);
                    // Lays the line out at the label's width and divides the height by the font's:
                    // 45 px of text in a 15 px font is 3 rows. A line without glyphs has no box to
                    // measure and counts as one.
                    wrapped += std::max (1, glyphs.getNumGlyphs() == 0 ? 1 : (int)std::lround (glyphs.getBoundingBox (0, -1, true).getHeight() / font.getHeight()));
                }
                // Half a pixel is allowed for rounding in the measured heights.
                EXPECT_LE ((float)wrapped * font.getHeight(), (float)area.getHeight() + 0.5f) << detail;
                EXPECT_LE (status.getBottom(), browser.findButton ("Refresh library")->getY()) << "the buttons cover no detail";
                // Module, language and theme are all in the name, so the 2 * 2 * 2 = 8 pictures do
                // not overwrite each other.
                rvl::test::saveScreenshot (browser, juce::String ("plugin-browser-") + (isGarbage ? "garbage-" : "abort-") + (vietnamese ? "vi" : "en")
                                                        + (dark ? "-dark" : "-light") + ".png");
            }
        }
}
