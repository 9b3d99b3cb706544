/*
 * Starts the real program with chosen command lines and compares exit code, standard error and
 * files on disk with what each mode promises. The usual path is a ProgramSandbox, input files in
 * its work folder, box.run for the finished process, and then the report parsed from that folder,
 * to which bare file names in the arguments also refer. The exit codes separate the stages of
 * failure: 2 for a refused command line or input, 3 and 5 for output that cannot be written, 6 for
 * a probe that failed but wrote its report, and 70 for a suite without an operation.
 */
#include "app/SuiteTable.h"
#include "app/tests/ProgramHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iterator>
#include <string>
#include <vector>

/*  The real program, run to its end for each command line: exit codes, standard error
    and the files it writes. Every run gets its own home, data and temporary folders. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// A value that is not an object gives an empty list, so a report that failed to parse shows up as
// a key mismatch. The properties come in the order in which the parser met them, which lets
// callers check key order.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

/** The report's bytes must be JUCE's multi-line JSON with CR LF and no byte-order mark. */
void expectReportForm (const juce::File& file, const juce::StringArray& keys)
{
    // Raw bytes are needed because reading the file as text could swallow a byte-order mark. The
    // ASSERT lines leave this helper but not the calling test, which goes on to its own checks.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    const auto text = bytes.toString();
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((unsigned char)bytes[0], 0xef) << "byte-order mark";
    EXPECT_TRUE (text.startsWith ("{\r\n")) << text;
    // With each CR LF pair taken out, a newline that is left had no CR before it. The sequence {
    // CR LF 1 LF } shrinks to { 1 LF } and fails.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (parsed), keys) << text;
}

// Lands in the work folder, where the command lines find it under the bare name settings.xml. A
// later call in the same sandbox replaces the contents.
juce::File writeSettings (const ProgramSandbox& box, const juce::String& xml)
{
    auto file = box.child ("work/settings.xml");
    file.replaceWithText (xml);
    return file;
}

/** A settings file that parses and one that is not XML, in the working folder. */
void writeProbeInputs (const ProgramSandbox& box)
{
    writeSettings (box, "<Ravelinthorpe microphone=\"Mic\" headphones=\"Phones\"/>");
    box.child ("work/not-xml.txt").replaceWithText ("microphone=Mic");
}

struct CliCase
{
    const char* name;
    juce::StringArray arguments;
    int exitCode;
    std::string errorContains; // empty: not checked
};

