#include "platform/ThreadPriority.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
/** Asks the kernel about the calling thread (pid 0). pthread_getschedparam would answer
    from the C library's copy, which a new thread inherits from its creator: a thread
    started by a real-time thread (whose policy the kernel reset on creation) would still
    read as real-time. */
int currentPolicy (sched_param& param) noexcept
{
    const int policy = sched_getscheduler (0);
    if (policy < 0 || sched_getparam (0, &param) != 0)
        return SCHED_OTHER;
    return policy & ~SCHED_RESET_ON_FORK;
}

id_t currentTid() noexcept { return static_cast<id_t> (syscall (SYS_gettid)); }
} // namespace

int errorAlreadyRealtime() noexcept { return EALREADY; }

RealtimeRequest requestRealtimeForCurrentThread (int fifoPriority) noexcept
{
    RealtimeRequest result;
    sched_param param {};
    const auto policy = currentPolicy (param);
    if (policy == SCHED_FIFO || policy == SCHED_RR)
    {
        result.alreadyRealtime = true;
        result.error = EALREADY;
        return result;
    }

    const int lo = sched_get_priority_min (SCHED_FIFO);
    const int hi = sched_get_priority_max (SCHED_FIFO);
    param.sched_priority = fifoPriority < lo ? lo : (fifoPriority > hi ? hi : fifoPriority);

    // Reset-on-fork keeps scanner children and other forks from inheriting real time.
    const int rc = pthread_setschedparam (pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
    result.granted = rc == 0;
    result.error = rc;
    return result;
}

int raiseCurrentThreadNice() noexcept
{
    // On Linux nice values belong to threads, so the thread id addresses only this thread.
    const auto tid = currentTid();
    errno = 0;
    const int before = getpriority (PRIO_PROCESS, tid);
    if (errno != 0)
        return errno;

    if (setpriority (PRIO_PROCESS, tid, -20) == 0)
        return 0;

    rlimit limit {};
    if (getrlimit (RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const int floor = 20 - static_cast<int> (limit.rlim_cur);
        if (floor < before && setpriority (PRIO_PROCESS, tid, floor) == 0)
            return 0;
    }
    return EPERM;
}

int currentThreadPriorityValue() noexcept
{
    sched_param param {};
    const auto policy = currentPolicy (param);
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return param.sched_priority;

    errno = 0;
    const int nice = getpriority (PRIO_PROCESS, currentTid());
    return errno != 0 ? 0 : -nice;
}

bool isCurrentThreadRealtime() noexcept
{
    sched_param param {};
    const auto policy = currentPolicy (param);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

void resetCurrentThreadScheduling() noexcept
{
    sched_param param {};
    param.sched_priority = 0;
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
    setpriority (PRIO_PROCESS, currentTid(), 0);
}
} // namespace rvl::platform
