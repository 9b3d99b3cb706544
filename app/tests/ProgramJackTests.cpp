/*
 * Runs the real program in fresh sandboxes against a JACK server that each test starts for itself,
 * and holds the exit code against the JSON report. The first test takes the X display away in
 * mid-run, the second names a present and an absent device, and the third stops the server from
 * answering before the programs start. The order counts: the server comes up first, then the
 * display or the pause, then the program, and the report is read from the sandbox's work folder
 * only after the wait for the exit.
 */
#include "app/tests/ProgramHarness.h"
#include "platform/ChildProcess.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

/*  The configuration smoke of the real program on a private JACK server ("ASIO"). */

namespace rvl
{
namespace
{
/** A bare X server of the test's own, which the test takes away while a program may use it. */
class VanishingDisplay
{
public:
    // The shell opens the number file, passed as $0, on descriptor 9, where Xvfb writes the
    // display number it picked. The exec puts Xvfb in the shell's place under the same process id,
    // so openFiles() counts Xvfb's own descriptors and not a shell's.
    bool start()
    {
        const auto numberFile = juce::File::createTempFile ("xvfb-display");
        if (! server.launch ({ "/bin/sh", "-c", "exec /usr/bin/Xvfb -displayfd 9 -screen 0 640x480x24 -nolisten tcp -noreset 9>\"$0\"",
                               numberFile.getFullPathName() }))
            return false;
        // Waits up to 1500 x 20 ms, about 30 s, and stops early if the server dies. The newline
        // marks the number as complete: without that test, "12" could be read as "1" while it is
        // still being written.
        for (int i = 0; i < 1500 && server.isRunning() && ! numberFile.loadFileAsString().containsChar ('\n'); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const auto number = numberFile.loadFileAsString().trim();
        numberFile.deleteFile();
        if (number.isEmpty() || ! number.containsOnly ("0123456789"))
            return false;
        display = ":" + number;
        // The baseline must be taken once the server is ready and before a program starts. A
        // client already connected would be counted as idle, and waitForClient() would then miss
        // it.
        idleFiles = openFiles();
        return true;
    }

    const juce::String& name() const noexcept { return display; }

    /** Whether a client connected within the time: the server holds one more open file. */
    bool waitForClient (int timeoutMs)
    {
        // Only the sleeps are counted, not the time spent reading the folder, so the real wait can
        // run somewhat past timeoutMs.
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            if (openFiles() > idleFiles)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    void end() { server.terminate(); }

private:
    int openFiles() const
    {
        // Linux shows each open descriptor of a process as an entry in /proc/<pid>/fd, and a
        // client's connection adds one. With 8 entries when idle, a count of 9 means that somebody
        // connected.
        return juce::File ("/proc/" + juce::String (server.processId()) + "/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }

    platform::ChildProcess server;
    juce::String display;
    int idleFiles = 0;
};

// Xlib's default answer to a lost connection is to end the process. The codes 0 and 6 therefore
// show that the mode ran on to its own end after the display went.
TEST (ProgramModesWithoutAWindow, endWithTheirOwnCodeWhenTheDisplayTheyWereStartedOnGoesAway)
{
    RVL_REQUIRE_JACKD();
    if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
        GTEST_SKIP() << "Xvfb is not installed; scripts/install-deps installs it";
    test::JackServer server;
    ASSERT_TRUE (server.start());

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* report;
        int exitCode;
        const char* reason; // null: a configuration smoke's report, which has none
    };
    const Case cases[] = {
        { "a configuration smoke that passes",
          { "--configuration-smoke", "settings.xml", "smoke.json", "--backend", "asio", "--asio-device", "system" },
          "work/smoke.json",
          0,
          nullptr },
        { "a routing smoke whose source never plays", { "--routing-smoke", "settings.xml", "999999", "run.json" }, "work/run.json", 6, "Routing smoke timed out." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case needs a display of its own, because end() has taken the last one away. It is
        // declared before the sandbox and the program, so it is destroyed after them.
        VanishingDisplay display;
        ASSERT_TRUE (display.start());
        test::ProgramSandbox box;
        box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        box.setEnvironment ("DISPLAY", display.name());
        auto program = box.start (c.arguments);
        ASSERT_NE (program, nullptr);
        // The framework opens the display at the start; it goes once the mode is under way.
        ASSERT_TRUE (display.waitForClient (10000)) << "the program never opened its display";
        std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        display.end();

        const auto code = program->waitForExit (60000);
        if (code == test::ProgramSandbox::stillRunning)
            program->kill();
        EXPECT_EQ (code, c.exitCode) << program->errorText();
        const auto report = juce::JSON::parse (box.child (c.report));
        // A missing or broken report parses to a void value, whose "passed" reads as false. That
        // alone would satisfy the case with code 6, but its reason would then be empty and fail
        // the comparison below.
        EXPECT_EQ ((bool)report["passed"], c.exitCode == 0) << "the report says what the code says";
        if (c.reason != nullptr)
        {
            EXPECT_EQ (report["reason"].toString(), c.reason);
        }
    }
}

TEST (ProgramConfigurationSmokeOnJack, passesOnAWorkingDeviceAndFailsEveryStepWhenTheFirstOpenFails)
{
    RVL_REQUIRE_JACKD();
    test::JackServer server;
    ASSERT_TRUE (server.start());

    // The order matters as well as the names: the comparison below goes item by item, and a JSON
    // object's properties are listed in the order in which they were read.
    const juce::StringArray keys { "unsupportedBufferRestoredMuted", "unsupportedRateRestoredMuted", "crossInterfaceAsioRestoredMuted",
                                   "missingDeviceRestoredMuted", "faultReconnectMuted", "performance", "syntheticMicrophone", "passed" };
    struct Case
    {
        const char* name;
        const char* device;
        int exitCode;
        bool passed;
    };
    const Case cases[] = {
        { "the server's own device", "system", 0, true },
        { "a driver that is not there", "No such driver", 6, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ProgramSandbox box;
        box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        const auto run = box.run ({ "--configuration-smoke", "settings.xml", "smoke.json", "--backend", "asio", "--asio-device", c.device },
                                  120000);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errorText;

        const auto report = juce::JSON::parse (box.child ("work/smoke.json"));
        juce::StringArray seen;
        // A report that is no object leaves the list empty, so the comparison with the eight keys
        // fails instead of a null pointer being used.
        if (auto* object = report.getDynamicObject())
            for (const auto& p : object->getProperties())
                seen.add (p.name.toString());
        EXPECT_EQ (seen, keys);
        for (const auto& key : keys)
        {
            // These two keys do not follow the verdict. Both are checked after the loop with the
            // same expectation for either device, so a failed first open must still leave a true
            // "syntheticMicrophone" and a "performance" object.
            if (key != "performance" && key != "syntheticMicrophone")
            {
                EXPECT_EQ ((bool)report[juce::Identifier (key)], c.passed) << key;
            }
        }
        EXPECT_TRUE ((bool)report["syntheticMicrophone"]);
        EXPECT_TRUE (report["performance"].isObject());
    }
}
} // namespace
} // namespace rvl

namespace rvl
{
namespace
{
// The three modes differ in what they leave behind when the server is silent: only the
// configuration smoke writes a report. The exit code and the presence of the file are therefore
// checked for each mode.
TEST (ProgramProbesOnStalledJack, aProbeWhoseSoundServerNeverAnswersEndsWithItsOwnCodeWithinItsTimeOut)
{
    RVL_REQUIRE_JACKD();
    test::JackServer server;
    ASSERT_TRUE (server.start());

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        bool reportWritten;
    };
    const Case cases[] = {
        { "a configuration smoke gets its failed report", { "--configuration-smoke", "settings.xml", "probe.json" }, 6, true },
        { "a capabilities probe writes none, so 6", { "--audio-capabilities", "settings.xml", "probe.json" }, 6, false },
        { "a device report is not written, so 5", { "--device-report", "probe.json" }, 5, false },
    };
    // The server stops answering before the starts, so every probe waits inside the client
    // library from its first device scan on; all three run at once, against the same 90 s.
    // A stopped server costs the machine nothing, so the other JACK tests go on meanwhile.
    server.pause();
    server.releaseTurnWhilePaused();
    // Keeps each sandbox alive next to its program until the report has been read. Members are
    // destroyed in reverse order, so the program goes before the sandbox it runs in.
    struct Started
    {
        std::unique_ptr<test::ProgramSandbox> box;
        std::unique_ptr<test::ProgramSandbox::Running> program;
    };
    std::vector<Started> started;
    for (const auto& c : cases)
    {
        auto box = std::make_unique<test::ProgramSandbox>();
        box->child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        auto arguments = c.arguments;
        arguments.addArray ({ "--backend", "asio", "--asio-device", "system" });
        auto program = box->start (arguments);
        ASSERT_NE (program, nullptr);
        started.push_back ({ std::move (box), std::move (program) });
    }
    // 90 s of time-out, and room for a slow start-up and the exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (90 + 20);
    for (size_t i = 0; i < started.size(); ++i)
    {
        // The list was filled in the order of the cases, and a failed start leaves the test, so
        // the same index fits both.
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        auto& program = *started[i].program;
        // All programs share one deadline, so waiting for them in turn does not add up. If the
        // first ends after 85 of the 110 s, the second still has about 25 s. Past the deadline the
        // wait is 0 and not negative.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        const auto code = program.waitForExit ((int)juce::jmax<std::int64_t> (0, left.count()));
        if (code == test::ProgramSandbox::stillRunning)
        {
            ADD_FAILURE() << "still running past its time-out:\n"
                          << program.describeThreads();
            program.kill();
        }
        EXPECT_EQ (code, c.exitCode) << program.errorText();
        const auto file = started[i].box->child ("work/probe.json");
        EXPECT_EQ (file.existsAsFile(), c.reportWritten);
        if (c.reportWritten)
        {
            const auto report = juce::JSON::parse (file);
            EXPECT_FALSE ((bool)report["passed"]);
            EXPECT_FALSE ((bool)report["unsupportedBufferRestoredMuted"]);
            EXPECT_TRUE (report["performance"].isObject());
            EXPECT_EQ (report.getDynamicObject()->getProperties().size(), 8) << "the keys of a run that ended";
        }
    }
    server.resume();
}
} // namespace
} // namespace rvl
