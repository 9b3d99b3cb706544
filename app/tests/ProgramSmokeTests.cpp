#include "app/tests/ProgramHarness.h"
#include "io/tests/CaptureFixture.h"
#include "tests/support/JackServer.h"
#include "tests/support/ObsConsumer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

/*  The smoke runs of the real program on a private JACK server ("ASIO"), with a player on
    a private sound server as the captured application and, for the runs that need one, a
    consumer of the OBS section that acts as the streaming program's source. The runs share
    one server and run side by side, each in its own sandbox and diagnostic session. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

/** Reads the OBS section as the streaming program's source does: a heartbeat every few
    milliseconds, every slot taken, the read index handed back. */
class ObsSource
{
public:
    explicit ObsSource (std::string sessionSuffix)
        : suffix (std::move (sessionSuffix))
        , thread ([this]
                  {
                      run();
                  })
    {
    }
    ~ObsSource()
    {
        quit = true;
        thread.join();
        platform::SharedMemorySection::unlink (test::ObsConsumer::sectionName (suffix));
    }

    std::uint64_t slotsWithSound() const { return sounding.load(); }

private:
    void run()
    {
        test::ObsConsumer consumer;
        while (! quit && ! consumer.open (suffix))
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        std::uint64_t read = 0;
        while (! quit)
        {
            consumer.beat();
            const auto written = consumer.word (0x40);
            if (written > read + 32)
                read = written - 32;
            for (; read < written; ++read)
                if (consumer.slot (read).energy > 1e-9)
                    ++sounding;
            consumer.setWord (0x80, read);
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    }

    std::string suffix;
    std::atomic<bool> quit { false };
    std::atomic<std::uint64_t> sounding { 0 };
    std::thread thread;
};

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

const juce::StringArray reportKeys { "passed", "reason", "sourcePid", "audioOpened", "microphoneStayedMuted", "streamPeakOriginal",
                                     "streamPeakMonitorZero", "streamPeakMasterZero", "streamSamples", "sampleRate", "directPlaybackGuard",
                                     "obsConnected", "obsState", "obsSmoke", "audioStartQpcNs", "finishQpcNs", "syntheticMicrophone",
                                     "dspSmoke", "maximumLimiterReductionDb", "controlsSmoke", "endurance", "deviceStayedRunning",
                                     "elapsedAudioSeconds", "finalDiagnostics", "postRecoveryMicMuted", "musicPid", "streamFifoDrops",
                                     "obsNonReceivingMsAfterWarmup", "musicUnavailableMsAfterWarmup", "musicUnderruns", "musicResyncs",
                                     "deviceXruns", "performance" };

struct ProgramSmokeOnJack : test::CaptureFixture
{
    void SetUp() override
    {
        RVL_REQUIRE_JACKD();
        CaptureFixture::SetUp();
    }

