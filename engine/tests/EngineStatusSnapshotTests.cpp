/*
 * Checks what the engine reports about itself: the status snapshot with its nested objects, the
 * routing text, the music status line and the background QoS result. The tests bring an engine
 * into a known state through its setters, through reports sent into a scripted capture, or through
 * a device whose behaviour the test dictates, and then compare whole key lists, text lines or
 * single values. The scripted fixture renders blocks without an open device, while the routing
 * device fixture opens one by applying a configuration. One test holds the engine's mutex and then
 * the host's chain mutex to see what the reports still give while those are taken.
 */
#include "engine/AudioEngine.h"
#include "engine/tests/EngineTestAccess.h"
#include "engine/tests/ProvokingDeviceType.h"
#include "engine/tests/ScriptedEngineTest.h"
#include "platform/BackgroundQos.h"
#include "plugins/tests/FixturePlugins.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace rvl
{
namespace
{
using test::keysOf;

// Order matters, because the lists are compared as a whole: a key added to the snapshot must be
// added here at the same position. The test with a busy host copies this list and removes two
// names, so the list describes a snapshot taken with nothing locked.
const juce::StringArray allKeys {
    "snapshotAvailable", "deviceEpoch", "activeDevicePresent", "performance", "listenToStream", "stageTimingEnabled",
    "stageCallbacks", "stageDeadlineMisses", "rejectedCallbacks", "faultSilencedCallbacks", "callbackMinimumFrames",
    "callbackMaximumFrames", "stageTimingSemantics", "stages", "callbackThreadPriority", "callbackThreadError",
    "callbackThreadPriorityValue", "callbackThreadsPromoted", "workerThreadPriority", "workerThreadError",
    "workerThreadPriorityValue", "workerThreadsPromoted", "processForeground", "processQos", "processQosSemantics",
    "streamAlignmentEnabled", "streamAlignmentSamples", "streamAuto", "streamAutoMs", "streamAutoApps", "streamOffsetMs",
    "streamVoiceDelaySamples", "vocalMonitorLatencySamples", "heavyPluginPolicy", "heavyPluginDepthBlocks", "headphoneLane",
    "pluginSnapshotAvailable", "chains", "pluginTiming", "wetConfirmationRequired", "returns"
};

struct SnapshotTest : test::ScriptedEngineTest
{
    // The index counts from 0, so the third line of a text is index 2. A JUCE string array gives
    // an empty string for an index out of range, so a text that is too short fails the comparison
    // instead of crashing.
    static juce::String lineOf (const juce::String& text, int index)
    {
        return juce::StringArray::fromLines (text)[index];
    }
};
} // namespace

// Gives each reported part a value that differs from its neighbours before rendering, so that a
// swapped or defaulted field shows up. The checks then go from the top-level keys down to the
// stages, the chains, one plug-in node and one return lane.
TEST_F (SnapshotTest, theSnapshotSetsItsKeysInOrderFromTheEnginesRealState)
{
    auto& host = engine->getVstHost();
    // Chain 1 is the Stream chain and chain 0 the Voice chain. The first effect is the node
    // examined further down; the second, once marked stream-only, is what makes the headphone lane
    // wanted.
    ASSERT_TRUE (host.addEffect (1, test::describeFixture ("RvlGain"), {}).wasOk());
    ASSERT_TRUE (host.addEffect (0, test::describeFixture ("RvlGain"), {}).wasOk());
    ASSERT_TRUE (host.setEffectStreamOnly (0, true).wasOk());
    host.setHeadphoneNoiseReduction (12);
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    engine->getStageTimer().setEnabled (true);
    auto& ret = engine->getReturnLane (2);
    ASSERT_TRUE (ret.tryAdd (false));
    // Level and mute are set together on two of the controls because the report treats them
    // differently: the muted send of 0.5 must read 0, while the muted headphone fader of 0.25 must
    // still read 0.25.
    ret.vocalSend.setLevel (0.5f);
    ret.vocalSend.setMuted (true);
    ret.headphonesLevel.setLevel (0.25f);
    ret.headphonesLevel.setMuted (true);
    ret.streamLevel.setLevel (0.75f);
    // At 48000 Hz, 10 ms become 10 * 48000 / 1000 = 480 samples, and the snapshot must give both
    // figures.
    engine->getStreamAlignment().setStreamMusicTiming (false, 10.0f);
    // Three blocks of 256 frames: this is where the 3 stage callbacks, the equal minimum and
    // maximum frame counts and the 3 plug-in process calls come from.
    render (3);

    const auto snapshot = engine->getStatusSnapshot();
    // The key list has to be compared as well as the values. Reading a missing key from a
    // juce::var gives an empty value that converts to false or 0, so an EXPECT_FALSE by itself
    // would pass for a key that is not there.
    EXPECT_EQ (keysOf (snapshot), allKeys);
    EXPECT_TRUE ((bool)snapshot["snapshotAvailable"]);
    EXPECT_FALSE ((bool)snapshot["activeDevicePresent"]) << "the fixture renders without the device manager";
    EXPECT_TRUE ((bool)snapshot["stageTimingEnabled"]);
    EXPECT_EQ ((juce::int64)snapshot["stageCallbacks"], 3);
    EXPECT_EQ ((int)snapshot["callbackMinimumFrames"], 256);
    EXPECT_EQ ((int)snapshot["callbackMaximumFrames"], 256);
    EXPECT_TRUE (snapshot["performance"].isObject());
    EXPECT_EQ ((int)snapshot["streamAlignmentSamples"], 480) << "10 ms at 48000 Hz";
    EXPECT_DOUBLE_EQ ((double)snapshot["streamOffsetMs"], 10.0);
    EXPECT_EQ (snapshot["processQosSemantics"].toString(),
               "0 Windows default, 1 power throttling and timer coarsening opted out, 2 speed only, 3 refused, 4 default kept by RVL_BACKGROUND_QOS");
    EXPECT_FALSE ((bool)snapshot["wetConfirmationRequired"]);
    EXPECT_TRUE ((bool)snapshot["headphoneLane"]["wanted"]) << "the Voice chain holds a stream-only effect";
    EXPECT_EQ ((int)snapshot["headphoneLane"]["noiseDb"], 12);
    EXPECT_EQ (keysOf (snapshot["headphoneLane"]), juce::StringArray ({ "wanted", "live", "twins", "skipped", "noiseDb" }));

    const auto* stages = snapshot["stages"].getArray();
    // An assertion, not an expectation, since the pointer is null when the value is no array and
    // the next lines dereference it.
    ASSERT_NE (stages, nullptr);
    const juce::StringArray stageNames { "setup", "input", "vocal", "appsAndMix", "streamVst", "media", "returns", "output", "tail" };
    ASSERT_EQ (stages->size(), 9);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ ((*stages)[k]["stage"].toString(), stageNames[k]);
    // Index 4 is "streamVst" in the list of names above. The time is only required to be above 0,
    // as its size depends on the machine.
    EXPECT_GT ((double)(*stages)[4]["maxUs"], 0.0) << "the Stream chain ran a plug-in";

    const auto* chains = snapshot["chains"].getArray();
    ASSERT_NE (chains, nullptr);
    ASSERT_EQ (chains->size(), 10);
    // The position in the array must equal the owner number, which is what lets the next step find
    // the Stream chain's nodes at index 1.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ ((int)(*chains)[k]["owner"], k);
    const auto* streamNodes = (*chains)[1]["nodes"].getArray();
    ASSERT_NE (streamNodes, nullptr);
    ASSERT_EQ (streamNodes->size(), 1);
    const auto node = (*streamNodes)[0];
    EXPECT_EQ (keysOf (node), juce::StringArray ({ "name", "version", "format", "timingInstanceId", "bypassed", "loaded", "failed",
                                                   "reportedLatencySamples", "processCalls" }));
    EXPECT_EQ (node["name"].toString(), "RvlGain");
    EXPECT_EQ (node["format"].toString(), "VST3");
    EXPECT_TRUE ((bool)node["loaded"]);
    EXPECT_FALSE ((bool)node["failed"]);
    EXPECT_EQ ((juce::int64)node["processCalls"], 3) << "one 256-frame chunk per block";
    EXPECT_TRUE (snapshot["pluginTiming"].isObject());

    const auto* returns = snapshot["returns"].getArray();
    ASSERT_NE (returns, nullptr);
    ASSERT_EQ (returns->size(), 4);
    // Lane 2 is the one that was added above; lane 0 was never added and must still take up its
    // place in the array, marked as not present.
    const auto lane = (*returns)[2];
    EXPECT_TRUE ((bool)lane["present"]);
    EXPECT_EQ ((double)lane["vocalSend"], 0.0) << "a muted vocal send reports 0";
    EXPECT_FLOAT_EQ ((float)(double)lane["headphones"], 0.25f) << "the fader ignores its mute bit";
    EXPECT_FLOAT_EQ ((float)(double)lane["stream"], 0.75f);
    EXPECT_FALSE ((bool)(*returns)[0]["present"]);

    // Stopping moves the epoch on by exactly one, so a reader can tell a snapshot taken before a
    // stop from one taken after it.
    const auto epoch = (juce::int64)snapshot["deviceEpoch"];
    engine->stopAudio();
    EXPECT_EQ ((juce::int64)engine->getStatusSnapshot()["deviceEpoch"], epoch + 1);
}

// Covers two levels of contention. With the engine's mutex taken, the snapshot shrinks to its
// availability flag; with just the chain mutex taken, everything except the plug-in details is
// still reported.
TEST_F (SnapshotTest, aBusyEngineGivesOneKeyAndABusyHostLeavesThePluginPartOut)
{
    std::atomic<bool> held { false }, release { false };
    // The mutex is recursive, so locking it on the test's own thread would not stop the engine's
    // calls made from there. A second thread has to own it.
    std::thread lifecycle ([&]
                           {
                               std::lock_guard<std::recursive_mutex> lock (EngineTestAccess::engineMutex (*engine));
                               held = true;
                               while (! release)
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           });
    // Without this wait the calls below could run before the other thread has the lock, and would
    // then find an idle engine.
    while (! held)
        std::this_thread::yield();
    // Both reports are fetched while the lock is held, and the thread is released and joined
    // before they are compared.
    const auto busy = engine->getStatusSnapshot();
    const auto routing = engine->describeRouting();
    release = true;
    lifecycle.join();
    EXPECT_EQ (keysOf (busy), juce::StringArray ({ "snapshotAvailable" }));
    EXPECT_FALSE ((bool)busy["snapshotAvailable"]);
    // The busy sentence takes the place of the device lines, but the music line still follows it.
    EXPECT_TRUE (routing.startsWith ("Audio configuration is busy. Try again.\nMusic capture: No music application selected.\n"))
        << "the routing text does not wait for the device either";

    std::lock_guard<std::mutex> chainLock (engine->getVstHost().getChainMutex());
    const auto withoutPlugins = engine->getStatusSnapshot();
    // "returns" and "pluginSnapshotAvailable" stay in the list: return lanes are reported even
    // then, and the flag tells a reader why the chains are absent.
    auto expected = allKeys;
    expected.removeString ("chains");
    expected.removeString ("pluginTiming");
    EXPECT_EQ (keysOf (withoutPlugins), expected);
    EXPECT_FALSE ((bool)withoutPlugins["pluginSnapshotAvailable"]);
}

TEST_F (SnapshotTest, theRoutingTextWithoutADeviceNamesTheBackendAndTheMusicLane)
{
    EXPECT_EQ (engine->describeRouting(), "Windows Audio\nNo audio stream is open.\nMusic capture: No music application selected."
                                          "\nCapture PID: 0 / HRESULT: 0x0\nMusic FIFO drops: 0 / underruns: 0 / resyncs: 0"
                                          "\nClock correction: 0.0 ppm\nInternal stream: 48000 Hz stereo / OBS not connected\n");

    MusicApplication player;
    player.processId = 4242;
    player.executablePath = "/usr/bin/player";
    ASSERT_TRUE (engine->setMusicApplication (player));
    // The report is sent into the capture's sink directly. The second argument comes out in
    // hexadecimal as the HRESULT, here 0x26.
    captures.made[0]->sink.captureStatusChanged (platform::captureError, 0x26);
    captures.made[0]->sink.routeClassified (platform::routeUnavailable, "Player plays on no endpoint.");
    const auto text = engine->describeRouting();
    EXPECT_EQ (lineOf (text, 2), "Music capture: Music application unavailable. Trying to reconnect.");
    EXPECT_EQ (lineOf (text, 3), "Capture PID: 4242 / HRESULT: 0x26");
    // The route's message becomes the last line, with no line break after it.
    EXPECT_TRUE (text.endsWith ("\nPlayer plays on no endpoint."));
}

// Walks through the status codes a capture can send and the sentence shown for them. Code 9 stands
// for a value the engine has no sentence for, which must give an empty text.
TEST_F (SnapshotTest, theMusicStatusFollowsTheMusicLanesCaptureStatus)
{
    struct Case
    {
        int code;
        const char* text;
    };
    const Case cases[] = {
        { 0, "Music selected. Start audio to capture it." },
        { 1, "Connecting to music application..." },
        { 3, "Waiting for the music application to restart." },
        { 4, "Music application unavailable. Trying to reconnect." },
        { 5, "Application capture needs a running PulseAudio or PipeWire sound server." },
        { 6, "Music capture could not start." },
        { 9, "" },
    };
    MusicApplication player;
    player.executablePath = "/usr/bin/player";
    auto& sink = captures.made[0]->sink;
    // Sent before an application is selected, to show that the missing selection takes precedence
    // over an error from the capture.
    sink.captureStatusChanged (platform::captureError, 0);
    EXPECT_EQ (engine->getMusicStatusText(), "No music application selected.") << "whatever the capture status";

    ASSERT_TRUE (engine->setMusicApplication (player));
    // Selecting an application replaces the earlier error at once, without a new report from the
    // capture.
    EXPECT_EQ (engine->getMusicStatusText(), "Connecting to music application...");
    // The codes are sent one after another to the same sink, so each sentence must depend on the
    // latest report and not on the ones before it.
    for (const auto& c : cases)
    {
        sink.captureStatusChanged (c.code, 0);
        EXPECT_EQ (engine->getMusicStatusText(), c.text) << c.code;
    }
}

// The sentence depends on three things together: the application, the class of its route and the
// user's choice of monitoring. The first two rows differ in the choice alone, the first and last
// in the application alone.
TEST_F (SnapshotTest, whileCapturingTheMusicStatusClaimsMonitoringOnlyWhenTheMusicIsMonitored)
{
    struct Case
    {
        const char* path;
        int routeClass;
        bool direct;
        const char* text;
    };
    const Case cases[] = {
        { "/usr/bin/player", platform::routeSeparateEndpoint, false, "Captured music monitoring on. Stream unchanged." },
        { "/usr/bin/player", platform::routeSeparateEndpoint, true, "Direct playback selected. Stream capture stays on." },
        { "/usr/bin/player", platform::routeDirectPlayback, false, "Music plays directly. Captured monitor off." },
        { "/usr/bin/player", platform::routeUnverified, false, "Music routing could not be verified. Stream capture stays on." },
        // OBS is never monitored, whatever its route.
        { "/usr/bin/obs", platform::routeSeparateEndpoint, false, "Music routing could not be verified. Stream capture stays on." },
    };
    ASSERT_TRUE (attachPresetUiDevice (*engine));
    for (const auto& c : cases)
    {
        MusicApplication application;
        application.executablePath = c.path;
        ASSERT_TRUE (engine->setMusicApplication (application));
        // Takes back the direct choice that an earlier row may have made. Without it, the second
        // row's choice would carry over into the third.
        engine->setMusicMonitorAutomatic();
        captures.made[0]->startStream (c.routeClass);
        render (1);
        if (c.direct)
            engine->setMusicMonitorDirect();
        EXPECT_EQ (engine->getMusicStatusText(), c.text) << c.path << " " << c.routeClass;
    }
}

// The selection is kept and shown even though nothing captures: the text names process 77 and asks
// for audio to be started, while lane 0 reports that it is not capturing.
TEST (SnapshotPlatform, anEngineWithoutCaptureThreadsKeepsTheSystemsCaptureIdle)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    AudioEngine engine (false, true, "", folder.path(), false);
    MusicApplication player;
    player.processId = 77;
    player.executablePath = "/usr/bin/player";
    ASSERT_TRUE (engine.setMusicApplication (player));
    const auto text = engine.describeRouting();
    EXPECT_EQ (juce::StringArray::fromLines (text)[2], "Music capture: Music selected. Start audio to capture it.");
    EXPECT_EQ (juce::StringArray::fromLines (text)[3], "Capture PID: 77 / HRESULT: 0x0");
    EXPECT_FALSE (engine.isLaneCapturing (0));
}

