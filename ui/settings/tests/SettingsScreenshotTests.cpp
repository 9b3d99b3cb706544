/*
 * Draws the settings view page by page in both languages, writes each picture to a PNG, and fails
 * when a text had to be cut to fit. The fixture fills the context with fixed cables, folders and
 * update results, so the pictures do not follow the machine's own devices. Each check sets the
 * state, shows the page, opens a capture and then takes the snapshot, since cut texts are recorded
 * while drawing. The update dialog is only drawn and saved, without a fit check.
 */
#include "plugins/VstLibrary.h"
#include "ui/look/UiText.h"
#include "ui/main/ShortcutPanel.h"
#include "ui/settings/AboutPage.h"
#include "ui/settings/SessionPanel.h"
#include "ui/settings/UpdateDialog.h"
#include "ui/settings/UpdateService.h"
#include "ui/settings/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** Collects every text that drawing had to cut while it is alive. */
struct FitCapture
{
    std::vector<TextFitIssue> issues;
    // Points the global hook at this object's own list. Only one capture may live at a time: a
    // second would take over the hook, and its end would leave the hook null for the first.
    FitCapture() { textFitCapture = &issues; }
    ~FitCapture() { textFitCapture = nullptr; }

    juce::String describe() const
    {
        juce::String s;
        for (const auto& i : issues)
            s << "\"" << i.text << "\" needs " << i.needed << " px, has " << i.available << "\n";
        return s;
    }
};

struct ScreenshotTest : ::testing::Test
{
    // Comes first because the recorder and the feed below take their taps from its engine.
    test::SettingsFixture f;
    test::EngineFolder scratch;
    StreamRecorder recorder { f.engine->getRecorderTap() };
    CallFeed feed { f.engine->getCallFeedTap() };
    std::shared_ptr<VstLibrary> library;
    update::Service service { juce::File (scratch.path()).getChildFile ("update-check.xml"), "https://127.0.0.1:9/latest.json",
                              [] (const juce::String&)
                              {
                                  return update::Result {};
                              } };

    // Builds a new library on each call and returns callbacks that capture the fixture, so the
    // context and its views must not outlive it.
    SettingsContext context()
    {
        library = std::make_shared<VstLibrary> (juce::File (scratch.path()).getChildFile ("scan-cache.xml"), false);
        auto c = f.context();
        c.getVstLibrary = [this]
        {
            return library;
        };
        c.getUpdateService = [this]
        {
            return &service;
        };
        c.createSessionPanel = [this]
        {
            auto panel = std::make_unique<SessionPanel> (recorder, feed, f.lookAndFeel);
            panel->listCables = []
            {
                return std::vector<CallFeed::Endpoint> { { "cable", "CABLE Input (VB-Audio Virtual Cable)" } };
            };
            panel->recordingFolder = []
            {
                return juce::File ("/home/user/Music/Ravelinthorpe Recordings");
            };
            // The id is set before the refresh, which then selects the matching entry so the
            // picture shows a chosen cable.
            panel->setSelectedEndpoint ("cable");
            panel->refreshCables();
            return panel;
        };
        c.createShortcutPanel = []
        {
            const MediaLibrary media;
            return std::unique_ptr<juce::Component> (
                std::make_unique<ShortcutPanel> (makeDefaultShortcuts (media), media, true, false, nullptr));
        };
        return c;
    }
};
} // namespace

TEST_F (ScreenshotTest, everyPageFitsAt880By640InBothLanguages)
{
    service.state.lastCheck = juce::Time (2026, 11, 26, 9, 30).toMilliseconds();
    auto view = f.makeView (context());
    for (const bool vietnamese : { false, true })
    {
        test::LanguageGuard language (vietnamese);
        // One view serves both languages, so this also tests relabelling an existing view instead
        // of building it again.
        view->updateLanguage();
        for (int page = 0; page < SettingsView::pageCount; ++page)
        {
            view->showPage (page);
            // Makes the page fully opaque, so the picture does not depend on the alpha it has at
            // that moment.
            view->getPage()->setAlpha (1.0f);
            test::pumpFor (20);
            // Opened after the message loop has run, so it holds only the texts cut while the
            // snapshot is drawn.
            FitCapture fits;
            const auto name = "settings-" + juce::String (page) + "-" + (vietnamese ? "vi" : "en");
            EXPECT_TRUE (test::writeScreenshot (*view, name));
            EXPECT_TRUE (fits.issues.empty()) << name << ":\n"
                                              << fits.describe();
        }
    }
}

TEST_F (ScreenshotTest, theAboutPageInEachStatusAndTheUpdateDialog)
{
    auto view = f.makeView (context());
    test::LanguageGuard english (false);
    struct Case
    {
        int status;
        const char *name, *message, *notes;
    };
    const Case cases[] = {
        { 0, "never-checked", "", "" },
        { 1, "checking", "", "" },
        { 2, "up-to-date", "", "" },
        { 3, "available", "", "Meters redraw faster.\nThe call feed reconnects on its own." },
        { 4, "no-release", "No release has been published yet.", "" },
        { 4, "failed", "The update server answered 503.", "" },
    };
    for (const auto& c : cases)
    {
        service.result = {};
        service.result.status = c.status;
        service.result.version = "1.2.0";
        service.result.message = c.message;
        service.result.notes = c.notes;
        // Leaves for another page and comes back, so the About page is shown afresh with this
        // row's result.
        view->showPage (6);
        view->showPage (7);
        view->getPage()->setAlpha (1.0f);
        FitCapture fits;
        EXPECT_TRUE (test::writeScreenshot (*view, juce::String ("settings-about-") + c.name));
        EXPECT_TRUE (fits.issues.empty()) << c.name << ":\n"
                                          << fits.describe();
    }

    for (const bool vietnamese : { false, true })
    {
        juce::Component owner;
        owner.setSize (900, 600);
        update::showUpdateDialog (owner, service, service.result, vietnamese);
        juce::Component* box = nullptr;
        // The dialog becomes modal only once messages run, so the loop is pumped for up to 2 s
        // until it can be found.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          box = juce::ModalComponentManager::getInstance()->getModalComponent (0);
                                          return box != nullptr;
                                      },
                                      2000));
        test::pumpFor (50);
        EXPECT_TRUE (test::writeScreenshot (*box, juce::String ("settings-update-dialog-") + (vietnamese ? "vi" : "en")));
        // Closes the dialog and lets its messages run while the owner still exists; the owner goes
        // out of scope at the end of this pass.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test::pumpFor (20);
    }
}
} // namespace rvl
