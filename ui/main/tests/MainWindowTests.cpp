/*
 * Drives the real main window on a private X desktop with a window manager, in some tests also
 * with a private JACK server. Each test opens the window, pumps the message loop until the window
 * manager, the device worker or the settings file has caught up, and then checks the result.
 * Restarts are played by quitting, clearing what the process remembers and opening again over the
 * same home folder, so only the settings file can carry state across. Two tests of remembered
 * window places need no window and work on text and rectangles alone.
 */
#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "platform/NativeWindowGeometry.h"
#include "platform/NativeWindowHints.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/SettingsFile.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/ChooserFolders.h"
#include "ui/look/LiveMode.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/VoicePage.h"
#include "ui/main/tests/PrivateDesktop.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateDialog.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <gtest/gtest.h>

#include <tuple>

#include <unistd.h>

namespace rvl
{
namespace
{
/** Whether the window is showing within 3 s. */
bool showsSoon (juce::Component& window)
{
    // The message loop has to run while waiting, since the window's showing depends on events that
    // are handled there.
    return test::pumpUntil ([&]
                            {
                                return window.isShowing();
                            },
                            3000);
}

/** A real window on a private desktop with a window manager, over a stopped engine. */
struct WindowOnDesktopTest : ::testing::Test
{
    // Declared first and so destroyed last, after everything that may still be connected to the
    // display.
    test::PrivateDesktop desktop;
    test::EngineFolder vst;
    juce::File home = juce::File::createTempFile ("rvl-window");
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainWindow> window;

    // The order matters: the desktop must be running before the toolkit starts, because the
    // toolkit connects to a display when it initialises. For that reason gui is a pointer filled
    // here and not a plain member.
    void SetUp() override
    {
        if (! test::PrivateDesktop::isInstalled())
            GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
        ASSERT_TRUE (desktop.start()) << "private desktop did not start";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        dataRoot().createDirectory();
        restoreWindowPlaces ({}); // the places are the process's: a repeated test starts afresh
    }

    // Goes from user to used: the window refers to the engine, and both need the toolkit. Each
    // reset does nothing on an empty pointer, so this also works after a skipped SetUp or a test
    // that has already called quit().
    void TearDown() override
    {
        window.reset();
        engine.reset();
        gui.reset();
        home.deleteRecursively();
    }

    // Must name the same folder that open() passes on through makeUserDataLocations, or the tests
    // would write and read a settings file the window does not use.
    juce::File dataRoot() const { return home.getChildFile ("share").getChildFile ("Ravelinthorpe"); }
    juce::File settingsFile() const { return dataRoot().getChildFile ("Ravelinthorpe-settings.xml"); }

    // Settings and environment variables a test wants seen at start-up must be in place before
    // this call. For a second call the earlier window has to be gone already, because the
    // assignment below destroys the engine it refers to.
    MainWindow& open()
    {
        engine = std::make_unique<AudioEngine> (false, false, std::string {}, vst.path(), false);
        window = std::make_unique<MainWindow> (*engine, makeUserDataLocations (home, home.getChildFile ("share"), home));
        return *window;
    }

    // Reads the file anew on each call and gives null when it does not load, so callers can poll
    // it while the window is still writing.
    std::unique_ptr<juce::XmlElement> readBack() const
    {
        std::unique_ptr<juce::XmlElement> root;
        return loadSettingsXml (settingsFile(), root).wasOk() ? std::move (root) : nullptr;
    }

    /** Waits until the window manager has answered and the window stays at this size. */
    static bool settlesAt (juce::Component& w, int width, int height)
    {
        // Counts polls in a row at the wanted size. One at another size sets it back to 0, so a
        // size the window merely passes through is not taken for the final one.
        int stable = 0;
        return test::pumpUntil ([&]
                                {
                                    stable = w.getWidth() == width && w.getHeight() == height ? stable + 1 : 0;
                                    return stable >= 5;
                                },
                                5000);
    }

    /** The application's quit: stop the tick, stop the device worker, wait, then destroy. */
    void quit()
    {
        // The controller belongs to the window, so the window may be destroyed only once the
        // worker has finished. The wait pumps messages, so work the worker hands to this thread
        // can still run. The engine stays until a test or TearDown resets it.
        auto* controller = window->getMainComponent().beginShutdown();
        ASSERT_NE (controller, nullptr);
        controller->markClosing();
        controller->stop();
        ASSERT_TRUE (test::pumpUntil ([controller]
                                      {
                                          return controller->isFinished();
                                      },
                                      5000));
        window.reset();
    }
};
/** The same window over an engine on a private JACK dummy server, with the settings of a
    user who chose that server. */
struct MainWindowOnJack : WindowOnDesktopTest
{
    test::JackServer jack;

