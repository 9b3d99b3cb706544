/*
 * Derives a payload's disabled custom effects by loading its words and effects into a temporary
 * control block, deriving there and reading only the effects back.
 */
#include "storage/BuiltInPayloadCompletion.h"
#include "dsp/VocalControls.h"

#include <memory>

namespace rvl
{
bool completeBuiltInPayload (VocalProcessingPayload* payload)
{
    if (payload == nullptr || ! payload->isBuiltIn())
        return false;

    auto& builtIn = payload->builtIn();
    auto scratch = std::make_unique<VocalControls>();
    storeHostSettingsWord (*scratch, builtIn.settings);
    storeHostDetailsWord (*scratch, builtIn.details);
    publishVoiceFx (scratch->published, builtIn.fx); // an invalid block keeps the defaults

    // Only scratch has changed so far, so this return leaves the payload untouched.
    if (! scratch->deriveDisabledCustomFx())
        return false;

    readPublishedVoiceFx (scratch->published, builtIn.fx);
    return true;
}
} // namespace rvl
