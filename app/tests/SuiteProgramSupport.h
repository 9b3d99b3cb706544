#pragma once

#include "app/tests/ProgramHarness.h"

#include <juce_core/juce_core.h>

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

/** The sandbox's home, data and config folders as a sentinel user: a user-dirs file that
    sends the documents and music folders into its home, so a default path that escaped
    the suite's isolation would land there. */
struct SentinelHome
{
    explicit SentinelHome (const ProgramSandbox& box);
    /** Empty when the home is as it was, else what changed. */
    juce::String changes() const;

    juce::Array<juce::File> folders;
    juce::Array<juce::StringArray> before;
};

/** The result file's text after checking its form: no byte-order mark, CR LF line ends
    only, JSON that parses, the keys in order, "passed" first. Void when it is missing. */
juce::var readSuiteResults (const juce::File& file, const juce::StringArray& keys);

/** The names (and observations) of the failed checks, for failure messages. */
juce::String failedChecks (const juce::var& results);

/** The check of that name, void when there is none. */
juce::var checkNamed (const juce::var& results, const juce::String& name);

/** Whether the results passed: "passed" true and no check false. */
bool everyCheckPassed (const juce::var& results);

/** Runs the suite's switch (with the further arguments it needs) on every report folder the
    frame must refuse: one holding a user's file, one of another suite, none, "--report-dir"
    as the last token or followed by the next switch, a file and a missing folder. Each must
    end with 2, one line on standard error and nothing written. */
void expectUnusableReportFoldersRefused (ProgramSandbox& box, const juce::String& suiteSwitch, const juce::StringArray& further = {});
} // namespace rvl::test