    void SetUp() override
    {
        RVL_REQUIRE_JACKD();
        WindowOnDesktopTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function alone, so without
        // this check the server would be started with no desktop behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE (jack.start()) << "jackd did not start";
        // Written after the base SetUp, which creates the folder, and before a test calls open().
        // In these settings the backend value asio is the one that leads to JACK.
        settingsFile().replaceWithText ("<Ravelinthorpe audioBackend=\"asio\" microphone=\"system\" headphones=\"system\" "
                                        "inputChannel=\"0\" outputChannel=\"0\"/>");
    }

    void TearDown() override
    {
        // The engine goes first, so the server is not stopped while a client of it is still open.
        WindowOnDesktopTest::TearDown();
        jack.stop();
    }
};
} // namespace

TEST_F (MainWindowOnJack, aRealStartOpensTheWindowSettlesTheDeviceWritesTheSettingsAndQuitsCleanly)
{
    auto& w = open();
    auto& main = w.getMainComponent();
    EXPECT_EQ (w.getName(), "Ravelinthorpe");
    EXPECT_TRUE (w.isOnDesktop());
    EXPECT_TRUE (showsSoon (w));
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_EQ (w.getWidth(), 1100);
    EXPECT_EQ (w.getHeight(), 986);
    EXPECT_EQ (w.getConstrainer()->getMinimumWidth(), 1100);
    EXPECT_EQ (w.getConstrainer()->getMinimumHeight(), 740);
    EXPECT_EQ (w.getConstrainer()->getMaximumWidth(), 3200);
    EXPECT_EQ (w.getConstrainer()->getMaximumHeight(), 2000);
    EXPECT_EQ (main.getStatusText(), "Restoring audio. Mic muted.");

    // Not being busy is not enough, as a controller that has yet to begin is not busy either. The
    // second condition also waits until the window's own copy of the status shows the open device.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return main.getController() != nullptr && ! main.getController()->getStatus().busy
                                             && main.getStatusCopy().runtime.deviceOpen;
                                  },
                                  15000))
        << main.getController()->getStatus().text;
    EXPECT_EQ (main.getController()->getStatus().text, "Connected.");
    // The file written in SetUp has no schema attribute, so finding one proves that the
    // application has written the file since. The values checked next must have survived that
    // rewrite.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      auto r = readBack();
                                      return r != nullptr && r->hasAttribute ("schema");
                                  },
                                  3000));
    EXPECT_EQ (readBack()->getStringAttribute ("audioBackend"), "asio");
    EXPECT_EQ (readBack()->getStringAttribute ("microphone"), "system");

    // The close button asks the application; without one the window stays open.
    w.closeButtonPressed();
    EXPECT_TRUE (w.isOnDesktop());

    main.setDarkTheme (false); // a change the last ticks may not have written yet
    // Quitting has to write the theme change itself. The file can still be read afterwards because
    // the home folder stays until TearDown.
    quit();
    EXPECT_EQ (readBack()->getStringAttribute ("dark"), "0");
}

namespace
{
// Gives 0 for a component without a native window; expectChild checks for that before it asks the
// X server about the ID.
std::uintptr_t nativeOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (std::uintptr_t)peer->getNativeHandle() : 0;
}

/** The managed windows bottom to top, as the window manager stacks them. */
std::vector<std::uintptr_t> stacking()
{
    // xprop prints the property as a label, a # and a list of hexadecimal IDs. What follows the #
    // is split at commas, spaces and line ends, so "# 0x1a, 0x2b" gives 26 and 43. If xprop does
    // not start, the list is empty and above() answers false.
    juce::ChildProcess xprop;
    std::vector<std::uintptr_t> ids;
    if (! xprop.start (juce::StringArray { "/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING" }))
        return ids;
    auto text = xprop.readAllProcessOutput().fromFirstOccurrenceOf ("#", false, false);
    for (const auto& item : juce::StringArray::fromTokens (text, ", \n", ""))
        if (item.startsWith ("0x"))
            ids.push_back ((std::uintptr_t)item.substring (2).getHexValue64());
    return ids;
}

/** Where the X server has a window and its frame, for a failure's text. */
std::string serverPlace (std::uintptr_t window)
{
    // Asks the server and not the toolkit, whose own idea of the place may lag behind. A rectangle
    // reads as "10 20 300x200", and one the server cannot give as "nowhere".
    platform::NativeWindowGeometry server;
    const auto text = [] (const std::optional<platform::NativeRect>& r)
    {
        return r ? std::to_string (r->x) + " " + std::to_string (r->y) + " " + std::to_string (r->width) + "x" + std::to_string (r->height)
                 : std::string ("nowhere");
    };
    return text (server.clientRect (window)) + " (frame " + text (server.frameRect (window)) + ")";
}