TEST (ProgramCommandLine, endsEachModeWithItsExitCodeAndMessage)
{
    // The example of a placeholder is the table's first row still without its suite; the
    // last row is a built one, so a placeholder is always the earlier of the two.
    const SuiteRow* placeholder = nullptr;
    // The null test keeps the first match, as the loop runs on to the end of the table. When each
    // row has an operation, the pointer stays null and the case that depends on it is left out.
    for (const auto& row : getSuiteTable())
        if (placeholder == nullptr && row.operation == nullptr)
            placeholder = &row;
    std::vector<CliCase> cases;
    // --stage4-selftest stands first on the command line, yet the expected answer is the
    // placeholder's 70, so the table's order decides and not the order of the arguments.
    if (placeholder != nullptr)
        cases.push_back ({ "the earlier suite of the table wins",
                           { "--stage4-selftest", placeholder->switchName },
                           70,
                           (juce::String (placeholder->switchName) + " is not built in this version.").toStdString() });
    // The session-name rows sit on both sides of a limit: 48 characters start normally with 0, 49
    // are refused with 2. The preset rows show that case counts, since Talk is accepted and talk
    // is not. Where the last field is empty, the exit code alone is compared.
    const CliCase fixedCases[] = {
        { "a suite runs before any other switch", { "--device-report", "r.json", "--vst3-selftest" }, 2, "--vst3-selftest needs \"--report-dir\"" },
        { "a switch in another case matches nothing", { "--DEVICE-REPORT", "--Device-report", "--device-report" }, 2, "" },
        { "a diagnostic session needs a value", { "--device-report", "r.json", "--diagnostic-session" }, 2, "Invalid diagnostic session" },
        { "a diagnostic session name has only letters, digits, - and _", { "--diagnostic-session", "a.b", "--device-report", "r.json" }, 2, "Invalid diagnostic session" },
        { "a diagnostic session name of 48 characters is taken", { "--diagnostic-session", juce::String::repeatedString ("a", 48), "--device-report", "r.json" }, 0, "" },
        { "a diagnostic session name of 49 characters is refused", { "--diagnostic-session", juce::String::repeatedString ("a", 49), "--device-report", "r.json" }, 2, "Invalid diagnostic session" },
        { "an unknown vocal preset ends the start", { "--vocal-preset", "talk", "--device-report", "r.json" }, 2, "Unknown vocal preset: talk" },
        { "a known vocal preset is applied and the start goes on", { "--vocal-preset", "Talk", "--device-report", "r.json" }, 0, "" },
        { "the device report needs its file", { "--device-report" }, 2, "" },
        { "the capabilities probe needs two values", { "--audio-capabilities", "settings.xml" }, 2, "" },
        { "the capabilities probe needs a settings file that parses", { "--audio-capabilities", "not-xml.txt", "caps.json" }, 2, "" },
        { "the configuration smoke needs two values", { "--configuration-smoke", "settings.xml" }, 2, "" },
        { "the automatic configuration smoke needs two values", { "--automatic-configuration-smoke", "settings.xml" }, 2, "" },
        { "the automatic configuration smoke needs a settings file that parses",
          { "--automatic-configuration-smoke", "not-xml.txt", "auto.json" },
          2,
          "" },
        { "a smoke run needs three values", { "--routing-smoke", "settings.xml", "42" }, 2, "" },
        { "the design previews need their folder", { "--render-previews" }, 2, "" },
    };
    cases.insert (cases.end(), std::begin (fixedCases), std::end (fixedCases));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new sandbox for each row keeps the r.json of one case from being there already for the
        // next.
        ProgramSandbox box;
        writeProbeInputs (box);
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errorText;
        if (! c.errorContains.empty())
        {
            EXPECT_TRUE (run.errorText.contains (juce::String (c.errorContains))) << run.errorText;
        }
    }
}

TEST (ProgramCommandLine, theDesignPreviewsWriteTheirSevenImagesBeforeAnyUserDataIsTouched)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto folder = box.child ("work/previews");
    const auto run = box.run ({ "--render-previews", folder.getFullPathName() }, 60000);
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    // An image that cannot be loaded has empty bounds, so a missing file fails the first size
    // check. The second image is measured against the first: 2 x 1280 by 2 x 800 is 2560 by 1600.
    const auto dark = juce::ImageFileFormat::loadFrom (folder.getChildFile ("ravelin-thorpe-dark.png"));
    const auto twice = juce::ImageFileFormat::loadFrom (folder.getChildFile ("ravelin-thorpe-dark-200.png"));
    EXPECT_EQ (dark.getBounds(), juce::Rectangle<int> (0, 0, 1280, 800));
    EXPECT_EQ (twice.getBounds(), juce::Rectangle<int> (0, 0, 2 * dark.getWidth(), 2 * dark.getHeight()));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.png"), 7);
    EXPECT_FALSE (box.dataRoot().exists());

    // A file where the folder should go: nothing can be written.
    const auto blocked = box.child ("work/blocked");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_EQ (box.run ({ "--render-previews", blocked.getChildFile ("inner").getFullPathName() }).exitCode, 3);
}

