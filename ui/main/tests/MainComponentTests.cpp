/*
 * Drives a whole MainComponent against fake audio devices and a settings file on disk, and checks
 * what it shows, what it asks of the devices and what it writes back. A test that needs saved
 * choices writes the file before make(), because the component reads it while being built. Where
 * the result depends on the device request, settle() comes next, and later effects such as saving
 * or folding are polled with pumpUntil, as they happen on timer ticks. Destroying the component
 * through main.reset() is a test step of its own: it triggers the closing save, and references
 * returned by make() are dead afterwards.
 */
#include "engine/EngineStatusWord.h"
#include "storage/SettingsFile.h"
#include "ui/main/MainComponent.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/tests/MainWindowTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** Collects what the component writes to the framework's log. */
struct LogCapture : juce::Logger
{
    juce::StringArray lines;
    // The framework stores a bare pointer and takes no ownership, so the destructor has to clear
    // it or later log calls would reach a destroyed object. The capture must outlive the action
    // whose messages are wanted.
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
};

// GoogleTest builds a fresh instance for each test, so a device flag or an engine replaced in one
// test does not carry over into the next.
struct MainComponentTest : ::testing::Test, test::MainWindowFixture
{
    double now() const { return juce::Time::getMillisecondCounterHiRes(); }

    // The file has to exist already, so callers either wrote it themselves or waited for the first
    // save. A load failure is recorded by EXPECT_TRUE, which does not stop the calling test.
    std::unique_ptr<juce::XmlElement> readBack() const
    {
        std::unique_ptr<juce::XmlElement> document;
        EXPECT_TRUE (loadSettingsXml (settingsFile(), document).wasOk());
        return document;
    }

    // ASSERT macros need a function returning void, so a missing id is recorded with EXPECT_NE and
    // the shared empty component stands in to keep the reference valid.
    juce::Component& control (const char* id) const
    {
        auto* c = main->findControl (id);
        EXPECT_NE (c, nullptr) << id;
        static juce::Component none;
        return c != nullptr ? *c : none;
    }

    /** Bounds in the main component's coordinates, through any canvas and viewport. */
    juce::Rectangle<int> onWindow (const char* id) const
    {
        auto& c = control (id);
        return main->getLocalArea (&c, c.getLocalBounds());
    }
};
} // namespace

TEST_F (MainComponentTest, withoutASettingsFileTheDefaultRequestIsPostedAndTheFileIsWrittenOnceItSettles)
{
    auto& m = make();
    EXPECT_EQ (m.getStatusText(), "Restoring audio. Mic muted.");
    EXPECT_TRUE (m.isStartupRestore());
    EXPECT_FALSE (settingsFile().existsAsFile());
    // The file must still be absent just above: the save waits until the device request has
    // settled, so that it records the devices in use and not half-made choices.
    ASSERT_TRUE (settle());
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return settingsFile().existsAsFile();
                                  },
                                  3000));

    const auto written = readBack();
    EXPECT_EQ (written->getStringAttribute ("audioBackend"), "shared");
    EXPECT_EQ (written->getStringAttribute ("microphone"), "Fake mic"); // the restore filled in the defaults
    EXPECT_EQ (written->getStringAttribute ("dark"), "1");
    EXPECT_EQ (written->getStringAttribute ("microphoneMutedByUser"), "0");
    // The two absent attributes pin the file format: the user's own mute is stored under
    // microphoneMutedByUser and under no second name.
    EXPECT_FALSE (written->hasAttribute ("micMuted"));
    EXPECT_FALSE (written->hasAttribute ("autoUnmute"));
    EXPECT_EQ (devices->applies.load(), 1);
}

