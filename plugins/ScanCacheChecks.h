#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** True for a "PLUGIN" element that loads into a valid VST3 effect description. */
bool isValidPluginElement (const juce::XmlElement& element);

/** Vets a plug-in library cache (a known-plug-in list, or "PluginLibrary" version 2)
    before it is copied anywhere; keeps nothing and touches no file. [any thread] */
juce::Result validateScanCache (const juce::XmlElement& root);
} // namespace rvl
