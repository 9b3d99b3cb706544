/*
 * Turns the user's choice into a coordinator request and keeps the prospective session aside until
 * the outcome is known. Both select methods work on a copy of the session, remember the request id
 * and the session's change counter, and leave the rest to poll(). Each poll() cancels if the
 * counter moved, advances the coordinator, then installs or drops the result.
 */
#include "engine/VocalPresetSwitch.h"

#include "engine/VocalSwitchCoordinator.h"

namespace rvl
{
VocalPresetSwitch::VocalPresetSwitch (VocalSwitchCoordinator& c, VocalPresetStore& s, VocalPresetSession& live)
    : coordinator (&c)
    , store (&s)
    , session (&live)
{
}

juce::Result VocalPresetSwitch::selectPreset (const juce::String& targetId, int decision, bool& needsDecision)
{
    needsDecision = false;
    if (decision == (int)UnsavedPresetDecision::save && (session->isEdited() || session->working.revision == 0))
    {
        if (auto r = session->save (*store); r.failed())
            return r;
        decision = (int)UnsavedPresetDecision::discard; // nothing is left unsaved
    }

    auto copy = *session;
    if (auto r = copy.resolveUnsavedChanges (*store, targetId, (UnsavedPresetDecision)decision, needsDecision); r.failed())
        return r;

    std::uint64_t id = 0;
    if (auto r = coordinator->requestSwitch (copy.working, id); r.failed())
        return r;

    pendingSession.reset();
    target = copy.working;
    // Read after a possible save above, so that the save itself cannot look like a later edit to
    // poll().
    sessionCounterAtRequest = session->changeCounter;
    pendingRequestId = id;
    return juce::Result::ok();
}

juce::Result VocalPresetSwitch::selectMode (const VocalProcessingPayload& payload)
{
    if (pendingRequestId != 0)
        return juce::Result::fail ("Wait for the current vocal switch");
    if (payload.index() == session->working.payload.index())
        return juce::Result::ok();

    auto copy = *session;
    if (auto r = copy.setPayload (payload); r.failed())
        return r;

    std::uint64_t id = 0;
    if (auto r = coordinator->requestSwitch (copy.working, id); r.failed())
        return r;

    // target must be copied before copy is moved from. Keeping the whole session lets poll()
    // install it as it stands, instead of a new one built from target.
    target = copy.working;
    pendingSession = std::move (copy);
    sessionCounterAtRequest = session->changeCounter;
    pendingRequestId = id;
    return juce::Result::ok();
}

void VocalPresetSwitch::poll()
{
    // The user edited the session meanwhile: the request no longer switches to what they see.
    if (pendingRequestId != 0 && session->changeCounter != sessionCounterAtRequest)
        coordinator->cancelRequest (pendingRequestId);

    coordinator->advance();
    if (pendingRequestId == 0)
        return;

    const auto status = coordinator->getStatus();
    // Ids grow with every request: with 5 pending, a status for 6 drops ours, while one for 4
    // means an older request is still reporting.
    if (status.requestId > pendingRequestId)
    {
        // A newer request of another caller (or an adoption) took over: ours will never report.
        clearRequest();
        return;
    }
    if (status.requestId != pendingRequestId)
        return;

    if (status.state == (int)VocalSwitchState::completed)
    {
        // Completion alone is not enough: the active id and revision must also match what was
        // asked for before the session is replaced.
        if (target && status.activePresetId == target->id && status.activeRevision == target->revision)
        {
            if (pendingSession)
                *session = std::move (*pendingSession);
            else
                *session = VocalPresetSession (*target, false);
        }
        clearRequest();
    }
    else if (status.state >= (int)VocalSwitchState::cancelled && status.state <= (int)VocalSwitchState::superseded)
    {
        clearRequest();
    }
}

void VocalPresetSwitch::clearRequest()
{
    pendingRequestId = 0;
    target.reset();
    pendingSession.reset();
}
} // namespace rvl
