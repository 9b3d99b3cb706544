#include "platform/NativeWindowGeometry.h"
#include "tests/support/LocalSocketClient.h"
#include "tests/support/PointerWarp.h"
#include "ui/look/UiTimingSink.h"
#include "ui/look/WindowVisibility.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainControls.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VoicePage.h"
#include "ui/main/tests/LiveWindowOnJack.h"
#include "ui/main/tests/PrivateDesktop.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/SettingsView.h"
#include "ui/vocalfx/VocalFxWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <xcb/xcb.h>

namespace rvl
{
namespace
{
/** Counts the window's paints and the areas they covered: the window draws through it.
    One paint can redraw a few areas apart (a meter and its readout in one frame), so what
    it drew outside the allowed region is read from the paint's own clip, not its bounds. */
struct PaintRecorder final : juce::ImageEffectFilter
{
    int paints = 0;
    juce::RectangleList<int> areas, outside;
    juce::RectangleList<int> allowed;

    void applyEffect (juce::Image& image, juce::Graphics& g, float scale, float alpha) override
    {
        ++paints;
        const auto bounds = g.getClipBounds();
        areas.addWithoutMerging ((bounds.toFloat() / scale).getSmallestIntegerContainer());
        juce::RectangleList<int> rest (bounds);
        rest.subtract (allowed);
        for (const auto& piece : rest)
            if (g.clipRegionIntersects (piece))
                outside.add (piece);
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }
    void reset()
    {
        paints = 0;
        areas.clear();
        outside.clear();
    }
};

/** Counts the main tick's runs while it lives. */
/** Counts the window's ticks beside a 30 Hz timer of the test's own on the same message
    thread: a loaded machine delays both alike, so the tick's rate is judged against the
    yardstick's count, not against the clock. */
struct TickCounter final : UiTimingSink, juce::Timer
{
    int ticks = 0, yardstick = 0;
    UiTimingSink* previous = std::exchange (activeUiTimingSink(), this);
    TickCounter() { startTimerHz (30); }
    ~TickCounter() override { activeUiTimingSink() = previous; }
    void addUiTiming (int list, float) override
    {
        if (list == 0)
            ++ticks;
    }
    void timerCallback() override { ++yardstick; }
    void reset() { ticks = yardstick = 0; }
    /** At least half the yardstick's rate over 30 of its calls or more. */
    bool keptItsRate() const { return yardstick >= 30 && ticks * 2 > yardstick; }
    juce::String said() const { return juce::String (ticks) + " ticks while the test's 30 Hz timer ran " + juce::String (yardstick) + " times"; }
};

/** A plain X window of another client over the whole screen, override-redirect so the
    window manager neither moves nor frames it: every window below it is fully covered. */
struct ScreenCover
{
    xcb_connection_t* c = xcb_connect (nullptr, nullptr);
    xcb_window_t window = 0;

