/*
 * Tears the chain down in a fixed order, so nodes are destroyed while any held lock is still
 * owned.
 */
#include "plugins/VocalCandidate.h"

#include "plugins/VstHostNode.h"

namespace rvl
{
VocalCandidate::VocalCandidate() = default;

VocalCandidate::~VocalCandidate() { clear(); }

void VocalCandidate::clear()
{
    nodes.clear();
    latencyTotal = 0;
    if (lock.owns_lock())
        lock.unlock();
    lock = {};
}
} // namespace rvl
