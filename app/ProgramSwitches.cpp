/*
 * Decides what the tokens of a command line mean before any mode runs: which are switches, which
 * are values, whether one is unknown, and whether the mixer window opens. Two tables feed it,
 * programSwitches here and the suite table. switchTokens walks the line with both and drops the
 * values, and asksForHelp and findUnknownSwitch work on what it leaves. describeProgramSwitches
 * prints from the same tables, so a listed switch is also a known one. Nothing here keeps state
 * between calls.
 */
#include "app/ProgramSwitches.h"

#include "app/SuiteTable.h"

#include <cstring>

namespace rvl
{
namespace
{
// A marker, not a count: it must be tested for before a value count is added to an index.
constexpr int restOfLine = -1; // every token after the switch is its value

// A row with a null shown is still a known switch with its values; it is only left out of the help
// list, and its what is then never read.
struct Switch
{
    const char* name;
    // Too low a count lets a value be taken for a switch, and too high a count hides the switch
    // that follows.
    int values; // how many tokens after it are its values
    const char* shown; // the help line's switch and values; null: not listed on its own
    const char* what;
};

// The program's own modes, in the README's order, then the options they take.
constexpr Switch programSwitches[] = {
    { "--help", 0, "--help, -h", "prints this list and ends" },
    { "--vst3-scan", 1, "--vst3-scan MODULE --vst3-result FILE", "scanner child: examines one VST3 module" },
    { "--vst3-list", 1, "--vst3-list FOLDER --vst3-result FILE", "scanner child: lists the VST3 modules of a folder" },
    { "--device-report", 1, "--device-report FILE", "writes the device report" },
    { "--audio-capabilities", 2, "--audio-capabilities SETTINGS FILE", "writes the audio capabilities of the settings' devices" },
    { "--configuration-smoke", 2, "--configuration-smoke SETTINGS FILE", "runs the configuration smoke" },
    { "--routing-smoke", 3, "--routing-smoke SETTINGS PID REPORT", "smoke run of the routing on the real engine" },
    { "--obs-smoke", 3, "--obs-smoke SETTINGS PID REPORT", "smoke run of the streaming bridge" },
    { "--dsp-smoke", 3, "--dsp-smoke SETTINGS PID REPORT", "smoke run of the voice effects" },
    { "--controls-smoke", 3, "--controls-smoke SETTINGS PID REPORT", "smoke run of the controls" },
    { "--stability-run", 4, "--stability-run SETTINGS PID REPORT SECONDS", "runs the engine for a while and reports its stability" },
    { "--latency-bench", 4, "--latency-bench SETTINGS PID REPORT SECONDS", "measures the latency for a while" },
    { "--automatic-configuration-smoke", 2, "--automatic-configuration-smoke SETTINGS REPORT [--music-pid PID] [--require-obs]",
      "runs the automatic configuration smoke" },
    { "--render-previews", restOfLine, "--render-previews FOLDER", "writes seven PNG pictures of the main window and the rack" },
    { "--import-legacy-data", 1, "--import-legacy-data FOLDER", "imports the data of a previous version from FOLDER" },
    { "--rt-diagnostics", 1, "--rt-diagnostics FOLDER", "beside a normal start: records the engine's status once a second" },
    { "--ui-probe", 1, "--ui-probe FOLDER", "beside a normal start: writes the window's paint and tick timings" },
    // Options of the modes above.
    { "--vst3-result", 1, nullptr, nullptr },
    { "--scan-request", 1, nullptr, nullptr },
    { "--scan-no-fingerprints", 0, nullptr, nullptr },
    { "--scan-list-from", 1, nullptr, nullptr },
    { "--scanner-fixture", 1, nullptr, nullptr },
    { "--scanner-pid-file", 1, nullptr, nullptr },
    { "--library-cache", 1, nullptr, nullptr },
    { "--music-pid", 1, nullptr, nullptr },
    { "--require-obs", 0, nullptr, nullptr },
    { "--ui-configuration-smoke", 0, nullptr, nullptr },
    { "--diagnostic-session", 1, nullptr, nullptr },
    { "--vocal-preset", 1, nullptr, nullptr },
    { "--backend", 1, nullptr, nullptr },
    { "--buffer", 1, nullptr, nullptr },
    { "--rate", 1, nullptr, nullptr },
    { "--asio-device", 1, nullptr, nullptr },
    { "--timer-1ms", 0, nullptr, nullptr },
    // Options of the self-test suites; which suite takes which is the suite's own check.
    { "--report-dir", 1, nullptr, nullptr },
    { "--plugin", 1, nullptr, nullptr },
    { "--clear", 1, nullptr, nullptr },
    { "--vst2", 1, nullptr, nullptr },
    { "--fixture", 1, nullptr, nullptr },
    { "--plugin-set", 1, nullptr, nullptr },
    { "--profile", 1, nullptr, nullptr },
    { "--project", 1, nullptr, nullptr },
    { "--return-plugin", 1, nullptr, nullptr },
    { "--vendor-project", 1, nullptr, nullptr },
    { "--restart-only", 0, nullptr, nullptr },
    { "--restart-cache", 0, nullptr, nullptr },
    { "--policy-only", 0, nullptr, nullptr },
    { "--host-only", 0, nullptr, nullptr },
    { "--mode-only", 0, nullptr, nullptr },
    { "--quality-meter-only", 0, nullptr, nullptr },
    { "--quality-mic-only", 0, nullptr, nullptr },
    { "--layout-baseline", 0, nullptr, nullptr },
    { "--ui-journeys", 0, nullptr, nullptr },
    { "--call-silence", 0, nullptr, nullptr },
    { "--warm-modules", 0, nullptr, nullptr },
    { "--preload", 0, nullptr, nullptr },
    { "--render", 0, nullptr, nullptr },
    { "--editor", 0, nullptr, nullptr },
    { "--clear-groups", 0, nullptr, nullptr },
    { "--diagnose-recovery-request", 0, nullptr, nullptr },
};

// The match is exact, case included, so "--Help" is not found. "-h" has no row either; asksForHelp
// looks for it by itself.
const Switch* findProgramSwitch (const juce::String& token)
{
    for (const auto& s : programSwitches)
        if (token == s.name)
            return &s;
    return nullptr;
}

/** How many values a suite switch takes; -1 when token is none. */
int suiteSwitchValues (const juce::String& token)
{
    // A row without an operation counts as known too. 0 means a known switch without values, so
    // callers must compare with 0 and not test for truth.
    for (const auto& row : getSuiteTable())
        if (token == row.switchName)
            return token == "--installer-storage-selftest" ? 1 : 0; // its result file
    return -1;
}

/** The tokens that are not a known switch's values. */
juce::StringArray switchTokens (const juce::StringArray& tokens)
{
    // For "--device-report --help x" the result is "--device-report" and "x": the second token is
    // the file name, not a request for help. Words that belong to no switch stay in the list.
    juce::StringArray switches;
    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        switches.add (token);
        // The program's own table is asked first because "--vst3-scan" and "--vst3-list" stand in
        // both: it gives them 1 value, where suiteSwitchValues would give 0. An unknown token
        // takes no values, so the token after it is examined in its own right.
        int values = 0;
        if (const auto* s = findProgramSwitch (token))
            values = s->values;
        else if (const int suite = suiteSwitchValues (token); suite >= 0)
            values = suite;
        // Leaving the loop here is essential: adding -1 would cancel the loop's own step and read
        // the same token forever.
        if (values == restOfLine)
            break;
        // A switch whose values are missing at the end of the line moves the index past the last
        // token, which simply ends the loop.
        i += values;
    }
    return switches;
}

juce::String helpLine (const juce::String& shown, const juce::String& what)
{
    // Texts line up at column 52. A switch of 10 characters makes a line of 12 with its indent and
    // gets 40 spaces; one of 48 characters just fits with 2. Anything longer gets two spaces and
    // pushes its text to the right.
    constexpr int column = 52;
    auto line = "  " + shown;
    line = line.length() + 2 <= column ? line.paddedRight (' ', column) : line + "  ";
    return line + what;
}
} // namespace

