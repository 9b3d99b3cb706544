#pragma once

#include "storage/ProjectDocument.h"
#include "storage/UnifiedVocalPreset.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** One review of a saved legacy project and the commit that writes it as a new
    vocal-preset project. The legacy file is never changed. [message thread] */
struct LegacyProjectConversion
{
    juce::File source;
    juce::String sourceText; // the commit requires the file to still hold exactly this
    ProjectDocument document;
    int sourceVersion = 0; // 0: nothing reviewed yet
    BuiltInPayload builtInPayload;
    Vst3Payload vocalChain;
    Vst3Payload streamChain;

    /** One line per missing plug-in or broken state, Vocal chain first; empty when all
        plug-ins are there. Nothing is loaded. */
    juce::StringArray describePluginAvailability() const;

    /** Writes the converted project to a new file in the chosen mode, keeping the other
        mode's settings as the inactive payload; never replaces anything. */
    juce::Result saveConvertedCopy (const juce::File& target, bool useVst3) const;
};

/** Appends label + " — missing: " / " — invalid state: " lines for the chain's rows. */
void describeAvailability (const Vst3Payload& chain, const juce::String& label, juce::StringArray& problems);

/** Reads and checks a saved legacy project; conversion is filled only on success. */
juce::Result prepareLegacyProjectConversion (const juce::File& projectFile, LegacyProjectConversion& conversion);

/** Refuses any attribute or element that the vocal-preset format would drop. */
juce::Result findUnsupportedLegacyFields (const juce::XmlElement& root, int legacyVersion);

/** The notice shown with every review. */
juce::String legacyConversionNotice();
} // namespace rvl
