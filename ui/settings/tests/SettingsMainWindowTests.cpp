/*
 * Tests how the main window handles its settings dialog and the update check, over a fake host.
 * Update results are mostly passed straight to the handler, so the decision between dialog, status
 * line and silence is tested without a network; one test starts real checks against a loopback
 * port where nobody listens. The Live flag, the update site and the modal dialogs belong to the
 * whole process, so the fixture clears or restores them after a test. Settings have to be written
 * before make(), because the window takes the update site from them.
 */
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateDialog.h"
#include "ui/settings/UpdateService.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Base classes are constructed from left to right. Listing this one before the window fixture has
// the GUI running before anything in that fixture is built.
struct GuiFirst
{
    GuiFirst() { test::ensureJuceGui(); }
};

/** The main window over a fake host, with the update site put back afterwards. */
struct SettingsMainTest : ::testing::Test, GuiFirst, test::MainWindowFixture
{
    // Read while the fixture is constructed, before a test can create a window that changes the
    // site.
    juce::String previousBase = update::getUpdateBaseUrl();

    // This body runs before the base classes are destroyed, so the dialogs are dismissed while the
    // window fixture still exists. Dismissal is delivered through the message loop, hence the
    // short pump.
    ~SettingsMainTest() override
    {
        liveModeFlag() = false;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test::pumpFor (20);
        update::setUpdateBaseUrl (previousBase);
    }

    juce::File stateFile() const { return settingsFile().getSiblingFile ("update-check.xml"); }

    int settingsWindowsOnDesktop() const
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            n += dynamic_cast<SettingsWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
        return n;
    }

    static int modalCount() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    // Status 3 is the outcome that offers a release; the other fields keep their defaults.
    static update::Result newer (const juce::String& version)
    {
        update::Result r;
        r.status = 3;
        r.version = version;
        return r;
    }
};
} // namespace

TEST_F (SettingsMainTest, theSettingsButtonOpensOneDialogThatClosingOnlyHides)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    auto* button = dynamic_cast<juce::Button*> (m.findControl ("settings"));
    ASSERT_NE (button, nullptr);
    button->triggerClick();
    // The click is posted, so the window appears only after the message loop has run.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getSettingsAndUpdate().getSettingsWindow() != nullptr;
                                  },
                                  2000));
    auto* window = m.getSettingsAndUpdate().getSettingsWindow();
    EXPECT_EQ (window->getName(), "Settings");
    EXPECT_TRUE (window->isVisible());
    auto* view = m.getSettingsAndUpdate().getSettingsView();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getWidth(), 880);
    EXPECT_EQ (view->getHeight(), 666);
    // Leaves the first page on purpose: the index 3 read after reopening shows that the view was
    // kept and not built anew.
    view->showPage (3);

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    m.getSettingsAndUpdate().openSettingsWindow();
    EXPECT_EQ (m.getSettingsAndUpdate().getSettingsWindow(), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (m.getSettingsAndUpdate().getSettingsView()->getCurrentIndex(), 3) << "the dialog keeps the page it had";
    EXPECT_EQ (settingsWindowsOnDesktop(), 1);

    // The theme changes while the dialog is open, so the existing window has to be recoloured.
    m.setDarkTheme (false);
    EXPECT_EQ (window->getBackgroundColour(), lightPalette().window);
}

TEST_F (SettingsMainTest, aNewerReleaseGivesTheDialogOrWhileLiveOnlyTheStatusLine)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    // The handler is static and takes a weak reference, since a result may arrive after the window
    // has gone. The last step passes a null one to stand for that.
    const juce::WeakReference<SettingsAndUpdate> safe (&m.getSettingsAndUpdate());
    m.getSettingsAndUpdate().getUpdateService()->state.skipped = "2.0.0";

    SettingsAndUpdate::handleUpdateResult (safe, newer ("2.0.0"), false);
    EXPECT_EQ (modalCount(), 0) << "an automatic check keeps a skipped version quiet";

    liveModeFlag() = true;
    // The check is manual here, so the skipped version no longer explains the silence: Live alone
    // holds the dialog back and sends the news to the status line.
    SettingsAndUpdate::handleUpdateResult (safe, newer ("2.0.0"), true);
    EXPECT_EQ (m.getStatusText(), "Ravelinthorpe 2.0.0 is available: Settings > About and updates.");
    EXPECT_EQ (modalCount(), 0) << "no dialog while Live";

    liveModeFlag() = false;
    // Version 2.1.0 is not skipped and Live is off, so only status 4 can keep the dialog away. The
    // same version with status 3 opens it in the next step.
    auto failed = newer ("2.1.0");
    failed.status = 4;
    SettingsAndUpdate::handleUpdateResult (safe, failed, false);
    EXPECT_EQ (modalCount(), 0) << "a failed check shows nothing";
    SettingsAndUpdate::handleUpdateResult (safe, newer ("2.1.0"), false);
    EXPECT_EQ (modalCount(), 1);

    SettingsAndUpdate::handleUpdateResult (nullptr, newer ("2.1.0"), true);
    EXPECT_EQ (modalCount(), 1) << "a window that is gone shows nothing";
}

