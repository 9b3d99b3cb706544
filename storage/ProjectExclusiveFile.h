#pragma once

#include "storage/ProjectExclusiveDocument.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** The checks of a vocal-preset document beyond validateProject: Stream offset, preset,
    inactive payload of the other mode, Stream chain. */
juce::Result validateExclusiveProject (const ExclusiveProjectDocument& document);

/** Fills the legacy voice fields of target (voice words and the Vocal chain text) from the
    preset and the inactive payload of source. */
void projectExclusiveVoice (ProjectDocument& target, const ExclusiveProjectDocument& source);

/** The legacy version of a document's projection: 9, 7, 5, else 4 or 2 by its voice words. */
int chooseExclusiveProjectVersion (const ExclusiveProjectDocument& document);

/** Writes a vocal-preset project as document text (only on success). [message thread] */
juce::Result writeExclusiveProjectXml (const juce::File& projectFile, const ExclusiveProjectDocument& document, juce::String& text);

/** Reads a parsed vocal-preset root into document (only on success). */
juce::Result readExclusiveProjectXml (std::unique_ptr<juce::XmlElement> root, const juce::File& projectFile,
                                      ExclusiveProjectDocument& document);

juce::Result readExclusiveProjectText (const juce::File& projectFile, const juce::String& text, ExclusiveProjectDocument& document);
juce::Result loadExclusiveProjectFile (const juce::File& projectFile, ExclusiveProjectDocument& document);

/** Reads either family; prepared holds alternative 0 (legacy) or 1 (vocal-preset). */
juce::Result loadProjectFile (const juce::File& projectFile, PreparedProjectDocument& prepared);

/** Writes a new file; anything already at the path is refused and left alone. */
juce::Result saveExclusiveProjectAsNew (const juce::File& target, const ExclusiveProjectDocument& document);

/** Save As: a new path is written; an existing vocal-preset project is replaced only when
    confirmed and when it can hold the document's features. */
juce::Result saveExclusiveProjectAs (const juce::File& target, const ExclusiveProjectDocument& document, bool confirmed);
} // namespace rvl
