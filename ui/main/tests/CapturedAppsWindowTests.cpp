/*
 * Drives the real main window end to end: players run as separate processes on a private sound
 * server, and the tests click through the chooser, then watch slots, cards, meters, tooltips and
 * lanes. The base fixture starts and stops the servers, and the derived one changes the audio
 * backend by overriding the virtual hooks that SetUp reads. A test launches its players first and
 * then calls open(), which builds engine and window from the settings SetUp wrote. Window, engine
 * and sound server react with a delay, so after an action the tests pump the message loop until a
 * condition holds or a time limit passes. Snapshots go to window-shots under the working
 * directory, to be looked at by eye.
 */
#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "io/tests/CaptureFixture.h"
#include "platform/ProcessTable.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/main/AppCard.h"
#include "ui/main/AppChooser.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <set>

namespace rvl
{
namespace
{
/** The real window over an engine on a private JACK dummy server (or, for a user of the
    shared backend, on the private sound server itself), with a private sound server whose
    players the window may capture. */
struct CapturedAppsOnJack : test::CaptureFixture
{
    test::PrivateDesktop desktop;
    // Started in SetUp only when onJack() is true, but stopped in TearDown either way.
    test::JackServer jack;
    test::EngineFolder vst;
    // Set in SetUp, because it lies inside the base fixture's folder. It is the root of the
    // settings and user data that open() hands to the window.
    juce::File home;
    // Declared before engine and window: members are destroyed in reverse order, so even without
    // TearDown's resets JUCE would outlast both of them.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainWindow> window;

    /** The user's devices, as the settings file holds them. */
    virtual juce::String deviceSettings() const
    {
        // These are XML attributes, spliced as they stand into the root element that SetUp writes,
        // so an override must return well-formed name="value" pairs.
        return "audioBackend=\"asio\" microphone=\"system\" headphones=\"system\" inputChannel=\"0\" outputChannel=\"0\"";
    }
    // Decides whether SetUp demands and starts jackd. It must agree with the audioBackend that
    // deviceSettings() names.
    virtual bool onJack() const { return true; }

    // Runs the virtual hooks, which is fine here because GoogleTest calls SetUp after the whole
    // object is constructed. The programs needed are checked first, then the servers start, then
    // the settings are written, and JUCE comes last.
    void SetUp() override
    {
        if (onJack())
            RVL_REQUIRE_JACKD();
        if (! test::PrivateDesktop::isInstalled())
            GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
        test::CaptureFixture::SetUp();
        // A skip or a fatal failure inside the base SetUp returns from that function alone, so its
        // outcome has to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE (desktop.start()) << "private desktop did not start";
        if (onJack())
        {
            ASSERT_TRUE (jack.start()) << "jackd did not start";
        }
        home = folder.getChildFile ("home");
        dataRoot().createDirectory();
        // Written before open() builds the window, so that the window starts with these devices.
        // setupCollapsed="0" keeps the setup card open, where the "Choose apps" button is.
        dataRoot().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<Ravelinthorpe " + deviceSettings() + " setupCollapsed=\"0\"/>");
        // Comes after the desktop, the JACK server and the settings file, so that JUCE starts in a
        // finished environment.
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    // GoogleTest calls this after a skipped or failed SetUp too, so it must cope with members that
    // were not created or started.
    void TearDown() override
    {
        // The window is null if the test ended before open().
        if (window != nullptr)
        {
            auto* controller = window->getMainComponent().beginShutdown();
            controller->markClosing();
            controller->stop();
            // stop() is not taken as the end: the controller finishes while messages are pumped.
            // The result is ignored, so after 5 seconds the teardown goes on regardless.
            test::pumpUntil ([controller]
                             {
                                 return controller->isFinished();
                             },
                             5000);
        }
        // The order matters: the window was built on a reference to the engine, both need JUCE,
        // and the engine may still be a client of the JACK server. Each is dropped before what it
        // stands on.
        window.reset();
        engine.reset();
        gui.reset();
        jack.stop();
        test::CaptureFixture::TearDown();
    }

    // Lies beneath the same share folder that open() passes to makeUserDataLocations. Change the
    // two together, or the settings from SetUp and the window's data part ways.
    juce::File dataRoot() const { return home.getChildFile ("share").getChildFile ("Ravelinthorpe"); }

