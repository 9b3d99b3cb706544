/*
 * Binds a capture target to one running process, chosen from the list of applications passed in on
 * each call. reset sets what is wanted; resolve then answers for the current list, moving from a
 * path to a process and, once that process has gone, to its successor. A remembered set of other
 * instances of the same executable decides whether a later process counts as new, so the answer
 * depends on earlier lists too.
 */
#include "io/CaptureTargetResolver.h"

namespace rvl::io
{
namespace
{
bool isSameProcess (const platform::CaptureTarget& a, const platform::CaptureTarget& b) noexcept
{
    // Systems reuse process ids, so the start time must match as well.
    return a.processId == b.processId && a.startTime == b.startTime;
}
} // namespace

void CaptureTargetResolver::learnOthers (const std::vector<platform::CaptureTarget>& applications)
{
    for (const auto& app : applications)
        if (app.executablePath == target.executablePath && ! isSameProcess (app, target))
            knownInstances.insert ({ app.processId, app.startTime });
}

void CaptureTargetResolver::reset (const platform::CaptureTarget& newTarget, const std::vector<platform::CaptureTarget>& applications)
{
    target = newTarget;
    byPath = target.processId == 0 && target.executablePath.isNotEmpty();
    knownInstances.clear();
    learnOthers (applications);
}

void CaptureTargetResolver::adopt (const platform::CaptureTarget& application, const std::vector<platform::CaptureTarget>& applications)
{
    target = application;
    byPath = false;
    knownInstances.clear();
    learnOthers (applications);
}

std::optional<platform::CaptureTarget> CaptureTargetResolver::resolve (const std::vector<platform::CaptureTarget>& applications)
{
    if (target.executablePath.isEmpty())
        return std::nullopt;

    if (byPath)
    {
        const platform::CaptureTarget* only = nullptr;
        int count = 0;
        for (const auto& app : applications)
            if (app.executablePath == target.executablePath)
            {
                only = &app;
                ++count;
            }
        // None or several leave byPath set, so a later list with exactly one instance still binds.
        if (count != 1)
            return std::nullopt;
        const auto chosen = *only;
        adopt (chosen, applications);
        return chosen;
    }

    for (const auto& app : applications)
        if (isSameProcess (app, target) && app.executablePath == target.executablePath)
        {
            // Instances running beside the bound one are noted while it lives. With the bound
            // process started at 100 and another at 150 seen here, the end of the first does not
            // move the capture to the second, but one started at 200 qualifies.
            learnOthers (applications);
            return app;
        }

    // The process ended: follow a single instance started after it that was not seen before.
    const platform::CaptureTarget* replacement = nullptr;
    int count = 0;
    for (const auto& app : applications)
        if (app.executablePath == target.executablePath && app.startTime > target.startTime
            && knownInstances.count ({ app.processId, app.startTime }) == 0)
        {
            replacement = &app;
            ++count;
        }
    if (count != 1)
        return std::nullopt;
    const auto chosen = *replacement;
    adopt (chosen, applications);
    return chosen;
}
} // namespace rvl::io
