#include "dsp/GateWord.h"

#include <chrono>
#include <thread>

namespace rvl
{
bool waitForGateDrain (GateWord& gate, int timeoutMs) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        if (isGateDrained (gate.load()))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

GateClosure::GateClosure (GateWord& g, int timeoutMs) noexcept
    : gate (&g)
    , wasOpen (! isGateClosed (closeGate (g)))
    , isDrained (waitForGateDrain (g, timeoutMs))
{
    if (! isDrained)
        release();
}

GateClosure::~GateClosure() { release(); }

void GateClosure::release() noexcept
{
    if (gate == nullptr)
        return;
    if (wasOpen)
        openGate (*gate);
    gate = nullptr;
}
} // namespace rvl