    /** A player of a 440 Hz tone, once the private sound server shows it; its process id.
        It buffers 50 ms: a player that runs dry on a loaded machine puts steps into the tone,
        and the routing run's peaks then differ by more than it allows. */
    int startPlayer()
    {
        const auto& player = play ("other_out", 440, 50);
        EXPECT_TRUE (test::waitUntil ([&]
                                      {
                                          return sinkInputOf (player.processId()) >= 0;
                                      },
                                      5000));
        return player.processId();
    }
};

TEST_F (ProgramSmokeOnJack, everyRunPassesOnTheJackServerWithACapturedPlayer)
{
    test::JackServer jack;
    ASSERT_TRUE (jack.start());
    const auto pid = juce::String (startPlayer());

    // A player of silence: the routing run never sees a first window with signal.
    const auto silence = folder.getChildFile ("silence.wav");
    {
        juce::ChildProcess sox;
        ASSERT_TRUE (sox.start (juce::StringArray { "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", silence.getFullPathName(), "synth",
                                                    "60", "sine", "440", "vol", "0" }));
        sox.waitForProcessToFinish (20000);
    }
    const auto& quiet = launch ({ "/usr/bin/paplay", "--latency-msec=20", "--device=other_out", silence.getFullPathName() });
    ASSERT_TRUE (test::waitUntil ([&]
                                  {
                                      return sinkInputOf (quiet.processId()) >= 0;
                                  },
                                  5000));

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool obsSource;
        int ownTimeoutMs; // the run's own time-out, which its watchdog enforces
        const char* failureReason; // null: the run passes
    };
    const Case cases[] = {
        { "routing", { "--routing-smoke", "settings.xml", pid, "run.json" }, false, 9000, nullptr },
        { "latency", { "--latency-bench", "settings.xml", pid, "run.json", "5" }, false, 30000, nullptr },
        { "obs", { "--obs-smoke", "settings.xml", pid, "run.json" }, true, 40000, nullptr },
        { "dsp", { "--dsp-smoke", "settings.xml", pid, "run.json", "--obs-smoke" }, true, 50000, nullptr },
        { "controls", { "--controls-smoke", "settings.xml", pid, "run.json" }, true, 85000, nullptr },
        { "routing-silent", { "--routing-smoke", "settings.xml", juce::String (quiet.processId()), "run.json" }, false, 9000, "Routing smoke timed out." },
        { "stability-without-obs", { "--stability-run", "settings.xml", pid, "run.json", "5" }, false, 30000, "Continuous real JUCE/capture/OBS bridge run; immutable synthetic voice replaces physical input. Physical acceptance remains pending." },
    };
    // A run that is not hung ends by itself: its start-up and then its run each within the
    // watchdog's deadline (the time-out and a second), then its exit grace of 5 s. Only a
    // run that outlives all of that is hung; how long a run takes on a loaded machine is
    // printed, not judged.
    const auto hungAfterMs = [] (int ownTimeoutMs)
    {
        return 2 * (ownTimeoutMs + 1000) + 5000 + 10000;
    };