    // Builds the engine, then the window on it, and waits up to 15 seconds for the devices. It
    // returns a value, so it can use EXPECT but not ASSERT: a test goes on after a failure here
    // unless it checks again itself. The reference is good until TearDown resets the window.
    MainComponent& open()
    {
        engine = std::make_unique<AudioEngine> (false, false, std::string {}, vst.path(), true);
        window = std::make_unique<MainWindow> (*engine, makeUserDataLocations (home, home.getChildFile ("share"), home));
        auto& main = window->getMainComponent();
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          // An open device is not enough: the request must also be
                                          // finished, so that a test's next step does not meet a
                                          // controller still at work.
                                          return main.getStatusCopy().runtime.deviceOpen && ! main.getStatusCopy().busy;
                                      },
                                      15000))
            << main.getStatusText() << "\n"
            << main.getStatusCopy().text << " (succeeded " << main.getStatusCopy().succeeded << "; the device: \"" << engine->getLastDeviceError() << "\", the plug-ins' preparation " << engine->getVstHost().getPrepareState() << ")";
        return main;
    }

    /** The player's executable under another name, so that it is an application of its own. */
    juce::String copyOfPlayer (const juce::String& name)
    {
        const auto copy = folder.getChildFile (name);
        EXPECT_TRUE (juce::File (playerPath).copyFileTo (copy));
        // launch() has to run this file, so the permission must be set before the path is handed
        // out.
        EXPECT_TRUE (copy.setExecutePermission (true));
        return copy.getFullPathName();
    }

    /** Clicks "Choose apps" once it is enabled and waits until the list is ready. */
    MusicSelector& openChooser (MainComponent& main, const std::function<bool (MusicSelector&)>& ready)
    {
        // Casting to a reference throws std::bad_cast if the control is not a button, which ends
        // the test here rather than at a later click.
        auto& chooseApps = dynamic_cast<juce::Button&> (*main.findControl ("chooseApps"));
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          return chooseApps.isEnabled();
                                      },
                                      5000));
        // triggerClick() only posts a message, so the click happens while the loop below is
        // pumped. The same button closes an open chooser, so call this while it is closed.
        chooseApps.triggerClick();
        auto& selector = *main.getCapturedApps()->getSelector();
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          return selector.isVisible() && ready (selector);
                                      },
                                      5000))
            << selector.getNumRows() << " rows: " << rowTexts (selector);
        return selector;
    }

    /** A paplay player's row: the sound server's name of it ("paplay") with its executable's,
        where paplay is a link to pacat. */
    static juce::String paplayRow()
    {
        // getLinkedTarget() gives the file itself when it is no link. With a link to pacat the row
        // reads "paplay (pacat)"; with a real paplay binary it is just "paplay".
        const auto executable = juce::File ("/usr/bin/paplay").getLinkedTarget().getFileName();
        return executable == "paplay" ? executable : "paplay (" + executable + ")";
    }

    // The rows' texts for failure messages. The list keeps components for rows in view, so a row
    // scrolled out yields null and is left out.
    static juce::String rowTexts (MusicSelector& selector)
    {
        juce::StringArray texts;
        for (int r = 0; r < selector.getNumRows(); ++r)
            if (auto* box = dynamic_cast<juce::ToggleButton*> (selector.getList().getComponentForRowNumber (r)))
                texts.add (box->getButtonText());
        return texts.joinIntoString (" | ");
    }

    // Finds a row by its exact text, or gives null if no row in view has it. The list reuses its
    // row components, so look a row up afresh instead of keeping the pointer once the list may
    // have changed.
    static juce::ToggleButton* rowNamed (MusicSelector& selector, const juce::String& name)
    {
        for (int r = 0; r < selector.getNumRows(); ++r)
            if (auto* box = dynamic_cast<juce::ToggleButton*> (selector.getList().getComponentForRowNumber (r)))
                if (box->getButtonText() == name)
                    return box;
        return nullptr;
    }

    /** The largest Stream music peak over the next ms milliseconds. */
    float streamMusicPeak (int ms)
    {
        auto& meter = engine->getPeakMeter (AudioEngine::streamMusicPeak);
        // This reading is thrown away, so that sound from before the call, such as a level from
        // before a fader move, does not count.
        meter.takeReading();
        // Stays at 0 if no valid reading arrives, which callers see as silence.
        float peak = 0.0f;
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            // Pumping instead of sleeping keeps the window working during the measurement. At 20
            // ms a turn, 400 ms gives about 20 readings at most.
            test::pumpFor (20);
            if (const auto r = meter.takeReading(); r.valid)
                peak = juce::jmax (peak, r.left, r.right);
        }
        return peak;
    }
};
} // namespace