bool above (std::uintptr_t upper, std::uintptr_t lower)
{
    const auto ids = stacking();
    // A later position in the list means higher on the screen. Both IDs must be found first: a
    // missing upper window would otherwise give end(), which compares greater than any real
    // position.
    const auto u = std::find (ids.begin(), ids.end(), upper), l = std::find (ids.begin(), ids.end(), lower);
    return u != ids.end() && l != ids.end() && u > l;
}
} // namespace

TEST_F (WindowOnDesktopTest, childWindowsOpenInFrontOfTheMixerInsideTheWorkAreaTransientForItAndTheQuitPromptIsSeen)
{
    auto& w = open();
    ASSERT_TRUE (showsSoon (w));
    test::pumpFor (300);
    auto& m = w.getMainComponent();
    const auto mixer = nativeOf (w);
    const auto work = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // owner: the window it was opened from, the mixer unless named.
    const auto expectChild = [&] (juce::Component& child, const char* name, juce::Component* owner = nullptr)
    {
        auto& from = owner != nullptr ? *owner : static_cast<juce::Component&> (w);
        SCOPED_TRACE (name);
        const auto id = nativeOf (child);
        ASSERT_NE (id, 0u);
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          return above (id, mixer);
                                      },
                                      5000))
            << "in front of the mixer";
        EXPECT_EQ (platform::readNativeTransientFor (id), nativeOf (from));
        EXPECT_TRUE (work.contains (child.getScreenBounds())) << child.getScreenBounds().toString() << " in " << work.toString();
        // A child almost as large as the work area has no room to be centred on its owner, so the
        // check is left out for it. Only the horizontal centre is compared, with 40 px of leeway.
        if (child.getWidth() < work.getWidth() - 40 && child.getHeight() < work.getHeight() - 40)
        {
            // A window the window manager has just framed can still be on its way to its place.
            const auto offCentre = [&]
            {
                return std::abs (child.getScreenBounds().getCentre().x - from.getScreenBounds().getCentre().x);
            };
            // The result is dropped on purpose: the EXPECT after it checks the same distance and
            // reports where toolkit and server have both windows.
            test::pumpUntil ([&]
                             {
                                 return offCentre() <= 40;
                             },
                             5000);
            EXPECT_LE (offCentre(), 40) << "centred on its owner: " << child.getScreenBounds().toString() << " over "
                                        << from.getScreenBounds().toString() << "; the server has them at "
                                        << serverPlace (id) << " over " << serverPlace (nativeOf (from));
        }
    };

    m.getSettingsAndUpdate().openSettingsWindow();
    ASSERT_NE (m.getSettingsAndUpdate().getSettingsWindow(), nullptr);
    expectChild (*m.getSettingsAndUpdate().getSettingsWindow(), "Settings");
    // Raises the mixer while Settings is still open, so the second request meets an existing
    // window and must bring it forward again.
    w.toFront (true);
    test::pumpFor (200);
    m.getSettingsAndUpdate().openSettingsWindow(); // asked for again: in front again
    expectChild (*m.getSettingsAndUpdate().getSettingsWindow(), "Settings again");
    m.getSettingsAndUpdate().getSettingsWindow()->setVisible (false);

    w.setSize (1300, 800); // too short to dock the effects editor: it opens as a window of its own
    test::pumpFor (300);
    m.getVoicePage().showVoiceEffects (3);
    test::pumpFor (200);
    auto* voice = m.getVoicePage().getVoiceEffectsView();
    ASSERT_NE (voice, nullptr);
    auto* editor = voice->getPanel().getEditorWindow();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->isOnDesktop());
    expectChild (*editor, "effects editor");
    m.getVoicePage().closeVoiceEffects();

    m.getVoicePage().openStreamEffects();
    ASSERT_NE (m.getVoicePage().getStreamRackWindow(), nullptr);
    expectChild (*m.getVoicePage().getStreamRackWindow(), "Stream Effects");

    // A plug-in's own editor, opened from Stream Effects: in front of both, transient for Stream Effects.
    auto* rack = m.getVoicePage().getStreamRackWindow()->getRack();
    ASSERT_NE (rack, nullptr);
    // The effect goes straight into the host's chain, past the rack's own controls. The rack must
    // therefore refresh before row 0 can be selected and its editor opened.
    const auto added = engine->getVstHost().addEffect (rack->getShownChain(), test::describeFixture ("RvlSmallEditor"), {});
    ASSERT_TRUE (added.wasOk()) << added.getErrorMessage();
    rack->refreshChain();
    rack->selectRow (0, false);
    rack->openSelectedEditor();
    ASSERT_EQ (rack->getEditorWindowCount(), 1) << engine->getVstHost().getStatusText();
    expectChild (*rack->getEditorWindow (0), "plug-in editor", m.getVoicePage().getStreamRackWindow());
    // expectChild compares the stacking with the mixer alone, so being in front of Stream Effects
    // needs a check of its own.
    EXPECT_TRUE (above (nativeOf (*rack->getEditorWindow (0)), nativeOf (*m.getVoicePage().getStreamRackWindow())));
    rack->closeEditorWindows();

    // The update box is a window of the mixer's own.
    auto* service = m.getSettingsAndUpdate().getUpdateService();
    ASSERT_NE (service, nullptr);
    // Filled in by hand, so the dialog has a release to show without any request being made.
    update::Result release;
    release.status = 3;
    release.version = "9.9.0";
    update::showUpdateDialog (m, *service, release, false);
    auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (box->isOnDesktop());
    expectChild (*box, "update dialog");
    // Cancelled dialogs finish through the message loop. The pump that follows lets the box go
    // away before the quit prompt is looked up as modal component 0.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpFor (100);
    // Puts Stream Effects over the mixer, where it could hide a prompt drawn inside the mixer
    // window.
    m.getVoicePage().getStreamRackWindow()->toFront (true);

    // The quit prompt asks inside the mixer: the window above it steps aside until answered.
    liveModeFlag() = true;
    EXPECT_FALSE (m.getProjectSession().requestClose());
    test::pumpFor (300);
    auto* prompt = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (prompt, nullptr);
    // The prompt's top-level component is the mixer itself, which shows that it did not open as a
    // desktop window of its own.
    EXPECT_EQ (prompt->getTopLevelComponent(), &w);
    EXPECT_FALSE (m.getVoicePage().getStreamRackWindow()->isVisible());
    juce::ModalComponentManager::getInstance()->getModalComponent (0)->exitModalState (0);
    test::pumpFor (200);
    EXPECT_TRUE (m.getVoicePage().getStreamRackWindow()->isVisible()) << "Stay: the window comes back";
    liveModeFlag() = false;
    quit();
}