TEST (ProgramCommandLine, everySuiteOfThisVersionIsAPlaceholderButTheBuiltRows)
{
    // The rows whose suites exist; each later suite moves its switch here.
    const juce::StringArray built { "--vst3-scan", "--vst3-list", "--mixer-window-selftest", "--realtime-selftest",
                                    "--stage4-selftest", "--stage5-selftest", "--stage5-plugincheck",
                                    "--preset-data-selftest", "--exclusive-voice-selftest", "--voice-eq-selftest",
                                    "--vst3-selftest", "--checkpoint7-selftest", "--plugin-library-selftest",
                                    "--send-layout-selftest", "--dynamic-layout-selftest", "--effects-ui-selftest",
                                    "--live-voice-selftest", "--quality-selftest",
                                    "--startup-selftest", "--monitor-lane-selftest", "--inline-voice-selftest",
                                    "--session-selftest", "--ui-bench", "--update-selftest",
                                    "--legacy-input-selftest", "--installer-storage-selftest", "--presentation-selftest",
                                    "--scanner-reliability-selftest", "--scanner-benchmark", "--checkpoint6-selftest",
                                    "--c6-extension-selftest",
                                    "--voice-fx-selftest", "--vocal-knobs-selftest", "--vst-editor-selftest",
                                    "--vst-fault-selftest", "--plugin-profile-selftest", "--legacy-conversion-selftest",
                                    "--defaults-isolation-selftest", "--plugin-load-selftest", "--plugin-load-profile",
                                    "--app-insert-selftest", "--preset-integration-selftest" };

    // One sandbox serves the whole loop, so the single look at dataRoot() after it covers each
    // placeholder run.
    ProgramSandbox box;
    int placeholders = 0;
    for (const auto& row : getSuiteTable())
    {
        SCOPED_TRACE (row.switchName);
        // Fails in both directions: for a row that has an operation but is not in the list, and
        // for a listed row without one.
        EXPECT_EQ (row.operation != nullptr, built.contains (row.switchName));
        if (row.operation != nullptr)
            continue;
        ++placeholders;
        const auto run = box.run ({ row.switchName, "--report-dir", box.child ("reports").getFullPathName() });
        EXPECT_EQ (run.exitCode, suiteNotBuiltExitCode) << run.errorText;
        EXPECT_TRUE (run.errorText.contains (juce::String (row.switchName) + " is not built in this version.")) << run.errorText;
    }
    // Catches what the loop cannot see, a listed switch that is in no table row. With 10 rows and
    // 8 listed switches, one of them unknown to the table, 3 placeholders are counted where 10 - 8
    // = 2 are expected.
    EXPECT_EQ (placeholders, numSuiteRows - built.size());
    EXPECT_FALSE (box.dataRoot().exists()) << "a suite touched the user-data folder";
}

