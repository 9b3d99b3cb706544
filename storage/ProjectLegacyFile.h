#pragma once

#include "storage/ProjectDocument.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** Project files are at most this many bytes of UTF-8, in both families. */
constexpr std::int64_t maxProjectFileBytes = 20971520;

/** The lowest legacy version (1, 2, 4, 5, 7 or 9) that holds the document's features. */
int chooseLegacyProjectVersion (const ProjectDocument& document);

/** Validates and writes a legacy-family project as document text; paths of tracks and pads
    are made relative to projectFile's folder. text is written only on success.
    [message thread] */
juce::Result writeLegacyProjectXml (const juce::File& projectFile, const ProjectDocument& document, juce::String& text);

/** Reads a parsed legacy-family root into document (only on success). */
juce::Result readLegacyProjectXml (const juce::File& projectFile, const juce::XmlElement& root, ProjectDocument& document);

/** The XML gate (20 MiB), then readLegacyProjectXml. */
juce::Result readLegacyProjectText (const juce::File& projectFile, const juce::String& text, ProjectDocument& document);

/** The bounded read and the XML gate (20 MiB each), then readLegacyProjectXml. */
juce::Result loadLegacyProjectFile (const juce::File& projectFile, ProjectDocument& document);

/** Saves over target after checking what is there: a vocal-preset project is never
    replaced, and neither is a file that is not a project or a project of an unknown
    version unless the user confirmed the replacement through Save As. */
juce::Result saveLegacyProject (const juce::File& target, const ProjectDocument& document, bool replaceConfirmed);
} // namespace rvl