// Takes two players through one long run: choosing, route check, meters, fader, second slot, saved
// state and stopped audio. Later stages build on earlier ones, so the conditions they rest on are
// ASSERTs.
TEST_F (CapturedAppsOnJack, thePlayerChosenInTheChooserIsCapturedMetredAndItsFaderSetsItsLevelInTheStream)
{
    // An icon for the second player, as a desktop would install it.
    const auto share = folder.getChildFile ("xdg");
    // The same path goes into the desktop entry's Exec line and into launch(), which ties the
    // running process to that entry and its icon.
    const auto tonePlayer = copyOfPlayer ("toneplayer");
    share.getChildFile ("applications").createDirectory();
    share.getChildFile ("applications/toneplayer.desktop")
        .replaceWithText ("[Desktop Entry]\nType=Application\nName=Tone player\nExec=" + tonePlayer + " %U\nIcon=toneplayer\n");
    {
        juce::Image icon (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (icon);
        g.setColour (juce::Colour (0xffe8a33d));
        g.fillEllipse (1.0f, 1.0f, 14.0f, 14.0f);
        const auto png = share.getChildFile ("icons/hicolor/16x16/apps/toneplayer.png");
        // FileOutputStream does not create missing folders. The path follows the icon theme
        // layout, so that Icon=toneplayer resolves to this file.
        png.getParentDirectory().createDirectory();
        // The enclosing block closes the stream, so the PNG is complete on disk before the window
        // can look for it.
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (icon, out));
    }
    // Changes the whole process's environment, so it has to come before the window opens and is
    // undone at the end of the test.
    setenv ("XDG_DATA_HOME", share.getFullPathName().toRawUTF8(), 1);

    auto& player = play ("other_out", 440);
    auto& secondPlayer = launch ({ tonePlayer, "--playback", "--latency-msec=20", "--device=other_out", "--file-format=wav", tone (660).getFullPathName() });
    auto& main = open();
    // open() reports a failure without stopping the test; without a device nothing below could
    // work, so it is asserted here.
    ASSERT_TRUE (main.getStatusCopy().runtime.deviceOpen);
    // From here on the window chooses, captures and follows players once a second; its
    // thread (this one) never walks /proc for that.
    const auto scansBefore = platform::processScansOnThisThread();
    auto& section = *main.getCapturedApps();
    auto& chooseApps = dynamic_cast<juce::Button&> (*main.findControl ("chooseApps"));

    // This user keeps the audio setup card open, where "Choose apps" is.
    test::pumpFor (500);
    ASSERT_FALSE (main.isSetupCollapsed());

    // The chooser lists the player by name; a click puts it into the first slot.
    auto& selector = openChooser (main, [] (MusicSelector& list)
                                  {
                                      return rowNamed (list, paplayRow()) != nullptr && rowNamed (list, "toneplayer") != nullptr;
                                  });
    // openChooser() does not stop the test when its wait runs out, so the row is checked before it
    // is used.
    ASSERT_NE (rowNamed (selector, paplayRow()), nullptr);
    EXPECT_TRUE (selector.getList().hasKeyboardFocus (true) || selector.getList().isShowing());
    rowNamed (selector, paplayRow())->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      // The slot takes the executable's name, while the row that
                                      // was clicked may read "paplay (pacat)".
                                      return section.getSlots()[0].displayName == "pacat" && ! section.isBusy (0);
                                  },
                                  5000));
    EXPECT_EQ (section.getSlots()[0].processId, (std::uint32_t)player.processId());
    EXPECT_EQ (chooseApps.getButtonText(), "1 app selected");

    auto& card = section.getCards()->getCard (0);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return engine->isLaneCapturing (0);
                                  },
                                  8000))
        << card.status;
    EXPECT_TRUE (card.isShowing());
    // The JACK output is no sink of the sound server, so where the player is heard cannot be
    // verified: the Stream gets it, the headphones are kept from a second copy.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return card.status == "Route unverified";
                                  },
                                  5000))
        << card.status;
    EXPECT_TRUE (card.blocked);
    // A blocked Headphones fader is dimmed to 0.62 opacity; the headset test below expects 1.0
    // once the route is verified as separate. The tooltip shows that the level is kept as a saved
    // one.
    EXPECT_NEAR (card.headphones.getAlpha(), 0.62f, 0.005f);
    EXPECT_TRUE (card.headphones.getTooltip().startsWith ("Saved Headphones level."));
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return card.getTooltip().startsWith ("With JACK the mixer cannot see where this app is heard");
                                  },
                                  3000))
        << card.getTooltip();

    // The Stream meter moves with the tone (0.5 peak at unity); the Headphones meter stays empty.
    float seenStream = 0.0f, seenPhones = 0.0f;
    std::set<float> distinct;
    // The maximum is gathered over many polls, so no single poll has to meet the peak. 0.4 leaves
    // room below the tone's 0.5, and more than three distinct levels show a meter that moves
    // instead of one stuck at a value.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      seenStream = juce::jmax (seenStream, card.streamMeter.levelL);
                                      seenPhones = juce::jmax (seenPhones, card.headphonesMeter.levelL);
                                      distinct.insert (card.streamMeter.levelL);
                                      return seenStream > 0.4f && card.streamMeter.fill[0] > 0 && distinct.size() > 3;
                                  },
                                  5000))
        << seenStream;
    EXPECT_LT (seenPhones, 0.001f);
    auto& label = dynamic_cast<juce::Label&> (*main.findControl ("capturedMusicLabel"));
    EXPECT_EQ (label.getText(), "Total Phones");
    EXPECT_TRUE (label.isShowing());
    // The label has to sit directly on top of its fader, with no gap.
    EXPECT_EQ (label.getBottom(), main.findControl ("Music you hear")->getY());

    // The card's Stream fader sets the player's level in the Stream: -12 dB.
    const auto before = streamMusicPeak (400);
    // Guards the division below: a ratio to near silence would say nothing about the fader.
    ASSERT_GT (before, 0.1f);
    // The synchronous notification runs the listeners inside this call, so the lane's level can be
    // read on the next line. 25 on the fader is a linear gain of 0.25, and 20 * log10(0.25) is
    // about -12 dB.
    card.stream.setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine->getLaneControl (0).streamLevel.load().level, 0.25f);
    // Lets audio still at the old level pass before the second measurement starts.
    test::pumpFor (100);
    const auto after = streamMusicPeak (400);
    // Compares a ratio, so the tone's absolute level drops out. From a peak of 0.5 the expected
    // result is 0.125, and 0.105 to 0.145 passes.
    EXPECT_NEAR (after / before, 0.25f, 0.04f) << before << " -> " << after;

    // A second application, with its desktop icon.
    auto* secondRow = rowNamed (selector, "toneplayer");
    // The chooser is still open from the first pick, so this row is found without opening it
    // again.
    ASSERT_NE (secondRow, nullptr);
    EXPECT_TRUE (secondRow->isEnabled());
    secondRow->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return section.getSlots()[1].displayName == "toneplayer" && ! section.isBusy (1);
                                  },
                                  5000))
        << main.getStatusText() << " / " << section.getSlots()[1].displayName << " / " << (int)selector.isVisible();
    auto& second = section.getCards()->getCard (1);
    EXPECT_TRUE (second.icon.isValid());
    EXPECT_EQ (second.getX(), 130);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return engine->isLaneCapturing (1) && second.status == "Route unverified";
                                  },
                                  8000))
        << second.status;
    EXPECT_FALSE (rowNamed (selector, paplayRow()) == nullptr);
    // Choosing a second application adds to the choice: the first one's row must stay ticked.
    EXPECT_TRUE (rowNamed (selector, paplayRow())->getToggleState());
    test::pumpFor (300);

    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("window-shots");
    // createDirectory() also succeeds when the folder is already there from an earlier run.
    ASSERT_TRUE (shots.createDirectory().wasOk());
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("captured-apps-chooser-dark.png"), 1.0f));
    // The chooser is open, so this click closes it and uncovers the cards for the next snapshots.
    chooseApps.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! selector.isVisible();
                                  },
                                  2000));
    test::pumpFor (200);
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("captured-apps-cards-dark.png"), 1.0f));
    main.setDarkTheme (false);
    test::pumpFor (200);
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("captured-apps-cards-light.png"), 1.0f));

    // A project's applications carry no process: the second slot is set by its path alone
    // and holds the running instance again once its lane reports the player.
    const auto saved = section.getState();
    // The saved level is the gain from 0 to 1, not the fader's 25.
    EXPECT_FLOAT_EQ (saved.apps[0].stream, 0.25f);
    section.setState (saved);
    EXPECT_EQ (section.getSlots()[0].processId, (std::uint32_t)player.processId()) << "slot 0 keeps the instance it had";
    EXPECT_EQ (section.getSlots()[1].executablePath, tonePlayer);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return section.getSlots()[1].processId == (std::uint32_t)secondPlayer.processId();
                                  },
                                  5000));
    // The system can reuse a process id, so the instance counts as found again only when its
    // creation time is filled in too.
    EXPECT_NE (section.getSlots()[1].creationTime, 0u);
    // Finding the process again must leave the saved form as it was; otherwise merely loading a
    // project would make it differ from what was stored.
    EXPECT_EQ (section.getState(), saved);

    // Audio stopped: the card of the running player says its levels are ready.
    main.getController()->configure (test::jackSystemRequest(), AudioConfigurationController::stopAudioRun);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return card.status == "Levels ready";
                                  },
                                  8000))
        << card.status;
    // The meters may clear a moment after the status changes.
    test::pumpFor (100);
    // Compared with exactly zero: a level still decaying would not pass.
    EXPECT_EQ (card.streamMeter.levelL, 0.0f) << "offline meters";
    // The count was taken after open(), so scans made while the window was being built are left
    // out; those from choosing, capturing, restoring and stopping would show up here.
    EXPECT_EQ (platform::processScansOnThisThread(), scansBefore) << "walks of /proc on the message thread";
    // Tests that run later in the same process must not see this test's desktop entry and icon.
    unsetenv ("XDG_DATA_HOME");
}

