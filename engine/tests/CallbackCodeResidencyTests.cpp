#include "engine/AudioEngine.h"
#include "platform/AudioCodeLock.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iostream>
#include <vector>

/*  Under memory pressure the kernel drops code pages that nothing holds, even ones the
    audio thread runs every period; the next callback then waits for each page to be read
    back, for milliseconds on a busy machine. A started engine holds its code resident.
    MADV_PAGEOUT stands in for the pressure: it reclaims exactly the pages it is given. */

namespace rvl
{
namespace
{
struct CodeRange
{
    void* start;
    std::size_t length;
};

std::vector<CodeRange> programCode()
{
    void* starts[16];
    std::size_t lengths[16];
    const int count = std::min (16, platform::programCodeRanges (starts, lengths, 16));
    std::vector<CodeRange> ranges;
    for (int i = 0; i < count; ++i)
        ranges.push_back ({ starts[i], lengths[i] });
    return ranges;
}

void pageOut (const std::vector<CodeRange>& ranges)
{
    for (const auto& r : ranges)
        ::madvise (r.start, r.length, MADV_PAGEOUT);
}

/** Pages of the ranges that are not in memory now. */
std::size_t missingPages (const std::vector<CodeRange>& ranges)
{
    const auto page = (std::size_t)::sysconf (_SC_PAGESIZE);
    std::size_t missing = 0;
    for (const auto& r : ranges)
    {
        std::vector<unsigned char> resident ((r.length + page - 1) / page);
        if (::mincore (r.start, r.length, resident.data()) != 0)
            return (std::size_t)-1;
        for (const auto flags : resident)
            missing += (flags & 1) == 0 ? 1 : 0;
    }
    return missing;
}

/** Takes the right to lock memory beyond the limit out of this thread's effective set, or
    back from its permitted set: a privileged test process is then bound like a user's. */
bool holdLockRight (bool held)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall (SYS_capget, &header, data) != 0)
        return false;
    const auto bit = 1u << CAP_IPC_LOCK;
    data[0].effective = held ? (data[0].effective | (data[0].permitted & bit)) : (data[0].effective & ~bit);
    return ::syscall (SYS_capset, &header, data) == 0;
}

long threadFaults()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct CallbackCodeResidency : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    std::unique_ptr<AudioEngine> engine;
    std::vector<float> left = std::vector<float> (256), right = std::vector<float> (256);

    /** Page faults taken by this thread in one callback. */
    long faultsOfOneCallback()
    {
        float* outputs[2] = { left.data(), right.data() };
        const auto before = threadFaults();
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 256, {});
        return threadFaults() - before;
    }
};

TEST_F (CallbackCodeResidency, aStartedEnginesCallbackTakesNoPageFaultAfterTheKernelPagesCodeOut)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime takes mlock and locks nothing";
#endif
    engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
    ASSERT_TRUE (attachPresetUiDevice (*engine)); // the engine's start locks its code
    ASSERT_TRUE (engine->goLive());
    engine->getStreamTap().attach();
    for (int i = 0; i < 20; ++i)
        faultsOfOneCallback();
    const auto code = programCode();
    ASSERT_FALSE (code.empty());
    std::size_t codeBytes = 0;
    for (const auto& r : code)
        codeBytes += r.length;
    rlimit limit {};
    ::getrlimit (RLIMIT_MEMLOCK, &limit);
    if (::geteuid() != 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < codeBytes)
        GTEST_SKIP() << "the locked-memory limit (" << limit.rlim_cur << " bytes) is below this test program's code (" << codeBytes << ")";

    pageOut (code);
    EXPECT_EQ (missingPages (code), 0u) << "locked code was paged out";
    test::AllocationScope scope;
    EXPECT_EQ (faultsOfOneCallback(), 0);
    EXPECT_EQ (scope.realtimeFaults(), 0u);

    // The same with the code unlocked. The kernel keeps pages that another process maps too
    // (any other test process of this program), so paging out shows only that unlocked pages
    // can go; which of them the callback runs is up to the other processes. Dropping this
    // process's own mappings of the code is certain: the callback then faults on every page
    // it runs, which is what the count above would have seen.
    for (const auto& r : code)
        ::munlock (r.start, r.length);
    pageOut (code);
    if (missingPages (code) == 0)
        std::cerr << "the kernel kept every unlocked page: another process maps them all" << std::endl;
    for (const auto& r : code)
        ::madvise (r.start, r.length, MADV_DONTNEED);
    const auto faults = faultsOfOneCallback();
    platform::lockAudioCode();
    EXPECT_GT (faults, 0) << "the callback ran unmapped code without a fault";
}

TEST (AudioCodeLock, aLimitTooSmallForTheProgramLeavesItOutAndSaysSo)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime takes mlock and locks nothing";
#endif
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_MEMLOCK, &saved), 0);
    ASSERT_TRUE (holdLockRight (false));
    rlimit tiny = saved;
    tiny.rlim_cur = 64 * 1024;
    ASSERT_EQ (::setrlimit (RLIMIT_MEMLOCK, &tiny), 0);
    for (const auto& r : programCode())
        ::munlock (r.start, r.length);
    const auto result = platform::lockAudioCode();
    ::setrlimit (RLIMIT_MEMLOCK, &saved);
    holdLockRight (true);
    platform::lockAudioCode();
    EXPECT_FALSE (result.programLocked);
    EXPECT_GT (result.refusedBytes, 0u);
}
} // namespace
} // namespace rvl