// Follows each saved value twice: into the running engine right after make(), then out again
// through the first write. monitorProtection goes in as "yes" and comes back as "1", so accepted
// spellings are normalised on saving.
TEST_F (MainComponentTest, savedChoicesReachTheEngineAndTheFirstWriteKeepsThem)
{
    const auto defaults = makeDefaultVoiceFx();
    // studioEq2 is given the default of word 1, while the check below reads published word 2.
    // Where the two defaults differ, a word left at its own default would fail the check, which
    // shows that the value came from the file.
    writeSettings ("dark=\"0\" monitorProtection=\"yes\" microphoneMutedByUser=\"1\" musicMonitorMode=\"direct\" "
                   "audioBackend=\"low\" microphone=\"Fake mic\" headphones=\"Fake phones\" bufferSize=\"128\" "
                   "vocalSettings=\"a5a37fc8a0028cb2\" studioEq2=\""
                   + juce::String::toHexString ((juce::int64)defaults.words[1])
                   + "\" setupCollapsed=\"0\" callVoiceOnly=\"1\" callEndpoint=\"CABLE Input\" language=\"en\"");
    auto& m = make();
    EXPECT_TRUE (m.getSettingsAndUpdate().getSettingsProblem().isEmpty()) << m.getSettingsAndUpdate().getSettingsProblem();
    EXPECT_FALSE (m.isDarkTheme());
    EXPECT_TRUE (engine->getHeadphoneProtection().isEnabled());
    EXPECT_NE (engine->getStatus() & statusUserMuted, 0u);
    EXPECT_EQ (engine->getLaneRouteState (0).holdState, routeword::holdMusicHeld);
    EXPECT_EQ (engine->getVocalProcessor().controls.published.words[2].load(), defaults.words[1]);

    ASSERT_TRUE (settle());
    // The attributes written above do not name schema, so its presence shows that the component
    // has rewritten the file. Checking only that the file exists would pass at once on the test's
    // own text.
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return devices->applies > 0 && readBack()->hasAttribute ("schema");
                                  },
                                  3000))
        << settingsFile().loadFileAsString() << " applies " << devices->applies.load() << " " << m.getStatusText();
    const auto written = readBack();
    EXPECT_EQ (written->getStringAttribute ("dark"), "0");
    EXPECT_EQ (written->getStringAttribute ("monitorProtection"), "1");
    EXPECT_EQ (written->getStringAttribute ("microphoneMutedByUser"), "1");
    EXPECT_EQ (written->getStringAttribute ("musicMonitorMode"), "direct");
    EXPECT_EQ (written->getStringAttribute ("setupCollapsed"), "0");
    EXPECT_EQ (written->getStringAttribute ("callVoiceOnly"), "1");
    EXPECT_EQ (written->getStringAttribute ("callEndpoint"), "CABLE Input");
    EXPECT_EQ (written->getStringAttribute ("studioEq2"), juce::String::toHexString ((juce::int64)defaults.words[1]));
    // The saved backend name "low" reaches the device request as index 1.
    EXPECT_EQ (devices->last.backend, 1);
    EXPECT_EQ (devices->last.bufferSize, 128);
}

// Each case breaks a different rule but also leads to the same outcome: one problem text, saving
// blocked for the whole run, and a file that is identical afterwards, character for character.
TEST_F (MainComponentTest, aFileThatFailsItsGateIsReportedAndNeverRewrittenDuringTheRun)
{
    struct Case
    {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        { "<Ravelinthorpe dark=\"0\"><child/></Ravelinthorpe>", "Settings were kept unchanged: Unsupported Ravelinthorpe settings file." },
        { "<Ravelinthorpe schema=\"3\"/>", "Settings were kept unchanged: Unsupported Ravelinthorpe settings file." },
        { "<Ravelinthorpe dark=\"0\" lastProject=\"show.rvlp\"/>", "Saved project path is invalid; settings kept unchanged." },
        { "<Ravelinthorpe dark=\"0\" microphoneMutedByUser=\"2\"/>", "Saved microphone mute is invalid; settings kept unchanged." },
        { "<Ravelinthorpe dark=\"0\" studioCompressor=\"ffffffffffffffff\"/>", "Saved voice settings are invalid; settings kept unchanged." },
    };
    for (const auto& c : cases)
    {
        // Written before make(), and after the previous round's main.reset(), so that no earlier
        // component can save over the new text.
        ASSERT_TRUE (settingsFile().replaceWithText (c.text));
        auto& m = make();
        EXPECT_EQ (m.getSettingsAndUpdate().getSettingsProblem(), c.problem);
        EXPECT_EQ (m.getStatusText(), juce::String (c.problem) + " Open Audio Settings to recover.");
        ASSERT_TRUE (settle());
        // Changes a setting so that there is something to save. Without it an unchanged file could
        // simply mean that nothing had been altered.
        m.setDarkTheme (! m.isDarkTheme());
        test::pumpFor (200);
        // Result 3 means the file is being kept as it was. Passing true as the second argument
        // gives the same result, so that flag does not lift the block.
        EXPECT_EQ (m.getSettingsAndUpdate().saveSettings (now(), false, nullptr), 3);
        EXPECT_EQ (m.getSettingsAndUpdate().saveSettings (now(), true, nullptr), 3);
        main.reset(); // the closing save too
        EXPECT_EQ (settingsFile().loadFileAsString(), c.text) << c.text;
    }
}