TEST_F (WindowOnDesktopTest, theWindowGrowsWithItsContentUntilTheUserSetsItsHeight)
{
    auto& w = open();
    ASSERT_TRUE (showsSoon (w));
    ASSERT_TRUE (settlesAt (w, 1100, 986)) << w.getBounds().toString();
    const auto startBounds = w.getBounds();

    // The window adds the difference from the last preferred size, here 1292 - 1100 = 192 and 1034
    // - 986 = 48. As its height was still the remembered one, both are applied and 1034 becomes
    // the remembered height.
    w.growToPreferredSize (1292, 1034); // a Return added
    EXPECT_TRUE (settlesAt (w, 1292, 1034));
    EXPECT_EQ (w.getRememberedHeight(), 1034);

    // The difference is negative, so the size stays, yet 1100 x 986 is what the next call will
    // count from.
    w.growToPreferredSize (1100, 986); // removed again: the window keeps its size
    EXPECT_TRUE (settlesAt (w, 1292, 1034));

    w.setSize (1292, 900); // the user's own height
    ASSERT_TRUE (settlesAt (w, 1292, 900));
    // The preferred width rises from 1100 to 1292 again, so 192 is added to the present 1292 and
    // gives 1484. The height 900 is not the remembered 1034, so it counts as the user's and stays.
    w.growToPreferredSize (1292, 1034); // the Return added again: growth counts from the last look
    EXPECT_TRUE (settlesAt (w, 1484, 900));

    w.setFullScreen (true);
    test::pumpFor (300);
    ASSERT_TRUE (w.isFullScreen());
    const auto maximised = w.getBounds();
    EXPECT_NE (startBounds, maximised);
    // This asks for 44 more in height, but a maximised window must keep its bounds. The exact
    // comparison after the wait also catches a change of position.
    w.growToPreferredSize (1484, 1078);
    EXPECT_TRUE (settlesAt (w, maximised.getWidth(), maximised.getHeight()));
    EXPECT_EQ (w.getBounds(), maximised);
    quit();
}

TEST_F (MainWindowOnJack, theRealWindowIsRenderedAtTwoSizesInBothThemes)
{
    auto& w = open();
    auto& main = w.getMainComponent();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return main.getStatusCopy().runtime.deviceOpen && ! main.getStatusCopy().busy;
                                  },
                                  15000));
    test::pumpFor (500); // the setup card folds once the devices work

    // The pictures go to the working directory, not the temporary home, so TearDown does not
    // remove them.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("window-shots");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    struct Shot
    {
        int width, height;
        bool dark;
    };
    // The second size is the window's minimum, 1100 x 740, where the content has the least room.
    const Shot shots[] = { { 1280, 800, true }, { 1280, 800, false }, { 1100, 740, true }, { 1100, 740, false } };
    for (const auto& s : shots)
    {
        w.setSize (s.width, s.height);
        main.setDarkTheme (s.dark);
        test::pumpFor (100);
        // The content must be exactly the size set on the window; with the native title bar, the
        // toolkit's window takes nothing off for a bar of its own.
        EXPECT_EQ (main.getWidth(), s.width);
        EXPECT_EQ (main.getHeight(), s.height);
        const auto name = "main-" + juce::String (s.width) + "x" + juce::String (s.height) + (s.dark ? "-dark" : "-light") + ".png";
        EXPECT_TRUE (writeComponentSnapshotPng (main, folder.getChildFile (name), 1.0f)) << name;
        // No mouse is over the window on purpose: no tip may be drawn in the picture.
        std::function<bool (juce::Component&)> showsTip = [&showsTip] (juce::Component& c)
        {
            if (dynamic_cast<juce::TooltipWindow*> (&c) != nullptr && c.isVisible())
                return true;
            for (auto* child : c.getChildren())
                if (showsTip (*child))
                    return true;
            return false;
        };
        EXPECT_FALSE (showsTip (main)) << name;
    }
    quit();
}
} // namespace rvl

