#pragma once

#include "storage/VocalPresetSession.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace rvl
{
class VocalSwitchCoordinator;

/** The main window's link between the session of the active vocal preset and the engine's
    switch coordinator: a choice of another preset, or of the other processing mode,
    becomes a coordinator request, and the session is replaced only once that request
    really completed. A refused, cancelled or failed switch leaves the session, unsaved
    edits included, as it was. [message thread] */
class VocalPresetSwitch
{
public:
    VocalPresetSwitch (VocalSwitchCoordinator& coordinator, VocalPresetStore& store, VocalPresetSession& session);

    /** decision: 0 none given, 1 Save, 2 Discard, 3 Cancel. */
    juce::Result selectPreset (const juce::String& targetId, int decision, bool& needsDecision);
    juce::Result selectMode (const VocalProcessingPayload& payload);
    /** Every main-window tick: cancels a request the user edited past, advances the
        coordinator and installs the new session when the request completed. */
    void poll();

    /** The request in flight, 0 when none. */
    std::uint64_t getPendingRequestId() const noexcept { return pendingRequestId; }

private:
    void clearRequest();

    VocalSwitchCoordinator* coordinator;
    VocalPresetStore* store;
    VocalPresetSession* session;
    std::uint64_t pendingRequestId = 0;
    std::uint64_t sessionCounterAtRequest = 0;
    std::optional<UnifiedVocalPreset> target;
    std::optional<VocalPresetSession> pendingSession;
};
} // namespace rvl
