#pragma once

#include "app/tests/ProgramHarness.h"

#include <juce_core/juce_core.h>
#include <string>
#include <utility>
#include <vector>

/*  What every program test of a self-test switch shares: a fresh report folder below the
    build folder, the sandbox's home and XDG folders held as a sentinel, and the verdict read
    from the result file, never from the exit code alone (a run handed to another instance
    would end with a code and write nothing). */

namespace rvl::test
{
/** A new, empty report folder below the build folder ("selftest-reports/NAME-UUID"),
    removed at the end unless keep() was called. */
class BuildReportFolder
{
public:
    explicit BuildReportFolder (const juce::String& name);
    ~BuildReportFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::String path() const { return folder.getFullPathName(); }
    /** Leaves the folder for a person to look at. */
    void keep() noexcept { kept = true; }

private:
    juce::File folder;
    bool kept = false;
};

/** Every path below a folder with its size and modification time, sorted: two equal listings
    mean nothing was added, removed or written. */
juce::StringArray describeTree (const juce::File& folder);

/** The sandbox's home, data, config and temporary folders as a sentinel user: a user-dirs
    file that sends the documents and music folders into its home, so a default path that
    escaped the suite's isolation would land there. */
struct SentinelHome
{
    explicit SentinelHome (const ProgramSandbox& box);
    /** Empty when the home is as it was, else what changed. */
    juce::String changes() const;

    juce::Array<juce::File> folders;
    juce::Array<juce::StringArray> before;
};

/** Runs the suite with every report folder it must refuse: one holding a user's file,
    another suite's, none, "--report-dir" last or followed by the next switch, a regular
    file and a missing folder, each with the further arguments after the folder. Each ends
    with 2 and one line on standard error (the user's folder's names it) and writes nothing
    anywhere, the user's data folder included. */
void expectReportFoldersRefused (ProgramSandbox& box, const juce::String& suiteSwitch, const juce::StringArray& further);

/** The result file's text after checking its form: no byte-order mark, CR LF line ends
    only, JSON that parses, the keys in order, "passed" first. Void when it is missing. */
juce::var readSuiteResults (const juce::File& file, const juce::StringArray& keys);

/** The names (and observations) of the failed checks, for failure messages. */
juce::String failedChecks (const juce::var& results);

/** The names of the failed checks, in their order. */
juce::StringArray failedCheckNames (const juce::var& results);

/** A second run of arguments into the folder of a first beside a file a user put there
    ("notes.txt"): exit 2, one line on standard error naming the folder, and the folder
    exactly as it was; the note is removed again after. */
void expectSecondRunBesideAUsersFileRefused (ProgramSandbox& box, const juce::StringArray& arguments, const juce::File& folder, int limitMs);

/** A second run of arguments into the folder of a first that removes the first run's files
    and runs as fresh: every file of the first run is dated 2001 before it, and none of
    that date is left after it. Returns the run for the caller's checks. */
ProgramSandbox::Run expectSecondRunStartsAfresh (ProgramSandbox& box, const juce::StringArray& arguments, const juce::File& folder,
                                                 int limitMs);

/** The names of the checks in order, those that failed alone when failedOnly. */
juce::StringArray checkNamesOf (const juce::var& results, bool failedOnly = false);

/** The check of that name, void when there is none. */
juce::var checkNamed (const juce::var& results, const juce::String& name);

/** The names of the checks in their order. */
juce::StringArray checkNames (const juce::var& results);

/** Whether the results passed: "passed" true and no check false. */
bool everyCheckPassed (const juce::var& results);

/** The scanner children ("--vst3-scan") still running in the sandbox's world, each as its
    process id and command line: a run must leave none behind. */
juce::StringArray scannerChildrenLeft (const ProgramSandbox& box);

/** The whole of a file that reports no size (a /proc file), read to its end; empty when it
    cannot be opened. */
std::string readProcFile (const juce::File& file);

/** The processes besides this one whose command line holds text, with their ids. */
std::vector<std::pair<int, juce::String>> processesNaming (const juce::String& text);

/** No process of the run is left (a killed one gets a second to be gone); leftovers fail
    the test and are ended by their ids. The sandbox's home and XDG folders are unchanged. */
void expectNothingLeft (const BuildReportFolder& folder, const SentinelHome& home);
/** Runs the switch (with the further arguments) on every unusable report folder: one holding
    a user's file, one holding another suite's stamp, none, the option as last token, the
    next option as its value, a regular file and a missing folder. Each must end with 2, one
    line on standard error (naming the folder where there is one) and nothing written. */
void expectUnusableReportFoldersRefused (ProgramSandbox& box, const juce::String& suiteSwitch, const juce::StringArray& further = {});

/** Prints the run's wall time and the lines of its standard output that say how many ticks
    a main window took to settle ("... settled after N ticks"); returns the largest N. */
int reportWallTimeAndSettleTicks (const juce::String& what, const ProgramSandbox::Run& run);

/** A run that must pass: its wall time and settle ticks printed, its result file read as
    readSuiteResults does (void, with a failure, when missing), exit 0, every check passed,
    a main window settled in 1 to 1500 ticks, and a multi-line CR LF file of at most 15
    decimals whose first key is "passed": true. */
juce::var expectPassingSuiteRun (const juce::String& what, const ProgramSandbox::Run& run, const juce::File& resultFile,
                                 const juce::StringArray& keys);

/** How many of the results' checks carry this name. */
int countChecksNamed (const juce::var& results, const juce::String& name);

/** The test effect's bundle in the build's fixture folder. */
juce::File testEffectBundle();

/** One run of the program with the sandbox's home, data, config, runtime and temporary
    folders, started through a wrapper in front of it ("unshare -rn", "setpriv ..."):
    exitCode -1 when it was still running after timeoutMs (then killed). Standard output
    and error come together in errorText. */
ProgramSandbox::Run runThroughWrapper (const ProgramSandbox& box, const juce::StringArray& wrapper, const juce::StringArray& arguments,
                                       int timeoutMs);
} // namespace rvl::test
