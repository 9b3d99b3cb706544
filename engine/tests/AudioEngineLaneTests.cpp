/*
 * Runs the engine with scripted captures and checks where each application's audio ends up: in the
 * Stream, in the headphones or in neither. A test selects an application for a lane, attaches a
 * device, starts the capture's stream with a route class, then feeds and renders blocks and reads
 * the meters. Each lane has a route word shared by route changes, the user's monitoring choice and
 * the audio callback. In it bits 2 and 3 hold the choice and a change counter starts at bit 4, so
 * adding 16 is one step. A gate per lane keeps selections and the callback apart.
 */
#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/tests/EngineTestAccess.h"
#include "engine/tests/ScriptedEngineTest.h"
#include "platform/ChildProcess.h"
#include "plugins/tests/FixturePlugins.h"
#include "selfcheck/PresetUiDevice.h"
#include "storage/ProjectDocument.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace rvl
{
namespace
{
MusicApplication app (const juce::String& path, std::uint32_t pid = 0)
{
    MusicApplication a;
    a.processId = pid;
    a.executablePath = path;
    a.displayName = path.fromLastOccurrenceOf ("/", false, false);
    return a;
}

struct LaneTest : test::ScriptedEngineTest
{
    // Captures are listed in the order they were made, not by lane number: if lane 0 and then lane
    // 2 are selected, lane 2's capture is at index 1. Before a first selection at() throws.
    test::ScriptedCapture& music() { return *captures.made.at (0); }

    /** Renders blocks, feeding each capture that streams 256 frames first as a 48 kHz
        capture thread would; returns the headphone peak of the last block. */
    float render (int blocks, std::initializer_list<test::ScriptedCapture*> feeding = {})
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            // Feeding comes before rendering so that the block finds 256 new frames waiting.
            for (auto* capture : feeding)
                capture->feed (256);
            renderFixtureBlock (*engine, left.data(), right.data());
            // Reset per block, so the result describes the last block. The earlier blocks give
            // ramps and buffers time to settle.
            peak = 0.0f;
            for (size_t i = 0; i < left.size(); ++i)
                peak = juce::jmax (peak, std::fabs (left[i]), std::fabs (right[i]));
        }
        return peak;
    }

    /** Starts the device and the music lane's stream on a route of the given class. */
    void startMusic (int routeClass)
    {
        // The selection comes first because it creates the capture that music() returns. The
        // stream starts last, when the source already has a running device.
        ASSERT_TRUE (engine->setMusicApplication (app ("/usr/bin/player")));
        ASSERT_TRUE (attachPresetUiDevice (*engine));
        music().startStream (routeClass);
        render (1); // the callback takes the new stream over and discards what came before
    }

    /** The host's upkeep tick: lanes whose stream restarted get their chains prepared again. */
    void upkeep() { engine->getVstHost().serviceDeferredWork(); }

    // Reads the left side only. A swapped or copied channel would go unnoticed here, so a separate
    // test looks at both sides.
    float laneStreamPeak (int lane) { return engine->getLaneControl (lane).getStreamMeter().takeReading().left; }
    float laneHeadphonesPeak (int lane) { return engine->getLaneControl (lane).getHeadphonesMeter().takeReading().left; }
};
} // namespace

TEST_F (LaneTest, aSelectionIsRefusedForALaneOutOfRangeOrAnApplicationAnotherLaneCaptures)
{
    EXPECT_FALSE (engine->setApplicationSource (4, app ("/usr/bin/player")));
    EXPECT_FALSE (engine->setApplicationSource (-1, app ("/usr/bin/player")));
    EXPECT_FALSE (engine->hasApplicationSource());
    // Lane 2 exists but has no application, and lane 4 is out of range. Both must give the same
    // empty state, so callers need no range check before asking.
    for (const int lane : { 2, 4 })
    {
        const auto state = engine->getLaneRouteState (lane);
        EXPECT_EQ (state.statusCode, 0);
        EXPECT_EQ (state.routeWord, 0u);
        EXPECT_FALSE (state.usable);
        EXPECT_FALSE (engine->isLaneBlocked (lane));
        EXPECT_FALSE (engine->isLaneCapturing (lane));
    }

    ASSERT_TRUE (engine->setApplicationSource (0, app ("/usr/bin/player")));
    EXPECT_TRUE (engine->hasApplicationSource());
    EXPECT_EQ (music().target.executablePath, "/usr/bin/player");
    EXPECT_FALSE (engine->setApplicationSource (2, app ("/usr/bin/player")));
    EXPECT_EQ (engine->getLaneSource (2), nullptr) << "a refused selection creates no lane";
    EXPECT_FALSE (isGateClosed (engine->getLaneGate (2)));

    // Our own process is a child of our parent: the same application to the capture.
    ASSERT_TRUE (engine->setApplicationSource (0, app ("/usr/bin/parent-shell", (std::uint32_t)getppid())));
    // The two paths differ, so the refusal can come only from the relation between the processes.
    EXPECT_FALSE (engine->setApplicationSource (2, app ("/usr/bin/this-test", (std::uint32_t)getpid())));
    EXPECT_EQ (engine->getLaneApplication (2).executablePath, "");

    ASSERT_TRUE (engine->setApplicationSource (2, app ("/usr/bin/other")));
    ASSERT_NE (engine->getLaneSource (2), nullptr);
    // Lane 0 was selected twice but kept its one capture, so lane 2's capture is the second.
    EXPECT_EQ (captures.made.size(), 2u);
    EXPECT_EQ (captures.made[1]->target.executablePath, "/usr/bin/other");
    EXPECT_FALSE (isGateClosed (engine->getLaneGate (2)));

    // Deselecting keeps the record with no application.
    ASSERT_TRUE (engine->setApplicationSource (2, {}));
    EXPECT_NE (engine->getLaneSource (2), nullptr);
    // The capture stays in place and is told to capture nothing.
    EXPECT_TRUE (captures.made[1]->target.isEmpty());
    EXPECT_TRUE (engine->setApplicationSource (1, app ("/usr/bin/other"))) << "a deselected lane no longer owns its application";
}