namespace
{
/** A user of the shared backend with one headset: the mixer plays on the private sound
    server's only sink and records from its headset microphone. */
struct CapturedAppsOnOneHeadset : CapturedAppsOnJack
{
    juce::String deviceSettings() const override
    {
        // The device names must equal the first strings of the pairs in initialSources() and
        // initialSinks(); the second strings are the readable descriptions.
        return "audioBackend=\"shared\" microphone=\"headset_mic\" headphones=\"headset\" "
               "inputChannel=\"0\" outputChannel=\"0\"";
    }
    bool onJack() const override { return false; }
    // The name "headset" is also what the tests give a player as PULSE_SINK, to place it on the
    // mixer's own device.
    std::vector<std::pair<juce::String, juce::String>> initialSinks() const override { return { { "headset", "Headset" } }; }
    std::vector<std::pair<juce::String, juce::String>> initialSources() const override
    {
        return { { "headset_mic", "Headset Microphone" } };
    }

    /** Picks the application in the chooser, as a click would, and closes the chooser. */
    void choose (MainComponent& main, const juce::String& row, const juce::String& name)
    {
        // row is the text in the chooser and name what the slot holds afterwards, for example
        // "paplay (pacat)" and "pacat". The wait looks at slot 0, so this suits the first
        // application chosen. Its ASSERTs return from here alone, so the caller has to check
        // HasFatalFailure().
        auto& selector = openChooser (main, [&row] (MusicSelector& list)
                                      {
                                          return rowNamed (list, row) != nullptr;
                                      });
        ASSERT_NE (rowNamed (selector, row), nullptr);
        rowNamed (selector, row)->triggerClick();
        auto& section = *main.getCapturedApps();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return section.getSlots()[0].displayName == name && ! section.isBusy (0);
                                      },
                                      5000));
        // A second click on the same button closes the chooser.
        dynamic_cast<juce::Button&> (*main.findControl ("chooseApps")).triggerClick();
    }

    /** The tooltip as the window would draw it, for a look at its words. */
    static void writeTooltipPng (juce::LookAndFeel& laf, const juce::String& text, const juce::File& png)
    {
        // The 420 by 300 area limits how the text may wrap. Only the width and height of the
        // result are used, as the image holds nothing but the tooltip.
        const auto bounds = laf.getTooltipBounds (text, { 0, 0 }, { 0, 0, 420, 300 });
        juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics g (image);
        laf.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
        // JUCE's FileOutputStream appends to an existing file, so a picture from an earlier run
        // has to go first.
        png.deleteFile();
        juce::FileOutputStream out (png);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
};
} // namespace

