/*
 * Launches a probe program once for each set of options and compares what that child reports about
 * itself with what was asked for. The child writes its findings to a file whose path is its first
 * argument; probe waits for the end, reads the file and splits it into named values and echoed
 * arguments.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
juce::StringPairArray probe (ChildProcess::Options options, const juce::StringArray& extra, juce::StringArray& echoed)
{
    const auto report = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-child-probe-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    juce::StringArray args { RVL_CHILD_PROBE, report.getFullPathName() };
    args.addArray (extra);
    ChildProcess child;
    EXPECT_TRUE (child.launch (args, options));
    // Waits 500 times 10 ms, about 5 seconds, so a hanging child fails the test instead of
    // blocking it.
    for (int i = 0; i < 500 && child.isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (child.hasExited());
    EXPECT_EQ (child.exitCode(), 0u);
    juce::StringPairArray values;
    juce::StringArray lines;
    lines.addLines (report.loadFileAsString());
    for (const auto& line : lines)
    {
        // Cuts "arg=" and one enclosing character at each end, so an empty argument still counts
        // as an entry.
        if (line.startsWith ("arg="))
            echoed.add (line.substring (5, line.length() - 1));
        else if (line.isNotEmpty())
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    }
    report.deleteFile();
    return values;
}
} // namespace

// A dropped protection (the parent-death signal, no-new-privileges, the own group, the core
// limit, the closed descriptors) leaves a child running after us, or able to gain rights;
// only the child itself can tell whether it has them.
TEST (ChildAttributes, aChildHasEveryProtectionItsOptionsAskForAndNoneItDoesNot)
{
    const int leaked = ::open ("/dev/null", O_RDONLY); // not close-on-exec: the child must not inherit it
    // Numbers 0 to 2 are the standard streams, which the child may have; a leak could not be told
    // from them.
    ASSERT_GE (leaked, 3);

    struct Case
    {
        const char* name;
        bool ownGroup, dieWithParent, noNewPrivileges;
    };
    // The last case sets one flag alone, so options that are mixed up or tied together show.
    const Case cases[] = {
        { "scanner child", true, true, true },
        { "plain child", false, false, false },
        { "dies with us, in our group", false, true, false },
    };
    for (const auto& c : cases)
    {
        ChildProcess::Options options;
        options.ownProcessGroup = c.ownGroup;
        options.dieWithParent = c.dieWithParent;
        options.noNewPrivileges = c.noNewPrivileges;
        juce::StringArray echoed;
        // A space, an empty string and shell characters would not survive being joined into a
        // command line.
        const auto seen = probe (options, { "two words", "", "\"quoted\" 'and' $HOME;*" }, echoed);
        EXPECT_EQ (seen["pdeathsig"], c.dieWithParent ? juce::String (SIGKILL) : "0") << c.name;
        EXPECT_EQ (seen["nonewprivs"], c.noNewPrivileges ? "1" : "0") << c.name;
        EXPECT_EQ (seen["ownGroup"], c.ownGroup ? "1" : "0") << c.name;
        // No option governs this one: the limit is expected in every case.
        EXPECT_EQ (seen["coreLimit"], "0") << c.name;
        EXPECT_EQ (seen["fds"], "0,1,2") << c.name << ": only the standard streams are open";
        EXPECT_EQ (echoed, juce::StringArray ({ "two words", "", "\"quoted\" 'and' $HOME;*" })) << c.name << ": argv byte for byte";
    }
    ::close (leaked);
}
} // namespace rvl::platform
