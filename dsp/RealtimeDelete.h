#pragma once

#include "dsp/RealtimeThread.h"

#include <cstdint>
#include <memory>

namespace rvl
{
/** Deleter of the kind that frees DSP state: counts a destruction performed on the audio
    thread, then destroys. Reports read the count as "rtDestructions" and expect 0. */
template <typename T>
struct RealtimeSafeDeleter
{
    void operator() (T* object) const noexcept
    {
        if (object == nullptr)
            return;
        noteRealtimeFree();
        delete object;
    }
};

template <typename T>
using RealtimeSafePtr = std::unique_ptr<T, RealtimeSafeDeleter<T>>;

/** Destructions counted on the audio thread ("rtDestructions"). [any thread] */
inline std::uint64_t realtimeDestructionCount() noexcept { return realtimeFreeCount.load(); }

/** DSP-state creations and other state operations counted on the audio thread
    ("rtStateOperations"). [any thread] */
inline std::uint64_t realtimeStateOperationCount() noexcept { return realtimeAllocationCount.load(); }

/** Counts a state operation (building or installing DSP state) when made on the audio
    thread. [any thread] */
inline void noteRealtimeStateOperation() noexcept { noteRealtimeAllocation(); }
} // namespace rvl