TEST_F (SettingsMainTest, theAutomaticCheckRunsOnlyWhenSwitchedOnAndADayHasPassed)
{
    // Nothing but the loopback address, and a port nobody listens on.
    writeSettings ("updateBaseUrl=\"https://127.0.0.1:9/rvl/\"");
    auto& m = make();
    ASSERT_TRUE (settle());
    EXPECT_EQ (update::getUpdateBaseUrl(), "https://127.0.0.1:9/rvl/");
    EXPECT_EQ (m.getSettingsAndUpdate().getUpdateService()->releaseUrl, "https://127.0.0.1:9/rvl/latest.json");
    EXPECT_EQ (m.getSettingsAndUpdate().getUpdateService()->stateFile, stateFile());
    const juce::WeakReference<SettingsAndUpdate> safe (&m.getSettingsAndUpdate());
    // Times are in milliseconds: 3600000 is an hour and 86400000 a day. The third case lies a
    // second beyond the day, so it is due whatever the rounding. A last check in the future also
    // counts as due; otherwise a clock set back would hold checks off until it caught up.
    const auto now = juce::Time::currentTimeMillis();

    struct Case
    {
        const char* name;
        bool automatic;
        std::int64_t lastCheck;
        bool checks;
    };
    const Case cases[] = {
        { "switched off", false, 0, false },
        { "an hour ago", true, now - 3600000, false },
        { "a day ago", true, now - 86400000 - 1000, true },
        { "clock set back", true, now + 3600000, true },
    };
    for (const auto& c : cases)
    {
        auto& service = *m.getSettingsAndUpdate().getUpdateService();
        // Status 1 means that a check is running, and the service drops a second one. Without this
        // wait the check from the previous case could make the next one start no thread.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return service.result.status != 1;
                                      },
                                      15000))
            << c.name;
        service.state.automatic = c.automatic;
        service.state.lastCheck = c.lastCheck;
        stateFile().deleteFile();
        // The counter covers the whole process, so only its difference tells what this case
        // started.
        const auto threads = update::Service::threadsStarted();
        SettingsAndUpdate::runAutomaticUpdateCheck (safe);
        // There is no pump before these lines: both the thread start and the state file have to be
        // done when the call returns.
        EXPECT_EQ (update::Service::threadsStarted() - threads, c.checks ? 1 : 0) << c.name;
        EXPECT_EQ (stateFile().existsAsFile(), c.checks) << c.name << ": only a started check writes the state file";
    }
    // Lets the last case's check run to its failure, so that the absence of a dialog is judged
    // after the result has been delivered.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getSettingsAndUpdate().getUpdateService()->result.status == 4;
                                  },
                                  15000));
    EXPECT_EQ (modalCount(), 0);
}

TEST_F (SettingsMainTest, anUpdateSiteThatIsNotHttpsOrLacksTheSlashIsRefusedButKeptInTheFile)
{
    // The site is process-wide. Setting the default first means that finding it again below is not
    // owed to, or spoiled by, an earlier test's value.
    ASSERT_TRUE (update::setUpdateBaseUrl (update::defaultUpdateBaseUrl));
    // The scheme is https, so the missing slash at the end is what gets this address refused.
    writeSettings ("updateBaseUrl=\"https://site.example.evil\"");
    auto& m = make();
    ASSERT_TRUE (settle());
    EXPECT_EQ (update::getUpdateBaseUrl(), update::defaultUpdateBaseUrl);
    EXPECT_EQ (m.getSettingsAndUpdate().getUpdateService()->releaseUrl, juce::String (update::defaultUpdateBaseUrl) + "latest.json");
    // The microphone entry shows that the program has saved the file itself. Before that, finding
    // the refused address would only prove what the test wrote.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return settingsFile().loadFileAsString().contains ("microphone=");
                                  },
                                  3000));
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("updateBaseUrl=\"https://site.example.evil\""));
}
} // namespace rvl
