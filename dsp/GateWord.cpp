/*
 * Closes a gate for the lifetime of an object, waiting for it to drain first.
 */
#include "dsp/GateWord.h"

#include "dsp/DrainWait.h"

namespace rvl
{
bool waitForGateDrain (GateWord& gate, int timeoutMs) noexcept
{
    return waitUntilDrained ([&gate]
                             {
                                 return isGateDrained (gate.load());
                             },
                             timeoutMs);
}

GateClosure::GateClosure (GateWord& g, int timeoutMs) noexcept
    : gate (&g)
    , wasOpen (! isGateClosed (closeGate (g)))
    , isDrained (waitForGateDrain (g, timeoutMs))
{
    // After a timeout the gate is given back at once; release clears the pointer, so the
    // destructor then does nothing.
    if (! isDrained)
        release();
}

GateClosure::~GateClosure() { release(); }

void GateClosure::release() noexcept
{
    if (gate == nullptr)
        return;
    // A gate found already closed is left closed.
    if (wasOpen)
        openGate (*gate);
    gate = nullptr;
}
} // namespace rvl
