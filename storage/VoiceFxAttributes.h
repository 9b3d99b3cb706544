#pragma once

#include "dsp/VoiceFxParameters.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** Sets "voiceFxVersion", "voiceColor", "voiceNoise" and each configured group's attribute
    on the element; nothing when the block has no extended group. */
void writeVoiceFxAttributes (juce::XmlElement& element, const VoiceFxParameters& block);

/** Fills words 5 to 26 of block (whose extended words the caller has zeroed) from the
    attributes; false for any missing, malformed, non-canonical or inconsistent value. */
bool readVoiceFxAttributes (const juce::XmlElement& element, VoiceFxParameters& block);

/** True when the element carries any of the eleven voice-effect attribute names. */
bool hasVoiceFxAttributes (const juce::XmlElement& element);

/** True when every required name, "voiceFxVersion", "voiceColor" and "voiceNoise" are
    present and nothing else but optional group attributes is. */
bool hasExactVoiceFxAttributeSet (const juce::XmlElement& element, const juce::StringArray& requiredNames);

/** True when one of the words 5, 6, 7, 14, 16, 17, 21, 22, 23, 25 is non-zero. */
bool hasExtendedVoiceFxGroup (const VoiceFxParameters& block) noexcept;
} // namespace rvl