    struct Running
    {
        const Case* c;
        std::unique_ptr<ProgramSandbox> box;
        std::unique_ptr<ProgramSandbox::Running> program;
        std::unique_ptr<ObsSource> source;
        std::chrono::steady_clock::time_point launched;
    };
    const auto session = juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    const auto launchCase = [&] (const Case& c, int attempt)
    {
        Running r { &c, std::make_unique<ProgramSandbox>(), nullptr, nullptr, {} };
        r.box->child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        const auto name = juce::String ("smoke-") + c.name + "-" + session + (attempt > 0 ? "-" + juce::String (attempt) : juce::String());
        if (c.obsSource)
            r.source = std::make_unique<ObsSource> ((".test." + name).toStdString());
        auto arguments = c.arguments;
        arguments.addArray ({ "--backend", "asio", "--asio-device", "system", "--diagnostic-session", name });
        r.launched = std::chrono::steady_clock::now();
        r.program = r.box->start (arguments);
        return r;
    };
    std::vector<Running> runs;
    for (const auto& c : cases)
    {
        runs.push_back (launchCase (c, 0));
        ASSERT_NE (runs.back().program, nullptr);
        // The sound server's client library can deadlock a client that closes while others
        // come and go: programs that start together all scan the server at the same moment.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    }

    // The routing run compares two peaks of the Stream: a step in its audio (the JACK server
    // or the capture lane falling behind on a loaded machine) overshoots in the resampler and
    // tells nothing of the routing. A failed routing run whose own report shows such a step
    // is run again, by itself, once the others have ended; the last attempt's report counts.
    constexpr int routingAttempts = 3;
    const auto disturbed = [] (const juce::var& report)
    {
        return (int)report["deviceXruns"] > 0 || (int)report["musicResyncs"] > 0 || (int)report["musicUnderruns"] > 0
               || (int)report["streamFifoDrops"] > 0;
    };
    std::vector<const Case*> again;
    const auto judge = [&] (Running& r, int attempt, const juce::String& playerPid)
    {
        SCOPED_TRACE (r.c->name);
        const auto limitMs = hungAfterMs (r.c->ownTimeoutMs);
        const auto code = r.program->waitForExit ((int)juce::jmax<std::int64_t> (
            0, limitMs - std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - r.launched).count()));
        const auto seenEndedNs = (std::int64_t)std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
        if (code == ProgramSandbox::stillRunning)
        {
            ADD_FAILURE() << "still running " << limitMs << " ms after its start:\n"
                          << r.program->describeThreads();
            r.program->kill();
        }
        const auto file = r.box->child ("work/run.json");
        const auto text = file.loadFileAsString();
        {
            // Both clocks are the monotonic one.
            const auto report = juce::JSON::parse (text);
            const auto launchedNs = (double)std::chrono::duration_cast<std::chrono::nanoseconds> (r.launched.time_since_epoch()).count();
            const auto audioNs = (double)(juce::int64)report["audioStartQpcNs"], finishNs = (double)(juce::int64)report["finishQpcNs"];
            std::printf ("%s%s: start-up %.1f s, run %.1f s, end seen %.1f s after the finish; exit code %d\n", r.c->name,
                         attempt > 0 ? (" (attempt " + std::to_string (attempt + 1) + ")").c_str() : "",
                         audioNs > 0 ? (audioNs - launchedNs) / 1e9 : -1.0, audioNs > 0 ? (finishNs - audioNs) / 1e9 : -1.0,
                         finishNs > 0 ? ((double)seenEndedNs - finishNs) / 1e9 : -1.0, code);
        }
        // Kept in the build folder to be read.
        const auto kept = juce::File::getCurrentWorkingDirectory().getChildFile ("smoke-reports");
        kept.createDirectory();
        kept.getChildFile (juce::String (r.c->name) + (attempt > 0 ? "-" + juce::String (attempt + 1) : juce::String()) + ".json")
            .replaceWithText (text);
        const auto report = juce::JSON::parse (text);
        const juce::String name = r.c->name;
        if (name == "routing" && code == 6 && ! (bool)report["passed"] && disturbed (report) && attempt + 1 < routingAttempts)
        {
            std::printf ("routing: its audio had a step (xruns %d, resyncs %d, underruns %d, Stream drops %d); run again by itself\n",
                         (int)report["deviceXruns"], (int)report["musicResyncs"], (int)report["musicUnderruns"],
                         (int)report["streamFifoDrops"]);
            again.push_back (r.c);
            return;
        }
        EXPECT_EQ (keysOf (report), reportKeys);
        if (r.c->failureReason != nullptr)
        {
            EXPECT_EQ (code, 6) << r.program->errorText();
            EXPECT_FALSE ((bool)report["passed"]);
            EXPECT_EQ (report["reason"].toString(), r.c->failureReason);
            return;
        }
        EXPECT_EQ (code, 0) << report["reason"].toString() << "\n"
                            << r.program->errorText();
        EXPECT_TRUE ((bool)report["passed"]) << text;
        EXPECT_TRUE (text.startsWith ("{\r\n"));
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
        EXPECT_TRUE ((bool)report["audioOpened"]);
        EXPECT_EQ ((int)report["sampleRate"], 48000);
        EXPECT_EQ (report["musicPid"].toString(), playerPid) << "the player is the captured application";

        if (r.source != nullptr)
        {
            EXPECT_TRUE ((bool)report["obsConnected"]);
            EXPECT_GT (r.source->slotsWithSound(), 100u) << "the OBS source heard the Stream";
        }
        if (name == "routing")
        {
            EXPECT_TRUE ((bool)report["microphoneStayedMuted"]);
            EXPECT_GT ((double)report["streamPeakOriginal"], 5e-4);
            EXPECT_LT ((double)report["streamPeakMasterZero"], 1e-6);
            EXPECT_FALSE ((bool)report["obsConnected"]) << "the routing run has no OBS publisher";
            EXPECT_TRUE ((bool)report["postRecoveryMicMuted"]);
        }
        if (name == "latency")
        {
            EXPECT_GE ((double)report["elapsedAudioSeconds"], 10.0) << "a duration below 10 s runs for 10 s";
            EXPECT_LT ((double)report["elapsedAudioSeconds"], 12.0);
            EXPECT_TRUE ((bool)report["endurance"]);
            const auto progress = juce::JSON::parse (r.box->child ("work/run-progress.json"));
            EXPECT_EQ (keysOf (progress), (juce::StringArray { "elapsedSeconds", "deviceRunning", "obsState", "musicPid", "diagnostics" }));
            EXPECT_EQ ((int)progress["elapsedSeconds"], 10) << "the last ten-second slot";
            EXPECT_TRUE (r.box->child ("work/run-progress.json").loadFileAsString().contains ("\r\n"));
        }
        if (name == "dsp")
        {
            EXPECT_GT ((double)report["maximumLimiterReductionDb"], 6.0);
            EXPECT_TRUE ((bool)report["dspSmoke"]);
            EXPECT_TRUE ((bool)report["obsSmoke"]) << "both switches: the DSP run, with the OBS flag still set";
        }
        if (name == "controls")
        {
            EXPECT_TRUE ((bool)report["deviceStayedRunning"]) << "every control check held";
            EXPECT_TRUE ((bool)report["postRecoveryMicMuted"]);
        }
    };
    for (auto& r : runs)
        judge (r, 0, pid);
    // The first player's 60 s may be over by now: the next attempt gets a player of its own.
    for (int attempt = 1; ! again.empty(); ++attempt)
    {
        Case c = *again.back();
        again.pop_back();
        const auto playerPid = juce::String (startPlayer());
        c.arguments.set (2, playerPid);
        auto r = launchCase (c, attempt);
        ASSERT_NE (r.program, nullptr);
        judge (r, attempt, playerPid);
    }
}
} // namespace
} // namespace rvl

