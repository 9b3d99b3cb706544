/*
 * Pins how a raw command line becomes tokens, option values, start requests and smoke-run
 * arguments, and which probe settings files are accepted. The text goes through
 * tokeniseCommandLine or CommandLine::fromText first, so a change in the splitting shows up in the
 * later tests as well. Tables of cases drive much of it, and each loop puts the case's name or
 * command line into the failure message. The suite tests read the real table, so moving or
 * renaming a pinned row breaks them. The settings-file tests work on real files, among them a
 * FIFO, a symbolic link and a device.
 */
#include "app/CommandLine.h"
#include "app/ProbeArguments.h"
#include "app/SuiteTable.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace rvl
{
namespace
{
TEST (CommandLine, keepsQuotedTextAsOneTokenAndSplitsAtEveryBlank)
{
    // Tab, CR LF and a double blank each separate tokens without leaving an empty one between
    // them. Double quotes hold a token together and stay in it, for getOptionValue to strip later;
    // single quotes do not group, so 'x y' falls into two tokens.
    const auto tokens = tokeniseCommandLine ("--a\t\"two words\"\r\n--b  'x y'");
    EXPECT_EQ (tokens, juce::StringArray ({ "--a", "\"two words\"", "--b", "'x", "y'" }));
}

TEST (CommandLine, anOptionValueIsTheNextTokenWithOnePairOfQuotesRemoved)
{
    // An option that is absent and one that stands last both yield the empty string, so a caller
    // cannot tell the two apart by the value.
    struct Case
    {
        const char* name;
        const char* commandLine;
        const char* option;
        const char* expected;
    };
    // The next token is taken whatever it looks like, even another switch. A leading quote goes
    // even when its partner is missing: 'asio becomes asio. The option must equal a whole token,
    // so --rate=1 is not --rate and the 2 after it is never picked up.
    const Case cases[] = {
        { "plain", "--rate 44100", "--rate", "44100" },
        { "double quotes", "--ui-probe \"/tmp/a b\"", "--ui-probe", "/tmp/a b" },
        { "single leading quote without its pair", "--backend 'asio", "--backend", "asio" },
        { "last token", "--rate", "--rate", "" },
        { "absent", "--buffer 64", "--rate", "" },
        { "another switch is still a value", "--diagnostic-session --dsp-smoke", "--diagnostic-session", "--dsp-smoke" },
        { "the first occurrence counts", "--rate 1 --rate 2", "--rate", "1" },
        { "case matters", "--Rate 1", "--rate", "" },
        { "appended text matches nothing", "--rate=1 2", "--rate", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getOptionValue (tokeniseCommandLine (c.commandLine), c.option), c.expected) << c.name;
}

TEST (CommandLine, onlySuiteAndPreviewSwitchesOrSmokeRunsWithASessionRunBesideAnInstance)
{
    struct Case
    {
        const char* commandLine;
        bool beside;
    };
    // A suite or preview switch is enough on its own. A smoke run also needs --diagnostic-session,
    // and only some qualify: the DSP smoke does, while the routing and OBS smokes stay bound to
    // the running instance even with a session.
    const Case cases[] = {
        { "", false },
        { "--import-legacy-data /x", false },
        { "--stage4-selftest", true },
        { "--vst3-scan /m.vst3 --vst3-result /r", true },
        { "--render-previews /p", true },
        { "--dsp-smoke s 1 r", false },
        { "--dsp-smoke s 1 r --diagnostic-session a", true },
        { "--latency-bench s 1 r 10 --diagnostic-session a", true },
        { "--configuration-smoke s r --diagnostic-session a", true },
        { "--automatic-configuration-smoke s r --diagnostic-session a", true },
        { "--ui-configuration-smoke --diagnostic-session a", true },
        { "--routing-smoke s 1 r --diagnostic-session a", false },
        { "--obs-smoke s 1 r --diagnostic-session a", false },
        { "--device-report r --diagnostic-session a", false },
        { "--audio-capabilities s r --diagnostic-session a", false },
        { "--STAGE4-SELFTEST", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (runsBesideRunningInstance (CommandLine::fromText (c.commandLine)), c.beside) << c.commandLine;
}

// Guards against looking for switches inside the text instead of among the tokens. The second line
// even has blanks on both sides of --render-previews, but the double quotes make the entire path
// one token, which equals no switch.
TEST (CommandLine, aSwitchExemptsAStartFromTheHandOverOnlyAsAWholeToken)
{
    // Each of these is a normal or single-instance start that names a file or a value.
    for (const auto* line : { "/home/ana/shows/a--vst3-list.rvlp",
                              "\"/home/ana/my --render-previews set.rvlp\"",
                              "--report-dir=/x--stage4-selftest",
                              "--dsp-smoke s 1 r --diagnostic-session=a",
                              "--dsp-smoke s 1 r --diagnostic-sessions a",
                              "--import-legacy-data /old/--stage4-selftest",
                              "--dsp-smoke-x s 1 r --diagnostic-session a" })
        EXPECT_FALSE (runsBesideRunningInstance (CommandLine::fromText (line))) << line;
}

TEST (CommandLine, bytesFromOutsideBecomeTextOnlyWhenTheyAreUtf8WithoutNul)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // Overlong forms must fail because they spell ASCII a second way: C0 AF would decode to a
    // slash and C0 A2 to a double quote, which could change where the line splits. ED A0 80 would
    // be U+D800, and F4 90 80 80 would be U+110000, one past the last code point. The NUL case
    // passes its length explicitly, since a std::string built from the bare literal would stop at
    // the NUL and leave acceptable text.
    const Case cases[] = {
        { "nothing", std::string(), true },
        { "plain text", "--import-legacy-data /x", true },
        { "two-, three- and four-byte forms", "\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5", true },
        { "a continuation byte, then a lead byte at the end", "\x8a\xdb", false },
        { "a lead byte whose sequence is cut off", "--a \"\xe2\x80", false },
        { "an overlong slash", "\xc0\xaf", false },
        { "an overlong quote", "--a \xc0\xa2 b", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a byte that never starts a sequence", "\xff", false },
        { "NUL inside", std::string ("--import-legacy-data\0/x", 22), false },
        { "thirty bytes of broken sequences among quotes", "\"\xdb\"\xdb \xe2\"\xf0\x9f\" \xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb", false },
    };
    for (const auto& c : cases)
    {
        const auto text = decodeCommandLineText (c.bytes.data(), c.bytes.size());
        // Empty input counts as accepted, so a value being present is what decides, not whether
        // the text has content.
        ASSERT_EQ (text.has_value(), c.accepted) << c.name;
        if (text.has_value())
        {
            // Accepted text must give back the very bytes that came in, with nothing replaced or
            // normalised on the way.
            EXPECT_EQ (text->toStdString(), c.bytes) << c.name;
        }
    }
}

TEST (CommandLine, theFirstArgumentThatIsNotUtf8IsNamedByItsNumber)
{
    const char* good[] = { "/usr/bin/Ravelinthorpe", "--import-legacy-data", "/home/an\xc3\xa9/old" };
    // Zero means that no argument is at fault. It cannot be confused with a position, because
    // argument 0, the program's own name, is not examined.
    EXPECT_EQ (findArgumentNotUtf8 (3, good), 0);
    const char* bad[] = { "\xff-the-program's-own-name-is-not-read", "--a", "\x8a\xdb", "\xc0\xaf" };
    // Argument 0 is broken but skipped, 1 is plain, 2 and 3 are both broken: the lowest position
    // wins, so the answer is 2.
    EXPECT_EQ (findArgumentNotUtf8 (4, bad), 2);
    // With a count of 1 there is only the program's name, so the broken arguments after it must
    // not be reached.
    EXPECT_EQ (findArgumentNotUtf8 (1, bad), 0);
}

TEST (SuiteTable, holdsEverySwitchOnceAndTheFirstRowPresentWins)
{
    // Row order is behaviour, as the lookup returns the first matching row. The two ends and row
    // 34 are pinned so that an insertion or a move in between is noticed.
    const auto& table = getSuiteTable();
    EXPECT_STREQ (table.front().switchName, "--legacy-input-selftest");
    EXPECT_STREQ (table[34].switchName, "--vst3-scan");
    EXPECT_STREQ (table.back().switchName, "--stage4-selftest");
    juce::StringArray names;
    for (const auto& row : table)
        names.addIfNotAlreadyThere (row.switchName);
    // Duplicates are dropped while collecting, so a switch listed twice would leave fewer names
    // than the table has rows.
    EXPECT_EQ (names.size(), numSuiteRows);

    // The order of the table decides, not the order of the tokens: --stage4-selftest is typed
    // first here, yet the earlier row wins.
    EXPECT_STREQ (findSuiteRow ({ "--stage4-selftest", "--legacy-input-selftest" })->switchName, "--legacy-input-selftest");
    EXPECT_STREQ (findSuiteRow ({ "--x", "--vst3-list", "--vst3-scan" })->switchName, "--vst3-scan");
    // Neither an appended letter nor a different case matches, and no match gives null.
    EXPECT_EQ (findSuiteRow ({ "--stage4-selftestx", "--Stage4-selftest" }), nullptr);
}

TEST (StartRequest, takesBackendBufferRateAndTimerFromTheirSwitches)
{
    struct Case
    {
        const char* commandLine;
        int backend, buffer;
        double rate;
        bool timer;
    };
    // Backend is 2 for asio, 1 for low and 0 for anything else, including ASIO in capitals. A rate
    // is read from its leading number: 48000Hz gives 48000, a blank inside the quotes is skipped,
    // and 1e gives 1 because the exponent has no digits. An exponent too large for a double, as in
    // 8e8000080000, must end as 0 rather than infinity.
    const Case cases[] = {
        { "", 0, 0, 0.0, false },
        { "--backend asio --buffer 128 --rate 48000 --timer-1ms", 2, 128, 48000.0, true },
        { "--backend low --buffer many", 1, 0, 0.0, false },
        { "--backend ASIO --rate 44100.5", 0, 0, 44100.5, false },
        { "--rate 48000Hz", 0, 0, 48000.0, false },
        { "--rate \" 4.41e4\"", 0, 0, 44100.0, false },
        { "--rate 8e8000080000", 0, 0, 0.0, false },
        { "--rate -1e-999999999999", 0, 0, 0.0, false },
        { "--rate 1e", 0, 0, 1.0, false },
        { "--rate e5", 0, 0, 0.0, false },
    };
    for (const auto& c : cases)
    {
        const auto r = parseStartRequest (tokeniseCommandLine (c.commandLine));
        EXPECT_EQ (r.backend, c.backend) << c.commandLine;
        EXPECT_EQ (r.bufferSize, c.buffer) << c.commandLine;
        // The comparison is exact, and a negative zero would pass as well, since it equals 0.0.
        EXPECT_EQ (r.sampleRate, c.rate) << c.commandLine;
        EXPECT_EQ (r.timer1ms, c.timer) << c.commandLine;
        // Parsing leaves the input channel and device name at their defaults; the names are filled
        // in afterwards by applyProbeDevices.
        EXPECT_EQ (r.inputChannel, 0);
        EXPECT_TRUE (r.inputDeviceName.empty());
    }
}

// Keeps a valid settings file on disk for as long as the object lives; the temporary file is
// deleted with it, so it has to outlive the parsing that reads it.
struct SmokeFolder
{
    juce::TemporaryFile settings { ".xml" };
    SmokeFolder() { settings.getFile().replaceWithText ("<Ravelinthorpe microphone=\"Mic\" headphones=\"Phones\"/>"); }
    juce::String path() const { return settings.getFile().getFullPathName(); }
};

TEST (SmokeArguments, readTheFirstModeSwitchsValuesAndClampTheDuration)
{
    SmokeFolder folder;
    const auto s = folder.path();
    using O = SmokeArguments::Outcome;
    struct Case
    {
        const char* name;
        juce::String commandLine;
        O outcome;
        const char* modeSwitch;
        int duration;
    };
    // The values after a mode switch are settings file, process id, report and, for the timed
    // runs, a duration kept within 10 to 3600 seconds. Where no duration applies or parsing fails,
    // 1800 stays. When the DSP smoke is present its values count wherever it stands: after
    // --routing-smoke a b c, the run is still ready with process id 7.
    const Case cases[] = {
        { "no smoke switch", "--device-report r", O::notSmoke, "", 1800 },
        { "routing with its three values", "--routing-smoke " + s + " 42 r.json", O::ready, "--routing-smoke", 1800 },
        { "two values are too few", "--dsp-smoke " + s + " 42", O::missingValues, "--dsp-smoke", 1800 },
        { "process id 0", "--obs-smoke " + s + " 0 r.json", O::invalid, "--obs-smoke", 1800 },
        { "a settings file that is missing", "--obs-smoke /nonexistent.xml 42 r.json", O::invalid, "--obs-smoke", 1800 },
        { "a duration below 10 becomes 10", "--stability-run " + s + " 42 r.json 5", O::ready, "--stability-run", 10 },
        { "a duration above 3600 becomes 3600", "--stability-run " + s + " 42 r.json 99999", O::ready, "--stability-run", 3600 },
        { "a duration in range stays", "--latency-bench " + s + " 42 r.json 60", O::ready, "--latency-bench", 60 },
        { "no duration", "--latency-bench " + s + " 42 r.json", O::durationRequired, "--latency-bench", 1800 },
        { "the DSP smoke's values win over the routing smoke's", "--routing-smoke a b c --dsp-smoke " + s + " 7 r.json", O::ready,
          "--dsp-smoke", 1800 },
        { "a DSP smoke takes no duration even beside a stability run", "--stability-run --dsp-smoke " + s + " 7 r.json", O::ready,
          "--dsp-smoke", 1800 },
    };
    for (const auto& c : cases)
    {
        const auto smoke = parseSmokeArguments (tokeniseCommandLine (c.commandLine));
        EXPECT_EQ (smoke.outcome, c.outcome) << c.name;
        EXPECT_EQ (smoke.modeSwitch, c.modeSwitch) << c.name;
        EXPECT_EQ (smoke.durationSeconds, c.duration) << c.name;
    }

    // --obs-smoke stands first but acts only as a flag here. Had the values been read after it,
    // --latency-bench would have been taken for the settings file and the process id would not be
    // 9.
    const auto both = parseSmokeArguments (tokeniseCommandLine ("--obs-smoke --latency-bench " + s + " 9 \"/tmp/r 1.json\" 20"));
    EXPECT_TRUE (both.stabilityRun) << "a latency bench is a stability run";
    EXPECT_TRUE (both.obsSmoke);
    EXPECT_EQ (both.musicProcessId, 9);
    EXPECT_EQ (both.reportFile, juce::File ("/tmp/r 1.json"));
    ASSERT_TRUE (both.devices.has_value());
    EXPECT_EQ (both.devices->microphone, "Mic");
}

TEST (ProbeDevices, aSettingsFileThatIsNoRegularFileOrNotStrictXmlIsRefusedAtOnce)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // Takes a std::string so that malformed UTF-8 reaches the disk byte for byte.
    const auto write = [&] (const char* name, const std::string& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so the reader has to
    // refuse it without waiting.
    const auto fifo = folder.getChildFile ("fifo.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto real = write ("real.xml", "<Ravelinthorpe microphone=\"Mic\" headphones=\"Phones\"/>");
    // The link points to the file that parses, so its refusal can only come from its being a link.
    const auto link = folder.getChildFile ("link.xml");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    struct Case
    {
        const char* name;
        juce::File file;
        bool parsed;
    };
    // One attribute is enough and the root's name does not matter, as the second case shows.
    // /dev/zero appears both as the file itself and as an external document type, since following
    // either would read without end.
    const Case cases[] = {
        { "a settings file", real, true },
        { "any root with children", write ("other.xml", "<?xml version=\"1.0\"?><Any microphone=\"Mic\"><x/></Any>"), true },
        { "a FIFO nobody writes", fifo, false },
        { "a folder", folder, false },
        { "a link", link, false },
        { "a device", juce::File ("/dev/zero"), false },
        { "an external document type that reads without end", write ("dtd.xml", "<!DOCTYPE a SYSTEM \"/dev/zero\"><a/>\n"), false },
        { "an entity", write ("entity.xml", "<!DOCTYPE a [<!ENTITY e \"x\">]><a microphone=\"&e;\"/>"), false },
        { "invalid UTF-8 in an attribute", write ("bytes.xml", "<a microphone=\"\xdb\"/>"), false },
        { "a cut-off sequence at the end", write ("cut.xml", "<a microphone=\"x\"/>\xe2"), false },
        { "not XML", write ("text.xml", "microphone=Mic"), false },
        { "empty", write ("empty.xml", ""), false },
        { "larger than the settings file may be", write ("big.xml", "<a microphone=\"" + std::string (200000, 'm') + "\"/>"), false },
    };
    for (const auto& c : cases)
    {
        // The clock runs around the read alone, so a correct refusal that takes a second or longer
        // still fails.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto devices = readProbeSettings (c.file);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0) << c.name;
        EXPECT_EQ (devices.has_value(), c.parsed) << c.name;
    }
    // The table checks only whether a file parsed; the names themselves are compared here.
    const auto devices = readProbeSettings (real);
    ASSERT_TRUE (devices.has_value());
    EXPECT_EQ (devices->microphone, "Mic");
    EXPECT_EQ (devices->headphones, "Phones");
}

TEST (ProbeDevices, theAsioDeviceReplacesBothNamesOnlyForTheAsioBackend)
{
    const ProbeDevices devices { "Mic", "Phones" };
    // Without --backend asio the device is ignored and Mic and Phones stay. With it both names
    // become Box, and when --asio-device is missing both become empty instead of falling back to
    // the settings.
    for (const auto* line : { "--asio-device Box", "--backend asio --asio-device Box", "--backend asio" })
    {
        const auto tokens = tokeniseCommandLine (line);
        auto request = parseStartRequest (tokens);
        applyProbeDevices (request, devices, tokens);
        const bool asio = request.backend == 2;
        const std::string expectedIn = asio ? getOptionValue (tokens, "--asio-device").toStdString() : "Mic";
        const std::string expectedOut = asio ? expectedIn : "Phones";
        EXPECT_EQ (request.inputDeviceName, expectedIn) << line;
        EXPECT_EQ (request.outputDeviceName, expectedOut) << line;
    }
}
} // namespace
} // namespace rvl
