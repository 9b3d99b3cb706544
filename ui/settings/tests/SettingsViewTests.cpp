/*
 * Builds a settings view from the shared fixture, drives it by page number, button click, language
 * switch and resize, and inspects the page component it then holds. The session and shortcut
 * panels come from callbacks in the context, which some tests replace before the view is created.
 * The UI language is a shared flag, so tests that switch it change the flag first and then tell
 * the view through updateLanguage.
 */
#include "ui/main/ShortcutPanel.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/DiagnosticsPage.h"
#include "ui/settings/PerformancePage.h"
#include "ui/settings/PluginsPage.h"
#include "ui/settings/SessionPanel.h"
#include "ui/settings/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
using test::LanguageGuard;
using test::SettingsFixture;

TEST (SettingsView, navigationLabelsFollowTheLanguageWhileAccessibleTitlesStayEnglish)
{
    SettingsFixture f;
    LanguageGuard english (false);
    auto view = f.makeView (f.context());
    const char* titles[] = { "Audio settings", "Performance settings", "Recording and call settings", "Plugins settings",
                             "Shortcuts settings", "Appearance settings", "Diagnostics settings", "About and updates settings" };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (view->getNavigationButton (i).getButtonText(), SettingsView::pageLabel (i, false));
        EXPECT_EQ (view->getNavigationButton (i).getTitle(), titles[i]);
    }
    vietnameseUi() = true;
    view->updateLanguage();
    EXPECT_EQ (view->getNavigationButton (0).getButtonText(), juce::String::fromUTF8 ("Âm thanh"));
    EXPECT_EQ (view->getNavigationButton (7).getButtonText(), juce::String::fromUTF8 ("Giới thiệu & cập nhật"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (view->getNavigationButton (i).getTitle(), titles[i]) << i;
}

TEST (SettingsView, aLanguageChangeRebuildsOnlyPagesOneThreeFiveAndSeven)
{
    SettingsFixture f;
    LanguageGuard english (false);
    auto view = f.makeView (f.context());
    for (int index = 0; index < 8; ++index)
    {
        view->showPage (index);
        ASSERT_NE (view->getPage(), nullptr);
        // A mark on the object, since a rebuilt page may take the old one's address.
        view->getPage()->getProperties().set ("seen", true);
        // The flag is flipped in each round rather than set, so every page meets a real change:
        // page 0 goes from English to Vietnamese, page 1 back to English, and so on.
        vietnameseUi() = ! vietnameseUi().load();
        view->updateLanguage();
        const bool rebuilt = index == 1 || index == 3 || index == 5 || index == 7;
        // A missing mark means that the page object was replaced. Pages 0, 2, 4 and 6 must keep
        // theirs, so whatever state those objects hold survives the switch.
        EXPECT_EQ (! view->getPage()->getProperties().contains ("seen"), rebuilt) << "page " << index;
        EXPECT_EQ (view->getCurrentIndex(), index);
    }
}

TEST (SettingsView, clickingTheShownPageKeepsItAndAnotherPageReplacesIt)
{
    SettingsFixture f;
    auto view = f.makeView (f.context());
    ASSERT_NE (dynamic_cast<AudioSettings*> (view->getPage()), nullptr);
    view->getPage()->getProperties().set ("seen", true);
    // The view opens on page 0, so this click asks for the page already shown. The mark is still
    // there only if the same object stays in place.
    ASSERT_TRUE (test::clickAndDeliver (view->getNavigationButton (0)));
    EXPECT_TRUE (view->getPage()->getProperties().contains ("seen"));
    EXPECT_TRUE ((bool)view->getNavigationButton (0).getProperties()["primary"]);

    ASSERT_TRUE (test::clickAndDeliver (view->getNavigationButton (6)));
    EXPECT_NE (dynamic_cast<DiagnosticsPage*> (view->getPage()), nullptr);
    EXPECT_FALSE ((bool)view->getNavigationButton (0).getProperties()["primary"]);
    EXPECT_TRUE ((bool)view->getNavigationButton (6).getProperties()["primary"]);

    // Out of range shows the Diagnostics page; a missing session panel leaves an empty page.
    view->showPage (42);
    EXPECT_NE (dynamic_cast<DiagnosticsPage*> (view->getPage()), nullptr);
    view->showPage (2);
    ASSERT_NE (view->getPage(), nullptr);
    EXPECT_EQ (view->getPage()->getNumChildComponents(), 0);
}

TEST (SettingsView, pagesGetAtLeastOnePixelNeverScrollSidewaysAndTheSessionPageStaysNarrow)
{
    SettingsFixture f;
    auto context = f.context();
    context.createSessionPanel = []
    {
        return std::unique_ptr<SessionPanel>();
    };
    // The row count is known only once the callback has run, which is why page 4 carries -1 in the
    // table and gets its expected height inside the loop.
    int shortcutRows = 0;
    context.createShortcutPanel = [&]
    {
        const MediaLibrary media;
        auto panel = std::make_unique<ShortcutPanel> (makeDefaultShortcuts (media), media, true, false, nullptr);
        shortcutRows = panel->getNumRows();
        return std::unique_ptr<juce::Component> (std::move (panel));
    };
    auto view = f.makeView (std::move (context));
    struct Case
    {
        int width, height, page, expectedMinimumHeight;
    };
    // A page has a minimum height and otherwise fills the viewport. In the second row a view 300
    // pixels high still gives page 0 its 492 pixels; page 1 needs 279 + 68 = 347 and page 5 needs
    // 14 + 4 * 68 = 286.
    const Case cases[] = {
        { 880, 640, 0, 640 },
        { 880, 300, 0, 492 },
        { 880, 300, 1, 279 + 68 },
        { 880, 200, 5, 14 + 68 * 4 },
        { 880, 100, 7, 68 + 270 },
        { 880, 100, 3, 210 },
        { 100, 640, 6, 630 },
        { 880, 100, 4, -1 },
    };
    for (auto c : cases)
    {
        view->setSize (c.width, c.height);
        view->showPage (c.page);
        auto* page = view->getPage();
        if (c.page == 4)
        {
            ASSERT_GT (shortcutRows, 0);
            // The height grows by 36 pixels a row: 10 rows would need 210 + 360 = 570. The loop
            // copies each case, so c can be changed here.
            c.expectedMinimumHeight = 210 + 36 * shortcutRows;
        }
        EXPECT_GE (page->getWidth(), 1) << c.page;
        EXPECT_EQ (page->getHeight(), juce::jmax (c.expectedMinimumHeight, view->getViewport().getHeight())) << c.page;
        EXPECT_FALSE (view->getViewport().isHorizontalScrollBarShown()) << c.page;
    }
}

TEST (SettingsView, theSessionPageIsAtMost492PixelsWide)
{
    SettingsFixture f;
    // The panel is built from these two objects, and they are declared before the view so that
    // they are destroyed after it.
    StreamRecorder recorder (f.engine->getRecorderTap());
    CallFeed feed (f.engine->getCallFeedTap());
    auto context = f.context();
    context.createSessionPanel = [&]
    {
        auto panel = std::make_unique<SessionPanel> (recorder, feed, f.lookAndFeel);
        panel->listCables = []
        {
            return std::vector<CallFeed::Endpoint> {};
        };
        return panel;
    };
    auto view = f.makeView (std::move (context));
    view->setSize (1400, 700);
    view->showPage (2);
    auto* panel = dynamic_cast<SessionPanel*> (view->getPage());
    ASSERT_NE (panel, nullptr);
    // The view is 1400 pixels wide, yet the panel stops at 492, while its height still follows the
    // viewport above a minimum of 432.
    EXPECT_EQ (panel->getWidth(), 492);
    EXPECT_EQ (panel->getHeight(), juce::jmax (432, view->getViewport().getHeight()));
    EXPECT_FALSE (panel->close.isVisible());
    EXPECT_FALSE (panel->language.isVisible());
}
} // namespace rvl