namespace rvl
{
namespace
{
TEST_F (ProgramSmokeOnJack, theAutomaticConfigurationSmokePassesEveryStepOnFourPortsWithObsAndMusic)
{
    test::JackServer jack;
    ASSERT_TRUE (jack.start (30000, 4));
    const auto playerId = startPlayer();

    ProgramSandbox box;
    box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
    const auto session = "auto-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    const ObsSource source ((".test." + session).toStdString());
    const auto run = box.run ({ "--automatic-configuration-smoke", "settings.xml", "auto.json", "--require-obs", "--music-pid",
                                juce::String (playerId), "--backend", "asio", "--asio-device", "system",
                                "--diagnostic-session", session },
                              120000);
    const auto text = box.child ("work/auto.json").loadFileAsString();
    juce::File::getCurrentWorkingDirectory().getChildFile ("smoke-reports").createDirectory();
    juce::File::getCurrentWorkingDirectory().getChildFile ("smoke-reports/automatic-configuration.json").replaceWithText (text);
    EXPECT_EQ (run.exitCode, 0) << text << run.errorText;
    EXPECT_LT (run.elapsedMs, 90000.0);

    const auto report = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (report), (juce::StringArray { "passed", "syntheticMicrophone", "physicalAcceptance", "checks", "trace",
                                                     "messageLoopMaxIntervalMs", "messageLoopTicks", "requiredObs", "backend",
                                                     "elapsedSeconds" }));
    EXPECT_TRUE ((bool)report["passed"]);
    EXPECT_TRUE (text.startsWith ("{\r\n"));
    EXPECT_EQ (report["backend"].toString(), "ASIO");
    EXPECT_TRUE ((bool)report["requiredObs"]);

