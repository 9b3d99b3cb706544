/*
 * Judges the program's session self-test from outside, by the report and files it leaves. Each
 * test points PULSE_SERVER at a socket of its own inside a sandbox before the program starts,
 * since the environment has to be in place for the run. The two tests that let the suite finish
 * take the parsed session-results.json from a shared helper, pass it to expectSessionResults for
 * the common rules, and then check what their own sound setup should change. The expected number
 * keys tell the two runs apart: the call-silence run adds its own to the base list.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

/*  "--session-selftest" of the real program under the test's own X server, in a fresh
    report folder below the build folder: once where no sound server answers, once on a
    private PulseAudio server holding a null sink named like a virtual cable. PULSE_SERVER
    always names the test's own socket, so the user's server is never reached. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// StringArray equality compares element by element, so in direct comparisons with such lists the
// order counts as well as the names.
const juce::StringArray resultKeys { "passed", "failure", "checks", "numbers" };
const juce::StringArray baseNumbers { "readableWhileRecording", "worstSample", "callSwitchJump", "virtualEndpoints" };
const juce::StringArray silenceNumbers { "callSilenceEndpoint", "callSilenceState", "callSilenceInterruptions" };
constexpr int runLimitMs = 180000;
// Used both to name the sink and as the expected endpoint text in the report, so the two can't
// drift apart.
const char* const cableDescription = "CABLE Input (Ravelinthorpe test cable)";

/** The measured values every run must show, and the check records' form. */
void expectSessionResults (const juce::var& results, const juce::StringArray& numberKeys)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE (results.isObject());
    EXPECT_EQ (results["failure"].toString(), "");
    for (const auto& c : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (c), (juce::StringArray { "name", "passed" })) << c["name"].toString();
    const auto& numbers = results["numbers"];
    // Also guards the bounds below: a missing number reads as 0, which would satisfy an upper
    // limit such as the one on worstSample.
    EXPECT_EQ (test::keysOf (numbers), numberKeys);
    EXPECT_GE ((juce::int64)numbers["readableWhileRecording"], 48001);
    EXPECT_LT ((double)numbers["worstSample"], 3e-7);
    // Zero fails here, so a jump that was never measured can't pass as a perfectly smooth one;
    // 0.0002 would pass, 0.0005 would not.
    EXPECT_GT ((double)numbers["callSwitchJump"], 0.0);
    EXPECT_LT ((double)numbers["callSwitchJump"], 0.0005);
    EXPECT_TRUE (numbers["virtualEndpoints"].isString());
    // Exactly one record per name: 0 means the check never ran, 2 that it was recorded twice.
    for (const auto* name : { "The file is readable while recording", "Voice only drops the music smoothly",
                              "Stops by itself when the disk is almost full", "Lost audio is reported",
                              "Stopping is quick", "Closing the app finishes the file", "Voice only is remembered" })
        EXPECT_EQ (test::countChecksNamed (results, name), 1) << name;
}
} // namespace

TEST (ProgramSessionSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    box.setEnvironment ("PULSE_SERVER", "unix:" + box.runtimeFolder().getChildFile ("no-server").getFullPathName());
    test::expectUnusableReportFoldersRefused (box, "--session-selftest", {});
}

TEST (ProgramSessionSelfTest, withoutASoundServerEveryGroupPassesNoCableIsOfferedAndASecondRunIsRefused)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // A socket nobody serves: the run must find no server at all, the user's included.
    box.setEnvironment ("PULSE_SERVER", "unix:" + box.runtimeFolder().getChildFile ("no-server").getFullPathName());
    // Set up before the run, so that changes() afterwards can report what the program touched; an
    // empty text means nothing.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("session");
    const juce::StringArray arguments { "--session-selftest", "--report-dir", folder.path() };
    const auto results = test::expectPassingSuiteRun ("session suite, no sound server", box.run (arguments, runLimitMs),
                                                      folder.get().getChildFile ("session-results.json"), resultKeys);
    expectSessionResults (results, baseNumbers);
    EXPECT_EQ (results["numbers"]["virtualEndpoints"].toString(), "");
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    const auto& f = folder.get();
    EXPECT_TRUE (f.getChildFile ("not-a-folder").existsAsFile());
    // This folder and the next differ only in the case of their first letter, so the counts 5 and
    // 1 need a case-sensitive file system. The search is not recursive: files in subfolders don't
    // count.
    EXPECT_EQ (f.getChildFile ("recordings").findChildFiles (juce::File::findFiles, false, "*.wav").size(), 5);
    EXPECT_EQ (f.getChildFile ("Recordings").findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1);
    EXPECT_EQ (f.getChildFile ("elsewhere").findChildFiles (juce::File::findFiles, false, "*.wav").size(), 1);
    // Each picture is decoded, not just looked for: a missing or unreadable file gives an invalid
    // image.
    for (const auto* picture : { "session-panel-dark-vi-1100.png", "session-panel-light-en-1280.png", "mixer-session-light-1280.png",
                                 "session-panel-loop-warning.png", "session-panel-recording.png", "record-button.png" })
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (f.getChildFile (picture)).isValid()) << picture;

    // Comes last because it uses the same folder again, after the first run's files have been
    // checked.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, f, runLimitMs);
}

TEST (ProgramSessionSelfTest, onAPrivateServerWithACableTheCallSilenceRunSendsReopensAndCloses)
{
    RVL_REQUIRE_DISPLAY();
    RVL_REQUIRE_PULSEAUDIO();
    // Declared before the sandbox, so it is destroyed after it.
    test::PulseServer server;
    ASSERT_TRUE (server.start()) << "the private PulseAudio server did not start";
    ASSERT_GE (server.loadNullSink ("rvl_session_cable", cableDescription), 0);

    ProgramSandbox box;
    box.setEnvironment ("PULSE_SERVER", server.getServerString());
    test::BuildReportFolder folder ("session-call-silence");
    const auto results = test::expectPassingSuiteRun (
        "session suite, private server, --call-silence",
        box.run ({ "--session-selftest", "--report-dir", folder.path(), "--call-silence" }, runLimitMs),
        folder.get().getChildFile ("session-results.json"), resultKeys);
    // A copy, extended at the end: the silence numbers must follow the base ones in the report.
    auto keys = baseNumbers;
    keys.addArray (silenceNumbers);
    expectSessionResults (results, keys);
    const auto& numbers = results["numbers"];
    EXPECT_EQ (numbers["virtualEndpoints"].toString(), cableDescription);
    EXPECT_EQ (numbers["callSilenceEndpoint"].toString(), cableDescription);
    EXPECT_EQ ((int)numbers["callSilenceState"], 2);
    EXPECT_GE ((juce::int64)numbers["callSilenceInterruptions"], 0);
    EXPECT_EQ (test::countChecksNamed (results, "A real cable accepts the stream: "), 1);
    EXPECT_EQ (test::countChecksNamed (results, "It reopens after the mixer restarts"), 1);
    EXPECT_EQ (test::countChecksNamed (results, "and closes"), 1);
    server.stop();
}
} // namespace rvl
