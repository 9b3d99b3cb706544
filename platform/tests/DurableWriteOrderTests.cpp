#include "platform/FileSystem.h"
#include "platform/NoFollowFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>

namespace rvl::platform
{
namespace
{
// The child half: runs one durable write named by RVL_DURABLE_WRITE ("mode|path") under strace.
void runNamedWrite()
{
    const juce::String spec (std::getenv ("RVL_DURABLE_WRITE"));
    const auto mode = spec.upToFirstOccurrenceOf ("|", false, false);
    const juce::File target (spec.fromFirstOccurrenceOf ("|", false, false));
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

std::vector<Call> traceWrite (const juce::String& mode, const juce::File& target)
{
    const auto log = target.getSiblingFile ("strace.log");
    juce::ChildProcess child;
    const juce::StringArray args { "/usr/bin/env", "RVL_DURABLE_WRITE=" + mode + "|" + target.getFullPathName(),
                                   "strace", "-qq", "-f", "-o", log.getFullPathName(), "-e", "trace=openat,open,write,fsync,fdatasync,close,rename,renameat,renameat2,link,linkat,unlink,unlinkat",
                                   juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                   "--gtest_also_run_disabled_tests", "--gtest_filter=DurableWriteChild.DISABLED_runsTheNamedWrite" };
    EXPECT_TRUE (child.start (args, 0));
    EXPECT_TRUE (child.waitForProcessToFinish (30000));
    std::vector<Call> calls;
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    const std::regex line (R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+).*$)");
    for (const auto& l : lines)
    {
        std::smatch m;
        const auto s = l.toStdString();
        if (std::regex_match (s, m, line))
            calls.push_back ({ m[1], m[2], std::stol (m[3]) });
    }
    return calls;
}

/** Index of the first call at or after `from` that satisfies the predicate, or -1. */
template <typename Predicate>
int find (const std::vector<Call>& calls, int from, Predicate p)
{
    for (int i = std::max (from, 0); i < (int)calls.size(); ++i)
        if (p (calls[(size_t)i]))
            return i;
    return -1;
}

std::string fdArg (long fd) { return std::to_string (fd); }
bool firstArgIs (const Call& c, long fd) { return c.args.rfind (fdArg (fd) + ",", 0) == 0 || c.args == fdArg (fd); }
} // namespace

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
        const long fd = calls[(size_t)open].result;
        const int write = find (calls, open, [&] (const Call& c)
                                {
                                    return c.name == "write" && firstArgIs (c, fd);
                                });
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
        EXPECT_EQ (target.loadFileAsString().substring (0, 12), "durable text") << mode;
        folder.deleteRecursively();
    }
}
} // namespace rvl::platform
