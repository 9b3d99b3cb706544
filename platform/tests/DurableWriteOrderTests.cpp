/*
 * Proves the order of system calls in the durable writers by running them under strace and reading
 * the log. The test binary starts itself again as a child: traceWrite() passes the mode and path
 * in an environment variable and selects a disabled test, which calls runNamedWrite(). parseCall()
 * turns the log into a list of calls, and the order test compares positions in that list. The
 * parser has a table test of its own, since a misread line would make the order checks
 * meaningless.
 */
#include "platform/FileSystem.h"
#include "platform/NoFollowFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

namespace rvl::platform
{
namespace
{
// The child half: runs one durable write named by RVL_DURABLE_WRITE ("mode|path") under strace.
void runNamedWrite()
{
    // The split is at the first bar, so a path that itself contains a bar still arrives whole.
    const juce::String spec (std::getenv ("RVL_DURABLE_WRITE"));
    const auto mode = spec.upToFirstOccurrenceOf ("|", false, false);
    const juce::File target (spec.fromFirstOccurrenceOf ("|", false, false));
    // As an array its size counts the terminating zero, so 13 bytes are written for 12 visible
    // characters.
    const char text[] = "durable text";
    if (mode == "replace" || mode == "noReplace")
        replaceFileAtomically (target, text, sizeof (text), mode == "replace");
    else if (mode == "new")
        writeNewFile (target, text, sizeof (text));
}

struct Call
{
    std::string name, args;
    long result;
};

// The cast to unsigned char is required: passing a negative char to the ctype functions is
// undefined behaviour.
bool isSpace (char c) { return std::isspace ((unsigned char)c) != 0; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isWordChar (char c) { return std::isalnum ((unsigned char)c) != 0 || c == '_'; }

/** One finished call of strace's log ("[pid ]name(args) = result ..."); a call's
    "<unfinished ...>" half and its "<... resumed>" half are no call. The result is the last
    ") = number" of the line, so a ')' inside the arguments is kept in them. */
std::optional<Call> parseCall (const std::string& line)
{
    size_t i = 0;
    while (i < line.size() && isDigit (line[i]))
        ++i;
    // Leading digits count as a process id only when a space follows; otherwise the scan restarts
    // at 0 and they are taken as part of the name.
    if (i > 0 && i < line.size() && isSpace (line[i]))
        while (i < line.size() && isSpace (line[i]))
            ++i;
    else
        i = 0;
    auto nameEnd = i;
    while (nameEnd < line.size() && isWordChar (line[nameEnd]))
        ++nameEnd;
    // This drops lines such as "+++ exited with 0 +++" and "<... fsync resumed>", which do not
    // begin with a word followed directly by '('.
    if (nameEnd == i || nameEnd == line.size() || line[nameEnd] != '(')
        return std::nullopt;

    // Tries each ')' from the right until one is followed by " = number". For "openat(...) = -1
    // ENOENT (No such file or directory)" the last one ends the line and is passed over, and the
    // one before it gives -1. For write(5, "x) = 3", 6) = 6 the last one fits at once, so the 3
    // inside the string is never looked at. An unfinished call has no ')' and yields nothing.
    for (auto close = line.rfind (')'); close != std::string::npos && close > nameEnd; close = line.rfind (')', close - 1))
    {
        auto p = close + 1;
        const auto skipSpaces = [&]
        {
            const auto from = p;
            while (p < line.size() && isSpace (line[p]))
                ++p;
            return p > from;
        };
        if (! skipSpaces() || p == line.size() || line[p] != '=')
            continue;
        ++p;
        if (! skipSpaces())
            continue;
        const auto number = p;
        if (p < line.size() && line[p] == '-')
            ++p;
        const auto digits = p;
        while (p < line.size() && isDigit (line[p]))
            ++p;
        // No digits after the sign, as in "exit_group(0) = ?", means there is no numeric result to
        // report.
        if (p == digits)
            continue;
        return Call { line.substr (i, nameEnd - i), line.substr (nameEnd + 1, close - nameEnd - 1), std::stol (line.substr (number, p - number)) };
    }
    return std::nullopt;
}

// Runs one write in a child under strace and returns its finished calls in log order. The log lies
// beside the target, so the target's folder must exist beforehand. A child that fails to start or
// outlasts 30 seconds is recorded as a test failure, and whatever was logged is still parsed.
std::vector<Call> traceWrite (const juce::String& mode, const juce::File& target)
{
    const auto log = target.getSiblingFile ("strace.log");
    juce::ChildProcess child;
    // The env program sets the variable for the child alone, leaving this process unchanged. With
    // -f the calls of further threads and processes are logged too, and only the call names listed
    // after trace= appear.
    const juce::StringArray args { "/usr/bin/env", "RVL_DURABLE_WRITE=" + mode + "|" + target.getFullPathName(),
                                   "strace", "-qq", "-f", "-o", log.getFullPathName(), "-e", "trace=openat,open,write,fsync,fdatasync,close,rename,renameat,renameat2,link,linkat,unlink,unlinkat",
                                   juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                   "--gtest_also_run_disabled_tests", "--gtest_filter=DurableWriteChild.DISABLED_runsTheNamedWrite" };
    EXPECT_TRUE (child.start (args, 0));
    EXPECT_TRUE (child.waitForProcessToFinish (30000));
    std::vector<Call> calls;
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    for (const auto& l : lines)
        if (auto call = parseCall (l.toStdString()))
            calls.push_back (std::move (*call));
    return calls;
}

/** Index of the first call at or after `from` that satisfies the predicate, or -1. */
template <typename Predicate>
int find (const std::vector<Call>& calls, int from, Predicate p)
{
    // A negative start is raised to 0, so the -1 of an earlier failed search can be passed on
    // without indexing before the list.
    for (int i = std::max (from, 0); i < (int)calls.size(); ++i)
        if (p (calls[(size_t)i]))
            return i;
    return -1;
}

std::string fdArg (long fd) { return std::to_string (fd); }
// The comma is part of the match so that 5 does not also match 55; the whole-string comparison
// covers calls with a single argument, such as close(5).
bool firstArgIs (const Call& c, long fd) { return c.args.rfind (fdArg (fd) + ",", 0) == 0 || c.args == fdArg (fd); }
} // namespace

TEST (DurableWriteTrace, readsEachFinishedCallOfTheLogAndNothingElse)
{
    struct Case
    {
        const char* line;
        const char *name, *args;
        long result;
    };
    // A null name marks a line that must not parse. The first four rows cover a process id, a
    // failed call, a ')' inside a string and an empty argument list; the others are lines to
    // reject, "=0" among them because a space is needed after the sign.
    const Case cases[] = {
        { R"(4242  openat(AT_FDCWD, "/tmp/a", O_WRONLY|O_CREAT|O_EXCL, 0600) = 5)", "openat", R"(AT_FDCWD, "/tmp/a", O_WRONLY|O_CREAT|O_EXCL, 0600)", 5 },
        { R"(openat(AT_FDCWD, "/tmp/b", O_RDONLY) = -1 ENOENT (No such file or directory))", "openat", R"(AT_FDCWD, "/tmp/b", O_RDONLY)", -1 },
        { R"(4242 write(5, "x) = 3", 6) = 6)", "write", R"(5, "x) = 3", 6)", 6 },
        { "4242  sync() = 0", "sync", "", 0 },
        { "4242  fsync(5 <unfinished ...>", nullptr, nullptr, 0 },
        { "4242  <... fsync resumed>) = 0", nullptr, nullptr, 0 },
        { "4242  exit_group(0) = ?", nullptr, nullptr, 0 },
        { "4242  close(5) =0", nullptr, nullptr, 0 },
        { "4242  +++ exited with 0 +++", nullptr, nullptr, 0 },
    };
    for (const auto& c : cases)
    {
        const auto call = parseCall (c.line);
        ASSERT_EQ (call.has_value(), c.name != nullptr) << c.line;
        if (call)
        {
            EXPECT_EQ (call->name, c.name) << c.line;
            EXPECT_EQ (call->args, c.args) << c.line;
            EXPECT_EQ (call->result, c.result) << c.line;
        }
    }
}

