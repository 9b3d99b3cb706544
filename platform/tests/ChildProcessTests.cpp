/*
 * Runs real children, mostly small /bin/sh scripts, to pin down how ChildProcess launches, reports
 * and ends them. Scripts hand results back through scratch files, whose path they get as "$0"; the
 * tests wait for the child's end or for the file to fill, then compare. Process ids read from such
 * files let the tests follow grandchildren that ChildProcess did not start itself. The waits have
 * time limits, so a stuck child shows up as a failed expectation.
 */
#include "platform/ChildProcess.h"
#include "platform/ModuleLoader.h"
#include "platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The Uuid keeps test runs that share the temp folder from touching each other's files.
juce::File scratchFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-child-" + juce::Uuid().toString() + "-" + name);
}

// Polls for at most 30 seconds, then gives whatever exit code the child has at that point.
std::uint32_t runToEnd (rvl::platform::ChildProcess& child)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (child.isRunning() && juce::Time::getMillisecondCounterHiRes() - start < 30000)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    return child.exitCode();
}

// Read system calls this process has made so far.
long long readCalls()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/io").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("syscr:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    // Without the file or its syscr line there is no count; the caller asserts that the value is
    // not negative.
    return -1;
}

// Waits for content and not for mere existence: the shell creates the file for a redirection
// before the command writes to it. After 30 seconds the file is returned even if empty, and the
// caller's check of the content then fails.
juce::File waitForFile (const juce::File& file)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (file.loadFileAsString().trim().isEmpty() && juce::Time::getMillisecondCounterHiRes() - start < 30000)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    return file;
}
} // namespace

TEST (ChildProcess, exitStatusesAndSignalsMapOntoTheProgramsCodes)
{
    struct Case
    {
        const char* script;
        std::uint32_t code;
        const char* shown;
    };
    // Ordinary exit codes pass through, while 127, the shell's code for a command not found, and
    // deaths by signal map to large values that an exit status of 0 to 255 cannot reach. SIGTERM
    // stands for the signals without a text of their own. The signal numbers are those of Linux on
    // x86, where SIGBUS is 7.
    constexpr Case cases[] = {
        { "exit 0", 0, "ended with exit code 0" },
        { "exit 4", 4, "ended with exit code 4" },
        { "exit 127", 0xC0000135u, "ended with exit code 127" },
        { "kill -SEGV $$", 0xC0000005u, "ended by signal 11 (SIGSEGV)" },
        { "kill -BUS $$", 0xC0000006u, "ended by signal 7 (SIGBUS)" },
        { "kill -ILL $$", 0xC000001Du, "ended by signal 4 (SIGILL)" },
        { "kill -FPE $$", 0xC0000094u, "ended by signal 8 (SIGFPE)" },
        { "kill -ABRT $$", 0xC0000409u, "ended by signal 6 (SIGABRT)" },
        { "kill -TERM $$", 0xC0000602u, "ended by a signal" },
    };
    for (const auto& c : cases)
    {
        rvl::platform::ChildProcess child;
        // "$$" is the shell's own process id, so the launched process itself dies of the signal.
        // Were it a command inside the script, the shell would turn the death into an ordinary
        // exit code, 128 + 11 = 139 for SIGSEGV.
        ASSERT_TRUE (child.launch ({ "/bin/sh", "-c", c.script })) << c.script;
        EXPECT_EQ (runToEnd (child), c.code) << c.script;
        EXPECT_EQ (rvl::platform::describeChildEnd (c.code), c.shown) << c.script;
    }
}

