// The startup phases of the first launch, its settings and layout, the normal restart and saved mappings.

#include "selfcheck/StartupSuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"

namespace rvl::startupsuite
{
// Starts the main component from an empty profile, works its mixer, Settings window and layout as
// a user would, then starts again from saved settings. firstLaunch puts the component in a real
// window and passes the running phase to firstLaunchSettings and then to firstLaunchLayout, which
// needs the audio the former restarts at its end. normalRestart reads the settings file that
// firstLaunchLayout saves, so it has to follow, while savedMappings writes its own files.
// Throughout, the click and the shortcut may lift the mute, and a start or restart of audio must
// bring it back.
void StartupSuite::firstLaunch()
{
    Phase phase;
    startPhase (phase, "first", folder.getChildFile ("first/settings.xml"));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& host = *phase.host;
    log.require ("First launch auto-start settles", settle (main));

    const auto requested = statusOf (main).requested;
    // The names must come from the single default lookup. Mic B is the second entry of the
    // microphone list, as the selections in firstLaunchSettings show, so a start that took the
    // first row would fail here.
    log.record ("First launch starts once with read-only defaults, not first catalogue row",
                isRunning (engine) && host.openCount.load() == 1 && host.defaultLookups.load() == 1
                    && requested.inputDeviceName == "Mic B" && requested.outputDeviceName == "Phones B",
                describeRequest (requested) + ", opens=" + juce::String (host.openCount.load())
                    + ", defaultLookups=" + juce::String (host.defaultLookups.load()));
    log.record ("First launch mic muted, check optional, no Listen preview",
                isHeld (engine) && ! main.getStatusBar().isMicCheckActive() && ! main.getStatusBar().isRecoveryPending() && ! isListening (engine));
    log.record ("Initial exclusive voice is installed before startup",
                main.getProjectSession().getProjectState().presetSession != nullptr && engine.getVocalProcessingMode().mode == 1);

    // The component needs a window on the desktop from here on, because isShowing, which
    // clickButton and the checks below rely on, is false without one.
    phase.window = std::make_unique<juce::DocumentWindow> ("Ravelinthorpe - Offline startup acceptance", darkPalette().window,
                                                           juce::DocumentWindow::allButtons, true);
    phase.window->setUsingNativeTitleBar (true);
    // phase.main keeps ownership of the component, so the window must not delete it.
    phase.window->setContentNonOwned (&main, false);
    phase.window->centreWithSize (1280, 800);
    phase.window->setVisible (true);
    pump (100);

    log.record ("Main UI has no Start, Reconnect or Check Mic button",
                findsNone (&main, { "Start Audio", "Start audio", "Start", "Reconnect", "Check Mic", "Check mic" }));
    auto* mic = micMute (main);
    // The button sits under "Mic gain" in the mixer strip, where the window's layout puts it.
    const auto* gain = control (main, "Mic gain");
    const auto expected = main.getLiveLayout().micButton;
    // Bounds are relative to the parent, so comparing the button's top with the bottom of "Mic
    // gain" means something only when both share a parent, which is tested first.
    log.record ("Mic Mute remains visible, keyboard-focusable, enabled and in its original header position",
                mic != nullptr && gain != nullptr && mic->isShowing() && mic->isEnabled() && mic->getWantsKeyboardFocus()
                    && mic->getParentComponent() == gain->getParentComponent() && mic->getBounds() == expected
                    && mic->getY() > gain->getBottom(),
                mic != nullptr ? "mic=" + mic->getBounds().toString() + ", expected=" + expected.toString()
                               : juce::String ("no Mic Mute"));

    if (mic != nullptr)
        mic->triggerClick();
    // triggerClick posts the click as a message, so the handler has not run until the queue is
    // pumped.
    pump (180);
    log.record ("Only explicit mixer Mic Mute click unmutes", ! isHeld (engine));
    // The shortcut action is checked with no pump between, so it has to act before it returns.
    // From the unmuted state after the click, the two toggles mute and unmute again, which leaves
    // the engine unmuted for the Check Mic test.
    main.getRemoteControl().performControlAction ("mic.toggle", {});
    log.record ("Mic shortcut still mutes", isHeld (engine));
    main.getRemoteControl().performControlAction ("mic.toggle", {});
    log.record ("Mic shortcut explicitly unmutes running engine", ! isHeld (engine));

    // The sequence is compared as well as isRunning, which alone could not tell an engine left
    // untouched from one that was stopped and started again.
    const auto sequence = statusOf (main).sequence;
    main.getRemoteControl().performControlAction ("audio.toggle", {});
    pump (100);
    auto* settingsWindow = main.getSettingsAndUpdate().getSettingsWindow();
    log.require ("Legacy audio command opens settings without toggling engine",
                 settingsWindow != nullptr && settingsWindow->isShowing() && statusOf (main).sequence == sequence && isRunning (engine));

    firstLaunchSettings (phase);
    firstLaunchLayout (phase);
}

// Expects the Settings window open and the engine running unmuted. It goes through Check Mic, the
// advanced page, restart, stop and a device change while stopped, and ends with audio running and
// muted. The content pointer is fetched once, so the window has to stay open throughout.
void StartupSuite::firstLaunchSettings (Phase& phase)
{
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& host = *phase.host;
    auto* content = settingsContent (main);

    // The engine is unmuted at this point, so finding it held shows that the check itself muted
    // it.
    clickButton (content, "Check Mic (optional)");
    log.record ("Optional Check Mic immediately mutes and never enables Listen",
                main.getStatusBar().isMicCheckActive() && isHeld (engine) && ! isListening (engine));

    // The fixture host never goes live, so one block of 256 samples per channel is rendered by
    // hand. Calling the timer directly and pumping then lets the interface refresh before the
    // picture is taken.
    std::array<float, 256> left {}, right {};
    renderFixtureBlock (engine, left.data(), right.data());
    main.timerCallback();
    pump (120);
    log.require ("Actual Audio Settings screenshot",
                 content != nullptr && selftest::writeComponentSnapshotUnlessBlank (*content, folder.getChildFile ("audio-settings.png")));

    clickButton (content, "Advanced audio");
    // The content must keep this height with the advanced page open, and each visible direct child
    // must lie within it. A child at y 640 with a height of 40 would end at 680, past 666, and its
    // bounds would be added to the report.
    bool inside = content->getHeight() == 666;
    juce::String observed = "content=" + juce::String (content->getHeight());
    for (auto* child : content->getChildren())
        if (child->isVisible() && ! content->getLocalBounds().contains (child->getBounds()))
        {
            inside = false;
            observed << ", outside=" << child->getBounds().toString();
        }
    log.record ("Advanced Settings keeps original maximum height with every control inside", inside, observed);
    log.require ("Actual advanced Settings screenshot",
                 selftest::writeComponentSnapshotUnlessBlank (*content, folder.getChildFile ("audio-settings-advanced.png")));

    // A second click closes the advanced page again before the mic check is finished.
    clickButton (content, "Advanced audio");
    clickButton (content, "Finish mic check");
    log.record ("Finishing Check Mic leaves mic muted", ! main.getStatusBar().isMicCheckActive() && isHeld (engine));

    // Unmuted on purpose, so that a held engine after the restart proves that the earlier consent
    // was not carried over.
    main.getRemoteControl().performControlAction ("mic.toggle", {});
    log.require ("Explicit unmute before restart", ! isHeld (engine));

    auto opens = host.openCount.load();
    clickButton (content, "Restart audio");
    log.require ("Settings restart settles", settle (main));
    log.record ("Settings restart reopens once and never restores unmute",
                host.openCount.load() == opens + 1 && isRunning (engine) && isHeld (engine),
                "opens=" + juce::String (host.openCount.load() - opens));

    clickButton (content, "Stop audio");
    log.require ("Settings stop settles", settle (main));
    log.record ("Manual stop stays stopped with unrelated mixer controls enabled",
                ! isRunning (engine) && isHeld (engine) && isEnabled (control (main, "open")) && isEnabled (control (main, "Stream master")));

    // The baseline is taken again because the restart above raised the count; from here to the
    // next restart it must not move.
    opens = host.openCount.load();
    auto* microphone = dynamic_cast<juce::ComboBox*> (control (main, "microphone"));
    // Selects without a notification and then calls the handler itself, so the handler runs once
    // and before choose returns. A missing box does nothing here and fails the next requirement.
    const auto choose = [microphone] (int id)
    {
        if (microphone == nullptr)
            return;
        microphone->setSelectedId (id, juce::dontSendNotification);
        if (microphone->onChange)
            microphone->onChange();
    };
    choose (1);
    log.require ("Device selection after explicit Stop settles", microphone != nullptr && settle (main));
    // Both the open count and audioRequested are tested, so neither an open nor a request waiting
    // for one can pass unnoticed.
    log.record ("Changing a mixer device cannot bypass explicit Settings Stop",
                ! isRunning (engine) && isHeld (engine) && host.openCount.load() == opens && ! statusOf (main).audioRequested,
                describeRequest (statusOf (main).requested));
    // Mic B has to be selected again, since this request is what gets saved and normalRestart
    // expects that name.
    choose (2);
    log.require ("Restore saved microphone while stopped", settle (main) && statusOf (main).requested.inputDeviceName == "Mic B");

    // Leaves audio running and muted, the state from which firstLaunchLayout's toggle unmutes.
    clickButton (content, "Restart audio");
    log.require ("Settings recovery settles", settle (main));
}

// Measures the footer and the mute button at the window's first size and at two others, then saves
// the settings with the microphone unmuted.
void StartupSuite::firstLaunchLayout (Phase& phase)
{
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    if (auto* settingsWindow = main.getSettingsAndUpdate().getSettingsWindow())
        settingsWindow->setVisible (false);
    main.timerCallback();

    // Reads the bounds afresh at each call, so it can be used again after a resize. A missing
    // button gives an empty rectangle, which fails the exact comparison below without a null
    // access.
    const auto footer = [&main]
    {
        auto* listen = control (main, "listen");
        auto* reset = control (main, "resetMix");
        return std::make_pair (listen != nullptr ? listen->getBounds() : juce::Rectangle<int>(),
                               reset != nullptr ? reset->getBounds() : juce::Rectangle<int>());
    };
    const auto setupX = main.getLiveLayout().setupCard.getX();
    auto [listen, reset] = footer();
    // At a width of 1280 and a height of 800, Reset Mix would sit at x 1168 and y 738. With its
    // size of 88 by 38 it ends 24 short of the right and bottom edges.
    log.record ("Footer Listen button starts at left margin; Reset Mix remains unchanged",
                listen == juce::Rectangle<int> (setupX, main.getHeight() - 62, 152, 38)
                    && reset == juce::Rectangle<int> (main.getWidth() - 112, main.getHeight() - 62, 88, 38),
                "listen=" + listen.toString() + ", reset=" + reset.toString());
    log.require ("Actual main mixer screenshot", selftest::writeComponentSnapshotUnlessBlank (main, folder.getChildFile ("mixer.png")));

    for (const auto size : { juce::Point<int> (1100, 740), juce::Point<int> (1440, 900) })
    {
        // setSize lays the component out before it returns, so the bounds can be read without a
        // pump. At a width of 1100 the reset button has to start at 988.
        main.setSize (size.x, size.y);
        const auto width = juce::String (size.x);
        auto* mic = micMute (main);
        auto* content = control (main, "setupCanvas");
        log.record ("Mic Mute remains visible after resize " + width,
                    mic != nullptr && mic->isVisible() && content != nullptr && content->getLocalBounds().contains (mic->getBounds())
                        && findButton (&main, "Start audio") == nullptr);
        std::tie (listen, reset) = footer();
        log.record ("Footer stays left-aligned after resize " + width,
                    listen.getX() == main.getLiveLayout().setupCard.getX() && main.getWidth() == reset.getX() + 112);
    }

    // Unmuting before the save gives the settings a consent they could wrongly store; with the
    // engine held, the check for absent attributes would prove little.
    main.getRemoteControl().performControlAction ("mic.toggle", {});
    log.record ("User may explicitly unmute before exit", ! isHeld (engine));
    main.getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
    const auto saved = parseSettings (folder.getChildFile ("first/settings.xml"));
    log.record ("Settings never persist microphone unmute consent",
                saved != nullptr && ! saved->hasAttribute ("micMuted") && ! saved->hasAttribute ("autoUnmute"));
}

// Uses the settings saved by firstLaunchLayout but a new engine and host, so the counters begin
// again for this start. The earlier run ended unmuted, which makes the held engine here
// meaningful.
void StartupSuite::normalRestart()
{
    Phase phase;
    startPhase (phase, "first-restart", folder.getChildFile ("first/settings.xml"));
    auto& engine = *phase.engine;
    auto& host = *phase.host;
    log.require ("Normal restart auto-start settles", settle (*phase.main));
    log.record ("Normal restart restores exact names without default lookup and starts muted",
                host.defaultLookups.load() == 0 && host.openCount.load() == 1
                    && statusOf (*phase.main).requested.inputDeviceName == "Mic B" && isRunning (engine) && isHeld (engine));
}

void StartupSuite::savedMappings()
{
    // Copies base and keeps its rate of 48000 and its buffer of 256, but changes the backend,
    // gives both directions one driver name and moves both channels to 2. A restore that dropped
    // one of these fields would not match the request.
    auto asio = base;
    asio.backend = 2;
    asio.inputDeviceName = asio.outputDeviceName = "Driver B";
    asio.inputChannel = asio.outputChannel = 2;
    const std::pair<const char*, AudioConfigurationRequest> mappings[] = { { "saved-shared", base }, { "saved-asio", asio } };
    // Each mapping gets its own phase, so the expected single open and zero default lookups are
    // counted separately for each.
    for (const auto& [name, request] : mappings)
    {
        Phase phase;
        phase.engine = makePhaseEngine (name);
        auto host = std::make_unique<StartupHost> (phase.engine.get());
        const auto settings = folder.getChildFile (name).getChildFile ("settings.xml");
        // The file has to exist before makePhaseMain, which builds the component that restores
        // from it.
        log.require ("Write saved configuration", writeSettingsFixture (settings, request, {}));
        makePhaseMain (phase, name, settings, std::move (host));
        log.require ("Saved mapping startup settles", settle (*phase.main));

        const auto requested = statusOf (*phase.main).requested;
        log.record (juce::String (name) + ": exact names, channels, rate and buffer restored",
                    sameRequest (requested, request) && phase.host->defaultLookups.load() == 0 && phase.host->openCount.load() == 1,
                    describeRequest (requested));
        log.record (juce::String (name) + ": stale unmute attributes ignored", isRunning (*phase.engine) && isHeld (*phase.engine));
    }
}
} // namespace rvl::startupsuite
