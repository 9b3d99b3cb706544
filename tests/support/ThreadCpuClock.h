#pragma once

#include <time.h>

namespace rvl::test
{
/** CPU time the calling thread has used, in milliseconds. A speed check that reads it
    measures its own work only: on a loaded machine the wall clock also counts the time
    the scheduler gave to other processes. */
inline double threadCpuMilliseconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}
} // namespace rvl::test
