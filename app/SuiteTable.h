#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace rvl
{
/** What a suite row runs: the whole token list (the scanner child its argv) in, the
    process exit code out. Null for a suite this version does not have yet. */
using SuiteOperation = int (*) (const juce::StringArray& tokens);

struct SuiteRow
{
    const char* switchName;
    SuiteOperation operation;
    bool scannerChild; // gets the process's arguments byte for byte and no display
};

/** The exit code of a suite this version does not have. */
constexpr int suiteNotBuiltExitCode = 70;

/** The exit code of a suite that let an exception escape. */
constexpr int suiteEscapedExitCode = 1;

constexpr int numSuiteRows = 42;

/** Every self-test and scanner switch in dispatch order. */
const std::array<SuiteRow, numSuiteRows>& getSuiteTable();

/** The first row of the table whose switch is a token, else null. */
const SuiteRow* findSuiteRow (const juce::StringArray& tokens);

/** Runs a row: its operation, or for a missing one "<switch> is not built in this
    version." on standard error and suiteNotBuiltExitCode. An exception that escapes the
    operation ends it with one line on standard error and suiteEscapedExitCode. */
int runSuiteRow (const SuiteRow& row, const juce::StringArray& tokens, const juce::StringArray& argv);
} // namespace rvl