// The DISABLED_ prefix keeps this out of normal runs; it is reached through the filter and the
// flag that traceWrite() passes.
TEST (DurableWriteChild, DISABLED_runsTheNamedWrite)
{
    runNamedWrite();
}

// A write that is renamed into place before its data reach the disk can leave an empty file
// after a power cut, and a rename the folder never synced can be lost: every durable writer
// must write and fsync its data before the rename (or its creation), then fsync the folder.
TEST (DurableWriteOrder, everyDurableWriterSyncsItsDataBeforeTheRenameAndTheFolderAfter)
{
    if (! juce::File ("/usr/bin/strace").existsAsFile())
        GTEST_SKIP() << "strace is not installed; scripts/install-deps installs it";

    for (const juce::String mode : { "replace", "noReplace", "new" })
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-durable-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
        const auto target = folder.getChildFile ("target.xml");
        // Only this mode starts with an existing target; the other two must create it.
        if (mode == "replace")
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
        }
        const auto calls = traceWrite (mode, target);
        const auto folderPath = folder.getFullPathName().toStdString();

        // The data file: created exclusively in the target's folder.
        const int open = find (calls, 0, [&] (const Call& c)
                               {
                                   return (c.name == "openat" || c.name == "open") && c.args.find (folderPath + "/") != std::string::npos
                                          && c.args.find ("O_CREAT") != std::string::npos && c.args.find ("O_EXCL") != std::string::npos && c.result >= 0;
                               });
        ASSERT_GE (open, 0) << mode;
        // Descriptor numbers are reused after a close, so the searches below start at this open,
        // where the number begins to mean the data file.
        const long fd = calls[(size_t)open].result;
        const int write = find (calls, open, [&] (const Call& c)
                                {
                                    return c.name == "write" && firstArgIs (c, fd);
                                });
        // Searched from the open and not from the write, so that an fsync issued too early is
        // found at its real place and fails the comparison. With open at 0, write at 1 and fsync
        // at 2 the checks pass; with fsync at 1 and write at 2 they fail.
        const int sync = find (calls, open, [&] (const Call& c)
                               {
                                   return (c.name == "fsync" || c.name == "fdatasync") && firstArgIs (c, fd);
                               });
        const int close = find (calls, open, [&] (const Call& c)
                                {
                                    return c.name == "close" && firstArgIs (c, fd);
                                });
        EXPECT_GE (write, 0) << mode;
        EXPECT_GT (sync, write) << mode << ": the data are synced after they are written";
        EXPECT_GT (close, sync) << mode;

        // The rename into place (not for a file created under its own name); the data file
        // may be closed before or after it.
        int placed = close;
        if (mode != "new")
        {
            // Matching by prefix accepts rename, renameat and renameat2 as well as link and
            // linkat, while unlink is left out because it does not begin with "link". The result
            // must be 0, so a failed attempt followed by another way of placing the file is passed
            // over.
            placed = find (calls, sync, [&] (const Call& c)
                           {
                               return (c.name.rfind ("rename", 0) == 0 || c.name.rfind ("link", 0) == 0) && c.args.find (target.getFullPathName().toStdString()) != std::string::npos && c.result == 0;
                           });
            EXPECT_GT (placed, sync) << mode << ": the rename comes after the data sync";
        }

        // The folder: opened after the file is in place, and synced.
        const int folderOpen = find (calls, placed, [&] (const Call& c)
                                     {
                                         return (c.name == "openat" || c.name == "open") && c.args.find ("\"" + folderPath + "\"") != std::string::npos && c.result >= 0;
                                     });
        ASSERT_GE (folderOpen, 0) << mode << ": the folder is opened after the file is in place";
        const long folderFd = calls[(size_t)folderOpen].result;
        EXPECT_GE (find (calls, folderOpen, [&] (const Call& c)
                         {
                             return c.name == "fsync" && firstArgIs (c, folderFd);
                         }),
                   0)
            << mode << ": the folder is synced";
        // Only the 12 visible characters are compared, leaving the written terminating zero out of
        // it.
        EXPECT_EQ (target.loadFileAsString().substring (0, 12), "durable text") << mode;
        folder.deleteRecursively();
    }
}
} // namespace rvl::platform
