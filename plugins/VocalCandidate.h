#pragma once

#include "plugins/VstHost.h"

#include <cstdint>
#include <mutex>

namespace rvl
{
/** A Voice chain built beside the live one. Owned by the caller; destroying it destroys
    its nodes first and then releases the chain lock it may hold. After a commit its nodes
    are the previous Voice chain, so they too die here, on the caller's thread. */
struct VocalCandidate
{
    VocalCandidate();
    ~VocalCandidate();

    /** Destroys the nodes, clears the latency and releases the lock. */
    void clear();

    std::int32_t headphoneNoise = 0;
    std::unique_lock<std::mutex> lock;
    VstHost::NodeList nodes;
    std::int32_t latencyTotal = 0;

    VocalCandidate (const VocalCandidate&) = delete;
    VocalCandidate& operator= (const VocalCandidate&) = delete;
};
} // namespace rvl