    ScreenCover()
    {
        auto* screen = xcb_setup_roots_iterator (xcb_get_setup (c)).data;
        window = xcb_generate_id (c);
        const std::uint32_t values[] = { screen->black_pixel, 1 };
        xcb_create_window (c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    ~ScreenCover() { xcb_disconnect (c); }
    void show (bool shown)
    {
        if (shown)
            xcb_map_window (c, window);
        else
            xcb_unmap_window (c, window);
        std::free (xcb_get_input_focus_reply (c, xcb_get_input_focus (c), nullptr));
    }
};

/** The live window under a window manager, with audio running on the JACK dummy server and
    the synthetic microphone moving its meter. */
struct IdleWindowOnJack : test::LiveWindowOnJackFixture
{
    test::PrivateDesktop desktop;
    PaintRecorder recorder;

    void SetUp() override
    {
        if (! test::PrivateDesktop::isInstalled())
            GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
        ASSERT_TRUE (desktop.start()) << "private desktop did not start";
        LiveWindowOnJackFixture::SetUp();
    }
    /** The component under the middle of an area, for a failure's message. */
    juce::String describe (juce::Rectangle<int> area) const
    {
        juce::String path;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& k)
        {
            for (auto* child : k.getChildren())
            {
                const auto b = main->getLocalArea (child, child->getLocalBounds());
                if (child->isShowing() && b.intersects (area) && ! b.contains (area))
                    path << "[" << child->getComponentID() << "/" << child->getName() << "/" << typeid (*child).name() << " " << b.toString() << "] ";
                walk (*child);
            }
        };
        walk (*main);
        auto* c = main->getComponentAt (area.getCentre());
        for (; c != nullptr && c != main.get(); c = c->getParentComponent())
            path << (c->getComponentID().isNotEmpty() ? c->getComponentID() : c->getName()) << "<" << typeid (*c).name() << "> ";
        return path;
    }
    void TearDown() override
    {
        if (main != nullptr)
            main->setComponentEffect (nullptr);
        LiveWindowOnJackFixture::TearDown();
    }
    /** The microphone's level steps every 100 ms between the two levels, so its meters have
        something to show. */
    void pumpWithMovingMic (int ms, float high = 0.5f, float low = 0.1f)
    {
        for (int step = 0; step * 100 < ms; ++step)
        {
            engine->setSyntheticToneLevel (step % 2 == 0 ? high : low);
            test::pumpFor (100);
        }
    }
    /** pumpWithMovingMic, and on until the yardstick has run 60 times (a minute at most). */
    void pumpWithMovingMic (int ms, const TickCounter& ticks)
    {
        pumpWithMovingMic (ms);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (ticks.yardstick < 60 && juce::Time::getMillisecondCounterHiRes() - start < 60000.0)
            pumpWithMovingMic (100);
    }
    /** Minimises the window, waits for its meters to see it hidden, and lets a moving mic
        run a while behind it. */
    bool minimiseUntilHidden (juce::ComponentPeer& peer)
    {
        peer.setMinimised (true);
        const bool hidden = test::pumpUntil ([&]
                                             {
                                                 return main->getMeterDisplay().isWindowHidden();
                                             },
                                             5000);
        pumpWithMovingMic (300);
        return hidden;
    }
    /** The microphone's level steps every 150 ms while, every step, what the Settings page's
        level shows and what feeds it is noted for a failure's message. The page reads the
        level every 100 ms: a mic stepping at that same period could be read at the same
        point of every step, where the main tick's latch still holds the louder of the two
        levels, and its readout would not move. */
    juce::String pumpTracingMicCheck (int ms, AudioSettings& page, juce::ComponentPeer& peer)
    {
        constexpr int stepMs = 150;
        struct Ticks final : UiTimingSink
        {
            int ticks = 0;
            float longestMs = 0.0f;
            void addUiTiming (int list, float milliseconds) override
            {
                if (list == 0)
                {
                    ++ticks;
                    longestMs = std::max (longestMs, milliseconds);
                }
            }
        } ticks;
        auto* previous = std::exchange (activeUiTimingSink(), &ticks);
        juce::String trace;
        for (int step = 0; step * stepMs < ms; ++step)
        {
            engine->setSyntheticToneLevel (step % 2 == 0 ? 0.5f : 0.1f);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            test::pumpFor (stepMs);
            trace << juce::String (page.levelBar.level, 1) << (isWindowOutOfSight (peer) ? " hidden" : "") << (running() ? "" : " stopped")
                  << (main->getStatusBar().isMicCheckActive() ? "" : " no-check") << ", " << ticks.ticks << " ticks (longest "
                  << juce::roundToInt (ticks.longestMs) << " ms) in " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
                  << " ms; ";
            ticks.ticks = 0;
            ticks.longestMs = 0.0f;
        }
        activeUiTimingSink() = previous;
        return trace;
    }
    juce::String describePaints (const PaintRecorder& r) const
    {
        juce::String all;
        for (const auto& area : r.areas)
            all << area.toString() << " (" << describe (area) << "); ";
        return all;
    }
};
} // namespace

TEST_F (IdleWindowOnJack, withAudioRunningOnlyTheMetersRepaintAndAMinimisedWindowPaintsNothing)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    main->setComponentEffect (&recorder);
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);
    // The meters and their peak readouts (which sit in the mixer's canvas, not in the window).
    juce::RectangleList<int> meters;
    for (int i = 0; i < 6; ++i)
        if (meter (i).isShowing())
            meters.add (main->getLocalArea (&meter (i), meter (i).getLocalBounds()));
    for (auto& readout : main->getControls().peakReadouts)
        if (readout.isShowing())
            meters.add (main->getLocalArea (&readout, readout.getLocalBounds()));
    ASSERT_GE (meters.getNumRectangles(), 2);
    recorder.allowed = meters;