TEST_F (MainComponentTest, aMissingLastProjectStillRequestsTheSavedDevicesAndSaysWhy)
{
    writeSettings ("lastProject=\"" + root.getChildFile ("gone.rvlp").getFullPathName()
                   + "\" microphone=\"Fake mic\" headphones=\"Fake phones\"");
    auto& m = make();
    EXPECT_TRUE (m.getStatusText().startsWith ("Saved project could not be restored. Audio remains stopped. "))
        << m.getStatusText();
    ASSERT_TRUE (settle());
    EXPECT_EQ (devices->last.inputDeviceName, "Fake mic");
    EXPECT_FALSE (devices->open.load()); // restored stopped, microphone held

    // The message outlives later ticks for its 10 s, after the microphone's state.
    test::pumpFor (300);
    EXPECT_TRUE (m.getStatusText().startsWith ("Mic safety-held. Saved project could not be restored.")) << m.getStatusText();
}

TEST_F (MainComponentTest, closingWhileTheDeviceRequestIsPendingLeavesTheFileAsItWas)
{
    // The saved theme is dark and the test switches to light, so any save that slipped through
    // would alter the file and fail the comparison with before.
    writeSettings ("dark=\"1\" microphone=\"Fake mic\" headphones=\"Fake phones\"");
    const auto before = settingsFile().loadFileAsString();
    {
        // Set before make(), because the component posts its device request as it starts and the
        // hold has to be in place by then. The scope ends the lock before the component is built.
        std::lock_guard<std::mutex> lock (devices->mutex);
        devices->holdApplies = true;
    }
    LogCapture log;
    auto& m = make();
    m.setDarkTheme (false);
    test::pumpFor (300); // the worker sits in the held apply
    ASSERT_TRUE (m.getController()->getStatus().busy);
    // Result 4 means that a device request is still pending. Saving now would record devices that
    // have not been confirmed.
    EXPECT_EQ (m.getSettingsAndUpdate().saveSettings (now(), false, nullptr), 4);

    m.beginShutdown();
    EXPECT_FALSE (m.isTimerRunning());
    // The release has to come from another thread, because this one is inside main.reset() while
    // the apply is still held. The 300 ms delay lets the closing save meet a request that is still
    // pending.
    std::thread release ([this]
                         {
                             juce::Thread::sleep (300);
                             releaseApplies();
                         });
    main.reset();
    // Joined before the test ends: the lambda uses the fixture, and destroying a std::thread that
    // is still joinable terminates the program.
    release.join();
    EXPECT_EQ (settingsFile().loadFileAsString(), before);
    EXPECT_TRUE (log.lines.contains ("Settings not saved on close: audio device request did not settle."));
}

TEST_F (MainComponentTest, afterShutdownBeginsOnlyTheDestructorsSaveWrites)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return settingsFile().existsAsFile();
                                  },
                                  3000));
    // Stops the timer, so the theme change below stays in memory. The file keeps "1" through 200
    // ms of pumping, and only the destructor then writes "0".
    m.beginShutdown();
    m.setDarkTheme (false);
    test::pumpFor (200);
    EXPECT_EQ (readBack()->getStringAttribute ("dark"), "1"); // no tick ran
    main.reset();
    EXPECT_EQ (readBack()->getStringAttribute ("dark"), "0");
}

