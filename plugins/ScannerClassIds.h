#pragma once

#include "plugins/ScanProgressWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>

namespace rvl
{
/** Class IDs (32 upper-case hex digits) by class hash, the value the framework uses as a
    VST3 effect's uniqueId. */
using ClassIdMap = std::map<int, juce::StringArray>;

/** The class hash of a 32-hex-digit class ID: its four 32-bit words folded as
    hash = hash x 31 + word. None for text that is not a class ID. */
std::optional<int> classHashOf (const juce::String& classUid);

/** The audio-module class IDs of a bundle's "moduleinfo.json" manifest (in
    "Contents/Resources", else "Contents"); empty when there is no usable manifest. */
ClassIdMap readModuleInfoClassIds (const juce::File& bundle);

/** Puts the descriptions' XML under the work element "Ids" and confirms their class IDs
    against the module's own factory; on success every "PLUGIN" child of ids carries
    "classUid". [the scanner child only: loads plug-in code] */
bool confirmClassIds (const juce::OwnedArray<juce::PluginDescription>& found, const juce::File& module,
                      ScanProgressWriter& progress, juce::XmlElement& ids);

/** Loads the module with the system loader, enumerates its factory's audio-module classes
    and assigns their class IDs to the "PLUGIN" children of ids. A load failure is kept as
    "loaderCode" on ids. [the scanner child only] */
bool probeNativeClassIds (juce::XmlElement& ids, const juce::File& module, ScanProgressWriter& progress);

/** Sets "classUid" on every "PLUGIN" child whose uniqueId maps to exactly one class ID;
    false when any child has none or several (every child is still visited). */
bool assignClassUids (juce::XmlElement& ids, const ClassIdMap& classes);
} // namespace rvl
