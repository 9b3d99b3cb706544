/*
 * Tests the captured applications from plain functions up to the whole window. The first tests
 * cover decibel text, remembered levels, chooser rows and card status without any window; the
 * chooser is then driven alone, and finally the section runs inside a main component. There, a
 * change to a slot shows at once while a worker changes the engine's lane, so tests assign, wait
 * for settled and only then compare slots, lanes and cards. Levels live in the engine's gain
 * words, which faders both write and follow on a refresh.
 */
#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "plugins/VstHostNode.h"
#include "plugins/tests/FixturePlugins.h"
#include "ui/look/Translation.h"
#include "ui/main/AppCard.h"
#include "ui/main/AppChooser.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/tests/MainWindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace rvl
{
namespace
{
// The path identifies an executable, while the process id and start value tell its instances
// apart.
MusicApplication app (std::uint32_t pid, const char* path, const char* name, std::uint64_t start = 1000)
{
    return { pid, start, path, name };
}

// player and player2 share a path and a name but differ in process and start, which makes them two
// instances of one executable.
const auto player = app (101, "/usr/bin/player", "player");
const auto player2 = app (102, "/usr/bin/player", "player", 2000);
const auto browser = app (201, "/opt/browser/browser", "browser");
const auto game = app (301, "/games/game", "game");
const auto chat = app (401, "/usr/bin/chat", "chat");
const auto editor = app (501, "/usr/bin/editor", "editor");

// The expected texts contain bytes beyond ASCII, which have to be decoded as UTF-8 explicitly.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

TEST (DecibelText, gainsReadAndWriteAsTheReturnFadersShowThem)
{
    struct Case
    {
        double gain;
        const char* text;
    };
    // Zero, a negative gain and NaN all write the same text, so no invalid gain shows up as a
    // number. A gain of 0.5 is 20 * log10(0.5) = -6.02, written with one decimal as -6.0 dB.
    const Case written[] = { { 0.0, "\xe2\x88\x92\xe2\x88\x9e" }, { -0.5, "\xe2\x88\x92\xe2\x88\x9e" }, { 1.0, "0.0 dB" }, { 0.5, "-6.0 dB" }, { 2.0, "6.0 dB" }, { std::nan (""), "\xe2\x88\x92\xe2\x88\x9e" } };
    for (const auto& c : written)
        EXPECT_EQ (gainToDecibelText (c.gain), utf8 (c.text)) << c.gain;

    struct Read
    {
        const char* text;
        // An empty optional means the text was refused, which differs from a gain of 0.0, a valid
        // reading of silence.
        std::optional<double> gain;
    };
    // A bare number is read as decibels, not as a gain: ".5" gives 10^(0.5 / 20), about 1.059. The
    // literal before "12" is split because the hex escape would otherwise swallow those digits.
    const Read read[] = {
        { "-6 dB", std::pow (10.0, -6.0 / 20.0) },
        { "  +6.0dB", std::pow (10.0, 6.0 / 20.0) },
        { "\xe2\x88\x92"
          "12",
          std::pow (10.0, -12.0 / 20.0) },
        { "0", 1.0 },
        { ".5", std::pow (10.0, 0.5 / 20.0) },
        { "-inf", 0.0 },
        { "INF dB", 0.0 },
        { "\xe2\x88\x92\xe2\x88\x9e", 0.0 },
        { "", std::nullopt }, // nothing typed: the fader keeps its value
        { "loud", std::nullopt }, // no number: never 0 dB
        { "dB -6", std::nullopt }, // the number must lead
        { "-", std::nullopt },
        { "99999999", std::nullopt }, // beyond any gain
    };
    for (const auto& c : read)
    {
        const auto gain = decibelTextToGain (utf8 (c.text));
        // Both sides must agree on having a value before either is dereferenced.
        ASSERT_EQ (gain.has_value(), c.gain.has_value()) << c.text;
        if (gain.has_value())
        {
            EXPECT_NEAR (*gain, *c.gain, 1e-9) << c.text;
        }
    }
}

TEST (AppLevelMemory, keepsSixteenPathsDroppingTheOldestAndMovesARememberedPathToTheEnd)
{
    AppLevelMemory memory;
    // Entry i gets input 0.01 * i and is muted when i is odd, so each one can be recognised later.
    // Seventeen entries go into sixteen places, which pushes out /app/0 and leaves /app/1 at the
    // front.
    for (int i = 0; i < 17; ++i)
        memory.remember ({ "/app/" + juce::String (i), "app", 0.01f * (float)i, 0.5f, 0.25f, i % 2 == 1 });
    ASSERT_EQ (memory.getEntries().size(), 16u);
    EXPECT_EQ (memory.getEntries().front().path, "/app/1");
    EXPECT_EQ (memory.recall ("/app/0"), MusicAppSelection {}) << "the oldest went; defaults are unity and not muted";
    EXPECT_EQ (memory.recall ("/app/7").mute, true);
    EXPECT_FLOAT_EQ (memory.recall ("/app/7").input, 0.07f);

    // /app/1 was the oldest and next to be dropped. Remembering it again replaces its levels and
    // moves it to the end without adding a seventeenth entry.
    memory.remember ({ "/app/1", "app", 0.9f, 0.9f, 0.9f, false });
    EXPECT_EQ (memory.getEntries().size(), 16u);
    EXPECT_EQ (memory.getEntries().back().path, "/app/1");
    EXPECT_FLOAT_EQ (memory.recall ("/app/1").input, 0.9f);
    EXPECT_EQ (memory.recall ("/APP/1"), MusicAppSelection {}) << "paths compare exactly";
}

TEST (AppChooserRows, instancesOfflineAppsAndWhichRowsMayBeChecked)
{
    const std::vector<MusicApplication> running = { player, browser, player2, browser };
    // Slots may have gaps: an empty one between two chosen applications is normal and must not
    // produce a row.
    std::array<MusicApplication, 4> slots { player, {}, game, {} }; // game has ended
    const auto rows = makeChooserRows (running, slots);
    ASSERT_EQ (rows.size(), 4u) << "the repeated browser instance is one row";
    EXPECT_EQ (rows[3], game) << "an ended selection comes after the running ones";

    // The PID is added only where two running instances would otherwise read alike. The browser
    // has one distinct instance and keeps its plain name, and the game is in no running list, so
    // it reads as offline.
    const char* texts[] = { "player \xc2\xb7 PID 101", "browser", "player \xc2\xb7 PID 102", "game (offline)" };
    for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ (chooserRowText (rows, r, running), utf8 (texts[r])) << r;
    // Index 9 is past the four rows and gives empty text instead of reading out of range.
    EXPECT_EQ (chooserRowText (rows, 9, running), "");

    struct Case
    {
        MusicApplication row;
        std::array<MusicApplication, 4> slots;
        bool enabled, expected;
        const char* why;
    };
    // player2 is refused although slots 1 and 3 are free, because its path is already chosen. With
    // all slots used, an unchecked row is refused while a checked one still works, or no slot
    // could ever be freed.
    const Case cases[] = {
        { player, slots, true, true, "checked rows can always be unchecked" },
        { player2, slots, true, false, "another instance of a chosen executable" },
        { browser, slots, true, true, "a free slot" },
        { browser, { player, chat, game, editor }, true, false, "all four slots used" },
        { game, { player, chat, game, editor }, true, true, "checked, with all four used" },
        { player, slots, false, false, "the chooser is disabled" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isChooserRowEnabled (c.row, c.slots, c.enabled), c.expected) << c.why;
}

TEST (AppCardStatus, theStatusLineAndTheHeadphonesBlockFollowTheRoute)
{
    struct Case
    {
        AppCardRoute route;
        const char* text;
        bool blocked;
    };
    // Shortens the table: the arguments follow the field order of AppCardRoute.
    auto r = [] (bool busy, bool audio, bool runningApp, int status, int cls, bool held, bool monitorable, bool fx)
    {
        return AppCardRoute { busy, audio, runningApp, status, cls, held, monitorable, fx };
    };
    // The rows also fix which condition wins. A busy route reads "Connecting..." even with a
    // finished capture state, a hold wins over a route that could be monitored, and the effects
    // flag wins over both direct and captured playback. With audio stopped, the status and class
    // are ignored, as the first "Levels ready" row and the last row show.
    const Case cases[] = {
        { r (true, true, true, 2, 3, false, true, false), "Connecting...", false },
        { r (false, false, true, 0, 0, false, false, false), "Levels ready", false },
        { r (false, false, false, 0, 0, false, false, false), "Offline", false },
        { r (false, true, true, 2, 2, false, false, false), "Direct playback", true },
        { r (false, true, true, 2, 3, false, true, false), "Captured / Headphones", false },
        { r (false, true, true, 2, 3, false, false, false), "Stream only", true },
        { r (false, true, true, 2, 3, true, true, false), "Headphones paused", true },
        { r (false, true, true, 2, 1, false, false, false), "Route unverified", true },
        { r (false, true, true, 2, 0, false, false, false), "Route unverified", true },
        { r (false, true, true, 1, 0, false, false, false), "Connecting...", false },
        { r (false, true, false, 3, 0, false, false, false), "Offline", false },
        { r (false, true, true, 2, 2, false, false, true), "Stream only / FX history", true },
        { r (false, true, true, 2, 3, false, true, true), "Stream only / FX history", true },
        { r (false, false, true, 2, 2, false, false, true), "Levels ready", false }, // audio stopped: nothing to block
    };
    for (const auto& c : cases)
    {
        const auto s = describeAppCard (c.route);
        EXPECT_EQ (s.text, c.text) << c.text;
        EXPECT_EQ (s.headphonesBlocked, c.blocked) << c.text;
    }
    // Only the openings are compared. The second argument changes the text of a blocked control,
    // from the saved level to the effects as the reason.
    EXPECT_TRUE (appHeadphonesTooltip (true, false).startsWith ("Saved Headphones level."));
    EXPECT_TRUE (appHeadphonesTooltip (true, true).startsWith ("Headphones blocked: Insert FX"));
    EXPECT_TRUE (appHeadphonesTooltip (false, false).startsWith ("Adjust this app"));
}

/** The chooser on its own, with the clicks it reports. */
struct ChooserTest : ::testing::Test
{
    // Members are built in order, so JUCE is initialised before the selector and shut down after
    // it. The list and the counter its callbacks write to also come before it.
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<MusicApplication> toggled;
    int closes = 0;
    // The callbacks only record what was reported and change no slots, so a test decides for
    // itself whether a click is accepted.
    MusicSelector selector { [this] (const MusicApplication& a)
                             {
                                 toggled.push_back (a);
                             },
                             [this]
                             {
                                 ++closes;
                             } };

    // The list needs a size before it creates components for its rows, and row() depends on those.
    ChooserTest() { selector.setBounds (0, 0, 240, 190); }

    // Null when the list holds no component for that row or it is not a toggle button.
    juce::ToggleButton* row (int r) { return dynamic_cast<juce::ToggleButton*> (selector.getList().getComponentForRowNumber (r)); }
};

TEST_F (ChooserTest, rowsShowTheSlotsAClickIsReportedAndARefusedClickLeavesTheTickAsTheSlotsAre)
{
    const std::vector<MusicApplication> running = { player, player2, browser };
    const std::array<MusicApplication, 4> slots { player, {}, {}, {} };
    selector.update (running, slots, true, darkPalette());
    ASSERT_EQ (selector.getNumRows(), 3);
    ASSERT_NE (row (1), nullptr);
    EXPECT_TRUE (row (0)->getToggleState());
    EXPECT_FALSE (row (1)->isEnabled()) << "the second instance of a chosen executable";
    EXPECT_TRUE (row (2)->isEnabled());
    EXPECT_EQ (row (2)->getButtonText(), "browser");

    row (2)->triggerClick();
    // triggerClick posts a message, so nothing is reported until the message loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (toggled.size(), 1u);
    EXPECT_EQ (toggled[0], browser);
    // A click alone must not leave a tick: the tick shows the slots, and these still hold only the
    // player.
    EXPECT_FALSE (row (2)->getToggleState()) << "nothing changed the slots";

    const int rebuilt = selector.getRebuildCount();
    // Counting rebuilds shows that a repeated update with equal inputs leaves the list alone,
    // while one changed slot costs exactly one rebuild.
    selector.update (running, slots, true, darkPalette());
    EXPECT_EQ (selector.getRebuildCount(), rebuilt) << "unchanged inputs rebuild nothing";
    selector.update (running, { player, browser, {}, {} }, true, darkPalette());
    EXPECT_EQ (selector.getRebuildCount(), rebuilt + 1);
    EXPECT_TRUE (row (2)->getToggleState());
    selector.update (running, { player, browser, {}, {} }, false, darkPalette());
    EXPECT_FALSE (row (0)->isEnabled()) << "while disabled no row can be clicked";

    // With only the browser running, the chosen player moves behind it and is marked offline, so
    // the list shrinks from three rows to two.
    selector.update ({ browser }, { player, browser, {}, {} }, true, darkPalette());
    ASSERT_EQ (selector.getNumRows(), 2);
    EXPECT_EQ (row (1)->getButtonText(), "player (offline)");
    // No existing component is passed for reuse, and row 7 of two still yields one, only
    // invisible.
    const std::unique_ptr<juce::Component> beyond (selector.refreshComponentForRow (7, false, nullptr)); // the caller owns a new row
    EXPECT_FALSE (beyond->isVisible());
}

TEST_F (ChooserTest, returnClicksAnEnabledRowEscapeClosesAndTheLayoutKeepsDoneAtTheRight)
{
    selector.update ({ player, player2 }, { player, {}, {}, {} }, true, darkPalette());
    // Row 1 is another instance of the chosen player and therefore disabled; Return must respect
    // that just as a mouse click does.
    selector.returnKeyPressed (1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (toggled.empty()) << "a disabled row ignores Return";
    selector.returnKeyPressed (0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (toggled.size(), 1u);
    EXPECT_EQ (toggled[0], player);

    EXPECT_TRUE (selector.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    // A key the chooser does not use is reported as unhandled, so others can still receive it.
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress ('a')));
    selector.getDoneButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Escape and Done go through the same close callback, which has now run twice.
    EXPECT_EQ (closes, 2);

    // With a margin of 9 in 240 by 190, Done ends at 231 and 181, so its corner is at 231 - 72 =
    // 159 and 181 - 25 = 156. The list takes the remaining height less a gap of 4: 156 - 4 - 9 =
    // 143.
    EXPECT_EQ (selector.getDoneButton().getBounds(), juce::Rectangle<int> (159, 156, 72, 25));
    EXPECT_EQ (selector.getList().getBounds(), juce::Rectangle<int> (9, 9, 222, 143));
    // Only 40 - 18 = 22 by 30 - 18 = 12 remains inside the margins, so Done shrinks to that and
    // the list is left with no height.
    selector.setBounds (0, 0, 40, 30);
    EXPECT_EQ (selector.getDoneButton().getBounds(), juce::Rectangle<int> (9, 9, 22, 12)) << "never below zero";
    EXPECT_EQ (selector.getList().getHeight(), 0);
}

/** The section in a main component over a fake device host and a stopped engine. */
struct SectionTest : ::testing::Test, test::MainWindowFixture
{
    // Builds the window on the first call and returns the same section afterwards. A test must
    // call it before settled(), which dereferences main. The checks are EXPECT because ASSERT
    // needs a function that returns void.
    CapturedAppsSection& section()
    {
        if (main == nullptr)
        {
            make();
            EXPECT_TRUE (settle());
            // The window's own copy of the status, which the section reads, settles on a tick.
            EXPECT_TRUE (test::pumpUntil ([this]
                                          {
                                              // Waiting for the button as well matters because
                                              // toggles are ignored while the section is disabled.
                                              return ! main->getStatusCopy().busy && main->findControl ("chooseApps")->isEnabled();
                                          },
                                          5000));
        }
        return *main->getCapturedApps();
    }

    // Runs the message loop until none of the four slots is waiting for its lane, and returns
    // false after five seconds. Callers assert the result, so a stuck change is reported here and
    // not as a wrong value later.
    bool settled()
    {
        return test::pumpUntil ([this]
                                {
                                    for (int k = 0; k < 4; ++k)
                                        if (main->getCapturedApps()->isBusy (k))
                                            return false;
                                    return true;
                                },
                                5000);
    }

    CaptureLaneControl& lane (int k) { return engine->getLaneControl (k); }

    /** The player's chain on lane 0 remembers count effects and the lane is left empty again,
        with another application captured on lane 1. */
    bool rememberPlayersChain (int count)
    {
        auto& s = section();
        s.assignMusicApp (1, browser);
        s.assignMusicApp (0, player);
        if (! settled())
            return false;
        auto& host = engine->getVstHost();
        // Chain 6 belongs to lane 0. An effect that fails to load ends the preparation, since the
        // later tests count the nodes.
        for (int k = 0; k < count; ++k)
            if (! host.addEffect (6, test::describeFixture ("RvlGain"), {}).wasOk())
                return false;
        // Clearing the slot is what puts the chain away for the player. The helper succeeds only
        // if the lane's chain is really empty afterwards, so nodes found later must have been
        // rebuilt.
        s.assignMusicApp (0, {});
        return settled() && host.getChainNodes (6).empty();
    }
};

TEST_F (SectionTest, togglesFillTheFirstFreeSlotThroughTheWorkerAndAFifthIsRefused)
{
    auto& s = section();
    auto& chooseApps = *main->findControl ("chooseApps");
    EXPECT_EQ (dynamic_cast<juce::Button&> (chooseApps).getButtonText(), "Choose apps");

    s.toggleMusicApp (player);
    // Checked before any waiting: the slot already holds the player, although the worker may not
    // have changed the lane yet.
    EXPECT_TRUE (s.isBusy (0)) << "the slot shows the application while the worker changes the lane";
    EXPECT_EQ (s.getSlots()[0], player);
    EXPECT_EQ (s.getCards()->getCard (0).status, "Connecting...");
    ASSERT_TRUE (settled());
    EXPECT_EQ (engine->getLaneApplication (0), player);
    // The mirror is the application in slot 0.
    EXPECT_EQ (s.getMirror(), player);
    EXPECT_EQ (dynamic_cast<juce::Button&> (chooseApps).getButtonText(), "1 app selected");

    for (const auto& a : { browser, game, chat })
    {
        s.toggleMusicApp (a);
        // Each change settles before the next toggle, so the applications land in slots 1, 2 and 3
        // in this order.
        ASSERT_TRUE (settled());
    }
    EXPECT_EQ (engine->getLaneApplication (3), chat);
    EXPECT_EQ (dynamic_cast<juce::Button&> (chooseApps).getButtonText(), "4 apps selected");
    EXPECT_EQ (s.getCards()->getVisibleCount(), 4);

    // A refused toggle tells the user why and leaves the last slot as it was.
    s.toggleMusicApp (editor);
    EXPECT_EQ (main->getStatusText(), "Four apps are already selected. Uncheck one to add another.");
    EXPECT_EQ (s.getSlots()[3], chat);

    // Unchecking the second frees its slot and the cards close up.
    s.toggleMusicApp (browser);
    ASSERT_TRUE (settled());
    EXPECT_TRUE (s.getSlots()[1].isEmpty());
    EXPECT_TRUE (engine->getLaneApplication (1).isEmpty());
    auto* cards = s.getCards();
    EXPECT_EQ (cards->getVisibleCount(), 3);
    // Card 1 is hidden, yet cards 2 and 3 keep their slot numbers and only move left. Cards are
    // 124 wide with a gap of 6, which puts the three at 0, 130 and 260.
    EXPECT_FALSE (cards->getCard (1).isVisible());
    EXPECT_EQ (cards->getCard (0).getX(), 0);
    EXPECT_EQ (cards->getCard (2).getX(), 130);
    EXPECT_EQ (cards->getCard (3).getX(), 260);
    EXPECT_EQ (cards->getCard (3).getWidth(), 124);

    s.toggleMusicApp (editor);
    ASSERT_TRUE (settled());
    EXPECT_EQ (s.getSlots()[1], editor) << "the first free slot";
    // Four additions, one removal and one more addition make six edits; the refused fifth
    // application is not counted.
    EXPECT_EQ (s.getEditCount(), 6u);
}

TEST_F (SectionTest, slotsShownForALayoutTestChangeTheCardsButNoLane)
{
    auto& s = section();
    s.setSlotsForTest ({ player, browser, {}, {} });
    EXPECT_FALSE (s.isBusy (0) || s.isBusy (1)) << "no lane change waits";
    EXPECT_EQ (s.getSlots()[1], browser);
    EXPECT_EQ (s.getMirror(), player);
    EXPECT_EQ (s.getChosenCount(), 2);
    EXPECT_EQ (main->getPreferredWidth(), getPreferredMainWidth (2, 0)) << "the window makes room for two cards";
    s.refreshAppMusicControls();
    EXPECT_EQ (s.getCards()->getVisibleCount(), 2);
    // Gives a change sent by mistake time to reach the engine before the lanes are checked.
    test::pumpFor (30);
    EXPECT_TRUE (engine->getLaneApplication (0).isEmpty()) << "the engine captures nothing";
    EXPECT_TRUE (engine->getLaneApplication (1).isEmpty());

    // Empty slots take the preferred width back to that of no cards, so the layout follows in both
    // directions.
    s.setSlotsForTest ({});
    s.refreshAppMusicControls();
    EXPECT_EQ (s.getChosenCount(), 0);
    EXPECT_EQ (main->getPreferredWidth(), getPreferredMainWidth (0, 0));
}

TEST_F (SectionTest, anApplicationComingBackLoadsItsRememberedPluginWhileTheWindowTicks)
{
    // The worker rebuilds the remembered chain holding the engine mutex while the window's
    // own tick runs and reads the lanes (another application is captured).
    auto& s = section();
    ASSERT_TRUE (rememberPlayersChain (1));
    auto& host = engine->getVstHost();

    s.assignMusicApp (0, player);
    // If the worker and the window's tick waited for each other, this would time out instead of
    // hanging the test run.
    ASSERT_TRUE (settled()) << "the lane change never ended";
    ASSERT_EQ (host.getChainNodes (6).size(), 1u);
    const auto& node = *host.getChainNodes (6)[0];
    // A node can exist without its plug-in, so the instance is checked as well as the count.
    EXPECT_NE (node.instance, nullptr) << node.statusText;
}

TEST_F (SectionTest, aLaneChangeOnTheWorkerLoadsEveryRememberedPluginWhileTheWindowAsksForTheCallApplication)
{
    // A lane change the slots do not show (the worker's own, as a restore makes) holds the
    // engine mutex while each plug-in of the application's chain is made on this thread; the
    // window meanwhile asks which captured application is a call application.
    section();
    ASSERT_TRUE (rememberPlayersChain (6));
    auto& host = engine->getVstHost();

    auto& recording = main->getRecordingAndCall();
    // done is atomic because both threads use it while the worker runs. selected is a plain bool,
    // which is enough since it is read only after the join.
    std::atomic<bool> done { false };
    bool selected = false;
    std::thread worker ([&]
                        {
                            // Called on the engine directly, so no slot becomes busy and settled()
                            // could not detect the end of this change.
                            selected = engine->setApplicationSource (0, player, nullptr);
                            done = true;
                        });
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    int asked = 0;
    // The loop has two jobs: it asks again and again while the worker holds the mutex, and it runs
    // the messages through which the plug-ins are made on this thread. Without the second, the
    // worker could not finish. Twenty seconds is the limit.
    while (! done && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        recording.findCallAppInMusicApps();
        ++asked;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // Tested before the join, which would wait without end for a stuck worker.
    ASSERT_TRUE (done.load()) << "the lane change never ended";
    worker.join();
    ASSERT_TRUE (selected);
    // More than one question means the window kept answering while the change was under way and
    // was not held up by the first.
    EXPECT_GT (asked, 1);
    const auto& nodes = host.getChainNodes (6);
    ASSERT_EQ (nodes.size(), 6u);
    for (const auto& node : nodes)
        EXPECT_NE (node->instance, nullptr) << node->statusText;
    // Once the change is over, the lanes' own applications answer.
    EXPECT_EQ (recording.findCallAppInMusicApps(), juce::String());
}

TEST_F (SectionTest, aSecondInstanceOfAChosenExecutableIsRefusedWithItsMessage)
{
    auto& s = section();
    s.toggleMusicApp (player);
    ASSERT_TRUE (settled());
    // Three slots are free, so the refusal can only come from the shared executable. The slot
    // stays empty and idle, which shows that no lane change was started.
    s.toggleMusicApp (player2);
    EXPECT_EQ (main->getStatusText(), "This application or its audio process tree is already selected.");
    EXPECT_TRUE (s.getSlots()[1].isEmpty());
    EXPECT_FALSE (s.isBusy (1));
}

TEST_F (SectionTest, replacingAnApplicationAndPuttingItBackRestoresItsLevelsAndMute)
{
    auto& s = section();
    s.assignMusicApp (0, player);
    ASSERT_TRUE (settled());
    storeGain (lane (0).trim.getWord(), 0.5f);
    // Gain and mute share one word; setting the mute leaves the 0.5 stored just before in place.
    setGainMuted (lane (0).trim.getWord(), true);
    storeGain (lane (0).streamLevel.getWord(), 0.25f);
    storeGain (lane (0).headphonesLevel.getWord(), 0.75f);

    // Replacing the player is the moment its levels are remembered. The browser has no entry yet,
    // so it must start from the defaults and not inherit the player's levels.
    s.assignMusicApp (0, browser);
    ASSERT_TRUE (settled());
    EXPECT_FLOAT_EQ (lane (0).streamLevel.load().level, 1.0f) << "a new application starts at unity";
    EXPECT_FALSE (lane (0).trim.load().muted);
    // A level of its own for the browser shows that the second replacement remembers it too.
    storeGain (lane (0).streamLevel.getWord(), 0.1f);

    s.assignMusicApp (0, player);
    ASSERT_TRUE (settled());
    EXPECT_FLOAT_EQ (lane (0).trim.load().level, 0.5f);
    EXPECT_TRUE (lane (0).trim.load().muted);
    EXPECT_FLOAT_EQ (lane (0).streamLevel.load().level, 0.25f);
    EXPECT_FLOAT_EQ (lane (0).headphonesLevel.load().level, 0.75f);
    // One entry for each application that has left the lane; recalling the player did not remove
    // its entry.
    ASSERT_EQ (s.getLevelMemory().getEntries().size(), 2u);
    EXPECT_FLOAT_EQ (s.getLevelMemory().recall ("/opt/browser/browser").stream, 0.1f);

    // The card shows the lane's levels and its mute.
    s.refreshAppMusicControls();
    auto& card = s.getCards()->getCard (0);
    // Faders count in percent, so a level of 0.25 reads 25.
    EXPECT_NEAR (card.stream.getValue(), 25.0, 1e-3);
    EXPECT_EQ (card.mute.getButtonText(), "Muted");
    EXPECT_EQ (card.getTitle(), "player");
}

TEST_F (SectionTest, aCardsFadersAndMuteWriteTheLaneAndTheLaneReachesAnIdleFader)
{
    auto& s = section();
    // Slot 2 is filled while slots 0 and 1 are empty, which shows that a card writes the lane of
    // its slot and not of its position on screen.
    s.assignMusicApp (2, game);
    ASSERT_TRUE (settled());
    auto& card = s.getCards()->getCard (2);
    ASSERT_TRUE (card.isVisible());
    const auto edits = s.getEditCount();

    // A synchronous notification runs the fader's handler before setValue returns, so the lane can
    // be checked on the next line.
    card.stream.setValue (50.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (lane (2).streamLevel.load().level, 0.5f);
    card.headphones.setValue (10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (lane (2).headphonesLevel.load().level, 0.1f);
    card.trim.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (lane (2).trim.load().level, 0.8f);
    card.mute.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (lane (2).trim.load().muted);
    EXPECT_FLOAT_EQ (lane (2).trim.load().level, 0.8f) << "mute keeps the gain";
    // Three fader moves and one mute click each count as one edit.
    EXPECT_EQ (s.getEditCount(), edits + 4);
    s.refreshAppMusicControls();
    EXPECT_EQ (card.mute.getButtonText(), "Muted");
    EXPECT_TRUE (card.mute.getToggleState());

    // A value the engine holds reaches a fader nobody is touching.
    storeGain (lane (2).streamLevel.getWord(), 0.2f);
    s.refreshAppMusicControls();
    EXPECT_NEAR (card.stream.getValue(), 20.0, 1e-3);
}

TEST_F (SectionTest, aProjectsApplicationsReplaceTheSlotsAndOneWithoutThemKeepsSlotZero)
{
    auto& s = section();
    s.assignMusicApp (0, player);
    ASSERT_TRUE (settled());
    s.assignMusicApp (1, browser);
    ASSERT_TRUE (settled());

    CapturedAppsState saved = s.getState();
    EXPECT_TRUE (saved.hasApps);
    EXPECT_EQ (saved.apps[1].path, "/opt/browser/browser");
    // The numbers are input, stream and headphones, so the stream level expected on lane 2 is 0.4.
    saved.apps[2] = { "/games/game", "game", 0.5f, 0.4f, 0.3f, true };

    s.setState (saved);
    // The saved state carries a path but no process, so keeping the known instance spares slot 0 a
    // new search.
    EXPECT_EQ (s.getSlots()[0], player) << "slot 0 keeps its running instance when the path is the mirror's";
    EXPECT_EQ (s.getSlots()[2].processId, 0u) << "a project's application waits for its lane to find it";
    EXPECT_EQ (s.getSlots()[2].executablePath, "/games/game");
    // The levels reach the lane at once, although the application itself has not been found yet.
    EXPECT_FLOAT_EQ (lane (2).streamLevel.load().level, 0.4f);
    EXPECT_TRUE (lane (2).trim.load().muted);
    // Levels remembered before the project was loaded are dropped and cannot leak into it.
    EXPECT_TRUE (s.getLevelMemory().getEntries().empty());
    // Reading the state back gives exactly what was set, including the application that is not
    // running.
    EXPECT_EQ (s.getState(), saved);

    ProjectDocument withoutApps;
    s.applyProjectApps (withoutApps);
    EXPECT_EQ (s.getSlots()[0], player) << "a project without applications keeps slot 0";
    // Only slot 0 is kept; the browser and the game from the previous state have to go.
    for (int k = 1; k < 4; ++k)
        EXPECT_TRUE (s.getSlots()[(size_t)k].isEmpty()) << k;
    EXPECT_TRUE (engine->getLaneApplication (2).isEmpty());
    EXPECT_EQ (main->getCapturedApps()->getCards()->getVisibleCount(), 1);
}

TEST_F (SectionTest, theMonitorButtonPausesAndResumesCapturedMusicAndTheLabelFollows)
{
    auto& s = section();
    auto& monitor = dynamic_cast<juce::Button&> (*main->findControl ("musicMonitorMute"));
    auto& label = dynamic_cast<juce::Label&> (*main->findControl ("capturedMusicLabel"));
    s.refreshAppMusicControls();
    EXPECT_EQ (monitor.getButtonText(), "Pause");
    EXPECT_EQ (label.getText(), "Total Phones");

    monitor.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    // The engine's hold state is checked as well as the texts, so a button that only changed its
    // label would fail.
    EXPECT_EQ (engine->getLaneRouteState (0).holdState, routeword::holdMusicHeld);
    EXPECT_EQ (monitor.getButtonText(), "Resume");
    EXPECT_EQ (monitor.getTitle(), "Resume automatic music monitoring");
    EXPECT_TRUE (monitor.getToggleState());
    EXPECT_EQ (label.getText(), "Paused");

    monitor.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (engine->getLaneRouteState (0).holdState, routeword::holdAutomatic);
    EXPECT_EQ (monitor.getButtonText(), "Pause");
    EXPECT_EQ (label.getText(), "Total Phones");
}

TEST_F (SectionTest, whileARequestIsPendingTheSectionIsDisabledAndTogglesAreIgnored)
{
    auto& s = section();
    {
        std::lock_guard<std::mutex> lock (devices->mutex);
        // Keeps the request pending for as long as the test needs it. The flag is set under the
        // devices' mutex, which is released before the request is made.
        devices->holdApplies = true;
    }
    main->getController()->configure (engine->getCurrentRequest(), AudioConfigurationController::startAudio);
    ASSERT_TRUE (test::pumpUntil ([this]
                                  {
                                      return main->getStatusCopy().busy;
                                  },
                                  3000));
    s.toggleMusicApp (player);
    // The toggle is dropped, not queued, so the slot is empty even though a free one was
    // available.
    EXPECT_TRUE (s.getSlots()[0].isEmpty());
    EXPECT_FALSE (main->findControl ("chooseApps")->isEnabled());
    EXPECT_FALSE (main->findControl ("Music you hear")->isEnabled());
    releaseApplies();
    ASSERT_TRUE (settle());
    // The controls are enabled from the window's own copy of the status, which needs a tick after
    // the request has ended.
    test::pumpFor (100);
    EXPECT_TRUE (main->findControl ("Music you hear")->isEnabled());
}

TEST_F (SectionTest, aCardLoadsItsIconOnlyWhenItsPathChanges)
{
    auto& s = section();
    juce::StringArray loaded;
    // Replaces the real lookup with one that records each path and returns a valid image, so the
    // test does not depend on installed icons.
    s.getCards()->iconLoader = [&loaded] (const juce::String& path)
    {
        loaded.add (path);
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        image.clear (image.getBounds(), juce::Colours::red);
        return image;
    };
    s.assignMusicApp (0, player);
    ASSERT_TRUE (settled());
    for (int i = 0; i < 5; ++i)
        s.refreshAppMusicControls();
    // The assignment and five refreshes together cost a single load.
    EXPECT_EQ (loaded, juce::StringArray { player.executablePath });
    EXPECT_TRUE (s.getCards()->getCard (0).icon.isValid());

    // On a busy machine the host may give the change up while another of its users holds
    // the chains: the card goes back to the player, and the user picks the browser again.
    juce::StringArray refusals;
    s.assignMusicApp (0, browser);
    ASSERT_TRUE (settled());
    // Each refusal costs two extra loads, the player's on the way back and the browser's on the
    // next try. One refusal gives player, browser, player, browser: 2 + 2 * 1 = 4. Five refusals
    // end the loop.
    while (s.getSlots()[0].executablePath != browser.executablePath && refusals.size() < 5)
    {
        refusals.add (main->getStatusText());
        s.assignMusicApp (0, browser);
        ASSERT_TRUE (settled());
    }
    ASSERT_EQ (s.getSlots()[0].executablePath, browser.executablePath) << refusals.joinIntoString (" | ");
    // One load for each path the card took, the browser's last.
    EXPECT_EQ (loaded.size(), 2 + 2 * refusals.size()) << loaded.joinIntoString (", ") << " | " << refusals.joinIntoString (" | ");
    // Two equal neighbours would mean a load without a change of path.
    for (int i = 1; i < loaded.size(); ++i)
        EXPECT_NE (loaded[i], loaded[i - 1]) << i;
    EXPECT_EQ (loaded[loaded.size() - 1], browser.executablePath);
}

TEST_F (SectionTest, aCardsFadersFollowTheirEngineWordsAfterTheUserMovedThem)
{
    auto& s = section();
    s.assignMusicApp (0, player);
    ASSERT_TRUE (settled());
    auto& card = s.getCards()->getCard (0);
    auto& control = engine->getLaneControl (0);
    // Pairs each fader with the engine level it stands for, so all three go through the same
    // steps.
    const std::array<std::pair<juce::Slider*, MixLevelControl*>, 3> faders {
        { { &card.trim, &control.trim }, { &card.stream, &control.streamLevel }, { &card.headphones, &control.headphonesLevel } }
    };
    for (const auto& [slider, level] : faders)
    {
        // Set elsewhere (a shortcut, a project): the fader shows it at the next update.
        storeGain (level->getWord(), 0.5f);
        s.refreshAppMusicControls();
        EXPECT_DOUBLE_EQ (slider->getValue(), 50.0);
        // The user moves the fader, and before the next update the word is put back to what
        // the fader last followed: the fader must not keep the user's value.
        slider->setValue (30.0, juce::sendNotificationSync);
        EXPECT_NEAR (gainOf (level->getWord().load()), 0.3f, 1e-6f);
        // The word again equals the value the fader last followed. An update that compared it only
        // with that value would see no change and leave the fader at 30.
        storeGain (level->getWord(), 0.5f);
        s.refreshAppMusicControls();
        EXPECT_DOUBLE_EQ (slider->getValue(), 50.0) << slider->getName();
        // A second refresh without any change must not move the fader again.
        s.refreshAppMusicControls();
        EXPECT_DOUBLE_EQ (slider->getValue(), 50.0);
    }
}

TEST_F (SectionTest, aHoldSetOnTheEngineReachesTheCardsAndTheMonitorButtonAtTheNextRefresh)
{
    // Set elsewhere than the button (a shortcut, the remote control): one refresh shows it.
    auto& s = section();
    s.assignMusicApp (0, player);
    ASSERT_TRUE (settled());
    s.refreshAppMusicControls();
    auto& card = s.getCards()->getCard (0);
    auto& monitor = dynamic_cast<juce::Button&> (*main->findControl ("musicMonitorMute"));
    // Setting, releasing and setting again covers both directions and shows that an earlier state
    // does not stick.
    for (const bool held : { true, false, true })
    {
        if (held)
            engine->setMusicMonitorDirect();
        else
            engine->setMusicMonitorAutomatic();
        ASSERT_EQ (engine->getLaneRouteState (0).holdState == routeword::holdMusicHeld, held);
        s.refreshAppMusicControls();
        // Holds the route the card was last worded for; it is empty until the first wording, so it
        // is checked before use.
        ASSERT_TRUE (card.described.has_value());
        EXPECT_EQ (card.described->first.held, held);
        EXPECT_EQ (monitor.getButtonText(), held ? "Resume" : "Pause");
        EXPECT_EQ (monitor.getToggleState(), held);
    }
}

TEST_F (SectionTest, theCardsAndTheSectionsTextsAreWordedAgainOnlyWhenWhatTheySayChanges)
{
    auto& s = section();
    s.assignMusicApp (0, player);
    ASSERT_TRUE (settled());
    s.refreshAppMusicControls();
    auto& card = s.getCards()->getCard (0);
    auto& monitor = dynamic_cast<juce::Button&> (*main->findControl ("musicMonitorMute"));
    // The counters are compared by difference, since start-up and the assignment have already
    // caused some wordings.
    const auto cardWorded = card.descriptions, sectionWorded = s.getWordings();
    const auto status = card.status;
    for (int i = 0; i < 5; ++i)
        s.refreshAppMusicControls();
    test::pumpFor (100); // the window's own ticks
    EXPECT_EQ (card.descriptions, cardWorded) << "nothing changed, nothing worded";
    EXPECT_EQ (s.getWordings(), sectionWorded);
    EXPECT_EQ (card.status, status);
    EXPECT_EQ (monitor.getButtonText(), "Pause");

    // Paused music changes the route the card is worded for, and the button.
    monitor.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (engine->getLaneRouteState (0).holdState, routeword::holdMusicHeld);
    // The card and the section each word one thing again for the pause, and the refresh after it
    // adds nothing more.
    EXPECT_EQ (card.descriptions, cardWorded + 1);
    EXPECT_EQ (s.getWordings(), sectionWorded + 1);
    EXPECT_EQ (monitor.getButtonText(), "Resume");
    s.refreshAppMusicControls();
    EXPECT_EQ (card.descriptions, cardWorded + 1);

    // Another language words everything again, and so does the way back.
    vietnameseUi() = true;
    s.refreshAppMusicControls();
    // Both texts are taken while the language is switched, because tr answers for the current one.
    // The global flag is put back before any check, and no messages run in between.
    const auto vietnameseButton = monitor.getButtonText(), expected = tr ("Resume");
    vietnameseUi() = false;
    // Ensures that a translation exists; otherwise the comparison below would pass without showing
    // any change of language.
    EXPECT_NE (expected, "Resume");
    EXPECT_EQ (vietnameseButton, expected);
    // The card has been worded once for the pause and once for the language. The section words two
    // texts at each language change, so its count goes from 1 to 3 here and to 5 on the way back.
    EXPECT_EQ (card.descriptions, cardWorded + 2);
    EXPECT_EQ (s.getWordings(), sectionWorded + 3);
    s.refreshAppMusicControls();
    EXPECT_EQ (card.descriptions, cardWorded + 3);
    EXPECT_EQ (s.getWordings(), sectionWorded + 5);
    EXPECT_EQ (monitor.getButtonText(), "Resume");
}
} // namespace
} // namespace rvl
