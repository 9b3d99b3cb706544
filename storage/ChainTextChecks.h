#pragma once

#include "storage/VocalProcessingPayload.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** Limits of chain texts and the plug-in states inside them, in bytes. */
constexpr std::uint64_t maxChainTextBytes = 8388608;
constexpr std::uint64_t maxPluginStateBytes = 1048576;

/** Reads a parsed chain element with the host's chain rules into payload rows (fresh row
    ids, class ids upper-cased, payload bypass off and headphone noise reduction 0).
    payload, when given, is written only on success. [message thread] */
juce::Result parseVstChainElement (const juce::XmlElement& root, Vst3Payload* payload = nullptr);

/** Gates the text (8 MiB) and reads it with parseVstChainElement. [message thread] */
juce::Result parseVstChainText (const juce::String& chainText, Vst3Payload* payload = nullptr);

/** Reads a parsed chain element with the host's chain rules and keeps nothing.
    [message thread] */
juce::Result validateVstChainElement (const juce::XmlElement& root);

/** Gates the text (8 MiB) and reads it as a chain, keeping nothing; an empty text fails
    with the gate's message. [message thread] */
juce::Result validateVstChainText (const juce::String& chainText);

/** The same, handing the parsed element to the caller on success. */
juce::Result validateVstChainText (const juce::String& chainText, std::unique_ptr<juce::XmlElement>& parsed);

/** True for an empty state or exactly the VST3 host-state container the host writes:
    "VC2!", a little-endian length n, n bytes of strict XML text and a final NUL.
    [any thread] */
bool isValidVst3HostState (const juce::MemoryBlock& state);
} // namespace rvl