TEST_F (LaneTest, aFixturesLanePassHoldsOffTheSelectionLikeACallbackAndIsRefusedWhileTheGateIsClosed)
{
    ASSERT_TRUE (engine->setApplicationSource (0, app ("/usr/bin/player")));
    // Counts as a callback inside the lane, so the deselection below cannot take effect and the
    // application stays as it was.
    ASSERT_TRUE (EngineFixtureAccess::enterLaneGate (*engine, 0));
    EXPECT_FALSE (engine->setApplicationSource (0, {}));
    EXPECT_EQ (engine->getLaneApplication (0).executablePath, "/usr/bin/player");
    EngineFixtureAccess::leaveLaneGate (*engine, 0);
    EXPECT_EQ (engine->getLaneGate (0), 0u) << "the pass left and the gate is open";

    auto& gate = EngineTestAccess::laneGate (*engine, 0);
    closeGate (gate);
    EXPECT_FALSE (EngineFixtureAccess::enterLaneGate (*engine, 0));
    // The gate word combines a closed bit with the number of passes inside. Equality with the bit
    // alone shows that the refused entry did not leave a count behind, which would make later
    // selections wait for a pass that does not exist.
    EXPECT_EQ (gate.load(), gateClosedBit) << "a refused pass counts nothing";
    openGate (gate);
    EXPECT_TRUE (engine->setApplicationSource (0, {}));
}

TEST_F (LaneTest, aChildStartedAfterTheMusicSelectionStillCountsAsTheMusicApplication)
{
    ASSERT_TRUE (engine->setApplicationSource (0, app ("/usr/bin/this-test", (std::uint32_t)getpid())));
    platform::ChildProcess child;
    // Launched after lane 0 was selected, so a list of processes made at that time would miss it.
    // The relation has to be looked up when lane 1 is selected.
    ASSERT_TRUE (child.launch ({ "/bin/sleep", "5" }));
    EXPECT_FALSE (engine->setApplicationSource (1, app ("/bin/sleep", (std::uint32_t)child.processId())));
    child.terminate();
}

TEST_F (LaneTest, aLaneWhoseCallbackDoesNotLeaveRefusesTheSelectionAndReopensItsGate)
{
    auto& gate = EngineTestAccess::laneGate (*engine, 1);
    // The test thread plays the callback and stays inside until leaveGate below.
    ASSERT_TRUE (tryEnterGate (gate)); // a callback stuck inside lane 1
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (engine->setApplicationSource (1, app ("/usr/bin/other")));
    // The selection waits for the lane to empty before it gives up. The lower bound shows that it
    // did not refuse at once.
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (95));
    // A gate left closed after the refusal would keep the callback out of the lane from then on.
    EXPECT_FALSE (isGateClosed (gate.load()));
    EXPECT_EQ (engine->getLaneSource (1), nullptr);
    leaveGate (gate);
    EXPECT_TRUE (engine->setApplicationSource (1, app ("/usr/bin/other")));
}

TEST_F (LaneTest, capturedMusicOnAVerifiedSeparateRouteReachesTheStreamAndTheHeadphones)
{
    startMusic (platform::routeSeparateEndpoint);
    EXPECT_TRUE (music().engineRunning) << "the device start gives the source its running context";
    // 24 blocks of 256 frames feed 6,144 frames, 128 ms at 48 kHz, which leaves time for the gates
    // and ramps to open.
    const auto peak = render (24, { &music() });

    EXPECT_TRUE (engine->isLaneCapturing (0));
    EXPECT_GT (peak, 0.1f) << "0.25 of captured music at the headphone music level";
    EXPECT_LT (peak, 0.3f);
    // The scripted capture feeds 0.25 by default. The lane's meters show that value, while the
    // device output is checked against a range because a further level applies to it.
    EXPECT_NEAR (laneStreamPeak (0), 0.25f, 0.01f);
    EXPECT_NEAR (laneHeadphonesPeak (0), 0.25f, 0.01f);
    EXPECT_GT (engine->getPeakMeter (AudioEngine::streamMusicPeak).takeReading().left, 0.1f);
    EXPECT_TRUE (engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load());
    EXPECT_TRUE (engine->getMusicMonitorState());
    EXPECT_TRUE (engine->canListenToStream());
    EXPECT_TRUE (engine->getLaneRouteState (0).usable);
    EXPECT_EQ (engine->getMusicStatusText(), "Captured music monitoring on. Stream unchanged.");

    engine->setListenToStream (true);
    EXPECT_TRUE (engine->getStreamMixer().getListenToStream());
}