bool asksForHelp (const juce::StringArray& tokens)
{
    // After "--render-previews" the rest of the line is values, so a "--help" behind it is not
    // seen.
    const auto switches = switchTokens (tokens);
    return switches.contains ("--help", false) || switches.contains ("-h", false);
}

juce::String describeProgramSwitches()
{
    juce::StringArray lines;
    lines.add ("Usage: Ravelinthorpe [SWITCH ...]");
    lines.add ("Without a switch Ravelinthorpe opens its mixer window; one instance runs per user, and a later start hands "
               "its command line to the running one.");
    for (const auto& s : programSwitches)
        if (s.shown != nullptr)
            lines.add (helpLine (s.shown, s.what));
    for (const auto& row : getSuiteTable())
    {
        const juce::String name (row.switchName);
        // The scanner's switches are already listed from programSwitches, so their rows would
        // appear twice.
        if (row.scannerChild)
            continue;
        const bool installer = name == "--installer-storage-selftest";
        // The text comes from the name's ending alone: "--stage5-plugincheck" reads as a self-test
        // suite, and "--ui-bench" as a benchmark because no ending matches. A new row with another
        // ending is called a benchmark as well.
        const auto what = name.endsWith ("-selftest") || name.endsWith ("-plugincheck") ? "runs a self-test suite"
                          : name.endsWith ("-profile")                                  ? "runs a plug-in load profile"
                                                                                        : "runs a benchmark";
        lines.add (helpLine (name + (installer ? " RESULT-FILE" : " --report-dir FOLDER"),
                             row.operation != nullptr ? what : "is not built in this version"));
    }
    return lines.joinIntoString ("\n") + "\n";
}

std::optional<juce::String> findUnknownSwitch (const juce::StringArray& tokens)
{
    // Only a double dash makes a token suspect, so "-h" and plain words pass. In "--buffer --typo"
    // the second token is the buffer's value and passes too; in "--typo --other" the first one is
    // returned.
    for (const auto& token : switchTokens (tokens))
        if (token.startsWith ("--") && findProgramSwitch (token) == nullptr && suiteSwitchValues (token) < 0)
            return token;
    return std::nullopt;
}

bool opensMixerWindow (const juce::StringArray& tokens)
{
    // The scanner's two switches have rows in the suite table, so this covers them and the list
    // below leaves them out.
    if (findSuiteRow (tokens) != nullptr)
        return false;
    // This list is kept by hand: a new mode that runs without the mixer window must be added here
    // as well as to programSwitches. "--rt-diagnostics" and "--ui-probe" are absent because they
    // run beside a normal start.
    for (const auto* name : { "--render-previews", "--import-legacy-data", "--automatic-configuration-smoke", "--audio-capabilities",
                              "--configuration-smoke", "--routing-smoke", "--obs-smoke", "--dsp-smoke", "--controls-smoke",
                              "--stability-run", "--latency-bench", "--device-report" })
        if (tokens.contains (name, false))
            return false;
    return true;
}
} // namespace rvl