// Follows one player through both verified routes: first on the mixer's own headset, where a copy
// would be heard twice, then moved to other speakers, where the copy may reach the headphones.
TEST_F (CapturedAppsOnOneHeadset, aPlayerOnTheHeadsetIsVerifiedAsDirectAndOnAnotherDeviceAsSafeForTheHeadphones)
{
    // env sets PULSE_SINK for this player alone and then replaces itself with paplay, so the
    // process id stays that of the player whose stream is looked up later.
    auto& player = launch ({ "/usr/bin/env", "PULSE_SINK=headset", "/usr/bin/paplay", "--latency-msec=20", tone (440).getFullPathName() });
    auto& main = open();
    ASSERT_EQ (main.getStatusCopy().requested.backend, 0);
    choose (main, paplayRow(), "pacat");
    // A fatal failure in choose() does not end this test by itself, and without a filled slot
    // there would be no card to watch.
    if (HasFatalFailure())
        return;
    auto& card = main.getCapturedApps()->getCards()->getCard (0);
    auto& listen = dynamic_cast<juce::Button&> (*main.findControl ("listen"));

    // The player shares the headset with the mixer: it is heard directly, never twice.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return card.status == "Direct playback";
                                  },
                                  8000))
        << card.status << " / " << engine->getLaneSource (0)->getDiagnosticText();
    EXPECT_TRUE (card.blocked);
    EXPECT_TRUE (card.getTooltip().startsWith ("This app already plays on your headphones device")) << card.getTooltip();
    // Listening to the Stream would bring the player to the headset a second time, so the button
    // stays off while the player is heard there directly.
    EXPECT_FALSE (listen.isEnabled());

    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("window-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("one-headset-direct-dark.png"), 1.0f));

    // The user moves the player to new speakers: its copy may now reach the headphones.
    ASSERT_GE (server.loadNullSink ("speakers", "Speakers"), 0);
    const auto stream = sinkInputOf (player.processId());
    // A negative index means no stream was found for the process, and pactl would have nothing to
    // move.
    ASSERT_GE (stream, 0);
    server.pactl ({ "move-sink-input", juce::String (stream), "speakers" });
    // Nothing is clicked after the move: the window has to notice by itself that the running
    // stream changed its device.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return card.status == "Captured / Headphones";
                                  },
                                  8000))
        << card.status << " / " << engine->getLaneSource (0)->getDiagnosticText();
    EXPECT_FALSE (card.blocked);
    EXPECT_NEAR (card.headphones.getAlpha(), 1.0f, 0.005f);
    EXPECT_TRUE (card.getTooltip().startsWith ("This app plays on another device")) << card.getTooltip();
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return listen.isEnabled();
                                  },
                                  5000))
        << "Listen to Stream is allowed once every captured route is verified as separate";
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("one-headset-separate-dark.png"), 1.0f));
    main.setDarkTheme (false);
    test::pumpFor (200);
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("one-headset-separate-light.png"), 1.0f));
    // A tooltip is not part of the main component's snapshot, so it is drawn on its own.
    writeTooltipPng (main.getLookAndFeel(), card.getTooltip(), shots.getChildFile ("one-headset-separate-tooltip-en.png"));

    // This flag is shared by the whole process. Setting it does not change texts already on show,
    // so updateTexts() follows, and the flag goes back to false at the end so that later tests
    // find the English words they compare with.
    vietnameseUi() = true;
    main.updateTexts();
    test::pumpFor (400);
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      // A juce::String made from a plain char literal expects
                                      // ASCII, so these bytes need the explicit UTF-8 pointer.
                                      return card.getTooltip().startsWith (juce::CharPointer_UTF8 ("\xe1\xbb\xa8ng d\xe1\xbb\xa5ng"));
                                  },
                                  3000))
        << card.getTooltip();
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("one-headset-separate-light-vi.png"), 1.0f));
    writeTooltipPng (main.getLookAndFeel(), card.getTooltip(), shots.getChildFile ("one-headset-separate-tooltip-vi.png"));
    vietnameseUi() = false;
}
} // namespace rvl

