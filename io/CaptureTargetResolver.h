#pragma once

#include "platform/ApplicationCapture.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace rvl::io
{
/** Decides which running process a capture target stands for: by path while no process is
    bound (exactly one instance), then by process; when the bound process ends it follows
    one new instance started later, never one it already knew, and never a pick among
    several. [capture thread] */
class CaptureTargetResolver
{
public:
    void reset (const platform::CaptureTarget& target, const std::vector<platform::CaptureTarget>& applications);
    std::optional<platform::CaptureTarget> resolve (const std::vector<platform::CaptureTarget>& applications);

private:
    void adopt (const platform::CaptureTarget& application, const std::vector<platform::CaptureTarget>& applications);
    void learnOthers (const std::vector<platform::CaptureTarget>& applications);

    platform::CaptureTarget target;
    bool byPath = false;
    std::set<std::pair<std::uint32_t, std::uint64_t>> knownInstances;
};
} // namespace rvl::io