    // Shown, with nothing else changing: nothing but the meters is drawn again.
    pumpWithMovingMic (1000);
    recorder.reset();
    pumpWithMovingMic (2000);
    EXPECT_GT (recorder.paints, 10) << "the microphone's meter moves";
    for (const auto& area : recorder.outside)
        ADD_FAILURE() << "painted outside the meters: " << area.toString() << " (" << describe (area) << ")";

    // Minimised: no paint at all while the meter's signal goes on.
    peer->setMinimised (true);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return peer->isMinimised() && main->getMeterDisplay().isWindowHidden();
                                  },
                                  5000));
    pumpWithMovingMic (300);
    recorder.reset();
    TickCounter ticks;
    pumpWithMovingMic (2000, ticks);
    EXPECT_EQ (recorder.paints, 0) << describePaints (recorder);
    // Nothing is drawn, but the tick keeps its rate: the control socket and the saves are
    // served while the window is minimised as while it is shown.
    EXPECT_TRUE (ticks.keptItsRate()) << "while minimised: " << ticks.said();

    // Back on the screen, the meters move again.
    peer->setMinimised (false);
    for (int i = 0; i < 100 && main->getMeterDisplay().isWindowHidden(); ++i)
        pumpWithMovingMic (100);
    ASSERT_FALSE (main->getMeterDisplay().isWindowHidden());
    recorder.reset();
    ticks.reset();
    pumpWithMovingMic (2000, ticks);
    EXPECT_GT (recorder.paints, 3) << "meter paints after the window came back";
    EXPECT_TRUE (ticks.keptItsRate()) << "on the screen: " << ticks.said();
}

