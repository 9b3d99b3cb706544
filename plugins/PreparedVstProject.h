#pragma once

#include "plugins/VstHost.h"
#include "storage/AppInsertOwner.h"

#include <array>
#include <mutex>

namespace rvl
{
/** The four application lane gates a prepared project keeps closed while it lives. */
class LaneStop
{
public:
    LaneStop() = default;
    ~LaneStop() { release(); }

    /** Closes the masked gates and remembers them. */
    void stop (std::array<GateWord, numAppLanes>& gates, std::uint32_t laneMask) noexcept;
    /** Opens the remembered gates again; nothing when none are held. */
    void release() noexcept;

    bool isHeld() const noexcept { return gates != nullptr; }
    std::uint32_t getMask() const noexcept { return mask; }

    LaneStop (const LaneStop&) = delete;
    LaneStop& operator= (const LaneStop&) = delete;

private:
    std::array<GateWord, numAppLanes>* gates = nullptr;
    std::uint32_t mask = 0;
};

/** Every chain of a project built beside the live host. VstHost::prepareProjectRestore
    fills it while holding the chain mutex and the app lanes stopped; commitProjectRestore
    swaps it with the live chains, after which it holds the previous ones. Destroying it
    destroys the nodes it holds, then reopens the lanes and releases the chain mutex.
    [message thread] */
struct PreparedVstProject
{
    PreparedVstProject();
    ~PreparedVstProject();

    /** Drops everything held, in the order of destruction. */
    void reset() noexcept;

    std::unique_lock<std::mutex> lock;
    LaneStop laneStop;
    int headphoneNoise = 0;
    VstHost::NodeList voice, stream;
    std::array<VstHost::NodeList, 4> returns;
    std::array<VstHost::NodeList, numAppLanes> apps;
    AppInsertOwnerBank bank;
    std::array<juce::String, numAppLanes> laneIdentities, laneNames;

    PreparedVstProject (const PreparedVstProject&) = delete;
    PreparedVstProject& operator= (const PreparedVstProject&) = delete;
};
} // namespace rvl