TEST (ChildProcess, onlyAnElfSharedObjectForThisMachineCountsAsOne)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-elf-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto write = [&folder] (const char* name, const void* bytes, size_t size)
    {
        const auto f = folder.getChildFile (name);
        // JUCE's replaceWithData deletes the file when it is given no bytes, so the empty file has
        // to be made with create.
        if (size == 0)
            f.create();
        else
            f.replaceWithData (bytes, size);
        return f;
    };
    // ELF header bytes: magic, class, data, version, padding, then e_type and e_machine.
    const unsigned char sharedX64[20] = { 0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 62, 0 };
    // Differs from the shared object in one byte: e_type at offset 16 is 2 (executable) instead of
    // 3 (shared object). Only a check of that field can tell them apart.
    const unsigned char executable[20] = { 0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 62, 0 };
    // Class 1 is 32-bit and machine 40 is ARM, against 2 and 62 (x86-64) above; the type is still
    // 3, so the type alone must not decide.
    const unsigned char arm32[20] = { 0x7f, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 40, 0 };
    const char windows[] = "MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0\xb8\0\0\0";
    struct Case
    {
        const char* name;
        juce::File file;
        bool shared;
    };
    const Case cases[] = {
        { "this machine's own C library", juce::File ("/lib/x86_64-linux-gnu/libc.so.6"), true },
        { "a 64-bit shared object header", write ("a.so", sharedX64, sizeof sharedX64), true },
        { "an executable", write ("b.so", executable, sizeof executable), false },
        { "a 32-bit ARM object", write ("c.so", arm32, sizeof arm32), false },
        { "a Windows DLL", write ("d.so", windows, sizeof windows), false },
        { "an empty file", write ("e.so", "", 0), false },
        { "a folder", folder, false },
    };
    for (const auto& c : cases)
    {
        // The C library lies at another path on some distributions; its case is then skipped.
        if (c.file.exists())
        {
            EXPECT_EQ (rvl::platform::isSharedObjectForThisMachine (c.file), c.shared) << c.name;
        }
    }
    folder.deleteRecursively();
}

TEST (ChildProcess, argumentsArriveByteForByteWithoutAnyQuotingStep)
{
    const auto out = scratchFile ("argv");
    // After "-c" and the script, sh takes the next argument as "$0", here the output path, and the
    // rest as "$@". printf repeats its format for each of them, so a bar follows every argument
    // and the empty one shows as two bars in a row.
    const juce::StringArray arguments { "/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.getFullPathName(),
                                        "C:\\Program Files\\VST3\\", "", "say \"hi\"", "tab\there", "$HOME", juce::String::fromUTF8 ("\xc3\xbc") };
    rvl::platform::ChildProcess child;
    ASSERT_TRUE (child.launch (arguments));
    EXPECT_EQ (runToEnd (child), 0u);
    EXPECT_EQ (out.loadFileAsString(), juce::String::fromUTF8 ("C:\\Program Files\\VST3\\||say \"hi\"|tab\there|$HOME|\xc3\xbc|"));
    out.deleteFile();
}

TEST (ChildProcess, aChildInheritsNoDescriptorAndWritesNoCoreFile)
{
    const auto leaked = scratchFile ("held-open");
    juce::FileOutputStream held (leaked); // an open descriptor of the parent
    ASSERT_TRUE (held.openedOk());
    const auto out = scratchFile ("fds");

    rvl::platform::ChildProcess child;
    // The listing shows the descriptors of ls itself, which it inherits through the shell, and ls
    // -l prints the file each one points to. A leaked descriptor would therefore show the name of
    // the held file. The core limit is appended last, so the text ends with it.
    ASSERT_TRUE (child.launch ({ "/bin/sh", "-c", "ls -l /proc/self/fd/ > \"$0\"; ulimit -c >> \"$0\"", out.getFullPathName() }));
    EXPECT_EQ (runToEnd (child), 0u);
    const auto text = out.loadFileAsString();
    EXPECT_FALSE (text.contains (leaked.getFileName())) << text;
    EXPECT_TRUE (text.trim().endsWith ("0")) << text; // core file size limit 0
    out.deleteFile();
    leaked.deleteFile();
}

// The child the next test starts: this very executable, leaking one block on purpose.
static char* volatile heldBlock = nullptr;
// The DISABLED_ prefix keeps the leak out of ordinary runs; the next test reaches it with the flag
// for disabled tests and a filter for this name.
TEST (ChildProcessChild, DISABLED_leaksOneBlock)
{
    // The pointer is volatile, so the compiler has to keep both stores. The second one drops the
    // last reference, which makes the block a leak and not merely memory still in use at exit.
    heldBlock = new char[64];
    heldBlock = nullptr;
}