TEST_F (IdleWindowOnJack, aMinimisedWindowRestsItsTextsServesTheSocketAndSavesAndWordsAllInItsFirstTickBack)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    test::PrivateRuntimeFolder runtime;
    ASSERT_TRUE (main->getRemoteControl().applyShortcuts (main->getRemoteControl().getShortcuts(), true).wasOk());
    test::LocalSocketClient client;
    ASSERT_TRUE (client.connect (runtime.folder.getChildFile ("VelquistRavelinthorpe-Control-v1")));
    const auto line = [] (const char* command)
    {
        return juce::String ("{\"version\":1,\"command\":\"") + command + "\",\"target\":\"\"}\n";
    };
    auto& live = main->getLiveControls();
    auto& masterMute = main->getControls().mutes[4];
    const auto masterMuted = [this]
    {
        return engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).load().muted;
    };
    // Live, so that mic.toggle mutes the microphone, which the settings keep.
    ASSERT_TRUE (test::goLiveWhenFree (*engine));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return mic().getButtonText() == "Mic on";
                                  },
                                  3000));
    ASSERT_FALSE (masterMuted());
    ASSERT_EQ (masterMute.getButtonText(), "Mute");
    ASSERT_TRUE (mic().isEnabled());

    auto* peer = main->getPeer();
    ASSERT_TRUE (minimiseUntilHidden (*peer));

    // Out of sight and nothing asked: the tick runs at its rate, the status refresh does not.
    const int refreshes = live.getStatusRefreshCount();
    {
        TickCounter ticks;
        pumpWithMovingMic (2000, ticks);
        EXPECT_TRUE (ticks.keptItsRate()) << ticks.said();
    }
    EXPECT_EQ (live.getStatusRefreshCount(), refreshes) << "the status refresh ran while the window was minimised";

    // What keeps the state goes on: a socket line is carried out and answered, and the
    // settings it changes are saved.
    ASSERT_TRUE (client.write (line ("mic.toggle")));
    const auto settingsFile = home.getChildFile ("Ravelinthorpe-settings.xml");
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return settingsFile.loadFileAsString().contains ("microphoneMutedByUser=\"1\"");
                                  },
                                  8000))
        << settingsFile.loadFileAsString();
    ASSERT_TRUE (client.write (line ("master.toggle")));
    juce::String received;
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      received << client.readFor (1);
                                      return masterMuted() && received.contains ("\"masterMuted\": true");
                                  },
                                  5000))
        << received;
    pumpWithMovingMic (500);
    ASSERT_TRUE (main->getMeterDisplay().isWindowHidden());
    EXPECT_EQ (masterMute.getButtonText(), "Mute") << "worded while out of sight";
    EXPECT_FALSE (main->getShownStatusText().contains ("Stream Master muted.")) << "worded while out of sight";

    // Back on the screen: the tick that sees it words everything that changed. Each tick
    // ends in the timing sink, so the texts are read as the first tick back leaves them.
    struct FirstTickBack final : UiTimingSink
    {
        std::function<bool()> shown;
        std::function<juce::StringArray()> read;
        juce::StringArray texts;
        UiTimingSink* previous = std::exchange (activeUiTimingSink(), this);
        ~FirstTickBack() override { activeUiTimingSink() = previous; }
        void addUiTiming (int list, float) override
        {
            if (list == 0 && texts.isEmpty() && shown())
                texts = read();
        }
    } back;
    back.shown = [this]
    {
        return ! main->getMeterDisplay().isWindowHidden();
    };
    back.read = [&]
    {
        return juce::StringArray { masterMute.getButtonText(), mic().getButtonText(), main->getShownStatusText() };
    };
    peer->setMinimised (false);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! back.texts.isEmpty();
                                  },
                                  5000));
    EXPECT_EQ (back.texts[0], "Muted");
    EXPECT_EQ (back.texts[1], "Mic muted");
    EXPECT_TRUE (back.texts[2].contains ("Stream Master muted.")) << back.texts[2];
    EXPECT_GT (live.getStatusRefreshCount(), refreshes);
}