TEST_F (LaneTest, capturedMusicIsKeptOutOfTheHeadphonesUnlessItsRouteIsVerifiedOrAccepted)
{
    struct Case
    {
        const char* name;
        int routeClass;
        bool acceptUnverified;
        bool heard;
        const char* text;
    };
    const Case cases[] = {
        { "direct playback", platform::routeDirectPlayback, false, false, "Music plays directly. Captured monitor off." },
        { "unverified", platform::routeUnverified, false, false, "Music routing could not be verified. Stream capture stays on." },
        { "unverified but accepted", platform::routeUnverified, true, true, "Captured music monitoring on. Stream unchanged." },
        { "unavailable", platform::routeUnavailable, false, false, "Music routing could not be verified. Stream capture stays on." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case needs a new engine, because route words, gates and holds would carry over. The
        // list is cleared as well, so that index 0 is the new engine's capture.
        engine.reset();
        captures.made.clear();
        SetUp();
        startMusic (c.routeClass);
        if (c.acceptUnverified)
        {
            auto& word = engine->getLaneSource (0)->getRouteWord();
            // Makes the acceptance by hand: 8 is the accepted choice in the hold bits, and the
            // acknowledged word receives a copy of the whole route word, counter included.
            word.fetch_or (8);
            engine->getLaneSource (0)->getAcknowledgedWord().store (word.load());
        }
        const auto peak = render (24, { &music() });
        EXPECT_NEAR (laneStreamPeak (0), 0.25f, 0.01f) << "the Stream always gets the capture";
        EXPECT_EQ (peak > 0.1f, c.heard);
        EXPECT_EQ (laneHeadphonesPeak (0) > 0.1f, c.heard);
        EXPECT_EQ (engine->getMusicMonitorState(), c.heard);
        // Listening to the Stream depends on a verified route alone, so the accepted case is heard
        // but still may not listen.
        EXPECT_EQ (engine->canListenToStream(), c.routeClass == platform::routeSeparateEndpoint);
        EXPECT_EQ (engine->getMusicStatusText(), c.text);
    }
}

TEST_F (LaneTest, directPlaybackHoldsTheMusicOutOfTheHeadphonesUntilAutomaticIsChosenAgain)
{
    startMusic (platform::routeSeparateEndpoint);
    ASSERT_GT (render (24, { &music() }), 0.1f);
    engine->setListenToStream (true);
    ASSERT_TRUE (engine->getStreamMixer().getListenToStream());

    auto& word = engine->getLaneSource (0)->getRouteWord();
    const auto before = word.load();
    // The call returns the route word as it was before the change.
    EXPECT_EQ (engine->setMusicMonitorDirect(), before);
    // The counter goes up one step and the hold bits are replaced by 4. For example 0x11 becomes
    // 0x21 after the addition and 0x25 with the hold set.
    EXPECT_EQ (word.load(), ((before + 16) & ~std::uint64_t { 0xC }) | 4);
    EXPECT_FALSE (engine->getStreamMixer().getListenToStream());
    EXPECT_FALSE (engine->getMusicMonitorState());
    EXPECT_FALSE (engine->canListenToStream());
    EXPECT_EQ (engine->getMusicStatusText(), "Direct playback selected. Stream capture stays on.");
    // Four blocks let the fade run to its end, so that the next one can be compared with exactly
    // zero.
    render (4, { &music() });
    EXPECT_EQ (render (1, { &music() }), 0.0f) << "the gate has faded the captured copy out";
    EXPECT_NEAR (laneStreamPeak (0), 0.25f, 0.01f);

    engine->setMusicMonitorAutomatic();
    EXPECT_EQ (routeword::holdStateOf (word.load()), 0);
    EXPECT_GT (render (8, { &music() }), 0.1f);
    EXPECT_TRUE (engine->getMusicMonitorState());
}

TEST_F (LaneTest, theManualMonitorOverrideHearsAnUnverifiedRouteButNeverAuthorisesListen)
{
    // A result of 0 means that the override took effect, 2 that the music already plays directly,
    // and 3 that there is no usable capture or running engine.
    struct Case
    {
        const char* name;
        int routeClass;
        int result;
        bool heard;
    };
    const Case cases[] = {
        { "unverified", platform::routeUnverified, 0, true },
        { "verified", platform::routeSeparateEndpoint, 0, true },
        { "direct playback", platform::routeDirectPlayback, 2, false },
        { "unavailable", platform::routeUnavailable, 3, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.reset();
        captures.made.clear();
        SetUp();
        EXPECT_EQ (engine->setMusicMonitorOverride(), 3) << "a stopped engine";
        startMusic (c.routeClass);
        render (24, { &music() });
        auto& phonesMusic = engine->getStreamMixer().getLevelControl (StreamMixer::phonesMusicLevel);
        // Muted, and Listen switched on directly in the mixer, so that the effects of the override
        // can be seen. Success lifts the mute, a refusal leaves it, and both switch Listen off.
        phonesMusic.setMuted (true);
        engine->getStreamMixer().setListenToStream (true);
        auto& word = engine->getLaneSource (0)->getRouteWord();
        const auto before = word.load();

        EXPECT_EQ (engine->setMusicMonitorOverride(), c.result);
        EXPECT_FALSE (engine->getStreamMixer().getListenToStream()) << "Listen goes off before anything else";
        if (c.result == 0)
        {
            // One counter step and hold value 8: 0x11 becomes 0x29.
            EXPECT_EQ (word.load(), ((before + 16) & ~std::uint64_t { 0xC }) | 8);
            EXPECT_FALSE (phonesMusic.load().muted);
            // Compares two truth values. The override copies the word into the acknowledged word
            // when the route is unverified; on a verified route no acknowledgement is needed.
            EXPECT_EQ (engine->getLaneSource (0)->getAcknowledgedWord().load() == word.load(), c.routeClass == platform::routeUnverified);
        }
        else
        {
            EXPECT_EQ (word.load(), before);
            EXPECT_TRUE (phonesMusic.load().muted);
        }
        // Unmuted by hand so that silence in the refused cases comes from the route and not from
        // the mute left on above.
        phonesMusic.setMuted (false);
        EXPECT_EQ (render (24, { &music() }) > 0.1f, c.heard);
        EXPECT_EQ (engine->getMusicMonitorState(), c.heard);
        EXPECT_EQ (engine->canListenToStream(), c.routeClass == platform::routeSeparateEndpoint);
    }
}

TEST_F (LaneTest, theManualMonitorOverrideRefusesALaneThatIsNotCapturing)
{
    ASSERT_TRUE (engine->setMusicApplication (app ("/usr/bin/player")));
    // The device runs but the capture's stream was not started, which separates this refusal from
    // the one for a stopped engine.
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    const auto before = engine->getLaneSource (0)->getRouteWord().load();
    EXPECT_EQ (engine->setMusicMonitorOverride(), 3);
    EXPECT_EQ (engine->getLaneSource (0)->getRouteWord().load(), before);
}

TEST_F (LaneTest, resumingMusicMonitoringIsNeverLostToARouteChangeAtTheSameMoment)
{
    startMusic (platform::routeSeparateEndpoint);
    auto& word = engine->getLaneSource (0)->getRouteWord();
    std::atomic<bool> stop { false };
    std::thread monitor ([&]
                         {
                             // Adding 16 changes the counter and leaves the hold bits alone, so a
                             // wrong hold state can come only from the two calls in the loop
                             // below.
                             while (! stop)
                                 word.fetch_add (16); // a route monitor publishing as fast as it can
                         });
    int lost = 0;
    // Resuming has to keep trying until its change is in the word. If it tried one exchange and
    // gave up when the counter had moved, the direct hold would stay and this count would rise.
    for (int i = 0; i < 2000; ++i)
    {
        engine->setMusicMonitorDirect();
        engine->setMusicMonitorAutomatic();
        lost += routeword::holdStateOf (word.load()) != routeword::holdAutomatic ? 1 : 0;
    }
    stop = true;
    monitor.join();
    EXPECT_EQ (lost, 0);
}

TEST_F (LaneTest, aFurtherLaneCountsOnlyOnAVerifiedSeparateRouteEvenWhenTheUserAcceptedAnotherOne)
{
    startMusic (platform::routeSeparateEndpoint);
    ASSERT_TRUE (engine->setApplicationSource (1, app ("/usr/bin/browser")));
    auto& browser = *captures.made.at (1);
    browser.startStream (platform::routeUnverified);
    auto& word = engine->getLaneSource (1)->getRouteWord();
    // The same acceptance that makes an unverified music lane audible. On lane 1 it must change
    // nothing.
    word.fetch_or (8);
    engine->getLaneSource (1)->getAcknowledgedWord().store (word.load());
    render (24, { &music(), &browser });

    EXPECT_TRUE (engine->isLaneCapturing (1));
    EXPECT_NEAR (laneStreamPeak (1), 0.25f, 0.01f);
    EXPECT_EQ (laneHeadphonesPeak (1), 0.0f);
    EXPECT_FALSE (engine->getLaneRouteState (1).usable);
    EXPECT_TRUE (engine->getLaneRouteState (0).usable);
    EXPECT_FALSE (engine->canListenToStream()) << "the Stream mix would carry the unheard lane";

    // The capture reports a new route class while its stream keeps running. The lane becomes
    // audible without a restart or a new selection.
    browser.sink.routeClassified (platform::routeSeparateEndpoint, {});
    render (24, { &music(), &browser });
    EXPECT_NEAR (laneHeadphonesPeak (1), 0.25f, 0.01f);
    EXPECT_TRUE (engine->getLaneRouteState (1).usable);
    EXPECT_TRUE (engine->canListenToStream());

    // The music lane's hold governs every lane.
    engine->setMusicMonitorDirect();
    render (8, { &music(), &browser });
    EXPECT_EQ (laneHeadphonesPeak (1), 0.0f);
    EXPECT_FALSE (engine->getLaneRouteState (1).usable);
}

TEST_F (LaneTest, obsOnTheMusicLaneIsNeverMonitoredAndForbidsTheStreamPreview)
{
    ASSERT_TRUE (engine->setMusicApplication (app ("/usr/bin/obs")));
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    // The route is verified, so the silence in the headphones can come only from which application
    // was selected.
    music().startStream (platform::routeSeparateEndpoint);
    render (1);
    EXPECT_EQ (render (24, { &music() }), 0.0f);
    EXPECT_NEAR (laneStreamPeak (0), 0.25f, 0.01f);
    EXPECT_FALSE (engine->getLaneRouteState (0).usable);
    EXPECT_FALSE (engine->canListenToStream());
    // The request is made through the engine, which checks canListenToStream's conditions; the
    // mixer's own switch stays off.
    engine->setListenToStream (true);
    EXPECT_FALSE (engine->getStreamMixer().getListenToStream());
}

TEST_F (LaneTest, obsOnAFurtherLaneFeedsOnlyTheStream)
{
    startMusic (platform::routeSeparateEndpoint);
    // Another folder, capitals and an extension: the application must be recognised by its file
    // name whatever the case of the letters.
    ASSERT_TRUE (engine->setApplicationSource (2, app ("/opt/obs/OBS64.EXE")));
    auto& obs = *captures.made.at (1);
    obs.startStream (platform::routeSeparateEndpoint);
    render (24, { &music(), &obs });
    EXPECT_NEAR (laneStreamPeak (2), 0.25f, 0.01f);
    EXPECT_EQ (laneHeadphonesPeak (2), 0.0f);
    EXPECT_NEAR (laneHeadphonesPeak (0), 0.25f, 0.01f) << "the music lane is still heard";
    EXPECT_FALSE (engine->getLaneRouteState (2).usable);
    EXPECT_FALSE (engine->canListenToStream());
}

TEST_F (LaneTest, withNoApplicationTheHeadphonesMayListenToTheStreamWhileTheDeviceRuns)
{
    EXPECT_FALSE (engine->canListenToStream()) << "no device";
    // With no application on a lane the Stream carries no captured music whose route would need
    // verifying, so a running device is enough.
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    render (1);
    EXPECT_TRUE (engine->canListenToStream());
    EXPECT_TRUE (engine->getMusicMonitorState());
    EXPECT_EQ (engine->getMusicStatusText(), "No music application selected.");
}

TEST_F (LaneTest, stoppingAudioAdvancesEveryRouteCounterAndClearsEveryConfirmation)
{
    startMusic (platform::routeSeparateEndpoint);
    ASSERT_TRUE (engine->setApplicationSource (3, app ("/usr/bin/browser")));
    auto& browser = *captures.made.at (1);
    browser.startStream (platform::routeSeparateEndpoint);
    render (24, { &music(), &browser });
    ASSERT_TRUE (engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load());
    ASSERT_TRUE (engine->getLaneSource (3)->getHeadphoneMusicConfirmed().load());
    const auto musicWord = engine->getLaneSource (0)->getRouteWord().load();
    const auto browserWord = engine->getLaneSource (3)->getRouteWord().load();

    // Invalidation alone moves only the counters.
    engine->invalidateCaptureLanes();
    // Exactly 16 more means one counter step with the route class and the hold bits unchanged.
    EXPECT_EQ (engine->getLaneSource (0)->getRouteWord().load(), musicWord + 16);
    EXPECT_EQ (engine->getLaneSource (3)->getRouteWord().load(), browserWord + 16);
    EXPECT_FALSE (engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load());
    // One block is too short for the confirmation to return, although both routes are still
    // verified.
    render (1, { &music(), &browser });
    ASSERT_TRUE (engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load() == false) << "the gates wait again after a route change";

    // A stop also tells the sources that audio stopped, which leaves their routes unverified.
    engine->stopAudio();
    // Compares the counters without the low four bits, because stopping also changes the route
    // class. The invalidation above accounts for one step, so the stop must add at least one more.
    EXPECT_GT (engine->getLaneSource (0)->getRouteWord().load() >> 4, (musicWord >> 4) + 1);
    EXPECT_GT (engine->getLaneSource (3)->getRouteWord().load() >> 4, (browserWord >> 4) + 1);
    EXPECT_EQ (engine->getLaneRouteState (0).routeClass, platform::routeUnverified);
    EXPECT_FALSE (engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load());
    EXPECT_FALSE (engine->getLaneSource (3)->getHeadphoneMusicConfirmed().load());
    EXPECT_FALSE (music().engineRunning);
    EXPECT_FALSE (browser.engineRunning);
    EXPECT_FALSE (engine->canListenToStream());
}

TEST_F (LaneTest, aRefusedPreparationAdvancesEveryRouteCounter)
{
    startMusic (platform::routeSeparateEndpoint);
    render (24, { &music() });
    ASSERT_TRUE (engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load());
    const auto before = engine->getLaneSource (0)->getRouteWord().load();

    // A device start on another thread while a lifecycle operation holds the engine is refused.
    PresetUiDevice device;
    std::atomic<bool> held { false }, release { false };
    std::thread lifecycle ([&]
                           {
                               // Must be held by another thread: the mutex is recursive, so the
                               // test thread could lock it again and the device start would go
                               // through.
                               std::lock_guard<std::recursive_mutex> engineLock (EngineTestAccess::engineMutex (*engine));
                               held = true;
                               while (! release)
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           });
    while (! held)
        std::this_thread::yield();
    // Has to return without waiting for the mutex. The other thread lets go only after release is
    // set on the next line, so a start that waited would hang the test.
    engine->audioDeviceAboutToStart (&device);
    release = true;
    lifecycle.join();

    EXPECT_TRUE (engine->isStopped());
    // A device start that was refused still counts as a route change: one step, and the
    // confirmation below is gone.
    EXPECT_EQ (engine->getLaneSource (0)->getRouteWord().load() >> 4, (before >> 4) + 1);
    EXPECT_FALSE (engine->getLaneSource (0)->getHeadphoneMusicConfirmed().load());
}

TEST_F (LaneTest, aRestartedCaptureStreamDropsItsOldFramesAndWaitsForItsInsertChainToBePrepared)
{
    startMusic (platform::routeSeparateEndpoint);
    ASSERT_GT (render (24, { &music() }), 0.1f);

    // 0.9 marks the old stream. New frames are fed at 0.25, so a headphone peak of 0.3 or more
    // would mean that old frames got through.
    music().feed (3000, 0.9f, 0.9f); // frames of the old stream, never to be heard
    music().startStream (platform::routeSeparateEndpoint);
    // The callback itself throws the old frames away when it takes over the new stream, so one
    // block has to run before the ring is checked.
    render (1);
    auto& ring = engine->getLaneSource (0)->getRing();
    EXPECT_EQ (ring.getRead(), ring.getWritten()) << "the old stream's frames are discarded";
    render (24, { &music() });
    EXPECT_EQ (laneStreamPeak (0), 0.0f) << "the lane stays silent until its chain is prepared again";

    // Until this call the lane stays silent even though its new stream is delivering frames.
    upkeep();
    const auto peak = render (24, { &music() });
    EXPECT_NEAR (laneStreamPeak (0), 0.25f, 0.01f);
    EXPECT_LT (peak, 0.3f) << "no frame of the old stream is heard";
}

TEST_F (LaneTest, savedLevelsAndTheMuteFlagApplyWithTheSelection)
{
    MusicAppSelection levels;
    levels.input = 0.5f;
    levels.stream = 0.5f;
    levels.headphones = 1.0f;
    ASSERT_TRUE (engine->setApplicationSource (0, app ("/usr/bin/player"), &levels));
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    music().startStream (platform::routeSeparateEndpoint);
    render (1);
    render (24, { &music() });
    // The input level applies to both paths and is followed by the level of each: 0.25 * 0.5 * 0.5
    // = 0.0625 for the Stream and 0.25 * 0.5 * 1.0 = 0.125 for the headphones.
    EXPECT_NEAR (laneStreamPeak (0), 0.25f * 0.5f * 0.5f, 0.005f);
    EXPECT_NEAR (laneHeadphonesPeak (0), 0.25f * 0.5f, 0.005f);

    levels.mute = true;
    // Choosing the same application again on its own lane is allowed and is the way to apply
    // changed levels.
    ASSERT_TRUE (engine->setApplicationSource (0, app ("/usr/bin/player"), &levels));
    music().startStream (platform::routeSeparateEndpoint);
    render (1);
    upkeep();
    render (24, { &music() });
    // These two readings are thrown away. They still cover the time before the mute had settled,
    // and the next ones cover only the two blocks rendered after them.
    laneStreamPeak (0);
    laneHeadphonesPeak (0);
    render (2, { &music() });
    EXPECT_EQ (laneStreamPeak (0), 0.0f);
    EXPECT_EQ (laneHeadphonesPeak (0), 0.0f);
}

TEST_F (LaneTest, aLaneWithAnInsertEffectOnAnUnverifiedRouteIsLatchedBlockedUntilTheNextStart)
{
    ASSERT_TRUE (engine->setApplicationSource (1, app ("/usr/bin/browser")));
    // The effect goes into lane 1's insert slot. Without an effect a lane on an unverified route
    // recovers as soon as the route is verified; with one it stays blocked.
    ASSERT_TRUE (engine->getVstHost().addEffect (appInsert1 + 1, test::describeFixture ("RvlGain"), {}).wasOk());
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    auto& browser = *captures.made.at (1);
    browser.startStream (platform::routeUnverified);
    render (1);
    render (8, { &browser });
    EXPECT_TRUE (engine->isLaneBlocked (1));
    EXPECT_FALSE (engine->isLaneBlocked (0));

    browser.sink.routeClassified (platform::routeSeparateEndpoint, {});
    render (24, { &browser });
    EXPECT_TRUE (engine->isLaneBlocked (1)) << "the latch holds until the device starts again";
    EXPECT_EQ (laneHeadphonesPeak (1), 0.0f);
    EXPECT_FALSE (engine->getLaneRouteState (1).usable);
    EXPECT_FALSE (engine->canListenToStream());

    // Stopping and attaching the device again is what releases the latch; the lane keeps its
    // application and its effect.
    engine->stopAudio();
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    EXPECT_FALSE (engine->isLaneBlocked (1));
    browser.startStream (platform::routeSeparateEndpoint);
    render (1);
    // The stream was restarted, so the insert chain has to be prepared again before the lane can
    // be heard.
    upkeep();
    render (24, { &browser });
    EXPECT_FALSE (engine->isLaneBlocked (1));
    EXPECT_GT (laneHeadphonesPeak (1), 0.1f);
}

TEST_F (LaneTest, theLanePathNeitherAllocatesNorWaitsForALockOnTheAudioThread)
{
    startMusic (platform::routeSeparateEndpoint);
    ASSERT_TRUE (engine->setApplicationSource (2, app ("/usr/bin/browser")));
    auto& browser = *captures.made.at (1);
    // Direct playback on the second lane makes the callback run the path that feeds the Stream and
    // withholds the headphones, beside the path that feeds both.
    browser.startStream (platform::routeDirectPlayback);
    // Work done once after a stream starts is over before the counting begins.
    render (24, { &music(), &browser });

    // Another thread holds every lifecycle lock meanwhile: a callback that took one would hang.
    std::atomic<bool> held { false }, release { false };
    std::thread lifecycle ([&]
                           {
                               std::lock_guard<std::recursive_mutex> engineLock (EngineTestAccess::engineMutex (*engine));
                               std::lock_guard<std::mutex> chainLock (engine->getVstHost().getChainMutex());
                               held = true;
                               while (! release)
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           });
    while (! held)
        std::this_thread::yield();
    for (int b = 0; b < 16; ++b)
    {
        music().feed (256);
        browser.feed (256);
        // Opened after the feeds, so that allocations made by the scripted captures are not
        // counted against the callback.
        test::AllocationScope scope;
        renderFixtureBlock (*engine, left.data(), right.data());
        EXPECT_EQ (scope.realtimeFaults(), 0u) << "block " << b;
    }
    // Released before the meters are read, and joined so that the thread's references to held and
    // release stay valid until it ends.
    release = true;
    lifecycle.join();
    EXPECT_NEAR (laneStreamPeak (2), 0.25f, 0.01f) << "both lanes really ran";
    EXPECT_NEAR (laneHeadphonesPeak (0), 0.25f, 0.01f);
}
} // namespace rvl

namespace rvl
{
TEST_F (LaneTest, capturedApplicationsFeedTheReturnSendsUntilStreamMusicIsMuted)
{
    for (const int routeClass : { platform::routeSeparateEndpoint, platform::routeDirectPlayback })
    {
        SCOPED_TRACE (routeClass);
        engine.reset();
        captures.made.clear();
        SetUp();
        startMusic (routeClass);
        auto& ret = engine->getReturnLane (0);
        ASSERT_TRUE (ret.tryAdd (false));
        ret.enabled.store (1);
        ret.appSend[0].setLevel (1.0f);
        render (24, { &music() });

        // The last frame of a 256-frame block, when the send has settled. The two sides have
        // opposite signs, so swapped or summed channels would show.
        EXPECT_NEAR (ret.getInputLeft()[255], 0.25f, 0.01f) << "the lane's send, taken before its insert chain";
        EXPECT_NEAR (ret.getInputRight()[255], -0.25f, 0.01f);
        EXPECT_EQ (ret.isRouteBlocked(), routeClass != platform::routeSeparateEndpoint)
            << "a send from a route that is not verified keeps the Return out of the headphones";

        engine->getStreamMixer().getLevelControl (StreamMixer::streamMusicLevel).setMuted (true);
        // One block only: the mute has to reach the sends without a fade, so the first frame must
        // already be zero.
        render (1, { &music() });
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (ret.getInputLeft()[i], 0.0f) << "muting Stream music silences the sends on the same block, frame " << i;
    }
}

TEST_F (LaneTest, theRoutingTextCountsTheMusicRingsDropsAndTheResamplersResyncs)
{
    startMusic (platform::routeSeparateEndpoint);
    // 7,000 frames fit into the ring, so nothing is dropped, but the backlog is too long and the
    // resampler jumps forward once.
    music().feed (7000); // more than four prefills: cut back to one
    render (1);
    auto lines = juce::StringArray::fromLines (engine->describeRouting());
    EXPECT_EQ (lines[4], "Music FIFO drops: 0 / underruns: 0 / resyncs: 1");

    auto& ring = engine->getLaneSource (0)->getRing();
    // Measured before the feed, because rendering moves the read position. With 1,000 frames
    // unread there would be room for 31,768, and feeding 40,000 would drop 8,232.
    const auto room = (std::int64_t)captureRingFrames - (std::int64_t) (ring.getWritten() - ring.getRead());
    music().feed (40000); // the ring holds 32,768 frames
    render (1);
    lines = juce::StringArray::fromLines (engine->describeRouting());
    EXPECT_EQ (lines[4].upToFirstOccurrenceOf (" / ", false, false), "Music FIFO drops: " + juce::String (40000 - room));
    // The full ring is again far beyond the permitted backlog, which adds the second resync.
    EXPECT_TRUE (lines[4].endsWith ("resyncs: 2")) << lines[4];
    EXPECT_EQ (lines[5].fromFirstOccurrenceOf ("Clock correction: ", false, false).endsWith (" ppm"), true);
}
} // namespace rvl

namespace rvl
{
// A swapped or duplicated channel anywhere between a capture and the device's outputs or the
// Stream's and Call's taps leaves every level test green: feed one side at a time and look at both.
TEST_F (LaneTest, eachSideOfCapturedMusicStaysOnItsOwnSideInTheHeadphonesTheStreamAndTheCallMix)
{
    startMusic (platform::routeSeparateEndpoint);
    // The taps are attached before their rings are fetched. Both rings are then emptied by this
    // test, which acts as their reader.
    engine->getRecorderTap().attach();
    engine->getCallFeedTap().attach();
    // Makes the Call mix carry the music, so that its sides can be checked in the same way as the
    // Stream's.
    engine->setCallFeedFullMix (true);
    auto* ring = engine->getRecorderTap().getRing();
    auto* callRing = engine->getCallFeedTap().getRing();
    ASSERT_NE (ring, nullptr);
    ASSERT_NE (callRing, nullptr);

    struct Case
    {
        const char* name;
        float left, right;
    };
    const Case cases[] = { { "left only", 0.25f, 0.0f }, { "right only", 0.0f, 0.25f } };
    for (const auto& c : cases)
    {
        // Let the previous case's audio and any ramp run out, then measure one block.
        for (int b = 0; b < 24; ++b)
        {
            music().feed (256, c.left, c.right);
            renderFixtureBlock (*engine, left.data(), right.data());
        }
        StereoFrame frame;
        // Empties both rings of the settling blocks, so that the peaks below come from the single
        // block fed next.
        while (ring->pop (frame))
        {
        }
        while (callRing->pop (frame))
        {
        }
        music().feed (256, c.left, c.right);
        renderFixtureBlock (*engine, left.data(), right.data());

        float headphones[2] = {}, stream[2] = {}, call[2] = {};
        while (callRing->pop (frame))
        {
            call[0] = juce::jmax (call[0], std::fabs (frame.left));
            call[1] = juce::jmax (call[1], std::fabs (frame.right));
        }
        for (size_t i = 0; i < left.size(); ++i)
        {
            headphones[0] = juce::jmax (headphones[0], std::fabs (left[i]));
            headphones[1] = juce::jmax (headphones[1], std::fabs (right[i]));
        }
        for (int n = 0; ring->pop (frame); ++n)
        {
            stream[0] = juce::jmax (stream[0], std::fabs (frame.left));
            stream[1] = juce::jmax (stream[1], std::fabs (frame.right));
        }
        // Index of the side that was fed. A swap fails the check on this side, and a copy to both
        // sides fails the check on the other one.
        const int loud = c.left > 0.0f ? 0 : 1;
        EXPECT_GT (headphones[loud], 0.1f) << c.name << ": the headphones carry the fed side";
        EXPECT_LT (headphones[1 - loud], 0.01f) << c.name << ": the other headphone side stays silent apart from the voice";
        EXPECT_GT (stream[loud], 0.1f) << c.name << ": the Stream carries the fed side";
        EXPECT_LT (stream[1 - loud], 0.01f) << c.name << ": the other Stream side stays silent apart from the voice";
        EXPECT_GT (call[loud], 0.1f) << c.name << ": the Call mix carries the fed side";
        EXPECT_LT (call[1 - loud], 0.01f) << c.name << ": the other Call side stays silent";
    }
}
} // namespace rvl