TEST (ChildProcess, aChildOnTheClockSkipsOnlyTheLeakCheckAtItsExitAndKeepsItsEnvironment)
{
#if defined(__SANITIZE_ADDRESS__)
    // The expected results depend on the build: without AddressSanitizer nothing looks for leaks,
    // and both children end with 0.
    constexpr bool addressChecked = true;
#else
    constexpr bool addressChecked = false;
#endif
    const juce::StringArray leaker { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                     "--gtest_also_run_disabled_tests", "--gtest_filter=ChildProcessChild.DISABLED_leaksOneBlock" };
    rvl::platform::ChildProcess::Options onTheClock;
    onTheClock.exitLeakCheck = false;

    rvl::platform::ChildProcess checked;
    ASSERT_TRUE (checked.launch (leaker));
    const auto checkedEnd = runToEnd (checked);
    rvl::platform::ChildProcess unchecked;
    ASSERT_TRUE (unchecked.launch (leaker, onTheClock));
    EXPECT_EQ (runToEnd (unchecked), 0u) << "the leak goes unreported";
    if (addressChecked)
        EXPECT_NE (checkedEnd, 0u) << "by default the leak checker still fails a leaking child";
    else
        EXPECT_EQ (checkedEnd, 0u);

    // Everything else of the environment arrives as it is.
    const auto out = scratchFile ("environment");
    const auto given = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
    rvl::platform::ChildProcess shell;
    ASSERT_TRUE (shell.launch ({ "/bin/sh", "-c", "printf '%s|%s' \"$PATH\" \"$ASAN_OPTIONS\" > \"$0\"", out.getFullPathName() }, onTheClock));
    EXPECT_EQ (runToEnd (shell), 0u);
    // The switch is added behind options already set, separated by a colon: "a=1" becomes
    // "a=1:detect_leaks=0", and an empty value becomes just "detect_leaks=0". A build without the
    // sanitizer passes the variable on unchanged.
    const auto expectedOptions = addressChecked ? given + (given.isEmpty() ? "detect_leaks=0" : ":detect_leaks=0") : given;
    EXPECT_EQ (out.loadFileAsString(), juce::SystemStats::getEnvironmentVariable ("PATH", {}) + "|" + expectedOptions);
    out.deleteFile();
}