namespace rvl
{
namespace
{
/** The window's client area on the screen once the window manager has framed it and stopped
    moving it. A loaded window manager answers a newly mapped window late: until then the
    window stands where it was asked to stand, before its frame was added around it. */
juce::Rectangle<int> serverBounds (juce::Component& c)
{
    juce::Rectangle<int> last;
    // Twenty polls in a row must show the same bounds with a known frame size. A move or a missing
    // frame starts the count again, and after 8 s the bounds are returned as they are.
    int unchanged = 0;
    test::pumpUntil ([&]
                     {
                         const auto* peer = c.getPeer();
                         const auto now = c.getScreenBounds();
                         unchanged = peer != nullptr && (bool)peer->getFrameSizeIfPresent() && now == last ? unchanged + 1 : 0;
                         last = now;
                         return unchanged >= 20;
                     },
                     8000);
    return c.getScreenBounds();
}

bool runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    // The 0 asks for none of the tool's output, so there is nothing to read back. A tool that does
    // not start, runs past 5 s or exits with another code counts as failed.
    return tool.start (arguments, 0) && tool.waitForProcessToFinish (5000) && tool.getExitCode() == 0;
}

/** The user drags a window to x, y: true once it has left where it stood. A loaded window
    manager can drop a move request it gets while it is busy with the window; the user would
    drag again, and so does this, up to three times. */
bool userMoves (juce::Component& window, int x, int y, juce::Point<int> from)
{
    // from must be a settled position, as serverBounds gives it; otherwise a late shift by the
    // frame would pass for the move. True means that the window has left, not that it has arrived,
    // so callers ask serverBounds for the final place.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // A failing tool ends the attempts at once; only a request that ran but moved nothing
        // within 5 s is repeated.
        if (! runTool ({ "xdotool", "windowmove", juce::String ((juce::int64)nativeOf (window)), juce::String (x), juce::String (y) }))
            return false;
        if (test::pumpUntil ([&]
                             {
                                 return window.getScreenBounds().getPosition() != from;
                             },
                             5000))
            return true;
    }
    return false;
}

/** Expects a window back within 2 px of the place it was left at, once the window manager
    has framed it (a loaded one takes seconds). */
void expectBackWhereLeft (const char* name, juce::Component& window, juce::Rectangle<int> left)
{
    // The outcome of the wait is not used: the checks below look at each axis separately and name
    // the window and both places.
    test::pumpUntil ([&]
                     {
                         const auto now = window.getScreenBounds();
                         return std::abs (now.getX() - left.getX()) <= 2 && std::abs (now.getY() - left.getY()) <= 2;
                     },
                     10000);
    const auto shown = window.getScreenBounds();
    EXPECT_LE (std::abs (shown.getX() - left.getX()), 2) << name << " " << shown.toString() << " left at " << left.toString();
    EXPECT_LE (std::abs (shown.getY() - left.getY()), 2) << name << " " << shown.toString() << " left at " << left.toString();
}

