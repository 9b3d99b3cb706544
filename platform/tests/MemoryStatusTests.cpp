/*
 * Checks two readings of available memory: the host's figure parsed from text in the form of
 * /proc/meminfo, and the headroom a Linux control group leaves the process. The first test feeds
 * strings to the parser and then asks the live system once. The second builds a fake group tree in
 * a temporary folder and makes mount lines that point into it, so the function under test reads
 * real files without depending on the groups of the machine. Both tables preset the result to 77
 * to show that a refusal leaves it untouched.
 */
#include "platform/MemoryStatus.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace rvl::platform
{
TEST (MemoryStatus, readsMemAvailableInBytesAndRefusesAMissingOrMalformedLine)
{
    const struct
    {
        const char* text;
        bool ok;
        // The text counts in kB of 1024 bytes and the result is in bytes: 1572864 * 1024 =
        // 1610612736. A value of 0 is a valid reading and differs from a refusal only in the
        // returned flag.
        std::uint64_t bytes;
    } cases[] = {
        { "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    1572864 kB\nBuffers: 1 kB\n", true, 1610612736ull },
        { "MemAvailable: 0 kB", true, 0 },
        { "MemTotal: 100 kB\nMemFree: 100 kB\n", false, 0 },
        { "MemAvailable:  kB\n", false, 0 },
        { "MemAvailable: 12x kB\n", false, 0 },
        { "MemAvailable: 99999999999999999999999 kB\n", false, 0 },
        { "XMemAvailable: 5 kB\n", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // 77 is expected from no row, so finding it afterwards proves that a refused text wrote
        // nothing.
        std::uint64_t bytes = 77;
        EXPECT_EQ (parseMemAvailable (c.text, bytes), c.ok);
        EXPECT_EQ (bytes, c.ok ? c.bytes : 77u);
    }

    std::uint64_t live = 0;
    EXPECT_TRUE (queryAvailablePhysicalMemory (live));
    EXPECT_GT (live, 0u);
}
namespace
{
/** A fake control-group tree: folders with the files a group shows. */
struct GroupTree
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-cgroup-" + juce::Uuid().toString());

    ~GroupTree() { root.deleteRecursively(); }

    // Returns void because the ASSERT macros leave the function with a plain return. A failure
    // here is recorded but does not stop the calling test.
    void write (const juce::String& path, const juce::String& text)
    {
        const auto file = root.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // Builds one line in the layout of /proc/self/mountinfo: the group path that the mount shows
    // as its root, then the mount point, and after the lone dash the file system type, the source
    // and the options. For v1 those options name the controllers.
    std::string mount (const juce::String& folder, const juce::String& type, const juce::String& options,
                       const juce::String& mountRoot = "/") const
    {
        return ("36 27 0:32 " + mountRoot + " " + root.getChildFile (folder).getFullPathName() + " rw,relatime - " + type
                + " cgroup " + options + "\n")
            .toStdString();
    }
};
} // namespace

TEST (MemoryStatus, aControlGroupLimitBelowTheHostsFigureIsWhatTheProcessHas)
{
    constexpr std::uint64_t mib = 1048576;
    GroupTree tree;
    // v2: the group's own limit, a tighter parent, file cache that can be given back.
    tree.write ("unified/box/app/memory.max", juce::String (2000 * mib) + "\n");
    // Headroom is the limit less the usage, with inactive file cache counted as free: 2000 - (600
    // - 100) = 1500 MiB here. The parent leaves 1200 - 700 = 500 MiB, and the lowest level on the
    // way up decides.
    tree.write ("unified/box/app/memory.current", juce::String (600 * mib) + "\n");
    tree.write ("unified/box/app/memory.stat", "anon 1\nfile 5\ninactive_file " + juce::String (100 * mib) + "\nactive_file 3\n");
    tree.write ("unified/box/memory.max", juce::String (1200 * mib));
    tree.write ("unified/box/memory.current", juce::String (700 * mib));
    tree.write ("unified/box/memory.stat", "inactive_file 0\n");
    // v1: an unlimited group (the page-rounded maximum) below a limited one.
    tree.write ("memory/ci/job/memory.limit_in_bytes", "9223372036854771712\n");
    tree.write ("memory/ci/job/memory.usage_in_bytes", "5\n");
    tree.write ("memory/ci/memory.limit_in_bytes", juce::String (3000 * mib));
    tree.write ("memory/ci/memory.usage_in_bytes", juce::String (1000 * mib));
    // In v1 the total_ line counts, since it includes the groups below: 3000 - (1000 - 500) = 2500
    // MiB. The plain inactive_file of 7 bytes is there to catch a parser that takes the wrong
    // line.
    tree.write ("memory/ci/memory.stat", "inactive_file 7\ntotal_inactive_file " + juce::String (500 * mib) + "\n");
    // Usage stands 50 MiB above the limit, so the headroom must stop at 0; an unsigned subtraction
    // would wrap to a huge figure.
    tree.write ("full/g/memory.max", juce::String (100 * mib));
    tree.write ("full/g/memory.current", juce::String (150 * mib));

    const auto v2 = tree.mount ("unified", "cgroup2", "rw,nsdelegate");
    const auto v1 = tree.mount ("memory", "cgroup", "rw,memory");
    // Same folder as the v1 mount but without the memory controller in its options, so its limit
    // files must not be used.
    const auto cpu = tree.mount ("memory", "cgroup", "rw,cpu,cpuacct");
    // With a mount whose root is /box/app, that prefix is taken off the group's path and the
    // parent's limit is out of view, hence 1500 MiB instead of 500. The prefix must end at a path
    // separator: /box/apple begins with the same letters yet lies outside.
    const struct
    {
        const char* name;
        std::string cgroup, mountInfo;
        bool limited;
        std::uint64_t bytes;
    } cases[] = {
        { "v2, the parent binds", "0::/box/app\n", v2, true, 500 * mib },
        { "v2 and v1 together, the lower", "4:memory:/ci/job\n0::/box/app\n", v2 + v1, true, 500 * mib },
        { "v1 with its cache given back", "4:memory:/ci/job\n0::/\n", v1, true, 2500 * mib },
        { "v1 among other controllers", "4:cpu,memory:/ci/job\n", v1, true, 2500 * mib },
        { "a mount without the memory controller", "4:memory:/ci/job\n", cpu, false, 0 },
        { "no limit anywhere", "0::/\n", v2, false, 0 },
        { "a group past its limit", "0::/g\n", tree.mount ("full", "cgroup2", "rw"), true, 0 },
        { "a group mounted at its own root", "0::/box/app\n", tree.mount ("unified/box/app", "cgroup2", "rw", "/box/app"), true,
          1500 * mib },
        { "a group outside the mount's root", "0::/other\n", tree.mount ("unified/box/app", "cgroup2", "rw", "/box/app"), false, 0 },
        { "a sibling named like the mount's root", "0::/box/apple\n", tree.mount ("unified/box/app", "cgroup2", "rw", "/box/app"),
          false, 0 },
        { "no cgroup text", "", v2 + v1, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::uint64_t bytes = 77;
        EXPECT_EQ (controlGroupMemoryHeadroom (c.cgroup, c.mountInfo, bytes), c.limited);
        EXPECT_EQ (bytes, c.limited ? c.bytes : 77u);
    }
}
} // namespace rvl::platform