namespace rvl
{
// Both players share one executable, so names alone from the executable could not tell them apart.
// The chooser and the card use the stream's name, while the slot keeps the executable's identity.
TEST_F (CapturedAppsOnOneHeadset, twoPlayersOfOneExecutableShowTheNamesTheirStreamsGiveInTheChooserAndOnTheCard)
{
    auto& tonePlayer = launch ({ "/usr/bin/env", "PULSE_SINK=headset", "/usr/bin/paplay", "--client-name=Tone Player", "--latency-msec=20",
                                 tone (440).getFullPathName() });
    auto& alarm = launch ({ "/usr/bin/env", "PULSE_SINK=headset", "/usr/bin/paplay", "--client-name=Alarm Clock", "--latency-msec=20",
                            tone (660).getFullPathName() });
    auto& main = open();
    // With two instances of one executable the row ends in the process id, as in "Tone Player
    // (pacat) · PID 1234"; the lone player in the tests above has no such ending.
    const auto middleDot = juce::String::fromUTF8 (" \xc2\xb7 PID ");
    // paplay is often a link to pacat: the executable's name is the link's target's.
    const auto executable = juce::File ("/usr/bin/paplay").getLinkedTarget().getFileName();
    const auto toneRow = "Tone Player (" + executable + ")" + middleDot + juce::String (tonePlayer.processId());
    const auto alarmRow = "Alarm Clock (" + executable + ")" + middleDot + juce::String (alarm.processId());
    auto& selector = openChooser (main, [&] (MusicSelector& list)
                                  {
                                      return rowNamed (list, toneRow) != nullptr && rowNamed (list, alarmRow) != nullptr;
                                  });
    ASSERT_NE (rowNamed (selector, toneRow), nullptr) << selector.getNumRows() << " rows";
    ASSERT_NE (rowNamed (selector, alarmRow), nullptr);
    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("window-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("captured-apps-stream-names-chooser.png"), 1.0f));

    rowNamed (selector, toneRow)->triggerClick();
    auto& section = *main.getCapturedApps();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      // Waits on the process id, as the executable's name would be
                                      // the same if the wrong player had been taken.
                                      return section.getSlots()[0].processId == (std::uint32_t)tonePlayer.processId() && ! section.isBusy (0);
                                  },
                                  5000));
    // What is kept and matched stays the executable's.
    EXPECT_EQ (section.getSlots()[0].displayName, executable);
    EXPECT_EQ (section.getSlots()[0].executablePath, juce::File ("/usr/bin/paplay").getLinkedTarget().getFullPathName());
    auto& card = section.getCards()->getCard (0);
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      // The card takes the stream's name, unlike the slot checked
                                      // just above.
                                      return card.name == "Tone Player (" + executable + ")";
                                  },
                                  3000))
        << card.name;
    EXPECT_EQ (card.getTitle(), "Tone Player (" + executable + ")");
    dynamic_cast<juce::Button&> (*main.findControl ("chooseApps")).triggerClick();
    test::pumpFor (300);
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("captured-apps-stream-names-card.png"), 1.0f));

    // The card shows the application's own name whole, the executable's only where the row
    // has room for both; the narrow Insert FX tab the application's own.
    EXPECT_TRUE (writeComponentSnapshotPng (card, shots.getChildFile ("captured-apps-stream-names-card-alone.png"), 2.0f));
    std::vector<TextFitIssue> cut;
    // Points a global at a local vector while the card is painted, so that texts too wide for
    // their space are gathered in it. createComponentSnapshot() paints before it returns, so the
    // list is complete afterwards.
    textFitCapture = &cut;
    card.repaint();
    (void)card.createComponentSnapshot (card.getLocalBounds());
    // Must be cleared before the vector goes out of scope, or later painting would write through a
    // dangling pointer.
    textFitCapture = nullptr;
    // Reports each cut text as its own failure, with the width it needs and the width it has.
    for (const auto& c : cut)
        ADD_FAILURE() << "\"" << c.text << "\" needs " << c.needed << " px, has " << c.available;
    // The embedded rack is held by pointer and may be null, so it is checked before its tab is
    // used.
    ASSERT_NE (main.getReturnsAndRack().getEmbeddedRack(), nullptr);
    auto& tab = main.getReturnsAndRack().getEmbeddedRack()->getAppTab (0);
    EXPECT_EQ (tab.getButtonText(), "Tone Player");
    // The title, which JUCE gives to accessibility clients, carries the full name that the narrow
    // tab leaves out.
    EXPECT_EQ (tab.getTitle(), "Tone Player (" + executable + ") Insert FX");
}
} // namespace rvl
