// Project session: the project menu and the new-project documents.

#pragma once

#include "storage/ProjectExclusiveDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rvl
{
/** Item ids of the project menu behind the header's Open button. */
namespace projectMenu
{
constexpr int newLegacy = 1;
constexpr int open = 2;
constexpr int shortcuts = 3;
constexpr int newVocalPreset = 4;
constexpr int convert = 5;
constexpr int firstRecent = 100;
} // namespace projectMenu

constexpr int maxRecentProjects = 5;

/** The project menu: the fixed items, Convert only when allowed, then the recent files. */
juce::PopupMenu buildProjectMenu (bool canConvert, const std::vector<juce::File>& recent);

/** Moves or inserts file at the front and keeps the newest five. */
void rememberRecentProject (std::vector<juce::File>& recent, const juce::File& file);

/** A legacy document with the defaults of a new project; device is the current request. */
ProjectDocument makeNewProjectDocument (const AudioConfigurationRequest& device);

/** The same defaults wrapped in a vocal-preset document whose preset is "Normal". */
ExclusiveProjectDocument makeNewVocalPresetDocument (const AudioConfigurationRequest& device);

/** The line added to the replace question for what older versions cannot read; empty when
    the voice words are the defaults. */
juce::String chooseReplaceNote (const VoiceFxParameters& liveWords);

/** "show.rvlp" -> "show (before New FX).rvlp" beside it. */
juce::File beforeUpgradeCopyFor (const juce::File& target);

/** The file the Save chooser proposes. */
juce::File proposeSaveFile (const juce::File& current, const std::vector<juce::File>& recent, const juce::File& documents);

/** A chosen file with the "rvlp" extension, replacing any other. */
juce::File withProjectExtension (const juce::File& chosen);

/** Creates a folder for projects and the folders above it (new ones private to the user).
    A failure names the folder on a line of its own and says why, in the interface language. */
juce::Result createProjectFolder (const juce::File& folder);

/** The folder itself when it exists, else the nearest folder above it that does. */
juce::File nearestExistingFolder (const juce::File& folder);
} // namespace rvl