TEST_F (WindowOnDesktopTest, aWindowTheUserMovedReopensWhereItWasLeftInsideTheWorkArea)
{
    auto& w = open();
    ASSERT_TRUE (showsSoon (w));
    test::pumpFor (300);
    auto& m = w.getMainComponent();
    const auto work = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    m.getSettingsAndUpdate().openSettingsWindow();
    // This pointer is used again after the window is closed, which works because closing Settings
    // hides it and does not delete it.
    auto* settings = m.getSettingsAndUpdate().getSettingsWindow();
    ASSERT_NE (settings, nullptr);
    ASSERT_TRUE (showsSoon (*settings));
    test::pumpFor (300);
    const auto first = serverBounds (*settings);
    EXPECT_LE (std::abs (first.getCentreX() - w.getScreenBounds().getCentreX()), 40) << "the first time: centred on the mixer";

    // The user drags it elsewhere (the window manager moves it), closes it and opens it again.
    ASSERT_TRUE (userMoves (*settings, 140, 90, first.getPosition()));
    test::pumpFor (300);
    // Taken after the move has settled and not assumed to be 140, 90, since the window manager
    // decides where the window really ends up.
    const auto left = serverBounds (*settings);
    settings->closeButtonPressed();
    test::pumpFor (500);
    ASSERT_FALSE (settings->isVisible());

    // The second round shows that reopening and closing do not themselves shift the place. Both
    // rounds compare with the same left, so small steps cannot add up unnoticed.
    for (int again = 0; again < 2; ++again)
    {
        SCOPED_TRACE (again);
        m.getSettingsAndUpdate().openSettingsWindow();
        ASSERT_TRUE (showsSoon (*settings));
        expectBackWhereLeft ("Settings", *settings, left);
        const auto shown = serverBounds (*settings);
        EXPECT_TRUE (work.contains (shown)) << shown.toString() << " in " << work.toString();
        settings->closeButtonPressed();
        test::pumpFor (300);
    }

    // Stream Effects is made anew each time it opens: it too comes back where it was left.
    m.getVoicePage().openStreamEffects();
    auto* rack = m.getVoicePage().getStreamRackWindow();
    ASSERT_NE (rack, nullptr);
    ASSERT_TRUE (showsSoon (*rack));
    const auto rackFirst = serverBounds (*rack);
    ASSERT_TRUE (userMoves (*rack, 260, 150, rackFirst.getPosition()));
    const auto rackLeft = serverBounds (*rack);
    rack->setVisible (false);
    test::pumpFor (300);
    m.getVoicePage().openStreamEffects();
    // The window is fetched again here because rack points to the earlier one, which the new
    // opening replaces.
    expectBackWhereLeft ("Stream Effects", *m.getVoicePage().getStreamRackWindow(), rackLeft);

    // Closed and started again: the settings file brings both back where they were left.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getController() != nullptr && ! m.getController()->getStatus().busy
                                             && m.getController()->getStatus().sequence > 0;
                                  },
                                  15000))
        << "a close before the start-up request settles saves no settings";
    quit();
    const auto saved = readBack();
    ASSERT_NE (saved, nullptr);
    const auto places = juce::StringArray::fromLines (saved->getStringAttribute ("windowPlaces"));
    // A saved line is x, y, width and height followed by the window's kind, parted by single
    // spaces. The whole line must match, so the size is checked along with the place.
    EXPECT_TRUE (places.contains (juce::String (left.getX()) + " " + juce::String (left.getY()) + " " + juce::String (left.getWidth()) + " "
                                  + juce::String (left.getHeight()) + " Settings"))
        << places.joinIntoString (" | ");
    restoreWindowPlaces ({}); // a new run: nothing in memory
    // open() builds the new engine before the assignment frees the old one, so without this reset
    // two engines would exist for a moment.
    engine.reset();
    auto& restarted = open();
    ASSERT_TRUE (showsSoon (restarted));
    test::pumpFor (300);
    auto& again = restarted.getMainComponent();
    again.getSettingsAndUpdate().openSettingsWindow();
    again.getVoicePage().openStreamEffects();
    ASSERT_TRUE (showsSoon (*again.getSettingsAndUpdate().getSettingsWindow()) && showsSoon (*again.getVoicePage().getStreamRackWindow()));
    // The tuple type is written out because the two windows have different classes and the list
    // needs one element type; both are handled as plain components.
    for (const auto& [name, child, wasLeft] : { std::tuple<const char*, juce::Component*, juce::Rectangle<int>> { "Settings", again.getSettingsAndUpdate().getSettingsWindow(), left },
                                                std::tuple<const char*, juce::Component*, juce::Rectangle<int>> { "Stream Effects", again.getVoicePage().getStreamRackWindow(), rackLeft } })
    {
        expectBackWhereLeft (name, *child, wasLeft);
        EXPECT_TRUE (work.contains (child->getScreenBounds())) << name;
    }
    quit();
}

