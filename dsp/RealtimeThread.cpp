/*
 * Defines the two process-wide counters that the inline note functions increment.
 */
#include "dsp/RealtimeThread.h"

namespace rvl
{
std::atomic<std::uint64_t> realtimeAllocationCount { 0 };
std::atomic<std::uint64_t> realtimeFreeCount { 0 };
} // namespace rvl
