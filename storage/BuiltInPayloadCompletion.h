#pragma once

#include "storage/VocalProcessingPayload.h"

namespace rvl
{
/** Fills in the disabled custom effects of a built-in payload, derived from its own simple
    words on a scratch control block. False, with the payload unchanged, for null, a hosted
    payload or one whose six custom effects are all on; the simple words never change.
    [message thread] */
bool completeBuiltInPayload (VocalProcessingPayload* payload);
} // namespace rvl