    const juce::StringArray names { "stopped selection discovers capabilities without running audio",
                                    "actual driver channel names available automatically",
                                    "channel selection while stopped preserves stopped state",
                                    "Start verifies requested physical driver channel masks and stays muted",
                                    "Check Mic meter receives synthetic input while globally muted",
                                    "OBS receives initial audio epoch",
                                    "automatic running switch immediately mutes and invalidates stream",
                                    "automatic restart uses new channels/backend and fresh stream epoch",
                                    "OBS reconnects after automatic configuration switch",
                                    "unsupported running configuration rolls back successfully muted",
                                    "rapid consecutive changes leave only latest selection authoritative",
                                    "Stop invalidates stream and locks microphone",
                                    "failed stopped selection never opens fallback audio",
                                    "explicit reconnect restores selected setup muted",
                                    "fault rejects stale unmute and stream epoch immediately",
                                    "fault reconciliation leaves engine stopped",
                                    "fault recovery verifies channels without unmuting",
                                    "OBS receives recovered audio epoch",
                                    "final shutdown remains stopped and muted" };
    const auto* checks = report["checks"].getArray();
    ASSERT_NE (checks, nullptr);
    ASSERT_EQ (checks->size(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ ((*checks)[i]["name"].toString(), names[i]);
        EXPECT_TRUE ((bool)(*checks)[i]["passed"]) << names[i];
    }

    // One row per step, and the capabilities after the row of step 1.
    const auto* trace = report["trace"].getArray();
    ASSERT_NE (trace, nullptr);
    ASSERT_EQ (trace->size(), 14);
    EXPECT_TRUE ((*trace)[2].hasProperty ("inputChannelNames"));
    EXPECT_EQ ((*trace)[2]["inputChannelNames"].size(), 4);
    // Four ports: the run uses input 2 and outputs 2-3, then the switch goes to 0 and 0-1.
    const auto row = [&] (int step)
    {
        return (*trace)[step < 2 ? step : step + 1];
    };
    EXPECT_EQ (row (3)["inputIndex"].toString(), "2");
    EXPECT_EQ (row (4)["inputMask"].toString(), "1");
    EXPECT_EQ (row (4)["outputMask"].toString(), "11");
    EXPECT_EQ (row (6)["inputMask"].toString(), "100");
    EXPECT_EQ (row (6)["outputMask"].toString(), "1100");
    EXPECT_GT ((juce::int64)row (4)["streamEpoch"], (juce::int64)row (3)["streamEpoch"]);
    EXPECT_GT (source.slotsWithSound(), 0u);
}
} // namespace
} // namespace rvl

namespace rvl
{
namespace
{
/** The sound server stops answering (SIGSTOP) at a chosen moment: the program's message
    thread then waits inside the server's client library, as it does when that library
    deadlocks itself, and only the run's watchdog and its bounded exit can end it. */
struct ProgramSmokeOnStalledJack : ProgramSmokeOnJack
{
};

TEST_F (ProgramSmokeOnStalledJack, aSmokeRunWhoseSoundServerStopsAnsweringStillEndsWithItsOwnReportAndCodeWithinItsLimit)
{
    test::JackServer jack;
    ASSERT_TRUE (jack.start());
    const auto playerId = startPlayer();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* stallOnceExists; // null: the server is stalled before the start
        int limitMs; // from the stall: the run's own time, its watchdog's margin or exit grace, and slack for start-up
        int exitCode;
        const char* reason;
    };
    const Case cases[] = {
        { "the server never answers, so the start-up's device scan never returns",
          { "--routing-smoke", "settings.xml", "999999", "run.json" },
          nullptr,
          9000 + 1000 + 8000,
          6,
          "Routing smoke timed out." },
        { "the server stops while the device runs, so the close after a passed run never returns",
          { "--latency-bench", "settings.xml", juce::String (playerId), "run.json", "10" },
          "work/run-progress.json",
          10000 + 5000 + 5000,
          0,
          "Continuous real JUCE/capture/OBS bridge run; immutable synthetic voice replaces physical input. Physical acceptance remains pending." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramSandbox box;
        box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        const auto session = "stall-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        auto arguments = c.arguments;
        arguments.addArray ({ "--backend", "asio", "--asio-device", "system", "--diagnostic-session", session });
        if (c.stallOnceExists == nullptr)
            jack.pause();
        auto program = box.start (arguments);
        ASSERT_NE (program, nullptr);
        if (c.stallOnceExists != nullptr)
        {
            ASSERT_TRUE (test::waitUntil ([&]
                                          {
                                              return box.child (c.stallOnceExists).existsAsFile() || ! program->isRunning();
                                          },
                                          20000));
            ASSERT_TRUE (program->isRunning()) << program->errorText();
            jack.pause();
        }
        const auto code = program->waitForExit (c.limitMs);
        if (code == ProgramSandbox::stillRunning)
        {
            ADD_FAILURE() << "still running " << c.limitMs << " ms after the stall:\n"
                          << program->describeThreads();
            program->kill();
        }
        jack.resume();
        platform::SharedMemorySection::unlink (test::ObsConsumer::sectionName ((".test." + session).toStdString()));

        EXPECT_EQ (code, c.exitCode) << program->errorText();
        const auto report = juce::JSON::parse (box.child ("work/run.json"));
        EXPECT_EQ (keysOf (report), reportKeys);
        EXPECT_EQ (report["reason"].toString(), c.reason);
        EXPECT_EQ ((bool)report["passed"], c.exitCode == 0);
    }
}
} // namespace
} // namespace rvl

