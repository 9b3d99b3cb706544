/*
 * Sets up one complete audio stack per test and gives the tests helpers to drive it. SetUp starts
 * the JACK server, then builds the engine that will connect to it, then the window that holds a
 * raw pointer to that engine; TearDown takes them apart in the opposite order. The helpers work on
 * the message thread: they act on the window and then pump its message loop until the controller,
 * the engine and the window's status copy show the wanted state, or a time limit ends the wait.
 */
#pragma once

#include "engine/AudioEngine.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/LiveMode.h"
#include "ui/look/Translation.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

namespace rvl::test
{
/** The live window on the desktop over an engine with the synthetic microphone, its device
    the private JACK dummy server, its settings those of a user who chose that server. */
struct LiveWindowOnJackFixture : ::testing::Test
{
    test::JackServer jack;
    test::EngineFolder vst;
    // Picks an unused name in the temporary folder without creating anything; SetUp makes the
    // directory.
    juce::File home = juce::File::createTempFile ("rvl-live");
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;

    void SetUp() override
    {
        // Comes before anything is built. When SetUp ends early, googletest still runs TearDown,
        // which is why main is tested for null there.
        RVL_REQUIRE_JACKD();
        ASSERT_TRUE (jack.start()) << "jackd did not start";
        test::ensureJuceGui();
        home.createDirectory();
        // The file has to be in place before the window is constructed with its path. Both
        // channels are 0, so the choosers start on their first entries.
        home.getChildFile ("Ravelinthorpe-settings.xml")
            .replaceWithText ("<Ravelinthorpe audioBackend=\"asio\" microphone=\"system\" headphones=\"system\" "
                              "inputChannel=\"0\" outputChannel=\"0\"/>");
        engine = std::make_unique<AudioEngine> (false, true, std::string {}, vst.path(), false);
        giveMemoryForVocalSwitches (*engine);
        main = std::make_unique<MainComponent> (engine.get(), false, home.getChildFile ("Ravelinthorpe-settings.xml"),
                                                std::nullopt, UserDataLocations {});
        main->setSize (1280, 800);
        main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main->setVisible (true);
    }

    void TearDown() override
    {
        // Both flags outlive the window. Clearing them here keeps a test that stopped at a failed
        // assertion from passing Live or the other language on to the next test.
        liveModeFlag() = false;
        vietnameseUi() = false;
        if (main != nullptr)
        {
            if (auto* controller = main->beginShutdown())
            {
                // The controller finishes while the message loop runs, so the wait pumps it. The
                // result is not checked: after 5 s the teardown goes on either way.
                controller->markClosing();
                controller->stop();
                test::pumpUntil ([controller]
                                 {
                                     return controller->isFinished();
                                 },
                                 5000);
            }
            // The window goes before the engine it points to, and the engine before the server it
            // is a client of.
            main.reset();
        }
        engine.reset();
        jack.stop();
        home.deleteRecursively();
    }

    template <typename T>
    T& control (const char* id) const
    {
        return test::childOf<T> (*main, id);
    }
    juce::TextButton& mic() const { return control<juce::TextButton> ("micButton"); }
    // meter (3) looks up "meter3". The temporary string lives until the lookup has returned, so
    // the raw pointer is valid for the whole call.
    FaderMeterView& meter (int i) const { return control<FaderMeterView> (("meter" + juce::String (i)).toRawUTF8()); }

    // Waits for the controller and for the window's own copy of its status, because the texts are
    // made from the copy and it can be behind the controller.
    bool idle (int timeoutMs = 15000)
    {
        return test::pumpUntil ([this]
                                {
                                    return ! main->getController()->getStatus().busy && ! main->getStatusCopy().busy;
                                },
                                timeoutMs);
    }
    bool running() const { return engine->isDeviceOpen() && ! engine->isStopped() && main->getStatusCopy().runtime.deviceOpen; }
    /** Reconnects as Settings' "Restart audio" does and waits until audio and the media engine run. */
    bool startAudio()
    {
        // Lets an earlier request end first, so that the waits below belong to this restart.
        if (! idle())
            return false;
        main->getStatusBar().restartAudio();
        // An idle controller may also have failed to open the device, so idleness alone is not
        // enough and the running state is awaited as well.
        return idle() && test::pumpUntil ([this]
                                          {
                                              return running() && engine->getMediaEngine().isRunning();
                                          },
                                          10000);
    }
    /** Opens Settings on its Audio page and starts the mic check there, as a user would; the
        page, or null after a failure the test has been told of. */
    AudioSettings* startMicCheck (int enabledTimeoutMs)
    {
        main->getSettingsAndUpdate().openSettingsWindow();
        auto* window = main->getSettingsAndUpdate().getSettingsWindow();
        // A missing window, a different content component and a different page all end as a null
        // page and are reported once below.
        auto* view = window != nullptr ? dynamic_cast<SettingsView*> (window->getContentComponent()) : nullptr;
        auto* page = view != nullptr ? dynamic_cast<AudioSettings*> (view->getPage()) : nullptr;
        if (page == nullptr)
        {
            // ADD_FAILURE is used because the fatal ASSERT macros need a function that returns
            // void.
            ADD_FAILURE() << "Settings did not open on its Audio page";
            return nullptr;
        }
        if (! test::pumpUntil ([page]
                               {
                                   return page->checkMic.isEnabled();
                               },
                               enabledTimeoutMs))
        {
            ADD_FAILURE() << "Check mic stayed disabled";
            return nullptr;
        }
        // triggerClick only posts the click; the handler runs once the loop below is pumped.
        page->checkMic.triggerClick();
        if (! test::pumpUntil ([this]
                               {
                                   return main->getStatusBar().isMicCheckActive();
                               },
                               8000))
        {
            ADD_FAILURE() << "the mic check did not start: " << main->getStatusText();
            return nullptr;
        }
        return page;
    }
    // Compares the whole line, so the microphone's state at its start must match too.
    bool lineIs (const juce::String& text, int timeoutMs = 5000)
    {
        return test::pumpUntil ([&]
                                {
                                    return main->getStatusText() == text;
                                },
                                timeoutMs);
    }

    /** A folder of pictures for a person to look at, in the build folder. */
    static juce::File shots (const char* name = "live-shots")
    {
        // Relative to the working directory, so the pictures land wherever the test program is
        // started.
        auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        folder.createDirectory();
        return folder;
    }
};
} // namespace rvl::test
