#pragma once

#include "storage/ProjectDocument.h"

#include <juce_core/juce_core.h>

namespace rvl
{
// Writers and readers of the sections both project families share. Writers append to the
// root; readers fill the document and stop at their first failure, which ends the whole
// read. Track and pad paths are stored relative to the project's folder. [message thread]

void writeVoiceSection (juce::XmlElement& root, const ProjectDocument& document);
void writeLevelSections (juce::XmlElement& root, const ProjectDocument& document);
/** Appends an element named sectionName holding the chain text's root element. */
juce::Result writeChainSection (juce::XmlElement& root, const char* sectionName, const juce::String& chainText,
                                ParsedChains* parsed = nullptr);
/** Parses a chain text (8 MiB gate) and appends its root element to parent; an element
    that validation already parsed from this text is taken from parsed instead. */
juce::Result appendEmbeddedChain (juce::XmlElement& parent, const juce::String& chainText, ParsedChains* parsed = nullptr);
void writeMediaSection (juce::XmlElement& root, const MediaLibrary& media, const juce::File& projectFolder);
void writeDeviceSection (juce::XmlElement& root, const AudioConfigurationRequest& device);
void writeShortcutsSection (juce::XmlElement& root, const ShortcutTable& shortcuts);
void writeAppMusicSection (juce::XmlElement& root, const ProjectDocument& document);
juce::Result writeSharedReturnsSection (juce::XmlElement& root, const ProjectDocument& document, ParsedChains* parsed = nullptr);
juce::Result writeAppInsertsSection (juce::XmlElement& root, const ProjectDocument& document);

/** The section version the Returns are written with: 3 with a Return mix, 2 with any
    level, switch or send away from what version 1 implies, else 1. */
int sharedReturnsSectionVersion (const ProjectDocument& document);

juce::Result readVoiceSectionWords (const juce::XmlElement& voice, ProjectDocument& document);
juce::Result readVoiceSectionEffects (const juce::XmlElement& voice, int voiceVersion, ProjectDocument& document);
juce::Result readLevelSections (const juce::XmlElement& root, ProjectDocument& document);
/** The chain text of a chain section: its only child element as document text, else empty. */
juce::String readChainSection (const juce::XmlElement& section);
juce::Result readMediaSection (const juce::XmlElement& media, const juce::File& projectFolder, MediaLibrary& out);
juce::Result readDeviceSection (const juce::XmlElement& device, AudioConfigurationRequest& out);
void readShortcutsSection (const juce::XmlElement& shortcuts, ShortcutTable& out);
juce::Result readAppMusicSection (const juce::XmlElement& section, ProjectDocument& document);
juce::Result readSharedReturnsSection (const juce::XmlElement& section, ProjectDocument& document);
juce::Result readAppInsertsSection (const juce::XmlElement& section, ProjectDocument& document);
} // namespace rvl