namespace rvl
{
namespace
{
/** The diagnostic folders a program left in the sandbox's temporary folder. */
juce::StringArray diagnosticFoldersLeft (const ProgramSandbox& box)
{
    juce::StringArray names;
    for (const auto& folder : box.temporaryFolder().getChildFile ("Ravelinthorpe-diagnostics").findChildFiles (juce::File::findDirectories, false))
        names.add (folder.getFileName());
    return names;
}

TEST_F (ProgramSmokeOnJack, aQuitSignalEndsTheSmokeRunWithSixAndRemovesItsDiagnosticFolder)
{
    test::JackServer jack;
    ASSERT_TRUE (jack.start());
    const auto pid = juce::String (startPlayer());
    struct Case
    {
        int signalNumber;
        bool whileTheDeviceRuns; // false: as soon as the run has its folder, in its start-up
    };
    const Case cases[] = { { SIGTERM, true }, { SIGINT, true }, { SIGHUP, true }, { SIGTERM, false }, { SIGHUP, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (::strsignal (c.signalNumber)) + (c.whileTheDeviceRuns ? " while the device runs" : " in the start-up"));
        ProgramSandbox box;
        box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        const auto name = "signal-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        ObsSource source ((".test." + name).toStdString());
        auto program = box.start ({ "--dsp-smoke", "settings.xml", pid, "run.json", "--backend", "asio", "--asio-device", "system",
                                    "--diagnostic-session", name });
        ASSERT_NE (program, nullptr);
        // The folder is made after the signals are taken over; the device runs once the
        // streaming program's source hears the Stream.
        ASSERT_TRUE (test::waitUntil ([&]
                                      {
                                          return (c.whileTheDeviceRuns ? source.slotsWithSound() > 20 : diagnosticFoldersLeft (box).size() == 1)
                                                 || ! program->isRunning();
                                      },
                                      30000));
        ASSERT_TRUE (program->isRunning()) << program->errorText();
        ASSERT_EQ (diagnosticFoldersLeft (box).size(), 1) << "the run's own folder while it runs";

        ASSERT_EQ (::kill (program->processId(), c.signalNumber), 0);
        // Its teardown, which at worst its watchdog ends at its deadline: 51 s after the
        // start-up armed it, so a hung close is ended inside this.
        const auto code = program->waitForExit (60000);
        if (code == ProgramSandbox::stillRunning)
        {
            ADD_FAILURE() << "still running after the signal:\n"
                          << program->describeThreads();
            program->kill();
        }
        EXPECT_EQ (code, 6) << program->errorText();
        EXPECT_FALSE (program->errorText().contains ("terminate called")) << program->errorText();
        EXPECT_EQ (diagnosticFoldersLeft (box), juce::StringArray()) << "left in the temporary folder";
    }
}
} // namespace
} // namespace rvl
