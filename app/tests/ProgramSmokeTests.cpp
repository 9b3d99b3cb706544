#include "app/tests/ProgramHarness.h"
#include "io/tests/CaptureFixture.h"
#include "tests/support/JackServer.h"
#include "tests/support/ObsConsumer.h"

#include <gtest/gtest.h>

#include <atomic>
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
    explicit ObsSource (std::string sessionSuffix) : suffix (std::move (sessionSuffix)), thread ([this] { run(); }) { }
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

struct ProgramSmokeTest : test::CaptureFixture
{
    void SetUp() override
    {
        RVL_REQUIRE_JACKD();
        CaptureFixture::SetUp();
    }
};

TEST_F (ProgramSmokeTest, everyRunPassesOnTheJackServerWithACapturedPlayer)
{
    test::JackServer jack;
    ASSERT_TRUE (jack.start());
    const auto& player = play ("other_out", 440);
    ASSERT_TRUE (test::waitUntil ([&] { return sinkInputOf (player.processId()) >= 0; }, 5000));
    const auto pid = juce::String (player.processId());

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool obsSource;
        int timeoutMs;
    };
    const Case cases[] = {
        { "routing", { "--routing-smoke", "settings.xml", pid, "run.json" }, false, 30000 },
        { "latency", { "--latency-bench", "settings.xml", pid, "run.json", "5" }, false, 60000 },
        { "obs", { "--obs-smoke", "settings.xml", pid, "run.json" }, true, 70000 },
        { "dsp", { "--dsp-smoke", "settings.xml", pid, "run.json", "--obs-smoke" }, true, 80000 },
        { "controls", { "--controls-smoke", "settings.xml", pid, "run.json" }, true, 110000 },
    };

    struct Running
    {
        const Case* c;
        std::unique_ptr<ProgramSandbox> box;
        std::unique_ptr<ProgramSandbox::Running> program;
        std::unique_ptr<ObsSource> source;
    };
    std::vector<Running> runs;
    const auto session = juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    for (const auto& c : cases)
    {
        Running r { &c, std::make_unique<ProgramSandbox>(), nullptr, nullptr };
        r.box->child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        const auto name = juce::String ("smoke-") + c.name + "-" + session;
        if (c.obsSource)
            r.source = std::make_unique<ObsSource> ((".test." + name).toStdString());
        auto arguments = c.arguments;
        arguments.addArray ({ "--backend", "asio", "--asio-device", "system", "--diagnostic-session", name });
        r.program = r.box->start (arguments);
        ASSERT_NE (r.program, nullptr);
        runs.push_back (std::move (r));
    }

    for (auto& r : runs)
    {
        SCOPED_TRACE (r.c->name);
        const auto code = r.program->waitForExit (r.c->timeoutMs);
        if (code < 0)
            r.program->kill();
        const auto file = r.box->child ("work/run.json");
        const auto text = file.loadFileAsString();
        // Kept in the build folder to be read.
        const auto kept = juce::File::getCurrentWorkingDirectory().getChildFile ("smoke-reports");
        kept.createDirectory();
        kept.getChildFile (juce::String (r.c->name) + ".json").replaceWithText (text);
        const auto report = juce::JSON::parse (text);
        EXPECT_EQ (code, 0) << report["reason"].toString() << "\n" << r.program->errorText();
        EXPECT_TRUE ((bool)report["passed"]) << text;
        EXPECT_EQ (keysOf (report), reportKeys);
        EXPECT_TRUE (text.startsWith ("{\r\n"));
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
        EXPECT_TRUE ((bool)report["audioOpened"]);
        EXPECT_EQ ((int)report["sampleRate"], 48000);
        EXPECT_EQ (report["musicPid"].toString(), pid) << "the player is the captured application";

        const juce::String name = r.c->name;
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
    }
}
} // namespace
} // namespace rvl
