#include "diagnostics/RackPreview.h"
#include "engine/AudioEngine.h"
#include "io/tests/CaptureFixture.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"
#include "ui/look/FaderMeterView.h"
#include "ui/main/AppCard.h"
#include "ui/main/AppChooser.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindow.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <set>

namespace rvl
{
namespace
{
/** The real window over an engine on a private JACK dummy server, with a private sound server
    whose players the window may capture. */
struct CapturedAppsOnJack : test::CaptureFixture
{
    test::PrivateDesktop desktop;
    test::JackServer jack;
    test::EngineFolder vst;
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        RVL_REQUIRE_JACKD();
        if (! test::PrivateDesktop::isInstalled())
            GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
        test::CaptureFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE (desktop.start()) << "private desktop did not start";
        ASSERT_TRUE (jack.start()) << "jackd did not start";
        home = folder.getChildFile ("home");
        dataRoot().createDirectory();
        dataRoot().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<Ravelinthorpe audioBackend=\"asio\" microphone=\"system\" headphones=\"system\" "
                                                                                "inputChannel=\"0\" outputChannel=\"0\" setupCollapsed=\"0\"/>");
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            auto* controller = window->getMainComponent().beginShutdown();
            controller->markClosing();
            controller->stop();
            test::pumpUntil ([controller]
                             {
                                 return controller->isFinished();
                             },
                             5000);
        }
        window.reset();
        engine.reset();
        gui.reset();
        jack.stop();
        test::CaptureFixture::TearDown();
    }

    juce::File dataRoot() const { return home.getChildFile ("share").getChildFile ("Ravelinthorpe"); }

    MainComponent& open()
    {
        engine = std::make_unique<AudioEngine> (false, false, std::string {}, vst.path(), true);
        window = std::make_unique<MainWindow> (*engine, makeUserDataLocations (home, home.getChildFile ("share"), home));
        auto& main = window->getMainComponent();
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          return main.getStatusCopy().runtime.deviceOpen && ! main.getStatusCopy().busy;
                                      },
                                      15000))
            << main.getStatusText();
        return main;
    }

    /** The player's executable under another name, so that it is an application of its own. */
    juce::String copyOfPlayer (const juce::String& name)
    {
        const auto copy = folder.getChildFile (name);
        EXPECT_TRUE (juce::File (playerPath).copyFileTo (copy));
        EXPECT_TRUE (copy.setExecutePermission (true));
        return copy.getFullPathName();
    }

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
        meter.takeReading();
        float peak = 0.0f;
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            test::pumpFor (20);
            if (const auto r = meter.takeReading(); r.valid)
                peak = juce::jmax (peak, r.left, r.right);
        }
        return peak;
    }
};
} // namespace

TEST_F (CapturedAppsOnJack, thePlayerChosenInTheChooserIsCapturedMetredAndItsFaderSetsItsLevelInTheStream)
{
    // An icon for the second player, as a desktop would install it.
    const auto share = folder.getChildFile ("xdg");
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
        png.getParentDirectory().createDirectory();
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (icon, out));
    }
    setenv ("XDG_DATA_HOME", share.getFullPathName().toRawUTF8(), 1);

    auto& player = play ("other_out", 440);
    auto& secondPlayer = launch ({ tonePlayer, "--playback", "--latency-msec=20", "--device=other_out", "--file-format=wav", tone (660).getFullPathName() });
    auto& main = open();
    ASSERT_TRUE (main.getStatusCopy().runtime.deviceOpen);
    auto& section = *main.getCapturedApps();
    auto& chooseApps = dynamic_cast<juce::Button&> (*main.findControl ("chooseApps"));

    // This user keeps the audio setup card open, where "Choose apps" is.
    test::pumpFor (500);
    ASSERT_FALSE (main.isSetupCollapsed());

    // The chooser lists the player by name; a click puts it into the first slot.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return chooseApps.isEnabled();
                                  },
                                  5000));
    chooseApps.triggerClick();
    auto& selector = *section.getSelector();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return selector.isVisible() && rowNamed (selector, "pacat") != nullptr
                                             && rowNamed (selector, "toneplayer") != nullptr;
                                  },
                                  5000))
        << selector.getNumRows() << " rows";
    EXPECT_TRUE (selector.getList().hasKeyboardFocus (true) || selector.getList().isShowing());
    rowNamed (selector, "pacat")->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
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
    EXPECT_NEAR (card.headphones.getAlpha(), 0.62f, 0.005f);
    EXPECT_TRUE (card.headphones.getTooltip().startsWith ("Saved Headphones level."));

    // The Stream meter moves with the tone (0.5 peak at unity); the Headphones meter stays empty.
    float seenStream = 0.0f, seenPhones = 0.0f;
    std::set<float> distinct;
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
    EXPECT_EQ (label.getBottom(), main.findControl ("Music you hear")->getY());

    // The card's Stream fader sets the player's level in the Stream: -12 dB.
    const auto before = streamMusicPeak (400);
    ASSERT_GT (before, 0.1f);
    card.stream.setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine->getLaneControl (0).streamLevel.load().level, 0.25f);
    test::pumpFor (100);
    const auto after = streamMusicPeak (400);
    EXPECT_NEAR (after / before, 0.25f, 0.04f) << before << " -> " << after;

    // A second application, with its desktop icon.
    auto* secondRow = rowNamed (selector, "toneplayer");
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
    EXPECT_FALSE (rowNamed (selector, "pacat") == nullptr);
    EXPECT_TRUE (rowNamed (selector, "pacat")->getToggleState());
    test::pumpFor (300);

    const auto shots = juce::File::getCurrentWorkingDirectory().getChildFile ("window-shots");
    ASSERT_TRUE (shots.createDirectory().wasOk());
    EXPECT_TRUE (writeComponentSnapshotPng (main, shots.getChildFile ("captured-apps-chooser-dark.png"), 1.0f));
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
    EXPECT_FLOAT_EQ (saved.apps[0].stream, 0.25f);
    section.setState (saved);
    EXPECT_EQ (section.getSlots()[0].processId, (std::uint32_t)player.processId()) << "slot 0 keeps the instance it had";
    EXPECT_EQ (section.getSlots()[1].executablePath, tonePlayer);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return section.getSlots()[1].processId == (std::uint32_t)secondPlayer.processId();
                                  },
                                  5000));
    EXPECT_NE (section.getSlots()[1].creationTime, 0u);
    EXPECT_EQ (section.getState(), saved);

    // Audio stopped: the card of the running player says its levels are ready.
    main.getController()->configure (test::jackSystemRequest(), AudioConfigurationController::stopAudioRun);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return card.status == "Levels ready";
                                  },
                                  8000))
        << card.status;
    test::pumpFor (100);
    EXPECT_EQ (card.streamMeter.levelL, 0.0f) << "offline meters";
    unsetenv ("XDG_DATA_HOME");
}
} // namespace rvl