TEST_F (IdleWindowOnJack, aRestoredWindowIsSeenByTheFirstTickAfterTheServerShowsItAndItsMeterDrawsTheLevelOfThatMoment)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = (std::uintptr_t)peer->getNativeHandle();
    auto& mixerMic = meter (0);
    ASSERT_TRUE (mixerMic.isShowing());
    platform::NativeWindowGeometry server; // a connection of the test's own

    // At each tick's end: whether the server shows the window (asked after the tick, so
    // the next tick must know it), and what the mic meter drew since.
    struct Trace final : UiTimingSink, juce::ImageEffectFilter
    {
        std::function<bool()> serverShows, hidden;
        FaderMeterView* meter = nullptr;
        int ticks = 0, shownAtTick = -1, seenAtTick = -1, paintedAtTick = -1, loudFill = 0;
        UiTimingSink* previous = std::exchange (activeUiTimingSink(), this);
        ~Trace() override { activeUiTimingSink() = previous; }
        void addUiTiming (int list, float) override
        {
            if (list != 0)
                return;
            ++ticks;
            if (shownAtTick >= 0 && seenAtTick < 0 && ! hidden())
                seenAtTick = ticks;
            if (shownAtTick < 0 && serverShows())
                shownAtTick = ticks;
        }
        void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
        {
            if (shownAtTick >= 0 && paintedAtTick < 0 && meter->fill[0] >= loudFill)
                paintedAtTick = ticks;
            g.setOpacity (alpha);
            g.drawImageAt (image, 0, 0);
        }
    };

    // Three rounds: a first tick that saw the window late could otherwise line up by chance.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        engine->setSyntheticToneLevel (0.02f);
        test::pumpFor (500);
        const int quietFill = mixerMic.fill[0];
        ASSERT_TRUE (minimiseUntilHidden (*peer));
        // Out of sight the microphone gets loud: the meter must draw that once it is back.
        engine->setSyntheticToneLevel (0.6f);
        test::pumpFor (300);
        ASSERT_TRUE (main->getMeterDisplay().isWindowHidden());

        Trace trace;
        trace.meter = &mixerMic;
        trace.loudFill = quietFill + 20;
        trace.serverShows = [&]
        {
            return ! server.isMinimised (handle) && server.isViewable (handle);
        };
        trace.hidden = [&]
        {
            return main->getMeterDisplay().isWindowHidden();
        };
        mixerMic.setComponentEffect (&trace);
        peer->setMinimised (false);
        const bool settled = test::pumpUntil ([&]
                                              {
                                                  return trace.seenAtTick >= 0 && trace.paintedAtTick >= 0;
                                              },
                                              5000);
        mixerMic.setComponentEffect (nullptr);
        ASSERT_TRUE (settled) << "shown at tick " << trace.shownAtTick << ", seen at " << trace.seenAtTick << ", drawn at "
                              << trace.paintedAtTick;
        EXPECT_EQ (trace.seenAtTick, trace.shownAtTick + 1) << "the tick after the server showed the window";
        EXPECT_LE (trace.paintedAtTick, trace.seenAtTick + 1) << "the meter drew the loud level before the next tick ended";
    }
}

TEST_F (IdleWindowOnJack, aFullyCoveredWindowPaintsNothingAndItsMetersMoveAgainWhenUncovered)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    main->setComponentEffect (&recorder);
    pumpWithMovingMic (1000);
    recorder.reset();
    pumpWithMovingMic (1000);
    ASSERT_GT (recorder.paints, 5) << "shown, the microphone's meter moves";

    ScreenCover cover;
    cover.show (true);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return main->getMeterDisplay().isWindowHidden();
                                  },
                                  5000))
        << "a window over the whole screen covers the mixer";
    EXPECT_FALSE (main->getPeer()->isMinimised());
    pumpWithMovingMic (300);
    recorder.reset();
    pumpWithMovingMic (2000);
    EXPECT_EQ (recorder.paints, 0) << describePaints (recorder);

    cover.show (false);
    for (int i = 0; i < 50 && main->getMeterDisplay().isWindowHidden(); ++i)
        pumpWithMovingMic (100);
    ASSERT_FALSE (main->getMeterDisplay().isWindowHidden()) << "uncovered";
    pumpWithMovingMic (300);
    recorder.reset();
    pumpWithMovingMic (1000);
    EXPECT_GT (recorder.paints, 5) << "meter paints after the cover went";
}

TEST_F (IdleWindowOnJack, theProtectionWindowRedrawsOnlyWhenAReadoutChanges)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    main->getVoicePage().showVoiceEffects (7);
    auto* window = main->getVoicePage().getProtectionWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return window->isShowing();
                                  },
                                  5000));
    PaintRecorder protection;
    window->setComponentEffect (&protection);
    pumpWithMovingMic (1000);
    const auto readouts = window->getPanel().getProtectionReadouts();
    protection.reset();
    pumpWithMovingMic (2000);
    // Nothing here drives a limiter: the figures hold, and so does the picture.
    ASSERT_EQ (window->getPanel().getProtectionReadouts(), readouts);
    EXPECT_EQ (protection.paints, 0);
    window->setComponentEffect (nullptr);
}

