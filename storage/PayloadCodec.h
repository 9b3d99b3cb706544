#pragma once

#include "storage/VocalProcessingPayload.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rvl
{
/** Size limit of a payload element rendered as an XML document, in bytes. */
constexpr size_t maxPayloadDocumentBytes = 8388608;

/** Checks the built-in words are canonical and valid, or the hosted chain's limits, row
    identities, descriptions and state sizes; then that it serialises within 8 MiB. */
juce::Result validateProcessingPayload (const VocalProcessingPayload& payload);

/** Validates, then builds the "BuiltIn" or "Vst3" element; element is written only on success. */
juce::Result writePayloadXml (const VocalProcessingPayload& payload, std::unique_ptr<juce::XmlElement>& element);

/** The payload element as writePayloadXml builds it, for a payload already validated:
    its failures are the digest and the 8 MiB limit. */
juce::Result serialisePayloadXml (const VocalProcessingPayload& payload, std::unique_ptr<juce::XmlElement>& element);

/** Reads exactly what the writer produces and validates it; payload is written only on
    success. */
juce::Result readPayloadXml (const juce::XmlElement& element, VocalProcessingPayload& payload);

/** True when both payloads validate and serialise to equivalent elements (attribute order
    ignored). */
bool payloadsMatch (const VocalProcessingPayload& a, const VocalProcessingPayload& b);

/** A built-in payload is bypassed while its effects-on flag is clear; a hosted one while
    its whole chain is bypassed. */
bool isPayloadBypassed (const VocalProcessingPayload& payload);
void setPayloadBypassed (VocalProcessingPayload& payload, bool bypassed);
} // namespace rvl