TEST (ProgramCommandLine, aSuiteSwitchRunsTheScannerChildWithItsArguments)
{
    ProgramSandbox box;
    const auto result = box.child ("work/list.xml");
    // This suite switch works without a report folder: its output path comes from --vst3-result,
    // and the file has to exist there after exit code 0.
    const auto run = box.run ({ "--vst3-list", box.child ("work").getFullPathName(), "--vst3-result", result.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.errorText;
    EXPECT_TRUE (result.existsAsFile());
    EXPECT_FALSE (box.dataRoot().exists());
}

TEST (ProgramCommandLine, aDiagnosticSessionWithoutAValueTouchesNoFolder)
{
    ProgramSandbox box;
    // The session switch comes last, after a complete smoke command, and has no value. The start
    // must end with 2 before the smoke run gets to write r.json or a session folder is made in the
    // temporary folder.
    const auto run = box.run ({ "--dsp-smoke", "settings.xml", "1", "r.json", "--diagnostic-session" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (box.temporaryFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (box.dataRoot().exists());
    EXPECT_FALSE (box.child ("work/r.json").exists());
}

TEST (ProgramCommandLine, theDeviceReportHoldsItsKeysInOrderAndRefusesAnUnwritableFile)
{
    ProgramSandbox box;
    const auto report = box.child ("work/device report.json");
    // The argument carries its own quotes around a path with a space, and the report is then
    // looked for at the path without them, so the program has to strip them.
    const auto run = box.run ({ "--device-report", "\"" + report.getFullPathName() + "\"" });
    ASSERT_EQ (run.exitCode, 0) << run.errorText;
    expectReportForm (report, { "inputCount", "outputCount", "audioOpened", "micMuted", "backend" });
    const auto parsed = juce::JSON::parse (report);
    EXPECT_TRUE (parsed["inputCount"].isInt());
    EXPECT_FALSE ((bool)parsed["audioOpened"]);
    EXPECT_TRUE ((bool)parsed["micMuted"]) << "a new engine holds its microphone";
    EXPECT_EQ (parsed["backend"].toString(), "WASAPI shared");

    // The data of a diagnostic run goes to a private folder of its own, never the user's.
    EXPECT_FALSE (box.dataRoot().exists());
    const auto diagnostics = box.temporaryFolder().getChildFile ("Ravelinthorpe-diagnostics");
    EXPECT_TRUE (diagnostics.isDirectory());
    EXPECT_EQ (diagnostics.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the run's own folder is left behind";

    // A file cannot hold a folder, so nothing can be written below it (root ignores modes).
    box.child ("work/plain-file").replaceWithText ("x");
    // Here the command line is in order and the write fails, which gives 5 and not the 2 of a
    // missing argument.
    const auto refused = box.run ({ "--device-report", box.child ("work/plain-file/report.json").getFullPathName() });
    EXPECT_EQ (refused.exitCode, 5);

    // A FIFO or a link in the report's place is never replaced.
    const auto fifo = box.child ("work/fifo.json");
    // A plain open of a FIFO for writing waits for a reader, and none exists here, so a program
    // that simply opened its target would hang instead of ending with 5.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = box.child ("work/link.json");
    // The link points at the report written above, a target that could be written, so the refusal
    // has to come from the link itself.
    ASSERT_TRUE (report.createSymbolicLink (link, true));
    for (const auto& target : { fifo, link })
    {
        SCOPED_TRACE (target.getFileName());
        EXPECT_EQ (box.run ({ "--device-report", target.getFullPathName() }).exitCode, 5);
    }
    struct stat info
    {
    };
    // lstat looks at the entry and does not follow a link. A report that had been moved into place
    // over the FIFO would show up as a regular file.
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_TRUE (link.isSymbolicLink());
}

TEST (ProgramCommandLine, theCapabilitiesReportNamesTheAsioDeviceAsBothDevices)
{
    ProgramSandbox box;
    // These names differ from Studio, so each value in the report shows which source it came from.
    writeSettings (box, "<Ravelinthorpe microphone=\"Settings mic\" headphones=\"Settings phones\"/>");
    const auto report = box.child ("work/caps.json");
    const auto run = box.run ({ "--audio-capabilities", "settings.xml", "caps.json", "--backend", "asio", "--asio-device", "Studio" });
    ASSERT_EQ (run.exitCode, 0) << run.errorText;
    expectReportForm (report, { "backend", "input", "output", "rates", "buffers", "defaultBuffer", "inputChannels", "outputChannels",
                                "driverPanel", "error", "inputs", "outputs" });
    const auto parsed = juce::JSON::parse (report);
    EXPECT_EQ (parsed["backend"].toString(), "ASIO");
    EXPECT_EQ (parsed["input"].toString(), "Studio");
    EXPECT_EQ (parsed["output"].toString(), "Studio");
    EXPECT_TRUE (parsed["rates"].isArray());

    // Without --backend asio the settings file's names stand.
    ASSERT_EQ (box.run ({ "--audio-capabilities", "settings.xml", "caps.json", "--asio-device", "Studio" }).exitCode, 0);
    // Both runs write caps.json. The second has to have ended with 0 before this parse, or the
    // first run's report could be read again; hence the ASSERT.
    const auto plain = juce::JSON::parse (report);
    EXPECT_EQ (plain["backend"].toString(), "Windows Audio");
    EXPECT_EQ (plain["input"].toString(), "Settings mic");
    EXPECT_EQ (plain["output"].toString(), "Settings phones");
}

TEST (ProgramCommandLine, theAutomaticConfigurationSmokeStopsAtItsFirstFailedCheckAndReportsIt)
{
    // A JACK driver that is not there: the stopped selection cannot be valid.
    ProgramSandbox box;
    writeProbeInputs (box);
    const auto run = box.run ({ "--automatic-configuration-smoke", "settings.xml", "auto.json", "--backend", "asio", "--asio-device",
                                "No such driver" },
                              60000);
    EXPECT_EQ (run.exitCode, 6) << run.errorText;
    const auto report = juce::JSON::parse (box.child ("work/auto.json"));
    EXPECT_FALSE ((bool)report["passed"]);
    const auto* checks = report["checks"].getArray();
    ASSERT_NE (checks, nullptr);
    // Exactly one record, the failed one, shows that no further check ran after it. The trace is
    // counted apart from the checks and has two rows.
    ASSERT_EQ (checks->size(), 1);
    EXPECT_EQ (checks->getFirst()["name"].toString(), "stopped selection discovers capabilities without running audio");
    EXPECT_FALSE ((bool)checks->getFirst()["passed"]);
    EXPECT_EQ (report["trace"].size(), 2) << "rows of steps 0 and 1";
    EXPECT_FALSE ((bool)report["requiredObs"]);
}

TEST (ProgramCommandLine, aSmokeRunThatCannotStartWritesItsReasonAndFails)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        const char* reason;
    };
    // Each row has the three values that a smoke switch needs, so the command line is accepted and
    // the problem is found later. That is why these runs end with 6 and a report, where a row with
    // two values in the first test ends with 2.
    const Case cases[] = {
        { "a process id of 0", { "--dsp-smoke", "settings.xml", "0", "smoke.json" }, 6, "Invalid smoke-test arguments/settings." },
        { "a process id that is no number", { "--routing-smoke", "settings.xml", "music", "smoke.json" }, 6, "Invalid smoke-test arguments/settings." },
        { "a settings file that does not parse", { "--obs-smoke", "not-xml.txt", "42", "smoke.json" }, 6, "Invalid smoke-test arguments/settings." },
        { "a stability run without a duration", { "--stability-run", "settings.xml", "42", "smoke.json" }, 6, "Duration required." },
        { "a latency bench takes a duration too", { "--latency-bench", "settings.xml", "42", "smoke.json" }, 6, "Duration required." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramSandbox box;
        writeProbeInputs (box);
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errorText;
        const auto report = juce::JSON::parse (box.child ("work/smoke.json"));
        EXPECT_FALSE ((bool)report["passed"]);
        EXPECT_EQ (report["reason"].toString(), c.reason);
    }
}

TEST (ProgramCommandLine, aProbeRefusedBeforeItRunsSaysWhyInOneLine)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* reason;
    };
    const Case cases[] = {
        { "capabilities without a report file", { "--audio-capabilities", "settings.xml" }, "--audio-capabilities needs a settings file and a report file." },
        { "capabilities with a settings file that is not XML", { "--audio-capabilities", "not-xml.txt", "caps.json" }, "--audio-capabilities: the settings file {work}/not-xml.txt cannot be read as XML." },
        { "the configuration smoke without a report file", { "--configuration-smoke", "settings.xml" }, "--configuration-smoke needs a settings file and a report file." },
        { "the configuration smoke with a missing settings file", { "--configuration-smoke", "missing.xml", "smoke.json" }, "--configuration-smoke: the settings file {work}/missing.xml cannot be read as XML." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramSandbox box;
        writeProbeInputs (box);
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << run.errorText;
        // The sound server's client library may print lines of its own; the reason is the one
        // line that names the switch.
        juce::StringArray lines;
        lines.addLines (run.errorText);
        juce::StringArray ours;
        for (const auto& line : lines)
            if (line.contains (c.arguments[0]))
                ours.add (line);
        // Comparing whole arrays asks for exactly one line with the switch in it: no such line, a
        // second one or extra text in the line each fail. For the second row {work} becomes the
        // real folder, so the message must name the full path of not-xml.txt.
        EXPECT_EQ (ours, juce::StringArray (juce::String (c.reason).replace ("{work}", box.child ("work").getFullPathName()))) << run.errorText;
        // Both report names are tested for each row, whichever of them the command line used; a
        // refused probe leaves neither.
        EXPECT_FALSE (box.child ("work/caps.json").exists());
        EXPECT_FALSE (box.child ("work/smoke.json").exists());
    }
}
} // namespace
} // namespace rvl