TEST_F (MainComponentTest, theDesignPreviewNeverSavesAndShowsExampleValues)
{
    // Built without an engine, which is why getController() is null. The settings path is real, so
    // the last check shows that the preview left no file there.
    MainComponent preview (nullptr, true, settingsFile(), std::nullopt, {});
    // Result 1 marks a component that does not save at all, unlike 3 for a rejected file and 4 for
    // a pending request.
    EXPECT_EQ (preview.getSettingsAndUpdate().saveSettings (now(), false, nullptr), 1);
    EXPECT_EQ (preview.getStatusText(), "Design preview / example values / audio is not running");
    EXPECT_FALSE (preview.isTimerRunning());
    EXPECT_FALSE (preview.isLiveLayout());
    EXPECT_EQ (preview.getController(), nullptr);
    auto* mic = dynamic_cast<juce::ComboBox*> (preview.findControl ("microphone"));
    ASSERT_NE (mic, nullptr);
    EXPECT_EQ (mic->getText(), "Studio microphone");
    auto* preset = dynamic_cast<juce::ComboBox*> (preview.findControl ("vocalPreset"));
    EXPECT_EQ (preset->getText(), "Karaoke");
    EXPECT_EQ (dynamic_cast<juce::Button*> (preview.findControl ("pad1"))->getButtonText(), "Applause");
    EXPECT_EQ (dynamic_cast<juce::Button*> (preview.findControl ("micButton"))->getButtonText(), "Mic on");
    EXPECT_FALSE (settingsFile().existsAsFile());
}

TEST_F (MainComponentTest, aSyntheticEngineWithAnExplicitFileDoesNotRestoreButPostsTheSavedRequest)
{
    writeSettings ("microphone=\"Fake mic\" headphones=\"Fake phones\" bufferSize=\"512\"");
    // Replaces the fixture's engine before m is built on it. m is a local, so it is destroyed
    // before the engine that the fixture holds.
    engine = std::make_unique<AudioEngine> (false, true, std::string {}, vst.path(), false);
    MainComponent m (engine.get(), false, settingsFile(), std::nullopt, {}); // no host factory: the engine's own host
    EXPECT_FALSE (m.isStartupRestore());
    // Read straight after construction with no pumping, so the saved 512 must have been handed to
    // the controller by the constructor itself.
    EXPECT_EQ (m.getController()->getRequestedConfiguration().bufferSize, 512);
}

// Compares real component bounds with the pure layout. Header and bottom bar sit directly on the
// window; other controls are offset by the containers they lie in.
TEST_F (MainComponentTest, resizedPlacesTheHeaderAndBottomBarAtThePartsWidths)
{
    auto& m = make();
    struct Case
    {
        int width, height, openX, streamEffectsWidth;
    };
    // 1049 is one pixel below the width at which the header changes, so there "open" moves from
    // 506 to 250 and the stream effects button narrows from 142 to 118.
    const Case cases[] = { { 1280, 800, 506, 142 }, { 1100, 740, 506, 142 }, { 1049, 740, 250, 118 }, { 1440, 900, 506, 142 } };
    for (const auto& c : cases)
    {
        m.setSize (c.width, c.height);
        EXPECT_EQ (onWindow ("open").getX(), c.openX) << c.width;
        EXPECT_EQ (onWindow ("streamEffects").getWidth(), c.streamEffectsWidth) << c.width;
        EXPECT_EQ (onWindow ("settings"), juce::Rectangle<int> (c.width - 126, 22, 102, 36));
        EXPECT_EQ (onWindow ("listen"), juce::Rectangle<int> (20, c.height - 62, 152, 38)) << c.width;
        EXPECT_EQ (onWindow ("resetMix"), juce::Rectangle<int> (c.width - 112, c.height - 62, 88, 38)) << c.width;
        EXPECT_TRUE (m.isLiveLayout());

        // Children sit inside the scrolling body where the pure layout puts them.
        const auto& l = m.getLiveLayout();
        // The scrolling body starts under the 78 px header, so a control at y 39 in the layout
        // appears at y 117 in the window.
        const auto body = juce::Point<int> (0, 78) - juce::Point<int> (0, 0);
        EXPECT_EQ (onWindow ("microphone"), l.micChooser + body) << c.width;
        const auto mixer = body + l.mixerArea.getPosition();
        EXPECT_EQ (onWindow ("Mic gain"), l.faders[0] + mixer) << c.width;
        EXPECT_EQ (onWindow ("micButton"), l.micButton + mixer) << c.width;
        EXPECT_EQ (onWindow ("streamMasterMute"), l.muteButtons[4] + mixer) << c.width;
        // The meter is placed from the slider track's centre as the look-and-feel reports it, not
        // from the control's edge, so a look-and-feel with other track bounds moves the meter too.
        EXPECT_EQ (onWindow ("meter0").getX(), onWindow ("Mic gain").getX() + control ("Mic gain").getLookAndFeel().getSliderLayout (*dynamic_cast<juce::Slider*> (&control ("Mic gain"))).sliderBounds.getCentreX() + 18 - 0)
            << c.width;
        // Media controls lie in a viewport of their own, so that viewport's position is added here
        // in place of the mixer's.
        EXPECT_EQ (onWindow ("musicAdd"), l.musicAdd + body + l.mediaViewport.getPosition()) << c.width;
    }
}

