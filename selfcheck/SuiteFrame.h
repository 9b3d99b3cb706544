#pragma once

#include "selfcheck/SelfTestHarness.h"
#include "storage/UserDataLocations.h"

#include <functional>
#include <optional>
#include <vector>

namespace rvl::selftest
{
/** What a suite does with an exception that ends its phases. */
struct ExceptionPolicy
{
    enum class Form
    {
        resultKey, // the text goes into the results under the key `text` ("error", "failure")
        prefixedRecord, // a failed check named `text` + the exception's text ("Exception: ")
        namedRecord, // a failed check named `text`, the exception's text as its observation
        none // no handler: an exception leaves the suite (the dispatcher ends the run with a code)
    };
    Form form = Form::prefixedRecord;
    juce::String text = "Exception: ";
    juce::String nonstandard = "Unexpected exception"; // for any other thrown object
};

/** What the frame does with a report folder holding only this suite's stamp and the files
    its earlier run wrote (the stamp lists them). */
enum class SecondRun
{
    replaced, // the earlier run's files are removed first (all but a progress file that keeps
              // earlier runs' lines), then the suite runs as if fresh
    suiteDecides // the files stay: the suite fails, stops or replaces where it says so
};

/** One option a suite takes besides its switch and "--report-dir". */
struct SuiteOption
{
    const char* name; // "--plugin"
    bool takesValue; // the next token is its value, whatever it is
};

/** Everything in which one suite's copy of the frame differs from another's, kept in the
    suite's own source file. */
struct SuitePolicy
{
    juce::String suiteSwitch; // "--realtime-selftest"; named in the folder's stamp
    juce::String resultFile; // "realtime-results.json"
    juce::String observationKey = "observed"; // or "detail"
    ObservedForm observedForm = ObservedForm::whenNotEmpty;
    bool leadingSection = false; // every record starts with the log's "section"
    PumpPolicy pump;
    ProgressPolicy progress;
    ExceptionPolicy exceptions;
    ResultForm results;
    bool passedAsCount = false; // "passed" is the number of passed checks, not a flag
    int failedCheckExitCode = 1;
    int failedWriteExitCode = 2; // negative: a failed write leaves the code to the checks
    SecondRun secondRun = SecondRun::replaced;
    /** Every option the suite reads; any other token starting with "--" is refused. */
    std::vector<SuiteOption> options;
    /** The switch is followed by the path of the suite's result file, and there is no
        report folder. */
    bool takesResultFile = false;
    /** A missing report folder is made, with its missing parents, once every argument was
        found usable; else it must exist. */
    bool createsReportFolder = false;
    /** Further arguments the suite cannot run without, tested with the folder before
        anything is written: the line for standard error when they are unusable (exit 2),
        else empty. Null when there are none. */
    juce::String (*refuseArguments) (const juce::StringArray& tokens) = nullptr;
    /** What a person should know when this check is the first that failed, for the ending
        line; empty when there is nothing to add. Null when no check needs it. */
    juce::String (*explainFailure) (const juce::String& firstFailedCheck) = nullptr;
};

/** The name of the file that marks a report folder as one suite's: the suite's switch on
    its first line, then every path below the folder that its run left (folders end with
    "/"), one a line. */
extern const char* const reportFolderStampName;

/** The line for standard error when a token starting with "--" is neither the switch, nor
    "--report-dir", nor one of the policy's options (a value option's next token is its value,
    whatever it is); empty when every token is known. */
juce::String refuseUnknownOptions (const juce::StringArray& tokens, const SuitePolicy& policy);

/** Writes one line on standard error. */
void printSuiteLine (const juce::String& text);

/** What the report-folder gate found; nothing is written while it looks. */
struct ReportFolderGate
{
    enum class Outcome
    {
        fresh, // an existing empty folder
        missing, // nothing there yet, for a suite that makes its report folder
        secondRun, // holds this suite's earlier run, which the suite handles itself
        earlierRun, // holds this suite's earlier run, to be removed before the run
        refused
    };
    Outcome outcome = Outcome::refused;
    juce::File folder;
    juce::String refusal; // one line for standard error
};

/** The paths below folder relative to it, folders with a trailing "/", the stamp left out,
    sorted; links are never followed. linkFound is set when a symbolic link (or anything
    that is neither a regular file nor a folder) stands below the folder. */
juce::StringArray listReportFolder (const juce::File& folder, bool& linkFound);

/** Rewrites the stamp with the suite's switch and the listing of what the folder now holds. */
juce::Result recordReportFolder (const juce::File& folder, const SuitePolicy& policy);

/** Reads "--report-dir" and looks into the folder: it must exist (or be missing altogether,
    for a suite that makes it), and be empty or hold this suite's own stamp and nothing it
    does not list; anything else (a user's file, another suite's stamp, a link anywhere
    below) is refused. */
ReportFolderGate inspectReportFolder (const juce::StringArray& tokens, const SuitePolicy& policy);

/** Writes the stamp naming the suite into a fresh folder (a new file, never replacing). */
juce::Result stampReportFolder (const juce::File& folder, const SuitePolicy& policy);

/** Points the process's data, config, state, documents, music and temporary folders below
    the report folder, so no default path of the program reaches the user's own; HOME, the
    cache and the runtime folder stay. Without XDG_RUNTIME_DIR (or PULSE_RUNTIME_PATH) the
    sound server's client library gets a runtime folder below it too. [before anything of
    the suite is built] */
void isolateUserFolders (const juce::File& reportFolder);

/** The folder isolateUserFolders points them into. */
juce::File isolatedUserFoldersRoot (const juce::File& reportFolder);

/** Install, data and documents folders of a suite's main window below the isolated root
    ("locations/Install", "locations/UserData/Ravelinthorpe", "locations/Documents"), created;
    empty
    locations when they could not be made. */
UserDataLocations makeIsolatedUserDataLocations (const juce::File& reportFolder);

/** Writes the component's snapshot new as folder/name + ".png" and records checkPrefix +
    name, passed when it was written. */
bool recordComponentSnapshot (CheckLog& log, juce::Component& component, const juce::File& folder, const juce::String& name,
                              const juce::String& checkPrefix);

/** One run of a suite after its gate: the check log in the suite's form, its handler, its
    pump and its result writer. [message thread] */
class SuiteRun
{
public:
    SuiteRun (const SuitePolicy& policy, juce::File reportFolder, bool secondRun);

