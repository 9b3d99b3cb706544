#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
/** The kinds of file chooser, each with a start folder of its own. */
enum class ChooserKind
{
    music, // music files: the user's music folder first
    pads, // sound pads: the user's music folder first
    projects, // projects: the user's Documents first
    pluginFolders, // VST3 folders: the home folder first
};
constexpr int numChooserKinds = 4;

/** Where a chooser of that kind opens: the folder last chosen in one (while the program
    runs, or kept in the settings file) while it still exists, else the kind's own folder
    (XDG music folder, else ~/Music; XDG documents folder, else ~/Documents; home), else
    home. [message thread] */
juce::File chooserStartFolder (ChooserKind kind);

/** Remembers the folder of a choice: a chosen folder itself, a chosen file's folder.
    Nothing for an empty choice. [message thread] */
void rememberChooserChoice (ChooserKind kind, const juce::File& chosen, bool chosenIsFolder);

/** The folder a kind remembers, as the settings file keeps it: an absolute path or empty. */
juce::String rememberedChooserFolder (ChooserKind kind);

/** The settings file's remembered folder; only an absolute path is taken. */
void restoreChooserFolder (ChooserKind kind, const juce::String& path);

/** The settings file's attribute for a kind's folder. */
const char* chooserFolderAttribute (ChooserKind kind);

/** A chooser with its title in the interface's language: the desktop's own dialog where
    one is installed (zenity or kdialog), else the toolkit's. */
std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& englishTitle, const juce::File& start,
                                                    const juce::String& patterns = {});
} // namespace rvl