TEST (WindowPlaces, aPlaceOnNoScreenAnyMoreFallsBackToTheMixersCentreAndAPartlyVisibleOneIsPulledIn)
{
    const juce::Rectangle<int> work { 0, 30, 1920, 1170 }, owner { 400, 100, 1100, 900 };
    const juce::Array<juce::Rectangle<int>> works { work };
    struct Case
    {
        const char* name;
        std::optional<juce::Rectangle<int>> last;
        juce::Rectangle<int> expected;
    };
    // The owner's centre is (950, 550), so an 800 x 600 window centred on it starts at (550, 250).
    // Pulling in moves the window just far enough: 1920 - 800 = 1120 at the right edge, and y = 30
    // at the top. A place wholly outside the work areas is not pulled in but given up.
    const Case cases[] = {
        { "never shown: centred on the mixer", std::nullopt, { 550, 250, 800, 600 } },
        { "left inside: kept", juce::Rectangle<int> { 100, 80, 800, 600 }, { 100, 80, 800, 600 } },
        { "left half off the right edge: pulled in", juce::Rectangle<int> { 1500, 80, 800, 600 }, { 1120, 80, 800, 600 } },
        { "left under the panel: pulled below it", juce::Rectangle<int> { 100, 0, 800, 600 }, { 100, 30, 800, 600 } },
        { "left on a screen that went away: centred", juce::Rectangle<int> { 2500, 80, 800, 600 }, { 550, 250, 800, 600 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (placedInside (c.last, owner, works, work, 800, 600), c.expected) << c.name;
}

TEST (WindowPlaces, theSettingsFilesPlacesComeBackLatestFirstAndALineThatDoesNotReadIsDropped)
{
    const juce::String good = "1 2 300 200 Good";
    // Each line breaks one rule: four numbers, digits with at most a minus sign, a size above
    // zero, a kind that is not empty, single spaces between the parts, and no number as long as
    // seven digits.
    const char* unreadable[] = {
        "1 2 300 Kind",
        "a 2 300 200 Kind",
        "1 2 0 200 Kind",
        "1 2 300 -4 Kind",
        "1 2 300 200 ",
        "1 2 300 200",
        "1  2 300 200 Kind",
        "1234567 2 300 200 Kind",
        "+1 2 300 200 Kind",
        "1.5 2 300 200 Kind",
    };
    for (const auto* line : unreadable)
    {
        // The good line follows the bad one, so the test also shows that a dropped line does not
        // stop the reading of those after it.
        restoreWindowPlaces (juce::String (line) + "\n" + good);
        EXPECT_EQ (windowPlacesText(), good) << line;
    }

    // A window of another screen on the left keeps its negative place; at most 32 are kept.
    const auto editorKind = [] (int i)
    {
        // The kind is everything after the fourth number. This one holds spaces, a letter outside
        // ASCII and the characters that XML treats specially, and must come back unchanged.
        return "Plug-in editor: " + juce::String::fromUTF8 ("Nº") + juce::String (i) + " <&\"'>";
    };
    juce::StringArray many;
    for (int i = 0; i < 40; ++i)
        many.add (juce::String (-1900 + i) + " 40 700 500 " + editorKind (i));
    restoreWindowPlaces (many.joinIntoString ("\n"));
    // Leaves the first 32 of the 40 lines as the expected text. The latest place stands first, so
    // the oldest are the ones dropped: number 0 is found below and number 35 is not.
    many.removeRange (32, 8);
    EXPECT_EQ (windowPlacesText(), many.joinIntoString ("\n"));
    EXPECT_EQ (lastWindowPlace (editorKind (0)), std::optional (juce::Rectangle<int> (-1900, 40, 700, 500)));
    EXPECT_EQ (lastWindowPlace (editorKind (35)), std::nullopt);
    // The places belong to the process, so they are cleared for the tests that follow.
    restoreWindowPlaces ({});
    EXPECT_TRUE (windowPlacesText().isEmpty());
}

TEST_F (WindowOnDesktopTest, theMusicChooserStartsInTheMusicFolderThenInTheLastFolderAlsoAfterARestart)
{
    // The user's music folder as the desktop names it, and a folder elsewhere holding a track.
    const auto config = home.getChildFile ("config"), music = home.getChildFile ("Tunes"), other = home.getChildFile ("Elsewhere");
    config.createDirectory();
    music.createDirectory();
    other.createDirectory();
    // The file is picked but never has to play, so plain text will do. It is the only entry in the
    // folder, which is why the list is expected to reach exactly one row.
    other.getChildFile ("take.wav").replaceWithText ("not audio");
    config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    // Both variables are set before open(), so the music folder is looked up in the file above,
    // where $HOME/Tunes becomes the Tunes folder in the test's home.
    platform::setEnvironmentVariable ("HOME", home.getFullPathName().toRawUTF8());
    platform::setEnvironmentVariable ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8());

    const auto shownChooser = []() -> juce::FileBrowserComponent*
    {
        // Finds the toolkit's own dialog by type, so another modal window, or none, gives null and
        // callers can poll. The browser is looked for among the box's children and then one level
        // deeper.
        auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        if (box == nullptr)
            return nullptr;
        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child))
                return b;
        for (auto* child : box->getChildren())
            for (auto* inner : child->getChildren())
                if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (inner))
                    return b;
        return nullptr;
    };
    const auto openChooser = [&] (MainComponent& m) -> juce::FileBrowserComponent*
    {
        // Settled first: a close before the start-up request settles saves no settings.
        test::pumpUntil ([&]
                         {
                             return m.getController() != nullptr && ! m.getController()->getStatus().busy
                                    && m.getController()->getStatus().sequence > 0;
                         },
                         15000);
        // The argument -1 asks for music files, as the dialog title checked below confirms.
        m.getMediaPanels().getMusicPanel()->chooseMediaFile (-1);
        juce::FileBrowserComponent* browser = nullptr;
        test::pumpUntil ([&]
                         {
                             // Assigns and tests in one step, so the pointer found by the last
                             // poll is what the lambda returns; after 5 s without a dialog it is
                             // null.
                             return (browser = shownChooser()) != nullptr;
                         },
                         5000);
        return browser;
    };

    {
        // The block ends the first run: w and the browser pointers are of no use after quit(), and
        // the second run below declares its own.
        auto& w = open();
        ASSERT_TRUE (showsSoon (w));
        auto* browser = openChooser (w.getMainComponent());
        ASSERT_NE (browser, nullptr) << "no chooser of the toolkit's own (is zenity installed?)";
        EXPECT_EQ (browser->getRoot(), music);
        auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        EXPECT_EQ (box->getName(), "Add music files");

        // The user goes to the other folder and picks the track there.
        browser->setRoot (other);
        auto* list = dynamic_cast<juce::ListBox*> (browser->getDisplayComponent());
        ASSERT_NE (list, nullptr);
        // The folder is listed in the background after setRoot, so the row may take a moment to
        // appear.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return list->getModel() != nullptr && list->getModel()->getNumRows() == 1;
                                      },
                                      5000));
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          // The row is selected again on each poll until the
                                          // browser reports the file, as one selection made while
                                          // the list is still filling may not last.
                                          list->selectRow (0);
                                          return browser->getNumSelectedFiles() == 1;
                                      },
                                      5000));
        // Closes the dialog with 1, as accepting it does. The pump after it lets the result
        // arrive, which is what makes Elsewhere the remembered folder for the next opening.
        box->exitModalState (1);
        test::pumpFor (300);

        auto* again = openChooser (w.getMainComponent());
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->getRoot(), other) << "the second opening";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test::pumpFor (200);
        quit();
    }
    ASSERT_NE (readBack(), nullptr);
    // Read after quit() and before the second run, so this is what the first run left behind for
    // it.
    EXPECT_EQ (readBack()->getStringAttribute ("musicChooserFolder"), other.getFullPathName());

    // A new run: nothing in memory, the settings file remembers.
    restoreChooserFolder (ChooserKind::music, {});
    engine.reset();
    auto& w = open();
    ASSERT_TRUE (showsSoon (w));
    auto* browser = openChooser (w.getMainComponent());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), other);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpFor (200);
    // The remembered folder disappears while the application runs. The next opening must notice
    // that and start in the music folder instead of a path that no longer exists.
    other.deleteRecursively();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    auto* fallback = openChooser (w.getMainComponent());
    ASSERT_NE (fallback, nullptr);
    EXPECT_EQ (fallback->getRoot(), music) << "a remembered folder that is gone";
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpFor (200);
    quit();
}
} // namespace
} // namespace rvl