    const SuitePolicy& getPolicy() const noexcept { return policy; }
    const juce::File& getReportFolder() const noexcept { return reportFolder; }
    bool isSecondRun() const noexcept { return secondRun; }
    CheckLog& getLog() noexcept { return log; }

    /** Runs the phases inside the suite's handler; false when an exception ended them. */
    bool runPhases (const std::function<void()>& phases);
    /** The handler's text for a resultKey suite; empty when nothing was thrown. */
    const juce::String& getHandlerText() const noexcept { return handlerText; }

    void pump (double durationMs) { pumpMessages (durationMs, policy.pump); }
    bool pumpUntil (const std::function<bool()>& condition, double limitMs)
    {
        return pumpMessagesUntil (condition, limitMs, policy.pump);
    }

    /** A results object whose first key is "passed". */
    juce::var startResults() const;

    /** Sets "passed" from the checks and the handler, writes the result file and returns
        the exit code: 0, the failed-check code, or the failed-write code. Any code but 0 is
        explained in one line on standard error. */
    int finish (const juce::var& results);

    /** Says in one line on standard error what stopped the run (a set-up step, a fixture);
        the first reason given is the only one printed. */
    void sayWhy (const juce::String& reason);
    bool hasSaidWhy() const noexcept { return saidWhy; }

    /** The line for a run that ended with code: the failed checks' count and the first
        one's name, or the check after which it stopped, and the result file. */
    juce::String describeEnding (int code) const;

private:
    const SuitePolicy& policy;
    juce::File reportFolder;
    bool secondRun;
    CheckLog log;
    juce::String handlerText;
    bool exceptionEnded = false;
    bool saidWhy = false;
};

/** The entry every suite goes through: the folder gate, the options and the further
    arguments (exit 2 with one line on standard error, nothing written), the earlier run's
    files removed where the suite replaces them, the missing folder made where the suite
    makes it, the stamp, the isolated user folders, then body with the run; body's value is
    the exit code, explained on standard error when it is not 0. The stamp lists what the
    run left when it ends. */
int runSuite (const SuitePolicy& policy, const juce::StringArray& tokens, const std::function<int (SuiteRun&)>& body);
} // namespace rvl::selftest
