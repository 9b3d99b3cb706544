/*
 * Raises the priority of audio threads through an installable hook and keeps the outcome for
 * diagnostics. Each thread calls ensureThreadPromoted on itself; the first call runs the hook and
 * publishes the result to the record of its role, and later calls return the type remembered for
 * that thread. describeThreadPromotion reads the same records back as properties.
 */
#include "dsp/ThreadPromotion.h"

#include "platform/ThreadPriority.h"

namespace rvl
{
namespace
{
std::atomic<ThreadPromotionHook> promotionHook { nullptr };
ThreadRoleRecord roleRecords[2];
thread_local int threadPromotionType = promotionNotAttempted;
} // namespace

const char* threadPromotionText (int type) noexcept
{
    switch (type)
    {
        case promotionRealtime:
            return "MMCSS Pro Audio (critical)";
        case promotionTimeCritical:
            return "Time-critical priority (MMCSS unavailable)";
        case promotionFailed:
            return "Default priority (promotion failed)";
        case promotionNoHook:
            return "Default priority (no platform hook)";
        case promotionDriverTask:
            return "Driver's own MMCSS task (left unchanged)";
        case promotionDriverPriority:
            return "Driver's own priority (MMCSS unavailable, left unchanged)";
        default:
            return "Not promoted";
    }
}

ThreadPromotion promoteAudioThread (int role) noexcept
{
    ThreadPromotion result;
    const auto request = platform::requestRealtimeForCurrentThread();
    if (request.granted)
    {
        result.type = promotionRealtime;
    }
    else
    {
        // The error of the refused request is kept even when the fallback below succeeds, so a
        // report can show why realtime was not granted.
        result.error = request.error;
        // A callback thread is only labelled here and its priority stays untouched; for other
        // roles a nice raise is tried, where 0 means success.
        if (role == threadRoleCallback)
            result.type = request.alreadyRealtime ? promotionDriverTask : promotionDriverPriority;
        else
            result.type = platform::raiseCurrentThreadNice() == 0 ? promotionTimeCritical : promotionFailed;
    }
    // Read last, so that it shows the priority after whichever attempt was made.
    result.priority = platform::currentThreadPriorityValue();
    return result;
}

void setThreadPromotionHook (ThreadPromotionHook hook) noexcept { promotionHook.store (hook); }

ThreadPromotionHook getThreadPromotionHook() noexcept { return promotionHook.load(); }

ThreadRoleRecord& getThreadRoleRecord (int role) noexcept
{
    // Every role other than threadRoleCallback shares the second record.
    return roleRecords[role == threadRoleCallback ? 0 : 1];
}

int ensureThreadPromoted (int role) noexcept
{
    if (threadPromotionType != promotionNotAttempted)
        return threadPromotionType;

    ThreadPromotion result;
    if (auto* hook = promotionHook.load())
        result = hook (role);
    else
        result.type = promotionNoHook;

    // Having no hook is remembered too, so a hook must be installed before a thread's first call
    // to have an effect on it.
    threadPromotionType = result.type;
    auto& record = getThreadRoleRecord (role);
    record.type.store (result.type);
    record.priority.store (result.priority);
    record.error.store (result.error);
    // Counts each thread that gets here whatever the outcome, while the fields above hold the
    // latest thread's result.
    record.threadsPromoted.fetch_add (1);
    return result.type;
}

void describeThreadPromotion (juce::DynamicObject& object, const juce::String& name, int role)
{
    // Building the strings allocates memory, so this belongs off the audio thread. A name of
    // "callback" yields keys such as "callbackThreadPriority".
    auto& record = getThreadRoleRecord (role);
    object.setProperty (name + "ThreadPriority", juce::String (threadPromotionText (record.type.load())));
    object.setProperty (name + "ThreadError", record.error.load());
    object.setProperty (name + "ThreadPriorityValue", record.priority.load());
    object.setProperty (name + "ThreadsPromoted", record.threadsPromoted.load());
}
} // namespace rvl
