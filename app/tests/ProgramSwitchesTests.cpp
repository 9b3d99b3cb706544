/*
 * Tests how a start's command line is judged: which switch is unknown, whether help is asked for,
 * and whether the mixer window opens. The case table of the first test goes through
 * tokeniseCommandLine, so quoting takes part; the other checks hand over tokens already split. The
 * unknown-switch test and the help test also walk getSuiteTable, so a new row there is covered
 * without a new case here.
 */
#include "app/CommandLine.h"
#include "app/ProgramSwitches.h"
#include "app/SuiteTable.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
TEST (ProgramSwitches, onlyASwitchNoModeKnowsIsRefusedAndAKnownSwitchsValuesAreNeverSwitches)
{
    struct Case
    {
        const char* commandLine;
        const char* unknown; // null: none
    };
    // Values are taken by position. In "--device-report --odd.json" the second token fills the
    // value's place and passes; in "--device-report r.json --odd" that place is already filled, so
    // --odd is reported.
    const Case cases[] = {
        { "", nullptr },
        { "/home/ana/show.rvlp", nullptr },
        { "--frobnicate-selftest", "--frobnicate-selftest" },
        { "--Stage4-selftest", "--Stage4-selftest" },
        { "--stage4-selftest --report-dir /r --plugin /p.vst3", nullptr },
        { "--stage4-selftest --report-dir /r --verbose", "--verbose" },
        { "--device-report --odd.json", nullptr },
        { "--device-report r.json --odd", "--odd" },
        { "--routing-smoke s 1 --r.json --backend asio", nullptr },
        { "--routing-smoke s 1 r.json --r2", "--r2" },
        { "--stability-run s 1 r.json 10 --diagnostic-session --x", nullptr },
        { "--render-previews /p --anything --after", nullptr },
        { "--rate=48000", "--rate=48000" },
        { "\"--quoted\"", nullptr },
        { "-x", nullptr }, // one dash: a file name as far as the modes go
        { "--vst3-scan /m.vst3 --vst3-result /r --scanner-fixture wait --scanner-pid-file /p", nullptr },
        { "--installer-storage-selftest --result.json", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto found = findUnknownSwitch (tokeniseCommandLine (c.commandLine));
        // The fallback texts keep an empty optional readable: when a switch should have been found
        // and none was, "(none)" is compared and printed.
        if (c.unknown == nullptr)
            EXPECT_FALSE (found.has_value()) << c.commandLine << ": " << found.value_or (juce::String());
        else
            EXPECT_EQ (found.value_or ("(none)"), c.unknown) << c.commandLine;
    }
    for (const auto& row : getSuiteTable())
        EXPECT_FALSE (findUnknownSwitch ({ row.switchName }).has_value()) << row.switchName;
}

TEST (ProgramSwitches, helpIsAskedOnlyAsASwitchAndListsEverySuiteOnce)
{
    EXPECT_TRUE (asksForHelp ({ "--help" }));
    EXPECT_TRUE (asksForHelp ({ "--device-report", "r.json", "-h" }));
    EXPECT_FALSE (asksForHelp ({ "--vocal-preset", "-h" })) << "a value";
    EXPECT_FALSE (asksForHelp ({ "/x/--help" }));
    const auto lines = juce::StringArray::fromLines (describeProgramSwitches());
    for (const auto& row : getSuiteTable())
    {
        int found = 0;
        // The space after the name keeps a switch from being counted on the line of a longer
        // switch that starts with the same letters.
        for (const auto& line : lines)
            found += line.trimStart().startsWith (juce::String (row.switchName) + " ") ? 1 : 0;
        EXPECT_EQ (found, 1) << row.switchName;
    }
}

TEST (ProgramSwitches, onlyAStartWithoutAnyModeSwitchOpensTheMixerWindow)
{
    EXPECT_TRUE (opensMixerWindow ({}));
    EXPECT_TRUE (opensMixerWindow ({ "--rt-diagnostics", "/d" }));
    // A mode switch counts as a whole token, not as the end of a path.
    EXPECT_TRUE (opensMixerWindow ({ "/x/--device-report" }));
    for (const juce::StringArray& tokens : { juce::StringArray { "--device-report", "r" }, { "--render-previews", "/p" }, { "--import-legacy-data", "/x" }, { "--stage4-selftest" }, { "--vst3-list", "/f" }, { "--automatic-configuration-smoke", "s", "r" } })
        EXPECT_FALSE (opensMixerWindow (tokens)) << tokens[0];
}
} // namespace
} // namespace rvl
