/*
 * Checks how a thread gets its audio priority and how the outcome is recorded per role and put
 * into words. Some cases install a hook and go through ensureThreadPromoted, which keeps its
 * answer per thread; others call promoteAudioThread directly and look at the thread's real
 * scheduling. The role records outlive a single test, so promotion counts are compared with an
 * earlier reading or a lower bound.
 */
#include "dsp/ThreadPromotion.h"

#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace rvl;

// Each case runs on a fresh thread, since the promotion type is cached per thread.
template <typename Fn>
void onFreshThread (Fn&& fn)
{
    std::thread t (std::forward<Fn> (fn));
    // Joining here lets the caller read the role records and the plain hookCalls counter without a
    // race once this returns.
    t.join();
}

// Installs a hook for one scope. The destructor sets the hook back to none even when a failed
// assertion leaves the test early, so the next test does not inherit it. The guard has to outlive
// the threads that may call the hook.
struct HookGuard
{
    explicit HookGuard (ThreadPromotionHook h) { setThreadPromotionHook (h); }
    ~HookGuard() { setThreadPromotionHook (nullptr); }
};

TEST (ThreadPromotion, withoutAnEngineHookTheThreadRecordsNoPlatformHook)
{
    HookGuard guard (nullptr);
    const auto before = getThreadRoleRecord (threadRoleWorker).threadsPromoted.load();
    onFreshThread ([]
                   {
                       EXPECT_EQ (ensureThreadPromoted (threadRoleWorker), promotionNoHook);
                       EXPECT_FALSE (platform::isCurrentThreadRealtime());
                   });
    auto& record = getThreadRoleRecord (threadRoleWorker);
    EXPECT_EQ (record.type.load(), promotionNoHook);
    EXPECT_EQ (record.error.load(), 0);
    EXPECT_EQ (record.threadsPromoted.load(), before + 1);
    EXPECT_STREQ (threadPromotionText (promotionNoHook), "Default priority (no platform hook)");
}

int hookCalls = 0;
ThreadPromotion countingHook (int)
{
    ++hookCalls;
    // 42 is a marker: finding it in the role record shows that the hook's own result was stored.
    return { promotionRealtime, 0, 42 };
}

TEST (ThreadPromotion, theHookRunsOnlyOnTheFirstCallOfAThread)
{
    HookGuard guard (&countingHook);
    hookCalls = 0;
    onFreshThread ([]
                   {
                       for (int i = 0; i < 5; ++i)
                           EXPECT_EQ (ensureThreadPromoted (threadRoleCallback), promotionRealtime);
                   });
    onFreshThread ([]
                   {
                       ensureThreadPromoted (threadRoleCallback);
                   });
    // Five calls on the first thread count one and the single call on the second counts one, so 2
    // in all; a cache shared between threads would give 1, and no cache 6.
    EXPECT_EQ (hookCalls, 2);
    EXPECT_EQ (getThreadRoleRecord (threadRoleCallback).priority.load(), 42);
}

TEST (ThreadPromotion, aCallbackOnAThreadTheDriverMadeRealtimeKeepsTheDriversPriority)
{
    onFreshThread ([]
                   {
                       // The thread first makes itself realtime at 33, playing the driver's part;
                       // the same 33 must come back below as the priority left in place.
                       if (! platform::requestRealtimeForCurrentThread (33).granted)
                           GTEST_SKIP() << "SCHED_FIFO is not permitted here";
                       const auto result = promoteAudioThread (threadRoleCallback);
                       EXPECT_EQ (result.type, promotionDriverTask);
                       EXPECT_EQ (result.error, platform::errorAlreadyRealtime());
                       EXPECT_EQ (result.priority, 33);
                       platform::resetCurrentThreadScheduling();
                   });
}

TEST (ThreadPromotion, aPlainThreadIsPromotedOrReportsWhyNot)
{
    onFreshThread ([]
                   {
                       const auto result = promoteAudioThread (threadRoleCallback);
                       // Whether realtime is granted depends on the machine, so a refusal passes
                       // too, provided it carries an error code and the thread really stayed
                       // ordinary.
                       if (result.type == promotionRealtime)
                       {
                           EXPECT_TRUE (platform::isCurrentThreadRealtime());
                           EXPECT_EQ (result.priority, platform::realtimeFifoPriority);
                           EXPECT_EQ (result.error, 0);
                       }
                       else
                       {
                           EXPECT_EQ (result.type, promotionDriverPriority);
                           EXPECT_NE (result.error, 0);
                           EXPECT_FALSE (platform::isCurrentThreadRealtime());
                       }
                       platform::resetCurrentThreadScheduling();
                   });
}

TEST (ThreadPromotion, describeAddsTheFourKeysOfARole)
{
    HookGuard guard (&countingHook);
    onFreshThread ([]
                   {
                       ensureThreadPromoted (threadRoleCallback);
                   });
    juce::DynamicObject object;
    describeThreadPromotion (object, "callback", threadRoleCallback);
    EXPECT_EQ (object.getProperty ("callbackThreadPriority").toString(), "MMCSS Pro Audio (critical)");
    EXPECT_EQ ((int)object.getProperty ("callbackThreadError"), 0);
    EXPECT_EQ ((int)object.getProperty ("callbackThreadPriorityValue"), 42);
    EXPECT_GE ((int)object.getProperty ("callbackThreadsPromoted"), 1);
}

TEST (ThreadPromotion, everyTypeHasItsText)
{
    struct Case
    {
        int type;
        const char* text;
    };
    // The numbers are written out rather than named, which ties each text to its value; 7 and -1
    // lie outside the known types and fall back to the text for 0.
    constexpr Case cases[] = {
        { 0, "Not promoted" },
        { 1, "MMCSS Pro Audio (critical)" },
        { 2, "Time-critical priority (MMCSS unavailable)" },
        { 3, "Default priority (promotion failed)" },
        { 4, "Default priority (no platform hook)" },
        { 5, "Driver's own MMCSS task (left unchanged)" },
        { 6, "Driver's own priority (MMCSS unavailable, left unchanged)" },
        { 7, "Not promoted" },
        { -1, "Not promoted" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (threadPromotionText (c.type), c.text) << c.type;
}
} // namespace
