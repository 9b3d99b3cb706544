#pragma once

#include "platform/UserFolders.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** The three folders the program needs, filled only as a whole. */
struct UserDataLocations
{
    juce::File installDirectory; // the folder of the running executable
    juce::File dataRoot; // Local AppData joined with "Ravelinthorpe"
    juce::File documentsDirectory; // the user's Documents folder
};

/** Finds the user's folders through the system's folder service; nothing is created.
    locations is written only on success. [any thread] */
juce::Result locateUserData (UserDataLocations& locations);

/** The same through a given folder service, so tests can point it at temporary folders. */
juce::Result locateUserData (const platform::UserFolders& folders, UserDataLocations& locations);

/** Locations over given folders, for self-tests over fixture folders. */
UserDataLocations makeUserDataLocations (const juce::File& installFolder, const juce::File& localAppData, const juce::File& documents);

/** Looks up one known folder; fails with "Windows could not locate NAME (0xERRNO)."
    folder is written only on success. */
juce::Result getKnownFolder (const platform::UserFolders& folders, platform::KnownFolder id, const juce::String& displayName, juce::File& folder);

/** The same through the system's folder service. */
juce::Result getKnownFolder (platform::KnownFolder id, const juce::String& displayName, juce::File& folder);

/** Refuses a data root inside the install folder, else creates it with its parents. */
juce::Result ensureUserDataFolder (const UserDataLocations& locations);

/** A new throw-away plug-in data folder "Vst" for a diagnostic run, under
    "Ravelinthorpe-diagnostics" in the temporary folder (not created). */
juce::File makeDiagnosticsVstFolder();

/** The same under the temporary folder of a given folder service. */
juce::File makeDiagnosticsVstFolder (const platform::UserFolders& folders);

/** Creates a new diagnostics plug-in folder "ID/Vst" that no other user can reach: each level
    is made 0700 by this process, and the shared "Ravelinthorpe-diagnostics" is used only when
    it is a real folder of this user with no group or other access; otherwise (planted by
    someone else, or a link) the run's folder is a private sibling "Ravelinthorpe-diagnostics-ID".
    vstFolder names the chosen folder even when it could not be created. [any thread] */
juce::Result createDiagnosticsVstFolder (const platform::UserFolders& folders, juce::File& vstFolder);
} // namespace rvl