namespace rvl
{
namespace
{
TEST_F (WindowOnDesktopTest, aJackChoiceWithoutARunningServerReadsAsAnUnavailableBackendInTheWindow)
{
    // Nobody runs a server of this name, and the window must not start one.
    const auto serverName = "rvl-none-" + juce::Uuid().toString();
    platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER", serverName.toRawUTF8());
    settingsFile().replaceWithText ("<Ravelinthorpe audioBackend=\"asio\" microphone=\"system\" headphones=\"system\" "
                                    "inputChannel=\"0\" outputChannel=\"0\"/>");
    auto& w = open();
    auto& main = w.getMainComponent();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return main.getController() != nullptr && ! main.getController()->getStatus().busy
                                             && main.getController()->getStatus().sequence > 0;
                                  },
                                  15000));
    // The controller has settled, but the window takes the status over on its own tick, so it gets
    // time to update the tooltip checked below.
    test::pumpFor (500);
    EXPECT_EQ (main.getController()->getStatus().text, "Audio backend unavailable. Audio stays stopped; mic muted.");
    EXPECT_FALSE (main.getStatusCopy().runtime.deviceOpen);
    juce::Button* settingsButton = nullptr;
    // Walks all levels of the component tree and knows the button by its text. The search does not
    // stop at a match, so the last one found is kept.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "Settings")
                settingsButton = b;
            find (*child);
        }
    };
    find (main);
    ASSERT_NE (settingsButton, nullptr);
    // The tooltip must give the same reason as the controller's status, so the user finds it at
    // the button that leads to the settings.
    EXPECT_EQ (settingsButton->getTooltip(), "Audio backend unavailable. Audio stays stopped; mic muted.");
    // A JACK server leaves a shared memory file that carries its name and the user's ID. Its
    // absence shows that the failed connection did not start one.
    EXPECT_FALSE (juce::File ("/dev/shm/jack_" + serverName + "_" + juce::String ((int)::getuid()) + "_0").exists()) << "a server was started";
    quit();
}
} // namespace
} // namespace rvl
