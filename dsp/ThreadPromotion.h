#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace rvl
{
/** Outcome codes of one promotion attempt, as the reports show them.

    Linux meanings (the texts keep their original wording):
    1 the thread was put under SCHED_FIFO;
    2 SCHED_FIFO was refused and a worker thread got the most favourable nice value instead;
    3 both were refused; the thread runs at its default priority;
    4 no engine had installed the promotion hook;
    5 the audio thread was already SCHED_FIFO/SCHED_RR (JACK's own thread): left unchanged;
    6 SCHED_FIFO was refused for the audio thread; its priority is left unchanged. */
enum ThreadPromotionType : int
{
    promotionNotAttempted = 0,
    promotionRealtime = 1,
    promotionTimeCritical = 2,
    promotionFailed = 3,
    promotionNoHook = 4,
    promotionDriverTask = 5,
    promotionDriverPriority = 6
};

/** Thread roles: the audio device thread and the heavy-plug-in workers. */
enum ThreadRole : int
{
    threadRoleCallback = 0,
    threadRoleWorker = 1
};

/** The result of one promotion attempt. error is the errno of the refused SCHED_FIFO
    request (EALREADY for a thread that was already real-time); priority is read back
    afterwards (see platform::currentThreadPriorityValue). */
struct ThreadPromotion
{
    int type = promotionNotAttempted;
    int error = 0;
    int priority = 0;
};

/** Process-wide record of the last promotion in one role. [any thread] */
struct ThreadRoleRecord
{
    std::atomic<int> type { 0 };
    std::atomic<int> priority { 0 };
    std::atomic<int> error { 0 };
    std::atomic<int> threadsPromoted { 0 };
};

using ThreadPromotionHook = ThreadPromotion (*) (int role);

/** The report text of a promotion type. */
const char* threadPromotionText (int type) noexcept;

/** Tries to make the calling thread real-time for its role; never reverted.
    [the thread itself] */
ThreadPromotion promoteAudioThread (int role) noexcept;

/** Installs the process-wide hook (the engine installs promoteAudioThread); null removes it. */
void setThreadPromotionHook (ThreadPromotionHook hook) noexcept;
ThreadPromotionHook getThreadPromotionHook() noexcept;

/** Promotes the calling thread on its first call and returns the cached type afterwards.
    Real-time safe after the first call. [the thread itself] */
int ensureThreadPromoted (int role) noexcept;

/** The process-wide record of a role (0 callback, anything else worker). */
ThreadRoleRecord& getThreadRoleRecord (int role) noexcept;

/** Adds NAMEThreadPriority, NAMEThreadError, NAMEThreadPriorityValue and
    NAMEThreadsPromoted for a role. [message thread] */
void describeThreadPromotion (juce::DynamicObject& object, const juce::String& name, int role);
} // namespace rvl
