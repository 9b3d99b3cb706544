// The session groups 6 and 7: the main window, then the settings it remembers.

#include "selfcheck/SessionSuite.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"

namespace rvl::sessionsuite
{
// Builds the window on the suite's engine, so engine must be set first. Settings come from
// settingsFile() and the user data locations are made from the report folder, which is why a
// second window made here reads what the first one saved.
std::unique_ptr<MainComponent> SessionSuite::makeMainComponent()
{
    auto window = std::make_unique<MainComponent> (engine.get(), false, settingsFile(), true,
                                                   selftest::makeIsolatedUserDataLocations (report));
    // With the timer stopped, a tick happens only where the suite calls timerCallback() or settles
    // the window itself, so none can change state between two checks.
    window->stopTimer();
    const auto settled = selftest::settleMainComponent (*window);
    std::printf ("Session window settled after %d ticks\n", settled.ticks);
    std::fflush (stdout);
    return window;
}

void SessionSuite::snapshot (juce::Component& component, const juce::String& name)
{
    selftest::recordComponentSnapshot (log, component, report, name, "Render ");
}

// Pushes constant frames straight into the recorder's tap, with no engine callback. pushArmed()
// drops them unless the tap is armed, so a take must be running. The checks take 48000 frames as
// one second.
void SessionSuite::writeRecorderFrames (int frames)
{
    auto& tap = engine->getRecorderTap();
    for (int k = 0; k < frames; ++k)
        pushArmed (tap, { 0.1f, 0.1f });
}

void SessionSuite::mainWindow()
{
    engine = makeSuiteEngine (false, report.getChildFile ("mixer-host"), true);
    // The window gets a raw pointer to the engine, so the engine is made first and has to outlive
    // it.
    main = makeMainComponent();
    log.record ("A test profile records beside its own settings",
                main->getRecordingAndCall().getRecordingFolder() == settingsFile().getSiblingFile ("Recordings"));

    auto& c = main->getControls();
    const std::array<juce::Component*, 5> footer { &c.listen, &c.record, &c.call, &c.latency, &c.resetMix };
    // Four passes: both themes at both sizes. The last one leaves the light theme at 1280 by 800,
    // which the later checks and snapshots use.
    for (const bool dark : { true, false })
        for (const auto& size : { std::pair<int, int> { 1100, 740 }, std::pair<int, int> { 1280, 800 } })
        {
            main->setDarkTheme (dark);
            main->setSize (size.first, size.second);
            main->timerCallback();
            main->getRecordingAndCall().updateRecordingState();

            const auto local = main->getLocalBounds();
            bool fit = true;
            for (size_t i = 0; i < footer.size(); ++i)
            {
                const auto b = boundsIn (*main, *footer[i]);
                fit = fit && footer[i]->isVisible() && within (b, local);
                for (size_t k = i + 1; k < footer.size(); ++k)
                    fit = fit && ! intersects (b, boundsIn (*main, *footer[k]));
            }
            log.record ("Footer controls fit without overlap", fit);
            log.record ("Status keeps room", boundsIn (*main, c.record).getX() - boundsIn (*main, c.listen).getRight() >= 241);

            main->getStatusBar().toggleSessionPanel();
            log.require ("Panel opens", sessionPanel() != nullptr);
            auto& panel = *sessionPanel();
            log.record ("Panel stays inside", within (boundsIn (*main, panel), local));

            const juce::String theme = dark ? "dark-" : "light-";
            for (const bool vietnamese : { true, false })
            {
                vietnameseUi().store (vietnamese);
                panel.refresh();
                snapshot (panel, "session-panel-" + theme + (vietnamese ? "vi-" : "en-") + juce::String (size.first));
            }
            vietnameseUi().store (false);
            panel.refresh();
            snapshot (*main, "mixer-session-" + theme + juce::String (size.first));

            main->getStatusBar().toggleLatencyPanel();
            log.record ("Only one panel at a time", main->getStatusBar().getSessionPanel() == nullptr && main->getStatusBar().getLatencyPanel() != nullptr);
            // The second toggle closes the latency panel. The next pass and the code after the
            // loop rely on no panel being open, since toggleSessionPanel() has to open one there.
            main->getStatusBar().toggleLatencyPanel();
        }

    log.record ("Music is included unless chosen otherwise", main->getRecordingAndCall().getCallCarriesMusic());
    main->getRecordingAndCall().updateRecordingState();
    log.record ("and reaches the engine", engine->getCallFeedFullMix());

    MusicApplication discord;
    discord.processId = 77;
    discord.creationTime = 1;
    discord.executablePath = selftest::fixtureExecutablePath ("C:\\Users\\x\\Discord.exe");
    discord.displayName = "Discord";
    setSecondSlot (discord);
    // Nothing above asked for voice only, so the engine's value can change only because this
    // update finds the call application among the music slots.
    main->getRecordingAndCall().updateRecordingState();
    log.record ("Discord as a music source falls back to voice only",
                ! engine->getCallFeedFullMix() && main->getRecordingAndCall().findCallAppInMusicApps() == "Discord");

    main->getStatusBar().toggleSessionPanel();
    if (auto* panel = sessionPanel())
    {
        panel->refresh();
        log.record ("and the panel says why", panel->getCallLine().contains ("Discord"));
        snapshot (*panel, "session-panel-loop-warning");
    }
    else
    {
        log.record ("and the panel says why", false);
    }

    // The slot is emptied before the buttons are tried: with Discord still in it the engine would
    // stay on voice only and the Voice + music check would fail. The panel opened above stays
    // open.
    setSecondSlot ({});
    if (auto* panel = sessionPanel())
    {
        // The handler is called directly and the engine read straight after, with no
        // updateRecordingState() between, so the handler must pass the choice on itself.
        panel->voiceOnly.onClick();
        log.record ("Voice only button", ! main->getRecordingAndCall().getCallCarriesMusic() && ! engine->getCallFeedFullMix());
        panel->voiceMusic.onClick();
        log.record ("Voice + music button", main->getRecordingAndCall().getCallCarriesMusic() && engine->getCallFeedFullMix());
    }
    else
    {
        log.record ("Voice only button", false);
        log.record ("Voice + music button", false);
    }

    main->getStatusBar().toggleSessionPanel();
    main->getRecordingAndCall().toggleRecording();
    log.record ("Recording needs running audio", recorderState() != RecorderStatus::recording);

    main->getRecordingAndCall().setAudioRunningForRecording (true);
    main->getRecordingAndCall().toggleRecording();
    log.require ("Recording starts from the button", recorderState() == RecorderStatus::recording);
    const auto take = main->getRecordingAndCall().getRecorder()->getStatus().file;

    writeRecorderFrames (48000);
    // The wait ends once the writer reports 1.0 seconds, or after 500 further sleeps of 10 ms;
    // then the button check fails and the run does not hang.
    sleepMs (150);
    // The time is the writer's frames: on a busy machine its thread may take them later.
    for (int waited = 0; waited < 5000 && main->getRecordingAndCall().getRecorder()->getStatus().elapsedSeconds < 1.0; waited += 10)
        sleepMs (10);
    main->getRecordingAndCall().updateRecordingState();
    log.record ("The button shows the time", c.record.getButtonText() == "Stop 00:00:01");

    main->getStatusBar().toggleSessionPanel();
    if (auto* panel = sessionPanel())
    {
        panel->refresh();
        snapshot (*panel, "session-panel-recording");
        snapshot (c.record, "record-button");
        log.record ("The folder cannot change during a take", ! panel->folder.isEnabled());
    }
    else
    {
        log.record ("The folder cannot change during a take", false);
    }
    main->getStatusBar().toggleSessionPanel();

    // Nobody presses the button here: the cleared flag alone has to make updateRecordingState()
    // end the take and leave a finished file.
    main->getRecordingAndCall().setAudioRunningForRecording (false);
    main->getRecordingAndCall().updateRecordingState();
    log.record ("Losing the device saves the take", recorderState() != RecorderStatus::recording && take.existsAsFile());
    {
        auto reader = openWavReader (take);
        log.record ("One second on disk", reader != nullptr && reader->lengthInSamples == 48000);
    }

    // rememberedSettings() expects exactly these three values from the settings file, so a change
    // here needs the same change there. The first take lies in the earlier folder, which leaves
    // one WAV file to find here.
    const auto elsewhere = report.getChildFile ("elsewhere");
    main->getRecordingAndCall().setRecordingFolder (elsewhere);
    main->getRecordingAndCall().setCallEndpoint ("{test-endpoint}");
    main->getRecordingAndCall().setCallCarriesMusic (false);
    main->getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), true, nullptr);

    main->getRecordingAndCall().setAudioRunningForRecording (true);
    main->getRecordingAndCall().toggleRecording();
    log.require ("Recording at close", recorderState() == RecorderStatus::recording);
    writeRecorderFrames (24000);
    // Destroying the window in mid-take stands for closing the app. The file is read only
    // afterwards, when the destructor must have written all 24000 frames. The engine stays for
    // rememberedSettings().
    main.reset();

    const auto takes = elsewhere.findChildFiles (juce::File::findFiles, false, "*.wav");
    log.require ("Take in the chosen folder", takes.size() == 1);
    auto reader = openWavReader (takes.getFirst());
    log.record ("Closing the app finishes the file", reader != nullptr && reader->lengthInSamples == 24000);
}

// Sets all four window slots, with only index 1 filled, and lane 1 of the engine. An empty
// application clears both. Without a captured-apps section only the engine changes.
void SessionSuite::setSecondSlot (const MusicApplication& application)
{
    // The window's slot and the engine's lane it names, as a chosen application has them.
    if (auto* apps = main->getCapturedApps())
        apps->setSlotsForTest ({ MusicApplication {}, application, MusicApplication {}, MusicApplication {} });
    engine->setApplicationSource (1, application);
}

// Runs after mainWindow(), whose engine and saved settings file it uses: a second window must show
// what the first one stored. The window is dropped before the engine it points to.
void SessionSuite::rememberedSettings()
{
    main = makeMainComponent();
    log.record ("Folder and cable are remembered, the call stays off",
                main->getRecordingAndCall().getRecordingFolder() == report.getChildFile ("elsewhere") && main->getRecordingAndCall().getCallEndpoint() == "{test-endpoint}"
                    && ! main->getRecordingAndCall().getCallFeed()->hasThread());
    log.record ("Voice only is remembered", ! main->getRecordingAndCall().getCallCarriesMusic());
    main.reset();
    engine.reset();
}
} // namespace rvl::sessionsuite