TEST_F (MainComponentTest, preferredSizeIsThePartsForNoApplicationsAndNoReturns)
{
    auto& m = make();
    EXPECT_EQ (m.getPreferredWidth(), 1100);
    EXPECT_EQ (m.getPreferredHeight(), 986);
}

TEST_F (MainComponentTest, theSetupCardFoldsOnceDevicesWorkUnlessTheUserChoseOtherwise)
{
    writeSettings ("microphone=\"Fake mic\" headphones=\"Fake phones\"");
    auto& m = make();
    ASSERT_TRUE (settle());
    // The start-up restore opens the devices (go-live request); then the card folds by itself.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.isSetupCollapsed();
                                  },
                                  3000));
    EXPECT_EQ (m.getLiveLayout().setupCard.getHeight(), 34);
    // isVisible() reports the control's own flag, so this shows that the chooser itself was hidden
    // and not merely covered by the folded card.
    EXPECT_FALSE (control ("microphone").isVisible());
    EXPECT_EQ (dynamic_cast<juce::Button&> (control ("setupToggle")).getButtonText(), "Change");
    // Destroyed before the new file is written, since the closing save would otherwise overwrite
    // it.
    main.reset();

    writeSettings ("microphone=\"Fake mic\" headphones=\"Fake phones\" setupCollapsed=\"0\"");
    auto& again = make();
    ASSERT_TRUE (settle());
    // An absence cannot be polled for, so the test waits a fixed time in which the card could have
    // folded. The saved "0" counts as the user's choice and keeps it open.
    test::pumpFor (300);
    EXPECT_FALSE (again.isSetupCollapsed());
}

TEST_F (MainComponentTest, aTemporaryMessageHoldsTheStatusLineForTenSeconds)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setStatusMessage ("Recording saved.");
    test::pumpFor (200);
    // The microphone's state comes first and the message follows it, so a temporary message does
    // not hide that the microphone is held.
    EXPECT_EQ (m.getStatusText(), "Mic safety-held. Recording saved.");
}

// The button names the theme a click would switch to, not the current one: it reads "Light theme"
// while the dark theme is on.
TEST_F (MainComponentTest, theThemeSwitchRelabelsItsButton)
{
    auto& m = make();
    auto& theme = dynamic_cast<juce::Button&> (control ("theme"));
    EXPECT_EQ (theme.getButtonText(), "Light theme");
    m.setDarkTheme (false);
    EXPECT_EQ (theme.getButtonText(), "Dark theme");
    m.setDarkTheme (true);
    EXPECT_EQ (theme.getButtonText(), "Light theme");
}

TEST_F (MainComponentTest, focusingAControlBelowTheViewScrollsTheBodyToIt)
{
    auto& m = make();
    m.setSize (1100, 500); // the mixer row is below the visible body

    auto& fader = control ("Stream master");
    // A JUCE viewport puts its content inside an inner holder, so the viewport is the canvas's
    // grandparent, not its parent.
    auto* viewport = dynamic_cast<juce::Viewport*> (m.findControl ("setupCanvas")->getParentComponent()->getParentComponent());
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getViewPositionY(), 0);
    // Called directly, so the test does not depend on the window really having keyboard focus.
    m.globalFocusChanged (&fader);
    const auto inBody = viewport->getViewedComponent()->getLocalArea (&fader, fader.getLocalBounds());
    // Scrolling down goes just far enough to bring the control's bottom edge to the bottom of the
    // view.
    EXPECT_EQ (viewport->getViewPositionY(), inBody.getBottom() - viewport->getViewHeight());
    EXPECT_GT (viewport->getViewPositionY(), 0);

    // Focus moving back up scrolls back so that the control's top is visible.
    auto& mic = control ("microphone");
    m.globalFocusChanged (&mic);
    EXPECT_EQ (viewport->getViewPositionY(), viewport->getViewedComponent()->getLocalArea (&mic, mic.getLocalBounds()).getY());
}
} // namespace rvl
