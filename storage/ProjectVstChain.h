#pragma once

#include "storage/VocalProcessingPayload.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** Reads a chain text kept by a project into payload rows (at most 12 effects, fresh row
    ids, class ids upper-cased); payload is written only on success. [message thread] */
juce::Result readLegacyVstChain (const juce::String& chainText, Vst3Payload& payload);

/** The chain text of a payload's rows, in the framework's default document form. Each row
    keeps its bypass and Stream-only flags; the payload's own bypass and headphone noise
    reduction are not part of a chain. [message thread] */
juce::String writeVstChainXml (const Vst3Payload& payload);
} // namespace rvl
