// Vietnamese plug-in browser: every row, its details and its tooltips, whatever the scan found.

#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/LibraryTestSupport.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/tests/VietnameseTestSupport.h"
#include "ui/rack/PluginBrowser.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rvl
{
using test::EnglishFinder;

TEST (VietnameseBrowser, everyRowItsDetailsAndItsTooltipsSpeakVietnameseWhateverTheScanFound)
{
    test::ensureJuceGui();
    const test::ScopedUiLanguage language (true);
    test::ScratchFolder scratch;
    const auto plugins = scratch.child ("vst3");
    plugins.createDirectory();
    // A working effect, an instrument (unsupported), and two modules whose scans fail: one
    // crashes its child, the other ends with a failure of another kind.
    for (const auto* name : { "RvlGain", "RvlSynth" })
        test::copyBundle (test::fixtureBundle (name), plugins, name);
    const auto chosen = scratch.child ("vst3b");
    chosen.createDirectory();
    const auto crashed = test::copyBundle (test::fixtureBundle ("RvlGain"), chosen, "Crashed");
    const auto failed = test::copyBundle (test::fixtureBundle ("RvlGain"), chosen, "Failed");
    VstLibrary library (scratch.child ("data/scan-cache.xml"), false);
    library.setScannerExecutable (test::scannerHost());
    library.setDefaultFolders ({});
    ASSERT_TRUE (library.addCustomFolders ({ plugins.getFullPathName() }).wasOk());
    ASSERT_TRUE (test::runIndexingToEnd (library));
    for (const auto& [module, fixture] : { std::pair { crashed, "crash" }, std::pair { failed, "other" } })
    {
        library.setScannerFixture (fixture);
        library.scanChosenLocation (module);
        ASSERT_TRUE (test::runIndexingToEnd (library));
    }

    EnglishFinder finder;
    finder.names = { "RvlGain", "RvlSynth", "Crashed", "Failed", "Ravelinthorpe Fixtures", "Instrument|Synth",
                     ": crash", ": other" }; // the plug-ins' and the fixture's own words
    for (const auto& e : library.getEntries())
        finder.names.insert (e.description.fileOrIdentifier); // paths come first: names are taken out in order
    for (const auto& [w, h] : { std::pair { 900, 700 }, std::pair { 650, 600 } })
    {
        PluginBrowser browser (library, true, "Voice", [] (VstLibrary::Entry) {});
        browser.setSize (w, h);
        browser.refreshResults();
        browser.timerCallback();
        ASSERT_EQ (browser.getResults().size(), 4u) << library.getStatusText();
        for (int row = 0; row < (int)browser.getResults().size(); ++row)
        {
            const auto& entry = browser.getResults()[(size_t)row];
            browser.getList().selectRow (row);
            browser.timerCallback();
            const auto where = "browser " + juce::String (w) + " " + entry.description.name;
            finder.check (where + " row tooltip", tr (browser.getTooltipForRow (row)).replace (entry.description.fileOrIdentifier, " "));
            finder.screen (where, browser);
            if (w == 900)
                test::saveScreenshot (browser, "vi-plugin-browser-" + entry.description.name + ".png");
        }
        // A plug-in's name is drawn as it is, even one that is an English word of the table.
        std::vector<juce::String> painted;
        paintedTextCapture = &painted;
        (void)test::render (browser);
        paintedTextCapture = nullptr;
        EXPECT_NE (std::find (painted.begin(), painted.end(), "Failed"), painted.end());
    }
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}
} // namespace rvl