TEST (ChildProcess, terminationEndsTheWholeGroupGrandchildrenIncludedWithinASecond)
{
    const auto pidFile = scratchFile ("grandchild");
    rvl::platform::ChildProcess child;
    // "$!" is the id of the sleeper in the background; wait keeps the shell alive, so parent and
    // grandchild are both running when the group is ended.
    ASSERT_TRUE (child.launch ({ "/bin/sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile.getFullPathName() }));
    const auto grandchildPid = waitForFile (pidFile).loadFileAsString().trim().getIntValue();
    ASSERT_GT (grandchildPid, 0);

    // Read before the kill, because the start time is needed afterwards: together with the id it
    // tells this process from a later one that was given the same number.
    const auto own = rvl::platform::readProcess (child.processId());
    const auto grandchild = rvl::platform::readProcess (grandchildPid);
    ASSERT_TRUE (own.has_value() && grandchild.has_value());
    EXPECT_EQ (own->processGroup, child.processId()); // a group of its own
    EXPECT_EQ (grandchild->processGroup, child.processId());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (child.terminate());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_EQ (child.exitCode(), 1u); // a child we killed reports 1
    EXPECT_FALSE (rvl::platform::isProcessAlive (grandchildPid, grandchild->startTime));
    // A killed process stays in the process table until it is waited for, so a missing entry
    // proves more than death.
    EXPECT_FALSE (rvl::platform::readProcess (grandchildPid).has_value()); // reaped, not left a zombie
    pidFile.deleteFile();
}

TEST (ChildProcess, aMissingExecutableFailsTheLaunchWithItsErrno)
{
    rvl::platform::ChildProcess child;
    EXPECT_FALSE (child.launch ({ "/nonexistent/rvl-no-such-program" }));
    // The failed exec has to come back as a failed launch with its errno, not as a child that
    // started and then ended with a code.
    EXPECT_EQ (child.lastError(), ENOENT);
    EXPECT_FALSE (child.hasProcess());
    EXPECT_FALSE (child.launch (juce::StringArray {}));
    EXPECT_TRUE (child.terminate()); // nothing to end
}

TEST (ChildProcess, aDescendantThatLeftTheGroupIsEndedWithItsContainingChildButNoOtherChildIs)
{
    const auto pidFile = scratchFile ("escaped");
    rvl::platform::ChildProcess::Options containing;
    containing.endEscapedDescendants = true;
    rvl::platform::ChildProcess child;
    // setsid takes the sleeper out of the child's group and session; the child then ends,
    // so the sleeper is re-parented to us.
    ASSERT_TRUE (child.launch ({ "/bin/sh", "-c", "setsid sleep 60 & echo $! > \"$0\"", pidFile.getFullPathName() }, containing));
    const auto escapedPid = waitForFile (pidFile).loadFileAsString().trim().getIntValue();
    ASSERT_GT (escapedPid, 0);
    EXPECT_EQ (runToEnd (child), 0u);

    // Like the orphaned sleeper this is now a direct child of ours outside the containing child's
    // group, so the parent and the group alone cannot tell the two apart.
    rvl::platform::ChildProcess bystander; // started by us after the containing child
    ASSERT_TRUE (bystander.launch ({ "/bin/sleep", "60" }));

    auto escaped = rvl::platform::readProcess (escapedPid);
    // The shell writes the id without waiting for setsid to act, so for a moment the sleeper is
    // still in the old group. Ending the child then would test only the group kill. The loop
    // allows 5000 steps of 1 ms.
    for (int i = 0; i < 5000 && escaped.has_value() && escaped->processGroup == child.processId(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        escaped = rvl::platform::readProcess (escapedPid);
    }
    ASSERT_TRUE (escaped.has_value());
    ASSERT_NE (escaped->processGroup, child.processId()); // it has left the group

    // The child itself ended long ago; terminate still has to find and end what it left behind.
    EXPECT_TRUE (child.terminate());
    EXPECT_FALSE (rvl::platform::readProcess (escapedPid).has_value()); // killed and reaped
    EXPECT_TRUE (bystander.isRunning());
    EXPECT_TRUE (bystander.terminate());
    pidFile.deleteFile();
}

TEST (ChildProcess, theEscapeSweepReadsOnlyThisProgramsOwnChildrenNotEveryProcess)
{
    // It runs after every scanner child: on a desktop with hundreds of processes a walk of
    // the whole process table costs milliseconds per module. Here 64 processes that are not
    // ours (a child's children) stand for them.
    const auto ready = scratchFile ("crowd");
    rvl::platform::ChildProcess crowd;
    // The word is written after the loop has started all 64 sleepers, so once the file has content
    // the crowd is complete.
    ASSERT_TRUE (crowd.launch ({ "/bin/sh", "-c", "for i in $(seq 64); do sleep 60 & done; echo up > \"$0\"; wait", ready.getFullPathName() }));
    waitForFile (ready);
    rvl::platform::ChildProcess::Options containing;
    containing.endEscapedDescendants = true;
    rvl::platform::ChildProcess held;
    ASSERT_TRUE (held.launch ({ "/bin/sleep", "60" }, containing));

    const auto before = readCalls();
    ASSERT_GE (before, 0);
    EXPECT_TRUE (rvl::platform::endEscapedDescendants());
    // Reading even one file for each of the 64 sleepers would go over the limit of 32. The
    // difference also includes reads made by the counting itself, hence some room above the few
    // that the sweep needs.
    EXPECT_LT (readCalls() - before, 32);

    EXPECT_TRUE (crowd.terminate());
    // The held child is a direct child of ours and was launched with the containing option, yet it
    // has not escaped, so the sweep must leave it running.
    EXPECT_TRUE (held.isRunning());
    EXPECT_TRUE (held.terminate());
    ready.deleteFile();
}