namespace
{
// The engine is declared last and so destroyed first, while the folder, the provocations and JUCE
// that it was built on still exist.
struct RoutingDeviceTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    test::Provocations provocations;
    std::unique_ptr<AudioEngine> engine;

    void SetUp() override
    {
        engine = test::makeProvokedEngine (folder.path(), provocations, true);
    }
};
} // namespace

// The request counts output channels from 0, the text from 1. With 8 outputs and first output 2
// the pair reads 3-4; with a single output the second channel stays on the first, giving 1-1.
TEST_F (RoutingDeviceTest, theRoutingTextNamesTheOpenDeviceAndTheHeadphoneChannels)
{
    struct Case
    {
        int outputChannels;
        int firstOutput;
        const char* line;
    };
    const Case cases[] = {
        { 1, 0, "Phones / Input 1 / Output 1-1" },
        { 8, 2, "Phones / Input 1 / Output 3-4" },
        { 4, 0, "Phones / Input 1 / Output 1-2" },
    };
    for (const auto& c : cases)
    {
        // Has to be set before the configuration is applied, as that is when the device is opened
        // and its channels are read.
        provocations.outputChannelCount = c.outputChannels;
        AudioConfigurationRequest request;
        request.inputDeviceName = "Mic";
        request.outputDeviceName = "Phones";
        request.outputChannel = c.firstOutput;
        ASSERT_EQ (engine->applyConfiguration (request, true, {}), "") << c.outputChannels;
        const auto text = engine->describeRouting();
        EXPECT_TRUE (text.startsWith ("48000 Hz / 256 samples\nReported underruns: 0\n")) << text;
        EXPECT_EQ (juce::StringArray::fromLines (text)[2], c.line);
        // The worker asks for the text every pass; a JACK device lists the server's ports
        // over its socket each time it is asked for them, so the open device is asked once.
        const auto listings = provocations.outputListings;
        for (int pass = 0; pass < 5; ++pass)
            EXPECT_EQ (juce::StringArray::fromLines (engine->describeRouting())[2], c.line);
        EXPECT_EQ (provocations.outputListings, listings) << c.outputChannels;
        EXPECT_TRUE ((bool)engine->getStatusSnapshot()["activeDevicePresent"]);
        // Closes the case, so that the next channel count meets a stopped engine.
        engine->stopAudio();
    }
}

// The result belongs to the process, not to an engine, and each call to applyBackgroundQos
// replaces it. The variable is read anew on each call, and its value is accepted with spaces
// around it and a capital letter.
TEST (BackgroundQos, theEnvironmentKeepsTheDefaultAndOtherwiseTheOptOutIsRefusedHere)
{
    ::setenv ("RVL_BACKGROUND_QOS", " Default ", 1);
    applyBackgroundQos();
    EXPECT_EQ (getBackgroundQosResult(), backgroundQosDefaultKept);

    ::unsetenv ("RVL_BACKGROUND_QOS");
    applyBackgroundQos();
    EXPECT_EQ (getBackgroundQosResult(), backgroundQosRefused) << "this system has no power throttling to opt out of";

    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    AudioEngine engine (false, true, "", folder.path(), false);
    // The engine's snapshot carries the process's result as a number; by the snapshot's own
    // legend, 3 means refused.
    EXPECT_EQ ((int)engine.getStatusSnapshot()["processQos"], backgroundQosRefused);
}
} // namespace rvl
