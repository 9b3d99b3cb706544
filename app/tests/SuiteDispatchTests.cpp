#include "app/SuiteTable.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rvl
{
namespace
{
int throwsStandard (const juce::StringArray&) { throw std::runtime_error ("Local VST3 fixture discovered"); }
// An int is not a std::exception, so there is no message to print and the expected line ends after
// the word exception.
int throwsOther (const juce::StringArray&) { throw 42; }
int returnsSix (const juce::StringArray&) { return 6; }
} // namespace

TEST (SuiteDispatch, anEscapeEndsTheRowWithACodeAndOneLineOnStandardError)
{
    struct Case
    {
        SuiteRow row;
        int exitCode;
        const char* line;
    };
    const Case cases[] = {
        { { "--quality-selftest", throwsStandard, false }, suiteEscapedExitCode, "--quality-selftest ended by an unexpected exception: Local VST3 fixture discovered\n" },
        { { "--quality-selftest", throwsOther, false }, suiteEscapedExitCode, "--quality-selftest ended by an unexpected exception.\n" },
        { { "--realtime-selftest", returnsSix, false }, 6, "" },
        { { "--voice-eq-selftest", nullptr, false }, suiteNotBuiltExitCode, "--voice-eq-selftest is not built in this version.\n" },
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        const int code = runSuiteRow (c.row, { c.row.switchName }, {});
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), c.line) << c.row.switchName;
        EXPECT_EQ (code, c.exitCode) << c.line;
        // The named codes above are compared only with themselves; this also fails if one of them
        // were defined as 0, which would read as success.
        EXPECT_NE (code, 0);
    }
}
} // namespace rvl