TEST_F (IdleWindowOnJack, aMinimisedSettingsWindowDrawsNoMicCheckLevelAndDrawsItAgainWhenRestored)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    auto* page = startMicCheck (5000);
    ASSERT_NE (page, nullptr);
    auto* window = main->getSettingsAndUpdate().getSettingsWindow();

    PaintRecorder settings;
    window->setComponentEffect (&settings);
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    pumpWithMovingMic (1000);
    settings.reset();
    auto trace = pumpTracingMicCheck (2000, *page, *peer);
    EXPECT_GT (settings.paints, 5) << "shown, the mic-check level moves: " << trace;

    peer->setMinimised (true);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return isWindowOutOfSight (*peer);
                                  },
                                  5000));
    pumpWithMovingMic (300);
    settings.reset();
    trace = pumpTracingMicCheck (2000, *page, *peer);
    EXPECT_EQ (settings.paints, 0) << "minimised: " << trace;

    peer->setMinimised (false);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! isWindowOutOfSight (*peer);
                                  },
                                  5000));
    pumpWithMovingMic (300);
    settings.reset();
    trace = pumpTracingMicCheck (2000, *page, *peer);
    EXPECT_GT (settings.paints, 5) << "restored, the level moves again: " << trace;
    window->setComponentEffect (nullptr);
    page->checkMic.triggerClick();
}

TEST_F (IdleWindowOnJack, theTipsRestTheirMousePollsWhileTheWindowUnderTheMouseIsMinimisedAndTakeThemUpInTheFirstTickBack)
{
    ASSERT_TRUE (startAudio()) << main->getStatusText();
    auto& tips = main->getControls().tooltips;
    // The framework's poll of the mouse, a private base of its tip window, and the desktop's.
    const auto tipsPoll = [&tips]
    {
        return ((juce::Timer&)static_cast<juce::TooltipWindow&> (tips)).isTimerRunning();
    };
    const auto desktopPolls = []
    {
        return ((juce::Timer&)juce::Desktop::getInstance()).isTimerRunning();
    };
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      test::warpPointer (mic().getScreenBounds().getCentre());
                                      return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == &mic()
                                             && tipsPoll();
                                  },
                                  10000))
        << "the mouse over the window is looked for";

    // Minimised under a mouse that does not move: no exit comes, and nobody can see a tip.
    auto* peer = main->getPeer();
    ASSERT_TRUE (minimiseUntilHidden (*peer));
    {
        TickCounter ticks;
        int polled = 0;
        for (int i = 0; i < 20; ++i)
        {
            pumpWithMovingMic (100);
            polled += (tipsPoll() || desktopPolls()) ? 1 : 0;
        }
        EXPECT_EQ (polled, 0) << "of 20 looks in 2 s, the mouse was polled behind a minimised window";
        EXPECT_TRUE (tips.isResting());
        pumpWithMovingMic (0, ticks);
        EXPECT_TRUE (ticks.keptItsRate()) << "the tick keeps its rate: " << ticks.said();
    }

    // Back on the screen under the same resting mouse: the tick that sees it polls again.
    struct FirstTickBack final : UiTimingSink
    {
        std::function<bool()> shown, polls;
        int seen = -1; // the polls at the first tick back: 1 or 0
        UiTimingSink* previous = std::exchange (activeUiTimingSink(), this);
        ~FirstTickBack() override { activeUiTimingSink() = previous; }
        void addUiTiming (int list, float) override
        {
            if (list == 0 && seen < 0 && shown())
                seen = polls() ? 1 : 0;
        }
    } back;
    back.shown = [this]
    {
        return ! main->getMeterDisplay().isWindowHidden();
    };
    back.polls = tipsPoll;
    peer->setMinimised (false);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return back.seen >= 0;
                                  },
                                  5000));
    EXPECT_EQ (back.seen, 1) << "the first tick back left the tips resting";
    EXPECT_FALSE (tips.isResting());
    EXPECT_TRUE (tips.isLookingForTheMouse());
}
} // namespace rvl
